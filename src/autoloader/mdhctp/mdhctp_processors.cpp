// The autoloader's seven processors: their descriptors and, for the three
// that do not run with their own handler yet, handlers that run a short
// step table of their own for every command code that the media scheduler's
// routes send them: an init marks the processor initialised with its result,
// and the engine's loads and unloads move the media in the engine and report
// it to the requester.
// The engine's stand-in also keeps its side of the registration handshake
// and its automatic load status, which the load table reads.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "framework/err/err.h"
#include "media/mdh/mdh.h"

namespace {

// What a command does besides running its table.
enum MdhctpKind : u8 {
    MDHCTP_PLAIN,      // nothing
    MDHCTP_INIT,       // flag 1 becomes the table's result
    MDHCTP_LOAD_START, // the plate goes partly onto the drum
    MDHCTP_LOAD_END,   // the plate lies fully on the drum
    MDHCTP_LOAD,       // both, one after the other
    MDHCTP_UNLOAD,     // the plate leaves the drum
    MDHCTP_REG_WAIT,   // the engine waits for the load table's registration
};

struct MdhctpCommand {
    u16 processor;
    u16 code;
    MdhctpKind kind;
};

// clang-format off
constexpr MdhctpCommand MDHCTP_COMMANDS[] = {
    {MDHCTP_ENGINE, 7669, MDHCTP_INIT},
    {MDHCTP_ENGINE, 7673, MDHCTP_INIT},
    {MDHCTP_ENGINE, 7670, MDHCTP_LOAD},
    {MDHCTP_ENGINE, 7672, MDHCTP_UNLOAD},
    {MDHCTP_ENGINE, 7666, MDHCTP_PLAIN},
    {MDHCTP_ENGINE, 7667, MDHCTP_PLAIN},
    {MDHCTP_ENGINE, 7668, MDHCTP_PLAIN},
    {MDHCTP_ENGINE, 7671, MDHCTP_PLAIN},
    {MDHCTP_ENGINE, 7674, MDHCTP_LOAD_START},
    {MDHCTP_ENGINE, 7675, MDHCTP_REG_WAIT},
    {MDHCTP_ENGINE, 7676, MDHCTP_LOAD_END},
    {MDHCTP_ENGINE, 7677, MDHCTP_PLAIN},
    {MDHCTP_ENGINE, 7678, MDHCTP_UNLOAD},
};
// clang-format on

// The running command's kind, per processor.
MdhctpKind g_kind[MDH_PROCESSORS_MAX];

// The engine's automatic load status: 0 incomplete, 1 complete, 2 failed.
constexpr u32 MDHCTP_AUTOLOAD_INCOMPLETE = 0;
constexpr u32 MDHCTP_AUTOLOAD_COMPLETE = 1;
constexpr u32 MDHCTP_AUTOLOAD_FAILED = 2;
std::atomic<u32> g_autoload_status{MDHCTP_AUTOLOAD_INCOMPLETE};

constexpr u32 MDHCTP_HANDSHAKE_POLL = 2;

template <u16 P>
constexpr MDH_SequenceStep MDHCTP_RELEASED_TABLE[] = {
    {"Engine Release: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

// The engine's side of the registration handshake: it waits for the load
// table's verdict; a verified registration is confirmed, an abandoned one
// ends the load released.
bool MDHCTP_RegistrationAwait(u16 p) {
    u32 state = 0;
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        p,
        [&] {
            state = MDHCTP_LoadTableRegistrationState.load();
            return state == MDHCTP_REG_VERIFIED || state == MDHCTP_REG_ABANDONED;
        },
        MDHCTP_HANDSHAKE_POLL);
    if (poll != MdhctpPoll::MET)
        return false;
    if (state == MDHCTP_REG_VERIFIED) {
        MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED;
        return true;
    }
    g_autoload_status = MDHCTP_AUTOLOAD_FAILED;
    MDHCORE_FlagSet(p, MDH_FLAG_RELEASED, true);
    MDH_Processors[p].jump_request = MDHCTP_RELEASED_TABLE<MDHCTP_ENGINE>;
    return false;
}

// Moves the media in the engine and tells the requester.
bool MDHCTP_EngineMediaMove(u16 p, u8 value) {
    return MDHCTPUTIL_MediaInEngineSet(p, value);
}

bool MDHCTP_CommandAct(u16 p) {
    switch (g_kind[p]) {
    case MDHCTP_LOAD_START:
        g_autoload_status = MDHCTP_AUTOLOAD_INCOMPLETE;
        MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
        return MDHCTP_EngineMediaMove(p, MDHCTP_MEDIA_PARTLY_ON_DRUM);
    case MDHCTP_REG_WAIT:
        return MDHCTP_RegistrationAwait(p);
    case MDHCTP_LOAD_END:
        if (!MDHCTP_EngineMediaMove(p, MDHCTP_MEDIA_ON_DRUM))
            return false;
        g_autoload_status = MDHCTP_AUTOLOAD_COMPLETE;
        return true;
    case MDHCTP_LOAD:
        return MDHCTP_EngineMediaMove(p, MDHCTP_MEDIA_PARTLY_ON_DRUM) &&
               MDHCTP_EngineMediaMove(p, MDHCTP_MEDIA_ON_DRUM);
    case MDHCTP_UNLOAD:
        return MDHCTP_EngineMediaMove(p, MDHCTP_MEDIA_NONE);
    default:
        return true;
    }
}

template <u16 P> bool MDHCTP_CommandStep() {
    return MDHCTP_CommandAct(P);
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
        g_kind[P] = c.kind;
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

u16 MDHCTPENGINE_PlateRecoveryGet(u32* status) {
    *status = g_autoload_status.load();
    return 0;
}

u16 MDHCTPENGINE_PlateRecoverySet(u32 status) {
    g_autoload_status = status;
    return 0;
}

// clang-format off
MDH_ProcessorDescriptor MDH_ProcessorTable[] = {
    {0, "Cass", "Cassette", 2000, {'C','A','S','S','C','M','D','Q'}, {'C','A','S','S','S','U','S','P'}, {'C','A','S','S','S','T','A','T'}, 20, MDHCTPCASSETTE_TaskEntry, MDHCTPCASSETTE_CommandProcess, MDHCTPCASSETTE_SuspendHook},
    {1, "Picker", "Picker", 2000, {'P','I','C','K','C','M','D','Q'}, {'P','I','C','K','S','U','S','P'}, {'P','I','C','K','S','T','A','T'}, 20, MDHCTPPICKER_TaskEntry, MDHCTPPICKER_CommandProcess, MDHCTPPICKER_SuspendHook},
    {2, "Fetcher", "Fetcher", 2000, {'F','T','C','H','C','M','D','Q'}, {'F','T','C','H','S','U','S','P'}, {'F','T','C','H','S','T','A','T'}, 20, MDHCTPFETCHER_TaskEntry, MDHCTPFETCHER_CommandProcess, MDHCTPFETCHER_SuspendHook},
    {3, "LoadTb", "LoadTable", 2000, {'L','D','T','B','C','M','D','Q'}, {'L','D','T','B','S','U','S','P'}, {'L','D','T','B','S','T','A','T'}, 20, MDHCTPLOADTABLE_TaskEntry, MDHCTPLOADTABLE_CommandProcess, MDHCTPLOADTABLE_SuspendHook},
    {4, "Engine", "Engine", 4000, {'E','N','G','I','C','M','D','Q'}, {'E','N','G','I','S','U','S','P'}, {'E','N','G','I','S','T','A','T'}, 20, MDHCTP_TaskEntry<4>, MDHCTP_CommandHandler<4>, nullptr},
    {5, "UloadTb", "UnloadTable", 2000, {'U','L','T','B','C','M','D','Q'}, {'U','L','T','B','S','U','S','P'}, {'U','L','T','B','S','T','A','T'}, 20, MDHCTPUNLOADTABLE_TaskEntry, MDHCTPUNLOADTABLE_CommandProcess, MDHCTPUNLOADTABLE_SuspendHook},
    {6, "Ejector", "Ejector", 2000, {'E','J','C','T','C','M','D','Q'}, {'E','J','C','T','S','U','S','P'}, {'E','J','C','T','S','T','A','T'}, 20, MDHCTPEJECTOR_TaskEntry, MDHCTPEJECTOR_CommandProcess, MDHCTPEJECTOR_SuspendHook},
};
// clang-format on

void MDHCTP_ProcessorTablesCheck() {
    MDHCTPCASSETTE_TablesCheck();
    MDHCTPPICKER_TablesCheck();
    MDHCTPFETCHER_TablesCheck();
    MDHCTPLOADTABLE_TablesCheck();
    MDHCORE_SequenceTableCheck(MDHCTP_RELEASED_TABLE<MDHCTP_ENGINE>);
    MDHCORE_SequenceTableCheck(MDHCTP_COMMAND_TABLE<4>);
    MDHCTPUNLOADTABLE_TablesCheck();
    MDHCTPEJECTOR_TablesCheck();
}
