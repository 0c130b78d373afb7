// The subsystem registry, the firmware and board identity records, the
// machine's serial number and the plot-idle availability check.
//
// The registry and the identity records are written only during start-up,
// which is single-threaded, and read without a lock afterwards.

#include <cstring>

#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "workstation/wmd/wmd.h"

namespace {

// One registry entry: a copy of the caller's record and the link to the next.
struct PrdSubsystemNode {
    SubsystemInfo info;
    PrdSubsystemNode* next;
};

PrdSubsystemNode* g_first;
PrdSubsystemNode* g_last;
u16 g_count;

PRD_FirmwareInfo g_firmware;
PRD_HardwareInfo g_hardware;

char g_serial_number[PRD_SERIAL_NUMBER_BYTES];

constexpr u32 PRDAPI_SYSTEM_STATUS_ACTIVE = 4;

// A record counts as set once any of its first six fields is not zero.
bool PRDAPI_IsSet(const char* code, u16 id, const char* banner, u16 major, u16 minor,
                  u32 reserved) {
    return code != nullptr || id != 0 || banner != nullptr || major != 0 || minor != 0 ||
           reserved != 0;
}

bool PRDAPI_FirmwareIsSet() {
    return PRDAPI_IsSet(g_firmware.part_number, g_firmware.id, g_firmware.build_stamp,
                        g_firmware.major, g_firmware.minor, g_firmware.reserved);
}

bool PRDAPI_HardwareIsSet() {
    return PRDAPI_IsSet(g_hardware.code, g_hardware.id, g_hardware.banner, g_hardware.major,
                        g_hardware.minor, g_hardware.reserved);
}

} // namespace

// ---- Registry -----------------------------------------------------------------------------------

u16 PRD_SubsystemInfoRegister(const SubsystemInfo* info) {
    void* memory = nullptr;
    const u16 status = UTL_BufferAlloc(&memory, sizeof(PrdSubsystemNode), 0);
    if (status != 0)
        return status;

    auto* node = static_cast<PrdSubsystemNode*>(memory);
    node->info = *info;
    node->next = nullptr;
    if (g_last == nullptr) {
        g_first = node;
    } else {
        g_last->next = node;
    }
    g_last = node;
    ++g_count;
    return 0;
}

u16 PRD_SubsystemCountGet(u16* count) {
    *count = g_count;
    return 0;
}

// Matches the first three characters of the text, letter case included.
u16 PRD_SubsystemGetByName(const char* code, SubsystemInfo* info) {
    if (code == nullptr)
        return PRD_NAME_NOT_FOUND;
    for (const PrdSubsystemNode* node = g_first; node != nullptr; node = node->next) {
        if (std::strncmp(node->info.code, code, 3) == 0) {
            *info = node->info;
            return 0;
        }
    }
    return PRD_NAME_NOT_FOUND;
}

u16 PRD_SubsystemGetById(u16 id, SubsystemInfo* info) {
    for (const PrdSubsystemNode* node = g_first; node != nullptr; node = node->next) {
        if (node->info.id == id) {
            *info = node->info;
            return 0;
        }
    }
    return PRD_ID_NOT_FOUND;
}

// Position 1 is the first registered record and the count the last; 0 also
// gives the first.
u16 PRD_SubsystemGetByIndex(u16 position, SubsystemInfo* info) {
    if (position == 0)
        position = 1;
    if (position > g_count)
        return PRD_RECORD_NOT_FOUND;
    const PrdSubsystemNode* node = g_first;
    for (u16 i = 1; i < position; ++i)
        node = node->next;
    *info = node->info;
    return 0;
}

// ---- Identity records ---------------------------------------------------------------------------

u16 PRD_FirmwareInfoSet(const PRD_FirmwareInfo* info) {
    if (PRDAPI_FirmwareIsSet())
        return PRD_INFO_ALREADY_SET;
    g_firmware = *info;
    return 0;
}

u16 PRD_FirmwareInfoGet(PRD_FirmwareInfo* info) {
    if (!PRDAPI_FirmwareIsSet())
        return PRD_INFO_NOT_SET;
    *info = g_firmware;
    return 0;
}

u16 PRD_HardwareInfoSet(const PRD_HardwareInfo* info) {
    if (PRDAPI_HardwareIsSet())
        return PRD_INFO_ALREADY_SET;
    g_hardware = *info;
    return 0;
}

u16 PRD_HardwareInfoGet(PRD_HardwareInfo* info) {
    if (!PRDAPI_HardwareIsSet())
        return PRD_INFO_NOT_SET;
    *info = g_hardware;
    return 0;
}

// ---- Serial number ------------------------------------------------------------------------------

u16 PRD_SerialNumberGet(char** text) {
    *text = g_serial_number;
    return 0;
}

// Change function of the "SerialNumber" parameter. The copy is bounded by the
// buffer, so a longer text is cut and the buffer always stays terminated.
void PRD_SerialNumberChanged(u16 key, const char* text) {
    if (key != PRD_SERIAL_NUMBER_KEY)
        return;
    MON_Print("\nWARNING: The Machine's Serial Number has been changed!\n");
    if (text == nullptr)
        text = "";
    std::strncpy(g_serial_number, text, PRD_SERIAL_NUMBER_BYTES - 1);
    g_serial_number[PRD_SERIAL_NUMBER_BYTES - 1] = '\0';
}

// ---- Availability check -------------------------------------------------------------------------

// Refuses while the workstation link reports the system Active (plotting).
bool PRD_PlotIdleCheck(const char** reason) {
    *reason = "Plotting is in progress";
    u32 status = 0;
    WMD_SystemStatusGet(&status);
    return status != PRDAPI_SYSTEM_STATUS_ACTIVE;
}
