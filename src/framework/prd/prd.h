// PRD: the subsystem registry, the identity records and the product
// component (subsystem id 27).
#pragma once

#include "host/types.h"

// A subsystem's registry record. The texts are not copied: they must live
// for the whole process.
struct SubsystemInfo {
    const char* code;   // three letters, "MSG"
    u16 id;             // registry id = error group = verbose number
    const char* banner; // "26-Nov-2003 Messaging Subsystem"
    u16 major;
    u16 minor;
    u32 reserved;
};

// The firmware identity record.
struct PRD_FirmwareInfo {
    const char* part_number; // "5981"
    u16 id;                  // 0
    const char* build_stamp; // "Jul 15 2005 08:44:07 5981 Firmware"
    u16 major;
    u16 minor;
    u32 reserved;
    u16 revision;
};

// The main board's identity record.
using PRD_HardwareInfo = SubsystemInfo;

inline constexpr u16 PRD_SUBSYSTEM_ID = 27;
inline constexpr u16 PRD_SECOND_GROUP_ID = 122; // the product error list holds codes of both

// Status codes of the registry and the identity records.
inline constexpr u16 PRD_NAME_NOT_FOUND = 35702;
inline constexpr u16 PRD_RECORD_NOT_FOUND = 35703;
inline constexpr u16 PRD_ID_NOT_FOUND = 35706;
inline constexpr u16 PRD_INFO_ALREADY_SET = 35708;
inline constexpr u16 PRD_INFO_NOT_SET = 35709;

// The serial number: parameter key and buffer size (32 characters and a terminator).
inline constexpr u16 PRD_SERIAL_NUMBER_KEY = 1105;
inline constexpr u32 PRD_SERIAL_NUMBER_BYTES = 33;

u16 PRD_SubsystemInfoRegister(const SubsystemInfo* info);
u16 PRD_SubsystemCountGet(u16* count);
u16 PRD_SubsystemGetByName(const char* code, SubsystemInfo* info);
u16 PRD_SubsystemGetById(u16 id, SubsystemInfo* info);
u16 PRD_SubsystemGetByIndex(u16 position, SubsystemInfo* info);

u16 PRD_FirmwareInfoSet(const PRD_FirmwareInfo* info);
u16 PRD_FirmwareInfoGet(PRD_FirmwareInfo* info);
u16 PRD_HardwareInfoSet(const PRD_HardwareInfo* info);
u16 PRD_HardwareInfoGet(PRD_HardwareInfo* info);

u16 PRD_SerialNumberGet(char** text);
void PRD_SerialNumberChanged(u16 key, const char* text);
// Registers the group "prd" with the serial-number parameter unless the
// group is registered already.
u16 PRD_SerialNumberParameterRegister();
bool PRD_PlotIdleCheck(const char** reason);

void PRD_Initialize();
void PRD_Start();
void PRD_StartTaskCreate();
void PRDMOP_CommandsRegister();
// ---- Product models and limits ----------------------------------------------------------------

// Limit tags and the reserved tag.
inline constexpr u32 PRD_LIMIT_INVALID_TAG = 37;
// Model keys: the default model, the current model when none is chosen.
inline constexpr u32 PRD_MODEL_DEFAULT = 1;

inline constexpr u16 PRD_MODEL_INVALID = 35766;
inline constexpr u16 PRD_LIMIT_NOT_LISTED = 35791;
inline constexpr u16 PRD_LIMIT_TAG_INVALID = 45205;

// The value of a limit of the current model (else of the default model).
u16 PRD_LimitGet(u32 tag, u32* value);
// 0 when `value` satisfies the limit (or no model lists it), else a
// parameterized error explaining the violation.
u16 PRD_LimitCheck(u32 tag, s32 value);
// Description and code of the current model.
u16 PRD_ModelNameGet(const char** description, const char** code);
// Chooses the current model by its key; the models load again on the next
// query. A key that no model has selects the default model.
void PRD_ModelKeySet(u32 key);

// Handler of the console command "reset all".
u16 PRDMOP_ResetAll(u32 context);
