// The cassette bays: what is known about each bay's contents. The bays'
// stored parameters and semaphores come with the cassette unit itself; for
// now the records live in memory from their start values.

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u32 MDHCTPCASSETTE_STATE_START = 16;

struct MdhctpBaySlot {
    MDH_BayRecord record;
    MDH_BayStatusCallback callback;
};

// Indexed by the bay number; slot 0 is unused.
MdhctpBaySlot g_bays[MDH_BAYS_MAX + 1];

u16 MDHCTPCASSETTE_BayCheck(u8 bay) {
    u8 bays = 0;
    const u16 status = PRD_CassetteBaysMaxCountGet(&bays);
    if (status != 0)
        return status;
    if (bay == 0 || bay > bays || bay > MDH_BAYS_MAX)
        return ERR_ParamErrorCreate(MDH_ERR_BAY, bay);
    return 0;
}

} // namespace

// The start values of the bay data: a plate loaded from the bay, with the
// bay parameters' defaults (no lengths, media index 1, no plates).
void MDHCTPCASSETTE_BaysInitialize() {
    for (u8 bay = 0; bay <= MDH_BAYS_MAX; ++bay) {
        MdhctpBaySlot& slot = g_bays[bay];
        slot.record = MDH_BayRecord{};
        slot.record.state = MDHCTPCASSETTE_STATE_START;
        slot.record.second = 1;
        slot.record.media.media_type = MDS_MEDIA_PLATE;
        slot.record.media.load_method = MDS_LOAD_AUTOMATIC;
        slot.record.media.bay = bay;
        slot.record.media.media_index = 1;
        slot.record.media.exit = 1;
        slot.callback = nullptr;
    }
}

u16 MDHCTPCASSETTE_BayConfigSet(u8 bay, const MDH_BayRecord* record) {
    u16 status = MDHCTPCASSETTE_BayCheck(bay);
    if (status != 0)
        return status;
    u16 sub_min = 0, main_min = 0, sub_max = 0, main_max = 0;
    status = PRD_PlateSizeMinGet(&sub_min, &main_min);
    if (status == 0)
        status = PRD_PlateSizeMaxGet(&sub_max, &main_max);
    MDH_BayRecord& r = g_bays[bay].record;
    if (status == 0) {
        ++r.change_counter;
        r.empty = 0;
        r.open_state = record->open_state;
        r.media.media_index = record->media.media_index;
        r.plate_count = record->plate_count;
        r.media.thickness = record->media.thickness;
        if (record->media.mainscan_mm < main_min || record->media.mainscan_mm > main_max) {
            status = MDH_ERR_MAINSCAN;
        } else {
            r.media.mainscan_mm = record->media.mainscan_mm;
            r.media.mainscan_um = record->media.mainscan_um;
            if (record->media.subscan_mm < sub_min || record->media.subscan_mm > sub_max) {
                status = MDH_ERR_SUBSCAN;
            } else {
                r.media.subscan_mm = record->media.subscan_mm;
                r.media.subscan_um = record->media.subscan_um;
                r.media.media_stacks = 0;
            }
        }
    }
    r.state = record->state;
    return status;
}

u16 MDHCTPCASSETTE_BayRecordGet(u8 bay, MDH_BayRecord* record) {
    const u16 status = MDHCTPCASSETTE_BayCheck(bay);
    if (status != 0)
        return status;
    *record = g_bays[bay].record;
    return 0;
}

void MDHCTPCASSETTE_BayStatusCallbackSet(MDH_BayStatusCallback callback) {
    for (MdhctpBaySlot& slot : g_bays)
        slot.callback = callback;
}
