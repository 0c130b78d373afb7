// Parameterized errors (a ring of recent errors with their argument words),
// error printing, text wrapping and the walk over every registered code.

#include <cstring>

#include "framework/err/err.h"
#include "framework/err/err_internal.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

// One slot of the ring; code 0 marks it empty.
struct ParamError {
    u16 code;
    u32 time; // creation time in ticks
    const char* description;
    u32 category;
    uword words[ERR_ARG_WORDS];
};

constexpr u32 ERRAPI2_RING_MARKER = 0x12345678;
constexpr u16 ERRAPI2_HANDLES = 99; // handles 1..99; slot 0 is never used

struct ParamErrorRing {
    u16 index; // the newest handle, 0 before the first
    u32 marker;
    ParamError slots[ERRAPI2_HANDLES + 1];
};

ParamErrorRing g_ring;

// The buffer both print functions build their format in.
constexpr u32 ERRAPI2_PRINT_BUFFER_BYTES = 256;
char* g_print_buffer;
u32 g_print_size;
NU_SEMAPHORE g_print_lock;

constexpr VbsMsgId ERRAPI2_VBS_ID = VBS_CUSTOMER | 9;

bool ERRAPI2_IsHandle(u16 value) {
    return value >= 1 && value <= ERRAPI2_HANDLES && g_ring.slots[value].code != 0;
}

// What a print shows of a value: its code, creation time, description and words.
struct ErrPrintable {
    u16 code;
    u32 time;
    const char* description;
    uword words[ERR_ARG_WORDS];
};

ErrPrintable ERRAPI2_Resolve(u16 value) {
    ErrPrintable shown{value, 0, nullptr, {}};
    const u16 level = NUC_InterruptsDisable();
    const bool handle = ERRAPI2_IsHandle(value);
    if (handle) {
        const ParamError& slot = g_ring.slots[value];
        shown.code = slot.code;
        shown.time = slot.time;
        shown.description = slot.description;
        std::memcpy(shown.words, slot.words, sizeof shown.words);
    }
    NUC_InterruptsRestore(level);
    if (!handle) {
        ERR_ErrorStringGet(shown.code, &shown.description);
    }
    if (shown.description == nullptr) {
        shown.description = "Error description not found";
    }
    return shown;
}

void ERRAPI2_Lock(const char* who) {
    const STATUS status = NU_Obtain_Semaphore(&g_print_lock, NU_SUSPEND);
    if (status != NU_SUCCESS) {
        ERR_FatalError(status, ERR_RESTART_BOOT, who);
    }
}

void ERRAPI2_Unlock() {
    NU_Release_Semaphore(&g_print_lock);
}

// Makes the print buffer hold at least `needed` bytes, replacing it by one of
// `size` bytes when it is smaller.
void ERRAPI2_BufferEnsure(u32 needed, u32 size) {
    if (g_print_size >= needed) {
        return;
    }
    if (g_print_buffer != nullptr) {
        UTL_BufferFree(g_print_buffer);
        g_print_buffer = nullptr;
        g_print_size = 0;
    }
    void* block = nullptr;
    const u16 status = UTL_BufferAlloc(&block, size, 0);
    if (status != 0 || block == nullptr) {
        ERR_FatalError(status, ERR_RESTART_WARM, "Could not allocate buffer for error string");
    }
    g_print_buffer = static_cast<char*>(block);
    g_print_size = size;
}

// Length of a text once every "%" is doubled.
u32 ERRAPI2_EscapedLength(const char* text) {
    u32 length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        length += *p == '%' ? 2 : 1;
    }
    return length;
}

// Copies a text so that a format shows it as it is: every "%" doubled.
char* ERRAPI2_EscapedCopy(char* out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        *out++ = *p;
        if (*p == '%') {
            *out++ = '%';
        }
    }
    *out = '\0';
    return out;
}

char* ERRAPI2_Copy(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length + 1);
    return out + length;
}

// ---- Text wrapping ---------------------------------------------------------------------------

// Where one line is written: at most ERR_TEXT_LINE_BYTES - 1 characters.
struct ErrLine {
    char* buffer;
    u16 length;
    s32 last_blank;          // position of the last blank written, -1 for none
    const char* after_blank; // the text after that blank
};

void ERRAPI2_LinePut(ErrLine* line, char ch) {
    if (line->length + 1 < ERR_TEXT_LINE_BYTES) {
        line->buffer[line->length++] = ch;
    }
}

void ERRAPI2_LineText(ErrLine* line, const char* text) {
    for (; *text != '\0'; ++text) {
        ERRAPI2_LinePut(line, *text);
    }
}

const char* ERRAPI2_Placeholder(char conversion) {
    switch (conversion) {
    case 'd':
    case 'i':
        return "<int>";
    case 'u':
        return "<uint>";
    case 'x':
    case 'X':
        return "<hex>";
    case 'o':
        return "<oct>";
    case 'c':
        return "<chr>";
    case 's':
        return "<str>";
    case 'p':
        return "<ptr>";
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
        return "<float>";
    case 'y':
        return "<pfloat>";
    default:
        return nullptr;
    }
}

// Writes the conversion that starts at `text` (a "%") as its placeholder;
// returns the text after it. A "%" without a known conversion letter is
// copied as it stands.
const char* ERRAPI2_ConversionPut(ErrLine* line, const char* text) {
    if (text[1] == '%') {
        ERRAPI2_LinePut(line, '%');
        return text + 2;
    }
    const char* p = text + 1;
    while (*p != '\0' && std::strchr("-+ #0123456789.*lh", *p) != nullptr) {
        ++p;
    }
    const char* placeholder = *p != '\0' ? ERRAPI2_Placeholder(*p) : nullptr;
    if (placeholder == nullptr) {
        ERRAPI2_LinePut(line, '%');
        return text + 1;
    }
    ERRAPI2_LineText(line, placeholder);
    return p + 1;
}

// Writes one step of the text (a character or a conversion); returns the rest.
const char* ERRAPI2_StepPut(ErrLine* line, const char* text, u8 show_conversions) {
    if (show_conversions != 0 && *text == '%') {
        return ERRAPI2_ConversionPut(line, text);
    }
    if (*text == ' ') {
        line->last_blank = line->length;
        line->after_blank = text + 1;
    }
    ERRAPI2_LinePut(line, *text);
    return text + 1;
}

} // namespace

// ---- Parameterized errors -------------------------------------------------------------------

u16 ERR_ParamErrorCreateArgs(u16 code, const uword* words) {
    if (code < ERRAPI2_HANDLES + 1) {
        return code; // success and handles stay as they are
    }
    // Looked up before the lock: a kernel call may hand the CPU over.
    const char* description = nullptr;
    u32 category = ERR_CAT_UNDEFINED;
    ERR_ErrorInfoGet(code, &description, &category);
    const u32 now = static_cast<u32>(NU_Retrieve_Clock());

    const u16 level = NUC_InterruptsDisable();
    g_ring.index = g_ring.index >= ERRAPI2_HANDLES ? 1 : g_ring.index + 1;
    const u16 handle = g_ring.index;
    ParamError& slot = g_ring.slots[handle];
    slot.code = code;
    slot.time = now;
    slot.description = description;
    slot.category = category;
    for (int i = 0; i < ERR_ARG_WORDS; ++i) {
        slot.words[i] = words != nullptr ? words[i] : 0;
    }
    NUC_InterruptsRestore(level);
    return handle;
}

u16 ERR_ParamErrorCodeGet(u16 value) {
    return ERRAPI2_IsHandle(value) ? g_ring.slots[value].code : value;
}

u32 ERR_ParamErrorTimeGet(u16 value) {
    return ERRAPI2_IsHandle(value) ? g_ring.slots[value].time : 0;
}

bool ERR_ParamErrorGet(u16* value, uword* words) {
    const u16 level = NUC_InterruptsDisable();
    const bool handle = ERRAPI2_IsHandle(*value);
    if (handle) {
        const ParamError& slot = g_ring.slots[*value];
        if (words != nullptr) {
            std::memcpy(words, slot.words, sizeof slot.words);
        }
        *value = slot.code;
    }
    NUC_InterruptsRestore(level);
    return handle;
}

u16 ERR_ErrorDetailsGet(u16 value, ERR_ErrorDetails* details) {
    *details = {};
    details->code = value;
    details->description = "Unknown";
    details->group_name = "Unknown";
    u16 status = 0;
    const u16 level = NUC_InterruptsDisable();
    const bool handle = ERRAPI2_IsHandle(value);
    if (handle) {
        const ParamError& slot = g_ring.slots[value];
        details->code = slot.code;
        details->category = slot.category;
        std::memcpy(details->words, slot.words, sizeof details->words);
        if (slot.description != nullptr) {
            details->description = slot.description;
        } else {
            status = ERR_DESCRIPTION_NOT_FOUND;
        }
    }
    NUC_InterruptsRestore(level);
    if (!handle) {
        status = ERR_ErrorInfoGet(details->code, &details->description, &details->category);
    }
    ERR_SubsystemNameGet(details->code, &details->group_name);
    return status;
}

void ERR_ParamErrorTableInit() {
    if (g_ring.marker == ERRAPI2_RING_MARKER) {
        return;
    }
    g_ring.marker = ERRAPI2_RING_MARKER;
    g_ring.index = 0;
    for (ParamError& slot : g_ring.slots) {
        slot.code = 0;
    }
}

void ERR_ParamErrorInitialize() {
    void* block = nullptr;
    const u16 status = UTL_BufferFalloc(&block, ERRAPI2_PRINT_BUFFER_BYTES, 0, 0xAA);
    if (status != 0 || block == nullptr) {
        ERR_FatalErrorAt(status, ERR_RESTART_BOOT, "ERR UTL_BufferFalloc", "Src\\ERRAPI2", 301);
    }
    g_print_buffer = static_cast<char*>(block);
    g_print_size = ERRAPI2_PRINT_BUFFER_BYTES;

    const STATUS created = NU_Create_Semaphore(&g_print_lock, "ERRSSEM", 1, NU_FIFO);
    if (created != NU_SUCCESS) {
        ERR_FatalErrorAt(created, ERR_RESTART_BOOT, "ERR NU_Create_Sema", "Src\\ERRAPI2", 315);
    }
}

// ---- Printing -----------------------------------------------------------------------------

void ERR_ErrorPrint(u16 value) {
    const ErrPrintable shown = ERRAPI2_Resolve(value);
    const u32 length = static_cast<u32>(std::strlen(shown.description));

    ERRAPI2_Lock("ERR_ErrorPrint");
    ERRAPI2_BufferEnsure(length + 50, length + 75);
    char* out = g_print_buffer;
    out += UTL_Sprintf(out, "%5u %ld\n", static_cast<unsigned>(shown.code),
                       static_cast<long>(static_cast<s32>(shown.time)));
    out = ERRAPI2_Copy(out, shown.description);
    ERRAPI2_Copy(out, "\n");
    VBS_PrintfArgs(ERRAPI2_VBS_ID, g_print_buffer, shown.words);
    ERRAPI2_Unlock();
}

// The caller's text and the group name go into the format with every "%"
// doubled, so that only the description's conversions take argument words.
void ERR_ErrorMonitorPrint(u16 value, const char* text) {
    const ErrPrintable shown = ERRAPI2_Resolve(value);
    const char* group_name = "Unknown";
    ERR_SubsystemNameGet(shown.code, &group_name);
    const char* heading = text != nullptr ? text : "No Info";
    const u32 length = ERRAPI2_EscapedLength(heading) + ERRAPI2_EscapedLength(group_name) +
                       static_cast<u32>(std::strlen(shown.description));

    ERRAPI2_Lock("ERR_ErrorMonitorPrint");
    ERRAPI2_BufferEnsure(length + 25, length + 50);
    char* out = ERRAPI2_EscapedCopy(g_print_buffer, heading);
    out += UTL_Sprintf(out, ": %lu\n  [", static_cast<unsigned long>(shown.code));
    out = ERRAPI2_EscapedCopy(out, group_name);
    out = ERRAPI2_Copy(out, ":");
    out = ERRAPI2_Copy(out, shown.description);
    ERRAPI2_Copy(out, "]\n");
    MON_PrintfArgs(g_print_buffer, shown.words);
    ERRAPI2_Unlock();
}

void ERR_ParamErrorsPrint() {
    if (g_ring.index == 0) {
        MON_Print("No parameterized errors logged\n");
        return;
    }
    // Newest first.
    u16 handle = g_ring.index;
    for (u16 i = 0; i < ERRAPI2_HANDLES; ++i) {
        if (g_ring.slots[handle].code != 0) {
            ERR_ErrorPrint(handle);
        }
        handle = handle == 1 ? ERRAPI2_HANDLES : handle - 1;
    }
}

// ---- Text wrapping and the code walk -------------------------------------------------------

u8 ERR_TextWrap(const char* text, char* first_line, char* second_line, u16 width,
                u8 show_conversions) {
    if (text == nullptr) {
        text = "";
    }
    ErrLine first{first_line, 0, -1, nullptr};
    const char* rest = nullptr; // where the second line starts, if there is one
    const char* p = text;
    while (*p != '\0') {
        if (*p == '\\') {
            rest = p + 1;
            break;
        }
        if (width != 0 && first.length >= width) {
            if (first.last_blank >= 0) {
                first.length = static_cast<u16>(first.last_blank);
                rest = first.after_blank;
            }
            break;
        }
        p = ERRAPI2_StepPut(&first, p, show_conversions);
    }
    first_line[first.length] = '\0';

    if (second_line == nullptr) {
        return 0;
    }
    ErrLine second{second_line, 0, -1, nullptr};
    for (p = rest; p != nullptr && *p != '\0';) {
        if (*p == '\\') {
            ++p;
            continue;
        }
        p = ERRAPI2_StepPut(&second, p, show_conversions);
    }
    second_line[second.length] = '\0';
    return second.length != 0 ? 1 : 0;
}

u8 ERR_ErrorListNext(u16* cursor, u16* code, const char** group_name, char* first_line,
                     char* second_line) {
    u16 group = *cursor & 0xFF;
    u16 entry = *cursor >> 8;
    for (; group < ERR_GROUPS; ++group, entry = 0) {
        const ErrGroup* registered = ERRAPI_GroupGet(group);
        // The cursor keeps the entry in one byte.
        if (registered == nullptr || entry >= registered->count || entry >= 0xFF) {
            continue;
        }
        const ErrorListEntry& item = registered->list[entry];
        const char* name = registered->name != nullptr ? registered->name : "";
        *code = item.code;
        *group_name = name;
        ERR_TextWrap(item.text, first_line, second_line, ERRAPI_WrapWidth(name), 1);
        *cursor = static_cast<u16>(group | ((entry + 1) << 8));
        NU_Relinquish();
        return 0;
    }
    *cursor = 0;
    return 255;
}
