// The "gc" console commands: the printout of the stored geometric
// corrections in both machine forms, and "gc init" with its question.

#include <gtest/gtest.h>

#include <string>

#include "console_command.h"
#include "framework/mop/mop.h"
#include "framework/prm/prm.h"
#include "host/console.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpcctp_gc_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"

namespace {

// Parameter key of the pin locations: PinLocSet writes its element 0 and MPCCTPGC_PinLocGet(0)
// reads it back, so 800 written stays 800 until "gc init" is answered yes, when it becomes 711,
// the pin-1 location of the single-plate printout.
constexpr u16 kPinLoc = 1227;

// A plain substring search, so each expected part must match exactly, spaces and trailing blanks
// included.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(GcConsole, SinglePlatePrintout) {
    console_command::BootQuiet();
    const std::string shown = console_command::Run("gc");
    // Each entry is a run of consecutive printout lines that must appear unbroken; splitting the
    // printout into three runs lets a failure name the run that differs.
    const char* lines[] = {
        "\nCurrent GC NVS parameter settings:\n\n"
        "                    Single Plate      \n"
        "              ------------------------\n"
        "pins:         2-3       1-3       1-4   \n"
        "              ---       ---       ---   \n"
        "mscale:       0        *0        *0        ppm\n"
        "mshift:       0         0        *0        microns\n",
        "sscansizemax: 550       750                mm\n \n"
        "\npins:          1        2        3        4\n"
        "              ---      ---      ---      ---\n"
        "pinloc:       711      935      1216     1409    mm\n"
        "\n\ndrum midpoint: 1060 mm\n \n\nmax portrait rotation: 2500 urad\n \n",
        "\nRotation mapping (index [pins]): 1 [2-3]\n"
        "                                 2 [1-3]\n"
        "                                 3 [1-4]\n \n"
        "\nMshift mapping (index [pins]):   1 [2-3]\n"
        "                                 2 [1-3] and [1-4]\n \n"
        "\nTrack profile (zone size = 50.800 mm): All track profile values set to 0.\n \n"
        "* Note: Values marked with an asterisks are the same as for the \n"
        "        previous plate size and cannot be modified.             \n \n"
        "*** Command Complete\n",
    };
    for (const char* line : lines) {
        EXPECT_TRUE(Has(shown, line)) << line << "\n--- in ---\n" << shown;
    }
}

TEST(GcConsole, DualPlatePrintoutListsFivePairsAndTheTrackProfile) {
    // The dual-plate option is stored in NVS through the boot hook, which reports success only
    // when the store returns 0.
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_PLATE, true) == 0; });
    firmware_test::Advance(2);
    // Defaults written before the option was set are a single plate's.
    firmware_test::InTask([] {
        // These rewrite the pin locations and maximum scan sizes for the dual-plate layout, which
        // the checks below expect as six pinloc values and 610/834 on each side.
        MPCCTPGC_PinLocDefaultsSet();
        MPCCTPGC_ScanSizeMaxDefaultsSet();
        // The -120 written to element (0, 6) of parameter 1208 shows in the track profile row
        // labelled 06, second column; every other profile value stays 0.
        const s32 value = -120;
        PRM_ElementSet(1208, 0, 6, &value, sizeof value);
    });
    // Drops what the setup printed, so the result of Run holds only the gc printout.
    firmware_test::ConsoleTake();
    const std::string shown = console_command::Run("gc");
    const char* lines[] = {
        "               Home Side/Single Plate         Away Side\n"
        "              ------------------------      -------------\n"
        "pins:         2-3       1-3       3-4       4-5       4-6\n",
        "sscansizemax: 610       834                 610       834      mm\n",
        "pinloc:       207      431      711      1409     1689     1913    mm\n",
        "Mshift mapping (index [pins]):   1 [2-3]\n",
        "                                 4 [4-5] and [4-6]\n",
        "\nTrack profile (zone size = 50.800 mm): \n"
        "   01:         0       0       0       0       0           microns\n"
        "   06:         0       -120    0       0       0           microns\n",
        "   41:         0       0           microns\n \n",
    };
    for (const char* line : lines) {
        EXPECT_TRUE(Has(shown, line)) << line << "\n--- in ---\n" << shown;
    }
}

// Types "gc init", answers with `answer` (nothing when empty) and returns
// what the console showed until the command completed.
std::string GcInit(const std::string& answer) {
    // Access is set directly rather than typed, so no access output mixes into the shown text.
    MOP_AccessLevelSet(2);
    // 8 is the length of "gc init\r".
    HOST_ConsoleInject("gc init\r", 8);
    // The question is printed within these two ticks, so the first take holds it before any answer
    // is typed.
    firmware_test::Advance(2);
    std::string shown = firmware_test::ConsoleTake();
    // With nothing typed, the question still ends as "(Y/N)No", as the second call in the init
    // test checks.
    if (!answer.empty()) {
        HOST_ConsoleInject(answer.data(), answer.size());
    }
    // Up to 15 rounds of 20 ticks, 300 ticks in all, are allowed for the completion line; the loop
    // stops at the first round that shows it.
    for (int second = 0; second < 15 && !Has(shown, console_command::kDone); ++second) {
        firmware_test::Advance(20);
        shown += firmware_test::ConsoleTake();
    }
    return shown;
}

void PinLocSet(u16 value) {
    // Static because the lambda given to InTask captures nothing: it can only name storage with
    // static duration, and the value must still be there when the task runs the lambda.
    static u16 s_value;
    s_value = value;
    firmware_test::InTask([] { PRM_ElementSet(kPinLoc, 0, 0, &s_value, sizeof s_value); });
    // Discards whatever the parameter write printed, so the next GcInit sees only its own output.
    firmware_test::ConsoleTake();
}

TEST(GcConsole, InitChangesNothingUnlessAnsweredYes) {
    console_command::BootQuiet();
    // 800 differs from the default 711, so a reset to defaults shows up in MPCCTPGC_PinLocGet.
    PinLocSet(800);
    std::string shown = GcInit("n");
    EXPECT_TRUE(Has(shown, "This will set the \"gc PinLoc\" and \"gc ScanSizeMax\" parameters to "
                           "defaults.\nDo you want to continue?(Y/N)No\n"))
        << shown;
    EXPECT_TRUE(Has(shown, console_command::kDone)) << shown;
    EXPECT_EQ(MPCCTPGC_PinLocGet(0), 800);

    shown = GcInit("");
    EXPECT_TRUE(Has(shown, "(Y/N)No\n")) << shown;
    EXPECT_TRUE(Has(shown, console_command::kDone)) << shown;
    EXPECT_EQ(MPCCTPGC_PinLocGet(0), 800);

    shown = GcInit("y");
    EXPECT_TRUE(Has(shown, "(Y/N)Yes\n")) << shown;
    EXPECT_TRUE(Has(shown, console_command::kDone)) << shown;
    EXPECT_EQ(MPCCTPGC_PinLocGet(0), 711);
}

} // namespace
