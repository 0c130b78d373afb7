// The commands the workstation link answers itself, and its console.

#include <gtest/gtest.h>

#include "product/prdctp/prdctp.h"
#include "workstation/wmd/wmd.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace wmd_test;

constexpr std::uint16_t kProtocolVersion = 0x000F;
constexpr std::uint16_t kQueryConfiguration = 0x000E;
constexpr std::uint16_t kQueryStatus = 0x0004;

// Expects exactly one answer with error code 0 and returns its data; with no answer it returns
// empty data, so the caller's comparison fails instead of indexing an empty vector.
Bytes Answer(std::uint16_t code, const Bytes& data = {}) {
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    if (answers.empty())
        return {};
    EXPECT_EQ(answers[0].code, 0) << "error " << answers[0].code;
    return answers[0].data;
}

// Returns the error code of the single expected answer, or 0 when nothing came back, which no
// refusal in these tests uses.
std::uint16_t Error(std::uint16_t code, const Bytes& data = {}) {
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? 0 : answers[0].code;
}

TEST(WmdCommands, ProtocolVersionIsCappedAt60AndARefusalKeepsTheOldOne) {
    Boot();
    // A refused request before any negotiation must leave the version unset, as the console line
    // that follows confirms.
    EXPECT_EQ(Error(kProtocolVersion, {2, 0, 40}), 38810);
    EXPECT_NE(Type("wmd").find("Application Protocol Version:      Not negotiated yet"),
              std::string::npos);
    // The workstation offers 0x0050 (80) and is answered 0x003C (60), the cap named in the test.
    EXPECT_EQ(Answer(kProtocolVersion, {3, 0x00, 0x50}), (Bytes{0, 0x00, 0x3C}));
    // After a successful negotiation the same refusal must keep 60 rather than clear it.
    EXPECT_EQ(Error(kProtocolVersion, {2, 0, 40}), 38810);
    EXPECT_NE(Type("wmd").find("Application Protocol Version:      60\n"), std::string::npos);
}

TEST(WmdCommands, QueryConfigurationFollowsTheAutoloaderOptionAndTheProtocol) {
    Boot();
    InFirmware([] { PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, false); });
    // With the autoloader option off the answer is the nine-byte form, compared byte for byte.
    EXPECT_EQ(Answer(kQueryConfiguration), (Bytes{0x26, 1, 8, 2, 0, 0, 0, 1, 1}));
    InFirmware([] { PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true); });
    const Bytes short_form = Answer(kQueryConfiguration);
    ASSERT_EQ(short_form.size(), 9u);
    EXPECT_EQ(short_form[0], 0x3F);
    // Negotiating 58 switches the answer to the eleven-byte form, so this call must come after the
    // short-form check.
    Answer(kProtocolVersion, {3, 0, 58});
    const Bytes long_form = Answer(kQueryConfiguration);
    ASSERT_EQ(long_form.size(), 11u);
    EXPECT_EQ(long_form[0], 0x20);
    EXPECT_EQ(long_form[9], 0);
    EXPECT_EQ(long_form[10], 31);
}

TEST(WmdCommands, LoopbacksEchoTheirData) {
    Boot();
    EXPECT_EQ(Answer(0x000B), Bytes{});
    // Zero and high-value bytes must come back unchanged, not only printable data.
    EXPECT_EQ(Answer(0x000B, {0x7E, 0, 0x7D}), (Bytes{0x7E, 0, 0x7D}));
    // 247 bytes are echoed whole; anything truncated or padded changes the size and fails the
    // comparison.
    EXPECT_EQ(Answer(0x0013, Bytes(247, 0xA5)), Bytes(247, 0xA5));
    EXPECT_EQ(Answer(0x0010), Bytes{});
}

TEST(WmdCommands, QueryRegistrationAnswersIndexOneToSixOnly) {
    Boot();
    // Index 6 is the top of the accepted range; 0, 7 and a missing index all get the same refusal.
    EXPECT_EQ(Answer(0x000D, {6}), (Bytes{6, 0, 0, 0, 0}));
    EXPECT_EQ(Error(0x000D, {0}), 34811);
    EXPECT_EQ(Error(0x000D, {7}), 34811);
    EXPECT_EQ(Error(0x000D), 34811);
}

TEST(WmdCommands, QueryStatusAnswersThePromptListAndRefusesUnknownCodes) {
    Boot();
    EXPECT_EQ(Answer(kQueryStatus, {0x01, 0x04}), (Bytes{0, 10}));
    EXPECT_EQ(Error(kQueryStatus, {0x01, 0x2C}), 34812);
}

TEST(WmdCommands, ResetOfAnUnknownKindAnswersAndTheDeviceRuns) {
    Boot();
    // An unrecognised reset kind still gets an empty answer, and after 100 ticks a loopback must
    // still be answered, showing the device was not stopped.
    EXPECT_EQ(Answer(0x000A, {7}), Bytes{});
    firmware_test::Advance(100);
    EXPECT_EQ(Answer(0x000B, {1}), Bytes{1});
}

TEST(WmdStatistics, AStatisticReportReachesTheWorkstationAsItsDataOnly) {
    Boot();
    Command(0x000B); // a first command marks the link connected
    const std::string typed = Type("event hello");
    firmware_test::Advance(4);
    std::vector<Message> reports;
    for (const Message& m : Take())
        if (m.type == rcon_client::kUnsolicited && m.code == 8)
            reports.push_back(m);
    ASSERT_EQ(reports.size(), 1u) << typed;
    // Statistic 1 with one value: {u16 data type, u8 length, text}, nothing before or after.
    const Bytes& data = reports[0].data;
    // Three header bytes, the three type and length bytes, then the five bytes of "hello", with
    // nothing else in the report.
    ASSERT_EQ(data.size(), 3u + 3u + 5u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{0, 1, 1}));
    EXPECT_EQ(data[5], 5);
    EXPECT_EQ(Bytes(data.begin() + 6, data.end()), Text("hello"));
}

TEST(WmdLockout, RefusesResetAndShowsAPromptUntilDisabled) {
    Boot();
    // Nothing sets the link Ready before image control runs: the test does.
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_READY); });
    // Clears messages queued before lockout so later checks see only lockout traffic.
    Take();
    EXPECT_EQ(Type("lockout enable"), "*** Command Complete\n");
    EXPECT_NE(Type("lockout").find("Workstation lockout is ENabled\n"), std::string::npos);
    // While locked out a reset is refused with its own error, and the prompt list grows a third
    // byte.
    EXPECT_EQ(Error(0x000A, {2}), 38821);
    EXPECT_EQ(Answer(kQueryStatus, {0x01, 0x04}), (Bytes{1, 10, 1}));
    EXPECT_NE(Type("wmd promptinfo").find("='Service lockout'"), std::string::npos);
    Type("lockout disable");
    u32 status = 0;
    InFirmware([&] { WMD_SystemStatusGet(&status); });
    // Disabling must give back the Ready status set before, not leave the lockout status.
    EXPECT_EQ(status, WMD_STATUS_READY);
    std::vector<Bytes> system, prompts;
    Take();
    Type("lockout enable");
    Type("lockout disable");
    for (const Message& m : Take()) {
        if (m.code == 1)
            system.push_back(m.data);
        if (m.code == 260)
            prompts.push_back(m.data);
    }
    // One enable and disable pair sends exactly two system status messages and two prompt
    // messages, in that order.
    EXPECT_EQ(system, (std::vector<Bytes>{{7}, {1}}));
    EXPECT_EQ(prompts, (std::vector<Bytes>{{1, 10, 2}, {0, 10}}));
}

TEST(WmdLockout, ARefusedEnableFailsWithItsText) {
    Boot();
    // With the link Active the enable is refused with a text and no completion line, and the
    // status stays Active.
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_ACTIVE); });
    const std::string shown = Type("lockout enable");
    EXPECT_NE(shown.find("Lockout failed: device is not idle"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("*** Command Complete"), std::string::npos) << shown;
    u32 status = 0;
    InFirmware([&] { WMD_SystemStatusGet(&status); });
    EXPECT_EQ(status, WMD_STATUS_ACTIVE);
}

TEST(WmdConsole, StatusAndResourcesShowTheLink) {
    Boot();
    Answer(0x000B, {1});
    // One loopback leaves "Maximum command handles used" at 1 while none are in use, and marks the
    // link Connected.
    EXPECT_EQ(Type("wmd"), "\nWMD Status information\n"
                           "  Current System Status is:               'Startup'\n"
                           "  Application Protocol Version:      Not negotiated yet\n"
                           "  Maximum available command handles: 20\n"
                           "  Number command handles in use:     0\n"
                           "  Maximum command handles used:      1\n"
                           "  Workstation connection state:      Connected\n"
                           "  Listening address and port:        127.0.0.1:5000\n"
                           "*** Command Complete\n");
    EXPECT_EQ(Type("rif res"), "RIF Buffer Usage information:\n"
                               "  # Buffers:         20\n"
                               "     In Use:          0\n"
                               "   Max Used:          2\n"
                               "*** Command Complete\n");
    EXPECT_EQ(Type("rif ver"),
              "09-Mar-2004 Recorder Interface Subsystem [2.62]\n*** Command Complete\n");
}

TEST(WmdConsole, CommandVerboseFlagsAndTheDiagSwitches) {
    Boot();
    // The code is read as hexadecimal: 777 is shown as 0777h and "b" below names 000bh, the
    // loopback.
    const std::string unknown = Type("wmd cmd 777");
    EXPECT_NE(unknown.find("The command code 0777h is invalid"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find("*** Command Complete"), std::string::npos);
    EXPECT_NE(Type("wmd cmd b disable").find("Verbose dump for command 'Loopback' is DISABLED"),
              std::string::npos);
    EXPECT_NE(Type("wmd listcmd").find("000bh Loopback             Disabled"), std::string::npos);
    EXPECT_NE(Type("wmd diag enable").find("WMD Verbose Messages ENabled"), std::string::npos);
    EXPECT_NE(Type("wmd diag").find(" COMMAND  diagnostics are ENabled"), std::string::npos);
    EXPECT_NE(Type("wmd umsg disable").find("WMD Unsolicited Messages disabled"),
              std::string::npos);
    Take();
    // With unsolicited messages disabled the error report must send nothing of that type.
    Type("wmd uerr 34810");
    for (const Message& m : Take())
        EXPECT_NE(m.type, rcon_client::kUnsolicited);
    Type("wmd umsg enable");
    Type("wmd uerr 34810");
    const auto sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, rcon_client::kUnsolicited);
    EXPECT_EQ(sent[0].code, 0);
    // The first two data bytes carry the reported code big-endian: 0x87FA is 34810.
    EXPECT_EQ((Bytes{sent[0].data[0], sent[0].data[1]}), (Bytes{0x87, 0xFA}));
}

} // namespace

namespace {

using namespace wmd_test;

TEST(WmdConsole, TheMessageDumpShowsTheClockInSeconds) {
    Boot();
    Type("verbose level service WMD");
    Type("wmd diag enable");
    // 400 ticks are 20 s, so one tick is 50 ms, the 0.05 factor used below.
    firmware_test::Advance(400); // 20 s
    UNSIGNED clock = 0;
    InFirmware([&] { clock = NU_Retrieve_Clock(); });
    Take();
    Send(rcon_client::Build(rcon_client::kCommand, 0x000B, 5, {1, 2}));
    const std::string shown = firmware_test::ConsoleTake();
    const std::size_t at = shown.find("CMD:  t=");
    ASSERT_NE(at, std::string::npos) << shown;
    // Skips the eight characters of "CMD:  t=" to parse the seconds value.
    const double t = std::stod(shown.substr(at + 8));
    // The dump's time must match the clock read just before, converted at 50 ms per tick, within
    // 0.3 s.
    EXPECT_NEAR(t, clock * 0.05, 0.3) << shown;
    EXPECT_NE(shown.find(" Data [00h]: 01 02 \n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("RESP: t="), std::string::npos) << shown;
}

} // namespace
