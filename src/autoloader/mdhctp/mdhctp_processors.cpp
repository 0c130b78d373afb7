// The autoloader's seven processors: their descriptors and, for the two
// that do not run with their own handler yet (the unload table and the
// ejector), handlers that run a short step table of their own for every
// command code that the media scheduler's routes send them: an init marks
// the processor initialised with its result.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "media/mdh/mdh.h"

namespace {

// What a command does besides running its table.
enum MdhctpKind : u8 {
    MDHCTP_PLAIN, // nothing
    MDHCTP_INIT,  // flag 1 becomes the table's result
};

struct MdhctpCommand {
    u16 processor;
    u16 code;
    MdhctpKind kind;
};

// clang-format off
constexpr MdhctpCommand MDHCTP_COMMANDS[] = {
    {MDHCTP_UNLOAD_TABLE, 7801, MDHCTP_INIT},
    {MDHCTP_UNLOAD_TABLE, 7802, MDHCTP_PLAIN},
    {MDHCTP_UNLOAD_TABLE, 7803, MDHCTP_PLAIN},
    {MDHCTP_UNLOAD_TABLE, 7804, MDHCTP_PLAIN},
    {MDHCTP_UNLOAD_TABLE, 7806, MDHCTP_PLAIN},
    {MDHCTP_UNLOAD_TABLE, 7807, MDHCTP_PLAIN},
    {MDHCTP_EJECTOR, 12901, MDHCTP_INIT},
    {MDHCTP_EJECTOR, 12902, MDHCTP_PLAIN},
    {MDHCTP_EJECTOR, 12903, MDHCTP_PLAIN},
    {MDHCTP_EJECTOR, 12904, MDHCTP_PLAIN},
    {MDHCTP_EJECTOR, 12905, MDHCTP_PLAIN},
};
// clang-format on

template <u16 P> bool MDHCTP_CommandStep() {
    return true;
}

// clang-format off
constexpr const char* MDHCTP_STEP_NAMES[] = {
    "Cassette Command: Run",
    "Picker Command: Run",
    "Fetcher Command: Run",
    "LoadTable Command: Run",
    "Engine Command: Run",
    "UnloadTable Command: Run",
    "Ejector Command: Run",
};
constexpr const char* MDHCTP_END_NAMES[] = {
    "Cassette Command: End",
    "Picker Command: End",
    "Fetcher Command: End",
    "LoadTable Command: End",
    "Engine Command: End",
    "UnloadTable Command: End",
    "Ejector Command: End",
};

template <u16 P> constexpr MDH_SequenceStep MDHCTP_COMMAND_TABLE[] = {
    {MDHCTP_STEP_NAMES[P], MDHCTP_CommandStep<P>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {MDHCTP_END_NAMES[P], nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};
// clang-format on

template <u16 P> bool MDHCTP_CommandHandler(MsgRecord* msg) {
    u16 code = 0;
    MSG_CmdCodeGet(msg, &code);
    if (code == MDH_CMD_CONTROL_ABORT)
        return true;
    for (const MdhctpCommand& c : MDHCTP_COMMANDS) {
        if (c.processor != P || c.code != code)
            continue;
        const bool ok = MDHCORE_CommandSequence(P, MDHCTP_COMMAND_TABLE<P>);
        if (c.kind == MDHCTP_INIT)
            MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
        return ok;
    }
    MDHCORE_ErrorSet(P, MDH_ERR_UNKNOWN_COMMAND, 0);
    return false;
}

template <u16 P> void MDHCTP_TaskEntry(UNSIGNED, VOID*) {
    MDHCORE_ProcessorTask(P);
}

} // namespace

// clang-format off
MDH_ProcessorDescriptor MDH_ProcessorTable[] = {
    {0, "Cass", "Cassette", 2000, {'C','A','S','S','C','M','D','Q'}, {'C','A','S','S','S','U','S','P'}, {'C','A','S','S','S','T','A','T'}, 20, MDHCTPCASSETTE_TaskEntry, MDHCTPCASSETTE_CommandProcess, MDHCTPCASSETTE_SuspendHook},
    {1, "Picker", "Picker", 2000, {'P','I','C','K','C','M','D','Q'}, {'P','I','C','K','S','U','S','P'}, {'P','I','C','K','S','T','A','T'}, 20, MDHCTPPICKER_TaskEntry, MDHCTPPICKER_CommandProcess, MDHCTPPICKER_SuspendHook},
    {2, "Fetcher", "Fetcher", 2000, {'F','T','C','H','C','M','D','Q'}, {'F','T','C','H','S','U','S','P'}, {'F','T','C','H','S','T','A','T'}, 20, MDHCTPFETCHER_TaskEntry, MDHCTPFETCHER_CommandProcess, MDHCTPFETCHER_SuspendHook},
    {3, "LoadTb", "LoadTable", 2000, {'L','D','T','B','C','M','D','Q'}, {'L','D','T','B','S','U','S','P'}, {'L','D','T','B','S','T','A','T'}, 20, MDHCTPLOADTABLE_TaskEntry, MDHCTPLOADTABLE_CommandProcess, MDHCTPLOADTABLE_SuspendHook},
    {4, "Engine", "Engine", 4000, {'E','N','G','I','C','M','D','Q'}, {'E','N','G','I','S','U','S','P'}, {'E','N','G','I','S','T','A','T'}, 20, MDHCTPENGINE_TaskEntry, MDHCTPENGINE_CommandProcess, MDHCTPENGINE_SuspendHook},
    {5, "UloadTb", "UnloadTable", 2000, {'U','L','T','B','C','M','D','Q'}, {'U','L','T','B','S','U','S','P'}, {'U','L','T','B','S','T','A','T'}, 20, MDHCTP_TaskEntry<5>, MDHCTP_CommandHandler<5>, nullptr},
    {6, "Ejector", "Ejector", 2000, {'E','J','C','T','C','M','D','Q'}, {'E','J','C','T','S','U','S','P'}, {'E','J','C','T','S','T','A','T'}, 20, MDHCTP_TaskEntry<6>, MDHCTP_CommandHandler<6>, nullptr},
};
// clang-format on

void MDHCTP_ProcessorTablesCheck() {
    MDHCTPCASSETTE_TablesCheck();
    MDHCTPPICKER_TablesCheck();
    MDHCTPFETCHER_TablesCheck();
    MDHCTPLOADTABLE_TablesCheck();
    MDHCTPENGINE_TablesCheck();
    MDHCORE_SequenceTableCheck(MDHCTP_COMMAND_TABLE<5>);
    MDHCORE_SequenceTableCheck(MDHCTP_COMMAND_TABLE<6>);
}
