// Error lists and their lookups, reports, the start-up failure list and the
// fatal path.

#include <cstdarg>
#include <cstring>
#include <iterator>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/err/err_internal.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

// Error codes are grouped in blocks of 100 from here: code 33905 lies in group (33905 - 33000) /
// 100 = 9.
constexpr u16 ERRAPI_FIRST_CODE = 33000;
constexpr u16 ERRAPI_CODES_PER_GROUP = 100;

// A report formats its description into a text of this size; longer
// descriptions are shown unformatted.
constexpr std::size_t ERRAPI_REPORT_TEXT_BYTES = 180;

// The fatal text of ERR_FatalErrorAt, file and line included.
constexpr std::size_t ERRAPI_FATAL_AT_LIMIT = 79;

// Indexed by category 0..7; any other value, including an unreplaced ERR_CAT_REGISTERED (9), reads
// "Unknown" through ERRAPI_CategoryName.
constexpr const char* ERRAPI_CATEGORY_NAMES[] = {
    "Undefined",             // 0
    "No Error",              // 1
    "Operator Intervention", // 2
    "Recoverable Error",     // 3
    "Warning",               // 4
    "Informational",         // 5
    "Log Only",              // 6
    "Fatal",                 // 7
};

// Indexed by restart type 0..3; the fatal path shows an empty text for any larger type.
constexpr const char* ERRAPI_RESTART_TEXTS[] = {
    "Restarting firmware",     // 0
    "Restarting in Boot Mode", // 1
    "Restarting in BBR Mode",  // 2
    "Hanging",                 // 3
};

// Indexed by group number. A slot counts as registered only when its id equals its index; free
// slots carry id ERR_GROUPS.
ErrGroup g_groups[ERR_GROUPS];
// Lookups return nothing while this is false, so a query before any list is added finds no group.
bool g_groups_set; // the table is marked "all free" by the first registration

ErrReportHook g_report_hook;

// Filled in arrival order by ERR_InitFailureAdd, under disabled interrupts; entries past the 16th
// are dropped.
u16 g_failures[ERR_INIT_FAILURES];
u16 g_failure_count;

// Example: code 100 gives (100 - 33000) as u16 = 32636, so group 326, which callers reject as
// ERR_TOO_MANY_GROUPS.
u16 ERRAPI_GroupOf(u16 code) {
    // Codes below 33000 wrap around to groups far above 149.
    return static_cast<u16>(static_cast<u16>(code - ERRAPI_FIRST_CODE) / ERRAPI_CODES_PER_GROUP);
}

const char* ERRAPI_CategoryName(u32 category) {
    return category < std::size(ERRAPI_CATEGORY_NAMES) ? ERRAPI_CATEGORY_NAMES[category]
                                                       : "Unknown";
}

// The output of the bounded formatter: stores while there is room, then stops.
struct ErrBoundedSink {
    // The caller's buffer; its last byte is kept for the terminator ERRAPI_Format writes.
    char* buffer;
    std::size_t size;
    // Characters stored so far, never more than size - 1.
    std::size_t length;
};

s32 ERRAPI_BoundedPut(char ch, void* user) {
    auto* sink = static_cast<ErrBoundedSink*>(user);
    // Refuses a character once only the terminator's byte is left; with size 180 at most 179
    // characters are stored.
    if (sink->length + 1 >= sink->size) {
        return -1;
    }
    sink->buffer[sink->length++] = ch;
    return 0;
}

std::size_t ERRAPI_Format(char* buffer, std::size_t size, const char* format, va_list* args,
                          const uword* words) {
    // A zero-sized buffer is left untouched, with not even a terminator.
    if (size == 0) {
        return 0;
    }
    ErrBoundedSink sink{buffer, size, 0};
    UTL_Format(ERRAPI_BoundedPut, &sink, format, args, words);
    // Terminates at the stored length, so a cut text is still a valid string.
    buffer[sink.length] = '\0';
    return sink.length;
}

// Varargs form with no argument words, used for the fatal texts built here.
std::size_t ERRAPI_Sprintf(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::size_t length = ERRAPI_Format(buffer, size, format, &args, nullptr);
    va_end(args);
    return length;
}

// Appends at most `count` characters of `text`, keeping the buffer terminated.
void ERRAPI_Append(char* buffer, std::size_t size, std::size_t* length, const char* text,
                   std::size_t count = static_cast<std::size_t>(-1)) {
    // Stops at `count`, at the end of `text` or when only the terminator's byte is left. The
    // default count, the largest size_t, means the whole text.
    for (std::size_t i = 0; i < count && text[i] != '\0' && *length + 1 < size; ++i) {
        buffer[(*length)++] = text[i];
    }
    buffer[*length] = '\0';
}

// Unbounded copy: the destination must hold the whole text and its terminator, e.g. 8 bytes for
// "Unknown".
void ERRAPI_TextCopy(char* destination, const char* text) {
    std::memcpy(destination, text, std::strlen(text) + 1);
}

} // namespace

// ---- Internal to the component ----------------------------------------------------------------

const ErrGroup* ERRAPI_GroupGet(u16 group) {
    // Rejects unregistered groups by their id of ERR_GROUPS as well as groups out of range.
    if (!g_groups_set || group >= ERR_GROUPS || g_groups[group].id != group) {
        return nullptr;
    }
    return &g_groups[group];
}

u16 ERRAPI_WrapWidth(const char* group_name) {
    // Room left on a 62-column line after the group name: "MSG" leaves 59 columns, and a name of
    // 62 characters or more leaves 1.
    constexpr std::size_t line = 62;
    const std::size_t length = std::strlen(group_name);
    return length < line ? static_cast<u16>(line - length) : 1;
}

std::size_t ERRAPI_FormatBounded(char* buffer, std::size_t size, const char* format,
                                 const uword* words) {
    // With no words, every conversion reads 0 instead of reading past the caller's data.
    static const uword zeros[ERR_ARG_WORDS] = {};
    return ERRAPI_Format(buffer, size, format, nullptr, words != nullptr ? words : zeros);
}

// ---- Lists and lookups --------------------------------------------------------------------------

u16 ERR_ErrorListAdd(u16 group, const char* group_name, const ErrorListEntry* list) {
    if (group >= ERR_GROUPS) {
        return ERR_TOO_MANY_GROUPS;
    }
    // The first registration marks the whole table free before storing its own group.
    if (!g_groups_set) {
        for (ErrGroup& entry : g_groups) {
            entry = {nullptr, 0, ERR_GROUPS, nullptr};
        }
        g_groups_set = true;
    }
    u16 count = 0;
    // Counts entries up to the zero code. A null list still registers the group, with no codes.
    while (list != nullptr && list[count].code != 0) {
        ++count;
    }
    // Registering a group again replaces its list. The list and name pointers are stored as given,
    // so they must outlive every lookup.
    g_groups[group] = {list, count, group, group_name};
    return 0;
}

u16 ERR_ErrorInfoGet(u16 code, const char** description, u32* category) {
    const u16 group = ERRAPI_GroupOf(code);
    if (group >= ERR_GROUPS) {
        return ERR_TOO_MANY_GROUPS;
    }
    const ErrGroup* entry = ERRAPI_GroupGet(group);
    if (entry == nullptr) {
        return ERR_DESCRIPTION_NOT_FOUND;
    }
    // Linear search of the group's list. The first entry with the code wins, so a duplicate code
    // is never found.
    for (u16 i = 0; i < entry->count; ++i) {
        if (entry->list[i].code == code) {
            if (description != nullptr) {
                *description = entry->list[i].text;
            }
            if (category != nullptr) {
                *category = entry->list[i].category;
            }
            return 0;
        }
    }
    return ERR_DESCRIPTION_NOT_FOUND;
}

u16 ERR_ErrorStringGet(u16 code, const char** description) {
    return ERR_ErrorInfoGet(code, description, nullptr);
}

// Leaves *name unchanged on failure, so a caller can preset a default such as "Unknown".
u16 ERR_SubsystemNameGet(u16 code, const char** name) {
    const u16 group = ERRAPI_GroupOf(code);
    if (group >= ERR_GROUPS) {
        return ERR_TOO_MANY_GROUPS;
    }
    const ErrGroup* entry = ERRAPI_GroupGet(group);
    if (entry == nullptr) {
        return ERR_GROUP_INVALID;
    }
    *name = entry->name;
    return 0;
}

// ---- Reports ------------------------------------------------------------------------------------

void ERR_ReportHookSet(ErrReportHook hook) {
    g_report_hook = hook;
}

void ERR_ErrorReportArgs(u16 code_or_handle, u16 category, const uword* words, u32 count) {
    uword args[ERR_ARG_WORDS] = {};
    u16 code = code_or_handle;
    // A handle brings its own code and words, and the caller's words are then ignored. A plain
    // code takes at most 8 of them; the rest stay 0.
    if (!ERR_ParamErrorGet(&code, args) && words != nullptr) {
        for (u32 i = 0; i < count && i < ERR_ARG_WORDS; ++i) {
            args[i] = words[i];
        }
    }

    char text[ERRAPI_REPORT_TEXT_BYTES];
    const char* description = "Unknown";
    const char* group_name = "Unknown";
    const char* registered = nullptr;
    u32 registered_category = 0;
    if (ERR_ErrorInfoGet(code, &registered, &registered_category) == 0) {
        if (registered != nullptr) {
            // A description of 180 characters or more is shown raw, with its conversions unfilled.
            if (std::strlen(registered) < ERRAPI_REPORT_TEXT_BYTES) {
                ERRAPI_FormatBounded(text, sizeof text, registered, args);
                description = text;
            } else {
                description = registered;
            }
        }
        // The registered category replaces ERR_CAT_REGISTERED only when the code is found;
        // otherwise 9 is shown as "Unknown".
        if (category == ERR_CAT_REGISTERED) {
            category = static_cast<u16>(registered_category);
        }
    }
    ERR_SubsystemNameGet(code, &group_name);

    // Log-only reports skip the console but still reach the hook.
    if (category != ERR_CAT_LOG_ONLY) {
        MON_Printf("*** Unsolicited Message %u %s \n\t[%s:%s]\n", static_cast<unsigned>(code),
                   ERRAPI_CategoryName(category), group_name, description);
    }
    // The hook sees the resolved code, never the handle, and the final category.
    if (g_report_hook != nullptr) {
        g_report_hook(code, category, args);
    }
}

// ---- Start-up failures --------------------------------------------------------------------------

u16 ERR_InitFailureAdd(u16 code) {
    const u16 level = NUC_InterruptsDisable();
    // The returned position is ERR_INIT_FAILURES when the list is full and the code was dropped.
    u16 position = ERR_INIT_FAILURES; // dropped
    if (g_failure_count < ERR_INIT_FAILURES) {
        position = g_failure_count++;
        g_failures[position] = code;
    }
    NUC_InterruptsRestore(level);
    return position;
}

u16 ERR_InitFailureGet(u8 index, u16* code) {
    *code = index < g_failure_count ? g_failures[index] : 0;
    return 0;
}

// ---- Fatal path ---------------------------------------------------------------------------------

void ERR_CallerNameGet(char* kind, char* name) {
    // Checked first: during start-up no task or HISR name applies.
    if (NUC_InitPhaseQuery()) {
        ERRAPI_TextCopy(kind, "Init");
        ERRAPI_TextCopy(name, "Init");
        return;
    }
    // Zero-filled, so the name is terminated even if the kernel leaves it unset.
    char kernel_name[NU_MAX_NAME + 1] = {};
    if (NU_TASK* task = NU_Current_Task_Pointer(); task != nullptr) {
        ERRAPI_TextCopy(kind, "Task");
        if (NUC_TaskInformationGet(task, kernel_name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr) == NU_SUCCESS) {
            ERRAPI_TextCopy(name, kernel_name);
        } else {
            ERRAPI_TextCopy(name, "Unknown");
        }
        return;
    }
    if (NU_HISR* hisr = NU_Current_HISR_Pointer(); hisr != nullptr) {
        ERRAPI_TextCopy(kind, "HISR");
        if (NUC_HisrInformationGet(hisr, kernel_name, nullptr, nullptr, nullptr, nullptr,
                                   nullptr) == NU_SUCCESS) {
            ERRAPI_TextCopy(name, kernel_name);
        } else {
            ERRAPI_TextCopy(name, "Unknown");
        }
        return;
    }
    ERRAPI_TextCopy(kind, "Unknown");
    ERRAPI_TextCopy(name, "Unknown");
}

void ERR_FatalError(s32 code, u16 restart_type, const char* text) {
    char kind[8];
    char name[NU_MAX_NAME + 1];
    ERR_CallerNameGet(kind, name);

    // A handle stands for its code and its argument words.
    uword words[ERR_ARG_WORDS] = {};
    bool handle = false;
    // Only values in 0..65535 can be handles or registered codes. A negative kernel status skips
    // both lookups and is shown as "unknown".
    if (code >= 0 && code <= 0xFFFF) {
        u16 value = static_cast<u16>(code);
        handle = ERR_ParamErrorGet(&value, words);
        code = value;
    }

    const char* description = "unknown";
    char formatted[256];
    const char* registered = nullptr;
    if (code >= 0 && code <= 0xFFFF &&
        ERR_ErrorStringGet(static_cast<u16>(code), &registered) == 0 && registered != nullptr) {
        // Only a handle's description is filled from its words. A plain code's text is shown raw.
        if (handle) {
            ERRAPI_FormatBounded(formatted, sizeof formatted, registered, words);
            description = formatted;
        } else {
            description = registered;
        }
    }

    // A warm restart is not offered during start-up: it becomes a restart in boot mode.
    if (restart_type == ERR_RESTART_WARM && NUC_InitPhaseQuery()) {
        restart_type = ERR_RESTART_BOOT;
    }
    const char* restart_text =
        restart_type < std::size(ERRAPI_RESTART_TEXTS) ? ERRAPI_RESTART_TEXTS[restart_type] : "";

    char message[1024];
    std::size_t length =
        ERRAPI_Sprintf(message, sizeof message,
                       "\n*** Firmware Error Detected - %s ***\n*** Error Code = %ld (%s)\n",
                       restart_text, static_cast<long>(code), description);
    // Each append is bounded by the 1024-byte message, so a long caller text is cut rather than
    // overflowing it.
    ERRAPI_Append(message, sizeof message, &length, "*** From ");
    ERRAPI_Append(message, sizeof message, &length, name);
    ERRAPI_Append(message, sizeof message, &length, " (");
    ERRAPI_Append(message, sizeof message, &length, kind);
    ERRAPI_Append(message, sizeof message, &length, ")\n");
    ERRAPI_Append(message, sizeof message, &length, "*** ");
    if (text != nullptr) {
        ERRAPI_Append(message, sizeof message, &length, text);
    }
    ERRAPI_Append(message, sizeof message, &length, "\n \n \n");

    MCE_FirmwareErrorShow(code, restart_type, message);
}

void ERR_FatalErrorAt(s32 code, u16 restart_type, const char* operation, const char* file,
                      u32 line) {
    char suffix[96];
    const std::size_t suffix_length =
        ERRAPI_Sprintf(suffix, sizeof suffix, ", File=%s Line=%u",
                       file != nullptr ? file : "<unknown>", static_cast<unsigned>(line));
    const std::size_t keep =
        suffix_length < ERRAPI_FATAL_AT_LIMIT ? ERRAPI_FATAL_AT_LIMIT - suffix_length : 0;

    // Large enough for 79 characters of operation and the longest suffix of 95.
    char text[ERRAPI_FATAL_AT_LIMIT + sizeof suffix];
    std::size_t length = 0;
    text[0] = '\0';
    ERRAPI_Append(text, sizeof text, &length, operation != nullptr ? operation : "<no info>", keep);
    ERRAPI_Append(text, sizeof text, &length, suffix);
    ERR_FatalError(code, restart_type, text);
}

void ERR_NucleusFatal(s32 status) {
    // The warm restart requested here still becomes a boot restart during start-up.
    ERR_FatalError(status, ERR_RESTART_WARM, "Nucleus Kernal detected firmware error");
}
