// The workstation command layer at the console: its texts as golden tables, the operator's
// answers against suspends with and without the button offered, the drum and carriage resets,
// the latch trigger, the properties and the console's flush.

#include <gtest/gtest.h>

#include <string>

#include "workstation/gim/gim_fixture.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;

// Types a line (developer access) and waits until its command has ended.
std::string Line(const std::string& line) {
    // Types the line and then advances simulated time one tick at a time, adding console output,
    // until a command's end ("*** Command Complete" or "*** Command Failed") or a parser "Error:"
    // appears. After 400 ticks it gives up and returns whatever has accumulated, so a command that
    // never ends shows up as a mismatch in the caller's comparison.
    std::string out = wmd_test::Type(line);
    for (int i = 0; i < 400 && out.find("*** Command") == std::string::npos &&
                    out.find("Error:") == std::string::npos;
         ++i) {
        firmware_test::Advance(1);
        out += firmware_test::ConsoleTake();
    }
    return out;
}

// Every successful command ends its output with this line, so the golden texts below append it to
// what the command itself prints.
const std::string kDone = "*** Command Complete\n";

// Builds the console's failure output with code 33701 and the reason in brackets. For example,
// Failed("Not currently suspended") gives "*** Command Failed: 33701\n   [Not currently
// suspended]\n".
std::string Failed(const std::string& text) {
    return "*** Command Failed: 33701\n   [" + text + "]\n";
}

// Runs on a fresh boot without a flush, which is why the "gim" text shows "Flush Required" and an
// undefined flush state.
TEST(GimConsole, TextsAsAGoldenTable) {
    Boot();
    struct Case {
        const char* line;
        std::string text;
    };
    const Case cases[] = {
        {"gim", "\nImage Task 0 information:\n"
                "  Image ID:        0000\n"
                "  Prompt Handle:   00ff\n"
                "  Error Status:    None\n"
                "  Image Status:    0000 'UNDEFINED'\n"
                "  GUI Status:      0000 'UNDEFINED'\n"
                "  % Complete:         0\n"
                "  Flags:              0\n"
                "  Retrace Count:      0\n"
                "\n FLUSH STATUS:         Flush: 'UNDEFINED',  GUI: 'UNKNOWN'\n"
                "    *** Flush Required ***\n"
                " HEAD STATUS:          Simulated.\n"
                " RCON Drum Status:     RIF_STATUSTYPE_DRUM_READY , Position:    0.00 degrees\n"
                " RCON Carriage Status: READY, Position=0\n" +
                    kDone},
        {"gim drum", "GIM Drum Information:\n=====================\n"
                     "  GIM Drum State:  META_READY\n"
                     "  RCON Drum State: 01 RIF_STATUSTYPE_DRUM_READY\n"
                     "  Position:        0 \n"
                     "  Velocity:        0\n"
                     "  Drum Error:      None\n" +
                         kDone},
        {"gim carriage", "GIM Carriage Information:\n=====================\n"
                         "  GIM Carriage State:  META_READY\n"
                         "  RCON Carriage State: 01 READY\n"
                         "  Target Position:     0\n"
                         "  Start Position:      0\n"
                         "  Current Position:    0\n"
                         "  % Complete:          100\n"
                         "  Carriage Error:      None\n" +
                             kDone},
        {"gim edge", kDone},
        {"gim edge reset", "Resetting GIM edge detect state machine...\n" + kDone},
        {"gim cds", kDone},
        {"gim cds reset", "Resetting GIM cds state machine...\n" + kDone},
        {"gim lamp 1 on", "\nThis command is not supported on this device.\n" + kDone},
        {"gim lamp 3 dim", "Error: Command has invalid parameter: 'dim'\n\n"},
        {"suspend", "--------------\nSuspend Status\n--------------\n\n"
                    "Device is not current suspended\n" +
                        kDone},
        {"suspend buttons", "---------------\nSuspend Buttons\n---------------\n\n"
                            "Resume         : 0x0001 (Code:133)\n"
                            "Cancel         : 0x0002 (Code:134)\n"
                            "Release        : 0x0008 (Code:129)\n"
                            "Eject          : 0x0004 (Code:130)\n"
                            "Media Removed  : 0x0010 (Code:131)\n"
                            "Leave On       : 0x0020 (Code:132)\n" +
                                kDone},
        {"gim latch 16 trigger", "*** Command Failed: 39420\n   [Invalid latch number]\n"},
        {"suspend remove 77",
         "*** Command Failed: 39436\n   [Suspend could not be found, not removed]\n"},
        {"property read 4", "Property 4 (0) value = '811'\n" + kDone},
        {"property read 99999",
         "*** Command Failed: 39444\n   [Unknown or invalid property ID specified]\n"},
        {"property write 4 0 812",
         "*** Command Failed: 39445\n   [Invalid operation attempted on property "
         "'PROPERTY_DEFS_VERSION']\n"},
    };
    // All lines run in table order on one boot, and each output is compared exactly, so any change
    // of spacing or wording in a command's text fails here. "gim lamp 3 dim" ends on the parser's
    // "Error:" line instead of a command end, and Line stops there.
    for (const Case& c : cases)
        EXPECT_EQ(Line(c.line), c.text) << c.line;
    // Four prompt information entries for the one image task, all free.
    std::string debug;
    // The "suspend debug" output starts with four free prompt entries, each with type 0, handle
    // 255 and data 0, before its own header.
    for (int i = 0; i < 4; ++i)
        debug += "GIMDATA_PromptInfo.PromptType     = 0\n"
                 "GIMDATA_PromptInfo.PromptHandle   = 255\n"
                 "GIMDATA_PromptInfo.Data           = 0\n\n";
    EXPECT_EQ(Line("suspend debug"), debug +
                                         "-------------\nSuspend Debug\n-------------\n\n"
                                         "Device is not current suspended\n" +
                                         kDone);
    // The property listing is checked only by its header, its first row and three rows found
    // anywhere in it, so other rows may be reordered or added without failing.
    const std::string listing = Line("property");
    EXPECT_TRUE(
        listing.starts_with("   ID    Property Name                  Index?  Read? Write?\n"
                            "-------- ------------------------------ ------- ----- "
                            "------\n"
                            "      1: SUPPORTED_RESOLUTIONS          Indexed Read  N/A  \n"))
        << listing;
    for (const char* row : {"   1001: MEDIA_NAME                     Indexed Read  Write\n",
                            "   2001: GC_ROTATION_PIN1_PIN2                  Stub  Stub \n",
                            "     57: TOTAL_SWATHS                   Indexed N/A   Write\n"})
        EXPECT_NE(listing.find(row), std::string::npos) << row;
}

// Each answer against no suspend, a suspend without its button (which stays), and a suspend
// offering only its button (whose callback runs and which goes).
TEST(GimConsole, OperatorAnswersAgainstSuspends) {
    Boot();
    struct Case {
        const char* line;
        const char* button; // as the refusal names it
        u32 mask;
    };
    const Case cases[] = {
        {"resume", "resume", GIM_BUTTON_RESUME},
        {"release", "release", GIM_BUTTON_RELEASE},
        {"eject", "eject", GIM_BUTTON_EJECT},
        {"cancel", "cancel", GIM_BUTTON_CANCEL},
        {"leave on", "leave on", GIM_BUTTON_LEAVE_ON},
        {"leave", "leave on", GIM_BUTTON_LEAVE_ON},
        {"media removed", "media removed", GIM_BUTTON_MEDIA_REMOVED},
    };
    // A prompt holds at most four buttons: the suspend without the button offers two others.
    constexpr u32 kResumeCancel = GIM_BUTTON_RESUME | GIM_BUTTON_CANCEL;
    // The suspend "without" the button offers two buttons that exclude the one under test. For
    // "eject" (0x0004), 0x0004 & (0x0001|0x0002) is 0, so the suspend offers Resume|Cancel. For
    // "resume" or "cancel" it offers Eject|Release.
    constexpr u32 kEjectRelease = GIM_BUTTON_EJECT | GIM_BUTTON_RELEASE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // With nothing suspended, every answer is refused before any button check.
        EXPECT_EQ(Line(c.line), Failed("Not currently suspended"));
        const u32 others = (c.mask & kResumeCancel) != 0 ? kEjectRelease : kResumeCancel;
        // The second argument is the suspend type (1 = media, per the refusal at the end of this
        // test); the third is the button mask.
        const std::string without = Line("suspend add 39404 1 " + std::to_string(others));
        ASSERT_NE(without.find("The suspend ID is "), std::string::npos) << without;
        EXPECT_NE(without.find("**** Suspended: 39404"), std::string::npos) << without;
        // "leave" is checked against the same button as "leave on", and the refusal names it
        // "leave on".
        EXPECT_EQ(Line(c.line),
                  Failed(std::string("Suspend does not expect the '") + c.button + "' button"));
        EXPECT_NE(Line("suspend").find("**** Suspended: 39404\n  [GIM Subsystem:Please load a new "
                                       "plate]\n"),
                  std::string::npos);
        // The ID follows the 18-character marker "The suspend ID is " and runs up to the end of
        // its line.
        const std::string id = without.substr(without.find("The suspend ID is ") + 18);
        EXPECT_EQ(Line("suspend remove " + id.substr(0, id.find('\n'))), kDone);
        // Removing the only suspend leaves no current one, so the queue's current index reads
        // GIM_SUSPEND_END.
        EXPECT_EQ(g_gim.current, GIM_SUSPEND_END);

        // An image suspend (type 0) that offers only the tested button. Pressing that button runs
        // the suspend's callback and removes the suspend, which the GIM_SUSPEND_END check below
        // confirms.
        Line("suspend add 39404 0 " + std::to_string(c.mask));
        const std::string pressed = Line(c.line);
        EXPECT_NE(pressed.find("The GIM Suspend callback has been called - Button press "
                               "successful!\n"),
                  std::string::npos)
            << pressed;
        EXPECT_TRUE(pressed.ends_with(kDone)) << pressed;
        EXPECT_EQ(g_gim.current, GIM_SUSPEND_END);
    }
    // The buttons default to 15; a type other than image or media is refused.
    Line("suspend add 39404");
    EXPECT_EQ(g_gim.queue[g_gim.current].buttons, 15u);
    EXPECT_EQ(Line("suspend add 39404 2"), Failed("Invalid suspend type 2 (0=image, 1=media)"));
    EXPECT_NE(Line("suspend debug").find("GIMDATA_SuspendQueueCurrentIndex = "), std::string::npos);
}

TEST(GimConsole, DrumErrorResetsAndLatchTrigger) {
    Boot();
    // The drum status goes out only after the workstation has sent something, so this first
    // query's answer is ignored. The first data byte of a status-type 0x05 answer is the RCON drum
    // state.
    Ask(kQueryStatus, {0x00, 0x05}); // the workstation has spoken: status goes out
    EXPECT_EQ(Line("gim drum error"), kDone);
    EXPECT_NE(Line("gim drum")
                  .find("  RCON Drum State: 05 RIF_STATUSTYPE_DRUM_ERROR\n"
                        "  Position:        0 \n  Velocity:        0\n"
                        "  Drum Error:      39402, Internal firmware error\n"),
              std::string::npos);
    // After "gim drum error", the drum state reads 5, the RIF_STATUSTYPE_DRUM_ERROR shown just
    // above.
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x05}).data[0], 5);
    EXPECT_EQ(Line("gim drum reset"), "Resetting GIM drum state machine...\n" + kDone);
    // The reset puts the drum back to 1, the "01 RIF_STATUSTYPE_DRUM_READY" of the golden table.
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x05}).data[0], 1);
    EXPECT_EQ(Line("gim carriage reset"), "Resetting GIM carriage state machine...\n" + kDone);
    // Status type 0x04 is the carriage. After its reset its state is 1, shown as "01 READY" on the
    // console.
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x04}).data[0], 1);
    EXPECT_EQ(Line("gim latch 3 trigger"), kDone);
    // The latch table row is matched as a whole, including the carriage's latched position and
    // both TRIGGERED columns.
    const std::string latches = Line("gim latch");
    EXPECT_NE(latches.find("    3  Car     986895  TRIGGERED   TRIGGERED \n"), std::string::npos)
        << latches;
}

// A property written from the console reads back; a value of more than 30 characters is
// refused and nothing is written.
TEST(GimConsole, PropertyWriteAndRead) {
    Boot();
    // Value index 2 of property 1001 is written and then read back through the same console path.
    EXPECT_EQ(Line("property write 1001 2 Thermal"), kDone);
    EXPECT_EQ(Line("property read 1001 2"), "Property 1001 (2) value = 'Thermal'\n" + kDone);
    // A value of 31 characters is one past the 30-character limit. The refusal writes nothing, so
    // the read below still returns 'Thermal'.
    EXPECT_EQ(Line("property write 1001 2 " + std::string(31, 'x')),
              Failed("Property value is longer than 30 characters"));
    EXPECT_EQ(Line("property read 1001 2"), "Property 1001 (2) value = 'Thermal'\n" + kDone);
}

// The console's flush completes at once and ends itself once image control has flushed.
TEST(GimConsole, FlushEndsItself) {
    Boot();
    ASSERT_TRUE(GIMCORE_FlushIsRequired());
    // The console command reports completion at once, but the flush itself runs on in simulated
    // time.
    EXPECT_EQ(Line("flush").find(kDone) != std::string::npos, true);
    // Waits up to 3000 ticks for image control to finish the flush. Until then
    // GIMCORE_FlushIsRequired stays true.
    for (int i = 0; i < 3000 && GIMCORE_FlushIsRequired(); ++i)
        firmware_test::Advance(1);
    EXPECT_FALSE(GIMCORE_FlushIsRequired());
    EXPECT_NE(Line("gim").find(" FLUSH STATUS:         Flush: 'INACTIVE'"), std::string::npos);
}

// Counts the active prompts raised with GIM_ERR_BYPASS, reading the count inside the firmware
// context.
u16 BypassPrompts() {
    u16 n = 0;
    InFirmware([&] { n = WMD_PromptActiveCount(GIM_ERR_BYPASS); });
    return n;
}

// With bypassed I/O an image start shows the bypass prompt; after "gim bypassprompt ignore" the
// next start takes it away and shows none.
TEST(GimConsole, BypassPromptIgnore) {
    // The dual-head boot is flushed before any image start is sent.
    BootDualHead();
    FlushDone();
    // Puts the clamp sensor into bypass through the console, so the next image start sees bypassed
    // I/O and raises the bypass prompt.
    EXPECT_NE(Line("scan TEC_SensorClamp bon").find(kDone), std::string::npos);
    ASSERT_EQ(Ask(kImgStart, ImgStart(1, 0, kPlateEntries, kPlate)).code, 0);
    EXPECT_EQ(BypassPrompts(), 1);
    EXPECT_EQ(Line("gim bypassprompt ignore"), kDone);
    // A second start with a new job number removes the prompt that the first start raised and
    // shows no new one.
    ASSERT_EQ(Ask(kImgStart, ImgStart(2, 0, kPlateEntries, kPlate)).code, 0);
    EXPECT_EQ(BypassPrompts(), 0);
}

} // namespace
