// Simulation switches: the simulation word applied to the carriage, the drum
// servo, the head, the main board's satellite I/O ("PDB", board 0x10), the
// media handler and its processors; the workstation prompt that warns of a
// saved simulation; the console's "sim" commands.

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "media/mdh/mdh.h"
#include "plot/crg/crg.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"
#include "workstation/wmd/wmd.h"

namespace {

// Parameter key under which "sim saveall" stores the word.
constexpr u16 PRDCTPSIM_KEY = 1116;
// The low 12 bits, covering every device and processor bit; "sim all enable" applies exactly this
// word.
constexpr u16 PRDCTPSIM_ALL = 0x0FFF;
// Satellite board id whose I/O groups follow the PDB bit.
constexpr u16 PRDCTPSIM_PDB_BOARD = 0x10;
// Satellite board id whose I/O groups stay simulated while either the media handler bit or the
// engine bit is set.
constexpr u16 PRDCTPSIM_MDH_BOARD = 0x40;
// Used both as the prompt's code and as the key for looking up its text.
constexpr u16 PRDCTPSIM_SIMULATION_PROMPT = 45204;
// Could not switch a device as asked: "the run-time state could not be set
// to the required state".
constexpr u16 PRDCTPSIM_STATE_NOT_SET = 35765;
constexpr VbsMsgId PRDCTPSIM_SERVICE = VBS_SERVICE | 27;

// Bits of the simulation word.
constexpr u16 PRDCTPSIM_CARRIAGE = 0;
constexpr u16 PRDCTPSIM_DRUM = 1;
constexpr u16 PRDCTPSIM_HEAD = 2;
constexpr u16 PRDCTPSIM_PDB = 3;
constexpr u16 PRDCTPSIM_MEDIA_HANDLER = 4;
// Processors take bits 5 to 11, one per processor. Bit 9 is therefore both the engine bit and
// processor 4's bit, and PRDCTPUTIL_SimulationApply applies it to both.
constexpr u16 PRDCTPSIM_PROCESSOR_FIRST = 5;
constexpr u16 PRDCTPSIM_ENGINE = 9;
constexpr u8 PRDCTPSIM_PROCESSORS = 7;

// Media-handler selectors.
constexpr u8 PRDCTPSIM_MDH_SET_WHOLE = 7;
// Selectors passed to the media handler in place of a processor number; the processors themselves
// use 0 to 6.
constexpr u8 PRDCTPSIM_MDH_SET_ENGINE = 4;
constexpr u8 PRDCTPSIM_MDH_GET_WHOLE = 1;
constexpr u8 PRDCTPSIM_MDH_GET_ENGINE = 0;

// Same output class value as PRDCTPMOP_OUTPUT_CLASS.
constexpr u16 PRDCTPMOP_OUT = 2;

// The working word. It stays 0 until PRDCTPUTIL_SimulationWordInit and is changed afterwards only
// by "sim saveall".
u16 g_prdctp_simulation_word = 0;
// The PDB has no owner to ask, so its state is kept here. PRDCTPUTIL_SimulationApply writes it and
// PRDCTPSIM_PdbGet reads it back.
u8 g_prdctp_simulation_pdb = 0;
// The slot of the open simulation prompt; it holds WMD_PROMPT_NONE while no prompt is open.
u8 g_prdctp_simulation_prompt = WMD_PROMPT_NONE;

// Example: for word 0x0006, bit 1 gives true and bit 0 gives false.
bool PRDCTPSIM_Bit(u16 word, u16 bit) {
    return (word >> bit & 1) != 0;
}

// ---- The devices as the console sees them -------------------------------------------------------

u16 PRDCTPSIM_CarriageSet(u8 on) {
    // Each wrapper fixes the owner's index or selector, so every row of the device table shares
    // one signature.
    return CRG_SimulationSet(0, on);
}
u16 PRDCTPSIM_CarriageGet(u8* on) {
    return CRG_SimulationGet(0, on);
}
u16 PRDCTPSIM_DrumSet(u8 on) {
    return DRS_SimulationSet(0, on);
}
u16 PRDCTPSIM_DrumGet(u8* on) {
    return DRS_SimulationGet(0, on);
}
u16 PRDCTPSIM_HeadSet(u8 on) {
    return HIF_HeadSimulationSet(0, on);
}
u16 PRDCTPSIM_HeadGet(u8* on) {
    return HIF_IsHeadSimulated(on);
}
// Never fails; it reports the cached bit.
u16 PRDCTPSIM_PdbGet(u8* on) {
    *on = g_prdctp_simulation_pdb;
    return 0;
}
u16 PRDCTPSIM_MediaHandlerSet(u8 on) {
    return MDH_SimulationSet(PRDCTPSIM_MDH_SET_WHOLE, on);
}
// Set and get use different selectors for the same device: 7 and 1 here, 4 and 0 for the engine.
u16 PRDCTPSIM_MediaHandlerGet(u8* on) {
    return MDH_SimulationGet(PRDCTPSIM_MDH_GET_WHOLE, on);
}
u16 PRDCTPSIM_EngineSet(u8 on) {
    return MDH_SimulationSet(PRDCTPSIM_MDH_SET_ENGINE, on);
}
u16 PRDCTPSIM_EngineGet(u8* on) {
    return MDH_SimulationGet(PRDCTPSIM_MDH_GET_ENGINE, on);
}

struct PrdctpSimDevice {
    const char* name;
    const char* command;    // its own command, or none
    const char* status_all; // its line in the full status, or none
    const char* status_one; // its line in its own status
    u16 (*set)(u8 on);      // none: switched only with the whole word
    // Present in every row; every status, result and save path reads the state through it.
    u16 (*get)(u8* on);
    u16 bit; // the word's bit "sim saveall" refreshes
};

// clang-format off
constexpr PrdctpSimDevice PRDCTPSIM_DEVICES[] = {
    {"Carriage", "sim car", "Carriage:      %s\n", "Carriage:      %s\n", PRDCTPSIM_CarriageSet, PRDCTPSIM_CarriageGet, PRDCTPSIM_CARRIAGE},
    {"Drum", "sim drum", "Drum:          %s\n", "Drum:          %s\n", PRDCTPSIM_DrumSet, PRDCTPSIM_DrumGet, PRDCTPSIM_DRUM},
    {"Head", "sim head", "Head:          %s\n", "Head:          %s\n", PRDCTPSIM_HeadSet, PRDCTPSIM_HeadGet, PRDCTPSIM_HEAD},
    {"PDB", nullptr, nullptr, nullptr, nullptr, PRDCTPSIM_PdbGet, PRDCTPSIM_PDB},
    {"Media Handler", "sim mh", "Media Handler: %s\n", "Media Handler:          %s\n", PRDCTPSIM_MediaHandlerSet, PRDCTPSIM_MediaHandlerGet, PRDCTPSIM_MEDIA_HANDLER},
    {"Engine", "sim engine", "Engine:        %s\n", "Engine:          %s\n", PRDCTPSIM_EngineSet, PRDCTPSIM_EngineGet, PRDCTPSIM_ENGINE},
};
// clang-format on

constexpr u16 PRDCTPSIM_DEV_CARRIAGE = 0;
// Indices into PRDCTPSIM_DEVICES, so they must follow its row order. The PDB at index 3 has no
// commands of its own.
constexpr u16 PRDCTPSIM_DEV_DRUM = 1;
constexpr u16 PRDCTPSIM_DEV_HEAD = 2;
constexpr u16 PRDCTPSIM_DEV_MEDIA_HANDLER = 4;
constexpr u16 PRDCTPSIM_DEV_ENGINE = 5;

constexpr const char* PRDCTPMOP_UNKNOWN = "Error: could not determine simulation state of";
// Serves both as the argument node's text and as the key that MOP_ArgGet looks the argument up by.
constexpr const char* PRDCTPMOP_STATE_ARG = "enable|disable";

// One status line of a device in the given form, or its failure line.
void PRDCTPMOP_SimStatusPrint(MopCmdContext context, const PrdctpSimDevice& device,
                              const char* format) {
    u8 on = 0;
    // A failed read prints the device's name with the failure text instead of a state.
    if (device.get(&on) != 0)
        MOP_Printf(context, PRDCTPMOP_OUT, "%s %s\n", PRDCTPMOP_UNKNOWN, device.name);
    else
        MOP_Printf(context, PRDCTPMOP_OUT, format, on != 0 ? "simulated" : "normal");
}

// After a switch: reads the device's state back. Owners that cannot leave
// simulation keep their mark, so a device that does not show the asked
// state is reported as an error, never as switched.
u16 PRDCTPMOP_SimResultPrint(MopCmdContext context, const PrdctpSimDevice& device, bool on) {
    u8 state = 0;
    const u16 status = device.get(&state);
    if (status != 0) {
        MOP_Printf(context, PRDCTPMOP_OUT, "%s %s\n", PRDCTPMOP_UNKNOWN, device.name);
        return status;
    }
    // Compared as booleans, so any nonzero state counts as simulated.
    if ((state != 0) != on) {
        MOP_Printf(context, PRDCTPMOP_OUT, " %s %s\n", device.name,
                   on ? "simulation could not be enabled"
                      : "simulation could not be disabled, it is still simulated");
        // A code distinct from the owner's status, so a caller can tell a refused switch from a
        // failed read.
        return PRDCTPSIM_STATE_NOT_SET;
    }
    MOP_Printf(context, PRDCTPMOP_OUT, " %s %s\n", device.name,
               on ? "simulation enabled successfully" : "simulation disabled successfully");
    return 0;
}

// The value starts at 0, so an argument that is not written reads as disable.
bool PRDCTPMOP_SimStateArg() {
    uword value = 0;
    MOP_ArgGet(PRDCTPMOP_STATE_ARG, &value);
    return value != 0;
}

u16 PRDCTPMOP_Sim(MopCmdContext context) {
    return MOP_CommandRun(context, "sim", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "Current machine simulation status:\n");
        // Rows without a full-status line, here only the PDB, are left out.
        for (const PrdctpSimDevice& device : PRDCTPSIM_DEVICES)
            if (device.status_all != nullptr)
                PRDCTPMOP_SimStatusPrint(context, device, device.status_all);
        return 0;
    });
}

u16 PRDCTPMOP_SimAllSet(MopCmdContext context) {
    return MOP_CommandRun(context, "sim all", [](MopCmdContext context) -> u16 {
        const bool on = PRDCTPMOP_SimStateArg();
        // Switches the owners only. The working word and the stored parameter stay as they are
        // until "sim saveall".
        const u16 status = PRDCTPUTIL_SimulationApply(on ? PRDCTPSIM_ALL : 0);
        // A failed apply returns before anything is printed, and devices switched before the
        // failure stay switched.
        if (status != 0)
            return status;
        MOP_Printf(context, PRDCTPMOP_OUT,
                   on ? "Enabling simulation for the following:\n"
                      : "Disabling simulation for the following:\n");
        u16 result = 0;
        // Every row is read back, including the PDB, and every row is printed even after a
        // mismatch; the first nonzero code is returned.
        for (const PrdctpSimDevice& device : PRDCTPSIM_DEVICES) {
            const u16 shown = PRDCTPMOP_SimResultPrint(context, device, on);
            if (result == 0)
                result = shown;
        }
        return result;
    });
}

// N is a compile-time row index, which gives each device its own plain function for the command
// tree.
template <u16 N> u16 PRDCTPMOP_SimDevice(MopCmdContext context) {
    return MOP_CommandRun(context, PRDCTPSIM_DEVICES[N].command, [](MopCmdContext context) -> u16 {
        PRDCTPMOP_SimStatusPrint(context, PRDCTPSIM_DEVICES[N], PRDCTPSIM_DEVICES[N].status_one);
        return 0;
    });
}

template <u16 N> u16 PRDCTPMOP_SimDeviceSet(MopCmdContext context) {
    return MOP_CommandRun(context, PRDCTPSIM_DEVICES[N].command, [](MopCmdContext context) -> u16 {
        const bool on = PRDCTPMOP_SimStateArg();
        const u16 status = PRDCTPSIM_DEVICES[N].set(on ? 1 : 0);
        // A refused set returns the owner's code without printing a read-back line.
        if (status != 0)
            return status;
        return PRDCTPMOP_SimResultPrint(context, PRDCTPSIM_DEVICES[N], on);
    });
}

// Refreshes the word's device bits from their owners (a device that cannot
// be asked keeps its bit), stores the word and opens or removes the prompt.
u16 PRDCTPMOP_SimSaveAll(MopCmdContext context) {
    return MOP_CommandRun(context, "sim saveall", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "Saving current machine simulation status\n");
        // Starts from the current word, so bits with no table row (the processor bits other than
        // 9) keep their value. Example: 0x0FFF with the drum reading normal becomes 0x0FFD.
        u16 word = g_prdctp_simulation_word;
        for (const PrdctpSimDevice& device : PRDCTPSIM_DEVICES) {
            u8 on = 0;
            // A device whose state cannot be read keeps its old bit.
            if (device.get(&on) != 0)
                continue;
            const u16 mask = static_cast<u16>(1u << device.bit);
            word = static_cast<u16>(on != 0 ? word | mask : word & ~mask);
        }
        // The working word is updated even when storing the parameter fails.
        g_prdctp_simulation_word = word;
        const u16 status = PRM_ParameterSet(PRDCTPSIM_KEY, &word, sizeof word);
        // The prompt follows the saved word whatever the store returned: any set bit opens it, and
        // an all-clear word removes it.
        PRDCTPUTIL_SimulationPromptSet(word != 0);
        return status;
    });
}

constexpr u8 E = MOP_ACCESS_EXPERT;

// clang-format off
constexpr MopCmdNode PRDCTPMOP_SimCommands[] = {
    MOP_KEY(1, "sim", E, PRDCTPMOP_Sim, "Machine simulation status"),
    MOP_KEY(2,   "all", E, PRDCTPMOP_Sim, "Simulation status of all devices"),
    MOP_ARG(3,     PRDCTPMOP_STATE_ARG, MOP_ENABLE_DISABLE, E, PRDCTPMOP_SimAllSet, "Enable or disable simulation of all devices"),
    MOP_KEY(2,   "car", E, PRDCTPMOP_SimDevice<PRDCTPSIM_DEV_CARRIAGE>, "Carriage simulation status"),
    MOP_ARG(3,     PRDCTPMOP_STATE_ARG, MOP_ENABLE_DISABLE, E, PRDCTPMOP_SimDeviceSet<PRDCTPSIM_DEV_CARRIAGE>, "Enable or disable carriage simulation"),
    MOP_KEY(2,   "drum", E, PRDCTPMOP_SimDevice<PRDCTPSIM_DEV_DRUM>, "Drum simulation status"),
    MOP_ARG(3,     PRDCTPMOP_STATE_ARG, MOP_ENABLE_DISABLE, E, PRDCTPMOP_SimDeviceSet<PRDCTPSIM_DEV_DRUM>, "Enable or disable drum simulation"),
    MOP_KEY(2,   "head", E, PRDCTPMOP_SimDevice<PRDCTPSIM_DEV_HEAD>, "Head simulation status"),
    MOP_ARG(3,     PRDCTPMOP_STATE_ARG, MOP_ENABLE_DISABLE, E, PRDCTPMOP_SimDeviceSet<PRDCTPSIM_DEV_HEAD>, "Enable or disable head simulation"),
    MOP_KEY(2,   "mh", E, PRDCTPMOP_SimDevice<PRDCTPSIM_DEV_MEDIA_HANDLER>, "Media handler simulation status"),
    MOP_ARG(3,     PRDCTPMOP_STATE_ARG, MOP_ENABLE_DISABLE, E, PRDCTPMOP_SimDeviceSet<PRDCTPSIM_DEV_MEDIA_HANDLER>, "Enable or disable media handler simulation"),
    MOP_KEY(2,   "engine", E, PRDCTPMOP_SimDevice<PRDCTPSIM_DEV_ENGINE>, "Engine simulation status"),
    MOP_ARG(3,     PRDCTPMOP_STATE_ARG, MOP_ENABLE_DISABLE, E, PRDCTPMOP_SimDeviceSet<PRDCTPSIM_DEV_ENGINE>, "Enable or disable engine simulation"),
    MOP_KEY(2,   "saveall", E, PRDCTPMOP_SimSaveAll, "Save the current simulation status"),
};
// clang-format on

} // namespace

// ---- The word -----------------------------------------------------------------------------------

void PRDCTPUTIL_SimulationWordInit(u16 stored) {
    // Forces the low 12 bits on and keeps the stored high bits; example: 0x1000 becomes 0x1FFF.
    g_prdctp_simulation_word = static_cast<u16>(stored | PRDCTPSIM_ALL);
}

u16 PRDCTPUTIL_SimulationWordGet() {
    return g_prdctp_simulation_word;
}

// Switches the owners in a fixed order and stops at the first failure, which leaves the later
// devices as they were. The working word is not touched.
u16 PRDCTPUTIL_SimulationApply(u16 word) {
    u16 status = CRG_SimulationSet(0, PRDCTPSIM_Bit(word, PRDCTPSIM_CARRIAGE));
    if (status == 0)
        status = DRS_SimulationSet(0, PRDCTPSIM_Bit(word, PRDCTPSIM_DRUM));
    if (status == 0)
        status = HIF_HeadSimulationSet(0, PRDCTPSIM_Bit(word, PRDCTPSIM_HEAD));
    if (status == 0) {
        // The cached PDB bit is set before its board is scanned, so it shows the asked state even
        // when the scan fails.
        g_prdctp_simulation_pdb = PRDCTPSIM_Bit(word, PRDCTPSIM_PDB);
        status = PRDCTPUTIL_BoardScanSimulate(PRDCTPSIM_PDB_BOARD, g_prdctp_simulation_pdb != 0);
    }
    if (status == 0)
        status = MDH_SimulationSet(PRDCTPSIM_MDH_SET_WHOLE,
                                   PRDCTPSIM_Bit(word, PRDCTPSIM_MEDIA_HANDLER));
    // The media handler's board stays simulated while either the media handler bit or the engine
    // bit is set.
    if (status == 0)
        status = PRDCTPUTIL_BoardScanSimulate(PRDCTPSIM_MDH_BOARD,
                                              PRDCTPSIM_Bit(word, PRDCTPSIM_MEDIA_HANDLER) ||
                                                  PRDCTPSIM_Bit(word, PRDCTPSIM_ENGINE));
    // Processor p takes bit 5 + p.
    for (u8 processor = 0; status == 0 && processor < PRDCTPSIM_PROCESSORS; ++processor)
        status = MDH_SimulationSet(processor,
                                   PRDCTPSIM_Bit(word, PRDCTPSIM_PROCESSOR_FIRST + processor));
    return status;
}

u16 PRDCTPUTIL_BoardScanSimulate(u16 board, bool simulate) {
    u16 status = 0;
    // Walks the group table up to the entry with no name and touches only remote groups on the
    // given board.
    for (const IosGroupRecord* group = IosGroupTable; group->name != nullptr; ++group) {
        if (group->remote == nullptr || group->remote->board_id != board)
            continue;
        IosPointHandle handle{};
        status = IOS_GroupHandleGet(group->name, &handle, false);
        // A failed look-up skips its group. The returned status is the last look-up's, so an
        // earlier failure followed by a success returns 0.
        if (status != 0)
            continue;
        // Simulating clears the group's present mark, which takes it out of scanning.
        if (simulate)
            IOS_GroupPresentClear(handle);
        else
            IOS_GroupPresentSet(handle);
    }
    return status;
}

// ---- The prompt ---------------------------------------------------------------------------------

void PRDCTPUTIL_SimulationPromptSet(bool open) {
    // Closing with no prompt open does nothing.
    if (!open) {
        if (g_prdctp_simulation_prompt != WMD_PROMPT_NONE)
            WMD_PromptRemove(&g_prdctp_simulation_prompt);
        return;
    }
    // An open prompt is kept, so repeated saves do not stack prompts.
    if (g_prdctp_simulation_prompt != WMD_PROMPT_NONE)
        return;
    u8 slot = WMD_PROMPT_NONE;
    // With no free slot only a warning is printed. The slot stays empty, so a later call tries
    // again.
    if (WMD_PromptAllocate(&slot) != 0) {
        VBS_Printf(PRDCTPSIM_SERVICE, "Warning -- no operator prompt handles remaining\n");
        return;
    }
    const char* text = nullptr;
    ERR_ErrorStringGet(PRDCTPSIM_SIMULATION_PROMPT, &text);
    if (WMD_PromptSetup(slot, 0, WMD_PROMPT_GENERAL, PRDCTPSIM_SIMULATION_PROMPT, text, nullptr) !=
            0 ||
        WMD_PromptActivate(slot) != 0) {
        // A slot that could not be set up or activated is given back and not recorded.
        WMD_PromptRemove(&slot);
        return;
    }
    g_prdctp_simulation_prompt = slot;
}

// ---- Console ------------------------------------------------------------------------------------

void PRDCTPMOP_SimCommandsRegister() {
    // The table's size is passed in bytes.
    MOP_NodesRegister(PRDCTPMOP_SimCommands, sizeof PRDCTPMOP_SimCommands);
}
