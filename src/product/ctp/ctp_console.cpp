// The status lights' console records: the shown state, and showing a state
// by its light pattern.

#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "product/ctp/ctp.h"
#include "product/ctp/ctp_private.h"

namespace {

// The output channel given to every MOP_Printf here.
constexpr u16 CTPMOP_OUT = 2;
// The time-outs passed to MOP_CommandRun for the display command and for the set command.
constexpr u16 CTPMOP_STATUS_TIMEOUT = 5;
constexpr u16 CTPMOP_SET_TIMEOUT = 7;
// The buffer for the typed word, terminator included. The longest accepted word, "bluegreenf",
// needs 11 bytes.
constexpr u16 CTPMOP_WORD_BYTES = 16;

// One printed line for each state value. Each value appears once in the table, so the lookup
// matches at most one row.
struct CtpmopStateText {
    CTP_StatusLightState state;
    const char* text;
};

// clang-format off
constexpr CtpmopStateText CTPMOP_STATE_TEXTS[] = {
    {CTP_LIGHT_OFF, "Status Light State: OFF\n"},
    {CTP_LIGHT_WAITING_FOR_MEDIA, "Status Light State: Blue Solid (WAITING FOR MEDIA)\n"},
    {CTP_LIGHT_MEDIA_LOADING, "Status Light State: Green Solid (MEDIA LOADING)\n"},
    {CTP_LIGHT_IMAGING, "Status Light State: Green Solid (IMAGING)\n"},
    {CTP_LIGHT_ALMOST_DONE, "Status Light State: Green Flashing (ALMOST DONE IMAGING)\n"},
    {CTP_LIGHT_DONE_IMAGING, "Status Light State: Green Flashing (DONE IMAGING)\n"},
    {CTP_LIGHT_MEDIA_UNLOADING, "Status Light State: Green Flashing (MEDIA UNLOADING)\n"},
    {CTP_LIGHT_WAITING_FOR_REMOVAL, "Status Light State: Blue Flashing (WAITING FOR MEDIA REMOVAL)\n"},
    {CTP_LIGHT_MEDIA_EJECTING, "Status Light State: Green Flashing (MEDIA EJECTING)\n"},
    {CTP_LIGHT_PROCESSING_JOBS, "Status Light State: Green Solid (DEVICE PROCESSING JOBS)\n"},
    {CTP_LIGHT_ERROR, "Status Light State: Yellow Flashing (ERROR)\n"},
    {CTP_LIGHT_OPERATOR_INTERVENTION, "Status Light State: Blue/Green Flashing (OPERATOR INTERVENTION REQUIRED)\n"},
};

// Seven words reach seven states. States that share a pattern are reached through one of them:
// "green" shows IMAGING, and "greenf" shows ALMOST_DONE.
struct CtpmopControlWord {
    const char* word;
    CTP_StatusLightState state;
};

constexpr CtpmopControlWord CTPMOP_CONTROL_WORDS[] = {
    {"blue", CTP_LIGHT_WAITING_FOR_MEDIA},
    {"bluef", CTP_LIGHT_WAITING_FOR_REMOVAL},
    {"green", CTP_LIGHT_IMAGING},
    {"greenf", CTP_LIGHT_ALMOST_DONE},
    {"yellowf", CTP_LIGHT_ERROR},
    {"bluegreenf", CTP_LIGHT_OPERATOR_INTERVENTION},
    {"off", CTP_LIGHT_OFF},
};
// clang-format on

constexpr const char* CTPMOP_CONTROL_ARG = "blue|bluef|green|greenf|yellowf|bluegreenf|off";

u16 CTPMOP_StatusLights(MopCmdContext context) {
    return MOP_CommandRun(
        context, "statuslights",
        [](MopCmdContext context) -> u16 {
            // The state is read without the lock. A value that has no row keeps the Unknown line.
            const CTP_StatusLightState shown = CTP_StatusLights_StateGet();
            const char* text = "Status Light State: Unknown!!\n";
            for (const CtpmopStateText& row : CTPMOP_STATE_TEXTS)
                if (row.state == shown)
                    text = row.text;
            MOP_Printf(context, CTPMOP_OUT, "%s", text);
            return 0;
        },
        CTPMOP_STATUS_TIMEOUT);
}

u16 CTPMOP_StatusLightsSet(MopCmdContext context) {
    return MOP_CommandRun(
        context, "statuslights blue|bluef|green|greenf|yellowf|bluegreenf|off",
        [](MopCmdContext context) -> u16 {
            char word[CTPMOP_WORD_BYTES] = {};
            MOP_ArgStringGet(CTPMOP_CONTROL_ARG, word, sizeof word);
            // Matching ignores case, so "BlueF" selects WAITING_FOR_REMOVAL. The state is shown
            // directly, bypassing the requests, and while the error state is shown nothing
            // changes.
            for (const CtpmopControlWord& row : CTPMOP_CONTROL_WORDS)
                if (UTL_StrCmpNoCase(word, row.word) == 0)
                    return CTP_StatusLights_Set(row.state);
            // An unknown word is reported, but the command still completes with 0.
            MOP_Printf(context, CTPMOP_OUT, "Invalid control input\n");
            return 0;
        },
        CTPMOP_SET_TIMEOUT);
}

// clang-format off
constexpr MopCmdNode CTPMOP_Commands[] = {
    MOP_KEY(1, "statuslights", MOP_ACCESS_FIELD, CTPMOP_StatusLights, "Display current status lights status"),
    MOP_ARG(2,   CTPMOP_CONTROL_ARG, MOP_TOKEN, MOP_ACCESS_FIELD, CTPMOP_StatusLightsSet, "<blue|bluef|green|greenf|yellowf|bluegreenf|off>"),
};
// clang-format on

} // namespace

// The level-2 argument node follows the level-1 key: the key alone runs the display, and the key
// plus a word runs the set. The table's size is passed in bytes.
void CTPMOP_CommandsRegister() {
    MOP_NodesRegister(CTPMOP_Commands, sizeof CTPMOP_Commands);
}
