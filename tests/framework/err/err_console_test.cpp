// The error console block, driven through the command parser as typed lines.

#include <string>

#include "framework/err/err_fixture.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"

namespace {

using namespace err_test;

// Group 12's only code; each %y lists as <pfloat>, and the listing wraps this long description
// onto a line indented by eight spaces.
constexpr ErrorListEntry kWideList[] = {
    {34200, "Sensor %s reading %y is outside the limits of %y to %y", 4},
    {0, nullptr, 0},
};

// Boots with the console as requester and the command tree built from ERR's
// block, at developer level.
void BootConsole() {
    // ERR_Initialize has already run inside BootErr, so the node table built here includes ERR's
    // command block; the group name is ten characters.
    BootErr([] {
        ERR_ErrorListAdd(12, "ABCDEFGHIJ", kWideList);
        MON_MopOutputInit();
        MOP_NodeTableBuild();
        MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    });
}

// What one command line prints, run in a task as the monitor runs it.
std::string Line(const char* line) {
    return PrintedInTask([line] { MOP_CommandLineExecute(line); });
}

TEST(ErrConsole, ListError) {
    BootConsole();
    // Codes list in order: ERR's own, then group 12, then the next registered group, whose first
    // code is 34400.
    const std::string listed = Line("list error");
    EXPECT_EQ(0u, listed.find("  33900 ERR: Description not found\n"
                              "  33901 ERR: Too many error groups defined\n"
                              "  33903 ERR: No error descriptor partitions left\n"
                              "  33904 ERR: Test: <str> <int> <str> <pfloat> <str> <uint> <str> "
                              "<hex>\n"
                              "  33905 ERR: Error group is invalid\n"
                              "  34200 ABCDEFGHIJ: Sensor <str> reading <pfloat> is outside the "
                              "limits\n"
                              "        of <pfloat> to <pfloat>\n"
                              "  34400 NUC: "))
        << listed;
    // Guards the substr below; the closing line is 21 characters.
    ASSERT_GE(listed.size(), 21u);
    EXPECT_EQ("*** Command Complete\n", listed.substr(listed.size() - 21));

    // "error list" stands for "list error".
    EXPECT_EQ(listed, Line("error list"));
}

// 99436 − 65536 = 33900, a defined code, so keeping only the low 16 bits would list it instead of
// failing; 33902 fails because ERR registers no entry for it.
TEST(ErrConsole, ListOneErrorCode) {
    BootConsole();
    EXPECT_EQ("  34200 ABCDEFGHIJ: Sensor <str> reading <pfloat> is outside the limits\n"
              "        of <pfloat> to <pfloat>\n*** Command Complete\n",
              Line("list error 34200"));
    EXPECT_EQ("  33905 ERR: Error group is invalid\n*** Command Complete\n",
              Line("list error 33905"));
    EXPECT_EQ("*** Command Failed: 33701\n   [Error code 12345 not defined]\n",
              Line("list error 12345"));
    EXPECT_EQ("*** Command Failed: 33701\n   [Error code 33902 not defined]\n",
              Line("list error 33902"));
    // A value beyond 16 bits is no code, whatever its low bits.
    EXPECT_EQ("*** Command Failed: 33701\n   [Error code 99436 not defined]\n",
              Line("list error 99436"));
}

// The ring of parameterized errors starts empty; error test adds one holding ERR_TEST_ERROR and
// the test arguments, which error param then lists with its formatted text.
TEST(ErrConsole, TestErrorAndTheRing) {
    BootConsole();
    EXPECT_EQ("No parameterized errors logged\n*** Command Complete\n", Line("error param"));
    EXPECT_EQ("*** Command Complete\n", Line("error test"));
    EXPECT_EQ(ERR_TEST_ERROR, ERR_ParamErrorCodeGet(1));
    EXPECT_EQ("C ---: 33904 0\nTest: dec -12345 pflt 1.234 long 12345678 hex 89ab\n*** Command "
              "Complete\n",
              Line("error param"));
}

TEST(ErrConsole, ErrorCommandsAreForDevelopersOnly) {
    BootConsole();
    // At field level listing still works, but error test neither completes nor creates an entry.
    MOP_AccessLevelSet(MOP_ACCESS_FIELD);
    EXPECT_EQ("  33905 ERR: Error group is invalid\n*** Command Complete\n",
              Line("list error 33905"));
    EXPECT_EQ(std::string::npos, Line("error test").find("Command Complete"));
    EXPECT_EQ(1, ERR_ParamErrorCodeGet(1)) << "no test error was created";
}

TEST(ErrConsoleDeath, TestFatalStopsTheFirmwareWithTheTestError) {
    const std::string message = "[Firmware Error Detected] \n"
                                "*** Firmware Error Detected - Restarting in Boot Mode ***\n"
                                "*** Error Code = 33904 (Test: dec -12345 pflt 1.234 long "
                                "12345678 hex 89ab)\n"
                                "*** From TESTER (Task)\n"
                                "*** Test of fatal error handler\n \n \n\n";
    // Everything in the block runs in a child process; the tick ends start-up so the caller shows
    // as TESTER (Task).
    EXPECT_EXIT(
        {
            BootConsole();
            SIM_Advance(1);
            Line("error test fatal");
        },
        ::testing::ExitedWithCode(1), Literal(message));
}

} // namespace
