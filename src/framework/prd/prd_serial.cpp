// The machine's serial number as a parameter: key 1105 "SerialNumber" of the
// group "prd". Its change function keeps the registry's copy current and
// warns the operator.

#include "framework/prd/prd.h"
#include "framework/prm/prm.h"

namespace {

constexpr u16 PRDSERIAL_GROUP = PRD_SERIAL_NUMBER_KEY / 100;
constexpr u8 PRDSERIAL_STORE = PRM_STORE_FLASH;

u16 PRDSERIAL_Changed(u16 key, void* value, u16, u16, u16, u32) {
    PRD_SerialNumberChanged(key, static_cast<const char*>(value));
    return 0;
}

// clang-format off
constexpr PRM_ParameterDescriptor PRDSERIAL_PARAMETERS[] = {
    {PRD_SERIAL_NUMBER_KEY, &PRDSERIAL_STORE, PRM_TYPE_TEXT, PRD_SERIAL_NUMBER_BYTES - 1, 1, nullptr, nullptr, nullptr, "SerialNumber", nullptr, PRDSERIAL_Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

} // namespace

// The product layer registers the whole group "prd" when it has it; until
// then PRD registers the group with the serial number alone.
u16 PRD_SerialNumberParameterRegister() {
    const char* name = nullptr;
    if (PRM_GroupNameGet(PRD_SERIAL_NUMBER_KEY, &name) != PRM_NO_TABLE)
        return 0;
    return PRM_RegisterTable(PRDSERIAL_GROUP, "prd", PRDSERIAL_PARAMETERS);
}
