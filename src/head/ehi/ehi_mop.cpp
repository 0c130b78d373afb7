// The head diagnostic console: its command tree and handlers, the queue of
// commands and the task "EHIMNT" that runs them one at a time, with the
// focus and write laser polls and the stroke profile's wait.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_mop.h"
#include "head/ehi/ehi_mopcmd.h"
#include "head/ehi/ehi_private.h"

namespace {

// File tag for this file's fatal reports.
constexpr const char* EHIMOP_FILE = "Src\\EHIMOP";
// Each queue message is two words, the request pointer and its start function, matching the two
// words per entry the console queue was created with.
constexpr UNSIGNED EHIMOP_WORDS = 2;
// Ticks each focus or laser poll waits for a lost link before asking the head again, so this wait
// also spaces the polls.
constexpr UNSIGNED EHIMOP_POLL_TICKS = 2;
// Converts a request's limit in seconds to ticks for the stroke profile wait: a limit of 3 waits
// 60 ticks.
constexpr UNSIGNED EHIMOP_TICKS_PER_SECOND = 20;
// With this width, the pair checks accept pairs 0 to 119 and the spot check accepts offsets 0 to
// 239.
constexpr u16 EHIMOP_STROKE_WIDTH_DEFAULT = 240;
// Posted when an optional value is absent. EHIMOP_HeadBp sends this 16-bit form for a missing
// current, and EHIMOP_HeadStatusLvd uses it for a missing value. EHIMOP_HeadStatsBp sends the
// 32-bit form below.
constexpr u32 EHIMOP_NONE_16 = 0xFFFF;
constexpr u32 EHIMOP_NONE_32 = 0xFFFFFFFF;
// Access levels of the command nodes; the debug, flatten and stream nodes use D.
constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 D = MOP_ACCESS_DEVELOPER;

// The console queue, set once by EHIMOP_QueueSet and read by every EHIMOP_CommandQueue; it is null
// until then.
NU_QUEUE* g_queue;
// Set from each received message and cleared to null once that command ends.
EhiMopRequest* g_current; // the command the task runs

// Every kernel call that must not fail ends here. The STATUS is narrowed to 16 bits for the
// report, and the restart is warm.
void EHIMOP_Fatal(STATUS status, u32 line) {
    ERR_FatalErrorAt(static_cast<u16>(status), ERR_RESTART_WARM, "ERR_NUC_NOFAIL()", EHIMOP_FILE,
                     line);
}

// ---- Handlers' helpers --------------------------------------------------------------------------

u16 EHIMOP_OutOfRange(MopCmdContext context) {
    // Nothing is queued, so no request is allocated and the console gets only this message.
    MOP_ErrorPrint(context, "Parameter out of range");
    return 0;
}

// Queues a command with its mode, values, protocol-0 code and an extra count.
u16 EHIMOP_Post(MopCmdContext context, EhiMopStart start, u8 mode, u32 v0 = 0, u32 v1 = 0,
                u32 v2 = 0, u8 code = 0, u16 count = 0) {
    // The new request is zeroed, so fields not set here, such as limit, start at 0.
    EhiMopRequest* request = EHIMOP_RequestNew(context);
    request->mode = mode;
    request->value[0] = v0;
    request->value[1] = v1;
    request->value[2] = v2;
    request->code = code;
    request->count = count;
    // Queuing can still fail on a full queue. EHIMOP_CommandQueue then prints the error and frees
    // the request, and this function still returns 0.
    EHIMOP_CommandQueue(request, start);
    return 0;
}

// Narrows the console's word-sized value to 32 bits.
u32 EHIMOP_Arg(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// Reads the same bits as signed, so a negative integer such as -500 comes back as -500 instead of
// a large unsigned value.
s32 EHIMOP_SignedArg(const char* name) {
    return static_cast<s32>(EHIMOP_Arg(name));
}

// Returns `absent` when the optional argument was not given; for example, EHIMOP_FocusCal gets 7
// for a bare "focus cal".
u32 EHIMOP_ArgOr(const char* name, u32 absent) {
    return static_cast<u32>(MOP_ArgValueOr(name, absent));
}

// The stroke width the handlers check against: 240 when it cannot be read.
u16 EHIMOP_StrokeWidth() {
    // The fallback keeps the pair and offset range checks working when the width read fails.
    u16 width = 0;
    return EHI_StrokeWidthGet(&width) == 0 ? width : EHIMOP_STROKE_WIDTH_DEFAULT;
}

// ---- Keyword lists ------------------------------------------------------------------------------

// clang-format off
constexpr MopArgKeyword EHIMOP_FOCUS_MODES[] = {
    {"init",  "Focus init",  ZEH_FOCUS_INIT},
    {"learn", "Focus learn", ZEH_FOCUS_LEARN},
    {"hold",  "Focus hold",  ZEH_FOCUS_HOLD},
    {"on",    "Focus on",    ZEH_FOCUS_ON},
    {"off",   "Focus off",   ZEH_FOCUS_OFF},
};
// These values are posted as the request mode. A bare "focus cal" posts 7, which none of these
// keywords uses.
constexpr MopArgKeyword EHIMOP_CAL_MODES[] = {
    {"error",   "Focus error calibration",   11},
    {"fhead",   "Focus head calibration",    9},
    {"fshift",  "Focus shift calibration",   8},
    {"reflect", "Surface reflectivity",      12},
};
constexpr MopArgKeyword EHIMOP_ON_OFF_FOCUS[] = {
    {"on",  "Focus laser on",  ZEH_FOCUS_LASER_ON},
    {"off", "Focus laser off", ZEH_FOCUS_LASER_OFF},
};
// The chosen value goes in value[0], with protocol-0 code 0x34 and a count of 120.
constexpr MopArgKeyword EHIMOP_BP_MODES[] = {
    {"on",   "Beam positioning on",   3},
    {"hold", "Beam positioning hold", 2},
    {"off",  "Beam positioning off",  0},
};
// These fill items 2 to 4 of the debug numbering, in which stack is 0, interrupt is 1, and
// structure through stats are 5 to 10.
constexpr MopArgKeyword EHIMOP_TRACE_ITEMS[] = {
    {"enable",  "Enable the trace",  2},
    {"disable", "Disable the trace", 3},
    {"dump",    "Dump the trace",    4},
};
constexpr MopArgKeyword EHIMOP_EDGE_MODES[] = {
    {"on",  "Edge detect on",  ZEH_EDGE_STANDARD},
    {"off", "Edge detect off", ZEH_EDGE_OFF},
};
constexpr MopArgKeyword EHIMOP_INSTALL_MODES[] = {
    {"on",  "Install mode on",  ZEH_POSITION_INSTALL_ON},
    {"off", "Install mode off", ZEH_POSITION_INSTALL_OFF},
};
// Posted as the mode of EHIMOPCMD_HeadMask. Its other modes are 0, from a bare "head mask", and 3,
// from "save".
constexpr MopArgKeyword EHIMOP_MASK_MODES[] = {
    {"on",  "Mask the flags",   2},
    {"off", "Unmask the flags", 1},
};
// A bare "head nvs" posts EHIPRM_GROUP_ALL instead of one of these group numbers.
constexpr MopArgKeyword EHIMOP_NVS_GROUPS[] = {
    {"head",       "Head parameters",       0},
    {"hdp",        "HDP parameters",        1},
    {"hdm",        "HDM parameters",        2},
    {"servo_stat", "Servo stat parameters", 7},
    {"hms",        "HMS parameters",        8},
};
// A bare "head power" posts mode 0, which none of these keywords uses.
constexpr MopArgKeyword EHIMOP_POWER_MODES[] = {
    {"pulse", "Pulse power",          1},
    {"full",  "Full power",           2},
    {"off",   "Power off",            6},
    {"all",   "All channels",         4},
    {"sum",   "Sum of all channels",  7},
};
constexpr MopArgKeyword EHIMOP_RESET_MODES[] = {
    {"lvd",   "Reset the LVD",      1},
    {"dtd",   "Reset the DTD",      2},
    {"abort", "Abort",              3},
};
// Unlike the other lists, these values are protocol-0 codes themselves: EHIMOP_HeadSample posts
// the chosen value as the request's code.
constexpr MopArgKeyword EHIMOP_SAMPLES[] = {
    {"laser", "Laser power",     0x26},
    {"bp",    "Beam positioning", 0x33},
    {"focus", "Focus",           0x2C},
    {"edge",  "Edge detect",     0x3A},
    {"lpos",  "Lens position",   0x62},
};
// A bare "head status" posts mode 0.
constexpr MopArgKeyword EHIMOP_STATUS_MODES[] = {
    {"focus", "Focus status",            1},
    {"dtd",   "DTD status",              2},
    {"bp",    "Beam positioning status", 3},
};
constexpr MopArgKeyword EHIMOP_STREAM_MODES[] = {
    {"on",  "Status stream on",  1},
    {"off", "Status stream off", 0},
};
constexpr MopArgKeyword EHIMOP_LASER_MODES[] = {
    {"on",      "Write laser on",      ZEH_LASER_ON},
    {"idle",    "Write laser idle",    ZEH_LASER_IDLE},
    {"standby", "Write laser standby", ZEH_LASER_STANDBY},
    {"off",     "Write laser off",     ZEH_LASER_OFF},
};
// Posted as the mode. value[0] is 0 for "shutter open" or "shutter close", and 1 when "hw"
// follows.
constexpr MopArgKeyword EHIMOP_SHUTTER_MODES[] = {
    {"open",  "Open the shutter",  1},
    {"close", "Close the shutter", 0},
};
// clang-format on

constexpr MopArgDescriptor EHIMOP_FOCUS_MODE = MOP_KEYWORD_LIST("focus mode", EHIMOP_FOCUS_MODES);
constexpr MopArgDescriptor EHIMOP_CAL_MODE = MOP_KEYWORD_LIST("cal mode", EHIMOP_CAL_MODES);
constexpr MopArgDescriptor EHIMOP_FOCUS_LASER =
    MOP_KEYWORD_LIST("focus laser", EHIMOP_ON_OFF_FOCUS);
constexpr MopArgDescriptor EHIMOP_BP_MODE = MOP_KEYWORD_LIST("bp mode", EHIMOP_BP_MODES);
// EHIMOP_DebugTrace reads this argument as "trace item", the name its node gives it, not by this
// label. The "sample" list below is read as "sample kind" in the same way.
constexpr MopArgDescriptor EHIMOP_TRACE_ITEM = MOP_KEYWORD_LIST("trace", EHIMOP_TRACE_ITEMS);
constexpr MopArgDescriptor EHIMOP_EDGE_MODE = MOP_KEYWORD_LIST("edge mode", EHIMOP_EDGE_MODES);
constexpr MopArgDescriptor EHIMOP_INSTALL_MODE =
    MOP_KEYWORD_LIST("install mode", EHIMOP_INSTALL_MODES);
constexpr MopArgDescriptor EHIMOP_MASK_MODE = MOP_KEYWORD_LIST("mask mode", EHIMOP_MASK_MODES);
constexpr MopArgDescriptor EHIMOP_NVS_GROUP = MOP_KEYWORD_LIST("nvs group", EHIMOP_NVS_GROUPS);
constexpr MopArgDescriptor EHIMOP_POWER_MODE = MOP_KEYWORD_LIST("power mode", EHIMOP_POWER_MODES);
constexpr MopArgDescriptor EHIMOP_RESET_MODE = MOP_KEYWORD_LIST("reset mode", EHIMOP_RESET_MODES);
constexpr MopArgDescriptor EHIMOP_SAMPLE = MOP_KEYWORD_LIST("sample", EHIMOP_SAMPLES);
constexpr MopArgDescriptor EHIMOP_STATUS_MODE =
    MOP_KEYWORD_LIST("status mode", EHIMOP_STATUS_MODES);
constexpr MopArgDescriptor EHIMOP_STREAM_MODE =
    MOP_KEYWORD_LIST("stream mode", EHIMOP_STREAM_MODES);
constexpr MopArgDescriptor EHIMOP_LASER_MODE = MOP_KEYWORD_LIST("laser mode", EHIMOP_LASER_MODES);
constexpr MopArgDescriptor EHIMOP_SHUTTER_MODE =
    MOP_KEYWORD_LIST("shutter mode", EHIMOP_SHUTTER_MODES);

// ---- Handlers -----------------------------------------------------------------------------------

u16 EHIMOP_Focus(MopCmdContext c) {
    // The chosen keyword's value becomes the request mode.
    return EHIMOP_Post(c, EHIMOPCMD_Focus, static_cast<u8>(EHIMOP_Arg("focus mode")));
}

u16 EHIMOP_FocusCal(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_FocusCal, static_cast<u8>(EHIMOP_ArgOr("cal mode", 7)));
}

u16 EHIMOP_FocusLaser(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_FocusLaser, static_cast<u8>(EHIMOP_Arg("focus laser")));
}

u16 EHIMOP_FocusLposOn(MopCmdContext c) {
    // Lens position in um; only -500 to 500 is accepted.
    const s32 position = EHIMOP_SignedArg("lens position");
    if (position < -500 || position > 500) {
        return EHIMOP_OutOfRange(c);
    }
    // value[0] is 2 and value[1] carries the position narrowed to 16 bits, so -500 travels as
    // 0xFE0C (65036). "lpos off" sends value[0] 1 with the same code 0x67.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, 2, static_cast<u16>(position), 0, 0x67);
}

u16 EHIMOP_FocusLposOff(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, 1, 0, 0, 0x67);
}

u16 EHIMOP_FocusPosition(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_FocusPosition, 0);
}

u16 EHIMOP_Head(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Head, 0);
}

u16 EHIMOP_HeadVersion(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Head, 1);
}

u16 EHIMOP_HeadBp(MopCmdContext c) {
    // 0xFFFF means no current was given. A given pseudo-float is checked as thousandths: 0 to 5000
    // covers the help's 0 to 5 A.
    u32 current = EHIMOP_NONE_16;
    if (MOP_ArgPresent("bp current")) {
        const s32 value = EHIMOP_SignedArg("bp current");
        if (value < 0 || value > 5000) {
            return EHIMOP_OutOfRange(c);
        }
        current = static_cast<u32>(value);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, current, 0, 0, 0x35);
}

u16 EHIMOP_HeadBpMode(MopCmdContext c) {
    // The mode keyword's value goes in value[0], and the count 120 is carried in the request.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, EHIMOP_Arg("bp mode"), 0, 0, 0x34, 120);
}

// Every debug query shares protocol-0 code 0x61. The item in value[0] picks the query, and first
// and second carry its operands in value[1] and value[2].
u16 EHIMOP_Debug(MopCmdContext c, u32 item, u32 first, u32 second) {
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, item, first, second, 0x61);
}

u16 EHIMOP_DebugStack(MopCmdContext c) {
    return EHIMOP_Debug(c, 0, 0, 0);
}
u16 EHIMOP_DebugInterrupt(MopCmdContext c) {
    return EHIMOP_Debug(c, 1, 0, 0);
}
u16 EHIMOP_DebugTrace(MopCmdContext c) {
    return EHIMOP_Debug(c, EHIMOP_Arg("trace item"), 0, 0);
}
u16 EHIMOP_DebugStructure(MopCmdContext c) {
    const u32 index = EHIMOP_Arg("index");
    // The index must fit in one byte.
    if (index > 255) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Debug(c, 5, index, 0);
}
u16 EHIMOP_DebugArea(MopCmdContext c, u32 item) {
    const u32 address = EHIMOP_Arg("address");
    const u32 size = EHIMOP_Arg("size");
    // Allows addresses up to 65535 and at most 60 bytes per query. The check is shared by ram,
    // bank and nvs, which differ only in item 6, 7 or 8.
    if (address > 65535 || size > 60) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Debug(c, item, address, size);
}
u16 EHIMOP_DebugRam(MopCmdContext c) {
    return EHIMOP_DebugArea(c, 6);
}
u16 EHIMOP_DebugBank(MopCmdContext c) {
    return EHIMOP_DebugArea(c, 7);
}
u16 EHIMOP_DebugNvs(MopCmdContext c) {
    return EHIMOP_DebugArea(c, 8);
}
u16 EHIMOP_DebugHeap(MopCmdContext c) {
    return EHIMOP_Debug(c, 9, 0, 0);
}
u16 EHIMOP_DebugStats(MopCmdContext c) {
    return EHIMOP_Debug(c, 10, 0, 0);
}

u16 EHIMOP_HeadEdge(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadEdge, static_cast<u8>(EHIMOP_Arg("edge mode")));
}

u16 EHIMOP_HeadFlatten(MopCmdContext c) {
    // Scale defaults to 100 and must fit in 16 bits.
    const u32 scale = EHIMOP_ArgOr("scale", 100);
    if (scale > 65535) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, scale, 0, 0, 0x58);
}

u16 EHIMOP_HeadInstall(MopCmdContext c) {
    // Thickness defaults to 0 and must fit in 16 bits. The install keyword becomes the mode and
    // the thickness goes in value[0].
    const u32 thickness = EHIMOP_ArgOr("thickness", 0);
    if (thickness > 65535) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_HeadInstall, static_cast<u8>(EHIMOP_Arg("install mode")),
                       thickness);
}

u16 EHIMOP_HeadInterval(MopCmdContext c) {
    // The interval must fit in one byte; 0 is accepted.
    const u32 seconds = EHIMOP_Arg("seconds");
    if (seconds > 255) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, seconds, 0, 0, 0x22);
}

u16 EHIMOP_HeadMask(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadMask, 0);
}

u16 EHIMOP_HeadMaskSave(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadMask, 3, 0);
}

// Sets one bit per flag number: numbers 3 and 5 give mask 0x28, and a repeated number sets the
// same bit again. Any number over 24 rejects the whole command before anything is queued. With no
// numbers, the mask stays 0.
u16 EHIMOP_HeadMaskSet(MopCmdContext c) {
    u32 mask = 0;
    const u16 count = MOP_ArgCount("mask number");
    for (u16 i = 0; i < count; ++i) {
        uword number = 0;
        MOP_ArgGetN("mask number", &number, i);
        if (number > 24) {
            return EHIMOP_OutOfRange(c);
        }
        mask |= 1u << number;
    }
    return EHIMOP_Post(c, EHIMOPCMD_HeadMask, static_cast<u8>(EHIMOP_Arg("mask mode")), mask);
}

u16 EHIMOP_HeadNvs(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadNvs,
                       static_cast<u8>(EHIMOP_ArgOr("nvs group", EHIPRM_GROUP_ALL)));
}

u16 EHIMOP_HeadNvsChecksum(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadNvsChecksum, 0);
}

u16 EHIMOP_HeadPower(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadPower, static_cast<u8>(EHIMOP_ArgOr("power mode", 0)));
}

u16 EHIMOP_HeadReset(MopCmdContext c) {
    // The reset keyword's value goes in value[0] with code 0x20.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, EHIMOP_Arg("reset mode"), 0, 0, 0x20);
}

u16 EHIMOP_HeadSample(MopCmdContext c) {
    // The sample keyword's value is the code itself, and all values are 0.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, 0, 0, 0, static_cast<u8>(EHIMOP_Arg("sample kind")));
}

u16 EHIMOP_HeadStatsDtd(MopCmdContext c) {
    // Shares code 0x51 with EHIMOP_HeadStatsBp; mode 0 here and mode 1 there tell the two apart.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, EHIMOP_Arg("laser on time"), 0, 0, 0x51);
}

u16 EHIMOP_HeadStatsBp(MopCmdContext c) {
    // 0xFFFFFFFF means no hold current was given. A given one is checked as 0 to 5000 thousandths,
    // like "head bp".
    u32 current = EHIMOP_NONE_32;
    if (MOP_ArgPresent("hold current")) {
        const s32 value = EHIMOP_SignedArg("hold current");
        if (value < 0 || value > 5000) {
            return EHIMOP_OutOfRange(c);
        }
        current = static_cast<u32>(value);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 1, current, 0, 0, 0x51);
}

u16 EHIMOP_HeadStatsMedia(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadStatsMedia, 0);
}

u16 EHIMOP_HeadStatsMediaInit(MopCmdContext c) {
    const u32 first = EHIMOP_Arg("first");
    // A missing last means a single slot: "init 3" resets slots 3 to 3. Both ends must lie within
    // 1 to EHI_MEDIA_SLOTS, and last must not come before first.
    const u32 last = EHIMOP_ArgOr("last", first);
    if (first < 1 || first > EHI_MEDIA_SLOTS || last < first || last > EHI_MEDIA_SLOTS) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_HeadStatsMediaInit, 0, first, last);
}

u16 EHIMOP_HeadStatus(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_HeadStatus, static_cast<u8>(EHIMOP_ArgOr("status mode", 0)));
}

u16 EHIMOP_HeadStatusLvd(MopCmdContext c) {
    // Register defaults to 0 and value to 0xFFFF. That default passes the check below, so a
    // missing value is posted as 65535.
    const u32 reg = EHIMOP_ArgOr("register", 0);
    const u32 value = EHIMOP_ArgOr("value", EHIMOP_NONE_16);
    if (reg > 17 || value > 65535) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_HeadStatusLvd, 0, reg, value);
}

u16 EHIMOP_HeadStream(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, EHIMOP_Arg("stream mode"), 0, 0, 0x55);
}

u16 EHIMOP_Laser(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Laser, 0);
}

u16 EHIMOP_LaserMode(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_LaserMode, static_cast<u8>(EHIMOP_Arg("laser mode")));
}

u16 EHIMOP_LaserCurrent(MopCmdContext c) {
    const s32 current = EHIMOP_SignedArg("amperes");
    // Accepts 0 to 60000 thousandths, the help's 0 to 60 A.
    if (current < 0 || current > 60000) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, static_cast<u32>(current), 0, 0, 0x28);
}

u16 EHIMOP_LaserShip(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, 0, 0, 0, 0x2F);
}

u16 EHIMOP_LaserTest(MopCmdContext c) {
    // Mode 1 with code 0x27; the count field carries EHIMOP_TIMEOUT_LASER_TEST.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 1, 0, 0, 0, 0x27, EHIMOP_TIMEOUT_LASER_TEST);
}

// The bounds match the help's -32.767 to 32.767 %, read as thousandths.
bool EHIMOP_Percent(s32 value) {
    return value >= -32767 && value <= 32767;
}

u16 EHIMOP_Scorr(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Scorr, 0);
}

u16 EHIMOP_ScorrPair(MopCmdContext c) {
    const u32 pair = EHIMOP_Arg("pixel pair");
    // Pixels are addressed in pairs, so with width 240 the pair must be 0 to 119.
    if (pair >= EHIMOP_StrokeWidth() / 2u) {
        return EHIMOP_OutOfRange(c);
    }
    if (!MOP_ArgPresent("correction")) {
        // Without a correction the pair is posted in mode 1; with one, it is posted in mode 2.
        return EHIMOP_Post(c, EHIMOPCMD_Scorr, 1, pair);
    }
    const s32 value = EHIMOP_SignedArg("correction");
    if (!EHIMOP_Percent(value)) {
        return EHIMOP_OutOfRange(c);
    }
    // The correction is divided by 10, truncating toward zero, then narrowed to 16 bits: -12345
    // becomes -1234 and is sent as 64302.
    return EHIMOP_Post(c, EHIMOPCMD_Scorr, 2, pair, static_cast<u32>(static_cast<u16>(value / 10)));
}

u16 EHIMOP_ScorrInit(MopCmdContext c) {
    // Both default to 0 and go unscaled, unlike the pair correction, which is divided by 10.
    const s32 value = static_cast<s32>(EHIMOP_ArgOr("scorr value", 0));
    const s32 slope = static_cast<s32>(EHIMOP_ArgOr("slope", 0));
    if (!EHIMOP_Percent(value) || !EHIMOP_Percent(slope)) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Scorr, 3, static_cast<u32>(value), static_cast<u32>(slope));
}

u16 EHIMOP_ScorrSave(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Scorr, 4);
}

u16 EHIMOP_Shutter(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Shutter, static_cast<u8>(EHIMOP_Arg("shutter mode")), 0);
}

u16 EHIMOP_ShutterHw(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Shutter, static_cast<u8>(EHIMOP_Arg("shutter mode")), 1);
}

u16 EHIMOP_Spot(MopCmdContext c) {
    const u32 offset = EHIMOP_Arg("offset");
    const u32 width = EHIMOP_ArgOr("width", 2);
    // The offset must lie inside the stroke, 0 to 239 with the default width. The width must be 1,
    // 2 or 4 and defaults to 2.
    if (offset >= EHIMOP_StrokeWidth() || (width != 1 && width != 2 && width != 4)) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, offset, width, 0, 0x3F);
}

u16 EHIMOP_SpotFull(MopCmdContext c) {
    // Full and off share code 0x3B, with value[0] 1 for full and 0 for off.
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, 1, 0, 0, 0x3B);
}

u16 EHIMOP_SpotOff(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Simple, 0, 0, 0, 0, 0x3B);
}

u16 EHIMOP_Stroke(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Stroke, 0);
}

u16 EHIMOP_StrokeConfig(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Stroke, 1);
}

u16 EHIMOP_StrokePair(MopCmdContext c) {
    const u32 pair = EHIMOP_Arg("pixel pair");
    if (pair >= EHIMOP_StrokeWidth() / 2u) {
        return EHIMOP_OutOfRange(c);
    }
    if (!MOP_ArgPresent("stroke value")) {
        // Mode 2 reads the pair; mode 3 writes it with a value from 1 to 33.
        return EHIMOP_Post(c, EHIMOPCMD_Stroke, 2, pair);
    }
    const u32 value = EHIMOP_Arg("stroke value");
    if (value < 1 || value > 33) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Stroke, 3, pair, value);
}

u16 EHIMOP_StrokeInit(MopCmdContext c) {
    // A bare "stroke init" uses 33, the top of the allowed 1 to 33.
    const u32 value = EHIMOP_ArgOr("initial value", 33);
    if (value < 1 || value > 33) {
        return EHIMOP_OutOfRange(c);
    }
    return EHIMOP_Post(c, EHIMOPCMD_Stroke, 4, value);
}

u16 EHIMOP_StrokeSave(MopCmdContext c) {
    return EHIMOP_Post(c, EHIMOPCMD_Stroke, 5);
}

u16 EHIMOP_StrokeProfile(MopCmdContext c) {
    // Mode 6. EHIMOP_ProfileWait later waits up to request->limit seconds before each call to
    // EHIMOPCMD_ProfileSample.
    return EHIMOP_Post(c, EHIMOPCMD_Stroke, 6);
}

// ---- The block ----------------------------------------------------------------------------------

// clang-format off
constexpr MopCmdNode EHIMOP_Commands[] = {
    MOP_KEY(1, "focus", F, nullptr, "Exposure head focus commands"),
    MOP_KEY(2,   "cal", F, EHIMOP_FocusCal, "Focus calibration"),
    MOP_ARG(3,     "cal mode", EHIMOP_CAL_MODE, F, EHIMOP_FocusCal, "Calibration mode", MOP_OPTIONAL),
    MOP_KEY(2,   "laser", F, nullptr, "Focus laser"),
    MOP_ARG(3,     "focus laser", EHIMOP_FOCUS_LASER, F, EHIMOP_FocusLaser, "Focus laser mode"),
    MOP_KEY(2,   "lpos", F, nullptr, "Focus lens position"),
    MOP_KEY(3,     "on", F, nullptr, "Hold the lens at a position"),
    MOP_ARG(4,       "lens position", MOP_INTEGER, F, EHIMOP_FocusLposOn, "Lens position in um (-500 to 500)"),
    MOP_KEY(3,     "off", F, EHIMOP_FocusLposOff, "Release the lens"),
    MOP_KEY(2,   "position", F, EHIMOP_FocusPosition, "Focus position of the head"),
    MOP_ARG(2,   "focus mode", EHIMOP_FOCUS_MODE, F, EHIMOP_Focus, "Focus mode"),
    MOP_KEY(1, "head", F, EHIMOP_Head, "Exposure head commands"),
    MOP_KEY(2,   "bp", F, EHIMOP_HeadBp, "Beam positioning"),
    MOP_ARG(3,     "bp mode", EHIMOP_BP_MODE, F, EHIMOP_HeadBpMode, "Beam positioning mode"),
    MOP_ARG(3,     "bp current", MOP_PSEUDO_FLOAT, F, EHIMOP_HeadBp, "Hold current in A (0 to 5)"),
    MOP_KEY(2,   "debug", D, nullptr, "Head debug queries"),
    MOP_KEY(3,     "stack", D, EHIMOP_DebugStack, "Head stack"),
    MOP_KEY(3,     "interrupt", D, EHIMOP_DebugInterrupt, "Head interrupts"),
    MOP_KEY(3,     "trace", D, nullptr, "Head trace"),
    MOP_ARG(4,       "trace item", EHIMOP_TRACE_ITEM, D, EHIMOP_DebugTrace, "Trace action"),
    MOP_KEY(3,     "structure", D, nullptr, "Head structure"),
    MOP_ARG(4,       "index", MOP_UNSIGNED_INTEGER, D, EHIMOP_DebugStructure, "Structure index (0 to 255)"),
    MOP_KEY(3,     "ram", D, nullptr, "Head RAM"),
    MOP_ARG(4,       "address", MOP_UNSIGNED_INTEGER, D, nullptr, "Address (0 to 65535)"),
    MOP_ARG(5,         "size", MOP_UNSIGNED_INTEGER, D, EHIMOP_DebugRam, "Bytes (0 to 60)"),
    MOP_KEY(3,     "bank", D, nullptr, "Head bank"),
    MOP_ARG(4,       "address", MOP_UNSIGNED_INTEGER, D, nullptr, "Offset (0 to 65535)"),
    MOP_ARG(5,         "size", MOP_UNSIGNED_INTEGER, D, EHIMOP_DebugBank, "Bytes (0 to 60)"),
    MOP_KEY(3,     "nvs", D, nullptr, "Head NVS"),
    MOP_ARG(4,       "address", MOP_UNSIGNED_INTEGER, D, nullptr, "Offset (0 to 65535)"),
    MOP_ARG(5,         "size", MOP_UNSIGNED_INTEGER, D, EHIMOP_DebugNvs, "Bytes (0 to 60)"),
    MOP_KEY(3,     "heap", D, EHIMOP_DebugHeap, "Head heap"),
    MOP_KEY(3,     "stats", D, EHIMOP_DebugStats, "Head statistics"),
    MOP_KEY(2,   "edge", F, nullptr, "Edge detect"),
    MOP_ARG(3,     "edge mode", EHIMOP_EDGE_MODE, F, EHIMOP_HeadEdge, "Edge detect mode"),
    MOP_KEY(2,   "flatten", D, EHIMOP_HeadFlatten, "Flatten the stroke"),
    MOP_ARG(3,     "scale", MOP_UNSIGNED_INTEGER, D, EHIMOP_HeadFlatten, "Scale (0 to 65535)", MOP_OPTIONAL),
    MOP_KEY(2,   "install", F, nullptr, "Head installation mode"),
    MOP_ARG(3,     "install mode", EHIMOP_INSTALL_MODE, F, EHIMOP_HeadInstall, "Installation mode"),
    MOP_ARG(4,       "thickness", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadInstall, "Media thickness", MOP_OPTIONAL),
    MOP_KEY(2,   "interval", F, nullptr, "Head status interval"),
    MOP_ARG(3,     "seconds", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadInterval, "Interval in seconds (0 to 255)"),
    MOP_KEY(2,   "mask", F, EHIMOP_HeadMask, "Head status flags"),
    MOP_KEY(3,     "save", F, EHIMOP_HeadMaskSave, "Save the status mask"),
    MOP_ARG(3,     "mask mode", EHIMOP_MASK_MODE, F, nullptr, "Mask or unmask"),
    MOP_ARG(4,       "mask number", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadMaskSet, "Flag numbers (0 to 24)", MOP_CONTINUATION),
    MOP_KEY(2,   "nvs", F, EHIMOP_HeadNvs, "Load the head's NVS parameters"),
    MOP_KEY(3,     "checksum", F, EHIMOP_HeadNvsChecksum, "Commit the head's NVS checksums"),
    MOP_ARG(3,     "nvs group", EHIMOP_NVS_GROUP, F, EHIMOP_HeadNvs, "Parameter group"),
    MOP_KEY(2,   "power", F, EHIMOP_HeadPower, "Head power calculation"),
    MOP_ARG(3,     "power mode", EHIMOP_POWER_MODE, F, EHIMOP_HeadPower, "Power mode"),
    MOP_KEY(2,   "reset", F, MOP_AliasExpand, "reset head"),
    MOP_ARG(3,     "reset mode", EHIMOP_RESET_MODE, F, EHIMOP_HeadReset, "Reset mode"),
    MOP_KEY(2,   "sample", F, nullptr, "Head samples"),
    MOP_ARG(3,     "sample kind", EHIMOP_SAMPLE, F, EHIMOP_HeadSample, "What to sample"),
    MOP_KEY(2,   "stats", F, nullptr, "Head statistics"),
    MOP_KEY(3,     "dtd", F, nullptr, "Laser on time"),
    MOP_ARG(4,       "laser on time", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadStatsDtd, "Seconds"),
    MOP_KEY(3,     "bp", F, EHIMOP_HeadStatsBp, "Beam positioning hold current"),
    MOP_ARG(4,       "hold current", MOP_PSEUDO_FLOAT, F, EHIMOP_HeadStatsBp, "Hold current in A (0 to 5)", MOP_OPTIONAL),
    MOP_KEY(3,     "media", F, EHIMOP_HeadStatsMedia, "Head media statistics"),
    MOP_KEY(4,       "init", F, nullptr, "Reset the media statistics"),
    MOP_ARG(5,         "first", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadStatsMediaInit, "First HDM slot (1 to 16)"),
    MOP_ARG(6,           "last", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadStatsMediaInit, "Last HDM slot", MOP_OPTIONAL),
    MOP_KEY(2,   "status", F, EHIMOP_HeadStatus, "Head status"),
    MOP_KEY(3,     "lvd", F, EHIMOP_HeadStatusLvd, "LVD registers"),
    MOP_ARG(4,       "register", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadStatusLvd, "Register (0 to 17)", MOP_OPTIONAL),
    MOP_ARG(5,         "value", MOP_UNSIGNED_INTEGER, F, EHIMOP_HeadStatusLvd, "Value (0 to 65535)", MOP_OPTIONAL),
    MOP_ARG(3,     "status mode", EHIMOP_STATUS_MODE, F, EHIMOP_HeadStatus, "Status of"),
    MOP_KEY(2,   "stream", D, nullptr, "Head status stream"),
    MOP_ARG(3,     "stream mode", EHIMOP_STREAM_MODE, D, EHIMOP_HeadStream, "Stream mode"),
    MOP_KEY(2,   "version", F, EHIMOP_HeadVersion, "Head versions"),
    MOP_KEY(1, "laser", F, EHIMOP_Laser, "Write laser commands"),
    MOP_KEY(2,   "current", F, nullptr, "Write laser current"),
    MOP_ARG(3,     "amperes", MOP_PSEUDO_FLOAT, F, EHIMOP_LaserCurrent, "Current in A (0 to 60)"),
    MOP_KEY(2,   "ship", F, EHIMOP_LaserShip, "Save the laser self-test"),
    MOP_KEY(2,   "test", F, EHIMOP_LaserTest, "Laser self-test"),
    MOP_ARG(2,   "laser mode", EHIMOP_LASER_MODE, F, EHIMOP_LaserMode, "Write laser mode"),
    MOP_KEY(1, "scorr", F, EHIMOP_Scorr, "Stroke correction table"),
    MOP_KEY(2,   "init", F, EHIMOP_ScorrInit, "Initialize the table as a ramp"),
    MOP_ARG(3,     "scorr value", MOP_PSEUDO_FLOAT, F, EHIMOP_ScorrInit, "First value in % (-32.767 to 32.767)", MOP_OPTIONAL),
    MOP_ARG(4,       "slope", MOP_PSEUDO_FLOAT, F, EHIMOP_ScorrInit, "Slope in % per pixel", MOP_OPTIONAL),
    MOP_KEY(2,   "save", F, EHIMOP_ScorrSave, "Save the tables"),
    MOP_ARG(2,   "pixel pair", MOP_UNSIGNED_INTEGER, F, EHIMOP_ScorrPair, "Pixel pair"),
    MOP_ARG(3,     "correction", MOP_PSEUDO_FLOAT, F, EHIMOP_ScorrPair, "Correction in % (-32.767 to 32.767)", MOP_OPTIONAL),
    MOP_KEY(1, "shutter", F, nullptr, "Head shutter"),
    MOP_ARG(2,   "shutter mode", EHIMOP_SHUTTER_MODE, F, EHIMOP_Shutter, "Open or close"),
    MOP_KEY(3,     "hw", F, EHIMOP_ShutterHw, "Switch the shutter output itself"),
    MOP_KEY(1, "spot", F, nullptr, "Head spot pattern"),
    MOP_KEY(2,   "full", F, EHIMOP_SpotFull, "Full spot"),
    MOP_KEY(2,   "off", F, EHIMOP_SpotOff, "Spot off"),
    MOP_ARG(2,   "offset", MOP_UNSIGNED_INTEGER, F, EHIMOP_Spot, "Pixel offset"),
    MOP_ARG(3,     "width", MOP_UNSIGNED_INTEGER, F, EHIMOP_Spot, "Spot width (1, 2 or 4)", MOP_OPTIONAL),
    MOP_KEY(1, "stroke", F, EHIMOP_Stroke, "Stroke table"),
    MOP_KEY(2,   "config", F, EHIMOP_StrokeConfig, "Stroke table without its header"),
    MOP_KEY(2,   "init", F, EHIMOP_StrokeInit, "Initialize the table"),
    MOP_ARG(3,     "initial value", MOP_UNSIGNED_INTEGER, F, EHIMOP_StrokeInit, "Value (1 to 33)", MOP_OPTIONAL),
    MOP_KEY(2,   "profile", F, EHIMOP_StrokeProfile, "Stroke profile"),
    MOP_KEY(2,   "save", F, EHIMOP_StrokeSave, "Save the stroke table"),
    MOP_ARG(2,   "pixel pair", MOP_UNSIGNED_INTEGER, F, EHIMOP_StrokePair, "Pixel pair"),
    MOP_ARG(3,     "stroke value", MOP_UNSIGNED_INTEGER, F, EHIMOP_StrokePair, "Value (1 to 33)", MOP_OPTIONAL),
};
// clang-format on

} // namespace

// ---- Records, queue and task --------------------------------------------------------------------

EhiMopRequest* EHIMOP_RequestNew(MopCmdContext context) {
    // An allocation failure is fatal, so callers never get a null request. The block is zeroed and
    // keeps the console context that EHIMOP_CommandBegin and EHIMOP_CommandEnd report to.
    void* memory = nullptr;
    if (UTL_BufferAlloc(&memory, sizeof(EhiMopRequest), 0) != 0) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "ERR_NOFAIL()", EHIMOP_FILE, __LINE__);
    }
    EhiMopRequest* request = static_cast<EhiMopRequest*>(memory);
    std::memset(request, 0, sizeof *request);
    request->context = context;
    return request;
}

// A failed free is fatal too. The request must not be used afterwards.
void EHIMOP_RequestFree(EhiMopRequest* request) {
    if (UTL_BufferFree(request) != 0) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "ERR_NOFAIL()", EHIMOP_FILE, __LINE__);
    }
}

void EHIMOP_CommandQueue(EhiMopRequest* request, EhiMopStart start) {
    // Both the pointer and the function address travel as UNSIGNED words, and EHIMOP_Task casts
    // them back in the same order.
    UNSIGNED message[EHIMOP_WORDS] = {reinterpret_cast<UNSIGNED>(request),
                                      reinterpret_cast<UNSIGNED>(start)};
    // NU_NO_SUSPEND keeps the console from blocking: once 8 commands are waiting, the next one is
    // refused.
    const STATUS status = NU_Send_To_Queue(g_queue, message, EHIMOP_WORDS, NU_NO_SUSPEND);
    // On a full queue, the error is reported to the console and the request is freed, so the
    // command never begins. Any other failure below is fatal.
    if (status == NU_QUEUE_FULL || status == NU_TIMEOUT) {
        MOP_ErrorPrint(request->context, "Too many commands in progress");
        EHIMOP_RequestFree(request);
        return;
    }
    if (status != NU_SUCCESS) {
        EHIMOP_Fatal(status, __LINE__);
    }
}

// Opens the console command for this request with the given timeout.
void EHIMOP_CommandBegin(u16 timeout, EhiMopRequest* request) {
    MOP_CommandBegin(request->context, nullptr, timeout, 0);
}

// The order matters. The console gets the status, the request is freed, and only then is
// EHIEVT_MOP_END set, which ends EHIMOP_Task's wait. Nothing may touch the request after this
// call.
void EHIMOP_CommandEnd(u16 status, EhiMopRequest* request) {
    MOP_CommandComplete(request->context, status);
    EHIMOP_RequestFree(request);
    EHIMOP_EventSet(EHIEVT_MOP_END);
}

// On a nonzero status, ends the command and returns true. The caller must then stop, since the
// request has been freed.
bool EHIMOP_Failed(u16 status, EhiMopRequest* request) {
    if (status == 0) {
        return false;
    }
    EHIMOP_CommandEnd(status, request);
    return true;
}

// ORs the bits into the head event group that EHIMOP_Task and EHIMOP_LinkLost wait on.
void EHIMOP_EventSet(UNSIGNED bits) {
    const STATUS status = NU_Set_Events(EHI_EventGroupGet(), bits, NU_OR);
    if (status != NU_SUCCESS) {
        EHIMOP_Fatal(status, __LINE__);
    }
}

// Unsigned subtraction stays correct across a counter wrap: start 0xFFFFFFF0 and now 0x10 give 32.
u32 EHIMOP_Elapsed(u32 start, u32 now) {
    return now - start;
}

namespace {

// Waits at most `ticks` for the link-lost event; true when it came.
bool EHIMOP_LinkLost(UNSIGNED ticks) {
    UNSIGNED got = 0;
    // The event is consumed, so one lost link ends one command. With ticks 0 the call does not
    // wait, and a missing event reports NU_NOT_PRESENT instead of NU_TIMEOUT; that is why both are
    // accepted.
    const STATUS status =
        NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_LINK_CLOSED, NU_OR_CONSUME, &got, ticks);
    if (status == NU_SUCCESS) {
        return true;
    }
    if (status != NU_TIMEOUT && status != NU_NOT_PRESENT) {
        EHIMOP_Fatal(status, __LINE__);
    }
    return false;
}

} // namespace

// Runs when a focus poll event arrives. The short wait for a lost link also spaces the polls; if
// the link holds, the head is asked again.
void EHIMOP_FocusPoll(EhiMopRequest* request) {
    if (EHIMOP_LinkLost(EHIMOP_POLL_TICKS)) {
        EHIMOP_CommandEnd(EHI_ERR_PORT_CLOSED, request);
        return;
    }
    EHIMOPCMD_FocusPollAsk(request);
}

// Same as the focus poll, but for the write laser.
void EHIMOP_LaserPoll(EhiMopRequest* request) {
    if (EHIMOP_LinkLost(EHIMOP_POLL_TICKS)) {
        EHIMOP_CommandEnd(EHI_ERR_PORT_CLOSED, request);
        return;
    }
    EHIMOPCMD_LaserPollAsk(request);
}

// Waits request->limit seconds, 20 ticks each, for a lost link: a limit of 5 waits 100 ticks
// before the profile is sampled. A limit of 0 does not wait.
void EHIMOP_ProfileWait(EhiMopRequest* request) {
    if (EHIMOP_LinkLost(request->limit * EHIMOP_TICKS_PER_SECOND)) {
        EHIMOP_CommandEnd(EHI_ERR_PORT_CLOSED, request);
        return;
    }
    EHIMOPCMD_ProfileSample(request);
}

// Runs one command at a time. It takes the next message and clears MOP events left from earlier
// commands. It then calls the start function and serves that command's poll and profile events
// until EHIEVT_MOP_END.
void EHIMOP_Task(NU_QUEUE* queue) {
    for (;;) {
        UNSIGNED message[EHIMOP_WORDS] = {};
        UNSIGNED size = 0;
        STATUS status = NU_Receive_From_Queue(queue, message, EHIMOP_WORDS, &size, NU_SUSPEND);
        if (status != NU_SUCCESS) {
            EHIMOP_Fatal(status, __LINE__);
        }
        // Without this clear, a poll or end bit set after the previous command finished would
        // drive or end the new one at once.
        UNSIGNED stale = 0;
        status = NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_MOP_ALL, NU_OR_CONSUME, &stale,
                                    NU_NO_SUSPEND);
        if (status != NU_SUCCESS && status != NU_NOT_PRESENT) {
            EHIMOP_Fatal(status, __LINE__);
        }
        g_current = reinterpret_cast<EhiMopRequest*>(message[0]);
        // The start function begins the command. It, or replies handled later, set the events that
        // the loop below serves.
        reinterpret_cast<EhiMopStart>(message[1])(g_current);
        for (;;) {
            UNSIGNED got = 0;
            status = NU_Retrieve_Events(EHI_EventGroupGet(),
                                        EHIEVT_MOP_END | EHIEVT_MOP_FOCUS_POLL |
                                            EHIEVT_MOP_LASER_POLL | EHIEVT_MOP_PROFILE,
                                        NU_OR_CONSUME, &got, NU_SUSPEND);
            if (status != NU_SUCCESS) {
                EHIMOP_Fatal(status, __LINE__);
            }
            // END is checked first, so a poll bit that arrives with it is consumed but not run
            // against the freed request.
            if ((got & EHIEVT_MOP_END) != 0) {
                break;
            }
            // Only one handler runs per wake, in the order focus, laser, profile.
            if ((got & EHIEVT_MOP_FOCUS_POLL) != 0) {
                EHIMOP_FocusPoll(g_current);
            } else if ((got & EHIEVT_MOP_LASER_POLL) != 0) {
                EHIMOP_LaserPoll(g_current);
            } else if ((got & EHIEVT_MOP_PROFILE) != 0) {
                EHIMOP_ProfileWait(g_current);
            }
        }
        g_current = nullptr;
    }
}

// Must be called before any command is queued. EHI_Initialize calls it before creating the task
// and registering the commands.
void EHIMOP_QueueSet(NU_QUEUE* queue) {
    g_queue = queue;
}

NU_QUEUE* EHIMOP_QueueGet() {
    return g_queue;
}

void EHIMOP_CommandsRegister() {
    // The size is given in bytes, not in nodes.
    MOP_NodesRegister(EHIMOP_Commands, sizeof EHIMOP_Commands);
}
