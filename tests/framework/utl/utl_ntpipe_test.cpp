// The named-pipe links' registry and argument checks, on the booted firmware
// (whose monitor has opened the "WS-ASCII" link).

#include <gtest/gtest.h>

#include <vector>

#include "framework/utl/utl.h"
#include "support/firmware.h"

namespace {

// A callback that does nothing, so the rows below that pass it are refused, or accepted, on their
// other arguments and not on a missing callback.
void Ignore(u32, u8) {}

TEST(UtlNtPipe, RegistryAndRefusals) {
    firmware_test::Boot();
    UtlNtPipe* link = nullptr;
    // The link the booted monitor opened is the first in the registry, and its names and state are
    // read back below.
    ASSERT_EQ(0, UTL_NtPipeFirstGet(&link));
    const char* destination = nullptr;
    const char* computer = nullptr;
    const char* source = nullptr;
    ASSERT_EQ(0, UTL_NtPipeNamesGet(link, &destination, &computer, &source));
    EXPECT_STREQ("WS-ASCII", destination);
    EXPECT_STREQ(".", computer);
    EXPECT_STREQ("MCE", source);
    EXPECT_EQ(UTL_NTPIPE_CONNECTING_CODE, UTL_NtPipeStateGet(link)); // serving, no peer yet

    UtlNtPipe* other = nullptr;
    // Each row names the code that one open must return; all share computer ".", the same two
    // numbers and 0, and differ only in destination, source, callback and log prefix.
    const struct {
        const char* destination;
        const char* source;
        UtlNtPipeCallback callback;
        const char* log_prefix;
        u16 code;
    } cases[] = {
        {"WS-ASCII", "MCE", Ignore, nullptr, UTL_NTPIPE_OPENED},
        {nullptr, "MCE", Ignore, nullptr, UTL_INVALID_PARAMETER},
        {"PEER", "MCE", nullptr, nullptr, UTL_INVALID_PARAMETER},
        {"PEER", "MCE", Ignore, "log", UTL_INVALID_PARAMETER},
        {"PEER", "a\\b", Ignore, nullptr, UTL_NTPIPE_SOURCE_INVALID},
        {"PEER", "../x", Ignore, nullptr, UTL_NTPIPE_SOURCE_INVALID},
    };
    for (const auto& c : cases) {
        // The rows have no names, so each failure is tagged with the code it expected.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.code, UTL_NtPipeOpen(c.destination, ".", c.source, 10000, 180, c.callback, 0,
                                         c.log_prefix, &other));
    }
    // Walking on from the first link reaches the end at once, so the registry still holds only the
    // monitor's link, even after the row that returned UTL_NTPIPE_OPENED.
    UtlNtPipe* walk = link;
    EXPECT_EQ(UTL_LIST_END, UTL_NtPipeNextGet(&walk)); // the refused opens left no link

    // The size checks come before the link's state: 70000 bytes gives UTL_NTPIPE_TOO_MUCH although
    // no peer is connected, and only a valid 1-byte write reports the connecting state.
    const std::vector<char> big(70000, 'x');
    EXPECT_EQ(UTL_NTPIPE_TOO_MUCH, UTL_NtPipeWrite(link, big.data(), 70000));
    EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_NtPipeWrite(link, big.data(), 0));
    EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_NtPipeWrite(nullptr, big.data(), 1));
    EXPECT_EQ(UTL_NTPIPE_CONNECTING_CODE, UTL_NtPipeWrite(link, big.data(), 1));
}

} // namespace
