// The cassette bays: what is known about each bay's contents. The records
// are filled from the bay parameters at start-up (MDHCTPINIT_BayDataLoad).

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "product/prdctp/prdctp.h"

namespace {

MDH_BayStatusCallback g_bay_callback;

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

u16 MDHCTPCASSETTE_BayConfigSet(u8 bay, const MDH_BayRecord* record) {
    u16 status = MDHCTPCASSETTE_BayCheck(bay);
    if (status != 0)
        return status;
    u16 sub_min = 0, main_min = 0, sub_max = 0, main_max = 0;
    status = PRD_PlateSizeMinGet(&sub_min, &main_min);
    if (status == 0)
        status = PRD_PlateSizeMaxGet(&sub_max, &main_max);
    MDH_BayRecord& r = MDHCTP_Bays[bay - 1];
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
    *record = MDHCTP_Bays[bay - 1];
    return 0;
}

void MDHCTPCASSETTE_BayStatusCallbackSet(MDH_BayStatusCallback callback) {
    g_bay_callback = callback;
}
