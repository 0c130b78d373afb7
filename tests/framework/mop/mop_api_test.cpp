// The command protocol: completion lines, argument getters and the local
// console's operations.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "host/console.h"
#include "support/console_harness.h"

namespace {

using console_test::BlockOf;
using console_test::InTask;

// Drives the MOP command API through the console harness. Boot registers command tables and error
// lists, Run feeds a line and returns what it printed, InTask runs a function in task context and
// returns its output, and Advance moves time on and returns what was printed meanwhile. The tests
// cover the completion lines for codes, error handles and formatted 33701 failures, argument
// getters reached through the COMMANDS table, the fatal exit on an unknown argument name, and the
// console hooks for progress, yes/no questions and page pauses.
constexpr MopCmdContext CONSOLE = MOP_LOCAL_CONSOLE;
const std::string OK = "*** Command Complete\n";

// Longer than a completion line holds: the failure line shows only its first 173 characters.
const std::string LONG_TEXT(200, 'd');

// 47001's "%s" and "%u" are filled from the words an error handle carries, and the table ends at
// the zero-code entry.
const ErrorListEntry TEST_ERRORS[] = {
    {47001, "Value %s is %u", ERR_CAT_WARNING},
    {47002, LONG_TEXT.c_str(), ERR_CAT_WARNING},
    {0, nullptr, 0},
};
// Gives 33701 the description that is shown when the code comes without a format of its own.
constexpr ErrorListEntry MON_ERRORS[] = {
    {33701, "undefined error for monitor command", ERR_CAT_WARNING},
    {0, nullptr, 0},
};

void ErrorsRegister() {
    ERR_ErrorListAdd(140, "TST", TEST_ERRORS);
    ERR_ErrorListAdd(7, "MON", MON_ERRORS);
}

// MOP_CommandRun turns the lambda's result into the completion line: 0 prints "*** Command
// Complete", and MOP_Fail's result prints a 33701 failure with the formatted text, as "sum 1 2 3
// 4" shows.
u16 Sum(MopCmdContext context) {
    return MOP_CommandRun(context, "sum", [](MopCmdContext context) -> u16 {
        const u16 count = MOP_ArgCount("n");
        if (count > 3)
            return MOP_Fail("At most 3 numbers, not %u\n", count);
        s32 total = 0;
        for (u16 i = 0; i < count; ++i) {
            uword value = 0;
            // Asked for as "N" although the row is "n"; "sum 4 -1 7" totalling 10 shows that the
            // name matches regardless of case.
            MOP_ArgGetN("N", &value, i);
            // The cast reads the uword back as signed, so -1 subtracts: 4 - 1 + 7 = 10.
            total += static_cast<s32>(value);
        }
        MOP_Printf(context, 2, "%u numbers, total %d\n", count, total);
        return 0;
    });
}

u16 List(MopCmdContext context) {
    return MOP_CommandRun(context, "list", [](MopCmdContext context) -> u16 {
        // MOP_ArgPresent gives 1 only when "all" was typed, and MOP_ArgValueOr falls back to 10.
        // "list 5 all" shows that optional items may come in an order other than the table's.
        MOP_Printf(context, 1, "all=%u count=%u\n", MOP_ArgPresent("all"),
                   static_cast<u32>(MOP_ArgValueOr("count", 10)));
        return 0;
    });
}

u16 Name(MopCmdContext context) {
    char short_copy[6];
    // A 6-byte buffer keeps 5 characters and the terminator, so "longer text" is cut to "longe".
    MOP_ArgStringGet("text", short_copy, sizeof short_copy);
    uword text = 0;
    // For a string argument the value is the address of the whole text, which the cast below
    // prints in full.
    MOP_ArgGet("text", &text);
    MOP_Printf(context, 2, "%s|%s\n", short_copy, reinterpret_cast<const char*>(text));
    return MOP_CommandComplete(context, 0);
}

// Asks for an argument "count" that its command does not have.
u16 Bad(MopCmdContext context) {
    uword value = 0;
    // On this path "count" is a keyword row, not an argument. MOP_ArgGet ends the firmware with
    // 43602 whether or not it was typed.
    MOP_ArgGet("count", &value);
    return MOP_CommandComplete(context, 0);
}

// clang-format off
constexpr MopCmdNode COMMANDS[] = {
    MOP_KEY(1, "sum", 3, nullptr, "Add numbers"),
    MOP_ARG(2,   "n", MOP_INTEGER, 3, Sum, "A number", MOP_CONTINUATION),
    MOP_KEY(1, "list", 3, List, "List"),
    MOP_KEY(2,   "all", 3, List, "Everything", MOP_OPTIONAL),
    MOP_ARG(2,   "count", MOP_UNSIGNED_INTEGER, 3, List, "How many", MOP_OPTIONAL),
    MOP_KEY(1, "name", 3, nullptr, "Name"),
    MOP_ARG(2,   "text", MOP_STRING, 3, Name, "The name"),
    MOP_KEY(1, "bad", 3, Bad, "Asks for an argument it does not have"),
    MOP_KEY(2,   "count", 3, Bad, "A keyword row has no value"),
};
// clang-format on

struct Completion {
    const char* what;
    std::function<void()> complete;
    std::string printed;
};

TEST(MopProtocol, CompletionLines) {
    console_test::Boot({}, ErrorsRegister);
    const Completion cases[] = {
        {"success", [] { MOP_CommandComplete(CONSOLE, 0); }, OK},
        // A plain code has no argument words: its conversions read zeros.
        {"plain code", [] { MOP_CommandComplete(CONSOLE, 47001); },
         "*** Command Failed: 47001\n   [Value <null> is 0]\n"},
        {"handle", [] { MOP_CommandComplete(CONSOLE, ERR_ParamErrorCreate(47001, "abc", 7)); },
         "*** Command Failed: 47001\n   [Value abc is 7]\n"},
        {"33701 with a format",
         [] { MOP_CommandComplete(CONSOLE, 33701, "Cannot delete unknown macro '%s'\n", "x"); },
         "*** Command Failed: 33701\n   [Cannot delete unknown macro 'x'\n]\n"},
        // A handle that stands for 33701 brings no format: its description is shown.
        {"handle of 33701", [] { MOP_CommandComplete(CONSOLE, ERR_ParamErrorCreate(33701)); },
         "*** Command Failed: 33701\n   [undefined error for monitor command]\n"},
        {"33701 without a format", [] { MOP_CommandComplete(CONSOLE, 33701); },
         "*** Command Failed: 33701\n   [undefined error for monitor command]\n"},
        {"unknown code", [] { MOP_CommandComplete(CONSOLE, 47050); },
         "*** Command Failed: 47050\n   [error description not found]\n"},
        {"long description", [] { MOP_CommandComplete(CONSOLE, 47002); },
         "*** Command Failed: 47002\n   [" + LONG_TEXT.substr(0, 173) + "]\n"},
    };
    for (const Completion& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.printed, InTask(c.complete));
    }
}

TEST(MopProtocol, ArgumentsByName) {
    console_test::Boot({BlockOf(COMMANDS)});
    const struct {
        const char* line;
        std::string printed;
    } cases[] = {
        {"sum 4 -1 7", "3 numbers, total 10\n" + OK},
        {"sum 1 2 3 4", "*** Command Failed: 33701\n   [At most 3 numbers, not 4\n]\n"},
        {"list", "all=0 count=10\n" + OK},
        {"list all", "all=1 count=10\n" + OK},
        {"list 5 all", "all=1 count=5\n" + OK},
        {"name \"longer text\"", "longe|longer text\n" + OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.printed, console_test::Run(c.line));
    }
}

TEST(MopProtocolDeathTest, UnknownArgumentNamesAreFatal) {
    // The threadsafe style re-executes the test binary for each death statement, so each child
    // boots the firmware from scratch before the fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"bad", "count"},       // not on the matched path
        {"bad count", "count"}, // a keyword row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The fatal path prints the restart notice, the code with its description and the argument
        // name, then exits with code 1.
        EXPECT_EXIT(
            {
                console_test::Boot({BlockOf(COMMANDS)});
                console_test::Advance(1); // past the start-up phase
                console_test::Run(c.line);
            },
            ::testing::ExitedWithCode(1),
            std::string("Restarting firmware.*Error Code = 43602 \\(Argument name not found or "
                        "used token in place of argument\\).*Fatal Error: ArgName=") +
                c.name + " Return=43602 File=Src.MOPAPI Line=[0-9]+");
    }
}

TEST(MonConsoleHooks, ConsoleOperations) {
    console_test::Boot({});
    EXPECT_EQ(nullptr, MOP_OutputHooksGet()->YesNoOverride);
    EXPECT_EQ("*** Progress Begin (erase)\n12%\n*** Progress End\nError: Bad thing\n", InTask([] {
                  const MopOutputHooks* hooks = MOP_OutputHooksGet();
                  // Opening a command prints nothing. ProgressBegin and ProgressEnd frame the
                  // progress text, and MOP_ErrorPrint adds "Error: ".
                  MOP_CommandBegin(CONSOLE, "store erase", 30, 0);
                  hooks->ProgressBegin("erase");
                  MOP_Printf(CONSOLE, 2, "%u%%\n", 12u);
                  hooks->ProgressEnd();
                  MOP_ErrorPrint(CONSOLE, "Bad thing");
              }));
}

TEST(MonConsoleHooks, YesNoQuestion) {
    console_test::Boot({});
    // Static so that lambdas capturing nothing can set it. 9 is neither answer, so it shows
    // whether the prompt has answered yet.
    static u8 answer = 9;
    // No key: the default after the time-out; a stray key starts the time-out again.
    EXPECT_EQ("Erase?(Y/N)", InTask([] { answer = MON_YesNoPrompt("Erase?", 0, 10, 1); }));
    EXPECT_EQ("", console_test::Advance(90));
    HOST_ConsoleInject("x", 1);
    // A key other than y or n gets a bell and restarts the wait: 199 further ticks print nothing,
    // and only the next one gives the default, 0, as "No".
    EXPECT_EQ("\a", console_test::Advance(10));
    EXPECT_EQ("", console_test::Advance(199));
    EXPECT_EQ(9, answer);
    EXPECT_EQ("No\n", console_test::Advance(1));
    EXPECT_EQ(0, answer);

    const struct {
        const char* keys;
        u16 timeout;
        u8 default_answer;
        u8 answer;
        const char* printed;
    } cases[] = {
        {"", 0, 1, 1, "Q?(Y/N)Yes\n"},
        {"y", 10, 0, 1, "Q?(Y/N)Yes\n"},
        {"N", 10, 1, 0, "Q?(Y/N)No\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        static u16 timeout;
        static u8 default_answer;
        timeout = c.timeout;
        default_answer = c.default_answer;
        HOST_ConsoleInject(c.keys, std::strlen(c.keys));
        std::string printed =
            InTask([] { answer = MON_YesNoPrompt("Q?", default_answer, timeout, 1); });
        // Twenty more ticks let the prompt read the injected key or, with time-out 0, fall back to
        // the default.
        printed += console_test::Advance(20);
        EXPECT_EQ(c.printed, printed);
        EXPECT_EQ(c.answer, answer);
    }
}

TEST(MonConsoleHooks, PagePause) {
    console_test::Boot({});
    static u16 lines = 99;
    // Returns 24, the count it was given, when a key continues, and 0 on Esc or on time-out.
    const auto pause = [] { lines = MOP_OutputHooksGet()->PagePause(24, 1); };
    // A key already waiting answers at once.
    HOST_ConsoleInject("a", 1);
    EXPECT_EQ("", InTask(pause));
    EXPECT_EQ(24, lines);
    HOST_ConsoleInject("\x1b", 1);
    EXPECT_EQ("", InTask(pause));
    EXPECT_EQ(0, lines);
    // Otherwise the prompt waits about 6 seconds.
    EXPECT_EQ("-- Hit any key to continue, <Esc> to quit --", InTask(pause));
    EXPECT_EQ("", console_test::Advance(119));
    // The time-out comes at tick 120. It erases the prompt with a carriage return and the ANSI
    // erase-to-end-of-line sequence.
    EXPECT_EQ("\r\033[K", console_test::Advance(1));
    EXPECT_EQ(0, lines);
}

} // namespace
