// The head interface core: mode changes, the state check, breaks, and the
// bring-up of a real head against the scripted head on the head port.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_private.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"

namespace {

using ehi_test::Call;
using ehi_test::Mode;
using ehi_test::StateGet;
using scripted_head::Be16;
using scripted_head::Be32;
using scripted_head::Frame;
using scripted_head::Head;
using scripted_head::P0Reply;
using scripted_head::P0Unsolicited;
using scripted_head::P1Reply;

constexpr u32 BINARY = EHI_MODE_BINARY;
constexpr u32 RECOVER = EHI_MODE_RECOVER;
constexpr u32 PROGRAM = EHI_MODE_PROGRAM;
constexpr u32 SIMULATE = EHI_MODE_SIMULATE;
constexpr u32 DISABLE = EHI_MODE_DISABLE;
constexpr u32 NONE = EHI_TYPE_NONE;

// ---- Mode changes --------------------------------------------------------------------------

TEST(EhiCore, ModeChangesAndTheStateCheck) {
    ehi_test::Boot();
    struct Case {
        u32 from_mode; // entered first (with from_type)
        u32 from_type;
        u32 mode;
        u32 type;
        u16 status;
        u32 state; // state afterwards
        u16 check; // the state check afterwards
    };
    // clang-format off
    const Case cases[] = {
        {DISABLE,  NONE, BINARY,   3,    EHI_ERR_TYPE_INVALID,       EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
        {DISABLE,  NONE, RECOVER,  5,    EHI_ERR_TYPE_INVALID,       EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
        {DISABLE,  NONE, RECOVER,  4,    EHI_ERR_TYPE_INVALID,       EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
        {DISABLE,  NONE, SIMULATE, 4,    EHI_ERR_TYPE_INVALID,       EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
        {DISABLE,  NONE, DISABLE,  0,    EHI_ERR_TYPE_INVALID,       EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
        {DISABLE,  NONE, 5,        NONE, EHI_ERR_MODE_INVALID,       EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
        {DISABLE,  NONE, BINARY,   NONE, 0,                          EHI_STATE_OFFLINE,  EHI_ERR_OFFLINE},
        {BINARY,   NONE, BINARY,   NONE, EHI_ERR_MODE_TRANSITION,    EHI_STATE_OFFLINE,  EHI_ERR_OFFLINE},
        {BINARY,   NONE, SIMULATE, 1,    EHI_ERR_MODE_TRANSITION,    EHI_STATE_OFFLINE,  EHI_ERR_OFFLINE},
        {RECOVER,  2,    PROGRAM,  2,    EHI_ERR_MODE_TRANSITION,    EHI_STATE_OFFLINE,  EHI_ERR_OFFLINE},
        {DISABLE,  NONE, PROGRAM,  1,    0,                          EHI_STATE_PROGRAM,  EHI_ERR_PROGRAMMING},
        {PROGRAM,  1,    SIMULATE, 3,    0,                          EHI_STATE_SIMULATE, 0},
        {SIMULATE, 3,    SIMULATE, 1,    0,                          EHI_STATE_SIMULATE, 0},
        {SIMULATE, 1,    RECOVER,  0,    0,                          EHI_STATE_OFFLINE,  EHI_ERR_OFFLINE},
        {BINARY,   NONE, DISABLE,  NONE, 0,                          EHI_STATE_DISABLE,  EHI_ERR_DISABLED},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " type " + std::to_string(c.type) +
                     " from " + std::to_string(c.from_mode));
        ASSERT_EQ(0, Mode(DISABLE, NONE));
        if (c.from_mode != DISABLE) {
            ASSERT_EQ(0, Mode(c.from_mode, c.from_type));
        }
        ehi_test::g_changes.clear();
        EXPECT_EQ(c.status, Mode(c.mode, c.type));
        EXPECT_EQ(c.state, StateGet().state);
        EXPECT_EQ(c.check, Call([] { return EHICORE_StateCheck(); }));
        // The handler hears of every change that was not refused.
        const bool refused =
            c.status >= EHI_ERR_MODE_INVALID && c.status <= EHI_ERR_MODE_TRANSITION;
        EXPECT_EQ(refused ? 0u : 1u, ehi_test::g_changes.size());
    }
}

TEST(EhiCore, SimulateSetsTheFirmwareAndTheMediaDataBlockVersionOfItsType) {
    ehi_test::Boot();
    struct Case {
        u32 type;
        u8 minor;
        u8 block_version;
    };
    const Case cases[] = {{0, 92, 6}, {1, 92, 6}, {2, 11, 0}, {3, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(0, Mode(SIMULATE, c.type));
        u8 major = 0;
        u8 minor = 0;
        EHI_FirmwareVersionGet(&major, &minor);
        EXPECT_EQ(1, major);
        EXPECT_EQ(c.minor, minor);
        EXPECT_EQ(c.block_version, EHI_MediaDataBlockVersionGet());
        EXPECT_EQ(0, Call([] { return EHICORE_HeadCompatible(); }));
    }
}

// Simulating a simulated head again keeps one set of head groups, and
// leaving the mode removes them.
TEST(EhiCore, SimulateAgainKeepsTheHeadGroupsOnce) {
    ehi_test::Boot();
    ASSERT_EQ(0, Mode(SIMULATE, 1));
    ASSERT_EQ(0, Mode(SIMULATE, 1));
    const char* name = nullptr;
    EXPECT_EQ(0, PRM_GroupNameGet(4701, &name));
    EXPECT_STREQ("hdm", name);
    ASSERT_EQ(0, Mode(DISABLE, NONE));
    EXPECT_EQ(PRM_NO_TABLE, PRM_GroupNameGet(4701, &name));
}

// ---- The scripted head's bring-up ------------------------------------------------------------

u8 Code0(const Frame& f) {
    return f.data.size() >= 2 ? static_cast<u8>(f.data[1]) : 0;
}

// A protocol-0 head answering the bring-up: firmware major.minor, head type,
// the baud rate it takes, and its highest protocol. Switches of baud rate
// and protocol are followed by the head's break.
struct Script {
    u8 major = 1;
    u8 minor = 92;
    u16 type = 3;
    u16 highest_protocol = 5;
    u32 head_baud = 0; // 0: takes what the host offers; else refuses above it
    u16 protocol = 0;  // what the link speaks now
    std::vector<std::string> commands;

    void operator()(Head& h, const Frame& f) {
        if (f.channel != 0) {
            return;
        }
        if (protocol != 0) {
            const u16 code =
                static_cast<u16>(static_cast<u8>(f.data[0]) << 8 | static_cast<u8>(f.data[1]));
            const u16 id =
                static_cast<u16>(static_cast<u8>(f.data[2]) << 8 | static_cast<u8>(f.data[3]));
            commands.push_back("P1 " + std::to_string(code));
            h.Send(0, P1Reply(0, id));
            return;
        }
        const u8 code = Code0(f);
        const std::string data = f.data.substr(2);
        commands.push_back(std::to_string(code));
        switch (code) {
        case 0x21: {
            std::string version(13, '\0');
            version[6] = static_cast<char>(major);
            version[7] = static_cast<char>(minor);
            h.Send(0, P0Reply(0, version));
            break;
        }
        case 0x43: {
            // The bytes asked for; the head type lives at 94 of group 0, area 1.
            const u16 offset =
                static_cast<u16>(static_cast<u8>(data[4]) << 8 | static_cast<u8>(data[5]));
            std::string chunk(static_cast<u8>(data[3]), '\0');
            if (data[0] == 0 && data[1] == 1 && offset <= 94 && 94 < offset + chunk.size()) {
                chunk.replace(94 - offset, 2, Be16(type));
            }
            h.Send(0, P0Reply(0, chunk));
            break;
        }
        case 0x71: {
            const u32 rate = static_cast<u32>(static_cast<u8>(data[0])) << 24 |
                             static_cast<u32>(static_cast<u8>(data[1])) << 16 |
                             static_cast<u32>(static_cast<u8>(data[2])) << 8 |
                             static_cast<u8>(data[3]);
            commands.back() += " " + std::to_string(rate);
            if (head_baud != 0 && rate > head_baud) {
                h.Send(0, P0Reply(120, Be32(head_baud)));
                break;
            }
            // The reply first, then the break of the switch.
            h.Send(0, P0Reply(0, Be32(rate)));
            h.Later([](Head& later) { later.Break(); });
            break;
        }
        case 0x80: {
            const u16 value =
                static_cast<u16>(static_cast<u8>(data[0]) << 8 | static_cast<u8>(data[1]));
            commands.back() += " " + std::to_string(value);
            if (value == 0xFFFF) {
                h.Send(0, P0Reply(123, Be16(highest_protocol)));
                break;
            }
            // The break of the switch before the reply.
            h.Later([value](Head& later) {
                later.Break();
                later.Later([value](Head& last) { last.Send(0, P0Reply(0, Be16(value))); });
            });
            protocol = value;
            break;
        }
        default:
            h.Send(0, P0Reply(0));
            break;
        }
    }
};

// The head starts: its break, then its first status on channel 1.
void HeadStarts(Head& head) {
    head.Break();
    head.Run(2);
    head.Send(1, P0Unsolicited(1, std::string(2, '\0')));
}

bool StateIs(u32 state) {
    return StateGet().state == state;
}

TEST(EhiCoreBringUp, NegotiatesBaudRateAndProtocolAndComesOnline) {
    Head head;
    Script script;
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, 400));
    const std::vector<std::string> expected = {
        "33", "67", "67", "132", "113 115200", "114", "128 65535", "128 3", "P1 192",
    };
    EXPECT_EQ(expected, script.commands);
    const ehi_test::State s = StateGet();
    EXPECT_EQ(3u, s.type);
    EXPECT_EQ(3, s.protocol);
    EXPECT_EQ(115200u, EHI_BaudRateGet());
    EXPECT_EQ(EHI_COMPATIBLE_NEWER, Call([] { return EHICORE_HeadCompatible(); }));
    const std::vector<std::string> changes = {"0/0/254", "0/1/254", "0/1/3", "0/2/3"};
    EXPECT_EQ(changes, ehi_test::g_changes);
    EXPECT_EQ(0u, head.repeats);
}

struct VersionCase {
    u8 minor;
    u32 state; // after the version's reply has been handled
    u8 block_version;
    u8 firmware_195;
};

class EhiCoreVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(EhiCoreVersion, FirmwareVersionDecidesSupportAndBlockVersion) {
    const VersionCase c = GetParam();
    Head head;
    Script script;
    script.minor = c.minor;
    head.on_frame = [&](Head& h, const Frame& f) {
        if (Code0(f) == 0x21) {
            script(h, f); // the bring-up stops after the version
        }
    };
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    head.Run(20);
    EXPECT_EQ(c.state, StateGet().state);
    if (c.state == EHI_STATE_FAILURE) {
        EXPECT_NE(std::string::npos, console_test::Output().find("44539"));
        return;
    }
    EXPECT_EQ(c.block_version, EHI_MediaDataBlockVersionGet());
    EXPECT_EQ(c.firmware_195, EHI_Firmware195Get());
}

INSTANTIATE_TEST_SUITE_P(Versions, EhiCoreVersion,
                         testing::Values(VersionCase{79, EHI_STATE_FAILURE, 0, 0},
                                         VersionCase{80, EHI_STATE_INITIALIZE, 0, 0},
                                         VersionCase{83, EHI_STATE_INITIALIZE, 5, 0},
                                         VersionCase{90, EHI_STATE_INITIALIZE, 6, 0},
                                         VersionCase{95, EHI_STATE_INITIALIZE, 6, 1}));

// A head that refuses the rate gets the next one at or below its own; one
// below every rate leaves the link at 9600 and goes on with the protocol.
class EhiCoreBaud : public testing::TestWithParam<std::pair<u32, u32>> {};

TEST_P(EhiCoreBaud, RefusedRateFallsBack) {
    const u32 head_baud = GetParam().first;
    const u32 expected = GetParam().second;
    Head head;
    Script script;
    script.head_baud = head_baud;
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, ehi_test::kBringUpTicks));
    std::vector<std::string> rates;
    for (const std::string& c : script.commands) {
        if (c.rfind("113 ", 0) == 0) {
            rates.push_back(c);
        }
    }
    if (expected == 9600) {
        EXPECT_EQ(std::vector<std::string>{"113 115200"}, rates);
    } else {
        EXPECT_EQ((std::vector<std::string>{"113 115200", "113 " + std::to_string(expected)}),
                  rates);
    }
    EXPECT_EQ(expected, EHI_BaudRateGet());
}

INSTANTIATE_TEST_SUITE_P(Rates, EhiCoreBaud,
                         testing::Values(std::make_pair(40000u, 38400u),
                                         std::make_pair(10000u, 9600u)));

struct ProtocolCase {
    u16 highest;
    u16 protocol;
    u16 compatibility;
    bool switched; // the protocol was set and confirmed
};

class EhiCoreProtocol : public testing::TestWithParam<ProtocolCase> {};

TEST_P(EhiCoreProtocol, HeadsHighestProtocolDecidesProtocolAndCompatibility) {
    const ProtocolCase c = GetParam();
    Head head;
    Script script;
    script.highest_protocol = c.highest;
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    ehi_test::Boot(&head, [] {
        const u32 baud = 9600; // no baud rate negotiation
        PRM_ParameterSet(5402, &baud, sizeof baud);
    });
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, ehi_test::kBringUpTicks));
    EXPECT_EQ(c.protocol, StateGet().protocol);
    EXPECT_EQ(c.compatibility, Call([] { return EHICORE_HeadCompatible(); }));
    const bool confirmed = !script.commands.empty() && script.commands.back() == "P1 192";
    EXPECT_EQ(c.switched, confirmed);
    for (const std::string& command : script.commands) {
        EXPECT_NE(0u, command.rfind("113", 0)) << "baud rate negotiated though disabled";
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, EhiCoreProtocol,
                         testing::Values(ProtocolCase{5, 3, EHI_COMPATIBLE_NEWER, true},
                                         ProtocolCase{3, 3, 0, true},
                                         ProtocolCase{2, 2, EHI_COMPATIBLE_OLDER, true},
                                         ProtocolCase{0, 0, EHI_COMPATIBLE_OLDER, false}));

// ---- Breaks and failures -------------------------------------------------------------------

// Baud rate and protocol negotiation disabled: the shortest bring-up.
void ShortSettings() {
    const u32 baud = 9600;
    PRM_ParameterSet(5402, &baud, sizeof baud);
    const u8 off = 0;
    PRM_ParameterSet(5403, &off, 1);
}

TEST(EhiCoreBreak, BreakWhileOnlineInBinaryFailsTheHead) {
    Head head;
    Script script;
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    ehi_test::Boot(&head, ShortSettings);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, ehi_test::kBringUpTicks));
    EXPECT_EQ(0, StateGet().protocol);
    console_test::Output();
    head.Break();
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_FAILURE); }, 20));
    EXPECT_NE(std::string::npos, console_test::Output().find("44514"));
    EXPECT_EQ(EHI_ERR_FAILED, Call([] { return EHICORE_StateCheck(); }));
    // From Failure only Disable leads on, and a late break changes nothing.
    head.Break();
    head.Run(5);
    EXPECT_EQ(EHI_ERR_MODE_TRANSITION, Mode(BINARY, NONE));
    EXPECT_EQ(0, Mode(DISABLE, NONE));
    EXPECT_EQ(0, Mode(BINARY, NONE));
    EXPECT_TRUE(StateIs(EHI_STATE_OFFLINE));
}

TEST(EhiCoreBreak, RecoverComesOnlineAtTheFirstBreakAndIgnoresTheNext) {
    Head head;
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(RECOVER, 2));
    EXPECT_TRUE(StateIs(EHI_STATE_OFFLINE));
    head.Break();
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, 10));
    head.Break();
    head.Run(5);
    EXPECT_TRUE(StateIs(EHI_STATE_ONLINE));
    EXPECT_EQ(2u, StateGet().type);
    EXPECT_TRUE(head.frames.empty()); // Recover does no bring-up
}

// The head takes the version request but never answers: the head fails
// with the time-out 600 ticks after the request went, and not before.
TEST(EhiCoreBreak, SilentHeadFailsWithTheTimeout) {
    Head head; // acknowledges, answers nothing
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([&] { return !head.frames.empty(); }, 20));
    head.Run(590);
    EXPECT_TRUE(StateIs(EHI_STATE_INITIALIZE));
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_FAILURE); }, 20));
    EXPECT_NE(std::string::npos, console_test::Output().find("44527"));
    // The link was closed with the failure; the core refuses requests.
    EXPECT_EQ(EHI_ERR_FAILED, Call([] { return EHICORE_StateCheck(); }));
}

// A failure reported when there is nothing left to take down (the head is
// disabled, or has already failed) is ignored, not fatal.
TEST(EhiCoreBreak, LateFailuresAreIgnored) {
    Head head; // acknowledges, answers nothing
    ehi_test::Boot(&head);
    Call([] {
        EHICORE_TransporterFail(EHI_ERR_RESPONSE_TIMEOUT);
        return u16{0};
    });
    EXPECT_TRUE(StateIs(EHI_STATE_DISABLE));
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_FAILURE); }, 700));
    ehi_test::g_changes.clear();
    Call([] {
        EHICORE_TransporterFail(EHI_ERR_SEQUENCE);
        return u16{0};
    });
    head.Run(5);
    EXPECT_TRUE(StateIs(EHI_STATE_FAILURE));
    EXPECT_TRUE(ehi_test::g_changes.empty());
    EXPECT_EQ(0, Mode(DISABLE, NONE));
}

// A head that never acknowledges: the link gives the frame up after its
// repeats and the head fails with the link failure.
TEST(EhiCoreBreak, UnacknowledgingHeadIsALinkFailure) {
    Head head;
    head.acknowledge = false;
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_FAILURE); }, 200));
    EXPECT_NE(std::string::npos, console_test::Output().find("44506"));
}

// An acknowledgement lost on the way: the firmware repeats the frame, the
// head takes it once and the bring-up goes on.
TEST(EhiCoreBreak, RepeatedFrameIsTakenOnce) {
    Head head;
    Script script;
    head.lose_acks = 1;
    ehi_test::Boot(&head, ShortSettings);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    // The version request is taken but its acknowledgement lost: it comes again.
    ASSERT_TRUE(head.RunUntil([&] { return head.repeats == 1; }, 60));
    EXPECT_EQ(1u, head.frames.size());
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    script(head, head.frames[0]);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, ehi_test::kBringUpTicks));
    EXPECT_EQ(1u, head.repeats);
    EXPECT_EQ(1, std::count(script.commands.begin(), script.commands.end(), "33"));
}

} // namespace
