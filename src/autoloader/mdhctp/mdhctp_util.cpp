// The autoloader's status groups and their change callbacks.

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "product/prdctp/prdctp.h"

namespace {

// Each group has a table of its own (the console lists a table once), all
// empty for now.
constexpr PRD_StatusGroupMember MDHCTPUTIL_SLIPSHEET_BIN[] = {{nullptr, 0, 0, 0, 0}};
constexpr PRD_StatusGroupMember MDHCTPUTIL_MCU_MOTOR[] = {{nullptr, 0, 0, 0, 0}};
constexpr PRD_StatusGroupMember MDHCTPUTIL_DOOR[] = {{nullptr, 0, 0, 0, 0}};
constexpr PRD_StatusGroupMember MDHCTPUTIL_PICKER_SLIDER[] = {{nullptr, 0, 0, 0, 0}};
constexpr PRD_StatusGroupMember MDHCTPUTIL_HOOD[] = {{nullptr, 0, 0, 0, 0}};
constexpr PRD_StatusGroupMember MDHCTPUTIL_HOOD_LOCK[] = {{nullptr, 0, 0, 0, 0}};

struct MdhctpStatusGroup {
    const char* name;
    const PRD_StatusGroupMember* members;
    SstGroupCallback callback;
};

// clang-format off
constexpr MdhctpStatusGroup MDHCTPUTIL_GROUPS[] = {
    {"Slipsheet bin", MDHCTPUTIL_SLIPSHEET_BIN, MDHCTPUTIL_SlipsheetBinStatusCallback},
    {"MCU Motor", MDHCTPUTIL_MCU_MOTOR, MDHCTPUTIL_McuMotorStatusCallback},
    {"Door", MDHCTPUTIL_DOOR, MDHCTPUTIL_DoorStatusCallback},
    {"Picker Slider", MDHCTPUTIL_PICKER_SLIDER, MDHCTPUTIL_PickerSliderStatusCallback},
    {"Hood panel", MDHCTPUTIL_HOOD, MDHCTPUTIL_HoodStatusCallback},
    {"Lock solenoid", MDHCTPUTIL_HOOD_LOCK, MDHCTPUTIL_HoodLockStatusCallback},
};
// clang-format on

void MDHCTPUTIL_Record(u16 status) {
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
}

} // namespace

void MDHCTP_StatusGroupsRegister() {
    for (const MdhctpStatusGroup& g : MDHCTPUTIL_GROUPS) {
        SST_StatusGroup* handle = nullptr;
        const u16 status = SST_StatusGroupRegister(g.name, g.members, &handle);
        MDHCTPUTIL_Record(status);
        if (status == 0) {
            MDHCTPUTIL_Record(SST_StatusGroupCallbackSet(handle, g.callback));
        }
    }
}

void MDHCTPUTIL_SlipsheetBinStatusCallback(SST_StatusGroup*) {}
void MDHCTPUTIL_McuMotorStatusCallback(SST_StatusGroup*) {}
void MDHCTPUTIL_DoorStatusCallback(SST_StatusGroup*) {}
void MDHCTPUTIL_PickerSliderStatusCallback(SST_StatusGroup*) {}
void MDHCTPUTIL_HoodStatusCallback(SST_StatusGroup*) {}
void MDHCTPUTIL_HoodLockStatusCallback(SST_StatusGroup*) {}

// Without the MCU every media is local media 1. With it the media must match
// one of the media-handling media records, and none is configured yet.
u16 MDHCTPUTIL_LocalMediaIndexGet(u32, u8* local_number) {
    u8 mcu = 0;
    if (PRD_OptionGet(PRD_OPT_MCU, &mcu) == 0 && mcu == 0) {
        *local_number = 1;
        return 0;
    }
    return MDHCTP_ERR_MEDIA_NOT_CONFIGURED;
}
