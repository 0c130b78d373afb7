// The event log kept in "UTLLOG.BIN": written a second after a change rather
// than at every event, and read back only by the build that wrote it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "host/console.h"
#include "host/files.h"
#include "support/firmware.h"

namespace {

constexpr char kFile[] = "UTLLOG.BIN";
constexpr u16 kLabels = 100;
constexpr u16 kEntries = 128;
constexpr char kStamp[] = "Jul 15 2005 08:44:07";
const std::string kDone = "*** Command Complete\n";

std::vector<u8> File() {
    std::vector<u8> data;
    HOST_FileLoad(kFile, data);
    return data;
}

void Type(const std::string& lines) {
    HOST_ConsoleInject(lines.data(), lines.size());
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// Sets the log up in a new area from the file, as the next start would.
u16 Restart() {
    alignas(4) static u8 area[4864];
    std::fill(std::begin(area), std::end(area), 0);
    UTL_LogFileAttach(kFile, area, sizeof area);
    UTL_LogInit(area, kLabels, kEntries, kStamp);
    return UTL_LogCountGet();
}

TEST(UtlLogFile, ChangesAreWrittenASecondLaterAndReadBackByTheSameBuild) {
    firmware_test::Boot();
    firmware_test::Advance(20);
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    const std::vector<u8> fresh = File();
    ASSERT_EQ(fresh.size(), 4864u + 32u);

    // Events do not write the file; a second after the first one it is written.
    Type("log start\rlog mark 7\rlog mark 8\r");
    EXPECT_EQ(File(), fresh);
    firmware_test::Advance(20);
    const std::vector<u8> written = File();
    EXPECT_NE(written, fresh);
    firmware_test::Advance(40);
    EXPECT_EQ(File(), written); // nothing changed since: nothing written

    EXPECT_EQ(Restart(), 3);
    // A pending change is written at once when the firmware asks.
    u16 label = 0;
    UTL_LogLabelRegister("Kept", &label);
    UTL_LogSave();
    EXPECT_EQ(Restart(), 3);
    u16 again = 0;
    UTL_LogLabelRegister("Kept", &again);
    EXPECT_EQ(again, label);
}

TEST(UtlLogFile, AFileOfAnotherBuildOrSizeStartsTheLogAfresh) {
    firmware_test::Boot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    Type("log start\rlog mark 7\r");
    UTL_LogSave();
    const std::vector<u8> written = File();
    ASSERT_EQ(Restart(), 2);

    std::vector<u8> other = written;
    other[4864] ^= 0xFF; // another program's build identity
    ASSERT_EQ(HOST_FileSave(kFile, other.data(), other.size()), HOST_FILE_OK);
    EXPECT_EQ(Restart(), 0);

    ASSERT_EQ(HOST_FileSave(kFile, written.data(), written.size() - 1), HOST_FILE_OK);
    EXPECT_EQ(Restart(), 0);
    ASSERT_EQ(HOST_FileSave(kFile, written.data(), written.size()), HOST_FILE_OK);
    EXPECT_EQ(Restart(), 2);
}

} // namespace
