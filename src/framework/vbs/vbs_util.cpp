// Verbose output: the level tables, the filter, the line builder and the
// stored image of the levels.
//
// The filter is a table lookup and two comparisons, so that diagnostics that
// are not wanted cost almost nothing; only lines that pass are formatted. The
// tables are read without a lock from every task: a level change, made by
// the monitor task, takes effect for the next line.

#include <array>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "framework/vbs/vbs_private.h"

namespace {

constexpr const char* VBSUTIL_SOURCE = "Src\\VBSUTIL";

// One message level: its bits, the letter and indent of its lines, and its
// level number. Rows in level-number order.
struct VbsLevel {
    u16 bits;
    char letter;
    u8 indent;
    u16 number;
};

// clang-format off
constexpr VbsLevel VBSUTIL_LEVELS[] = {
    {VBS_CUSTOMER, 'C', 0, VBS_LEVEL_CUSTOMER},
    {VBS_SERVICE,  'S', 2, VBS_LEVEL_SERVICE},
    {VBS_EXPERT,   'E', 4, VBS_LEVEL_EXPERT},
    {VBS_DEBUG,    'D', 6, VBS_LEVEL_DEBUG},
    {VBS_ALWAYS,   'X', 0, VBS_LEVEL_OFF},
};
// clang-format on
static_assert(VBSUTIL_LEVELS[VBS_LEVEL_OFF].number == VBS_LEVEL_OFF);

// The whole line (prefix and format) is cut to 150 characters before
// formatting; the formatted line is held in 148 bytes. A line longer than 99
// characters is cut to 98 and a newline.
constexpr u32 VBSUTIL_FORMAT_LIMIT = 150;
constexpr u32 VBSUTIL_LINE_BYTES = 148;
constexpr u32 VBSUTIL_LINE_LIMIT = 99;
constexpr s32 VBSUTIL_LINE_MAX = 98;

// Subsystem levels: 4 bits per id, entry i in bits 4 * (i mod 8) of word i / 8.
// All zero: every subsystem at customer.
u32 g_levels[VBS_SUBSYSTEMS / 8];
u16 g_user_level = VBS_LEVEL_CUSTOMER;

// Name entries: the code of the subsystem that registered the id, else "---".
struct VbsName {
    char text[4];
};

constexpr std::array<VbsName, VBS_SUBSYSTEMS> VBSUTIL_NamesUnregistered() {
    std::array<VbsName, VBS_SUBSYSTEMS> names{};
    for (VbsName& name : names) {
        name = VbsName{{'-', '-', '-', '\0'}};
    }
    return names;
}

std::array<VbsName, VBS_SUBSYSTEMS> g_names = VBSUTIL_NamesUnregistered();

u16 VBSUTIL_LevelOf(u16 subsystem) {
    return static_cast<u16>((g_levels[subsystem / 8] >> (4 * (subsystem % 8))) & 0xF);
}

void VBSUTIL_LevelPut(u16 subsystem, u16 level) {
    const u32 shift = 4 * (subsystem % 8);
    u32& word = g_levels[subsystem / 8];
    word = (word & ~(0xFu << shift)) | (static_cast<u32>(level) << shift);
}

bool VBSUTIL_Registered(u16 subsystem) {
    return subsystem < VBS_SUBSYSTEMS && g_names[subsystem].text[0] != '-';
}

const VbsLevel& VBSUTIL_LevelRow(u16 level_bits) {
    for (const VbsLevel& level : VBSUTIL_LEVELS) {
        if (level.bits == level_bits) {
            return level;
        }
    }
    ERR_FatalErrorAt(level_bits, ERR_RESTART_WARM, "Invalid VBS user level enumeration",
                     VBSUTIL_SOURCE, __LINE__);
}

// A bounded text: characters beyond its room are dropped and stop the
// formatting.
struct VbsText {
    char* buffer;
    u32 room; // characters, the terminator excluded
    u32 length;
};

s32 VBSUTIL_TextPut(char ch, void* user) {
    auto* text = static_cast<VbsText*>(user);
    if (text->length >= text->room) {
        return -1;
    }
    text->buffer[text->length++] = ch;
    return 0;
}

// "*** NEXT LINE EXCEEDS ..." with the room the prefix leaves, filled with
// "-" to 98 characters.
void VBSUTIL_WarningPrint(s32 prefix_length) {
    char warning[VBSUTIL_LINE_MAX + 2];
    s32 n = VBSUTIL_Sprintf(
        warning, sizeof warning, "*** NEXT LINE EXCEEDS %d CHAR.  Max input length: %d-%d=%d ",
        VBSUTIL_LINE_MAX, VBSUTIL_LINE_MAX, prefix_length, VBSUTIL_LINE_MAX - prefix_length);
    while (n < VBSUTIL_LINE_MAX) {
        warning[n++] = '-';
    }
    warning[n++] = '\n';
    warning[n] = '\0';
    MON_Print(warning);
}

void VBSUTIL_WordPut(u8* image, u32 offset, u32 word) {
    for (u32 i = 0; i < 4; ++i) {
        image[offset + i] = static_cast<u8>(word >> (8 * i));
    }
}

u32 VBSUTIL_WordGet(const u8* image, u32 offset) {
    u32 word = 0;
    for (u32 i = 0; i < 4; ++i) {
        word |= static_cast<u32>(image[offset + i]) << (8 * i);
    }
    return word;
}

} // namespace

u16 VBSUTIL_LevelNumberOf(u16 level_bits) {
    return VBSUTIL_LevelRow(level_bits).number;
}

void VBSUTIL_NameSet(u16 subsystem, const char* code) {
    if (subsystem >= VBS_SUBSYSTEMS || code == nullptr) {
        return;
    }
    VbsName& name = g_names[subsystem];
    std::memset(name.text, 0, sizeof name.text);
    for (u32 i = 0; i < 3 && code[i] != '\0'; ++i) {
        name.text[i] = code[i];
    }
}

s32 VBSUTIL_Sprintf(char* buffer, u32 size, const char* format, ...) {
    if (size == 0) {
        return 0;
    }
    VbsText text = {buffer, size - 1, 0};
    va_list args;
    va_start(args, format);
    UTL_Format(VBSUTIL_TextPut, &text, format, &args, nullptr);
    va_end(args);
    buffer[text.length] = '\0';
    return static_cast<s32>(text.length);
}

// ---- Filter and output --------------------------------------------------------------------------

// A subsystem that is off prints nothing. Otherwise a line passes when its
// level is within the subsystem's level, or within the user level while that
// is not "no messages"; a line without a level always passes.
bool VBS_Filter(u16 level_bits, u16 subsystem) {
    const s32 line = VBSUTIL_LevelNumberOf(level_bits);
    const s32 own = VBSUTIL_LevelOf(subsystem & VBS_SUBSYSTEM_MASK);
    const s32 user = g_user_level;
    if ((user < line || user == VBS_LEVEL_OFF) && own < line && level_bits != VBS_ALWAYS) {
        return false;
    }
    return own != VBS_LEVEL_OFF;
}

// "<letter> <code>: <indent><text>". The prefix is written as it is, so that
// only the caller's format takes values.
s32 VBS_LineOut(u16 level_bits, u16 subsystem, const char* format, va_list* args,
                const uword* words) {
    const VbsLevel& level = VBSUTIL_LevelRow(level_bits);
    subsystem &= VBS_SUBSYSTEM_MASK;

    char line[VBSUTIL_LINE_BYTES];
    VbsText text = {line, VBSUTIL_LINE_BYTES - 1, 0};
    line[text.length++] = level.letter;
    line[text.length++] = ' ';
    for (const char* p = g_names[subsystem].text; *p != '\0'; ++p) {
        line[text.length++] = *p;
    }
    line[text.length++] = ':';
    line[text.length++] = ' ';
    for (u8 i = 0; i < level.indent; ++i) {
        line[text.length++] = ' ';
    }
    const u32 prefix_length = text.length;

    char cut[VBSUTIL_FORMAT_LIMIT + 1];
    u32 n = 0;
    for (const char* p = format != nullptr ? format : "";
         *p != '\0' && prefix_length + n < VBSUTIL_FORMAT_LIMIT; ++p) {
        cut[n++] = *p;
    }
    cut[n] = '\0';

    UTL_Format(VBSUTIL_TextPut, &text, cut, args, words);
    line[text.length] = '\0';

    if (text.length > VBSUTIL_LINE_LIMIT) {
        line[text.length - 1] = '\n';
        if (VBS_Filter(VBS_EXPERT, subsystem)) {
            VBSUTIL_WarningPrint(static_cast<s32>(prefix_length));
        }
    }
    MON_Print(line);
    return static_cast<s32>(text.length);
}

bool VBS_IsEnabled(VbsMsgId id) {
    return VBS_Filter(id & VBS_LEVEL_MASK, id & VBS_SUBSYSTEM_MASK);
}

s32 VBS_Printf(VbsMsgId id, const char* format, ...) {
    if (!VBS_IsEnabled(id)) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const s32 n = VBS_LineOut(id & VBS_LEVEL_MASK, id & VBS_SUBSYSTEM_MASK, format, &args, nullptr);
    va_end(args);
    return n;
}

s32 VBS_Vprintf(VbsMsgId id, const char* format, va_list args) {
    if (!VBS_IsEnabled(id)) {
        return 0;
    }
    va_list copy;
    va_copy(copy, args);
    const s32 n = VBS_LineOut(id & VBS_LEVEL_MASK, id & VBS_SUBSYSTEM_MASK, format, &copy, nullptr);
    va_end(copy);
    return n;
}

s32 VBS_PrintfArgs(VbsMsgId id, const char* format, const uword* words) {
    if (!VBS_IsEnabled(id)) {
        return 0;
    }
    return VBS_LineOut(id & VBS_LEVEL_MASK, id & VBS_SUBSYSTEM_MASK, format, nullptr, words);
}

// ---- Levels -------------------------------------------------------------------------------------

u16 VBS_SubsystemLevelSet(u16 subsystem, u16 level) {
    if (level > VBS_LEVEL_OFF) {
        ERR_FatalErrorAt(level, ERR_RESTART_WARM, "Invalid VBS subsystem verbose level enumeration",
                         VBSUTIL_SOURCE, __LINE__);
    }
    if (subsystem == 0) {
        for (u16 id = 0; id < VBS_SUBSYSTEMS; ++id) {
            VBSUTIL_LevelPut(id, level);
        }
    } else if (VBSUTIL_Registered(subsystem)) {
        VBSUTIL_LevelPut(subsystem, level);
    } else {
        return VBS_SUBSYSTEM_NOT_REGISTERED;
    }
    return VBS_LevelsSave();
}

u16 VBS_SubsystemLevelGet(u16 subsystem, u16* level) {
    if (!VBSUTIL_Registered(subsystem)) {
        return VBS_SUBSYSTEM_NOT_REGISTERED;
    }
    *level = VBSUTIL_LevelOf(subsystem);
    return 0;
}

u16 VBS_UserLevelSet(u16 level_bits) {
    g_user_level = VBSUTIL_LevelNumberOf(level_bits);
    return VBS_LevelsSave();
}

u16 VBS_UserLevelGet(u16* level_bits) {
    *level_bits = VBSUTIL_LEVELS[g_user_level].bits;
    return 0;
}

// ---- Stored image -------------------------------------------------------------------------------

void VBSUTIL_ImagePack(u8* image) {
    for (u32 word = 0; word < VBS_IMAGE_WORDS; ++word) {
        u32 bits = 0;
        for (u32 entry = 0; entry < 16; ++entry) {
            const u16 subsystem = static_cast<u16>(word * 16 + entry);
            bits |= static_cast<u32>(VBSUTIL_LevelOf(subsystem) & 0x3) << (2 * entry);
        }
        VBSUTIL_WordPut(image, word * 4, bits);
    }
    VBSUTIL_WordPut(image, VBS_IMAGE_USER_OFFSET, g_user_level);
}

// A stored user level outside 0..4 cannot come from a save: it reads as
// customer rather than defeating the filter.
void VBSUTIL_ImageExpand(const u8* image) {
    for (u32 word = 0; word < VBS_IMAGE_WORDS; ++word) {
        const u32 bits = VBSUTIL_WordGet(image, word * 4);
        for (u32 entry = 0; entry < 16; ++entry) {
            const u16 subsystem = static_cast<u16>(word * 16 + entry);
            VBSUTIL_LevelPut(subsystem, static_cast<u16>((bits >> (2 * entry)) & 0x3));
        }
    }
    const u32 user = VBSUTIL_WordGet(image, VBS_IMAGE_USER_OFFSET);
    g_user_level = user <= VBS_LEVEL_OFF ? static_cast<u16>(user) : VBS_LEVEL_CUSTOMER;
}

// The levels' record: key VBS_RECORD_KEY in the battery-backed store.
namespace {
u16 VBSUTIL_RecordId(StgRecordId* id) {
    return PRM_KeyMake(id, VBS_RECORD_KEY, STG_STORE_BBRAM);
}
} // namespace

// Without a store every start takes the cleared image (every level at
// customer). A missing record is written cleared; one of the wrong size is
// replaced by a cleared one. The result is the last storage operation's.
u16 VBS_LevelsLoad() {
    u8 image[VBS_IMAGE_BYTES] = {};
    StgRecordId id = 0;
    u16 status = 0;
    if (VBSUTIL_RecordId(&id) == 0) {
        status = STG_RecordRead(id, image, VBS_IMAGE_BYTES);
        if (status == STG_WRONG_SIZE) {
            status = STG_RecordDelete(id);
            if (status == 0) {
                status = STG_KEY_NOT_FOUND;
            }
        }
        if (status != 0) {
            std::memset(image, 0, sizeof image);
        }
        if (status == STG_KEY_NOT_FOUND) {
            status = STG_RecordWrite(id, image, VBS_IMAGE_BYTES);
        }
    }
    VBSUTIL_ImageExpand(image);
    return status;
}

u16 VBS_LevelsSave() {
    u8 image[VBS_IMAGE_BYTES];
    VBSUTIL_ImagePack(image);
    StgRecordId id = 0;
    if (VBSUTIL_RecordId(&id) != 0) {
        return 0;
    }
    return STG_RecordWrite(id, image, VBS_IMAGE_BYTES);
}
