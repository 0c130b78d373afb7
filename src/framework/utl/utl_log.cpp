// Event log: labels, entries, masks and countdown, and its listings.
//
// Area layout (little-endian as the host stores words; fields are copied,
// never overlaid, since entries of 26 bytes are not aligned):
//   header   u32 magic 0x42696720, u16 entries recorded since the last clear
//   labels   15 bytes each: 14 characters of text (empty = free), u8 enable
//   entries  26 bytes each: u32 time stamp (us), u32 descriptor (0 = never
//            written), u16 label, 4 x u32 data
//   trailer  24-character build stamp, u32 magic 0x5F3A1B00
// The descriptor word holds the descriptor's distance from UTLLOG_Anchor:
// descriptors are constants of this program, so it fits in 32 bits.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/utl/utl_private.h"

namespace {

// UTL_LogInit checks this value together with the tail magic and the build stamp to decide whether
// an area's contents are kept; it is written only when the area is rebuilt.
constexpr u32 UTLLOG_HEAD_MAGIC = 0x42696720;
constexpr u32 UTLLOG_TAIL_MAGIC = 0x5F3A1B00;
// The u32 magic is followed by the u16 entry count at offset 4, where UTLLOG_Count reads it.
constexpr u32 UTLLOG_HEADER_BYTES = 6;
constexpr u32 UTLLOG_LABEL_BYTES = 15;
constexpr u32 UTLLOG_LABEL_TEXT = 14;
// 4 + 4 + 2 + 4×4 = 26: the time stamp is at 0, the descriptor word at 4, the label at 8 and the
// data from 10, as EntryRead and EntryWrite use them.
constexpr u32 UTLLOG_ENTRY_BYTES = 26;
constexpr u32 UTLLOG_STAMP_BYTES = 24;
constexpr u32 UTLLOG_LINE_BYTES = 200;

// The family bits are all ones, so any nonzero family mask lets these built-in events through.
constexpr UtlLogFamily UTLLOG_FAMILY = {"Log", 0xFFFFFFFF};
// clang-format off
constexpr UtlLogEvent UTLLOG_START = {"START", &UTLLOG_FAMILY, 0xFFFFFFFF, {"EC=%lu", nullptr, nullptr, nullptr}};
constexpr UtlLogEvent UTLLOG_STOP  = {"STOP",  &UTLLOG_FAMILY, 0xFFFFFFFF, {"EC=%lu", "N=%lu", nullptr, nullptr}};
// Only bit 0 is set, so marks are recorded only while bit 0 of the event mask is on; the initial
// mask 0xFF includes it.
constexpr UtlLogEvent UTLLOG_MARK  = {"MARK",  &UTLLOG_FAMILY, 0x00000001, {"ID=%lu", nullptr, nullptr, nullptr}};
// clang-format on

// Where descriptor words are measured from; itself never a descriptor.
const u8 UTLLOG_Anchor = 0;

// This is the only log state outside the area. UTL_LogInit rebuilds it on each start, while the
// area itself may keep labels, enables and entries.
struct UtlLog {
    u8* area; // none until UTL_LogInit
    u16 labels;
    u16 entries;
    bool on;
    // While nonzero, each recorded entry lowers it; the entry that brings it to 0 is followed by a
    // STOP entry, and logging is switched off.
    u32 countdown; // 0: none
    u32 family_mask;
    u32 event_mask;
    // UTL_LogLabelEnableByName and UTL_LogLabelEnableByIndex leave every label at or below this
    // index unchanged.
    u16 user; // index of the label "User"
};

UtlLog g_log;

// This is the decoded form of a 26-byte entry. The descriptor is rebuilt from its stored distance,
// or left null when the word is 0.
struct UtlLogEntry {
    u32 time;
    const UtlLogEvent* event; // none: never written
    u16 label;
    u32 data[4];
};

u32 UTLLOG_Get32(const u8* at) {
    u32 value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void UTLLOG_Put32(u8* at, u32 value) {
    std::memcpy(at, &value, sizeof value);
}

// The count is a u16, so after 65535 it wraps to 0.
u16 UTLLOG_Count() {
    u16 count = 0;
    std::memcpy(&count, g_log.area + 4, sizeof count);
    return count;
}

void UTLLOG_CountSet(u16 count) {
    std::memcpy(g_log.area + 4, &count, sizeof count);
}

u8* UTLLOG_Label(u16 index) {
    return g_log.area + UTLLOG_HEADER_BYTES + UTLLOG_LABEL_BYTES * index;
}

bool UTLLOG_LabelUsed(u16 index) {
    return index < g_log.labels && UTLLOG_Label(index)[0] != '\0';
}

// With 10 labels, entry 2 starts at 6 + 15×10 + 26×2 = 208.
u8* UTLLOG_Entry(u32 position) {
    return g_log.area + UTLLOG_HEADER_BYTES + UTLLOG_LABEL_BYTES * g_log.labels +
           UTLLOG_ENTRY_BYTES * position;
}

// The trailer sits right after the last entry, so its place moves whenever the label or entry
// count changes.
u8* UTLLOG_Trailer() {
    return UTLLOG_Entry(g_log.entries);
}

// The descriptor word of `event`; 0 when it is too far away to be kept.
u32 UTLLOG_EventWord(const UtlLogEvent* event) {
    const auto distance =
        reinterpret_cast<std::intptr_t>(event) - reinterpret_cast<std::intptr_t>(&UTLLOG_Anchor);
    // A distance of 0 would read back as "never written", and a distance outside the s32 range
    // cannot be stored. Both return 0, and UTL_LogEventAdd then drops the event.
    if (distance == 0 || distance < INT32_MIN || distance > INT32_MAX) {
        return 0;
    }
    return static_cast<u32>(static_cast<s32>(distance));
}

UtlLogEntry UTLLOG_EntryRead(u32 position) {
    const u8* at = UTLLOG_Entry(position);
    UtlLogEntry entry{};
    entry.time = UTLLOG_Get32(at);
    const u32 word = UTLLOG_Get32(at + 4);
    if (word != 0) {
        entry.event = reinterpret_cast<const UtlLogEvent*>(
            reinterpret_cast<std::intptr_t>(&UTLLOG_Anchor) + static_cast<s32>(word));
    }
    std::memcpy(&entry.label, at + 8, sizeof entry.label);
    for (u32 i = 0; i < 4; ++i) {
        entry.data[i] = UTLLOG_Get32(at + 10 + 4 * i);
    }
    return entry;
}

void UTLLOG_EntryWrite(u32 position, u32 event_word, u16 label, const u32* data) {
    u8* at = UTLLOG_Entry(position);
    UTLLOG_Put32(at, MCE_TimeUsecGet());
    UTLLOG_Put32(at + 4, event_word);
    std::memcpy(at + 8, &label, sizeof label);
    for (u32 i = 0; i < 4; ++i) {
        UTLLOG_Put32(at + 10 + 4 * i, data[i]);
    }
}

bool UTLLOG_Written(u32 position) {
    return UTLLOG_Get32(UTLLOG_Entry(position) + 4) != 0;
}

// A label's text as a terminated string.
void UTLLOG_LabelText(u16 index, char* text) {
    // All 14 bytes may hold text with no terminator, so one is added after them.
    std::memcpy(text, UTLLOG_Label(index), UTLLOG_LABEL_TEXT);
    text[UTLLOG_LABEL_TEXT] = '\0';
}

bool UTLLOG_LabelMatches(u16 index, const char* label) {
    // The comparison stops after 14 characters, so names that agree in their first 14 characters
    // find the same label.
    return std::strncmp(reinterpret_cast<const char*>(UTLLOG_Label(index)), label,
                        UTLLOG_LABEL_TEXT) == 0;
}

void UTLLOG_Print(UtlLogPrint print, const char* format, const uword* words) {
    char line[UTLLOG_LINE_BYTES];
    UTL_SprintfArgs(line, format, words);
    print(line);
}

constexpr const char* UTLLOG_UNITS[] = {"us", "ms", "s ", "m "};
constexpr u32 UTLLOG_DIVISORS[] = {1, 1000, 1000000, 60000000};
constexpr char UTLLOG_MODES[] = {'A', 'R', 'D'};

// The time is rounded to the nearest unit. With the divisor 1000, a 1499 us difference prints as
// (1499 + 500) / 1000 = 1 and a 1500 us difference as 2. The caller must pass an entry whose event
// is not null.
void UTLLOG_EntryPrint(UtlLogPrint print, const UtlLogEntry& entry, u32 reference, u32 divisor) {
    char label[UTLLOG_LABEL_TEXT + 1] = {};
    if (entry.label < g_log.labels) {
        UTLLOG_LabelText(entry.label, label);
    }
    const uword words[] = {
        (entry.time - reference + divisor / 2) / divisor,
        reinterpret_cast<uword>(label),
        reinterpret_cast<uword>(entry.event->family->name),
        reinterpret_cast<uword>(entry.event->name),
    };
    UTLLOG_Print(print, "%10lu %-14.14s %-6s %-5s", words);
    // Each data word is printed only when the event gives a format for its position.
    for (u32 i = 0; i < 4; ++i) {
        if (entry.event->formats[i] != nullptr) {
            const uword word[] = {entry.data[i]};
            print(" ");
            UTLLOG_Print(print, entry.event->formats[i], word);
        }
    }
    print("\n");
}

} // namespace

// The sizes, and the stamp padded with zeros to 24 bytes, decide whether the area's old contents
// are kept. The two built-in labels are then registered again, and logging starts switched off.
void UTL_LogInit(void* area, u16 labels, u16 entries, const char* build_stamp) {
    g_log.area = static_cast<u8*>(area);
    g_log.labels = labels;
    g_log.entries = entries;
    g_log.family_mask = 0xFF;
    g_log.event_mask = 0xFF;
    char stamp[UTLLOG_STAMP_BYTES] = {};
    std::strncpy(stamp, build_stamp != nullptr ? build_stamp : "", sizeof stamp);
    // A different build stamp, or different label or entry counts (which move the trailer), fail
    // this check and wipe the area.
    const bool kept = UTLLOG_Get32(g_log.area) == UTLLOG_HEAD_MAGIC &&
                      UTLLOG_Get32(UTLLOG_Trailer() + UTLLOG_STAMP_BYTES) == UTLLOG_TAIL_MAGIC &&
                      std::memcmp(UTLLOG_Trailer(), stamp, sizeof stamp) == 0;
    if (!kept) {
        std::memset(g_log.area, 0, UTL_LogAreaBytes(labels, entries));
        UTLLOG_Put32(g_log.area, UTLLOG_HEAD_MAGIC);
        std::memcpy(UTLLOG_Trailer(), stamp, sizeof stamp);
        UTLLOG_Put32(UTLLOG_Trailer() + UTLLOG_STAMP_BYTES, UTLLOG_TAIL_MAGIC);
        UTLLOG_Changed();
    }
    u16 ignored = 0;
    // On a rebuilt area every label is free and the search starts at 0, so " " takes index 0 and
    // "User" takes index 1.
    UTL_LogLabelRegister(" ", &ignored);
    UTL_LogLabelRegister("User", &g_log.user);
    g_log.on = false;
    g_log.countdown = 0;
    UTL_EventLogHookSet(&g_utl_log_hooks);
}

// An existing label of the same name is reused first; otherwise the lowest free slot gets the
// name, cut to 14 characters, with its enable byte set to 1. A null or empty name gives index 0.
u16 UTL_LogLabelRegister(const char* label, u16* index) {
    *index = 0;
    if (label == nullptr || label[0] == '\0') {
        return 0;
    }
    for (u16 i = 0; i < g_log.labels; ++i) {
        if (UTLLOG_LabelUsed(i) && UTLLOG_LabelMatches(i, label)) {
            *index = i;
            return 0;
        }
    }
    for (u16 i = 0; i < g_log.labels; ++i) {
        if (!UTLLOG_LabelUsed(i)) {
            u8* record = UTLLOG_Label(i);
            std::memset(record, 0, UTLLOG_LABEL_BYTES);
            std::memcpy(record, label, strnlen(label, UTLLOG_LABEL_TEXT));
            record[UTLLOG_LABEL_TEXT] = 1;
            *index = i;
            UTLLOG_Changed();
            return 0;
        }
    }
    ERR_FatalErrorAt(0, ERR_RESTART_WARM, "UTL_LogLabelRegister(): Too many labels", "Src\\UTLLOG",
                     __LINE__);
}

void UTL_LogEventAdd(const UtlLogEvent* event, u16 label, u32 d0, u32 d1, u32 d2, u32 d3) {
    // An event is dropped while the area is missing or logging is off, when either mask misses its
    // bits, or when the label is out of range or its enable byte is not exactly 1.
    if (g_log.area == nullptr || !g_log.on || event == nullptr ||
        (event->bits & g_log.event_mask) == 0 || (event->family->bits & g_log.family_mask) == 0 ||
        label >= g_log.labels || UTLLOG_Label(label)[UTLLOG_LABEL_TEXT] != 1) {
        return;
    }
    const u32 event_word = UTLLOG_EventWord(event);
    if (event_word == 0) {
        return;
    }
    // Each caller takes a distinct entry number, and the countdown changes only once per entry,
    // because both happen with interrupts off. The entry itself is written after interrupts are
    // restored.
    const u16 level = NUC_InterruptsDisable();
    const u16 number = UTLLOG_Count();
    UTLLOG_CountSet(static_cast<u16>(number + 1));
    bool stop = false;
    if (g_log.countdown != 0) {
        stop = --g_log.countdown == 0;
    }
    NUC_InterruptsRestore(level);

    const u32 data[4] = {d0, d1, d2, d3};
    // The buffer is circular. With 100 entries, entry number 250 goes to slot 50 and replaces the
    // oldest entry there.
    UTLLOG_EntryWrite(number % g_log.entries, event_word, label, data);
    UTLLOG_Changed();
    if (stop) {
        // The countdown is already 0 at this point, so this nested call records STOP without
        // another countdown step and does not recurse again.
        UTL_LogEventAdd(&UTLLOG_STOP, label, 0, UTL_LogCountGet(), 0, 0);
        g_log.on = false;
    }
}

void UTL_LogStart(u32 countdown, u16 label) {
    g_log.on = true;
    // The countdown is held at 0 while START is written, so START itself uses none of the new
    // countdown.
    g_log.countdown = 0;
    UTL_LogEventAdd(&UTLLOG_START, label, countdown, 0, 0, 0);
    g_log.countdown = countdown;
}

void UTL_LogStop(u32 countdown, u16 label) {
    // A shorter countdown already running is kept. If 5 entries remain and 10 is asked, logging
    // still stops after 5.
    if (g_log.countdown != 0 && g_log.countdown < countdown) {
        countdown = g_log.countdown;
    }
    g_log.countdown = 0; // the STOP entry itself counts nothing down
    UTL_LogEventAdd(&UTLLOG_STOP, label, countdown, UTL_LogCountGet(), 0, 0);
    g_log.countdown = countdown;
    if (countdown == 0) {
        g_log.on = false;
    }
}

void UTL_LogMark(u32 id, u16 label) {
    UTL_LogEventAdd(&UTLLOG_MARK, label, id, 0, 0, 0);
}

// A zero mask leaves its value as it was, so neither mask can be set to 0 through this function.
void UTL_LogMaskSet(u32 family_mask, u32 event_mask) {
    if (family_mask != 0) {
        g_log.family_mask = family_mask;
    }
    if (event_mask != 0) {
        g_log.event_mask = event_mask;
    }
}

void UTL_LogMaskGet(u32* family_mask, u32* event_mask) {
    *family_mask = g_log.family_mask;
    *event_mask = g_log.event_mask;
}

bool UTL_LogLabelEnableByName(const char* label, u8 on) {
    for (u16 i = static_cast<u16>(g_log.user + 1); i < g_log.labels; ++i) {
        if (UTLLOG_LabelUsed(i) && UTLLOG_LabelMatches(i, label)) {
            UTLLOG_Label(i)[UTLLOG_LABEL_TEXT] = on;
            UTLLOG_Changed();
            return true;
        }
    }
    return false;
}

bool UTL_LogLabelEnableByIndex(u16 index, u8 on) {
    if (index <= g_log.user || !UTLLOG_LabelUsed(index)) {
        return false;
    }
    UTLLOG_Label(index)[UTLLOG_LABEL_TEXT] = on;
    UTLLOG_Changed();
    return true;
}

// The entries and the count are cleared with interrupts off, so no event can be added between the
// two steps. Labels and enables are kept.
void UTL_LogClear() {
    const u16 level = NUC_InterruptsDisable();
    std::memset(UTLLOG_Entry(0), 0, UTLLOG_ENTRY_BYTES * g_log.entries);
    UTLLOG_CountSet(0);
    NUC_InterruptsRestore(level);
    UTLLOG_Changed();
}

u16 UTL_LogCountGet() {
    if (g_log.area == nullptr) {
        return 0;
    }
    const u16 count = UTLLOG_Count();
    // If the slot the next entry would use is already written, the buffer has wrapped and the
    // result is the capacity. With 100 entries, a count of 250 gives 100 and a count of 30 gives
    // 30.
    return UTLLOG_Written(count % g_log.entries) ? g_log.entries : count;
}

u16 UTLLOG_UserLabel() {
    return g_log.user;
}

u16 UTLLOG_LabelCapacity() {
    return g_log.labels;
}

u16 UTLLOG_Capacity() {
    return g_log.entries;
}

void UTL_LogStatusPrint(UtlLogPrint print) {
    // The values are printed in order by the formats below, each starting at its own element; the
    // two-value formats read a pair.
    const uword words[] = {
        g_log.on ? 1u : 0u, g_log.countdown,   g_log.family_mask,
        g_log.event_mask,   UTL_LogCountGet(), g_log.entries,
    };
    print("UTL Log Status:\n");
    UTLLOG_Print(print, "Enable:     %u\n", &words[0]);
    UTLLOG_Print(print, "Countdown:  %lu\n", &words[1]);
    UTLLOG_Print(print, "Mask(F/E):  %08lXH/%08lXH\n", &words[2]);
    UTLLOG_Print(print, "Entries:    %u/%u\n", &words[4]);
}

void UTL_LogSourcesPrint(UtlLogPrint print) {
    print("Source         Enabled\n");
    print("-------------- -------\n");
    // Only labels after "User" are listed.
    for (u16 i = static_cast<u16>(g_log.user + 1); i < g_log.labels; ++i) {
        if (UTLLOG_LabelUsed(i)) {
            char text[UTLLOG_LABEL_TEXT + 1];
            UTLLOG_LabelText(i, text);
            const uword words[] = {reinterpret_cast<uword>(text),
                                   UTLLOG_Label(i)[UTLLOG_LABEL_TEXT]};
            UTLLOG_Print(print, "%-14.14s %u\n", words);
        }
    }
}

// Logging is stopped first, after a STOP entry, so the listing does not change while it is
// printed. An out-of-range unit falls back to microseconds, and an out-of-range mode shows the
// first mode letter.
void UTL_LogDisplay(u32 family_mask, u32 event_mask, UtlLogPrint print, u16 mode, u16 unit) {
    UTL_LogStop(0, 0);
    if (unit >= std::size(UTLLOG_UNITS)) {
        unit = 0;
    }
    const u32 divisor = UTLLOG_DIVISORS[unit];
    const uword header[] = {
        reinterpret_cast<uword>(UTLLOG_UNITS[unit]),
        static_cast<uword>(mode < std::size(UTLLOG_MODES) ? UTLLOG_MODES[mode] : UTLLOG_MODES[0])};
    UTLLOG_Print(print, "Time(%s-%c) Source         Family Event Data\n", header);
    print("---------- -------------- ------ ----- ------------------------------\n");

    // Once the buffer has wrapped, the slot at count modulo capacity holds the oldest entry.
    // Otherwise the unwritten slots from there to the end are skipped, and the walk goes on from
    // slot 0 in order.
    const u32 oldest = UTLLOG_Count() % g_log.entries;
    const u32 first = UTLLOG_Written(oldest) ? oldest : 0;
    u32 reference = 0;
    // In the non-absolute modes, times start out relative to the oldest entry shown.
    if (mode != UTL_LOG_ABSOLUTE && UTLLOG_Written(first)) {
        reference = UTLLOG_EntryRead(first).time;
    }
    for (u32 i = 0; i < g_log.entries; ++i) {
        const UtlLogEntry entry = UTLLOG_EntryRead((oldest + i) % g_log.entries);
        if (entry.event == nullptr || (entry.event->bits & event_mask) == 0 ||
            (entry.event->family->bits & family_mask) == 0) {
            continue;
        }
        // Each START resets the reference, so the times after it count from that start.
        if (mode != UTL_LOG_ABSOLUTE && entry.event == &UTLLOG_START) {
            reference = entry.time;
        }
        UTLLOG_EntryPrint(print, entry, reference, divisor);
        // In differential mode each time is measured from the entry printed before it.
        if (mode == UTL_LOG_DIFFERENTIAL) {
            reference = entry.time;
        }
    }
}
