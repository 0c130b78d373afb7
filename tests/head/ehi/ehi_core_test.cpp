// The head interface core: mode changes, the state check, breaks, the
// bring-up of a real head against the scripted head on the head port with
// every step's answers and texts, and what becomes of pending requests when
// the head goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "framework/prd/prd.h"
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
    // Answers a protocol-0 command instead of the usual reply when it returns true.
    std::function<bool(Head&, u8 code, const std::string& data)> answer;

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
        if (answer && answer(h, code, data)) {
            return;
        }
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
        case 0x70: {
            // The text of one of the head's own errors: the status, then the text.
            const u16 status =
                static_cast<u16>(static_cast<u8>(data[0]) << 8 | static_cast<u8>(data[1]));
            h.Send(0, P0Reply(0, Be16(status) + "head error " + std::to_string(status)));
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

// The head core's own lines of console output, with their level and prefix.
std::vector<std::string> HeadLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" EHI: ") == 1) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A head on a product model that asks for the product model, negotiating
// baud rate (reply before break) and protocol (break before reply): every
// step says what it did.
TEST(EhiCoreBringUp, EveryStepPrintsItsText) {
    Head head;
    Script script;
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    ehi_test::Boot(&head, [] { PRD_ModelKeySet(85); });
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, 400));
    const std::vector<std::string> expected = {
        "E EHI:     A break has been detected, the exposure head is starting!",
        "E EHI:     Unsolicited status has been received, the exposure head has completed "
        "initialization!",
        "E EHI:     The firmware version of the exposure head is supported!",
        "E EHI:     Using media data block version 6",
        "E EHI:     The exposure head has initialized the NVS parameters!",
        "E EHI:     The exposure head type has been read, the exposure head is supported!",
        "E EHI:     The product model has been configured!",
        "E EHI:     Stroke parameters in HDM",
        "E EHI:     Image mode parameter is supported",
        "E EHI:     SCORR table accessible by slot",
        "E EHI:     A baud rate of 115200 has been negotiated!",
        "E EHI:     A break has been detected, the exposure head has switched to the baud rate!",
        "E EHI:     Unsolicited has been flushed, the host will switch to the baud rate!",
        "E EHI:     Baud rate negotiation is complete, handle the application protocol!",
        "E EHI:     A break has been detected, the exposure head has switched to the application "
        "protocol!",
        "E EHI:     An application protocol of 3 has been negotiated!",
        "E EHI:     Unsolicited has been flushed, the host will switch to the application "
        "protocol!",
        "E EHI:     Application protocol negotiation is complete, handle host initialization!",
        "S EHI:   The exposure head is online!",
    };
    EXPECT_EQ(expected, HeadLines(console_test::Output()));
    EXPECT_NE(script.commands.end(),
              std::find(script.commands.begin(), script.commands.end(), "123"));
}

using Answer = std::function<bool(Head&, u8 code, const std::string& data)>;

// The head's status bytes for a Calvex 2: command not supported (44517),
// baud rate not supported (44519), and an error of its own, which comes
// with the head's text as 44300.
constexpr u8 NOT_SUPPORTED = 105;
constexpr u8 BAUD_REFUSED = 120;
constexpr u8 HEAD_ERROR_50 = 50;

// Answers `code` with a reply of `status` and `data`.
Answer Reply(u8 code, u8 status, const std::string& data = "") {
    return [=](Head& h, u8 c, const std::string&) {
        if (c != code) {
            return false;
        }
        h.Send(0, P0Reply(status, data));
        return true;
    };
}

u16 Word(const std::string& data) {
    return static_cast<u16>(static_cast<u8>(data[0]) << 8 | static_cast<u8>(data[1]));
}

struct BranchCase {
    const char* name;
    u32 model; // product model key; 0 keeps the default model
    u16 type;  // the head type the head reports
    Answer answer;
    u32 state;                      // where the bring-up ends
    u16 failure;                    // the code the failure shows; 0 none
    std::vector<std::string> texts; // lines that must be among the head's lines
    u8 features;                    // online: the three feature flags
    u32 baud;                       // online: the baud rate in use
    u16 compatibility;              // online
};

void PrintTo(const BranchCase& c, std::ostream* out) {
    *out << c.name;
}

class EhiCoreBranch : public testing::TestWithParam<BranchCase> {};

u32 g_model;

TEST_P(EhiCoreBranch, StepAnswersDecideTheBringUp) {
    const BranchCase& c = GetParam();
    Head head;
    Script script;
    script.type = c.type;
    script.answer = c.answer;
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    g_model = c.model;
    ehi_test::Boot(&head, [] {
        if (g_model != 0) {
            PRD_ModelKeySet(g_model);
        }
    });
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(
        head.RunUntil([] { return StateIs(EHI_STATE_ONLINE) || StateIs(EHI_STATE_FAILURE); },
                      ehi_test::kBringUpTicks));
    head.Run(5);
    const std::string output = console_test::Output();
    EXPECT_EQ(c.state, StateGet().state);
    const std::vector<std::string> lines = HeadLines(output);
    for (const std::string& text : c.texts) {
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), text)) << text;
    }
    const std::string failed = "The transporter has failed: ";
    if (c.failure != 0) {
        EXPECT_NE(std::string::npos, output.find(failed + std::to_string(c.failure) + "\n"))
            << output;
        return;
    }
    EXPECT_EQ(std::string::npos, output.find(failed)) << output;
    u8 flags[3] = {9, 9, 9};
    EHI_FeatureFlagsGet(&flags[0], &flags[1], &flags[2]);
    EXPECT_EQ((std::vector<u8>{c.features, c.features, c.features}),
              std::vector<u8>(flags, flags + 3));
    EXPECT_EQ(c.baud, EHI_BaudRateGet());
    EXPECT_EQ(c.compatibility, Call([] { return EHICORE_HeadCompatible(); }));
}

constexpr u32 ONLINE = EHI_STATE_ONLINE;
constexpr u32 FAILURE = EHI_STATE_FAILURE;
const std::string TEXT = "E EHI:     ";

// clang-format off
const BranchCase BRANCH_CASES[] = {
    {"ProductModelNotSupported", 85, 3, Reply(0x7B, NOT_SUPPORTED), ONLINE, 0,
     {TEXT + "The product model is not supported!"}, 1, 115200, EHI_COMPATIBLE_NEWER},
    {"ProductModelFails", 85, 3, Reply(0x7B, HEAD_ERROR_50), FAILURE, 44300, {}, 0, 0, 0},
    {"FeaturesNotSupported", 0, 3, Reply(0x84, NOT_SUPPORTED), ONLINE, 0,
     {TEXT + "Stroke parameters in HEAD", TEXT + "Image mode parameter is not supported",
      TEXT + "SCORR table not accessible by slot"}, 0, 115200, EHI_COMPATIBLE_NEWER},
    {"FeatureProbeFails", 0, 3, Reply(0x84, HEAD_ERROR_50), FAILURE, 44300, {}, 0, 0, 0},
    {"BaudNotSupported", 0, 3, Reply(0x71, NOT_SUPPORTED), ONLINE, 0,
     {TEXT + "Baud rate negotiation is not supported, handle the application protocol!",
      TEXT + "An application protocol of 3 has been negotiated!"}, 1, 9600, EHI_COMPATIBLE_NEWER},
    {"BaudAnsweredWithAnotherRate", 0, 3, Reply(0x71, 0, Be32(57600)), FAILURE, 44515, {}, 0, 0, 0},
    {"BaudRefusedAtTheHostsRate", 0, 3, Reply(0x71, BAUD_REFUSED, Be32(115200)), FAILURE, 44515,
     {}, 0, 0, 0},
    {"BaudChangedAfterTheBreak", 0, 3,
     [](Head& h, u8 code, const std::string&) {
         if (code != 0x71) {
             return false;
         }
         h.Later([](Head& later) {
             later.Break();
             later.Later([](Head& last) { last.Send(0, P0Reply(0, Be32(57600))); });
         });
         return true;
     },
     FAILURE, 44515,
     {TEXT + "A break has been detected, the exposure head has switched to the baud rate!"},
     0, 0, 0},
    {"ProtocolQueryAccepted", 0, 3,
     [](Head& h, u8 code, const std::string& data) {
         if (code != 0x80 || Word(data) != 0xFFFF) {
             return false;
         }
         h.Send(0, P0Reply(0, Be16(3)));
         return true;
     },
     FAILURE, 44516, {}, 0, 0, 0},
    {"ProtocolSetDisagrees", 0, 3,
     [](Head& h, u8 code, const std::string& data) {
         if (code != 0x80 || Word(data) == 0xFFFF) {
             return false;
         }
         h.Send(0, P0Reply(0, Be16(2)));
         return true;
     },
     FAILURE, 44516, {}, 0, 0, 0},
    {"ProtocolNotSupportedByCalvex2", 0, 3, Reply(0x80, NOT_SUPPORTED), ONLINE, 0,
     {TEXT + "Application protocol negotiation is not supported, handle host initialization!",
      TEXT + "Host initialization is complete, the NVS parameters have been loaded!"},
     1, 115200, EHI_COMPATIBLE_OLDER},
    {"ProtocolNotSupportedByCalvex17x", 0, 1, Reply(0x80, 6), ONLINE, 0,
     {TEXT + "Application protocol negotiation is not supported, handle host initialization!"},
     1, 115200, 0},
    {"HeadTypeUnsupported", 0, 4, nullptr, FAILURE, 44518, {}, 0, 0, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Branches, EhiCoreBranch, testing::ValuesIn(BRANCH_CASES),
                         [](const testing::TestParamInfo<BranchCase>& info) {
                             return std::string(info.param.name);
                         });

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

// ---- Requests pending when the head goes ---------------------------------------------------

std::vector<u16> g_completed;
template <class... A> void Completed(u16 status, uword, A...) {
    g_completed.push_back(status);
}

// A Calvex 2 head online on protocol 0 that takes the two requests sent
// next and answers neither: the head information goes, the plot command
// waits behind it.
void OnlineWithTwoPendingRequests(Head& head, Script& script) {
    head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    ehi_test::Boot(&head, ShortSettings);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, ehi_test::kBringUpTicks));
    head.on_frame = nullptr;
    const std::size_t taken = head.frames.size();
    EXPECT_EQ(0, Call([] { return EHICORE_HeadInfo(1, Completed); }));
    EXPECT_EQ(0, Call([] { return EHICORE_PlotCommand(1, 2, Completed); }));
    ASSERT_TRUE(head.RunUntil([&] { return head.frames.size() == taken + 1; }, 20));
    head.Run(5);
    EXPECT_EQ(taken + 1, head.frames.size());
    EXPECT_TRUE(g_completed.empty());
    console_test::Output();
}

bool LinkClosedEventSet() {
    UNSIGNED events = 0;
    return NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_LINK_CLOSED, NU_OR_CONSUME, &events,
                              NU_NO_SUSPEND) == NU_SUCCESS;
}

TEST(EhiCorePending, DisableFromOnlineCompletesPendingRequestsAsClosed) {
    Head head;
    Script script;
    OnlineWithTwoPendingRequests(head, script);
    LinkClosedEventSet();
    ehi_test::g_changes.clear();
    EXPECT_EQ(0, Mode(DISABLE, NONE));
    EXPECT_EQ((std::vector<u16>{44526, 44526}), g_completed);
    EXPECT_TRUE(LinkClosedEventSet());
    EXPECT_EQ((std::vector<std::string>{"4/6/255"}), ehi_test::g_changes);
    EXPECT_EQ(EHI_ERR_DISABLED, Call([] { return EHICORE_StateCheck(); }));
    // The link is closed: what the head sends now reaches nobody.
    head.Send(0, P0Reply(0));
    head.Run(5);
    EXPECT_EQ(2u, g_completed.size());
}

// The head acknowledges a frame the firmware never sent while requests are
// pending: the reply is out of sequence, the head fails, and both requests
// complete with that failure.
TEST(EhiCorePending, ReplyOutOfSequenceFailsTheHead) {
    Head head;
    Script script;
    OnlineWithTwoPendingRequests(head, script);
    LinkClosedEventSet();
    head.AckOutOfSequence(0);
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_FAILURE); }, 20));
    EXPECT_NE(std::string::npos,
              console_test::Output().find("The transporter has failed: 44528\n"));
    EXPECT_EQ((std::vector<u16>{44528, 44528}), g_completed);
    EXPECT_TRUE(LinkClosedEventSet());
    EXPECT_EQ(EHI_ERR_FAILED, Call([] { return EHICORE_StateCheck(); }));
}

// A break the bring-up does not expect, while online or while the head is
// being initialised: counted as statistic 62, and the head fails with 44514.
class EhiCoreReset : public testing::TestWithParam<bool> {};

TEST_P(EhiCoreReset, UnexpectedResetIsCountedAndFailsTheHead) {
    const bool online = GetParam();
    Head head;
    Script script;
    if (online) {
        head.on_frame = [&](Head& h, const Frame& f) { script(h, f); };
    }
    ehi_test::Boot(&head, ShortSettings, true);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    HeadStarts(head);
    if (online) {
        ASSERT_TRUE(
            head.RunUntil([] { return StateIs(EHI_STATE_ONLINE); }, ehi_test::kBringUpTicks));
    } else {
        // The version request is out and not answered: step 1.
        ASSERT_TRUE(head.RunUntil([&] { return !head.frames.empty(); }, 20));
        EXPECT_TRUE(StateIs(EHI_STATE_INITIALIZE));
    }
    head.Run(5);
    console_test::Output();
    ehi_test::g_statistics.clear();
    head.Break();
    ASSERT_TRUE(head.RunUntil([] { return StateIs(EHI_STATE_FAILURE); }, 20));
    head.Run(5);
    const std::string output = console_test::Output();
    EXPECT_EQ((std::vector<std::string>{"E EHI:     A break has been detected, the exposure head "
                                        "has unexpectedly reset!"}),
              HeadLines(output));
    EXPECT_NE(std::string::npos, output.find("The transporter has failed: 44514\n")) << output;
    EXPECT_EQ(1, std::count(ehi_test::g_statistics.begin(), ehi_test::g_statistics.end(), 62u));
}

INSTANTIATE_TEST_SUITE_P(Resets, EhiCoreReset, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Online" : "Initializing");
                         });

} // namespace
