// Parameter values: lookups, reads that always go to the record store, the
// set paths with their messages and callbacks, defaults and iteration.

#include <cstring>

#include "framework/err/err.h"
#include "framework/prm/prm_private.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"

namespace {

// Message ids: the change reports go out at debug level, the notes that follow them at service
// level.
constexpr u16 PRMAPI_MSG_CHANGE = VBS_DEBUG | PRM_SUBSYSTEM_ID;
constexpr u16 PRMAPI_MSG_NOTE = VBS_SERVICE | PRM_SUBSYSTEM_ID;
// Fits the largest suffix: index 65535 shows as [65536], 7 characters plus the terminator.
constexpr u32 PRMAPI_SUFFIX_BYTES = 8;

// The largest element in source form: a text of 32 bytes.
constexpr u32 PRMAPI_ELEMENT_BYTES = 32;

bool PRMAPI_Ready() {
    return PRMINIT_Initialized();
}

// The descriptor of a key, for an operation given a value or buffer.
u16 PRMAPI_Lookup(u16 key, const void* buffer, const PRM_ParameterDescriptor** d) {
    // The descriptor is looked up first, so an uninitialized PRM or a bad key is reported before a
    // null buffer.
    const u16 status = PRMAPI_Descriptor(key, d);
    if (status != 0)
        return status;
    return buffer == nullptr ? PRM_BAD_ARGUMENT : 0;
}

const PRM_ParameterDescriptor* PRMAPI_Find(u16 key) {
    // The group is the key's hundreds; key 0, a group without a slot and a slot with id 0 (no
    // table registered) find nothing.
    const PrmGroupSlot* slot = PRMINIT_Slot(static_cast<u16>(key / 100));
    if (key == 0 || slot == nullptr || slot->id == 0)
        return nullptr;
    const PRM_ParameterDescriptor* table = slot->table;
    // Tables are mostly written in key order, from n = 0 or from n = 1: try
    // the entries at the key's position before walking the table.
    const u16 n = static_cast<u16>(key % 100);
    // E.g. key 1105 (n = 5) is at table[5] when the table starts at 1100 and at table[4] when it
    // starts at 1101; only other layouts fall through to the walk.
    if (n < slot->count && table[n].key == key)
        return &table[n];
    if (n > 0 && n - 1 < slot->count && table[n - 1].key == key)
        return &table[n - 1];
    for (u16 i = 0; i < slot->count; ++i) {
        if (table[i].key == key)
            return &table[i];
    }
    return nullptr;
}

// The record id resolved at registration.
u16 PRMAPI_Id(const PRM_ParameterDescriptor* d, StgRecordId* id) {
    // The descriptor's index in its group table selects the id, so d must be a row of that slot's
    // table, as PRMAPI_Find returns.
    const PrmGroupSlot* slot = PRMINIT_Slot(static_cast<u16>(d->key / 100));
    *id = slot->ids[d - slot->table];
    return 0;
}

// The raw record, or the defaults when there is none (or no such store).
u16 PRMAPI_RecordRead(const PRM_ParameterDescriptor* d, void* image, u32 size) {
    StgRecordId id = 0;
    const u16 status = PRMAPI_Id(d, &id);
    if (status != 0)
        return status;
    // A missing record, or a store the machine lacks, reads as the defaults with status 0; other
    // storage errors become group 10 codes.
    const u16 read = STG_RecordRead(id, image, static_cast<u16>(size));
    if (read == STG_KEY_NOT_FOUND || read == STG_NO_SUCH_STORE) {
        PRMVAL_DefaultFill(d, image);
        return 0;
    }
    return PRMAPI_Translate(read);
}

// True only for a parameterized-error handle carrying PRM_RANGE_INVALID; 0 and plain codes give
// false.
bool PRMAPI_RangeError(u16 status) {
    return status != 0 && ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID;
}

// The whole value into a work buffer, tolerating a stored value that is out
// of range. The caller frees the buffer.
u16 PRMAPI_ImageGet(const PRM_ParameterDescriptor* d, void** image) {
    *image = PRMAPI_BufferGet(PRMVAL_ValueSize(d));
    // The image is filled even when the range check fails, so an out-of-range stored value is
    // passed on as stored; the buffer is allocated on every path, errors included.
    const u16 status = PRMAPI_ImageRead(d, *image);
    return PRMAPI_RangeError(status) ? 0 : status;
}

// One element in source form.
void PRMAPI_ElementCopy(const PRM_ParameterDescriptor* d, void* image, u16 copy, u16 element,
                        void* out) {
    // A text copies its whole capacity, terminator and zero fill included; a boolean gives one
    // byte 0/1; numbers are cut to their 2- or 4-byte source width.
    if (d->value_type == PRM_TYPE_TEXT) {
        std::memcpy(out, PRMVAL_Text(d, image, copy), d->elements);
    } else if (d->value_type == PRM_TYPE_BOOL) {
        *static_cast<u8*>(out) = static_cast<u8>(PRMVAL_ElementGet(d, image, copy, element));
    } else {
        const s64 value = PRMVAL_ElementGet(d, image, copy, element);
        if (PRMVAL_SourceSize(d) == 2) {
            const u16 v = static_cast<u16>(value);
            std::memcpy(out, &v, 2);
        } else {
            const u32 v = static_cast<u32>(value);
            std::memcpy(out, &v, 4);
        }
    }
}

// The group's own check of the changed element, before it is stored.
u16 PRMAPI_ValueCheck(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element) {
    const PrmGroupSlot* slot = PRMINIT_Slot(static_cast<u16>(d->key / 100));
    if (slot == nullptr || slot->check == nullptr)
        return 0;
    // Zeroed, with one byte more than the largest element, so a 32-byte text copied into it stays
    // terminated.
    u8 value[PRMAPI_ELEMENT_BYTES + 1] = {};
    // The image holds the new value, not yet stored; the check sees only the changed element.
    PRMAPI_ElementCopy(d, const_cast<void*>(image), copy, element, value);
    return slot->check(d->key, value, copy, element);
}

// Reads the changed element back as stored and calls the callback.
void PRMAPI_Callback(const PRM_ParameterDescriptor* d, u16 copy, u16 element, u32 requester) {
    if (d->callback == nullptr)
        return;
    u8 value[PRMAPI_ELEMENT_BYTES + 1] = {};
    // Read back through PRM_KeyRead so the callback sees the element as stored; the read's status
    // is not checked.
    PRM_KeyRead(d->key, copy, element, value);
    // A boolean is reported with size 1, as its one byte 0/1.
    const u16 size = d->value_type == PRM_TYPE_BOOL ? 1 : PRMVAL_SourceSize(d);
    d->callback(d->key, value, size, copy, element, requester);
}

void PRMAPI_ResetNote(const PRM_ParameterDescriptor* d) {
    // immediate 0 marks a parameter whose change takes effect only after a machine reset.
    if (d->immediate == 0)
        VBS_Printf(PRMAPI_MSG_NOTE,
                   "** Parameter value will not take effect until machine is reset **\n");
}

// Puts one element in source form into the image.
u16 PRMAPI_ElementPut(const PRM_ParameterDescriptor* d, void* image, u16 copy, u16 element,
                      const void* value, u16 size) {
    switch (d->value_type) {
    case PRM_TYPE_TEXT: {
        const char* text = static_cast<const char*>(value);
        // The capacity includes the terminator: with 16 elements at most 15 characters fit.
        if (std::strlen(text) > d->elements - 1u)
            return PRM_BAD_TEXT_LENGTH;
        char* target = PRMVAL_Text(d, image, copy);
        // The whole capacity is zeroed first, so no bytes of a longer old text remain and equal
        // texts give equal images for the unchanged-value test in PRMAPI_ImageSet.
        std::memset(target, 0, d->elements);
        std::memcpy(target, text, std::strlen(text));
        return 0;
    }
    case PRM_TYPE_BOOL: {
        bool set = false;
        // A boolean comes as one byte or one u16 word; any non-zero value sets the bit, and other
        // sizes are refused.
        if (size == 1) {
            set = *static_cast<const u8*>(value) != 0;
        } else if (size == 2) {
            u16 word;
            std::memcpy(&word, value, 2);
            set = word != 0;
        } else {
            return PRM_BAD_ARGUMENT;
        }
        PRMVAL_ElementPut(d, image, copy, element, set ? 1 : 0);
        return 0;
    }
    default: {
        s64 number = 0;
        // Numbers are read unsigned in their source width of 2 or 4 bytes and widened before
        // PRMVAL_ElementPut stores them in the image.
        if (PRMVAL_SourceSize(d) == 2) {
            u16 v;
            std::memcpy(&v, value, 2);
            number = v;
        } else {
            u32 v;
            std::memcpy(&v, value, 4);
            number = v;
        }
        PRMVAL_ElementPut(d, image, copy, element, number);
        return 0;
    }
    }
}

u16 PRMAPI_ElementSet(u16 key, u16 copy, u16 element, const void* value, u16 size,
                      PrmSetMode mode) {
    const PRM_ParameterDescriptor* d = nullptr;
    u16 status = PRMAPI_Lookup(key, value, &d);
    if (status != 0)
        return status;
    void* image = nullptr;
    // The whole current value is read, out-of-range contents tolerated; one element is replaced
    // and the whole image written back, so the other elements and copies keep their stored or
    // default values.
    status = PRMAPI_ImageGet(d, &image);
    // Each later step runs only while status is 0, so the buffer is freed on every path.
    if (status == 0 && copy >= d->copies)
        status = PRM_BAD_COPY;
    if (status == 0 && element >= d->elements)
        status = PRM_BAD_ELEMENT;
    if (status == 0)
        status = PRMAPI_ElementPut(d, image, copy, element, value, size);
    if (status == 0)
        status = PRMAPI_ImageSet(d, image, copy, element, mode, PRM_REQUESTER_API);
    PRMAPI_BufferFree(image);
    return status;
}

// A whole value in source form: a boolean's 1-byte value is widened to its
// 2-byte image, and a 2-byte value whose first word is set becomes 1 (in a
// copy: the caller's buffer is left as it is).
u16 PRMAPI_ParameterSet(u16 key, const void* value, u16 size, PrmSetMode mode) {
    const PRM_ParameterDescriptor* d = nullptr;
    const u16 status = PRMAPI_Lookup(key, value, &d);
    if (status != 0)
        return status;
    const u32 value_size = PRMVAL_ValueSize(d);
    // A boolean whose whole value is one u16 word may be passed as 1 or 2 bytes; the local word
    // becomes 1 for any non-zero input and 0 otherwise.
    if (d->value_type == PRM_TYPE_BOOL && (size == 1 || size == 2) && value_size == 2) {
        u16 word = 0;
        std::memcpy(&word, value, size);
        word = static_cast<u16>(word != 0 ? 1 : 0);
        return PRMAPI_ImageSet(d, &word, 0, 0, mode, PRM_REQUESTER_API);
    }
    // Every other value must be given in its exact stored size.
    if (size != value_size)
        return PRM_BAD_SIZE;
    // Non-boolean values are passed on from the caller's buffer without a copy.
    if (d->value_type != PRM_TYPE_BOOL)
        return PRMAPI_ImageSet(d, value, 0, 0, mode, PRM_REQUESTER_API);
    // A larger boolean value is copied so that its first word can be normalized; e.g. a first word
    // of 0x0004 is stored as 1, and the other words as given.
    void* image = PRMAPI_BufferGet(value_size);
    std::memcpy(image, value, value_size);
    u16 word;
    std::memcpy(&word, image, 2);
    if (word != 0) {
        word = 1;
        std::memcpy(image, &word, 2);
    }
    const u16 result = PRMAPI_ImageSet(d, image, 0, 0, mode, PRM_REQUESTER_API);
    PRMAPI_BufferFree(image);
    return result;
}

// "[%u]" of a copy or element counted from 1, or nothing.
void PRMAPI_Suffix(bool shown, u16 index, char* text) {
    // Empty unless shown; e.g. index 0 gives [1].
    text[0] = '\0';
    if (shown)
        UTL_Sprintf(text, "[%u]", static_cast<unsigned>(index + 1));
}

} // namespace

// ---- Shared with the console --------------------------------------------------------------------

u16 PRMAPI_Translate(u16 code) {
    // Only the storage range 33600-33699 is translated; 0 and codes of other groups pass
    // unchanged.
    if (code < 33600 || code > 33699)
        return code;
    switch (code) {
    case STG_KEY_NOT_FOUND:
        return PRM_KEY_NOT_FOUND;
    case STG_WRONG_SIZE:
        return PRM_KEY_SIZE_DIFFERS;
    case STG_MEDIUM_CORRUPT:
    case STG_UNUSABLE:
    case STG_DATA_CHECKSUM:
    case STG_HEADER_CHECKSUM:
    case STG_TAIL_NOT_ERASED:
        return PRM_MEDIUM_CORRUPT;
    case STG_MEDIUM_FULL:
        return PRM_MEDIUM_FULL;
    default:
        // Any other storage code becomes PRM_STORAGE_FAILURE.
        return PRM_STORAGE_FAILURE;
    }
}

// Class 0 takes the battery-backed store when there is one, else flash.
u16 PRMAPI_StoreType(const PRM_ParameterDescriptor* d, u16* store_type) {
    switch (*d->storage_class) {
    case PRM_STORE_DEFAULT: {
        StgRecordId id = 0;
        // A store counts as present when a record id can be made in it; battery-backed RAM is
        // tried first.
        if (STG_RecordIdMake(&id, 0, 0, STG_STORE_BBRAM) == 0) {
            *store_type = STG_STORE_BBRAM;
        } else if (STG_RecordIdMake(&id, 0, 0, STG_STORE_FLASH) == 0) {
            *store_type = STG_STORE_FLASH;
        } else {
            return PRM_NO_STORE;
        }
        return 0;
    }
    case PRM_STORE_FLASH:
        *store_type = STG_STORE_FLASH;
        return 0;
    case PRM_STORE_BBRAM:
        *store_type = STG_STORE_BBRAM;
        return 0;
    case PRM_STORE_NONE:
        // Class 3 is refused with PRM_NOT_IMPLEMENTED.
        return PRM_NOT_IMPLEMENTED;
    case PRM_STORE_TEMP:
        *store_type = STG_STORE_TEMP;
        return 0;
    default:
        // A class outside 0-4 is an internal failure.
        PRMVAL_InternalFailure();
    }
}

u16 PRMAPI_Descriptor(u16 key, const PRM_ParameterDescriptor** d) {
    // The initialization check comes first, so PRM_NOT_INITIALIZED takes precedence over
    // PRM_BAD_KEY.
    if (!PRMAPI_Ready())
        return PRM_NOT_INITIALIZED;
    *d = PRMAPI_Find(key);
    return *d != nullptr ? 0 : PRM_BAD_KEY;
}

u16 PRMAPI_ImageRead(const PRM_ParameterDescriptor* d, void* image) {
    const u16 status = PRMAPI_RecordRead(d, image, PRMVAL_ValueSize(d));
    // A read error is returned as it is; otherwise the range check with copy 0 and element 0
    // decides, and the image is already filled either way.
    return status != 0 ? status : PRMVAL_RangeCheck(d, image, 0, 0);
}

u16 PRMAPI_ImageSet(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element,
                    PrmSetMode mode, u32 requester) {
    u16 status = 0;
    // Store mode skips both checks; the other modes range-check the image, then ask the group's
    // check, before anything is read or written.
    if (mode != PrmSetMode::Store) {
        status = PRMVAL_RangeCheck(d, image, copy, element);
        if (status != 0)
            return status;
        status = PRMAPI_ValueCheck(d, image, copy, element);
        if (status != 0)
            return status;
    }
    const u32 size = PRMVAL_ValueSize(d);
    void* current = PRMAPI_BufferGet(size);
    char old_text[PRMVAL_TEXT_BYTES];
    StgRecordId id = 0;
    status = PRMAPI_Id(d, &id);
    // The current record is read for the unchanged-value test and, with messages, for the old
    // text; a missing record reads as the defaults.
    const u16 read = status == 0 ? PRMAPI_RecordRead(d, current, size) : status;
    if (status == 0 && mode == PrmSetMode::Messages) {
        // After a real read error the old text is taken from the defaults.
        if (read != 0)
            PRMVAL_DefaultFill(d, current);
        PRMVAL_ElementText(d, current, copy, element, old_text);
    }
    // An unchanged value is not written again (a never-written parameter set
    // to its default stays without a record).
    if (status == 0 && (read != 0 || std::memcmp(current, image, size) != 0))
        status = PRMAPI_Translate(STG_RecordWrite(id, image, static_cast<u16>(size)));
    PRMAPI_BufferFree(current);
    if (status != 0)
        return status;

    // The report and the callback follow even when the value was unchanged and nothing was
    // written.
    if (mode == PrmSetMode::Messages) {
        char new_text[PRMVAL_TEXT_BYTES];
        char copy_suffix[PRMAPI_SUFFIX_BYTES];
        char element_suffix[PRMAPI_SUFFIX_BYTES];
        PRMVAL_ElementText(d, image, copy, element, new_text);
        // E.g. copy 1 of 2 and element 2 of a numeric parameter read prd[2] Name[3]; a text never
        // shows an element suffix, since its elements are its bytes.
        PRMAPI_Suffix(d->copies > 1, copy, copy_suffix);
        PRMAPI_Suffix(d->elements > 1 && d->value_type != PRM_TYPE_TEXT, element, element_suffix);
        VBS_Printf(PRMAPI_MSG_CHANGE, "'%s%s %s%s' changed from %s to %s %s\n",
                   PRMAPI_GroupName(d->key), copy_suffix, d->name, element_suffix, old_text,
                   new_text, d->unit != nullptr ? d->unit : "");
        // The RAM note is left out for parameters that have an access predicate.
        if (*d->storage_class == PRM_STORE_TEMP && d->access_predicate == nullptr)
            VBS_Printf(PRMAPI_MSG_NOTE,
                       "** Parameter is RAM based, value will revert to default after reset **\n");
        PRMAPI_ResetNote(d);
    }
    // Sets with or without messages call the callback; Store mode only stores.
    if (mode != PrmSetMode::Store)
        PRMAPI_Callback(d, copy, element, requester);
    return 0;
}

u16 PRMAPI_Default(const PRM_ParameterDescriptor* d, bool quiet, u32 requester) {
    StgRecordId id = 0;
    u16 status = PRMAPI_Id(d, &id);
    if (status != 0)
        return status;
    // Deleting the record restores the default, since a missing record reads as the defaults; a
    // record that is already missing is no error.
    status = STG_RecordDelete(id);
    if (status != 0 && status != STG_KEY_NOT_FOUND)
        return PRMAPI_Translate(status);
    // The report shows copy 0, element 0 of the defaults, standing for all copies and elements.
    if (!quiet) {
        char text[PRMVAL_TEXT_BYTES];
        void* image = PRMAPI_BufferGet(PRMVAL_ValueSize(d));
        PRMVAL_DefaultFill(d, image);
        PRMVAL_ElementText(d, image, 0, 0, text);
        PRMAPI_BufferFree(image);
        VBS_Printf(PRMAPI_MSG_CHANGE,
                   "All copies and elements of '%s %s' changed to %s %s (default)\n",
                   PRMAPI_GroupName(d->key), d->name, text, d->unit != nullptr ? d->unit : "");
        PRMAPI_ResetNote(d);
    }
    // The callback runs even when quiet, for copy 0, element 0, and reads back the default.
    PRMAPI_Callback(d, 0, 0, requester);
    return 0;
}

void* PRMAPI_BufferGet(u32 size) {
    void* buffer = nullptr;
    UTL_BufferAlloc(&buffer, size, 0);
    return buffer;
}

// Null is allowed, so error paths may free a buffer that was never allocated.
void PRMAPI_BufferFree(void* buffer) {
    if (buffer != nullptr)
        UTL_BufferFree(buffer);
}

const char* PRMAPI_GroupName(u16 key) {
    const PrmGroupSlot* slot = PRMINIT_Slot(static_cast<u16>(key / 100));
    // An empty name when the group is not registered or has no name, so messages can always print
    // it.
    return slot != nullptr && slot->name != nullptr ? slot->name : "";
}

// ---- Interface ----------------------------------------------------------------------------------

u16 PRM_KeyMake(StgRecordId* id, u16 key, u16 store_type) {
    // E.g. key 1105 becomes subsystem 11, index 5; any failure is reported as PRM_BAD_KEY.
    return STG_RecordIdMake(id, static_cast<u16>(key / 100), static_cast<u16>(key % 100),
                            store_type) == 0
               ? 0
               : PRM_BAD_KEY;
}

u16 PRM_DescriptorGet(u16 key, const PRM_ParameterDescriptor** descriptor) {
    // A null pointer still reports PRM_NOT_INITIALIZED first when PRM is not ready.
    if (descriptor == nullptr)
        return PRMAPI_Ready() ? PRM_BAD_ARGUMENT : PRM_NOT_INITIALIZED;
    return PRMAPI_Descriptor(key, descriptor);
}

u16 PRM_GroupNameGet(u16 key, const char** name) {
    if (!PRMAPI_Ready())
        return PRM_NOT_INITIALIZED;
    if (name == nullptr)
        return PRM_BAD_ARGUMENT;
    const u16 group = static_cast<u16>(key / 100);
    // Groups run from 1 to PRM_GROUP_MAX; a valid group without a table gives PRM_NO_TABLE, which
    // PRD_SerialNumberParameterRegister tests for.
    if (group == 0 || group > PRM_GROUP_MAX)
        return PRM_BAD_GROUP;
    const PrmGroupSlot* slot = PRMINIT_Slot(group);
    if (slot->id == 0)
        return PRM_NO_TABLE;
    *name = slot->name;
    return 0;
}

u16 PRM_ParameterGet(u16 key, void* buffer, u16 size) {
    const PRM_ParameterDescriptor* d = nullptr;
    const u16 status = PRMAPI_Lookup(key, buffer, &d);
    if (status != 0)
        return status;
    if (size == 0)
        return PRM_ZERO_LENGTH;
    const u32 value_size = PRMVAL_ValueSize(d);
    // A boolean read with size 1 gives copy 0, element 0 as one byte 0/1, taken from a work image.
    if (d->value_type == PRM_TYPE_BOOL && size == 1) {
        void* image = PRMAPI_BufferGet(value_size);
        const u16 result = PRMAPI_ImageRead(d, image);
        if (result == 0)
            *static_cast<u8*>(buffer) = static_cast<u8>(PRMVAL_ElementGet(d, image, 0, 0));
        PRMAPI_BufferFree(image);
        return result;
    }
    // Otherwise the buffer must have the exact value size; it receives the value even when the
    // range check fails.
    if (size != value_size)
        return PRM_BAD_SIZE;
    return PRMAPI_ImageRead(d, buffer);
}

u16 PRM_KeyRead(u16 key, u16 copy, u16 element, void* buffer) {
    const PRM_ParameterDescriptor* d = nullptr;
    u16 status = PRMAPI_Lookup(key, buffer, &d);
    if (status != 0)
        return status;
    // Copy and element are bounds-checked against the descriptor before the store is read.
    if (copy >= d->copies)
        return PRM_BAD_COPY;
    if (element >= d->elements)
        return PRM_BAD_ELEMENT;
    void* image = nullptr;
    status = PRMAPI_ImageGet(d, &image);
    if (status == 0) {
        PRMAPI_ElementCopy(d, image, copy, element, buffer);
        // The element is copied out before its range check, so the buffer holds the stored value
        // even when a range error is returned.
        status = PRMVAL_RangeCheck(d, image, copy, element);
    }
    PRMAPI_BufferFree(image);
    return status;
}

// Messages mode checks, stores, reports and calls back; the quiet form does the same without the
// report; the store form only stores, without checks or callback.
u16 PRM_ParameterSet(u16 key, const void* value, u16 size) {
    return PRMAPI_ParameterSet(key, value, size, PrmSetMode::Messages);
}

u16 PRM_ParameterSetQuiet(u16 key, const void* value, u16 size) {
    return PRMAPI_ParameterSet(key, value, size, PrmSetMode::Quiet);
}

u16 PRM_ParameterStore(u16 key, const void* value, u16 size) {
    return PRMAPI_ParameterSet(key, value, size, PrmSetMode::Store);
}

u16 PRM_ElementSet(u16 key, u16 copy, u16 element, const void* value, u16 size) {
    return PRMAPI_ElementSet(key, copy, element, value, size, PrmSetMode::Messages);
}

u16 PRM_ElementSetQuiet(u16 key, u16 copy, u16 element, const void* value, u16 size) {
    return PRMAPI_ElementSet(key, copy, element, value, size, PrmSetMode::Quiet);
}

u16 PRM_ElementStore(u16 key, u16 copy, u16 element, const void* value, u16 size) {
    return PRMAPI_ElementSet(key, copy, element, value, size, PrmSetMode::Store);
}

u16 PRM_KeyDefault(u16 key) {
    const PRM_ParameterDescriptor* d = nullptr;
    const u16 status = PRMAPI_Descriptor(key, &d);
    // A reset through the interface always reports and uses the interface's requester.
    return status != 0 ? status : PRMAPI_Default(d, false, PRM_REQUESTER_API);
}

// ---- Iteration ----------------------------------------------------------------------------------

namespace {

// The first key of the first registered group from `group` on, up to `last`.
u16 PRMAPI_GroupFirst(u16 group, u16 last, u16* key) {
    // g < PRM_GROUP_SLOTS keeps the slot index in bounds; unregistered groups and tables whose
    // first row is the end row are skipped.
    for (u16 g = group; g <= last && g < PRM_GROUP_SLOTS; ++g) {
        const PrmGroupSlot* slot = PRMINIT_Slot(g);
        if (slot->id != 0 && slot->table[0].key != 0) {
            *key = slot->table[0].key;
            return 0;
        }
    }
    // Past last: *key is left unchanged.
    return PRM_SEARCH_COMPLETE;
}

// The key after `*key`; past the group's last entry the next group from
// there up to `last`.
u16 PRMAPI_Next(u16 last, u16* key) {
    const PRM_ParameterDescriptor* d = PRMAPI_Find(*key);
    if (d == nullptr)
        return PRM_BAD_KEY;
    // The row after d holds the next key, or is the key-0 end row that closes the group.
    if (d[1].key != 0) {
        *key = d[1].key;
        return 0;
    }
    // E.g. after the last key of group 11 the search goes on from group 12.
    return PRMAPI_GroupFirst(static_cast<u16>(*key / 100 + 1), last, key);
}

} // namespace

u16 PRM_FirstKeyGet(u16* key) {
    if (!PRMAPI_Ready())
        return PRM_NOT_INITIALIZED;
    // Starts at group 0 and covers every slot.
    return key == nullptr ? PRM_BAD_ARGUMENT : PRMAPI_GroupFirst(0, PRM_GROUP_SLOTS - 1, key);
}

u16 PRM_NextKeyGet(u16* key) {
    if (!PRMAPI_Ready())
        return PRM_NOT_INITIALIZED;
    return key == nullptr ? PRM_BAD_ARGUMENT : PRMAPI_Next(PRM_GROUP_SLOTS - 1, key);
}

u16 PRM_GroupFirstKeyGet(u16 group, u16* key) {
    if (!PRMAPI_Ready())
        return PRM_NOT_INITIALIZED;
    // First and last group are the same, so only that group is searched.
    return key == nullptr ? PRM_BAD_ARGUMENT : PRMAPI_GroupFirst(group, group, key);
}

u16 PRM_GroupNextKeyGet(u16 group, u16* key) {
    if (!PRMAPI_Ready())
        return PRM_NOT_INITIALIZED;
    if (key == nullptr)
        return PRM_BAD_ARGUMENT;
    // The key must belong to the group (e.g. 1105 with group 11); past the group's last key the
    // search returns PRM_SEARCH_COMPLETE.
    if (*key / 100 != group)
        return PRM_BAD_KEY;
    return PRMAPI_Next(group, key);
}
