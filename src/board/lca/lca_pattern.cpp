// Overwriting patterns: the loader that prepares the mask registers and the
// code tree of a pattern the data path lays over the image, and the mask
// rows that move on with every swath.

#include <cstring>

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "framework/vbs/vbs.h"

namespace {

constexpr VbsMsgId LCAPAT_DEBUG = VBS_DEBUG | LCA_SUBSYSTEM_ID;
constexpr VbsMsgId LCAPAT_EXPERT = VBS_EXPERT | LCA_SUBSYSTEM_ID;

constexpr u16 LCAPAT_MASK_END_ROWS = 0xFC00; // bits 10-15
constexpr u16 LCAPAT_MASK_END_WIDTH = 0x03FF;
constexpr u32 LCAPAT_LEAF_BYTES = 6;
constexpr u8 LCAPAT_CODE_BITS_MAX = 32;

// The one pattern this system knows: two masks of 224 x 110 cells, 480 rows
// of 448, no row increment, a code header of no leaves (offset 0 points at
// the record's first byte, which is 0).
constexpr LcaPatRecord LCAPAT_BUILT_IN = {0, 3, 2, 224, 2, 110, 1, 480, 448, 0, 0, 0, 0};

struct LcaPatState {
    bool mode;
    const LcaPatRecord* pattern;
    u16 masks;
    u32 row_start;
    u32 mask_location;
    u32 mask_start;
    u16 increment;
    u16 width;
    u16 nodes_used;
};

LcaPatState g_pattern;
LcaPatNode g_nodes[LCAPAT_NODES];
bool g_leaf[LCAPAT_NODES]; // the node holds a leaf's value

u32 LCAPAT_CodeRead(const u8* bytes) {
    return (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) |
           (static_cast<u32>(bytes[2]) << 8) | bytes[3];
}

// The mask-writing step for one row: no pattern data reaches SDRAM here.
void LCAPAT_MaskWrite(u32) {}

// Walks the code from its top bit down, adding the nodes it lacks, and
// stores the leaf's value at the end. 37810 when the nodes run out.
u16 LCAPAT_LeafAdd(u8 value, u8 length, u32 code) {
    u16 node = 0;
    for (int bit = length - 1; bit >= 0; --bit) {
        u16& child = ((code >> bit) & 1) != 0 ? g_nodes[node].one : g_nodes[node].zero;
        if (child == 0) {
            const u16 added = LCAPAT_NodeAlloc();
            if (added == 0) {
                return LCA_OVWR_INVALID;
            }
            child = added;
        }
        node = child;
    }
    LcaPatNode& last = g_nodes[node];
    if (g_leaf[node] || last.zero != 0 || last.one != 0) {
        VBS_Printf(LCAPAT_EXPERT,
                   "WARNING: duplicate huffman node %3d: L=%3d, R=%3d (0x%.2x) detected!!!\n",
                   static_cast<int>(node), static_cast<int>(last.zero), static_cast<int>(last.one),
                   static_cast<unsigned>(last.value));
        return 0;
    }
    last.value = value;
    g_leaf[node] = true;
    return 0;
}

} // namespace

u16 LCAPAT_PatternFind(u32, const LcaPatRecord** record) {
    *record = &LCAPAT_BUILT_IN;
    return 0;
}

u16 LCAPAT_PatternInfoGet(const LcaPatRecord*, u16* cell_width, u16* a, u16* cell_height, u16* b) {
    if (cell_width != nullptr) {
        *cell_width = 224;
    }
    if (a != nullptr) {
        *a = 2;
    }
    if (cell_height != nullptr) {
        *cell_height = 110;
    }
    if (b != nullptr) {
        *b = 1;
    }
    return 0;
}

// With every node in use the root is handed out, not cleared: the caller
// takes 0 as "none left".
u16 LCAPAT_NodeAlloc() {
    if (g_pattern.nodes_used >= LCAPAT_NODES) {
        VBS_Printf(LCAPAT_DEBUG, "LCAPAT: MAX F_HNODES EXHAUSTED!!!\n");
        return 0;
    }
    const u16 node = g_pattern.nodes_used++;
    g_nodes[node] = {};
    g_leaf[node] = false;
    return node;
}

const LcaPatNode* LCAPAT_NodeTableGet(u16* used) {
    *used = g_pattern.nodes_used;
    return g_nodes;
}

u16 LCAPAT_HuffmanTableBuild(const LcaPatRecord* record) {
    g_pattern.nodes_used = 0;
    LCAPAT_NodeAlloc();
    const u8* header = reinterpret_cast<const u8*>(record) + record->code_offset;
    const u8 leaves = header[0];
    VBS_Printf(LCAPAT_DEBUG, "First header data found at %.8ph\n", header);
    VBS_Printf(LCAPAT_DEBUG, "Number of leaves = %d\n", static_cast<int>(leaves));
    std::memset(g_nodes, 0, sizeof g_nodes);
    std::memset(g_leaf, 0, sizeof g_leaf);
    const u8* leaf = header + 1;
    for (u16 i = 0; i < leaves; ++i, leaf += LCAPAT_LEAF_BYTES) {
        const u8 value = leaf[0];
        const u8 length = leaf[1];
        const u32 code = LCAPAT_CodeRead(leaf + 2);
        VBS_Printf(LCAPAT_DEBUG, "Header Entry %d Val=%.2X, Len=%d, Code = %08lX\n",
                   static_cast<int>(i), static_cast<unsigned>(value), static_cast<int>(length),
                   static_cast<unsigned long>(code));
        if (length == 0 || length > LCAPAT_CODE_BITS_MAX) {
            return LCA_OVWR_INVALID;
        }
        const u16 status = LCAPAT_LeafAdd(value, length, code);
        if (status != 0) {
            return status;
        }
    }
    VBS_Printf(LCAPAT_DEBUG, "Compressed data begins at %.8ph\n", leaf);
    return 0;
}

// A pattern without masks or width would leave nothing to divide by when
// the rows move on: it is refused like a missing one.
u16 LCAPAT_PatternLoad(u32 pattern_id, u32 row_base, LcaPatProgress progress, uword argument) {
    const LcaPatRecord* record = nullptr;
    const u16 found = LCAPAT_PatternFind(pattern_id, &record);
    if (found != 0 || record == nullptr || record->masks == 0 || record->width == 0) {
        return LCA_OVWR_INVALID;
    }
    VBS_Printf(LCAPAT_EXPERT, "Pattern found at address %.8ph\n", record);

    g_pattern.pattern = record;
    g_pattern.masks = record->masks;
    g_pattern.row_start = row_base * 8 - 1;
    g_pattern.mask_location = g_pattern.row_start;
    g_pattern.mask_start = 0;
    g_pattern.increment = record->increment;
    g_pattern.width = record->width;
    VBS_Printf(LCAPAT_EXPERT, "Pattern Width = %d, Height = %d, Increment = %d\n",
               static_cast<int>(record->width), static_cast<int>(record->height / 16 * 16),
               static_cast<int>(record->increment));

    const u16 built = LCAPAT_HuffmanTableBuild(record);
    if (built != 0) {
        return built;
    }

    VBS_Printf(LCAPAT_EXPERT, "Writing Masks for pattern at address %.8ph\n", record);
    for (u16 i = 0; i < g_pattern.masks; ++i) {
        LCAPAT_MaskWrite(g_pattern.row_start - i);
        if (progress != nullptr) {
            progress(static_cast<u32>(i + 1) * 100 / g_pattern.masks, argument);
        }
    }

    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ADDRESS_LOW, 0);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ADDRESS_HIGH, 0);
    const u16 rows = static_cast<u16>(((record->height / 16) - 1) << 10);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_MASK_END,
                static_cast<u16>((rows & LCAPAT_MASK_END_ROWS) |
                                 ((record->width - 1) & LCAPAT_MASK_END_WIDTH)));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_MASK_LOCATION, static_cast<u16>(g_pattern.row_start));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_MASK_START, 0);

    if (record->repeat_count > 0) {
        LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_REPEAT,
                    static_cast<u16>(record->repeat_count - 1));
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_REPEAT, true);
    }
    g_pattern.mode = true;
    return found;
}

void LCAPAT_RowUpdate(u32 swath_count) {
    if (!g_pattern.mode || g_pattern.masks == 0 || g_pattern.width == 0) {
        return;
    }
    g_pattern.mask_location = g_pattern.row_start - swath_count % g_pattern.masks;
    g_pattern.mask_start = (swath_count * g_pattern.increment) % g_pattern.width;
}

void LCAPAT_RegistersLoad(LcaRegisterTraceEntry* entry) {
    if (!g_pattern.mode) {
        return;
    }
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_MASK_LOCATION,
                static_cast<u16>(g_pattern.mask_location));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_MASK_START, static_cast<u16>(g_pattern.mask_start));
    entry->mask_location = g_pattern.mask_location;
    entry->mask_start = g_pattern.mask_start;
}

void LCAPAT_ModeSet(bool on) {
    LCA_Bits16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN, LCA_CONTROL_PATTERN, on);
    g_pattern.mode = on;
    VBS_Printf(LCAPAT_EXPERT,
               on ? "Overwriting Pattern Mode enabled\n" : "Overwriting Pattern Mode disabled\n");
}

bool LCAPAT_PatternModeGet() {
    return g_pattern.mode;
}
