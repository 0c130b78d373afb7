// The monitor's own command list: lookup, the engineering-only entries and
// "help", on the booted firmware.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "framework/mon/mon.h"
#include "host/console.h"
#include "support/firmware.h"

namespace {

const std::string kPrompt = "Tolvan ZRT>> ";

std::string Type(const std::string& keys) {
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(1);
    return firmware_test::ConsoleTake();
}

void Zeta(const char* arguments) {
    MON_Printf("zeta got [%s]\n", arguments);
}

void Other(const char*) {
    MON_Printf("other\n");
}

// clang-format off
MonCommand g_commands[] = {
    {nullptr, "zeta",   "last letter",  "<n>",   "<n> <m>", Zeta,  0},
    {nullptr, "alpha",  "first letter", "",      nullptr,   Other, 0},
    {nullptr, "secret", "hidden",       "<key>", nullptr,   Other, 1},
    {nullptr, "beta",   "b",            "",      nullptr,   Other, 0},
    {nullptr, "Gamma",  "capital",      "",      nullptr,   Other, 0},
    {nullptr, "delta-longer-than-twelve", "d", "", nullptr, Other, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// clang-format on

std::string List(const std::string& rows) {
    return "Available commands:" + rows +
           "\n\n\tUse `help <command>' for short description and syntax.\n\n";
}

TEST(MonCommands, LookupHelpAndEngineeringAccess) {
    firmware_test::Boot();
    MON_CommandsAdd(g_commands, static_cast<u16>(std::size(g_commands)));
    firmware_test::ConsoleTake();

    // The handler gets the rest of the line; names match exactly (words are
    // looked up in lower case, so "Gamma" is out of reach).
    EXPECT_EQ(kPrompt + "ZETA 5 x\n\rzeta got [ 5 x]\n", Type("ZETA 5 x\r"));
    EXPECT_EQ(kPrompt + "gamma\n\rInvalid command\n", Type("gamma\r"));
    EXPECT_EQ(kPrompt + "secret\n\rInvalid command\n", Type("secret\r"));

    // Byte order, four to a line, names cut to 12 characters.
    EXPECT_EQ(kPrompt + "help x\n\r" +
                  List("\n\tGamma           alpha           beta            delta-longer    "
                       "\n\thelp            zeta            "),
              Type("help x\r"));
    EXPECT_EQ(kPrompt + "help zeta\n\rCommand: zeta - last letter\nSyntax:  zeta <n>\n"
                        "         zeta <n> <m>\n",
              Type("help zeta\r"));
    EXPECT_EQ(kPrompt + "help alpha\n\rCommand: alpha - first letter\nSyntax:  alpha \n",
              Type("help alpha\r"));

    // Engineering access opens the engineering-only entries.
    Type("access dev\r");
    EXPECT_EQ(kPrompt + "secret\n\rother\n", Type("secret\r"));
    EXPECT_EQ(kPrompt + "help secret\n\rCommand: secret - hidden\nSyntax:  secret <key>\n",
              Type("help secret\r"));
    EXPECT_NE(std::string::npos, Type("help x\r").find("\n\thelp            secret          zeta"));
    Type("access field\r");
    EXPECT_EQ(kPrompt + "secret\n\rInvalid command\n", Type("secret\r"));
}

} // namespace
