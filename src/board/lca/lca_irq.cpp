// Data-path interrupts and position latches: the table of the 16 sources,
// the routine on vector 30 that serves them, and the 16 latches with the
// routine of source 8.

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "framework/nuc/nuc.h"

namespace {

// One entry per source. The index is the order in which LCA_Lisr checks sources, and the mask
// selects status bits. Cleared slots have mask 0, so they never match the status.
LcaIrqEntry g_irq[LCA_IRQ_SOURCES];
// Tallies of registration attempts, which only LCA_IrqTableReset zeroes.
u16 g_irq_successes;
u16 g_irq_failures;

// Debug-register bits written while a source is served.
constexpr u16 LCAIRQ_DEBUG_IN_LISR = 0x0040;
// Includes LCAIRQ_DEBUG_IN_LISR (0x0040), so that bit stays set while a source is being served.
constexpr u16 LCAIRQ_DEBUG_SERVING = 0x0640;

// Latch records: 16 bytes each.
constexpr u32 LCAIRQ_LATCH_BYTES = 16;
// Each latch record starts at index * 16. For latch 3 the control word is at 0x30 and the
// positions are at 0x36 and 0x38.
constexpr u32 LCAIRQ_LATCH_CONTROL = 0x00; // 32 bits
constexpr u32 LCAIRQ_LATCH_POSITION16 = 0x06;
constexpr u32 LCAIRQ_LATCH_POSITION32 = 0x08;
constexpr u32 LCAIRQ_LATCHED = 0x00000002;
constexpr u32 LCAIRQ_ENABLED = 0x00000004;
constexpr u32 LCAIRQ_RISING = 0x00000008;
constexpr u32 LCAIRQ_SENSOR_SET = 0x00000010; // cleared when the sensor is set
constexpr u32 LCAIRQ_SENSOR_SHIFT = 20;
// The sensor is a 5-bit field in bits 20 to 24. For example, sensor 7 is stored as 0x00700000.
constexpr u32 LCAIRQ_SENSOR_MASK = 0x1Fu << LCAIRQ_SENSOR_SHIFT;

// A null entry means LCAIRQ_LatchRoutine only clears the latch's bits.
LcaLatchCallback g_latch_callbacks[LCA_LATCHES];

u32 LCAIRQ_LatchControl(u16 index) {
    return LCA_Read32(LCA_GROUP_LATCH, index * LCAIRQ_LATCH_BYTES + LCAIRQ_LATCH_CONTROL);
}

void LCAIRQ_LatchControlSet(u16 index, u32 value) {
    LCA_Write32(LCA_GROUP_LATCH, index * LCAIRQ_LATCH_BYTES + LCAIRQ_LATCH_CONTROL, value);
}

void LCAIRQ_LatchBits(u16 index, u32 bits, bool on) {
    const u32 value = LCAIRQ_LatchControl(index);
    // Read-modify-write of the 32-bit control word; bits outside `bits` are kept.
    LCAIRQ_LatchControlSet(index, on ? (value | bits) : (value & ~bits));
}

// The value of one control bit of a latch, or 37806 for a bad index.
u16 LCAIRQ_LatchBitGet(u16 index, u32 bit, bool* on) {
    if (index >= LCA_LATCHES) {
        return LCA_INVALID_LATCH;
    }
    *on = (LCAIRQ_LatchControl(index) & bit) != 0;
    return 0;
}

} // namespace

// ---- Interrupt table
// ------------------------------------------------------------------------------

u16 LCA_IrqCallbackRegister(u16 index, u16 mask, LcaIrqCallback callback, const char* name) {
    // A used slot counts as a failure and keeps its existing entry; only LCA_IrqCallbackReplace
    // overwrites a slot.
    if (index >= LCA_IRQ_SOURCES || g_irq[index].callback != nullptr) {
        ++g_irq_failures;
        return LCA_IRQ_REGISTER_FAILED;
    }
    ++g_irq_successes;
    g_irq[index] = {mask, callback, 0, name};
    return 0;
}

u16 LCA_IrqCallbackReplace(u16 index, u16 mask, LcaIrqCallback callback, const char* name,
                           LcaIrqCallback* previous) {
    if (index >= LCA_IRQ_SOURCES) {
        ++g_irq_failures;
        return LCA_IRQ_REGISTER_FAILED;
    }
    if (previous != nullptr) {
        *previous = g_irq[index].callback;
    }
    // A success is counted only when the slot was empty, so replacing a callback does not raise
    // the tally. The slot's count starts again at 0.
    if (g_irq[index].callback == nullptr) {
        ++g_irq_successes;
    }
    // Interrupts are off during the copy, so LCA_Lisr never sees a half-written entry.
    const u16 level = NUC_InterruptsDisable();
    g_irq[index] = {mask, callback, 0, name};
    NUC_InterruptsRestore(level);
    return 0;
}

void LCA_IrqMaskModify(u16 keep, u16 set) {
    const u16 mask = LCA_Read16(LCA_GROUP_INTERRUPT, LCA_IRQ_ENABLE);
    // The new mask is (old & keep) | set. keep 0xFFFF with set 0x0001 adds bit 0, and keep 0
    // clears all bits before setting.
    LCA_Write16(LCA_GROUP_INTERRUPT, LCA_IRQ_ENABLE, static_cast<u16>((mask & keep) | set));
}

u16 LCA_IrqMaskGet() {
    return LCA_Read16(LCA_GROUP_INTERRUPT, LCA_IRQ_ENABLE);
}

void LCA_IrqAcknowledge(u16 bits) {
    // Only the given bits are written to the status register. LCA_Lisr passes one slot's mask at a
    // time.
    LCA_Write16(LCA_GROUP_INTERRUPT, LCA_IRQ_STATUS, bits);
}

void LCA_IrqTableReset() {
    g_irq_successes = 0;
    g_irq_failures = 0;
    for (LcaIrqEntry& entry : g_irq) {
        entry = {};
    }
}

const LcaIrqEntry* LCA_IrqTableGet(u16* successes, u16* failures) {
    *successes = g_irq_successes;
    *failures = g_irq_failures;
    return g_irq;
}

void LCA_IrqCountsReset() {
    // Clears the counts only; each slot keeps its mask, callback and name.
    for (LcaIrqEntry& entry : g_irq) {
        entry.count = 0;
    }
}

// One interrupt serves the lowest-numbered pending source: it shows the
// source in the debug register while it acknowledges it, then calls it.
void LCA_Lisr(INT) {
    LCA_FirmwareDebugSet(static_cast<u16>(LCA_FirmwareDebugGet() | LCAIRQ_DEBUG_IN_LISR));
    for (u16 i = 0; i < LCA_IRQ_SOURCES; ++i) {
        LcaIrqEntry& entry = g_irq[i];
        // The status is read again for each slot. The first match is served and the loop stops, so
        // any other pending source stays set in the status register.
        if ((LCA_Read16(LCA_GROUP_INTERRUPT, LCA_IRQ_STATUS) & entry.mask) == 0) {
            continue;
        }
        const u16 low = LCA_FirmwareDebugGet() & 0xFF & ~LCAIRQ_DEBUG_IN_LISR;
        // The slot number plus 1 goes in the top nibble, together with the low byte minus 0x0040
        // and the serving bits. For slot 8: 0x9000 | low | 0x0640.
        LCA_FirmwareDebugSet(static_cast<u16>(((i + 1) << 12) | low | LCAIRQ_DEBUG_SERVING));
        LCA_IrqAcknowledge(entry.mask);
        // After the acknowledge only the low byte is kept. The 0x0040 bit from the serving value
        // stays set until the final write clears it.
        LCA_FirmwareDebugSet(LCA_FirmwareDebugGet() & 0xFF);
        if (entry.callback != nullptr) {
            entry.callback();
        }
        // The count goes up even when the slot has no callback.
        ++entry.count;
        break;
    }
    LCA_FirmwareDebugSet(static_cast<u16>(LCA_FirmwareDebugGet() & ~LCAIRQ_DEBUG_IN_LISR));
}

// ---- Latches
// ----------------------------------------------------------------------------------------

void LCAIRQ_LatchRoutine() {
    for (u16 i = 0; i < LCA_LATCHES; ++i) {
        if ((LCAIRQ_LatchControl(i) & LCAIRQ_LATCHED) == 0) {
            continue;
        }
        // Latched and enabled are both cleared before the callback runs, so each latch reports
        // only once until it is enabled again.
        LCAIRQ_LatchBits(i, LCAIRQ_LATCHED | LCAIRQ_ENABLED, false);
        if (g_latch_callbacks[i] != nullptr) {
            u16 position16 = 0;
            u32 position32 = 0;
            LCA_LatchPositionGet(i, &position16, &position32);
            g_latch_callbacks[i](i, position16, position32);
        }
    }
}

// A sensor number above 31 does not fit the 5-bit field: it is refused
// rather than programming another sensor.
u16 LCA_LatchSetup(u16 index, u16 sensor, bool rising, bool enable, LcaLatchCallback callback) {
    if (index >= LCA_LATCHES) {
        return LCA_INVALID_LATCH;
    }
    if (sensor > LCA_LATCH_SENSOR_MAX) {
        return LCA_NOT_SUPPORTED;
    }
    // The latch is disabled before its callback changes and it is reprogrammed. The final write
    // then sets enable from the argument.
    LCAIRQ_LatchBits(index, LCAIRQ_ENABLED, false);
    g_latch_callbacks[index] = callback;
    // Clears the sensor-set flag and the old sensor field, so only the new sensor number remains.
    u32 value = LCAIRQ_LatchControl(index) & ~(LCAIRQ_SENSOR_SET | LCAIRQ_SENSOR_MASK);
    value |= static_cast<u32>(sensor) << LCAIRQ_SENSOR_SHIFT;
    value = rising ? (value | LCAIRQ_RISING) : (value & ~LCAIRQ_RISING);
    value = enable ? (value | LCAIRQ_ENABLED) : (value & ~LCAIRQ_ENABLED);
    LCAIRQ_LatchControlSet(index, value);
    return 0;
}

u16 LCA_LatchEnableSet(u16 index, bool on) {
    if (index >= LCA_LATCHES) {
        return LCA_INVALID_LATCH;
    }
    LCAIRQ_LatchBits(index, LCAIRQ_ENABLED, on);
    return 0;
}

u16 LCA_LatchReset(u16 index) {
    if (index >= LCA_LATCHES) {
        return LCA_INVALID_LATCH;
    }
    LCAIRQ_LatchBits(index, LCAIRQ_ENABLED, false);
    g_latch_callbacks[index] = nullptr;
    // After the disable, the sensor, the edge and any pending latched bit are cleared.
    LCAIRQ_LatchBits(index, LCAIRQ_SENSOR_MASK | LCAIRQ_RISING | LCAIRQ_LATCHED, false);
    return 0;
}

u16 LCA_LatchStatusGet(u16 index, bool* latched) {
    return LCAIRQ_LatchBitGet(index, LCAIRQ_LATCHED, latched);
}

u16 LCA_LatchEnableGet(u16 index, bool* enabled) {
    *enabled = false;
    return LCAIRQ_LatchBitGet(index, LCAIRQ_ENABLED, enabled);
}

u16 LCA_LatchEdgeGet(u16 index, bool* rising) {
    return LCAIRQ_LatchBitGet(index, LCAIRQ_RISING, rising);
}

u16 LCA_LatchSensorGet(u16 index, u16* sensor) {
    if (index >= LCA_LATCHES) {
        return LCA_INVALID_LATCH;
    }
    *sensor =
        static_cast<u16>((LCAIRQ_LatchControl(index) & LCAIRQ_SENSOR_MASK) >> LCAIRQ_SENSOR_SHIFT);
    return 0;
}

u16 LCA_LatchPositionGet(u16 index, u16* position16, u32* position32) {
    if (index >= LCA_LATCHES) {
        // Both positions are read from separate registers of the record, at +6 and +8, not from
        // the control word.
        return LCA_INVALID_LATCH;
    }
    *position16 = LCA_Read16(LCA_GROUP_LATCH, index * LCAIRQ_LATCH_BYTES + LCAIRQ_LATCH_POSITION16);
    *position32 = LCA_Read32(LCA_GROUP_LATCH, index * LCAIRQ_LATCH_BYTES + LCAIRQ_LATCH_POSITION32);
    return 0;
}
