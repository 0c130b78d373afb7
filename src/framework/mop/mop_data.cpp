// The command tree: registration of the subsystems' blocks, linking them into
// one tree at "MOPs", and access to the nodes by index.
//
// Node i is the i-th record counted over the registered blocks in the order
// they were registered (index 0 is the root). The blocks are separate static
// arrays, so a record is found through its block, never by address stride.
// The link table, one entry per index, holds each node's next sibling and
// first child.

#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop_internal.h"
#include "framework/utl/utl.h"

u16 MOPDATA_NumRegisteredNodes;
u16 MOPDATA_TotalCmdNodes;

namespace {

constexpr u16 MOPDATA_MAX_BLOCKS = 256;
constexpr u32 MOPDATA_MAX_NODES = 0xFFFE; // indexes and links are u16
constexpr u8 MOPDATA_MAX_DEPTH = 19;

struct MopBlock {
    const MopCmdNode* nodes;
    u32 count;
    u32 first; // node index of nodes[0]
};

struct MopLink {
    u16 next;
    u16 child;
};

MopBlock g_blocks[MOPDATA_MAX_BLOCKS];
u16 g_block_count;
u32 g_registered; // records registered, duplicates included
u32 g_distinct;   // records of distinct blocks

MopLink* g_links;
bool g_ready;
u8 g_access_level = MOP_ACCESS_FIELD;
bool g_brief;

[[noreturn]] void MOPDATA_Fatal(const char* text) {
    ERR_FatalError(MOP_INIT_FAILED, ERR_RESTART_BOOT, text);
}

bool MOPDATA_Valid(u16 node) {
    return node != 0 && node <= MOPDATA_TotalCmdNodes;
}

u8 MOPDATA_Depth(const MopCmdNode* record) {
    return record->flags & MOP_DEPTH_MASK;
}

u16 MOPDATA_LastChild(u16 node) {
    u16 child = g_links[node].child;
    while (child != 0 && g_links[child].next != 0) {
        child = g_links[child].next;
    }
    return child;
}

// Inserts node `index` into the top-level list, which stays sorted by keyword
// in ascending byte order. A keyword already listed is merged: the node that
// has the handler keeps the place and the children of both. Returns the
// top-level node that now stands for the keyword.
u16 MOPDATA_TopLevelInsert(u16 index) {
    const MopCmdNode* record = MOPDATA_Node(index);
    u16* slot = &g_links[0].child;
    while (*slot != 0 && std::strcmp(record->keyword, MOPDATA_Node(*slot)->keyword) > 0) {
        slot = &g_links[*slot].next;
    }
    const u16 listed = *slot;
    if (listed != 0 && std::strcmp(record->keyword, MOPDATA_Node(listed)->keyword) == 0) {
        const bool listed_handler = MOPDATA_Node(listed)->handler != nullptr;
        if (record->handler != nullptr && listed_handler) {
            MOPDATA_Fatal("duplicate top-level commands with callbacks");
        }
        if (record->handler == nullptr) {
            return listed;
        }
        g_links[index] = g_links[listed];
        g_links[listed] = {0, 0};
        *slot = index;
        return index;
    }
    g_links[index].next = listed;
    *slot = index;
    return index;
}

// Links nodes 1..N by their depths. `stack[d]` is the last node linked at
// depth d. After a merge into an existing top-level node, following depth-2
// records go after that node's existing children.
void MOPDATA_Link() {
    u16 stack[MOPDATA_MAX_DEPTH + 1] = {};
    u8 current = 0;
    u8 previous = 0; // depth of the record before, which a depth may pass by one only
    for (u16 index = 1; index <= MOPDATA_TotalCmdNodes; ++index) {
        const u8 depth = MOPDATA_Depth(MOPDATA_Node(index));
        if (depth == 0 || depth > MOPDATA_MAX_DEPTH || depth > current + 1 ||
            depth > previous + 1) {
            MOPDATA_Fatal("command node out of range");
        }
        previous = depth;
        if (depth == 1) {
            const u16 top = MOPDATA_TopLevelInsert(index);
            stack[1] = top;
            current = 1;
            if (g_links[top].child != 0) {
                stack[2] = MOPDATA_LastChild(top);
                current = 2;
            }
            continue;
        }
        if (depth == current + 1) {
            g_links[stack[depth - 1]].child = index;
        } else {
            g_links[index].next = g_links[stack[depth]].next;
            g_links[stack[depth]].next = index;
        }
        current = depth;
        stack[depth] = index;
    }
}

} // namespace

// ---- Registration
// --------------------------------------------------------------------------------

// A block registered twice is counted twice but linked once, so that the
// tree build reports the mismatch.
void MOP_NodesRegister(const MopCmdNode* block, u32 bytes) {
    const u32 count = bytes / sizeof(MopCmdNode);
    if (block == nullptr || count == 0) {
        return;
    }
    g_registered += count;
    for (u16 i = 0; i < g_block_count; ++i) {
        if (g_blocks[i].nodes == block) {
            return;
        }
    }
    if (g_block_count == MOPDATA_MAX_BLOCKS || g_distinct + count > MOPDATA_MAX_NODES) {
        ERR_FatalError(MOP_INTERNAL_ERROR, ERR_RESTART_BOOT, "too many command nodes");
    }
    g_blocks[g_block_count++] = {block, count, g_distinct + 1};
    g_distinct += count;
}

// ---- Tree build ("MOPs") ------------------------------------------------------------------------

void MOP_NodeTableBuild() {
    MOPDATA_NumRegisteredNodes = static_cast<u16>(g_registered);
    MOPDATA_TotalCmdNodes = static_cast<u16>(g_distinct);
    if (g_registered != g_distinct) {
        MON_Printf("ERROR!!!!! MOPDATA_NumRegisteredNodes=%u MOPDATA_TotalCmdNodes=%u\n",
                   static_cast<unsigned>(g_registered), static_cast<unsigned>(g_distinct));
    }

    g_ready = false;
    if (g_links != nullptr) {
        UTL_BufferFree(g_links);
        g_links = nullptr;
    }
    void* table = nullptr;
    const u32 bytes = (static_cast<u32>(MOPDATA_TotalCmdNodes) + 1) * sizeof(MopLink);
    if (UTL_BufferAlloc(&table, bytes, 0) != 0 || table == nullptr) {
        MOPDATA_Fatal("failed to allocate command node memory");
    }
    g_links = static_cast<MopLink*>(table);
    std::memset(g_links, 0, bytes);

    MOPDATA_Link();

    MOPMACRO_DeleteAll();
    MOPPARSE_TokensReset();
    g_ready = true;
}

bool MOPDATA_TreeReady() {
    return g_ready;
}

const MopCmdNode* MOPDATA_Node(u16 node) {
    if (node == 0 || node > g_distinct) {
        return nullptr;
    }
    // Blocks are few; find the last one that starts at or before the index.
    u16 low = 0;
    u16 high = g_block_count;
    while (high - low > 1) {
        const u16 middle = static_cast<u16>((low + high) / 2);
        if (g_blocks[middle].first <= node) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return &g_blocks[low].nodes[node - g_blocks[low].first];
}

u16 MOPDATA_TopLevelFind(const char* keyword) {
    if (!g_ready) {
        return 0;
    }
    for (u16 node = g_links[0].child; node != 0; node = g_links[node].next) {
        if (UTL_StrCaseCompare(keyword, MOPDATA_Node(node)->keyword) == 0) {
            return node;
        }
    }
    return 0;
}

// ---- Node access
// ---------------------------------------------------------------------------------

const char* MOP_NodeKeyword(u16 node) {
    if (!MOPDATA_Valid(node)) {
        return "NULL";
    }
    const char* keyword = MOPDATA_Node(node)->keyword;
    return keyword != nullptr ? keyword : "";
}

// A top-level node with a second text holds "long\0brief".
const char* MOP_NodeHelp(u16 node) {
    if (!MOPDATA_Valid(node)) {
        return "";
    }
    const MopCmdNode* record = MOPDATA_Node(node);
    if (record->help == nullptr) {
        return "";
    }
    if (g_brief && MOPDATA_Depth(record) == 1 && (record->flags & MOP_SECOND_HELP) != 0) {
        return record->help + std::strlen(record->help) + 1;
    }
    return record->help;
}

u8 MOP_NodeDepth(u16 node) {
    return MOPDATA_Valid(node) ? MOPDATA_Depth(MOPDATA_Node(node)) : 0;
}

u8 MOP_NodeFlags(u16 node) {
    return MOPDATA_Valid(node) ? MOPDATA_Node(node)->flags : 0;
}

bool MOP_NodeAccessCheck(u16 node) {
    return !MOPDATA_Valid(node) || MOPDATA_Node(node)->access >= g_access_level;
}

bool MOP_AvailabilityCheck(u16 node) {
    if (!MOPDATA_Valid(node) || MOPDATA_Node(node)->available == nullptr) {
        return true;
    }
    const char* reason = "";
    return MOPDATA_Node(node)->available(&reason);
}

const char* MOP_AvailabilityReason(u16 node) {
    if (!MOPDATA_Valid(node) || MOPDATA_Node(node)->available == nullptr) {
        return "";
    }
    const char* reason = "";
    MOPDATA_Node(node)->available(&reason);
    return reason != nullptr ? reason : "";
}

const MopArgDescriptor* MOP_NodeArgument(u16 node) {
    return MOPDATA_Valid(node) ? MOPDATA_Node(node)->argument : nullptr;
}

u16 MOP_NodeNextSibling(u16 node) {
    return MOPDATA_Valid(node) && g_ready ? g_links[node].next : 0;
}

u16 MOP_NodeFirstChild(u16 node) {
    if (!g_ready || (node != 0 && !MOPDATA_Valid(node))) {
        return 0;
    }
    return g_links[node].child;
}

bool MOP_NodeHasHandler(u16 node) {
    return MOPDATA_Valid(node) && MOPDATA_Node(node)->handler != nullptr;
}

bool MOP_NodeIsAlias(u16 node) {
    return MOPDATA_Valid(node) && MOPDATA_Node(node)->handler == MOP_AliasExpand;
}

bool MOP_NodeIsHidden(u16 node) {
    return MOPDATA_Valid(node) && MOPDATA_Node(node)->handler == MOP_NotSupported;
}

u8 MOP_AccessLevelGet() {
    return g_access_level;
}

void MOP_AccessLevelSet(u8 level) {
    g_access_level = level;
}

void MOP_HelpBriefSet(bool brief) {
    g_brief = brief;
}
