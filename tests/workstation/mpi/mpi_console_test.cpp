// The media console commands at the firmware's console: their texts as golden tables, the
// current media with its settings, the availability checks, and "media <number>" completed once
// by the plot engine's callback (a failed set records nothing on the drum).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "support/firmware_task.h"
#include "workstation/mpi/mpi_fixture.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

// Types a line at developer access and waits until its command has ended.
std::string Line(const std::string& line) {
    std::string out = wmd_test::Type(line);
    for (int i = 0; i < 200 && out.find("*** Command") == std::string::npos &&
                    out.find("Error:") == std::string::npos;
         ++i) {
        firmware_test::Advance(1);
        out += firmware_test::ConsoleTake();
    }
    return out;
}

void BootNamed(std::initializer_list<u16> options) {
    mpi_test::Boot(options, [] {
        mpi_test::Name(2, "Thermal");
        mpi_test::Set(1006, 2, "Blue");
    });
    wmd_test::InFirmware([] { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); });
}

std::string Slots(const std::string& named) {
    std::string out = " \n---------------\nAvailable Media\n---------------\n \n";
    for (int n = 1; n <= 16; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "  %2d: %s \n", n, "<Empty>");
        out += n == 2 ? named : line;
    }
    return out;
}

const std::string kTypes = "\n-----------\nMedia Types\n-----------\n\n"
                           "   0: Undefined\n   1: Aluminum - use Plate\n"
                           "   2: Polyester - use Film\n   3: Film\n   4: Spray\n   5: Ribbon\n"
                           "   6: Flexo Plate\n   7: Proofing - not used\n   8: Gravure\n"
                           "   9: Plate\n  10: Proof Receiver\n  11: Proof Carrier\n"
                           "  12: Proof Donor\n  17: Flexo Sleeve\n  18: Blueline\n";
const std::string kDone = "*** Command Complete\n";

TEST(MpiConsole, TextsAsAGoldenTable) {
    BootNamed({});
    struct Case {
        const char* line;
        std::string text;
    };
    const Case cases[] = {
        {"media types", kTypes + kDone},
        {"list media types", kTypes + kDone},
        {"list media", Slots("   2: Thermal Blue \n") + kDone},
        {"media lru reset", "Resetting media LRU table\n" + kDone},
        {"mpi", "MPI subsystem\nVersion 1.25\n" + kDone},
        {"mpi diag", "MPI Diagnostic Information\nMedia Descriptors Currently Allocated: 0\n"
                     "Media Descriptors Currently Available: 5\n" +
                         kDone},
        {"list proof", "Error: Command not supported. Valid only with Veltra option\n\n"},
        {"media 17",
         "Setting media for head ID 1\n*** Command Failed: 44613\n   [Media index out of "
         "range]\n"},
        {"media 5",
         "Setting media for head ID 1\n*** Command Failed: 44610\n   [Media name is blank or "
         "invalid]\n"},
        {"media", " \nCurrent media 1 is undefined\n \n" + kDone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Line(c.line), c.text) << c.line;
    // The LRU table after its reset starts with slot 1.
    std::string lru = "Media LRU Table listing\nfrom most to least recent:\n"
                      "==========================\n   1: <Empty>\n   2: Thermal Blue \n";
    for (int n = 3; n <= 16; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "  %2d: <Empty>\n", n);
        lru += line;
    }
    EXPECT_EQ(Line("media lru"), lru + kDone);
}

// "media <number>" selects the media through the engine; "media" then shows its settings and
// the list. With the media manager option the list shows MIMIDs and numbers above 16 name them.
TEST(MpiConsole, MediaSetThenShowTheCurrentMedia) {
    BootNamed({PRD_OPT_MEDIA_MANAGER});
    EXPECT_EQ(Line("media 2"), "Setting media for head ID 1\nCurrent Media set to 2 (\"Thermal\", "
                               "\"Blue\")\n" +
                                   kDone);
    const std::string shown = Line("media");
    EXPECT_TRUE(shown.starts_with(" \nCurrent Media = 2\n==================\n \n"
                                  "Name                = Thermal\n"
                                  "Colour              = Blue\n"
                                  "Imaging Mode        = 0\n"
                                  "MIMID               = 2\n"
                                  "Type                = Plate (9)\n"))
        << shown;
    for (const char* line : {"Reflectivity        = 0.100\n", "DrumPlotSpeed       = 150 RPM\n",
                             "Density             = 2750 kg/m^3\n", "Emissions Intensity = 1.000\n",
                             "Subscan scale       = 0 ppm\n", "   1 (     ): <Empty> \n",
                             "   2 (    2): Thermal Blue \n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line;
    EXPECT_TRUE(shown.ends_with(kDone));
    EXPECT_EQ(Line("media 17"), "Setting media for head ID 1\n*** Command Failed: 44604\n   [Media "
                                "Image Mode ID out of range]\n");
}

TEST(MpiConsole, ListProofWithTheProofingOption) {
    BootNamed({PRD_OPT_VELTRA});
    EXPECT_EQ(Line("list proof"), " \n---------------------\nAvailable Proof Types\n"
                                  "---------------------\n \nNo proof types defined\n" +
                                      kDone);
}

// ---- "media <number>" against a fake engine -----------------------------------------------------

struct FakeEngine {
    int sets = 0;
    u16 refuse = 0;
    u16 record_error = 0;
    MPC_ClientCallback callback = nullptr;
    uword data = 0;
    std::vector<u32> recorded;
};

FakeEngine g_fake;

u16 FakeMediaDataSet(u8, void*, uword data, MPC_ClientCallback cb) {
    ++g_fake.sets;
    g_fake.callback = cb;
    g_fake.data = data;
    return g_fake.refuse;
}

u16 FakeRecord(u32 media) {
    if (g_fake.record_error == 0)
        g_fake.recorded.push_back(media);
    return g_fake.record_error;
}

// The engine answers: a state, or an error message.
void EngineAnswer(bool error, u16 code) {
    firmware_test::InTask([error, code] {
        MsgRecord* message = nullptr;
        ASSERT_EQ(MSG_Request(&message), 0);
        if (error)
            MSG_ErrorSetup(message, code, 0);
        else
            MSG_StateSetup(message, code, 0, 0);
        g_fake.callback(message, g_fake.data);
    });
    firmware_test::Advance(1);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The command completes exactly once: on the engine's state 1 after the drum's media is
// recorded; with the set's error, recording nothing; with the recording's error; at once when
// the engine refuses. Progress states do not complete it.
TEST(MpiConsole, MediaNumberCompletesOnce) {
    BootNamed({});
    g_mpimop_peers = {FakeMediaDataSet, FakeRecord};
    struct Case {
        u16 refuse;
        u16 record_error;
        std::vector<std::pair<bool, u16>> answers; // (error message, code)
        const char* ending;
        std::vector<u32> recorded;
    };
    const Case cases[] = {
        {0, 0, {{false, 5101}, {false, 1}}, "*** Command Complete\n", {2}},
        {0, 0, {{true, 44611}}, "*** Command Failed: 44611", {}},
        {0, 38314, {{false, 1}}, "*** Command Failed: 38314", {}},
        {38139, 0, {}, "*** Command Failed: 38139", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        g_fake.recorded.clear();
        g_fake.refuse = c.refuse;
        g_fake.record_error = c.record_error;
        std::string out = wmd_test::Type("media 2");
        for (const auto& [error, code] : c.answers) {
            EXPECT_EQ(Count(out, "*** Command"), 0u);
            EngineAnswer(error, code);
            out += firmware_test::ConsoleTake();
        }
        firmware_test::Advance(10);
        out += firmware_test::ConsoleTake();
        EXPECT_EQ(Count(out, "*** Command"), 1u) << out;
        EXPECT_NE(out.find(c.ending), std::string::npos) << out;
        EXPECT_EQ(g_fake.recorded, c.recorded);
        // A late answer of the engine completes nothing more.
        if (!c.answers.empty()) {
            EngineAnswer(false, 1);
            EXPECT_EQ(Count(firmware_test::ConsoleTake(), "*** Command"), 0u);
        }
    }
    g_mpimop_peers = MPIMOP_REAL_PEERS;
}

} // namespace
