// The "verbose" commands, typed on the console.

#include <gtest/gtest.h>

#include <string>

#include "framework/vbs/vbs_fixture.h"

namespace {

using namespace vbs_test;

constexpr char kComplete[] = "*** Command Complete\n";

// The legend closes every full status listing.
const std::string kLegend =
    " \nVerbose levels:\n"
    "Customer/On: High-level information about general machine operation\n"
    "Service    : Basic information about what is happening inside the machine\n"
    "Expert/Eng : Detailed information about what is happening inside the machine\n"
    "Debug      : Very detailed information, mainly for developers\n\n";

// Runs one console command line and returns what it printed.
std::string Line(const std::string& line) {
    return console_test::Run(line);
}

// Text of a failed command for a code whose description the lookup does not find.
std::string Failed(u16 code) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [error description not found]\n";
}

// Preset to 99 so a lookup that wrote nothing shows as 99, not as a real level.
u16 LevelOf(u16 subsystem) {
    u16 level = 99;
    VBS_SubsystemLevelGet(subsystem, &level);
    return level;
}

// Preset to 0x1234 for the same reason as the level above.
u16 UserBits() {
    u16 bits = 0x1234;
    VBS_UserLevelGet(&bits);
    return bits;
}

// The registry holds NUC and MOP (from the console's own start-up), then
// MSG, UTL, STG and VBS.
TEST(VbsConsole, StatusInRegistryOrderAndByCode) {
    // Plain "verbose" lists in registry order and "alpha" by name, four per row as "name
    // id:level"; both end with the user level and the legend.
    BootVbs();
    EXPECT_EQ("Verbose subsystem status:\n\n"
              "NUC  14:customer   MOP 106:customer   MSG   5:customer   UTL  11:customer   \n"
              "STG   6:customer   VBS  30:customer   \n"
              "Verbose User Level: customer\n" +
                  kLegend + kComplete,
              Line("verbose"));
    EXPECT_EQ("Verbose subsystem status:\n\n"
              "MOP 106:customer   MSG   5:customer   NUC  14:customer   STG   6:customer   \n"
              "UTL  11:customer   VBS  30:customer   \n"
              "Verbose User Level: customer\n" +
                  kLegend + kComplete,
              Line("verbose alpha"));
}

// A subsystem that is not off shows the greater of its own level and the
// user level, unless the user level is "no messages".
TEST(VbsConsole, StatusShowsTheEffectiveLevel) {
    BootVbs();
    EXPECT_EQ("Verbose level for subsystem MSG set to 'service'.\n" + std::string(kComplete),
              Line("verbose level srv msg"));
    EXPECT_EQ(VBS_LEVEL_SERVICE, LevelOf(MSG_ID));
    // UTL goes to debug and STG, id 6, is turned off by number, so the listing below shows a level
    // above, one below and one off.
    Line("verbose level dbg utl");
    Line("verbose off 6");
    // At user level expert, subsystems at customer or service show expert, UTL's debug is kept as
    // the greater, and STG stays off.
    EXPECT_EQ("User level set to 'expert'.\n" + std::string(kComplete),
              Line("verbose user level exp"));
    EXPECT_EQ("Verbose subsystem status:\n\n"
              "NUC  14:expert     MOP 106:expert     MSG   5:expert     UTL  11:debug      \n"
              "STG   6:off        VBS  30:expert     \n"
              "Verbose User Level: expert\n" +
                  kLegend + kComplete,
              Line("verbose"));
    // With "no messages" each subsystem shows its own level again, so MSG shows service.
    Line("verbose user level none");
    EXPECT_EQ("Verbose subsystem status:\n\n"
              "NUC  14:customer   MOP 106:customer   MSG   5:service    UTL  11:debug      \n"
              "STG   6:off        VBS  30:customer   \n"
              "Verbose User Level: no messages\n" +
                  kLegend + kComplete,
              Line("verbose"));
}

// Short and long keywords give the same bits, and "eng" and "engineering" mean expert, not debug.
TEST(VbsConsole, UserLevelKeywords) {
    BootVbs();
    struct {
        const char* keyword;
        const char* text;
        u16 bits;
    } const kRows[] = {
        {"none", "User level set to 'no messages'.\n", VBS_ALWAYS},
        {"cus", "User level set to 'customer'.\n", VBS_CUSTOMER},
        {"srv", "User level set to 'service'.\n", VBS_SERVICE},
        {"customer", "User level set to 'customer'.\n", VBS_CUSTOMER},
        {"service", "User level set to 'service'.\n", VBS_SERVICE},
        {"exp", "User level set to 'expert'.\n", VBS_EXPERT},
        {"expert", "User level set to 'expert'.\n", VBS_EXPERT},
        {"dbg", "User level set to 'debug'.\n", VBS_DEBUG},
        {"eng", "User level set to 'expert'.\n", VBS_EXPERT},
        {"debug", "User level set to 'debug'.\n", VBS_DEBUG},
        {"engineering", "User level set to 'expert'.\n", VBS_EXPERT},
    };
    for (const auto& row : kRows) {
        EXPECT_EQ(row.text + std::string(kComplete),
                  Line(std::string("verbose user level ") + row.keyword));
        EXPECT_EQ(row.bits, UserBits()) << row.keyword;
    }
    // The table's last row was "engineering", so the user level reads expert.
    EXPECT_EQ("Verbose User Level: expert\n" + std::string(kComplete), Line("verbose user"));
    Line("verbose user level none");
    EXPECT_EQ("Verbose User Level: no messages\n" + std::string(kComplete), Line("verbose user"));
}

TEST(VbsConsole, LevelForAllSubsystems) {
    BootVbs();
    EXPECT_EQ("Verbose level for all subsystems set to 'off'.\n" + std::string(kComplete),
              Line("verbose level none all"));
    EXPECT_EQ(VBS_LEVEL_OFF, LevelOf(MSG_ID));
    // After all are set off, even a customer message with UNREGISTERED_ID is not enabled.
    EXPECT_FALSE(VBS_IsEnabled(VBS_CUSTOMER | UNREGISTERED_ID));
    EXPECT_EQ("List of subsystems that have verbose output enabled:\n\n"
              "( No subsystems are enabled. )\n" +
                  std::string(kComplete),
              Line("verbose on"));
    EXPECT_EQ("Verbose level for all subsystems set to 'expert'.\n" + std::string(kComplete),
              Line("verbose level eng all"));
    EXPECT_EQ(VBS_LEVEL_EXPERT, LevelOf(UTL_ID));
}

// Names are read as three characters in upper case; a name that is not found
// fails the command with the lookup's code, and the names after it are
// still set.
TEST(VbsConsole, LevelForNamedSubsystems) {
    // A name that is not found fails the command as a whole, yet MSG before it and STG after it
    // are both set.
    BootVbs();
    EXPECT_EQ("Verbose level for subsystem MSG set to 'expert'.\n"
              "Subsystem name XYZ could not be found.\n"
              "Verbose level for subsystem STG set to 'expert'.\n" +
                  Failed(PRD_NAME_NOT_FOUND),
              Line("verbose level exp msg xyz stg"));
    EXPECT_EQ(VBS_LEVEL_EXPERT, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_EXPERT, LevelOf(STG_ID));
    // "utlity" is read by its first three letters as UTL.
    EXPECT_EQ("Verbose level for subsystem UTL set to 'debug'.\n" + std::string(kComplete),
              Line("verbose level debug utlity"));
    // Two letters are not enough to name a subsystem.
    EXPECT_EQ("Subsystem name MS could not be found.\n" + Failed(PRD_NAME_NOT_FOUND),
              Line("verbose level cus ms"));
}

// Default undoes levels, an off subsystem and "no messages" alike, putting all at customer.
TEST(VbsConsole, DefaultPutsEverythingAtCustomer) {
    BootVbs();
    Line("verbose level dbg all");
    Line("verbose off msg");
    Line("verbose user level none");
    EXPECT_EQ("Verbose level for all subsystems set to 'customer'.\n"
              "User level set to 'customer'.\n" +
                  std::string(kComplete),
              Line("verbose default"));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(UTL_ID));
    EXPECT_EQ(VBS_CUSTOMER, UserBits());
}

// Turning on or off by number prints "turned on/off" messages; with no number the command lists
// the subsystems in that state instead.
TEST(VbsConsole, OnAndOffByNumber) {
    BootVbs();
    EXPECT_EQ("Subsystem MSG has been turned off.\n"
              "Subsystem STG has been turned off.\n" +
                  std::string(kComplete),
              Line("verbose off 5 6"));
    EXPECT_EQ("List of subsystems that have verbose output disabled:\n\n"
              "MSG   5:off        STG   6:off        \n" +
                  std::string(kComplete),
              Line("verbose off"));
    EXPECT_EQ("List of subsystems that have verbose output enabled:\n\n"
              "NUC  14:customer   MOP 106:customer   UTL  11:customer   VBS  30:customer   \n" +
                  std::string(kComplete),
              Line("verbose on"));
    // Turning on by number gives customer, and STG, not named, stays off.
    EXPECT_EQ("Subsystem MSG has been turned on.\n" + std::string(kComplete), Line("verbose on 5"));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_OFF, LevelOf(STG_ID));
}

// Numbers that name no subsystem change nothing: not 999, not a number whose
// low 16 bits are a registered id, and not 0 (which would mean "all" to the
// level setter).
TEST(VbsConsole, UnknownNumbersChangeNothing) {
    // Numbers not found are reported one by one, the valid 11 after them still turns UTL off, and
    // the command fails with PRD_ID_NOT_FOUND.
    BootVbs();
    EXPECT_EQ("Subsystem number 999 could not be found.\n" + Failed(PRD_ID_NOT_FOUND),
              Line("verbose on 999"));
    EXPECT_EQ("Subsystem number 65541 could not be found.\n"
              "Subsystem number 0 could not be found.\n"
              "Subsystem UTL has been turned off.\n" +
                  Failed(PRD_ID_NOT_FOUND),
              Line("verbose off 65541 0 11"));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(STG_ID));
    EXPECT_EQ(VBS_LEVEL_OFF, LevelOf(UTL_ID));
}

// By name, in any case, on and off report as a level set to 'off' or 'customer' rather than
// "turned on/off".
TEST(VbsConsole, OnAndOffByName) {
    BootVbs();
    EXPECT_EQ("Verbose level for subsystem MSG set to 'off'.\n"
              "Verbose level for subsystem UTL set to 'off'.\n" +
                  std::string(kComplete),
              Line("verbose off msg Utl"));
    EXPECT_EQ(VBS_LEVEL_OFF, LevelOf(UTL_ID));
    EXPECT_EQ("Verbose level for subsystem MSG set to 'customer'.\n" + std::string(kComplete),
              Line("verbose on MSG"));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
}

// The verbose subsystem itself is turned off too, and "on all" puts MSG at customer even after it
// was raised to debug.
TEST(VbsConsole, OnAndOffForAll) {
    BootVbs();
    EXPECT_EQ("Disabling verbose output for all subsystems.\n" + std::string(kComplete),
              Line("verbose off all"));
    EXPECT_EQ(VBS_LEVEL_OFF, LevelOf(VBS_SUBSYSTEM_ID));
    Line("verbose level dbg msg");
    EXPECT_EQ("Enabling verbose output for all subsystems.\n" + std::string(kComplete),
              Line("verbose on all"));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ("List of subsystems that have verbose output disabled:\n\n"
              "( No subsystems are disabled. )\n" +
                  std::string(kComplete),
              Line("verbose off"));
}

// "vbs" gives the same output as "verbose" for status, on, off and user level.
TEST(VbsConsole, VbsStandsForVerbose) {
    BootVbs();
    EXPECT_EQ(Line("verbose"), Line("vbs"));
    EXPECT_EQ("Disabling verbose output for all subsystems.\n" + std::string(kComplete),
              Line("vbs off all"));
    EXPECT_EQ(VBS_LEVEL_OFF, LevelOf(MSG_ID));
    EXPECT_EQ("Subsystem MSG has been turned on.\nSubsystem UTL has been turned on.\n" +
                  std::string(kComplete),
              Line("vbs on 5 11"));
    EXPECT_EQ("User level set to 'debug'.\n" + std::string(kComplete), Line("vbs user level dbg"));
}

} // namespace
