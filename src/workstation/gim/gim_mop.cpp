// The workstation command layer at the maintenance console: flush the device, show the image
// tasks and the drum, carriage and head state, reset the drum and carriage machines, inspect and
// answer the operator's suspends, and list, read and write the workstation properties.

#include <cstdio>
#include <cstring>
#include <iterator>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "host/kernel.h"
#include "media/mdh/mdh.h"
#include "workstation/gim/gim_ctpcore.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/wmd/wmd.h"

namespace {

using ul = unsigned long;
using sl = long;

// Class 2 is passed with every console line this file prints.
constexpr u16 GIMMOP_CLASS = 2;
constexpr VbsMsgId GIMMOP_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr const char* GIMMOP_SOURCE = "Src\\GIMmop";
// GIMMOP_TASK_PAUSE is the pause before each image task's display, passed to NU_Sleep.
constexpr UNSIGNED GIMMOP_TASK_PAUSE = 5;
// GIMMOP_DEFAULT_BUTTONS is the button mask a console suspend gets when no buttons argument is
// given.
constexpr u32 GIMMOP_DEFAULT_BUTTONS = 15;
// GIMMOP_PROPERTY_TEXT is the longest property value, in characters, read or written at the
// console.
constexpr u16 GIMMOP_PROPERTY_TEXT = 30;
constexpr u16 GIMMOP_ERROR_TEXT = 256;

// F and D are the access levels in GIMMOP_COMMANDS: field commands and developer commands.
constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 D = MOP_ACCESS_DEVELOPER;

// ---- Shared output ------------------------------------------------------------------------------

// An error as code and description (its arguments filled in), or "None".
void GIMMOP_ErrorPrint(MopCmdContext c, u16 code, const uword* words) {
    // Code 0 means no error. Only a description that takes arguments and is shorter than 128
    // characters (half of GIMMOP_ERROR_TEXT) is filled with the words. Any other description is
    // copied as it is, cut at 256 characters.
    if (code == 0) {
        MOP_Printf(c, GIMMOP_CLASS, "None\n");
        return;
    }
    const char* description = nullptr;
    if (ERR_ErrorStringGet(code, &description) != 0 || description == nullptr) {
        MOP_Printf(c, GIMMOP_CLASS, "%.4u, %s\n", static_cast<unsigned>(code), "<no description>");
        return;
    }
    char text[GIMMOP_ERROR_TEXT + 1];
    if (UTL_FormatArgCount(description) != 0 && std::strlen(description) < GIMMOP_ERROR_TEXT / 2)
        UTL_SprintfArgs(text, description, words);
    else
        std::snprintf(text, sizeof text, "%s", description);
    MOP_Printf(c, GIMMOP_CLASS, "%.4u, %s\n", static_cast<unsigned>(code), text);
}

// Code 4 and any unlisted code show as undefined.
const char* GIMMOP_DrumCodeName(u8 code) {
    switch (code) {
    case 1:
        return "RIF_STATUSTYPE_DRUM_READY";
    case 2:
        return "RIF_STATUSTYPE_DRUM_BUSY";
    case 3:
        return "RIF_STATUSTYPE_DRUM_COMPLETE";
    case 5:
        return "RIF_STATUSTYPE_DRUM_ERROR";
    default:
        return "RIF_STATUSTYPE_DRUM_UNDEFINED";
    }
}

// GIMMOP_Fatal forces a warm restart. The text names the failing routine, and __LINE__ is this
// line, not the caller's.
[[noreturn]] void GIMMOP_Fatal(const char* text) {
    ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_WARM, text, GIMMOP_SOURCE, __LINE__);
}

// ---- flush and gim ------------------------------------------------------------------------------

u16 GIMMOP_Flush(MopCmdContext c) {
    // The image task parameters are pointed first. If that fails, its status is returned and no
    // flush starts.
    return MOP_CommandRun(c, "flush", [](MopCmdContext) -> u16 {
        const u16 status = GIMCORE_ImageTaskParamsPoint(0, 0);
        return status != 0 ? status : GIMCTPCORE_FlushStart(1);
    });
}

// The task is copied under its status semaphore and printed from the copy, so the semaphore is not
// held while printing. Failing to take or give back the semaphore is fatal. The index is not
// checked here: GIMMOP_Gim bounds it by task_count.
void GIMMOP_TaskPrint(MopCmdContext c, u8 index) {
    NU_Sleep(GIMMOP_TASK_PAUSE);
    GimImageTask& t = g_gim.tasks[index];
    if (NU_Obtain_Semaphore(&t.status.semaphore, NU_SUSPEND) != NU_SUCCESS)
        GIMMOP_Fatal("GIMMOP_DoStatus");
    const GimImageTask copy = t;
    if (NU_Release_Semaphore(&t.status.semaphore) != NU_SUCCESS)
        GIMMOP_Fatal("GIMMOP_DoStatus");
    MOP_Printf(c, GIMMOP_CLASS, "\nImage Task %d information:\n", static_cast<int>(index));
    MOP_Printf(c, GIMMOP_CLASS, "  Image ID:        %.4x\n", static_cast<unsigned>(copy.image_id));
    MOP_Printf(c, GIMMOP_CLASS, "  Prompt Handle:   %.4x\n",
               static_cast<unsigned>(copy.prompt_slot));
    MOP_Printf(c, GIMMOP_CLASS, "  Error Status:    ");
    GIMMOP_ErrorPrint(c, copy.error_code, copy.error_args);
    MOP_Printf(c, GIMMOP_CLASS, "  Image Status:    %.4x '%s'\n",
               static_cast<unsigned>(copy.status.status),
               GIMCORE_ImageStatusName(copy.status.status));
    MOP_Printf(c, GIMMOP_CLASS, "  GUI Status:      %.4x '%s'\n",
               static_cast<unsigned>(copy.status.gui_state),
               GIMCORE_GuiStateName(copy.status.gui_state));
    MOP_Printf(c, GIMMOP_CLASS, "  %% Complete:      %4d\n",
               static_cast<int>(copy.status.percent_complete));
    MOP_Printf(c, GIMMOP_CLASS, "  Flags:             %2x\n",
               static_cast<unsigned>(copy.status.flags));
    MOP_Printf(c, GIMMOP_CLASS, "  Retrace Count:   %4lu\n",
               static_cast<ul>(copy.status.retrace_count));
}

u16 GIMMOP_Gim(MopCmdContext c) {
    return MOP_CommandRun(c, "gim", [](MopCmdContext c) -> u16 {
        // With no task table, no tasks are printed and the rest of the status still is.
        for (u8 i = 0; g_gim.tasks != nullptr && i < g_gim.task_count; ++i)
            GIMMOP_TaskPrint(c, i);
        u16 flush = 0;
        u16 gui = 0;
        GIMCORE_FlushStatusGet(&flush, &gui);
        MOP_Printf(c, GIMMOP_CLASS, "\n FLUSH STATUS:         Flush: '%s',  GUI: '%s'\n",
                   GIMCORE_FlushStatusName(flush), GIMCORE_GuiStateName(gui));
        if (GIMCORE_FlushIsRequired())
            MOP_Printf(c, GIMMOP_CLASS, "    *** Flush Required ***\n");
        u8 simulated = 0;
        if (HIF_IsHeadSimulated(&simulated) == 0)
            MOP_Printf(c, GIMMOP_CLASS, " HEAD STATUS:          %s\n",
                       simulated != 0      ? "Simulated."
                       : HIF_IsHeadReady() ? "Initialized"
                                           : "NOT Initialized");
        GimDrumInfo drum{};
        GIMDRUM_InfoGet(&drum);
        MOP_Printf(c, GIMMOP_CLASS, " RCON Drum Status:     %s ", GIMMOP_DrumCodeName(drum.code));
        // The position is in hundredths of a degree: 12345 prints as " 123.45".
        if (drum.position_status == 0) {
            // The console's formatter has no floating point: the degrees are formatted here.
            char degrees[32];
            std::snprintf(degrees, sizeof degrees, "%7.2f", drum.position / 100.0);
            MOP_Printf(c, GIMMOP_CLASS, ", Position: %s degrees\n", degrees);
        } else {
            const char* description = nullptr;
            // The description is looked up from the code inside the parameter error, while the
            // full status value is printed beside it.
            ERR_ErrorStringGet(ERR_ParamErrorCodeGet(drum.position_status), &description);
            MOP_Printf(c, GIMMOP_CLASS, "\nWARNING: Failed to fetch drum position. \n");
            MOP_Printf(c, GIMMOP_CLASS, "Error Code: %.4u, %s\n",
                       static_cast<unsigned>(drum.position_status),
                       description != nullptr ? description : "<no description>");
        }
        GimCarInfo car{};
        GIMCAR_InfoGet(&car);
        MOP_Printf(c, GIMMOP_CLASS, " RCON Carriage Status: %s, Position=%ld\n", car.rcon_name,
                   static_cast<sl>(car.current));
        return 0;
    });
}

// ---- gim latch, drum, carriage, edge, lamp, cds, bypassprompt -----------------------------------

u16 GIMMOP_Latch(MopCmdContext c) {
    return MOP_CommandRun(c, "gim latch", [](MopCmdContext c) -> u16 {
        GIMCORE_LatchListPrint(c);
        return 0;
    });
}

u16 GIMMOP_LatchTrigger(MopCmdContext c) {
    return MOP_CommandRun(c, "gim latch number trigger", [](MopCmdContext) -> u16 {
        uword latch = 0;
        MOP_ArgGet("number", &latch);
        // Latch numbers run from 0 to GIM_LATCHES - 1.
        if (latch >= GIM_LATCHES)
            return GIM_ERR_LATCH_NUMBER;
        GIMCORE_LatchTestTrigger(static_cast<u8>(latch));
        return 0;
    });
}

u16 GIMMOP_Drum(MopCmdContext c) {
    return MOP_CommandRun(c, "gim drum", [](MopCmdContext c) -> u16 {
        GimDrumInfo drum{};
        GIMDRUM_InfoGet(&drum);
        MOP_Printf(c, GIMMOP_CLASS, "GIM Drum Information:\n");
        MOP_Printf(c, GIMMOP_CLASS, "=====================\n");
        MOP_Printf(c, GIMMOP_CLASS, "  GIM Drum State:  %s\n", drum.meta_name);
        if (drum.servo_status == 0)
            MOP_Printf(c, GIMMOP_CLASS, "  RCON Drum State: %.2X %s\n",
                       static_cast<unsigned>(drum.code), GIMMOP_DrumCodeName(drum.code));
        else
            MOP_Printf(c, GIMMOP_CLASS, "  RCON Drum State: ?? %s\n",
                       GIMMOP_DrumCodeName(drum.code));
        // A failed position prints as 0, with a note after it.
        MOP_Printf(c, GIMMOP_CLASS, "  Position:        %ld %s\n",
                   static_cast<sl>(drum.position_status == 0 ? drum.position : 0),
                   drum.position_status == 0 ? "" : "(Position calculation failed!)");
        MOP_Printf(c, GIMMOP_CLASS, "  Velocity:        %u\n",
                   static_cast<unsigned>(drum.velocity));
        MOP_Printf(c, GIMMOP_CLASS, "  Drum Error:      ");
        GIMMOP_ErrorPrint(c, drum.error.code, drum.error.words);
        return 0;
    });
}

u16 GIMMOP_DrumError(MopCmdContext c) {
    return MOP_CommandRun(c, "gim drum error", [](MopCmdContext) -> u16 {
        // GIMDRUM_ErrorForce puts the drum machine into its error state for testing.
        GIMDRUM_ErrorForce();
        return 0;
    });
}

u16 GIMMOP_DrumReset(MopCmdContext c) {
    return MOP_CommandRun(c, "gim drum reset", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "Resetting GIM drum state machine...\n");
        GIMDRUM_ConsoleReset();
        return 0;
    });
}

u16 GIMMOP_Carriage(MopCmdContext c) {
    return MOP_CommandRun(c, "gim carriage", [](MopCmdContext c) -> u16 {
        GimCarInfo car{};
        GIMCAR_InfoGet(&car);
        MOP_Printf(c, GIMMOP_CLASS, "GIM Carriage Information:\n");
        MOP_Printf(c, GIMMOP_CLASS, "=====================\n");
        MOP_Printf(c, GIMMOP_CLASS, "  GIM Carriage State:  %s\n", car.meta_name);
        MOP_Printf(c, GIMMOP_CLASS, "  RCON Carriage State: %.2X %s\n",
                   static_cast<unsigned>(car.code), car.rcon_name);
        MOP_Printf(c, GIMMOP_CLASS, "  Target Position:     %ld\n", static_cast<sl>(car.target));
        MOP_Printf(c, GIMMOP_CLASS, "  Start Position:      %ld\n", static_cast<sl>(car.start));
        MOP_Printf(c, GIMMOP_CLASS, "  Current Position:    %ld\n", static_cast<sl>(car.current));
        MOP_Printf(c, GIMMOP_CLASS, "  %% Complete:          %u\n",
                   static_cast<unsigned>(car.percent));
        MOP_Printf(c, GIMMOP_CLASS, "  Carriage Error:      ");
        GIMMOP_ErrorPrint(c, car.error.code, car.error.words);
        return 0;
    });
}

u16 GIMMOP_CarriageReset(MopCmdContext c) {
    return MOP_CommandRun(c, "gim carriage reset", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "Resetting GIM carriage state machine...\n");
        GIMCAR_ConsoleReset();
        return 0;
    });
}

// This machine has no edge detect and no CDS machine of its own: their displays are empty.
u16 GIMMOP_Edge(MopCmdContext c) {
    // Only the command is run: nothing is printed.
    return MOP_CommandRun(c, "gim edge", [](MopCmdContext) -> u16 { return 0; });
}

u16 GIMMOP_EdgeReset(MopCmdContext c) {
    return MOP_CommandRun(c, "gim edge reset", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "Resetting GIM edge detect state machine...\n");
        return 0;
    });
}

u16 GIMMOP_Cds(MopCmdContext c) {
    return MOP_CommandRun(c, "gim cds", [](MopCmdContext) -> u16 { return 0; });
}

u16 GIMMOP_CdsReset(MopCmdContext c) {
    return MOP_CommandRun(c, "gim cds reset", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "Resetting GIM cds state machine...\n");
        return 0;
    });
}

// The mask and mode arguments the table offers are not read: only the message is shown.
u16 GIMMOP_Lamp(MopCmdContext c) {
    return MOP_CommandRun(c, "gim lamp", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "\nThis command is not supported on this device.\n");
        return 0;
    });
}

u16 GIMMOP_BypassIgnore(MopCmdContext c) {
    return MOP_CommandRun(c, "gim bypassprompt ignore", [](MopCmdContext) -> u16 {
        // Nothing in this file clears this flag again.
        g_gim.bypass_ignore = true;
        return 0;
    });
}

// ---- Suspends -----------------------------------------------------------------------------------

u16 GIMMOP_Suspend(MopCmdContext c) {
    return MOP_CommandRun(c, "suspend", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "--------------\n");
        MOP_Printf(c, GIMMOP_CLASS, "Suspend Status\n");
        MOP_Printf(c, GIMMOP_CLASS, "--------------\n\n");
        // GIM_SUSPEND_END as the current index means no suspend is shown.
        if (g_gim.current == GIM_SUSPEND_END) {
            MOP_Printf(c, GIMMOP_CLASS, "Device is not current suspended\n");
            return 0;
        }
        const u16 code = ERR_ParamErrorCodeGet(g_gim.shown_error);
        const char* group = "Unknown";
        // If the code's subsystem has no name, the group stays "Unknown".
        ERR_SubsystemNameGet(code, &group);
        MOP_Printf(c, GIMMOP_CLASS, "%s: %lu\n  [%s:%s]\n", "**** Suspended", static_cast<ul>(code),
                   group, g_gim.text);
        return 0;
    });
}

// mask is the button bit given to GIM. code is the number shown beside it by "suspend buttons".
struct GimmopButton {
    const char* label;
    u32 mask;
    u32 code;
    const char* answer; // the console's word
};

// clang-format off
constexpr GimmopButton GIMMOP_BUTTONS[] = {
    {"Resume", GIM_BUTTON_RESUME, 133, "resume"},
    {"Cancel", GIM_BUTTON_CANCEL, 134, "cancel"},
    {"Release", GIM_BUTTON_RELEASE, 129, "release"},
    {"Eject", GIM_BUTTON_EJECT, 130, "eject"},
    {"Media Removed", GIM_BUTTON_MEDIA_REMOVED, 131, "media removed"},
    {"Leave On", GIM_BUTTON_LEAVE_ON, 132, "leave on"},
};
// clang-format on

u16 GIMMOP_SuspendButtons(MopCmdContext c) {
    return MOP_CommandRun(c, "suspend buttons", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, GIMMOP_CLASS, "---------------\n");
        MOP_Printf(c, GIMMOP_CLASS, "Suspend Buttons\n");
        MOP_Printf(c, GIMMOP_CLASS, "---------------\n\n");
        for (const GimmopButton& b : GIMMOP_BUTTONS)
            MOP_Printf(c, GIMMOP_CLASS, "%-15s: 0x%04lX (Code:%lu)\n", b.label,
                       static_cast<ul>(b.mask), static_cast<ul>(b.code));
        return 0;
    });
}

// The arguments are ignored. The callback only confirms on the monitor that an answer reached a
// console suspend.
void GIMMOP_SuspendCallback(u8, u32) {
    MON_Print("The GIM Suspend callback has been called - Button press successful!\n");
}

u16 GIMMOP_SuspendAdd(MopCmdContext c) {
    return MOP_CommandRun(c, "suspend add", [](MopCmdContext c) -> u16 {
        uword error = 0;
        MOP_ArgGet("error_code", &error);
        const uword type = MOP_ArgValueOr("type", 0);
        const uword buttons = MOP_ArgValueOr("buttons", GIMMOP_DEFAULT_BUTTONS);
        // Type 0 posts an image suspend and type 1 a media suspend. Any larger type fails before
        // posting.
        if (type > 1)
            return MOP_Fail("Invalid suspend type %lu (0=image, 1=media)", static_cast<ul>(type));
        u8 id = 0;
        const u16 status =
            type == 0 ? GIM_SuspendPost(&id, 0, static_cast<u16>(error), static_cast<u32>(buttons),
                                        GIMMOP_SuspendCallback)
                      : GIM_SuspendPostMedia(&id, 0, static_cast<u16>(error),
                                             static_cast<u32>(buttons), GIMMOP_SuspendCallback);
        if (status == 0)
            MOP_Printf(c, GIMMOP_CLASS, "The suspend ID is %lu\n", static_cast<ul>(id));
        return status;
    });
}

u16 GIMMOP_SuspendRemove(MopCmdContext c) {
    return MOP_CommandRun(c, "suspend remove", [](MopCmdContext) -> u16 {
        uword id = 0;
        MOP_ArgGet("suspend_id", &id);
        // The id is cut to 8 bits before removal, and GIM_SuspendRemove's status is the command's
        // result.
        return GIM_SuspendRemove(static_cast<u8>(id));
    });
}

u16 GIMMOP_SuspendDebug(MopCmdContext c) {
    return MOP_CommandRun(c, "suspend debug", [](MopCmdContext c) -> u16 {
        // The prompt table is printed before the header, bounded by both prompt_count and
        // GIM_PROMPT_INFO_MAX.
        for (u16 i = 0; i < g_gim.prompt_count && i < GIM_PROMPT_INFO_MAX; ++i) {
            const GimPromptInfo& p = g_gim.prompts[i];
            MOP_Printf(c, GIMMOP_CLASS, "GIMDATA_PromptInfo.PromptType     = %lu\n",
                       static_cast<ul>(p.kind));
            MOP_Printf(c, GIMMOP_CLASS, "GIMDATA_PromptInfo.PromptHandle   = %lu\n",
                       static_cast<ul>(p.slot));
            MOP_Printf(c, GIMMOP_CLASS, "GIMDATA_PromptInfo.Data           = %lu\n\n",
                       static_cast<ul>(p.key));
        }
        MOP_Printf(c, GIMMOP_CLASS, "-------------\n");
        MOP_Printf(c, GIMMOP_CLASS, "Suspend Debug\n");
        MOP_Printf(c, GIMMOP_CLASS, "-------------\n\n");
        if (g_gim.current == GIM_SUSPEND_END) {
            MOP_Printf(c, GIMMOP_CLASS, "Device is not current suspended\n");
            return 0;
        }
        MOP_Printf(c, GIMMOP_CLASS, "GIMDATA_SuspendQueueCurrentIndex = %lu\n",
                   static_cast<ul>(g_gim.current));
        MOP_Printf(c, GIMMOP_CLASS, "GIMDATA_SuspendQueueHeadIndex    = %lu\n",
                   static_cast<ul>(g_gim.head));
        MOP_Printf(c, GIMMOP_CLASS, "GIMDATA_SuspendQueueTailIndex    = %lu\n\n",
                   static_cast<ul>(g_gim.tail));
        MOP_Printf(c, GIMMOP_CLASS, "Suspend Queue\n");
        // Every queue element is printed, including those not linked into the queue.
        for (u8 i = 0; i < GIM_SUSPEND_QUEUE_SIZE; ++i) {
            const GimSuspendElement& e = g_gim.queue[i];
            MOP_Printf(c, GIMMOP_CLASS,
                       "%lu, Type:%lu, StringCode:%lu, Flags:0x%04lX, Data:%lu, NextIndex %lu\n",
                       static_cast<ul>(i), static_cast<ul>(e.type), static_cast<ul>(e.error),
                       static_cast<ul>(e.buttons), static_cast<ul>(e.data),
                       static_cast<ul>(e.next));
        }
        MOP_Printf(c, GIMMOP_CLASS, "%s\n", g_gim.text);
        return 0;
    });
}

// An operator's answer to the current suspend.
u16 GIMMOP_Answer(MopCmdContext c, const char* command, u32 mask) {
    // Unlike the other commands, this one begins and completes itself, so the two GIMDATA refusals
    // can get their own messages. Any other status, failures included, completes with 0.
    MOP_CommandBegin(c, command, 30, 0);
    const u16 status = GIMDATA_SuspendAnswer(mask);
    if (status == GIMDATA_NOT_SUSPENDED)
        return MOP_CommandComplete(c, MOP_UNDEFINED_ERROR, "Not currently suspended");
    if (status == GIMDATA_NOT_EXPECTED)
        return MOP_CommandComplete(c, MOP_UNDEFINED_ERROR, MDHMOP_NOT_EXPECTED, command);
    return MOP_CommandComplete(c, 0);
}

// Each answer passes its single button bit. "leave on" and "media removed" are two-word commands
// in the table, and "leave" alone also answers "leave on".
u16 GIMMOP_Resume(MopCmdContext c) {
    return GIMMOP_Answer(c, "resume", GIM_BUTTON_RESUME);
}
u16 GIMMOP_Release(MopCmdContext c) {
    return GIMMOP_Answer(c, "release", GIM_BUTTON_RELEASE);
}
u16 GIMMOP_Eject(MopCmdContext c) {
    return GIMMOP_Answer(c, "eject", GIM_BUTTON_EJECT);
}
u16 GIMMOP_Cancel(MopCmdContext c) {
    return GIMMOP_Answer(c, "cancel", GIM_BUTTON_CANCEL);
}
u16 GIMMOP_LeaveOn(MopCmdContext c) {
    return GIMMOP_Answer(c, "leave on", GIM_BUTTON_LEAVE_ON);
}
u16 GIMMOP_MediaRemoved(MopCmdContext c) {
    return GIMMOP_Answer(c, "media removed", GIM_BUTTON_MEDIA_REMOVED);
}

// ---- Properties ---------------------------------------------------------------------------------

u16 GIMMOP_Property(MopCmdContext c) {
    return MOP_CommandRun(c, "property", [](MopCmdContext c) -> u16 {
        GIMPROPERTY_ListPrint(c);
        return 0;
    });
}

// The trace of a property access by name, with its index when the property takes one.
void GIMMOP_PropertyTrace(const char* verb, u32 id, s32 index) {
    // An id with no name is not traced. The index is shown only for properties that take one.
    bool indexed = false;
    const char* name = GIMPROPERTY_NameGet(id, &indexed);
    if (name == nullptr)
        return;
    if (indexed)
        VBS_Printf(GIMMOP_DEBUG, "%s property %s (%ld), index %d\n", verb, name,
                   static_cast<sl>(id), static_cast<int>(index));
    else
        VBS_Printf(GIMMOP_DEBUG, "%s property %s (%ld)\n", verb, name, static_cast<sl>(id));
}

// The index defaults to 0. buffer[0] holds the value's length and the text follows it. For
// example, {5, 'h','e','l','l','o'} prints 'hello'. Lengths over 30 are cut at 30.
u16 GIMMOP_PropertyRead(MopCmdContext c) {
    return MOP_CommandRun(c, "property read", [](MopCmdContext c) -> u16 {
        uword number = 0;
        MOP_ArgGet("number", &number);
        const s32 index = static_cast<s32>(MOP_ArgValueOr("index", 0));
        const u32 id = static_cast<u32>(number);
        GIMMOP_PropertyTrace("Reading", id, index);
        u8 buffer[GIMMOP_PROPERTY_TEXT + 1] = {};
        const u16 status = GIMPROPERTY_Read(id, index, buffer, sizeof buffer);
        if (status != 0)
            return status;
        char text[GIMMOP_PROPERTY_TEXT + 1] = {};
        std::memcpy(text, buffer + 1,
                    buffer[0] < GIMMOP_PROPERTY_TEXT ? buffer[0] : GIMMOP_PROPERTY_TEXT);
        MOP_Printf(c, GIMMOP_CLASS, "Property %lu (%lu) value = '%s'\n", static_cast<ul>(id),
                   static_cast<ul>(index), text);
        return 0;
    });
}

// Index and value are both required here. A value longer than 30 characters is refused before any
// write. The length passed excludes the terminator.
u16 GIMMOP_PropertyWrite(MopCmdContext c) {
    return MOP_CommandRun(c, "property write", [](MopCmdContext) -> u16 {
        uword number = 0;
        uword index = 0;
        MOP_ArgGet("number", &number);
        MOP_ArgGet("index", &index);
        char value[GIMMOP_PROPERTY_TEXT + 2] = {};
        MOP_ArgStringGet("value", value, sizeof value);
        const std::size_t length = std::strlen(value);
        if (length > GIMMOP_PROPERTY_TEXT)
            return MOP_Fail("Property value is longer than %u characters",
                            static_cast<unsigned>(GIMMOP_PROPERTY_TEXT));
        const u32 id = static_cast<u32>(number);
        GIMMOP_PropertyTrace("Writing", id, static_cast<s32>(index));
        return GIMPROPERTY_Write(id, static_cast<s32>(index), reinterpret_cast<const u8*>(value),
                                 static_cast<u16>(length));
    });
}

// These are the keywords offered for the lamp's mode argument, which GIMMOP_Lamp does not read.
constexpr MopArgKeyword GIMMOP_LAMP_MODES[] = {
    {"off", "Lamp off", 0},
    {"on", "Lamp on", 1},
    {"flash", "Lamp flashing", 2},
};
constexpr MopArgDescriptor GIMMOP_LAMP_MODE = MOP_KEYWORD_LIST("lamp mode", GIMMOP_LAMP_MODES);

// clang-format off
constexpr MopCmdNode GIMMOP_COMMANDS[] = {
    MOP_KEY(1, "flush", F, GIMMOP_Flush, "Flush all jobs and reinitialize the device"),
    MOP_KEY(1, "gim", D, GIMMOP_Gim, "Display GIM status"),
    MOP_KEY(2,   "latch", D, GIMMOP_Latch, "Display status for all latches"),
    MOP_ARG(3,     "number", MOP_UNSIGNED_8, D, nullptr, "latch number"),
    MOP_KEY(4,       "trigger", D, GIMMOP_LatchTrigger, "Simulate the triggering of a latch"),
    MOP_KEY(2,   "drum", D, GIMMOP_Drum, "Display RCON Drum status"),
    MOP_KEY(3,     "error", D, GIMMOP_DrumError, "Force a drum RCON error state"),
    MOP_KEY(3,     "reset", D, GIMMOP_DrumReset, "Reset RCON drum state machine"),
    MOP_KEY(2,   "carriage", D, GIMMOP_Carriage, "Display RCON carriage status"),
    MOP_KEY(3,     "reset", D, GIMMOP_CarriageReset, "Reset RCON carriage state machine"),
    MOP_KEY(2,   "edge", D, GIMMOP_Edge, "Display RCON edge detect status"),
    MOP_KEY(3,     "reset", D, GIMMOP_EdgeReset, "Reset RCON edge detect state machine"),
    MOP_KEY(2,   "lamp", D, nullptr, "Control device warning lamps"),
    MOP_ARG(3,     "mask", MOP_HEXADECIMAL_16, D, nullptr, "Bitmask to determine lamps affected"),
    MOP_ARG(4,       "mode", GIMMOP_LAMP_MODE, D, GIMMOP_Lamp, "Display mode for the lamp"),
    MOP_KEY(2,   "cds", D, GIMMOP_Cds, "Display RCON cds status"),
    MOP_KEY(3,     "reset", D, GIMMOP_CdsReset, "Reset RCON cds state machine"),
    MOP_KEY(2,   "bypassprompt", D, nullptr, "Don't post prompts if I/O bypassed"),
    MOP_KEY(3,     "ignore", D, GIMMOP_BypassIgnore, "Don't post prompts if I/O bypassed"),
    MOP_KEY(1, "suspend", F, GIMMOP_Suspend, "Display current suspend info"),
    MOP_KEY(2,   "buttons", F, GIMMOP_SuspendButtons, "Display current suspend button info"),
    MOP_KEY(2,   "add", D, nullptr, "Add suspend to queue"),
    MOP_ARG(3,     "error_code", MOP_UNSIGNED_16, D, GIMMOP_SuspendAdd, "Error code associated with the suspend"),
    MOP_ARG(4,       "type", MOP_UNSIGNED_INTEGER, D, GIMMOP_SuspendAdd, "Prompt type 0=image, 1=media", MOP_OPTIONAL),
    MOP_ARG(5,         "buttons", MOP_UNSIGNED_INTEGER, D, GIMMOP_SuspendAdd, "Buttons associated with the suspend", MOP_OPTIONAL),
    MOP_KEY(2,   "remove", D, nullptr, "Remove suspend from queue"),
    MOP_ARG(3,     "suspend_id", MOP_UNSIGNED_8, D, GIMMOP_SuspendRemove, "Suspend ID to be removed"),
    MOP_KEY(2,   "debug", D, GIMMOP_SuspendDebug, "Display suspend debug info"),
    MOP_KEY(1, "resume", F, GIMMOP_Resume, "Suspend response: Resume current suspend"),
    MOP_KEY(1, "release", F, GIMMOP_Release, "Suspend response: Release media from current suspend"),
    MOP_KEY(1, "eject", F, GIMMOP_Eject, "Suspend response: Eject media from current suspend"),
    MOP_KEY(1, "cancel", F, GIMMOP_Cancel, "Suspend response: Cancel the current operation"),
    MOP_KEY(1, "leave", F, GIMMOP_LeaveOn, "Suspend response: Cancel the image, but leave media on the drum"),
    MOP_KEY(2,   "on", F, GIMMOP_LeaveOn, "Suspend response: Cancel the image, but leave media on the drum"),
    MOP_KEY(1, "media", F, nullptr, "Display current media settings"),
    MOP_KEY(2,   "removed", F, GIMMOP_MediaRemoved, "Suspend response: Acknowledge that media has been removed"),
    MOP_KEY(1, "property", D, GIMMOP_Property, "List out supported DCAPI properties"),
    MOP_KEY(2,   "read", D, nullptr, "Read a DCAPI property"),
    MOP_ARG(3,     "number", MOP_UNSIGNED_INTEGER, D, GIMMOP_PropertyRead, "property ID number"),
    MOP_ARG(4,       "index", MOP_INTEGER, D, GIMMOP_PropertyRead, "Index (unit offset)", MOP_OPTIONAL),
    MOP_KEY(2,   "write", D, nullptr, "write a DCAPI property value"),
    MOP_ARG(3,     "number", MOP_UNSIGNED_INTEGER, D, nullptr, "property ID number"),
    MOP_ARG(4,       "index", MOP_INTEGER, D, nullptr, "Index (unit offset)"),
    MOP_ARG(5,         "value", MOP_STRING, D, GIMMOP_PropertyWrite, "value"),
};
// clang-format on
static_assert(std::size(GIMMOP_COMMANDS) == 44);

} // namespace

// The size is passed in bytes, for 44 nodes. Each node's first number is its word's depth in the
// command: "gim", then "drum" at 2, then "reset" at 3.
void GIMMOP_CommandsRegister() {
    MOP_NodesRegister(GIMMOP_COMMANDS, sizeof GIMMOP_COMMANDS);
}
