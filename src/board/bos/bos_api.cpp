// Groups of blinking outputs: creation, pattern changes, state changes and
// the timer step that writes the outputs.

#include <cstdarg>

#include "board/bos/bos.h"
#include "board/bos/bos_private.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"

namespace {

// Each group lives in a buffer of this many bytes, and the assertion below stops BosGroup from
// outgrowing it.
constexpr u32 BOSAPI_GROUP_BYTES = 256;
constexpr VbsMsgId BOSAPI_DEBUG = VBS_DEBUG | BOS_SUBSYSTEM_ID;

static_assert(sizeof(BosGroup) <= BOSAPI_GROUP_BYTES);

// Counts the step words before BOS_PATTERN_END, so {1, 2, 3, BOS_PATTERN_END} gives 3. The pattern
// must contain the end word.
u16 BOSAPI_PatternLength(BosPattern pattern) {
    u16 length = 0;
    while (pattern[length] != BOS_PATTERN_END) {
        ++length;
    }
    return length;
}

// Handles run from 1 to 0xFFFF and wrap from 0xFFFF back to 1, so the counter never hands out 0.
u16 BOSAPI_HandleNext(u16 handle) {
    return handle == 0xFFFF ? 1 : handle + 1;
}

// Searches only the registered slots. A group that is still being created is not among them.
bool BOSAPI_HandleUsed(u16 handle) {
    for (u16 i = 0; i < g_bos.count; ++i) {
        if (g_bos.slots[i].handle == handle) {
            return true;
        }
    }
    return false;
}

// A handle no existing group has, from the counter.
u16 BOS_GroupIdAllocate(u16* handle) {
    // Every slot is registered, so no handle is looked for.
    if (g_bos.count >= BOS_MAX_GROUPS) {
        return BOS_NO_GROUPS;
    }
    u16 candidate = g_bos.next_handle;
    // With count handles in use, at most count of the next count+1 candidates can collide, so a
    // free handle turns up within count rounds. For example, with handles {1, 2} and next_handle
    // 1, the loop tries 1 and 2 and takes 3. NU_Relinquish lets other tasks run between tries.
    for (u16 rounds = 0; BOSAPI_HandleUsed(candidate); ++rounds) {
        if (rounds >= g_bos.count) {
            return BOS_NO_HANDLE;
        }
        candidate = BOSAPI_HandleNext(candidate);
        NU_Relinquish();
    }
    *handle = candidate;
    // The counter moves past the chosen handle, so the next allocation starts its search after it.
    g_bos.next_handle = BOSAPI_HandleNext(candidate);
    return 0;
}

// True when the point drives an output of any group; `extra` is the group
// being filled, not yet counted.
bool BOSAPI_OutputUsed(u16 point, const BosGroup* extra) {
    auto holds = [point](const BosGroup* g) {
        for (u16 i = 0; i < g->output_count; ++i) {
            if (g->outputs[i].point == point) {
                return true;
            }
        }
        return false;
    };
    // Registered groups are checked first, then the group being filled. Its outputs added so far
    // count as used, so naming the same point twice in one create call is refused.
    for (u16 i = 0; i < g_bos.count; ++i) {
        if (holds(g_bos.slots[i].group)) {
            return true;
        }
    }
    return holds(extra);
}

u16 BOSAPI_GroupFill(BosGroup* group, BosPattern pattern, u16 rate_multiple, u16 count,
                     va_list names) {
    // Refused before any field of the group is written.
    if (count > BOS_MAX_OUTPUTS) {
        return BOS_TOO_MANY_OUTPUTS;
    }
    // A new group starts off, at step 0, with its period counter at zero.
    group->state = BOS_OFF;
    group->run = {pattern, BOSAPI_PatternLength(pattern), 0, 0, rate_multiple};
    group->output_count = 0;
    for (u16 i = 0; i < count; ++i) {
        IosPointHandle handle = {};
        IOS_PointHandleGet(va_arg(names, const char*), &handle, true);
        // The check runs before the new handle is stored, so the group never matches its own new
        // output. The handle is stored even when it is in use, and the caller then frees the whole
        // block.
        const bool used = BOSAPI_OutputUsed(handle.point, group);
        group->outputs[group->output_count++] = handle;
        if (used) {
            return BOS_OUTPUT_IN_USE;
        }
    }
    return 0;
}

// Returns the group in the slot with this handle, or nullptr when no registered group has it.
BosGroup* BOSAPI_GroupFind(u16 handle) {
    for (u16 i = 0; i < g_bos.count; ++i) {
        if (g_bos.slots[i].handle == handle) {
            return g_bos.slots[i].group;
        }
    }
    return nullptr;
}

void BOSAPI_GroupStep(u16 slot, BosGroup* group) {
    BosPatternState& run = group->run;
    // The index is taken before it advances, so the word written is that of the step whose periods
    // have just run out.
    const u16 step = run.index;
    // Outputs change only on every multiple-th call. With multiple 3, calls 1 and 2 return here,
    // and call 3 resets the counter and writes the step.
    if (++run.counter != run.multiple) {
        return;
    }
    run.counter = 0;
    // With length 4 the index goes 0, 1, 2, 3, and after step 3 is written it goes back to 0.
    if (++run.index >= run.length) {
        run.index = 0;
    }
    const u16 word = run.pattern[step];
    for (u16 i = 0; i < group->output_count; ++i) {
        // Bit i drives output i, so only the low output_count bits matter. Word 0x0005 with three
        // outputs turns outputs 0 and 2 on and output 1 off.
        const bool on = (word >> i & 1) != 0;
        VBS_Printf(BOSAPI_DEBUG, "BOS Update: Group = %u, PIndex = %u, Bit = %u, Value = %s\n",
                   static_cast<unsigned>(slot), static_cast<unsigned>(step),
                   static_cast<unsigned>(i), on ? "True" : "False");
        IOS_OutputWrite(group->outputs[i], on);
    }
    // A one-step pattern is written once and the group then holds, so its outputs keep that word
    // until the state is changed.
    if (run.length == 1) {
        group->state = BOS_HOLD;
    }
}

} // namespace

u16 BOS_GroupCreate(u16* handle, BosPattern pattern, u16 rate_multiple, u32 count, ...) {
    // Refused until BOS_Initialize has set initialized.
    if (!g_bos.initialized) {
        return BOS_NOT_INITIALIZED;
    }
    const u16 status = BOS_GroupIdAllocate(handle);
    if (status != 0) {
        return status;
    }
    // The new group takes the slot after every registered one.
    const u16 slot = g_bos.count;
    VBS_Printf(BOSAPI_DEBUG, "Index %i assigned to new group\n", static_cast<int>(slot));
    void* block = nullptr;
    // Failing to get the block is a fatal error with a warm restart.
    if (UTL_BufferFalloc(&block, BOSAPI_GROUP_BYTES, 0, 0xAA) != 0 || block == nullptr) {
        ERR_FatalErrorAt(0, ERR_RESTART_WARM, "Failed to Allocate Memory for BOS group",
                         "Src\\BOSAPI", 201);
    }
    BosGroup* group = static_cast<BosGroup*>(block);
    va_list names;
    va_start(names, count);
    // Counts past a u16 are refused there as too many outputs.
    const u16 filled = BOSAPI_GroupFill(group, pattern, rate_multiple,
                                        static_cast<u16>(count > 0xFFFF ? 0xFFFF : count), names);
    va_end(names);
    if (filled != 0) {
        UTL_BufferFree(block);
        return filled;
    }
    // The slot is filled before count grows, and the timer walks only the first count slots, so it
    // never sees a half-set slot.
    g_bos.slots[slot] = {*handle, group};
    g_bos.count = slot + 1;
    return 0;
}

// The timer reads the pattern, its length and the step index together: the
// new ones replace the old in one step, so a step never indexes past a
// shorter new pattern.
u16 BOS_PatternUpdate(u16 handle, BosPattern pattern, u16 rate_multiple) {
    BosGroup* group = BOSAPI_GroupFind(handle);
    if (group == nullptr) {
        return BOS_BAD_HANDLE;
    }
    // The new state is built outside the critical section, so interrupts stay off only for the
    // copy.
    const BosPatternState next = {pattern, BOSAPI_PatternLength(pattern), 0, 0, rate_multiple};
    const u16 previous = NUC_InterruptsDisable();
    group->run = next;
    NUC_InterruptsRestore(previous);
    // The slot index is needed only for the debug message. The group was found by handle, so it is
    // registered and the loop stops.
    u16 slot = 0;
    while (g_bos.slots[slot].group != group) {
        ++slot;
    }
    VBS_Printf(BOSAPI_DEBUG, "Pattern Update: Index = %d, NewSize = %u, RateMultiple = %u\n",
               static_cast<int>(slot), static_cast<unsigned>(next.length),
               static_cast<unsigned>(rate_multiple));
    return 0;
}

u16 BOS_GroupControl(u16 handle, u16 state) {
    BosGroup* group = BOSAPI_GroupFind(handle);
    if (group == nullptr) {
        return BOS_BAD_HANDLE;
    }
    switch (state) {
    case BOS_RUN:
        // Every run request enables the shared step timer, which BOS_Initialize creates disabled.
        NU_Control_Timer(&g_bos.timer, NU_ENABLE_TIMER);
        group->state = BOS_RUN;
        return 0;
    case BOS_OFF:
        // Turning a group off drives all its outputs false. Hold leaves them as they are.
        for (u16 i = 0; i < group->output_count; ++i) {
            IOS_OutputWrite(group->outputs[i], false);
        }
        group->state = BOS_OFF;
        return 0;
    case BOS_HOLD:
        group->state = BOS_HOLD;
        return 0;
    default:
        return BOS_BAD_STATE;
    }
}

// Steps each running group in slot order. Off and held groups keep both their outputs and their
// place in the pattern.
void BOS_TimerExpire(UNSIGNED) {
    for (u16 i = 0; i < g_bos.count; ++i) {
        if (g_bos.slots[i].group->state == BOS_RUN) {
            BOSAPI_GroupStep(i, g_bos.slots[i].group);
        }
    }
}
