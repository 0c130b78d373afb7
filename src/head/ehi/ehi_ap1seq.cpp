// Protocol 1 and later: the operations the head offers only through its own
// console (focus calibration on the plate, the focus laser before protocol
// 3, the DCAPI properties). Each runs as a sequence of steps: a command is
// typed into the head's console through redirection, and the head's answer
// lines are matched against regular expressions until one says the step
// succeeded or failed, or the step's time runs out.
//
// One sequence runs at a time ("EHIPACC"). The steps run in the simulated
// head's task; the head's text arrives in the unsolicited task; the step
// timer "EHIRTMR" runs as a timer routine. Each of them may see the end of
// a step first, so every step end carries its sequence and step number:
// the first to come ends the step, a later one finds the step closed and is
// dropped, and the sequence's end runs once.
//
// The patterns come from the C library's GNU regular expressions. Their
// compiled form is kept in blocks of the system pool, but what the library
// allocates inside them comes from the C library's own heap: it offers no
// allocation hooks.

#include <regex.h>

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

constexpr const char* EHIAP1_FILE = "Src\\EHIAP1";
constexpr UNSIGNED EHIAP1_ACCESS_WAIT = 300;
constexpr u16 EHIAP1_LINE_SIZE = 200;
constexpr u16 EHIAP1_COMMAND_SIZE = 150;
// A command goes to the head's console in one redirect packet.
constexpr u16 EHIAP1_COMMAND_MAX = 128;
constexpr UNSIGNED EHIAP1_TICKS_PER_SECOND = 1000000 / 50000;
constexpr u16 EHIAP1_STEPS = 3;

// ---- Patterns -----------------------------------------------------------------------------------

enum EhiAp1Pattern : u8 {
    EHIAP1_PAT_SUCCESS,
    EHIAP1_PAT_FAILURE,
    EHIAP1_PAT_SERIAL,
    EHIAP1_PAT_LRT,
    EHIAP1_PAT_BRT,
    EHIAP1_PAT_DPI,
    EHIAP1_PAT_STROKEWIDTH,
    EHIAP1_PAT_STROKEOFFSET,
    EHIAP1_PAT_LASERPOWER,
    EHIAP1_PAT_BEAMSLOPE,
    EHIAP1_PAT_BEAMCURVE,
    EHIAP1_PAT_SD,
    EHIAP1_PAT_SR,
    EHIAP1_PAT_DRUMSPEED,
    EHIAP1_PAT_SURFACEVELOCITY,
    EHIAP1_PAT_OFFSET,
    EHIAP1_PAT_REFLECTIVITY,
    EHIAP1_PAT_COUNT,
};

// In the library's default syntax groups are written \( and \).
// clang-format off
constexpr const char* EHIAP1_PATTERNS[EHIAP1_PAT_COUNT] = {
    "*** Command Success ***",
    "*** Command Failure ***",
    "serialnumber *\"\\([^\"]*\\)\"",
    "lrt *\\([0-9]*\\)  ",
    "brt *\\([0-9]*\\)  ",
    "dpi *\\([0-9]*\\)  ",
    "strokewidth\\[[0-9]*\\] *\\([0-9]*\\) ",
    "strokeoffset\\[[0-9]*\\] *\\([0-9]*\\) ",
    "laserpower\\[[0-9]*\\] *\\([0-9]*.[0-9]*\\) ",
    "beamslope\\[[0-9]*\\] *\\(-*[0-9]*\\) ",
    "beamcurve\\[[0-9]*\\] *\\(-*[0-9]*\\) ",
    "sd\\[[0-9]*\\] *\\(-*[0-9]*\\) ",
    "sr\\[[0-9]*\\] *\\([0-9]*.[0-9]*\\) ",
    "drumspeed\\[[0-9]*\\] *\\([0-9]*.[0-9]*\\) ",
    "surfacevelocity\\[[0-9]*\\] *\\([0-9]*.[0-9]*\\) ",
    "offset *\\(-*[0-9]*.[0-9]*\\) ",
    "Reflectivity *= *\\([0-9]*.[0-9]*\\)",
};
// clang-format on

// ---- Properties ---------------------------------------------------------------------------------

struct EhiAp1Property {
    u32 id;
    u8 indexed;
    const char* format;
    u16 group;
    u8 pattern;
};

// clang-format off
constexpr EhiAp1Property EHIAP1_PROPERTIES[] = {
    {6,    0, "set sys serialnumber %s\r",        1, EHIAP1_PAT_SERIAL},
    {14,   0, "set h1c lrt %s\r",                 1, EHIAP1_PAT_LRT},
    {15,   0, "set h1c brt %s\r",                 1, EHIAP1_PAT_BRT},
    {16,   0, "set sys dpi %s\r",                 1, EHIAP1_PAT_DPI},
    {36,   1, "set med %d strokewidth %s\r",      1, EHIAP1_PAT_STROKEWIDTH},
    {37,   1, "set med %d strokeoffset %s\r",     1, EHIAP1_PAT_STROKEOFFSET},
    {1002, 1, "set med %d laserpower %s\r",       1, EHIAP1_PAT_LASERPOWER},
    {1003, 1, "set med %d beamslope %s\r",        1, EHIAP1_PAT_BEAMSLOPE},
    {1004, 1, "set med %d beamcurve %s\r",        1, EHIAP1_PAT_BEAMCURVE},
    {1005, 1, "set med %d sd %s\r",               1, EHIAP1_PAT_SD},
    {1007, 1, "set med %d sr %s\r",               1, EHIAP1_PAT_SR},
    {1009, 1, "set med %d drumspeed %s\r",        1, EHIAP1_PAT_DRUMSPEED},
    {1012, 1, "set med %d surfacevelocity %s\r",  1, EHIAP1_PAT_SURFACEVELOCITY},
    {3000, 0, "set foc offset %s\r",              1, EHIAP1_PAT_OFFSET},
};
// clang-format on

// The one property whose value is a text; every other one is a number.
constexpr u32 EHIAP1_PROPERTY_TEXT = 6;

const EhiAp1Property* EHIAP1_PropertyFind(u32 id) {
    for (const EhiAp1Property& row : EHIAP1_PROPERTIES) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Steps and sequences ------------------------------------------------------------------------

struct EhiAp1Step {
    const char* const* command; // none ends the table
    u8 success;
    u16 group; // 0: none
    u8 failure;
    u16 timeout; // seconds
};

// The texts of the fixed sequences; the property sequences type the command
// buffer.
constexpr const char* EHIAP1_TEXT_ENG = "eng\r";
constexpr const char* EHIAP1_TEXT_REFLECT = "foc cal reflect\r";
constexpr const char* EHIAP1_TEXT_LASER_ON = "foc laser 1\r";
constexpr const char* EHIAP1_TEXT_LASER_OFF = "foc laser 0\r";

// clang-format off
constexpr EhiAp1Step EHIAP1_FOCUS_CAL[EHIAP1_STEPS] = {
    {&EHIAP1_TEXT_ENG,     EHIAP1_PAT_SUCCESS,      0, EHIAP1_PAT_FAILURE, 5},
    {&EHIAP1_TEXT_REFLECT, EHIAP1_PAT_REFLECTIVITY, 1, EHIAP1_PAT_FAILURE, 30},
    {nullptr,              0,                       0, 0,                  0},
};
constexpr EhiAp1Step EHIAP1_FOCUS_LASER_ON[EHIAP1_STEPS] = {
    {&EHIAP1_TEXT_ENG,      EHIAP1_PAT_SUCCESS, 0, EHIAP1_PAT_FAILURE, 5},
    {&EHIAP1_TEXT_LASER_ON, EHIAP1_PAT_SUCCESS, 0, EHIAP1_PAT_FAILURE, 10},
    {nullptr,               0,                  0, 0,                  0},
};
constexpr EhiAp1Step EHIAP1_FOCUS_LASER_OFF[EHIAP1_STEPS] = {
    {&EHIAP1_TEXT_ENG,       EHIAP1_PAT_SUCCESS, 0, EHIAP1_PAT_FAILURE, 5},
    {&EHIAP1_TEXT_LASER_OFF, EHIAP1_PAT_SUCCESS, 0, EHIAP1_PAT_FAILURE, 5},
    {nullptr,                0,                  0, 0,                  0},
};
// clang-format on
constexpr u16 EHIAP1_PROPERTY_SECONDS = 2;

// ---- State --------------------------------------------------------------------------------------

// The end of a sequence: its status and, on success, the text the last step
// captured (valid during the call).
using EhiAp1End = void (*)(u16 status, const char* capture, u16 length);

// What the running operation needs for its completion.
struct EhiAp1Operation {
    uword user;
    uword done;
    u32 id;
    u16 index;
    char* buffer;
    u16 size;
};

struct EhiAp1RedirectState {
    EhiAp1End end;
    EhiAp1Operation operation;
    EhiRedirectHandler saved_text;
    EhiRedirectEventHandler saved_event;
    EhiAp1Step steps[EHIAP1_STEPS];
    NU_SEMAPHORE access;
    NU_TIMER timer;
    u32 match_start;
    u32 match_length;
    u16 line_length;
    u16 step;
    u32 saved_mode;
    u8 collecting;
    char line[EHIAP1_LINE_SIZE + 1];
    // Which step ends are still awaited: the sequence number (new for every
    // sequence) and step make a tag that every post carries.
    u16 sequence;
    u8 active;
    u8 step_open;
    u32 timer_tag;
    u32 collect_tag;
};

EhiAp1RedirectState* g_redirect;
// The command buffer, and the text pointer the property steps refer to.
char* g_command_buffer;
const char* g_command;
re_pattern_buffer* g_patterns[EHIAP1_PAT_COUNT];
// The match registers: the whole match and the one capture group. They are
// the caller's (fixed), so that a search allocates none.
regoff_t g_starts[2];
regoff_t g_ends[2];
re_registers g_registers = {2, g_starts, g_ends};

void EHIAP1_Check(STATUS status, u32 line) {
    EHI_KernelCheck(status, EHIAP1_FILE, line);
}

void* EHIAP1_Allocate(u32 size, u32 line) {
    void* block = nullptr;
    if (UTL_BufferAlloc(&block, size, 0) != 0) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "ERR_NOFAIL()", EHIAP1_FILE, line);
    }
    std::memset(block, 0, size);
    return block;
}

void EHIAP1_PatternsCompile() {
    re_set_syntax(RE_SYNTAX_EMACS);
    for (u16 i = 0; i < EHIAP1_PAT_COUNT; ++i) {
        re_pattern_buffer* buffer =
            static_cast<re_pattern_buffer*>(EHIAP1_Allocate(sizeof(re_pattern_buffer), __LINE__));
        const char* text = EHIAP1_PATTERNS[i];
        const char* message = re_compile_pattern(text, std::strlen(text), buffer);
        if (message != nullptr) {
            VBS_Printf(EHI_EXPERT, "Failed to compile regular expression: '%s'\n", message);
            regfree(buffer);
            UTL_BufferFree(buffer);
            continue;
        }
        buffer->regs_allocated = REGS_FIXED;
        g_patterns[i] = buffer;
    }
}

u32 EHIAP1_Tag() {
    return static_cast<u32>(g_redirect->sequence) << 16 | g_redirect->step;
}

bool EHIAP1_IsCurrent(u32 tag) {
    return g_redirect != nullptr && g_redirect->active && tag == EHIAP1_Tag();
}

void EHIAP1_TimerStop() {
    EHIAP1_Check(NU_Control_Timer(&g_redirect->timer, NU_DISABLE_TIMER), __LINE__);
}

void EHIAP1_RedirectTimeout(UNSIGNED);

void EHIAP1_TimerStart(UNSIGNED ticks, u32 tag) {
    EHIAP1_TimerStop();
    g_redirect->timer_tag = tag;
    EHIAP1_Check(
        NU_Reset_Timer(&g_redirect->timer, EHIAP1_RedirectTimeout, ticks, 0, NU_ENABLE_TIMER),
        __LINE__);
}

void EHIAP1_RedirectStepDone(uword tag, uword status, uword);

// Ends the open step `tag` with `status` (a matching line, a failed send):
// the step closes, and its end goes to the simulated head's task. A tag of a
// step already closed is dropped. When the task's queue stays full the end
// is handled here: nothing else can end the closed step.
void EHIAP1_StepComplete(u32 tag, u16 status) {
    if (!EHIAP1_IsCurrent(tag) || !g_redirect->step_open) {
        return;
    }
    g_redirect->step_open = 0;
    g_redirect->collecting = 0;
    if (EHISIM_RequestPost(tag, status, 0, EHIAP1_RedirectStepDone) != 0) {
        EHIAP1_RedirectStepDone(tag, status, 0);
    }
}

// The step's time ran out: collecting stops and the step ends with 44527.
// A timer routine may not wait for room in the task's queue: it tries again
// a tick later.
void EHIAP1_RedirectTimeout(UNSIGNED) {
    EhiAp1RedirectState* s = g_redirect;
    const u32 tag = s->timer_tag;
    if (!EHIAP1_IsCurrent(tag) || !s->step_open) {
        return;
    }
    s->collecting = 0;
    if (EHISIM_RequestPostNoWait(tag, EHI_ERR_RESPONSE_TIMEOUT, 0, EHIAP1_RedirectStepDone) == 0) {
        s->step_open = 0;
        return;
    }
    EHIAP1_Check(NU_Reset_Timer(&s->timer, EHIAP1_RedirectTimeout, 1, 0, NU_ENABLE_TIMER),
                 __LINE__);
}

void EHIAP1_RedirectEventIgnore(u8) {}

void EHIAP1_RestoreDone(u16, uword) {}

// The end of a sequence, once: the handlers and, when it was changed, the
// redirection mode that were there before are put back.
void EHIAP1_Finish(u16 status, bool restore_mode, const char* capture, u16 length) {
    EhiAp1RedirectState* s = g_redirect;
    if (!s->active) {
        return;
    }
    s->active = 0;
    s->step_open = 0;
    s->collecting = 0;
    EHIAP1_TimerStop();
    EHIAPI_RedirectHandler(s->saved_text);
    EHIAPI_RedirectEvent(s->saved_event);
    if (restore_mode && EHIAPI_RedirectMode(s->saved_mode, 0, EHIAP1_RestoreDone) != 0) {
        VBS_Printf(EHI_SERVICE, "Could not restore redirection mode!\n");
    }
    s->end(status, capture, length);
}

// Sends the current step's command (the completion of the mode change, then
// the next step of a step that succeeded).
void EHIAP1_RedirectStepSend(u16 status, uword tag);

void EHIAP1_RedirectSent(u16 status, uword tag) {
    if (status != 0) {
        EHIAP1_StepComplete(static_cast<u32>(tag), status);
        return;
    }
    VBS_Printf(EHI_DEBUG, "Command successfully sent to the head\n");
}

void EHIAP1_RedirectStepSend(u16 status, uword tag) {
    if (!EHIAP1_IsCurrent(static_cast<u32>(tag))) {
        return;
    }
    EhiAp1RedirectState* s = g_redirect;
    if (status != 0) {
        EHIAP1_Finish(status, true, nullptr, 0);
        return;
    }
    const EhiAp1Step& step = s->steps[s->step];
    // A step whose patterns could not be compiled cannot tell its end.
    if (g_patterns[step.success] == nullptr || g_patterns[step.failure] == nullptr) {
        EHIAP1_Finish(EHI_ERR_SOFTWARE, true, nullptr, 0);
        return;
    }
    s->match_start = 0;
    s->match_length = 0;
    s->line_length = 0;
    s->collect_tag = static_cast<u32>(tag);
    s->step_open = 1;
    s->collecting = 1;
    EHIAP1_TimerStart(static_cast<UNSIGNED>(step.timeout) * EHIAP1_TICKS_PER_SECOND,
                      static_cast<u32>(tag));
    const char* command = *step.command;
    const u16 sent = EHIAPI_RedirectReceive(command, static_cast<u16>(std::strlen(command)), tag,
                                            EHIAP1_RedirectSent);
    VBS_Printf(EHI_DEBUG, "Transmitting redirected command to head\n");
    if (sent != 0) {
        s->step_open = 0;
        s->collecting = 0;
        EHIAP1_Finish(sent, true, nullptr, 0);
    }
}

// In the simulated head's task: the step's end. A post whose sequence or
// step has moved on is dropped.
void EHIAP1_RedirectStepDone(uword tag, uword status, uword) {
    if (!EHIAP1_IsCurrent(static_cast<u32>(tag))) {
        return;
    }
    EhiAp1RedirectState* s = g_redirect;
    if (status == EHI_ERR_RESPONSE_TIMEOUT) {
        VBS_Printf(EHI_EXPERT, "Redirection timeout\n");
    }
    if (status != 0) {
        EHIAP1_Finish(static_cast<u16>(status), true, nullptr, 0);
        return;
    }
    VBS_Printf(EHI_DEBUG, "Command sequence %lu completed\n", static_cast<unsigned long>(s->step));
    ++s->step;
    if (s->step < EHIAP1_STEPS && s->steps[s->step].command != nullptr) {
        EHIAP1_RedirectStepSend(0, EHIAP1_Tag());
        return;
    }
    const char* capture = s->match_length != 0 ? s->line + s->match_start : nullptr;
    EHIAP1_Finish(0, true, capture, static_cast<u16>(s->match_length));
}

// In the simulated head's task: the head's console text comes to this
// module and the head's console is switched on.
void EHIAP1_RedirectSetup(uword tag, uword, uword) {
    if (!EHIAP1_IsCurrent(static_cast<u32>(tag))) {
        return;
    }
    EhiAp1RedirectState* s = g_redirect;
    s->saved_text = EHI_RedirectHandlerGet();
    s->saved_event = EHI_RedirectEventHandlerGet();
    s->saved_mode = EHI_RedirectModeGet();
    EHIAPI_RedirectHandler(EHIAP1_RedirectText);
    VBS_Printf(EHI_DEBUG, "Redirect handler installed\n");
    EHIAPI_RedirectEvent(EHIAP1_RedirectEventIgnore);
    VBS_Printf(EHI_DEBUG, "Redirect event handler installed\n");
    const u16 status = EHIAPI_RedirectMode(ZEH_REDIRECT_ENABLE, tag, EHIAP1_RedirectStepSend);
    if (status != 0) {
        VBS_Printf(EHI_EXPERT, "Failed to setup redirection\n");
        EHIAP1_Finish(status, false, nullptr, 0);
    }
}

// One whole line of the head's answer: the step's success pattern, then its
// failure pattern; a line that matches neither is dropped.
void EHIAP1_LineEvaluate(u16 length) {
    EhiAp1RedirectState* s = g_redirect;
    const EhiAp1Step& step = s->steps[s->step];
    re_pattern_buffer* success = g_patterns[step.success];
    re_pattern_buffer* failure = g_patterns[step.failure];
    if (success == nullptr || failure == nullptr) {
        return;
    }
    bool ended = false;
    u16 status = 0;
    int result = re_search(success, s->line, length, 0, length, &g_registers);
    if (result >= 0) {
        ended = true;
        if (step.group != 0 && g_registers.start[step.group] >= 0) {
            s->match_start = static_cast<u32>(g_registers.start[step.group]);
            s->match_length =
                static_cast<u32>(g_registers.end[step.group] - g_registers.start[step.group]);
            VBS_Printf(EHI_DEBUG, "Redirect handler: found match at %lu, length %lu\n",
                       static_cast<unsigned long>(s->match_start),
                       static_cast<unsigned long>(s->match_length));
            s->line[s->match_start + s->match_length] = '\0';
        }
    } else {
        result = re_search(failure, s->line, length, 0, length, &g_registers);
        if (result >= 0) {
            VBS_Printf(EHI_SERVICE, "%s: %s\n", "Error", s->line);
            ended = true;
            status = EHI_ERR_REDIRECT_FAILED;
        }
    }
    VBS_Printf(EHI_DEBUG, "Redirect handler: evaluation of '%s' result=%d\n", s->line, result);
    if (ended) {
        EHIAP1_StepComplete(s->collect_tag, status);
    }
}

// ---- Starting a sequence ------------------------------------------------------------------------

struct EhiAp1Texts {
    const char* busy;
    const char* initiating;
    const char* failed;
};

constexpr EhiAp1Texts EHIAP1_FOCUS_CAL_TEXTS = {
    "Failed to obtain redirection access semaphore.\n",
    "Initiating foc cal reflect operation\n",
    "Could not initiate focus cal reflect operation.\n",
};
constexpr EhiAp1Texts EHIAP1_FOCUS_LASER_TEXTS = {
    "Failed to obtain redirection access semaphore.\n",
    "Initiating focus laser mode operation\n",
    "Could not initiate focus laser mode operation.\n",
};
constexpr EhiAp1Texts EHIAP1_READ_TEXTS = {
    "Failed to obtain property access semaphore.\n",
    "Initiating DCAPI property read operation\n",
    "Could not initiate DCAPI property read operation.\n",
};
constexpr EhiAp1Texts EHIAP1_WRITE_TEXTS = {
    "Failed to obtain property access semaphore.\n",
    "Initiating DCAPI property write operation\n",
    "Could not initiate DCAPI property write operation.\n",
};

u16 EHIAP1_Failed(const EhiAp1Texts& texts, u16 status) {
    VBS_Printf(EHI_EXPERT, "%s", texts.failed);
    return status;
}

// Takes "EHIPACC" and hands the sequence to the simulated head's task; the
// command buffer is filled from `command` once the sequence is ours.
u16 EHIAP1_SequenceStart(const EhiAp1Step* steps, EhiAp1End end, const EhiAp1Operation& operation,
                         const char* command, const EhiAp1Texts& texts) {
    EhiAp1RedirectState* s = g_redirect;
    if (s == nullptr) {
        return EHIAP1_Failed(texts, EHI_ERR_SOFTWARE);
    }
    const STATUS obtained = NU_Obtain_Semaphore(&s->access, EHIAP1_ACCESS_WAIT);
    if (obtained == NU_TIMEOUT) {
        VBS_Printf(EHI_EXPERT, "%s", texts.busy);
        return EHIAP1_Failed(texts, EHI_ERR_PARAMETER_BUSY);
    }
    if (obtained != NU_SUCCESS) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "Failed to obtain semaphore",
                         EHIAP1_FILE, __LINE__);
    }
    s->operation = operation;
    if (command != nullptr) {
        std::snprintf(g_command_buffer, EHIAP1_COMMAND_SIZE, "%s", command);
    }
    std::memcpy(s->steps, steps, sizeof s->steps);
    s->end = end;
    ++s->sequence;
    s->step = 0;
    s->step_open = 0;
    s->collecting = 0;
    s->active = 1;
    VBS_Printf(EHI_DEBUG, "%s", texts.initiating);
    const u16 status = EHISIM_RequestPost(EHIAP1_Tag(), 0, 0, EHIAP1_RedirectSetup);
    if (status != 0) {
        s->active = 0;
        VBS_Printf(EHI_DEBUG, "Releasing redirection access semaphore.\n");
        EHIAP1_Check(NU_Release_Semaphore(&s->access), __LINE__);
        return EHIAP1_Failed(texts, status);
    }
    return 0;
}

// The operation of the sequence that ended; "EHIPACC" is free for the next.
EhiAp1Operation EHIAP1_Release() {
    const EhiAp1Operation operation = g_redirect->operation;
    EHIAP1_Check(NU_Release_Semaphore(&g_redirect->access), __LINE__);
    return operation;
}

// ---- Ends of the sequences ----------------------------------------------------------------------

// The reflectivity the head printed, exactly in thousandths.
void EHIAP1_FocusCalEnd(u16 status, const char* capture, u16 length) {
    VBS_Printf(EHI_DEBUG, "Foc cal reflect sequence ended with status = %lu\n",
               static_cast<unsigned long>(status));
    u16 value = 0;
    if (status == 0 && capture != nullptr && length > 0) {
        VBS_Printf(EHI_DEBUG, "Surface reflectivity read from head = '%s'\n", capture);
        s32 thousandths = 0;
        if (EHI_DecimalThousandthsParse(capture, length, &thousandths) != 0 || thousandths < 0 ||
            thousandths > 0xFFFF) {
            status = EHI_ERR_PACKET_PROTOCOL;
        } else {
            value = static_cast<u16>(thousandths);
        }
    }
    const EhiAp1Operation operation = EHIAP1_Release();
    reinterpret_cast<ZehValueDone>(operation.done)(status, operation.user, value);
}

void EHIAP1_FocusLaserEnd(u16 status, const char*, u16) {
    VBS_Printf(EHI_DEBUG, "Focus laser mode sequence ended with status = %lu\n",
               static_cast<unsigned long>(status));
    const EhiAp1Operation operation = EHIAP1_Release();
    reinterpret_cast<ZehDone>(operation.done)(status, operation.user);
}

// The capture goes into the caller's buffer with its end mark, or the read
// fails with 44544 when it does not fit.
void EHIAP1_PropertyReadEnd(u16 status, const char* capture, u16 length) {
    VBS_Printf(EHI_DEBUG, "DCAPI property read sequence ended with status = %lu\n",
               static_cast<unsigned long>(status));
    const EhiAp1Operation& operation = g_redirect->operation;
    operation.buffer[0] = '\0';
    if (status == 0 && capture != nullptr && length > 0) {
        if (length + 1u > operation.size) {
            status = EHI_ERR_BUFFER_OVERRUN;
        } else {
            std::memcpy(operation.buffer, capture, length);
            operation.buffer[length] = '\0';
            VBS_Printf(EHI_DEBUG, "DCAPI property read = '%s'\n", operation.buffer);
        }
    }
    const EhiAp1Operation taken = EHIAP1_Release();
    reinterpret_cast<ZehPropertyReadDone>(taken.done)(status, taken.user, taken.id, taken.index,
                                                      taken.buffer);
}

void EHIAP1_PropertyWriteEnd(u16 status, const char*, u16) {
    VBS_Printf(EHI_DEBUG, "DCAPI property write sequence ended with status = %lu\n",
               static_cast<unsigned long>(status));
    const EhiAp1Operation operation = EHIAP1_Release();
    reinterpret_cast<ZehDone>(operation.done)(status, operation.user);
}

// ---- Property values ----------------------------------------------------------------------------

// A decimal number: a sign, digits and at most one decimal point.
bool EHIAP1_IsNumber(const char* text, u16 length) {
    u16 at = 0;
    if (at < length && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    u16 digits = 0;
    bool point = false;
    for (; at < length; ++at) {
        if (text[at] >= '0' && text[at] <= '9') {
            ++digits;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Printable characters other than the space.
bool EHIAP1_IsWord(const char* text, u16 length) {
    for (u16 i = 0; i < length; ++i) {
        const u8 c = static_cast<u8>(text[i]);
        if (c <= ' ' || c >= 0x7F) {
            return false;
        }
    }
    return length > 0;
}

// Reads (no value) and writes: the property's command with the index and
// the value, typed in one step of 2 s.
u16 EHIAP1_PropertyStart(u32 id, u16 index, char* buffer, u16 size, const char* text, u16 length,
                         uword user, uword done) {
    const bool write = text != nullptr;
    const EhiAp1Texts& texts = write ? EHIAP1_WRITE_TEXTS : EHIAP1_READ_TEXTS;
    VBS_Printf(EHI_EXPERT,
               write ? "Writing DCAPI property %ld (index %u) to head\n"
                     : "Reading DCAPI property %ld (index %u) from head\n",
               static_cast<long>(id), static_cast<unsigned>(index));
    const EhiAp1Property* row = EHIAP1_PropertyFind(id);
    if (row == nullptr) {
        VBS_Printf(EHI_EXPERT, "Property Not found\n");
        return EHIAP1_Failed(texts, EHI_ERR_PARAMETER);
    }
    char value[EHIAP1_COMMAND_SIZE] = {};
    if (write) {
        if (EHIAP1_PropertyValueCheck(id, index, text, length) != 0) {
            return EHIAP1_Failed(texts, EHI_ERR_PARAMETER);
        }
        std::memcpy(value, text, strnlen(text, length));
    } else if (buffer == nullptr || size == 0) {
        return EHIAP1_Failed(texts, EHI_ERR_PARAMETER);
    }
    char command[EHIAP1_COMMAND_SIZE] = {};
    if (EHIAP1_PropertyCommandFormat(id, index, value, command, sizeof command) != 0) {
        return EHIAP1_Failed(texts, EHI_ERR_PARAMETER);
    }
    EhiAp1Step steps[EHIAP1_STEPS] = {};
    steps[0] = {&g_command, write ? static_cast<u8>(EHIAP1_PAT_SUCCESS) : row->pattern,
                write ? u16{0} : row->group, EHIAP1_PAT_FAILURE, EHIAP1_PROPERTY_SECONDS};
    const EhiAp1Operation operation = {user, done, id, index, buffer, size};
    return EHIAP1_SequenceStart(steps, write ? EHIAP1_PropertyWriteEnd : EHIAP1_PropertyReadEnd,
                                operation, command, texts);
}

} // namespace

// ---- Interfaces ---------------------------------------------------------------------------------

void EHIAP1_SequencesInitialize() {
    if (g_redirect != nullptr) {
        return;
    }
    EHIAP1_PatternsCompile();
    g_redirect =
        static_cast<EhiAp1RedirectState*>(EHIAP1_Allocate(sizeof(EhiAp1RedirectState), __LINE__));
    g_command_buffer = static_cast<char*>(EHIAP1_Allocate(EHIAP1_COMMAND_SIZE, __LINE__));
    g_command = g_command_buffer;
    EHIAP1_Check(NU_Create_Semaphore(&g_redirect->access, "EHIPACC", 1, NU_FIFO), __LINE__);
    EHIAP1_Check(NU_Create_Timer(&g_redirect->timer, "EHIRTMR", EHIAP1_RedirectTimeout, 0, 1, 0,
                                 NU_DISABLE_TIMER),
                 __LINE__);
}

// The head's console text, while a step collects its answer: "\n" is
// skipped; a "\r", or a line grown to its buffer's size, ends the line.
void EHIAP1_RedirectText(const char* text, u16 length) {
    EhiAp1RedirectState* s = g_redirect;
    if (s == nullptr || text == nullptr) {
        return;
    }
    for (u16 i = 0; i < length && s->collecting; ++i) {
        const char c = text[i];
        if (c == '\n') {
            continue;
        }
        s->line[s->line_length++] = c;
        if (c == '\r' || s->line_length == EHIAP1_LINE_SIZE) {
            const u16 n = static_cast<u16>(s->line_length - 1);
            s->line[n] = '\0';
            s->line_length = 0;
            EHIAP1_LineEvaluate(n);
        }
    }
}

u16 EHIAP1_PropertyCommandFormat(u32 id, u16 index, const char* value, char* buffer, u16 size) {
    const EhiAp1Property* row = EHIAP1_PropertyFind(id);
    if (row == nullptr || value == nullptr || buffer == nullptr) {
        return EHI_ERR_PARAMETER;
    }
    const int n = row->indexed ? std::snprintf(buffer, size, row->format, index, value)
                               : std::snprintf(buffer, size, row->format, value);
    if (n < 0 || n >= size || n > EHIAP1_COMMAND_MAX) {
        buffer[0] = '\0';
        return EHI_ERR_PARAMETER;
    }
    return 0;
}

u16 EHIAP1_PropertyValueCheck(u32 id, u16 index, const char* text, u16 length) {
    const EhiAp1Property* row = EHIAP1_PropertyFind(id);
    if (row == nullptr || text == nullptr) {
        return EHI_ERR_PARAMETER;
    }
    // The value ends at its zero byte, if it has one within its length.
    const u16 n = static_cast<u16>(strnlen(text, length));
    const bool fits = id == EHIAP1_PROPERTY_TEXT
                          ? EHIAP1_IsWord(text, n)
                          : EHIAP1_IsNumber(text, n) && EHIAP1_IsWord(text, n);
    if (!fits) {
        return EHI_ERR_PARAMETER;
    }
    char value[EHIAP1_COMMAND_SIZE] = {};
    if (n >= sizeof value) {
        return EHI_ERR_PARAMETER;
    }
    std::memcpy(value, text, n);
    char command[EHIAP1_COMMAND_SIZE] = {};
    return EHIAP1_PropertyCommandFormat(id, index, value, command, sizeof command);
}

u16 EHIAP1_FocusCalReflect(uword user, ZehValueDone done) {
    const EhiAp1Operation operation = {user, reinterpret_cast<uword>(done), 0, 0, nullptr, 0};
    return EHIAP1_SequenceStart(EHIAP1_FOCUS_CAL, EHIAP1_FocusCalEnd, operation, nullptr,
                                EHIAP1_FOCUS_CAL_TEXTS);
}

u16 EHIAP1_FocusLaserSequence(u32 mode, uword user, ZehDone done) {
    if (mode != ZEH_FOCUS_LASER_ON && mode != ZEH_FOCUS_LASER_OFF) {
        return EHIAP1_Failed(EHIAP1_FOCUS_LASER_TEXTS, EHI_ERR_PARAMETER);
    }
    const EhiAp1Operation operation = {user, reinterpret_cast<uword>(done), 0, 0, nullptr, 0};
    return EHIAP1_SequenceStart(mode == ZEH_FOCUS_LASER_ON ? EHIAP1_FOCUS_LASER_ON
                                                           : EHIAP1_FOCUS_LASER_OFF,
                                EHIAP1_FocusLaserEnd, operation, nullptr, EHIAP1_FOCUS_LASER_TEXTS);
}

// A read types the property's "set" command with an empty value; the head
// answers with the value it holds.
u16 EHIAP1_PropertyRead(u32 id, u16 index, char* buffer, u16 size, uword user,
                        ZehPropertyReadDone done) {
    return EHIAP1_PropertyStart(id, index, buffer, size, nullptr, 0, user,
                                reinterpret_cast<uword>(done));
}

// Only a checked value reaches the head's console: a control character
// would end the command and start another one there.
u16 EHIAP1_PropertyWrite(u32 id, u16 index, const char* text, u16 length, uword user,
                         ZehDone done) {
    if (text == nullptr) {
        return EHIAP1_Failed(EHIAP1_WRITE_TEXTS, EHI_ERR_PARAMETER);
    }
    return EHIAP1_PropertyStart(id, index, nullptr, 0, text, length, user,
                                reinterpret_cast<uword>(done));
}
