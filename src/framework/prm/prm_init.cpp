// Parameter start-up and the registration of group tables.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm_private.h"
#include "framework/utl/utl.h"

namespace {

// Sets up the parameter subsystem and keeps a fixed array of group slots, one per group number,
// each holding a registered parameter table. PRM_Initialize adds the error list, registers the
// subsystem info, zeroes every slot and sets the initialized flag. PRM_RegisterTable validates a
// table that ends with a key-0 entry, works out a storage record id for each entry, fills the
// group's slot, then writes defaults for kept parameters that have no stored record. A slot with a
// nonzero id counts as registered, which is what duplicate registration and PRM_ValueCheckSet
// test.
constexpr SubsystemInfo PRMINIT_INFO = {
    "PRM", PRM_SUBSYSTEM_ID, "23-Sep-2003 Parameter Subsystem", 2, 17, 0,
};

// clang-format off
constexpr ErrorListEntry PRMINIT_ERRORS[] = {
    {34000, "Invalid function parameter(s) sent into API function", 7},
    {34001, "Invalid parameter group identifier", 7},
    {34002, "Duplicate registration of parameter group table", 7},
    {34003, "Invalid parameter group table", 7},
    {34004, "Duplicate parameter key found", 7},
    {34005, "Invalid parameter key", 7},
    {34006, "The search is complete", 5},
    {34007, "The buffer size specified does not match buffer size for NVS parameter key", 7},
    {34008, "The specified group description has not been found", 4},
    {34009, "The parameter has not been found", 4},
    {34010, "The parameter copy index is invalid", 4},
    {34011, "The parameter element index is invalid", 4},
    {34012, "The parameter syntax is invalid", 4},
    {34013, "The parameter range is invalid (name=\"%s\" key=%d)", 4},
    {34014, "The string parameter syntax is not supported", 4},
    {34015, "The string parameter length is invalid", 4},
    {34016, "Unexpected software failure", 7},
    {34017, "The functionality has not been implemented", 5},
    {34018, "The PRM command is in progress", 7},
    {34019, "No parameter table was registered for this group", 4},
    {34020, "A zero is sent as the DataLength function parameter", 7},
    {34021, "The PRM internal data buffer size is too small", 7},
    {34022, "No more available overflow system table entries", 7},
    {34023, "The group descriptions are inconsistent", 7},
    {34024, "The NVS system table is corrupt", 7},
    {34025, "NVS medium is corrupt", 7},
    {34026, "STG subsystem General failure", 7},
    {34027, "The NVS medium is full", 4},
    {34028, "A STG key already exist with a different data block size", 7},
    {34029, "Parameter key not found in NVS", 7},
    {34030, "No default is associated with parameter", 5},
    {34031, "No NVS is detected", 7},
    {34032, "Parameter subsystem is not initialized", 7},
    {34033, "Cannot modify parameter, not in configuration mode", 5},
    {34034, "Cannot modify parameter, not in media mode", 5},
    {34035, "The specified configuration code is invalid", 5},
    {34036, "Configuration failed.", 7},
    {34037, "Command cancelled", 4},
    {34038, "This parameter is read-only", 4},
    {34039, "Restricted parameter, insufficient access level", 4},
    {34040, "This parameter is not accessible from the diagnostic monitor", 4},
    {34041, "Parameter '%s%s %s%s' changed from %s to %s %s", 6},
    {0, nullptr, 0},
};
// clang-format on

constexpr u32 PRMINIT_WORK_BYTES = 100;
// Longest name or unit text accepted, so a 181-character name fails validation.
constexpr u32 PRMINIT_TEXT_MAX = 180;

// Indexed directly by group number, and registration starts at group 1, so slot 0 is never filled.
PrmGroupSlot g_slots[PRM_GROUP_SLOTS];
bool g_initialized;

// A null text passes only when the text is optional; otherwise its length must not exceed
// PRMINIT_TEXT_MAX.
bool PRMINIT_TextValid(const char* text, bool required) {
    if (text == nullptr)
        return !required;
    return std::strlen(text) <= PRMINIT_TEXT_MAX;
}

// Step 2: every entry up to the key-0 row.
u16 PRMINIT_TableValidate(u16 group, const PRM_ParameterDescriptor* table) {
    // An entry at index PRM_TABLE_ENTRIES or later makes the table invalid, so at most
    // PRM_TABLE_ENTRIES keyed entries are accepted.
    for (u32 i = 0; table[i].key != 0; ++i) {
        const PRM_ParameterDescriptor& d = table[i];
        const bool text = d.value_type == PRM_TYPE_TEXT;
        // A key carries its group in the hundreds, so key 1203 passes only for group 12; text
        // parameters are also held to 32 elements.
        if (i >= PRM_TABLE_ENTRIES || d.key / 100 != group || d.storage_class == nullptr ||
            *d.storage_class >= 5 || d.value_type >= 8 || d.elements < 1 || d.elements > 256 ||
            (text && d.elements > 32) || d.copies < 1 || d.copies > 32 ||
            !PRMINIT_TextValid(d.name, true) || !PRMINIT_TextValid(d.unit, false)) {
            return PRM_BAD_TABLE;
        }
        // Each key is compared with every earlier one, and the first repeat is reported as a
        // duplicate.
        for (u32 j = 0; j < i; ++j) {
            if (table[j].key == d.key)
                return PRM_DUPLICATE_KEY;
        }
    }
    return 0;
}

// Step 3: every entry's store and record id.
u16 PRMINIT_StoresResolve(const PRM_ParameterDescriptor* table, StgRecordId* ids) {
    // Fills ids in table order, so ids[i] matches table[i]; the first failing store type or key
    // build stops the loop and returns its status unchanged.
    for (u16 i = 0; table[i].key != 0; ++i) {
        u16 type = 0;
        u16 status = PRMAPI_StoreType(&table[i], &type);
        if (status == 0)
            status = PRM_KeyMake(&ids[i], table[i].key, type);
        if (status != 0)
            return status;
    }
    return 0;
}

void PRMINIT_Message(const char* before, const char* name, const char* after) {
    MCE_TextPrint(before);
    MCE_TextPrint(name);
    MCE_TextPrint(after);
}

// Step 5: writes the default of every kept parameter that has no record yet.
void PRMINIT_DefaultsWrite(const PRM_ParameterDescriptor* table) {
    // A single work buffer serves every value that fits in PRMINIT_WORK_BYTES; larger values get
    // their own buffer, which is freed after use.
    void* work = PRMAPI_BufferGet(PRMINIT_WORK_BYTES);
    if (work == nullptr) {
        MCE_TextPrint("\n*** Warning: Memory is low. PRM defaults may not be saved. ***\n");
        return;
    }
    for (const PRM_ParameterDescriptor* d = table; d->key != 0; ++d) {
        // Temporary parameters are never written to storage.
        if (*d->storage_class == PRM_STORE_TEMP)
            continue;
        u16 type = 0;
        if (PRMAPI_StoreType(d, &type) != 0) {
            PRMINIT_Message("\n*** ", d->name, " has unknown storage type ***\n");
            continue;
        }
        StgRecordId id = 0;
        if (PRM_KeyMake(&id, d->key, type) != 0) {
            PRMINIT_Message("\n*** PRM_KeyMake failed for: ", d->name, " ***\n");
            continue;
        }
        const u32 size = PRMVAL_ValueSize(d);
        void* buffer = work;
        if (size > PRMINIT_WORK_BYTES) {
            buffer = PRMAPI_BufferGet(size);
            if (buffer == nullptr) {
                MCE_TextPrint("\n*** Memory allocation error in PRM_RegisterTable ***\n");
                continue;
            }
        }
        // A failed read is taken to mean the record is absent, so the default is filled in and
        // written, while an existing record is left as it is. Each failure prints a message and
        // moves on to the next parameter.
        if (STG_RecordRead(id, buffer, static_cast<u16>(size)) != 0) {
            PRMVAL_DefaultFill(d, buffer);
            if (STG_RecordWrite(id, buffer, static_cast<u16>(size)) != 0)
                PRMINIT_Message("\n*** Failed to save default value of: ", d->name, " ***\n");
        }
        if (buffer != work)
            PRMAPI_BufferFree(buffer);
    }
    PRMAPI_BufferFree(work);
}

} // namespace

// Returns null only for group numbers outside the slot array; it does not check whether the group
// is registered.
PrmGroupSlot* PRMINIT_Slot(u16 group) {
    return group < PRM_GROUP_SLOTS ? &g_slots[group] : nullptr;
}

bool PRMINIT_Initialized() {
    return g_initialized;
}

void PRM_Initialize() {
    ERR_ErrorListAdd(PRM_SUBSYSTEM_ID, "PRM", PRMINIT_ERRORS);
    if (PRD_SubsystemInfoRegister(&PRMINIT_INFO) != 0)
        ERR_FatalError(PRM_INTERNAL_FAILURE, ERR_RESTART_BOOT,
                       "PRM: error occurred allocating memory");
    // Calling this again also drops any tables registered earlier.
    std::memset(g_slots, 0, sizeof g_slots);
    PRMMOP_Reset();
    PRMMOP_CommandsRegister();
    g_initialized = true;
}

u16 PRM_RegisterTable(u16 group, const char* group_name, const PRM_ParameterDescriptor* table) {
    // Checks run in order: group bounds, then duplicate registration, then null arguments. A bad
    // group is therefore reported even when the table is null.
    if (group < 1 || group > PRM_GROUP_MAX)
        return PRM_BAD_GROUP;
    if (g_slots[group].id != 0)
        return PRM_GROUP_TWICE;
    if (group_name == nullptr || table == nullptr)
        return PRM_BAD_ARGUMENT;
    // Ids are resolved into this scratch array first, so the slot is written only after every
    // entry has validated and resolved.
    static StgRecordId s_ids[PRM_TABLE_ENTRIES];
    u16 status = PRMINIT_TableValidate(group, table);
    if (status == 0)
        status = PRMINIT_StoresResolve(table, s_ids);
    // Validation and store statuses pass through PRMAPI_Translate before being returned.
    if (status != 0)
        return PRMAPI_Translate(status);
    PrmGroupSlot& slot = g_slots[group];
    // Setting the slot's id to the group number marks it registered; the check callback starts out
    // null.
    slot = {group, group_name, table, 0, {}, nullptr};
    // When the loop ends, count equals the number of entries before the key-0 terminator.
    while (table[slot.count].key != 0)
        ++slot.count;
    std::memcpy(slot.ids, s_ids, sizeof slot.ids);
    // Runs after the slot is filled and returns nothing, so the table stays registered with status
    // 0 even if saving defaults fails.
    PRMINIT_DefaultsWrite(table);
    return 0;
}

// Replaces any earlier callback, and only registered groups are accepted.
u16 PRM_ValueCheckSet(u16 group, PrmValueCheck check) {
    if (group < 1 || group > PRM_GROUP_MAX || g_slots[group].id == 0)
        return PRM_GROUP_NOT_FOUND;
    g_slots[group].check = check;
    return 0;
}

u16 PRM_UnregisterTable(u16 group) {
    if (group < 1 || group > PRM_GROUP_MAX)
        return PRM_BAD_GROUP;
    // Registration is not checked, so clearing an empty slot also succeeds; afterwards the group
    // can be registered again.
    g_slots[group] = {};
    return 0;
}
