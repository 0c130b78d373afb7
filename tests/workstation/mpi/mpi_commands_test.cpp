// The workstation's media data block commands exist only with the media
// manager option; a request without its fields is refused as such.

#include <gtest/gtest.h>

#include "host/tcp.h"
#include "mpi_fixture.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

// Boots with the options, connects the workstation and gives the error
// each data block command is answered with.
std::vector<u16> DataBlockErrors(std::initializer_list<u16> options) {
    mpi_test::Boot(options);
    HOST_TcpSimConnect();
    firmware_test::Advance(21); // the server's accept poll
    wmd_test::TakeRaw();
    std::vector<u16> errors;
    for (u16 code : {0x0542, 0x0543}) {
        const auto answers = wmd_test::Command(code);
        errors.push_back(answers.size() == 1 ? answers[0].code : 0);
    }
    return errors;
}

TEST(MpiDataBlocks, WithTheMediaManagerBothCommandsAreRegistered) {
    EXPECT_EQ(DataBlockErrors({PRD_OPT_MEDIA_MANAGER}), (std::vector<u16>{34811, 34811}));
}

TEST(MpiDataBlocks, WithoutTheMediaManagerTheirCodesAreUnknown) {
    EXPECT_EQ(DataBlockErrors({}), (std::vector<u16>{34810, 34810}));
}

} // namespace
