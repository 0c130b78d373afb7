// Protocol-0 operations on head parameters: the head system parameters
// (kept by the host for the older heads, by the head itself for types 2 and
// 3), the media data blocks that carry a media slot's head data and stroke
// corrections, the DCAPI properties and the head usage log counters. The
// simulated head answers these through the same code.
//
// Operations that change head parameters through the head parameter store
// hold the parameter lock "EHISEM" from their first change to their
// completion, so that each gets the store's completion of its own changes.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_ap0op.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

// The command EHIAP0_ParameterConfig sends to heads above the older types. For the older heads the
// host runs the configuration itself, through a media select and the system configuration.
constexpr u8 EHIAP0_CMD_PARAMETER_CONFIG = 0x7A;
// The highest system parameter id. The emulation table has one row for each id from 0 through this
// value, and every public entry refuses a larger id before it indexes the table.
constexpr u32 EHIAP0_PARAMETER_LAST = 40;
// Log counters saturate here and never wrap: a stored count of 0xFFFF or more is written back as
// 0xFFFF.
constexpr u16 EHIAP0_COUNTER_MAX = 0xFFFF;
// Also the size of the block image in each block record. A longer written block is cut to this
// many bytes when it is copied into the record.
constexpr u16 EHIAP0_BLOCK_MAX = 497; // the largest media data block (version 5)
// Sizes the text buffer of a property in both directions. Formatted output must fit here with its
// terminator, and a written text must be shorter than this.
constexpr u16 EHIAP0_TEXT_MAX = 64;

// The head types up to ZEH_TYPE_CALVEX_17X are the older heads, whose system parameters the host
// emulates. Every type above keeps its own parameters and gets real parameter commands.
bool EHIAP0_IsOlder() {
    return EHI_HeadTypeGet() <= ZEH_TYPE_CALVEX_17X;
}

// In simulation the operations answer through posted requests or EHISIM_Success and send nothing
// to a head.
bool EHIAP0_IsSimulated() {
    return EHI_ModeGet() == EHI_MODE_SIMULATE;
}

// Only the slot is used; the other outputs are passed as null or dropped. The modulo keeps the
// result a valid index into the per-slot arrays and keys, so a reported slot equal to
// EHI_MEDIA_SLOTS maps to 0.
u8 EHIAP0_CurrentSlot() {
    u8 slot = 0;
    u8 image_mode = 0;
    EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
    return static_cast<u8>(slot % EHI_MEDIA_SLOTS);
}

// Reads size bytes as a big-endian unsigned number, most significant byte first. For example, the
// bytes 0x01 0x02 give 0x0102 = 258. With more than 4 bytes the earliest bytes are shifted out of
// the 32-bit result.
u32 EHIAP0_Be(const u8* at, u16 size) {
    u32 value = 0;
    for (u16 i = 0; i < size; ++i) {
        value = value << 8 | at[i];
    }
    return value;
}

// The inverse of EHIAP0_Be: writes the low size bytes of value, most significant first. For
// example, size 2 and value 258 store 0x01 then 0x02; any byte above size is dropped.
void EHIAP0_BePut(u8* at, u16 size, u32 value) {
    for (u16 i = 0; i < size; ++i) {
        at[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    }
}

// ---- Head system parameters
// ------------------------------------------------------------------------- How the host stands in
// for the older heads' system parameters: each id's type, what a write stores (and marks for the
// next configuration), and where a read takes its value.

enum EhiAp0Target : u8 {
    // The write column. REFUSED makes an older head's write fail with EHI_ERR_PARAMETER before
    // anything is stored; every other value names the EhiAp0Values field that the write goes into.
    EHIAP0_REFUSED,
    EHIAP0_TO_PARAMETER0,
    EHIAP0_TO_PARAMETER1,
    EHIAP0_TO_PARAMETER3,
    EHIAP0_TO_PARAMETER4,
    EHIAP0_TO_PARAMETER5,
    EHIAP0_TO_PARAMETER6,
    EHIAP0_TO_PARAMETER8,
    EHIAP0_TO_PARAMETER10,
    EHIAP0_TO_PARAMETER11,
    EHIAP0_TO_PARAMETER12,
    EHIAP0_TO_PARAMETER13,
    EHIAP0_TO_PARAMETER14,
    EHIAP0_TO_PARAMETER15,
    EHIAP0_TO_PARAMETER17,
    EHIAP0_TO_PARAMETER18,
};

// The configuration a stored write leaves pending. MEDIA covers parameters 3, 10 and 11, which
// feed the media select; SYSTEM covers 12-15, 17 and 18, which feed the system configuration. The
// next EHIAP0_ParameterConfig on an older head sends either one only while its mark is set.
enum EhiAp0Mark : u8 { EHIAP0_MARK_NONE, EHIAP0_MARK_MEDIA, EHIAP0_MARK_SYSTEM };

// The read column. A local read of a READ_REFUSED id fails with EHI_ERR_PARAMETER before any
// request record is made.
enum EhiAp0Source : u8 {
    EHIAP0_READ_REFUSED,
    EHIAP0_READ_STROKE, // the HDM key of the current slot, else the PRM key
    EHIAP0_READ_PRM,
    EHIAP0_READ_HDM, // of the current slot
    EHIAP0_READ_LASER_POWER,
    EHIAP0_READ_FIXED, // the read-only parameters 26-28
    EHIAP0_READ_SUM_OFFSET,
    EHIAP0_READ_FOCUS_LEARN, // 1 when the slot's focus mode is 0 or 4
};

// The table is indexed by the id itself, so row n must describe id n. Inserting or removing a row
// shifts every id after it.
struct EhiAp0Emulation {
    u8 type; // 0-6; 2, 3 and 5 are 4 bytes wide
    EhiAp0Target write;
    EhiAp0Mark mark;
    EhiAp0Source read;
    // For READ_FIXED rows, key is not a registry key but an index into the fixed values, 0 to 2
    // for ids 26 to 28. other_key is the head-wide key, used for the stroke parameters when the
    // media slots do not carry them.
    u16 key;
    u16 other_key;
};

// clang-format off
constexpr EhiAp0Emulation EHIAP0_EMULATION[EHIAP0_PARAMETER_LAST + 1] = {
    /* 0 */  {1, EHIAP0_TO_PARAMETER0,  EHIAP0_MARK_NONE,   EHIAP0_READ_STROKE,       EHI_KEY_HDM_SWIDTH,  EHI_KEY_SWIDTH},
    /* 1 */  {1, EHIAP0_TO_PARAMETER1,  EHIAP0_MARK_NONE,   EHIAP0_READ_STROKE,       EHI_KEY_HDM_SOFFSET, EHI_KEY_SOFFSET},
    /* 2 */  {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_PRM,          EHI_KEY_DPI,         0},
    /* 3 */  {1, EHIAP0_TO_PARAMETER3,  EHIAP0_MARK_MEDIA,  EHIAP0_READ_REFUSED,      0,                   0},
    /* 4 */  {5, EHIAP0_TO_PARAMETER4,  EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 5 */  {5, EHIAP0_TO_PARAMETER5,  EHIAP0_MARK_NONE,   EHIAP0_READ_HDM,          EHI_KEY_HDM_DS,      0},
    /* 6 */  {5, EHIAP0_TO_PARAMETER6,  EHIAP0_MARK_NONE,   EHIAP0_READ_LASER_POWER,  0,                   0},
    /* 7 */  {5, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_HDM,          EHI_KEY_HDM_SV,      0},
    /* 8 */  {5, EHIAP0_TO_PARAMETER8,  EHIAP0_MARK_NONE,   EHIAP0_READ_HDM,          EHI_KEY_HDM_SENS,    0},
    /* 9 */  {0, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_HDM,          EHI_KEY_HDM_SENSADJ, 0},
    /* 10 */ {4, EHIAP0_TO_PARAMETER10, EHIAP0_MARK_MEDIA,  EHIAP0_READ_HDM,          EHI_KEY_HDM_SR,      0},
    /* 11 */ {0, EHIAP0_TO_PARAMETER11, EHIAP0_MARK_MEDIA,  EHIAP0_READ_HDM,          EHI_KEY_HDM_SD,      0},
    /* 12 */ {6, EHIAP0_TO_PARAMETER12, EHIAP0_MARK_SYSTEM, EHIAP0_READ_REFUSED,      0,                   0},
    /* 13 */ {6, EHIAP0_TO_PARAMETER13, EHIAP0_MARK_SYSTEM, EHIAP0_READ_REFUSED,      0,                   0},
    /* 14 */ {6, EHIAP0_TO_PARAMETER14, EHIAP0_MARK_SYSTEM, EHIAP0_READ_REFUSED,      0,                   0},
    /* 15 */ {1, EHIAP0_TO_PARAMETER15, EHIAP0_MARK_SYSTEM, EHIAP0_READ_REFUSED,      0,                   0},
    /* 16 */ {6, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 17 */ {1, EHIAP0_TO_PARAMETER17, EHIAP0_MARK_SYSTEM, EHIAP0_READ_REFUSED,      0,                   0},
    /* 18 */ {1, EHIAP0_TO_PARAMETER18, EHIAP0_MARK_SYSTEM, EHIAP0_READ_REFUSED,      0,                   0},
    /* 19 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 20 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 21 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 22 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 23 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 24 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 25 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 26 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_FIXED,        0,                   0},
    /* 27 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_FIXED,        1,                   0},
    /* 28 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_FIXED,        2,                   0},
    /* 29 */ {0, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_SUM_OFFSET,   0,                   0},
    /* 30 */ {5, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_PRM,          EHI_KEY_SSSA,        0},
    /* 31 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_PRM,          EHI_KEY_LRT,         0},
    /* 32 */ {1, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_PRM,          EHI_KEY_BRT,         0},
    /* 33 */ {6, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_PRM,          EHI_KEY_WENABLE,     0},
    /* 34 */ {6, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_FOCUS_LEARN,  EHI_KEY_HDM_FMODE,   0},
    /* 35 */ {6, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 36 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 37 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 38 */ {6, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 39 */ {3, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
    /* 40 */ {4, EHIAP0_REFUSED,        EHIAP0_MARK_NONE,   EHIAP0_READ_REFUSED,      0,                   0},
};
// clang-format on

u16 EHIAP0_TypeSize(u8 type) {
    // Every table row has a type from 0 to 6, so this fatal stop guards only against a type
    // outside the table's range.
    if (type > 6) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "The parameter type is invalid",
                         EHIAP0_FILE, __LINE__);
    }
    // Types 2, 3 and 5 are 4 bytes; types 0, 1, 4 and 6 are 2 bytes. For example, id 4 (type 5)
    // must be written with size 4, and id 12 (type 6) with size 2.
    return type == 2 || type == 3 || type == 5 ? 4 : 2;
}

// Stores a written value where the emulation keeps it; 44525 when the id
// takes no writes or the size is not the id's. For the older heads the
// stroke width and offset also go to the head's own parameters.
u16 EHIAP0_EmulationStore(u32 id, u32 value, u16 size, bool older) {
    // Callers have already bounded id to 0..EHIAP0_PARAMETER_LAST, so this index stays within the
    // table.
    const EhiAp0Emulation& row = EHIAP0_EMULATION[id];
    // Both checks come before any change, so a refused write leaves the values and the pending
    // marks untouched.
    if (row.write == EHIAP0_REFUSED || size != EHIAP0_TypeSize(row.type)) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Values& v = *EHIAP0_ValuesGet();
    // The 2-byte fields take the low 16 bits. Only the 4-byte targets (parameters 4, 5, 6 and 8)
    // keep the full value, which EhiAp0ParameterWrite read at 4 bytes.
    const u16 word = static_cast<u16>(value);
    switch (row.write) {
    case EHIAP0_TO_PARAMETER0:
    case EHIAP0_TO_PARAMETER1: {
        // Without stroke parameters in the media slots the head keeps them
        // among its own; the registry change writes them there.
        if (older && !EHIPRM_StrokeInHdm()) {
            // The head-wide registry key changes first. If the registry refuses the change, the
            // emulated copy is left as it was and the registry's status is returned.
            const u16 status = PRM_ParameterSetQuiet(row.other_key, &word, sizeof word);
            if (status != 0) {
                return status;
            }
        }
        (row.write == EHIAP0_TO_PARAMETER0 ? v.parameter0 : v.parameter1) = word;
        break;
    }
    case EHIAP0_TO_PARAMETER3:
        v.parameter3 = word;
        break;
    case EHIAP0_TO_PARAMETER4:
        v.parameter4 = value;
        break;
    case EHIAP0_TO_PARAMETER5:
        v.parameter5 = value;
        break;
    case EHIAP0_TO_PARAMETER6:
        v.parameter6 = value;
        break;
    case EHIAP0_TO_PARAMETER8:
        v.parameter8 = value;
        break;
    case EHIAP0_TO_PARAMETER10:
        v.parameter10 = word;
        break;
    case EHIAP0_TO_PARAMETER11:
        v.parameter11 = word;
        break;
    case EHIAP0_TO_PARAMETER12:
        v.parameter12 = word;
        break;
    case EHIAP0_TO_PARAMETER13:
        v.parameter13 = word;
        break;
    case EHIAP0_TO_PARAMETER14:
        v.parameter14 = word;
        break;
    case EHIAP0_TO_PARAMETER15:
        v.parameter15 = word;
        break;
    case EHIAP0_TO_PARAMETER17:
        v.parameter17 = word;
        break;
    case EHIAP0_TO_PARAMETER18:
        v.parameter18 = word;
        break;
    default:
        break;
    }
    // The marks are set only after a successful store. They stay set until the matching
    // configuration stage succeeds, so several writes can be collected and sent together.
    if (row.mark == EHIAP0_MARK_MEDIA) {
        v.media_select_pending = 1;
    } else if (row.mark == EHIAP0_MARK_SYSTEM) {
        v.system_config_pending = 1;
    }
    return 0;
}

// The value a read of the id answers with.
u16 EHIAP0_EmulationRead(u32 id, u32* value) {
    // Callers bound id before the lookup. *value is zeroed first, so every failing branch leaves 0
    // behind.
    const EhiAp0Emulation& row = EHIAP0_EMULATION[id];
    const EhiAp0Values& v = *EHIAP0_ValuesGet();
    *value = 0;
    switch (row.read) {
    // When EHIPRM_StrokeInHdm reports that the media slots carry the stroke parameters, the
    // current slot's copy of key is read. Otherwise the head-wide other_key is read as copy 0.
    case EHIAP0_READ_STROKE:
        return EHIPRM_StrokeInHdm() ? EHIPRM_KeyValueGet(row.key, EHIAP0_CurrentSlot(), value)
                                    : EHIPRM_KeyValueGet(row.other_key, 0, value);
    case EHIAP0_READ_PRM:
        return EHIPRM_KeyValueGet(row.key, 0, value);
    case EHIAP0_READ_HDM:
        return EHIPRM_KeyValueGet(row.key, EHIAP0_CurrentSlot(), value);
    case EHIAP0_READ_LASER_POWER:
        return EHI_MediaLaserPowerGet(value);
    case EHIAP0_READ_FIXED:
        *value = v.fixed[row.key];
        return 0;
    case EHIAP0_READ_SUM_OFFSET:
        *value = static_cast<u16>(v.sum_offset);
        return 0;
    case EHIAP0_READ_FOCUS_LEARN: {
        u32 mode = 0;
        const u16 status = EHIPRM_KeyValueGet(row.key, EHIAP0_CurrentSlot(), &mode);
        *value = mode == 0 || mode == 4 ? 1 : 0;
        return status;
    }
    default:
        return EHI_ERR_PARAMETER;
    }
}

// The pool record for one parameter read or write, freed once the caller has been answered. buffer
// is the caller's destination; when it is null, the caller is handed a pointer to value inside
// this record instead.
struct EhiAp0Parameter {
    uword context;
    uword callback;
    u32 id;
    void* buffer;
    u16 size;
    u32 value;
};

// Hands a read value to the caller: into its buffer, or as a pointer to the
// record's copy, at the size asked for.
void EHIAP0_ParameterGive(EhiAp0Parameter* read, u16 status, u32 value) {
    // A 2-byte answer is copied from a u16, so the caller gets the low half of value whatever the
    // byte order of a u32.
    u16 word = static_cast<u16>(value);
    const void* result = nullptr;
    // On failure the callback receives a null result. The record is freed right after the callback
    // returns, so a result that points into the record is valid only during the callback.
    if (status == 0) {
        if (read->buffer != nullptr) {
            std::memcpy(read->buffer, read->size == 4 ? static_cast<const void*>(&value) : &word,
                        read->size);
            result = read->buffer;
        } else {
            read->value = value;
            std::memcpy(&read->value, read->size == 4 ? static_cast<const void*>(&value) : &word,
                        read->size);
            result = &read->value;
        }
    }
    reinterpret_cast<ZehParameterReadDone>(read->callback)(status, read->context, read->id, result,
                                                           read->size);
    EHIAP0_RecordFree(read);
}

// The posted answer for reads on an older or a simulated head, served from the emulation. The two
// trailing arguments are not used.
void EHIAP0_ParameterReadAnswer(uword record, uword, uword) {
    EhiAp0Parameter* read = reinterpret_cast<EhiAp0Parameter*>(record);
    u32 value = 0;
    const u16 status = EHIAP0_EmulationRead(read->id, &value);
    EHIAP0_ParameterGive(read, status, value);
}

// A head without the id answers with its text: two ids have a host value.
void EHIAP0_ParameterReadReply(u16 status, uword context, const void* value, u16 size) {
    EhiAp0Parameter* read = reinterpret_cast<EhiAp0Parameter*>(context);
    u32 number = 0;
    if (status == 0) {
        // The head answers at the width that was asked for. A 2-byte answer passes through a u16,
        // so number holds the value and not raw bytes.
        if (size == 2) {
            u16 word = 0;
            std::memcpy(&word, value, 2);
            number = word;
        } else {
            std::memcpy(&number, value, 4);
        }
    } else if (ERR_ParamErrorCodeGet(status) == ZEH_ERR_HEAD_ERROR) {
        // Only the write laser enable and focus learn enable ids, asked at 2 bytes, fall back to
        // the host's emulated value. Any other id the head rejects becomes EHI_ERR_PARAMETER.
        if ((read->id == ZEH_PARAM_WRITE_LASER_ENABLE ||
             read->id == ZEH_PARAM_FOCUS_LEARN_ENABLE) &&
            read->size == 2) {
            status = EHIAP0_EmulationRead(read->id, &number);
        } else {
            status = EHI_ERR_PARAMETER;
        }
    }
    EHIAP0_ParameterGive(read, status, number);
}

void EHIAP0_ParameterWriteReply(u16 status, uword context) {
    EhiAp0Parameter* write = reinterpret_cast<EhiAp0Parameter*>(context);
    // A head error on an id above 34 becomes EHI_ERR_HEAD_UNABLE. For the ids up to 34 the head's
    // status is passed on as it came.
    if (ERR_ParamErrorCodeGet(status) == ZEH_ERR_HEAD_ERROR && write->id > 34) {
        status = EHI_ERR_HEAD_UNABLE;
    }
    reinterpret_cast<ZehDone>(write->callback)(status, write->context);
    EHIAP0_RecordFree(write);
}

// ---- Parameter configuration of the older heads
// ---------------------------------------------------

struct EhiAp0Config {
    uword context;
    uword callback;
};

void EHIAP0_ConfigEnd(EhiAp0Config* config, u16 status) {
    reinterpret_cast<ZehDone>(config->callback)(status, config->context);
    EHIAP0_RecordFree(config);
}

// The pending mark is cleared only on success, so the next EHIAP0_ParameterConfig sends a failed
// system configuration again.
void EHIAP0_SystemConfigured(u16 status, uword context) {
    if (status == 0) {
        EHIAP0_ValuesGet()->system_config_pending = 0;
    }
    EHIAP0_ConfigEnd(reinterpret_cast<EhiAp0Config*>(context), status);
}

// The second configuration stage. When no system parameter has been written since the last
// successful send, it ends at once with status 0.
void EHIAP0_SystemConfigure(EhiAp0Config* config) {
    const EhiAp0Values& v = *EHIAP0_ValuesGet();
    if (!v.system_config_pending) {
        EHIAP0_ConfigEnd(config, 0);
        return;
    }
    const u16 status =
        EHIAP0_SendSystemConfig(static_cast<u8>(v.parameter12), static_cast<u8>(v.parameter13),
                                static_cast<u8>(v.parameter15), static_cast<u8>(v.parameter14),
                                static_cast<u8>(v.parameter17), v.parameter18,
                                reinterpret_cast<uword>(config), EHIAP0_SystemConfigured);
    // When the send itself fails there is no completion to end the record, so it is ended here.
    if (status != 0) {
        EHIAP0_ConfigEnd(config, status);
    }
}

// A media select the head refused leaves the host's setup values at their
// defaults.
void EHIAP0_MediaConfigured(u16 status, uword context) {
    EhiAp0Config* config = reinterpret_cast<EhiAp0Config*>(context);
    EhiAp0Values& v = *EHIAP0_ValuesGet();
    // A failed select ends the configuration without the system stage. media_select_pending stays
    // set, so the next configuration selects again using the values set here.
    if (status != 0) {
        v.parameter11 = 0;
        v.parameter3 = 305;
        v.parameter10 = 160;
        EHIAP0_ConfigEnd(config, status);
        return;
    }
    // The media select must succeed before the system stage is tried: media first, then system.
    v.media_select_pending = 0;
    EHIAP0_SystemConfigure(config);
}

// The posted start of an older head's configuration. Each stage is skipped when nothing is pending
// for it, so with no writes since the last success the caller simply gets 0.
void EHIAP0_ConfigAnswer(uword record, uword, uword) {
    EhiAp0Config* config = reinterpret_cast<EhiAp0Config*>(record);
    const EhiAp0Values& v = *EHIAP0_ValuesGet();
    if (!v.media_select_pending) {
        EHIAP0_SystemConfigure(config);
        return;
    }
    const u16 status =
        EHIAP0_SendMediaSelect(EHIAP0_CurrentSlot(), v.parameter3, v.parameter10, v.parameter11, 0,
                               reinterpret_cast<uword>(config), EHIAP0_MediaConfigured);
    if (status != 0) {
        EHIAP0_ConfigEnd(config, status);
    }
}

// ---- Media data blocks
// ----------------------------------------------------------------------------

struct EhiAp0Block {
    uword context;
    uword callback;
    const EhiMdbVersion* version;
    u8 slot;
    u8 by_slot;    // the head addresses stroke corrections by media slot
    u8 remembered; // the current slot, selected again at the end
    u8 selected;   // another slot is selected on the head
    // The stroke width of the slot, or of the head, as read through EHIAP0_BlockPixels. count is
    // derived from it.
    u16 pixels;
    // The pair now being read or written. It is sent to the head as its low 8 bits.
    u16 index;
    // min(entry_count, pixels / 2): the number of table entries that take part.
    u16 count;
    // The first failure, kept while the remembered slot is selected again, so that the reselect's
    // own result cannot hide it.
    u16 status;
    // Writes: the registry changes still to make (name, colour, mode, fields).
    u16 step;
    u16 steps;
    // Whether the write carried block data. Without it, only the name, the colour and the image
    // mode change, and no entry goes to the head.
    u8 has_block;
    // The presence field of the written block's header. When it is 0, every entry is sent as 0.
    u16 present;
    char name[EHI_SPECIFIER_SIZE];
    char colour[EHI_SPECIFIER_SIZE];
    u8 image_mode;
    // Built at the end of a read and handed to the callback, so it is valid only until the record
    // is freed.
    char specifier[EHI_SPECIFIER_SIZE];
    // The block image, big-endian: the version's header fields at their offsets, then the entries
    // from entries_offset onward. The first byte holds the version number.
    u8 block[EHIAP0_BLOCK_MAX];
};

u16 EHIAP0_BlockSize(const EhiMdbVersion* version, u16 entries) {
    // The header up to entries_offset plus entries whole entries. For example, entries_offset 10
    // and entry_size 2 with 100 entries give 210 bytes.
    return static_cast<u16>(version->entries_offset + entries * version->entry_size);
}

// Pixel pairs the head holds corrections for: the slot's stroke width when
// it addresses them by slot, else the head's.
u16 EHIAP0_BlockPixels(EhiAp0Block* block) {
    // On failure pixels stays 0, which gives a count of 0. The status is returned for the caller
    // to act on.
    u32 pixels = 0;
    const u16 status = block->by_slot ? EHIPRM_KeyValueGet(EHI_KEY_HDM_SWIDTH, block->slot, &pixels)
                                      : EHIPRM_KeyValueGet(EHI_KEY_SWIDTH, 0, &pixels);
    block->pixels = static_cast<u16>(pixels);
    return status;
}

// Without slot access the head works on its selected medium: the block's
// slot is selected first and the current one again at the end.
u16 EHIAP0_BlockSelect(EhiAp0Block* block, u8 slot, EhiRsp0StatusDone done) {
    // The same select the configuration sends, but for the given slot. Its completion goes to done
    // with the block record as its context.
    const EhiAp0Values& v = *EHIAP0_ValuesGet();
    return EHIAP0_SendMediaSelect(slot, v.parameter3, v.parameter10, v.parameter11, 0,
                                  reinterpret_cast<uword>(block), done);
}

void EHIAP0_BlockFree(EhiAp0Block* block) {
    EHIAP0_RecordFree(block);
}

// -- Read

void EHIAP0_BlockReadEnd(EhiAp0Block* block, u16 status) {
    const EhiMdbVersion* version = block->version;
    u16 size = 0;
    if (status == 0) {
        // The presence field holds entries_offset when entries were kept, and 0 otherwise. For
        // example, an all-zero table read back with count set to 0 gives a presence field of 0.
        EHIAP0_BePut(block->block + version->present_offset, version->present_size,
                     block->count != 0 ? version->entries_offset : 0);
        // Each header field comes from the slot's registry copy of its key. The version's field
        // list ends at a field with offset 0, and the loop also stops at the first failing read.
        for (const EhiMdbField* field = version->fields; field->offset != 0 && status == 0;
             ++field) {
            u32 value = 0;
            status = EHIPRM_KeyValueGet(field->key, block->slot, &value);
            EHIAP0_BePut(block->block + field->offset, field->size, value);
        }
    }
    if (status == 0) {
        char name[EHI_HDM_NAME_CAPACITY] = {};
        char colour[EHI_HDM_COLOUR_CAPACITY] = {};
        u32 mode = 0;
        status = PRM_KeyRead(EHI_KEY_HDM_NAME, block->slot, 0, name);
        if (status == 0) {
            status = PRM_KeyRead(EHI_KEY_HDM_COLOUR, block->slot, 0, colour);
        }
        // The image mode is read only when the head supports it; otherwise mode stays 0 in the
        // specifier.
        if (status == 0 && EHIPRM_ImageModeSupported()) {
            status = EHIPRM_KeyValueGet(EHI_KEY_HDM_IMODE, block->slot, &mode);
        }
        if (status == 0) {
            status = EHI_MediaSpecifierMake(block->specifier, sizeof block->specifier, name, colour,
                                            static_cast<u8>(mode));
        }
        // Only count entries are counted, so a block whose entries are all zero is reported as the
        // header alone.
        size = EHIAP0_BlockSize(version, block->count);
    }
    // On failure the callback gets null data and size 0. The specifier always points into the
    // record, which is freed right after the callback returns.
    reinterpret_cast<ZehMediaBlockDone>(block->callback)(status, block->context, block->specifier,
                                                         status == 0 ? block->block : nullptr,
                                                         status == 0 ? size : 0);
    EHIAP0_BlockFree(block);
}

// The posted end of a read when there is nothing to fetch from the head: a simulated head, whose
// entries are already filled, or a head addressed by slot whose count is 0.
void EHIAP0_BlockReadAnswer(uword record, uword, uword) {
    EHIAP0_BlockReadEnd(reinterpret_cast<EhiAp0Block*>(record), 0);
}

// The entries are read; an all-zero table counts as none.
void EHIAP0_BlockEntriesRead(EhiAp0Block* block) {
    // The scan covers all entry_count entries, but the record starts zeroed, so only entries
    // actually read can be nonzero. Setting count to 0 clears the presence field and cuts the
    // reported size down to the header.
    const EhiMdbVersion* version = block->version;
    bool any = false;
    for (u16 i = version->entries_offset; i < EHIAP0_BlockSize(version, version->entry_count);
         ++i) {
        any = any || block->block[i] != 0;
    }
    if (!any) {
        block->count = 0;
    }
}

void EHIAP0_BlockReadNext(EhiAp0Block* block);

void EHIAP0_BlockReselected(u16 status, uword context) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(context);
    // A failure kept from before the reselect takes priority over the reselect's own status.
    EHIAP0_BlockReadEnd(block, block->status != 0 ? block->status : status);
}

// Ends the reading: selects the current slot again when another was
// selected (after a failure too, so the head is left on the host's medium).
void EHIAP0_BlockReadFinish(EhiAp0Block* block, u16 status) {
    // Kept for EHIAP0_BlockReselected, which reports it in place of the reselect's result.
    block->status = status;
    if (!block->selected) {
        EHIAP0_BlockReadEnd(block, status);
        return;
    }
    // The flag is cleared before the send, and the reselect's completion goes to
    // EHIAP0_BlockReselected, so the current slot is selected again only once.
    block->selected = 0;
    const u16 sent = EHIAP0_BlockSelect(block, block->remembered, EHIAP0_BlockReselected);
    if (sent != 0) {
        // When the reselect cannot be sent, an earlier failure takes priority; otherwise the send
        // failure is reported.
        EHIAP0_BlockReadEnd(block, status != 0 ? status : sent);
    }
}

void EHIAP0_BlockEntryRead(u16 status, uword context, u16 value) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(context);
    if (status != 0) {
        EHIAP0_BlockReadFinish(block, status);
        return;
    }
    const EhiMdbVersion* version = block->version;
    // Each 16-bit answer is stored big-endian at the entry for index, using entry_size bytes,
    // before the next pair is requested.
    EHIAP0_BePut(block->block + version->entries_offset + block->index * version->entry_size,
                 version->entry_size, value);
    ++block->index;
    EHIAP0_BlockReadNext(block);
}

u16 EHIAP0_BlockReadSend(EhiAp0Block* block) {
    const u8 pair = static_cast<u8>(block->index);
    const uword context = reinterpret_cast<uword>(block);
    return block->by_slot
               ? EHIAP0_SendSlotScorrRead(block->slot, pair, context, EHIAP0_BlockEntryRead)
               : EHIAP0_SendScorrRead(pair, context, EHIAP0_BlockEntryRead);
}

void EHIAP0_BlockReadNext(EhiAp0Block* block) {
    // The chain of entry reads ends when index reaches count. A count of 0 never gets here,
    // because it takes the posted answer or ends after the select.
    if (block->index >= block->count) {
        EHIAP0_BlockEntriesRead(block);
        EHIAP0_BlockReadFinish(block, 0);
        return;
    }
    const u16 status = EHIAP0_BlockReadSend(block);
    if (status != 0) {
        EHIAP0_BlockReadFinish(block, status);
    }
}

void EHIAP0_BlockReadSelected(u16 status, uword context) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(context);
    // The select failed, so nothing else was selected and there is nothing to restore.
    if (status != 0) {
        EHIAP0_BlockReadEnd(block, status);
        return;
    }
    // From now on, every way out goes through EHIAP0_BlockReadFinish, which selects the remembered
    // slot again.
    block->selected = 1;
    EHIAP0_BlockReadNext(block);
}

// -- Write

// The registry changes of a block write, in order: name, colour, the image
// mode when the head knows it, then (with a block) each header field.
struct EhiAp0Change {
    u16 key;
    u8 value[EHI_SPECIFIER_SIZE];
    u16 size;
};

// Name and colour, plus the image mode when the head supports it. The header fields, when present,
// follow these steps.
u16 EHIAP0_BlockNameSteps() {
    return EHIPRM_ImageModeSupported() ? 3 : 2;
}

// The steps map to changes as follows: 0 is the name, 1 is the colour, then the image mode if
// counted, then header field step - names of the version's list.
u16 EHIAP0_BlockChange(const EhiAp0Block* block, u16 step, EhiAp0Change* change) {
    *change = {};
    const u16 names = EHIAP0_BlockNameSteps();
    if (step == 0 || step == 1) {
        const char* text = step == 0 ? block->name : block->colour;
        const u16 capacity = step == 0 ? EHI_HDM_NAME_CAPACITY : EHI_HDM_COLOUR_CAPACITY;
        // The text must fit together with its terminator. For example, a capacity of 16 takes at
        // most 15 characters.
        if (std::strlen(text) >= capacity) {
            return EHI_ERR_PARAMETER;
        }
        change->key = step == 0 ? EHI_KEY_HDM_NAME : EHI_KEY_HDM_COLOUR;
        std::memcpy(change->value, text, std::strlen(text) + 1);
        // The whole capacity is written. The change was zeroed first, so the text reaches the
        // registry padded with zeros.
        change->size = capacity;
        return 0;
    }
    if (step < names) {
        const u16 mode = block->image_mode;
        change->key = EHI_KEY_HDM_IMODE;
        // The u8 mode is widened to a 16-bit value for the registry.
        std::memcpy(change->value, &mode, 2);
        change->size = 2;
        return 0;
    }
    const EhiMdbField& field = block->version->fields[step - names];
    const PRM_ParameterDescriptor* descriptor = nullptr;
    const u16 status = PRM_DescriptorGet(field.key, &descriptor);
    if (status != 0) {
        return status;
    }
    const u32 value = EHIAP0_Be(block->block + field.offset, field.size);
    change->key = field.key;
    // Fixed-point keys and 4-byte header fields are stored as 32 bits; every other field is stored
    // as its low 16 bits.
    if (descriptor->value_type == PRM_TYPE_FIXED || field.size == 4) {
        std::memcpy(change->value, &value, 4);
        change->size = 4;
    } else {
        const u16 word = static_cast<u16>(value);
        std::memcpy(change->value, &word, 2);
        change->size = 2;
    }
    return 0;
}

void EHIAP0_BlockStored(u16 status, uword record);

// Makes the next registry change with the store's completion named; the
// head's NVS checksum waits until the last one.
u16 EHIAP0_BlockChangeNext(EhiAp0Block* block) {
    EhiAp0Change change;
    u16 status = EHIAP0_BlockChange(block, block->step, &change);
    if (status != 0) {
        return status;
    }
    // Every change except the last asks for the deferral. For example, with 5 steps, steps 0 to 3
    // pass 1 and step 4 passes 0.
    const u8 defer = block->step + 1 < block->steps ? 1 : 0;
    // The hook is set only around this one call, so only the store this change starts reports to
    // EHIAP0_BlockStored.
    EHIPRM_StoreHookSet(EHIAP0_BlockStored, reinterpret_cast<uword>(block), defer);
    status = PRM_ElementSetQuiet(change.key, block->slot, 0, change.value, change.size);
    EHIPRM_StoreHookClear();
    return status;
}

void EHIAP0_BlockWriteEnd(EhiAp0Block* block, u16 status) {
    // The teardown order is: clear the block-write mark, answer the caller, free the record, and
    // release the lock last. The lock is therefore held until the caller has been told.
    EHIPRM_BlockWriteMark(0);
    reinterpret_cast<ZehDone>(block->callback)(status, block->context);
    EHIAP0_BlockFree(block);
    EHICORE_ParameterUnlock();
}

void EHIAP0_BlockWriteReselected(u16 status, uword context) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(context);
    EHIAP0_BlockWriteEnd(block, block->status != 0 ? block->status : status);
}

void EHIAP0_BlockWriteFinish(EhiAp0Block* block, u16 status) {
    block->status = status;
    if (!block->selected) {
        EHIAP0_BlockWriteEnd(block, status);
        return;
    }
    block->selected = 0;
    // The completion goes to EHIAP0_BlockWriteReselected, which reports the kept status ahead of
    // its own.
    const u16 sent = EHIAP0_BlockSelect(block, block->remembered, EHIAP0_BlockWriteReselected);
    if (sent != 0) {
        EHIAP0_BlockWriteEnd(block, status != 0 ? status : sent);
    }
}

void EHIAP0_BlockEntryWritten(u16 status, uword context);

// Pairs while the table and the head's pixels last (every value 0 when the
// block carries no entries), then one pair more at the low byte of the
// pixel count with 0, which ends the head's table.
u16 EHIAP0_BlockEntryWrite(EhiAp0Block* block) {
    const EhiMdbVersion* version = block->version;
    u8 pair = static_cast<u8>(block->index);
    u16 value = 0;
    if (block->index >= block->count) {
        // Past the table, pair is the low byte of the pixel count. For example, 200 pixels give
        // pair 200 with value 0, and 300 pixels give pair 44.
        pair = static_cast<u8>(block->pixels & 0xFF);
    } else if (block->present != 0) {
        value = static_cast<u16>(
            EHIAP0_Be(block->block + version->entries_offset + block->index * version->entry_size,
                      version->entry_size));
    }
    const uword context = reinterpret_cast<uword>(block);
    return block->by_slot ? EHIAP0_SendSlotScorrWrite(block->slot, pair, value, context,
                                                      EHIAP0_BlockEntryWritten)
                          : EHIAP0_SendScorrWrite(pair, value, context, EHIAP0_BlockEntryWritten);
}

void EHIAP0_BlockEntryWritten(u16 status, uword context) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(context);
    // The terminating pair is sent when index equals count, and its reply fails this test and
    // finishes. With a count of 3 the head gets pairs 0, 1 and 2 plus the terminator, four writes
    // in all; a count of 0 gives only the terminator.
    if (status == 0 && block->index < block->count) {
        ++block->index;
        status = EHIAP0_BlockEntryWrite(block);
        if (status == 0) {
            return;
        }
    }
    EHIAP0_BlockWriteFinish(block, status);
}

void EHIAP0_BlockWriteSelected(u16 status, uword context) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(context);
    if (status != 0) {
        EHIAP0_BlockWriteEnd(block, status);
        return;
    }
    block->selected = 1;
    status = EHIAP0_BlockEntryWrite(block);
    if (status != 0) {
        EHIAP0_BlockWriteFinish(block, status);
    }
}

void EHIAP0_BlockEntriesWrite(EhiAp0Block* block) {
    // Only by_slot is used from the feature flags; the stroke and image mode flags are dropped.
    block->by_slot = 0;
    u8 stroke = 0;
    u8 image_mode = 0;
    EHI_FeatureFlagsGet(&stroke, &image_mode, &block->by_slot);
    u16 status = EHIAP0_BlockPixels(block);
    if (status != 0) {
        EHIAP0_BlockWriteEnd(block, status);
        return;
    }
    // For example, an entry_count of 240 with 300 pixels gives 150 pairs. Entries past count are
    // never sent.
    const u16 pairs = static_cast<u16>(block->pixels / 2);
    block->count = block->version->entry_count < pairs ? block->version->entry_count : pairs;
    block->index = 0;
    // A head addressed by slot takes the pairs directly. Any other head needs the block's slot
    // selected first, and the current slot is remembered so it can be selected again at the end.
    if (block->by_slot) {
        status = EHIAP0_BlockEntryWrite(block);
        if (status != 0) {
            EHIAP0_BlockWriteEnd(block, status);
        }
        return;
    }
    block->remembered = EHIAP0_CurrentSlot();
    status = EHIAP0_BlockSelect(block, block->slot, EHIAP0_BlockWriteSelected);
    if (status != 0) {
        EHIAP0_BlockWriteEnd(block, status);
    }
}

// The store completion of each registry change. Each success starts the next step, so the changes
// run strictly in order, one at a time.
void EHIAP0_BlockStored(u16 status, uword record) {
    EhiAp0Block* block = reinterpret_cast<EhiAp0Block*>(record);
    if (status != 0) {
        EHIAP0_BlockWriteEnd(block, status);
        return;
    }
    if (++block->step < block->steps) {
        status = EHIAP0_BlockChangeNext(block);
        if (status != 0) {
            EHIAP0_BlockWriteEnd(block, status);
        }
        return;
    }
    // The slot's update flag is cleared once every registry change has been stored, before any
    // entry is sent to the head.
    EHIAP0_ValuesGet()->update_required[block->slot] = 0;
    // A write without block data, and any write in simulation, ends here with success.
    if (!block->has_block || EHIAP0_IsSimulated()) {
        EHIAP0_BlockWriteEnd(block, 0);
        return;
    }
    EHIAP0_BlockEntriesWrite(block);
}

// ---- Properties
// -----------------------------------------------------------------------------------

struct EhiAp0Property {
    u32 id;
    u16 key;
    // When set, the property's index chooses the media slot copy of the key; otherwise copy 0 is
    // used and the index is not checked.
    u8 per_slot;
    u16 other_key; // without stroke parameters in the slots: the head's own, not per slot
};

// clang-format off
constexpr EhiAp0Property EHIAP0_PROPERTIES[] = {
    {6,    EHI_KEY_SERIAL,      0, 0},
    {14,   EHI_KEY_LRT,         0, 0},
    {15,   EHI_KEY_BRT,         0, 0},
    {16,   EHI_KEY_DPI,         0, 0},
    {36,   EHI_KEY_HDM_SWIDTH,  1, EHI_KEY_SWIDTH},
    {37,   EHI_KEY_HDM_SOFFSET, 1, EHI_KEY_SOFFSET},
    {1002, EHI_KEY_HDM_WPOWER,  1, 0},
    {1003, EHI_KEY_HDM_BMSLOPE, 1, 0},
    {1004, EHI_KEY_HDM_BMCURVE, 1, 0},
    {1005, EHI_KEY_HDM_SD,      1, 0},
    {1007, EHI_KEY_HDM_SR,      1, 0},
    {1009, EHI_KEY_HDM_DS,      1, 0},
    {1012, EHI_KEY_HDM_SV,      1, 0},
    {3000, EHI_KEY_FOFFSET,     0, 0},
};
// clang-format on

// The key a property names now, and whether the index picks its copy.
bool EHIAP0_PropertyKey(u32 id, u16* key, bool* per_slot) {
    // The first row with a matching id is used. An id not in the table gives false, and both
    // entries refuse it.
    for (const EhiAp0Property& row : EHIAP0_PROPERTIES) {
        if (row.id != id) {
            continue;
        }
        // The stroke rows switch to the head-wide key when the media slots do not carry stroke
        // parameters. Their index is then ignored.
        if (row.other_key != 0 && !EHIPRM_StrokeInHdm()) {
            *key = row.other_key;
            *per_slot = false;
        } else {
            *key = row.key;
            *per_slot = row.per_slot != 0;
        }
        return true;
    }
    return false;
}

struct EhiAp0PropertyRequest {
    uword context;
    uword callback;
    u32 id;
    u16 index;
    u16 key;
    u8 per_slot;
    char* buffer;
    u16 size;
};

// The property's value as text, by the key's type.
u16 EHIAP0_PropertyFormat(u16 key, u16 copy, char* text, u16 size) {
    const PRM_ParameterDescriptor* descriptor = nullptr;
    u16 status = PRM_DescriptorGet(key, &descriptor);
    if (status != 0) {
        return status;
    }
    char formatted[EHIAP0_TEXT_MAX] = {};
    if (descriptor->value_type == PRM_TYPE_TEXT) {
        // A text key is read straight into the buffer; every other type is read as a number and
        // formatted according to its type.
        status = PRM_KeyRead(key, copy, 0, formatted);
    } else {
        u32 value = 0;
        status = EHIPRM_KeyValueGet(key, copy, &value);
        // The number is formatted even when the read failed, but the status is checked afterwards,
        // so the text is never delivered in that case.
        switch (descriptor->value_type) {
        case PRM_TYPE_U16:
        case PRM_TYPE_BOOL:
            std::snprintf(formatted, sizeof formatted, "%hu", static_cast<unsigned short>(value));
            break;
        case PRM_TYPE_S16:
            std::snprintf(formatted, sizeof formatted, "%hd", static_cast<short>(value));
            break;
        case PRM_TYPE_U32:
            std::snprintf(formatted, sizeof formatted, "%lu", static_cast<unsigned long>(value));
            break;
        case PRM_TYPE_S32:
            std::snprintf(formatted, sizeof formatted, "%ld",
                          static_cast<long>(static_cast<s32>(value)));
            break;
        case PRM_TYPE_FIXED:
            // Fixed-point values go through UTL_Sprintf's own format and not through snprintf.
            UTL_Sprintf(formatted, "%y", static_cast<s32>(value));
            break;
        default:
            return EHI_ERR_PARAMETER;
        }
    }
    if (status != 0) {
        return status;
    }
    // The text must fit the caller's buffer with its terminator. For example, "123" needs 4 bytes,
    // so a size of 3 gives EHI_ERR_BUFFER_OVERRUN.
    if (std::strlen(formatted) + 1 > size) {
        return EHI_ERR_BUFFER_OVERRUN;
    }
    std::memcpy(text, formatted, std::strlen(formatted) + 1);
    return 0;
}

void EHIAP0_PropertyReadAnswer(uword record, uword, uword) {
    EhiAp0PropertyRequest* read = reinterpret_cast<EhiAp0PropertyRequest*>(record);
    // The buffer is emptied first, so a failed read leaves an empty string in it.
    read->buffer[0] = '\0';
    const u16 status = EHIAP0_PropertyFormat(read->key, read->per_slot ? read->index : 0,
                                             read->buffer, read->size);
    reinterpret_cast<ZehPropertyReadDone>(read->callback)(status, read->context, read->id,
                                                          read->index, read->buffer);
    EHIAP0_RecordFree(read);
}

// A whole number of the text, within [minimum, maximum].
bool EHIAP0_IntegerParse(const char* text, u16 length, s64 minimum, s64 maximum, s64* value) {
    u16 at = 0;
    // At most one leading sign is allowed, and it must be followed by at least one digit. An empty
    // text, or "-" alone, is refused.
    const bool negative = length > 0 && text[0] == '-';
    if (length > 0 && (text[0] == '-' || text[0] == '+')) {
        ++at;
    }
    if (at >= length) {
        return false;
    }
    s64 number = 0;
    for (; at < length; ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        number = number * 10 + (text[at] - '0');
        // The magnitude is checked after each digit, so the s64 cannot overflow. For example,
        // "4294967296" fails at its last digit.
        if (number > 0xFFFFFFFFLL) {
            return false;
        }
    }
    number = negative ? -number : number;
    // For example, "-1" fails a U16 key, whose minimum is 0, and "70000" fails its maximum of
    // 65535.
    if (number < minimum || number > maximum) {
        return false;
    }
    *value = number;
    return true;
}

// The property's text as the key's value in source form.
u16 EHIAP0_PropertyValue(u16 key, const char* text, u16 length, u8* value, u16* size) {
    const PRM_ParameterDescriptor* descriptor = nullptr;
    const u16 status = PRM_DescriptorGet(key, &descriptor);
    if (status != 0) {
        return status;
    }
    s64 number = 0;
    switch (descriptor->value_type) {
    case PRM_TYPE_U16:
    case PRM_TYPE_BOOL:
    // BOOL is parsed like U16, so any value from 0 to 65535 is accepted.
    case PRM_TYPE_S16: {
        const bool is_signed = descriptor->value_type == PRM_TYPE_S16;
        if (!EHIAP0_IntegerParse(text, length, is_signed ? -32768 : 0, is_signed ? 32767 : 65535,
                                 &number)) {
            return EHI_ERR_PARAMETER;
        }
        // A negative S16 keeps its two's-complement bits, so -1 is stored as 0xFFFF.
        const u16 word = static_cast<u16>(number);
        std::memcpy(value, &word, 2);
        *size = 2;
        return 0;
    }
    case PRM_TYPE_U32:
    case PRM_TYPE_S32: {
        const bool is_signed = descriptor->value_type == PRM_TYPE_S32;
        if (!EHIAP0_IntegerParse(text, length, is_signed ? -0x80000000LL : 0,
                                 is_signed ? 0x7FFFFFFFLL : 0xFFFFFFFFLL, &number)) {
            return EHI_ERR_PARAMETER;
        }
        const u32 word = static_cast<u32>(number);
        std::memcpy(value, &word, 4);
        *size = 4;
        return 0;
    }
    case PRM_TYPE_FIXED: {
        s32 thousandths = 0;
        // A fixed-point text is stored as a signed count of thousandths.
        if (EHI_DecimalThousandthsParse(text, length, &thousandths) != 0) {
            return EHI_ERR_PARAMETER;
        }
        std::memcpy(value, &thousandths, 4);
        *size = 4;
        return 0;
    }
    case PRM_TYPE_TEXT:
        // The text must leave room for a terminator and must contain no NUL. It is stored
        // zero-padded to the key's full element count.
        if (length >= descriptor->elements || std::memchr(text, '\0', length) != nullptr) {
            return EHI_ERR_PARAMETER;
        }
        std::memset(value, 0, descriptor->elements);
        std::memcpy(value, text, length);
        *size = descriptor->elements;
        return 0;
    default:
        return EHI_ERR_PARAMETER;
    }
}

struct EhiAp0Store {
    uword context;
    uword callback;
};

// The store completion of one property or counter change: it answers the caller, frees the record,
// and then releases the lock the operation took.
void EHIAP0_StoreDone(u16 status, uword record) {
    EhiAp0Store* store = reinterpret_cast<EhiAp0Store*>(record);
    reinterpret_cast<ZehDone>(store->callback)(status, store->context);
    EHIAP0_RecordFree(store);
    EHICORE_ParameterUnlock();
}

// One registry change whose head write completes the caller; the caller
// holds the parameter lock, which the completion releases. A change the
// registry refuses is returned at once, with the lock released.
u16 EHIAP0_StoreChangeLocked(u16 key, bool per_slot, u16 copy, const u8* value, u16 size,
                             uword user, ZehDone done) {
    EhiAp0Store* store = EHIAP0_RecordNew<EhiAp0Store>();
    store->context = user;
    store->callback = reinterpret_cast<uword>(done);
    // Deferral 0: this single change is the last one the operation makes.
    EHIPRM_StoreHookSet(EHIAP0_StoreDone, reinterpret_cast<uword>(store), 0);
    const u16 status = per_slot ? PRM_ElementSetQuiet(key, copy, 0, value, size)
                                : PRM_ParameterSetQuiet(key, value, size);
    EHIPRM_StoreHookClear();
    // A refused change never reaches EHIAP0_StoreDone, so the record is freed and the lock is
    // released here before the status returns.
    if (status != 0) {
        EHIAP0_RecordFree(store);
        EHICORE_ParameterUnlock();
    }
    return status;
}

} // namespace

// ---- Head system parameters
// -----------------------------------------------------------------------

// Every id has its width (that of its type): a value of another size is
// refused before a byte of it is read.
u16 EHIAP0_ParameterWrite(u32 id, const void* value, u16 size, uword user, ZehDone done) {
    // value is checked for null here; the read path needs no such check, because a null buffer
    // there selects the record's own copy.
    if (id > EHIAP0_PARAMETER_LAST || value == nullptr ||
        size != EHIAP0_TypeSize(EHIAP0_EMULATION[id].type)) {
        return EHI_ERR_PARAMETER;
    }
    u32 number = 0;
    // The value is read at the caller's width and widened to 32 bits.
    if (size == 4) {
        std::memcpy(&number, value, 4);
    } else {
        u16 word = 0;
        std::memcpy(&word, value, 2);
        number = word;
    }
    // An older head only has the value stored in the emulation; success is then posted through
    // EHISIM_Success. A marked id reaches the head with the next EHIAP0_ParameterConfig.
    if (EHIAP0_IsOlder()) {
        const u16 status = EHIAP0_EmulationStore(id, number, size, true);
        return status != 0 ? status : EHISIM_Success(user, done);
    }
    // Types 2 and 3 keep their own; the host keeps a copy where it has a place.
    EHIAP0_EmulationStore(id, number, size, false);
    // The status of the copy stored above is not checked. An id the emulation refuses still goes
    // to the head, or succeeds in simulation.
    if (EHIAP0_IsSimulated()) {
        return EHISIM_Success(user, done);
    }
    // The reply frees this record. When the send fails, no reply comes, so the record is freed
    // below.
    EhiAp0Parameter* write = EHIAP0_RecordNew<EhiAp0Parameter>();
    write->context = user;
    write->callback = reinterpret_cast<uword>(done);
    write->id = id;
    const u16 status =
        EHIAP0_SendParameterWrite(static_cast<u16>(id), number, size,
                                  reinterpret_cast<uword>(write), EHIAP0_ParameterWriteReply);
    if (status != 0) {
        EHIAP0_RecordFree(write);
    }
    return status;
}

u16 EHIAP0_ParameterRead(u32 id, void* value, u16 size, uword user, ZehParameterReadDone done) {
    if (id > EHIAP0_PARAMETER_LAST || size != EHIAP0_TypeSize(EHIAP0_EMULATION[id].type)) {
        return EHI_ERR_PARAMETER;
    }
    // Older and simulated heads answer from the emulation; newer heads are asked directly.
    const bool local = EHIAP0_IsOlder() || EHIAP0_IsSimulated();
    if (local && EHIAP0_EMULATION[id].read == EHIAP0_READ_REFUSED) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Parameter* read = EHIAP0_RecordNew<EhiAp0Parameter>();
    *read = {user, reinterpret_cast<uword>(done), id, value, size, 0};
    const u16 status =
        local ? EHISIM_RequestPost(reinterpret_cast<uword>(read), user,
                                   reinterpret_cast<uword>(done), EHIAP0_ParameterReadAnswer)
              : EHIAP0_SendParameterRead(static_cast<u16>(id), size, reinterpret_cast<uword>(read),
                                         EHIAP0_ParameterReadReply);
    if (status != 0) {
        EHIAP0_RecordFree(read);
    }
    return status;
}

u16 EHIAP0_ParameterConfig(uword user, ZehDone done) {
    if (!EHIAP0_IsOlder()) {
        // Newer heads apply their own configuration; the command's completion reads the head's
        // status.
        return EHIAP0_SendCommand(EHIAP0_CMD_PARAMETER_CONFIG, user, EHIAP0_Completion(done),
                                  EHIRSP0_StatusRead);
    }
    // Older heads run the two-stage host configuration from a posted request.
    EhiAp0Config* config = EHIAP0_RecordNew<EhiAp0Config>();
    *config = {user, reinterpret_cast<uword>(done)};
    const u16 status = EHISIM_RequestPost(reinterpret_cast<uword>(config), user,
                                          reinterpret_cast<uword>(done), EHIAP0_ConfigAnswer);
    if (status != 0) {
        EHIAP0_RecordFree(config);
    }
    return status;
}

// ---- Media data blocks
// ----------------------------------------------------------------------------

u16 EHIAP0_MediaDataBlockRead(u8 slot, uword user, ZehMediaBlockDone done) {
    if (slot >= EHI_MEDIA_SLOTS) {
        return EHI_ERR_PARAMETER;
    }
    const EhiMdbVersion* version = EHI_MdbVersionGet();
    if (version == nullptr) {
        return EHI_ERR_COMMAND_UNSUPPORTED;
    }
    EhiAp0Block* block = EHIAP0_RecordNew<EhiAp0Block>();
    block->context = user;
    block->callback = reinterpret_cast<uword>(done);
    block->version = version;
    block->slot = slot;
    // The first byte of every block image is its version number.
    block->block[0] = version->version;
    u16 status = 0;
    if (EHIAP0_IsSimulated()) {
        // The simulated head's entry i holds i.
        block->count = version->entry_count;
        for (u16 i = 0; i < version->entry_count; ++i) {
            EHIAP0_BePut(block->block + version->entries_offset + i * version->entry_size,
                         version->entry_size, i);
        }
        status = EHISIM_RequestPost(reinterpret_cast<uword>(block), user,
                                    reinterpret_cast<uword>(done), EHIAP0_BlockReadAnswer);
    } else {
        u8 stroke = 0;
        u8 image_mode = 0;
        // Only by_slot is used from the feature flags.
        EHI_FeatureFlagsGet(&stroke, &image_mode, &block->by_slot);
        status = EHIAP0_BlockPixels(block);
        const u16 pairs = static_cast<u16>(block->pixels / 2);
        // The count is derived even when the pixel read failed, where it is 0. A failure is still
        // caught below, and the record is then freed.
        block->count = version->entry_count < pairs ? version->entry_count : pairs;
        if (status == 0 && block->by_slot) {
            // A head addressed by slot starts on its first pair at once. With no pairs, the answer
            // is posted so the caller is still completed asynchronously.
            status = block->count != 0 ? EHIAP0_BlockReadSend(block)
                                       : EHISIM_RequestPost(reinterpret_cast<uword>(block), user,
                                                            reinterpret_cast<uword>(done),
                                                            EHIAP0_BlockReadAnswer);
        } else if (status == 0) {
            // Any other head first selects the block's slot. The current slot is remembered so it
            // can be selected again after the entries.
            block->remembered = EHIAP0_CurrentSlot();
            status = EHIAP0_BlockSelect(block, slot, EHIAP0_BlockReadSelected);
        }
    }
    if (status != 0) {
        EHIAP0_BlockFree(block);
    }
    return status;
}

// A block that comes from stored media or the workstation is checked
// against its version's layout before a byte of it is read.
u16 EHIAP0_MediaDataBlockWrite(u8 slot, const char* specifier, const u8* data, u16 length,
                               uword user, ZehDone done) {
    if (slot >= EHI_MEDIA_SLOTS || specifier == nullptr ||
        strnlen(specifier, ZEH_SPECIFIER_MAX + 1) > ZEH_SPECIFIER_MAX) {
        return EHI_ERR_PARAMETER;
    }
    const EhiMdbVersion* version = EHI_MdbVersionGet();
    u16 present = 0;
    if (data != nullptr) {
        if (version == nullptr) {
            return EHI_ERR_COMMAND_UNSUPPORTED;
        }
        // The first byte must be this head's block version; a block of another version is refused
        // with EHI_ERR_BLOCK_FORMAT.
        if (length < 1 || data[0] != version->version) {
            return EHI_ERR_BLOCK_FORMAT;
        }
        // The whole header must be there before any header field is read.
        if (length < version->entries_offset) {
            return EHI_ERR_PARAMETER;
        }
        present =
            static_cast<u16>(EHIAP0_Be(data + version->present_offset, version->present_size));
        // The full entry table is required only when the presence field is nonzero. A block
        // without entries may stop at the end of its header.
        if (present != 0 && length < EHIAP0_BlockSize(version, version->entry_count)) {
            return EHI_ERR_PARAMETER;
        }
    }
    EhiAp0Block* block = EHIAP0_RecordNew<EhiAp0Block>();
    // The specifier is parsed before the lock is taken, so malformed text is refused without
    // holding it.
    u16 status = EHI_MediaSpecifierParse(specifier, block->name, block->colour, &block->image_mode);
    if (status != 0) {
        EHIAP0_BlockFree(block);
        return status;
    }
    // From here on the lock is held until EHIAP0_BlockWriteEnd, or released below when the first
    // change is refused.
    status = EHICORE_ParameterLock();
    if (status != 0) {
        EHIAP0_BlockFree(block);
        return status;
    }
    block->context = user;
    block->callback = reinterpret_cast<uword>(done);
    block->version = version;
    block->slot = slot;
    block->has_block = data != nullptr ? 1 : 0;
    block->present = present;
    block->steps = EHIAP0_BlockNameSteps();
    if (data != nullptr) {
        const u16 size = length < EHIAP0_BLOCK_MAX ? length : EHIAP0_BLOCK_MAX;
        std::memcpy(block->block, data, size);
        // One more step for each header field, up to the field with offset 0 that ends the list.
        for (const EhiMdbField* field = version->fields; field->offset != 0; ++field) {
            ++block->steps;
        }
    }
    // The mark stays set while the block's changes run, and every ending clears it.
    EHIPRM_BlockWriteMark(1);
    status = EHIAP0_BlockChangeNext(block);
    // The first change was refused, so no completion will follow; the mark, the record and the
    // lock are undone here in the reverse order of setup.
    if (status != 0) {
        EHIPRM_BlockWriteMark(0);
        EHIAP0_BlockFree(block);
        EHICORE_ParameterUnlock();
    }
    return status;
}

u16 EHIAP0_MediaDataBlockUpdateRequired(u8 slot, uword user, ZehFlagDone done) {
    if (slot >= EHI_MEDIA_SLOTS) {
        return EHI_ERR_PARAMETER;
    }
    // The slot itself travels as the record. The flag is read when the posted answer runs, not
    // when the request is made.
    return EHISIM_RequestPost(slot, user, reinterpret_cast<uword>(done),
                              [](uword record, uword context, uword callback) {
                                  reinterpret_cast<ZehFlagDone>(callback)(
                                      0, context, EHIAP0_ValuesGet()->update_required[record]);
                              });
}

// ---- Properties
// -----------------------------------------------------------------------------------

u16 EHIAP0_PropertyRead(u32 id, u16 index, char* buffer, u16 size, uword user,
                        ZehPropertyReadDone done) {
    u16 key = 0;
    bool per_slot = false;
    // The slot index is checked only for per-slot keys; for every other key the index is ignored.
    if (!EHIAP0_PropertyKey(id, &key, &per_slot) || buffer == nullptr || size == 0 ||
        (per_slot && index >= EHI_MEDIA_SLOTS)) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0PropertyRequest* read = EHIAP0_RecordNew<EhiAp0PropertyRequest>();
    *read = {user, reinterpret_cast<uword>(done), id,     index,
             key,  per_slot ? u8{1} : u8{0},      buffer, size};
    const u16 status = EHISIM_RequestPost(reinterpret_cast<uword>(read), user,
                                          reinterpret_cast<uword>(done), EHIAP0_PropertyReadAnswer);
    if (status != 0) {
        EHIAP0_RecordFree(read);
    }
    return status;
}

u16 EHIAP0_PropertyWrite(u32 id, u16 index, const char* text, u16 length, uword user,
                         ZehDone done) {
    u16 key = 0;
    bool per_slot = false;
    // The text must be shorter than EHIAP0_TEXT_MAX; an empty text is refused.
    if (!EHIAP0_PropertyKey(id, &key, &per_slot) || text == nullptr || length == 0 ||
        length >= EHIAP0_TEXT_MAX || (per_slot && index >= EHI_MEDIA_SLOTS)) {
        return EHI_ERR_PARAMETER;
    }
    u8 value[EHIAP0_TEXT_MAX] = {};
    u16 size = 0;
    // The text is parsed before the lock is taken, so a refused text never holds it.
    const u16 status = EHIAP0_PropertyValue(key, text, length, value, &size);
    if (status != 0) {
        return status;
    }
    const u16 locked = EHICORE_ParameterLock();
    if (locked != 0) {
        return locked;
    }
    // EHIAP0_StoreChangeLocked now owns the lock: it releases it on refusal, and the store
    // completion releases it otherwise.
    return EHIAP0_StoreChangeLocked(key, per_slot, per_slot ? index : 0, value, size, user, done);
}

// ---- Log counters
// ---------------------------------------------------------------------------------

u16 EHIAP0_LogCounterIncrement(u16 key, uword user, ZehDone done) {
    // Only the older heads keep their usage counters on the host.
    if (!EHIAP0_IsOlder()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    // The lock is held from the counter read through the completed store, so that two increments
    // cannot both read the same count.
    u16 status = EHICORE_ParameterLock();
    if (status != 0) {
        return status;
    }
    const u8 slot = EHIAP0_CurrentSlot();
    u32 count = 0;
    status = EHIPRM_KeyValueGet(key, slot, &count);
    if (status != 0) {
        EHICORE_ParameterUnlock();
        return status;
    }
    // The counter saturates: a stored count of 65535 is written back as 65535, and a count of 7
    // becomes 8.
    const u16 next = count >= EHIAP0_COUNTER_MAX ? EHIAP0_COUNTER_MAX : static_cast<u16>(count + 1);
    u8 value[2];
    std::memcpy(value, &next, 2);
    // The incremented count is written to the current slot's copy of the counter key.
    return EHIAP0_StoreChangeLocked(key, true, slot, value, 2, user, done);
}

u16 EHIAP0_LogPlot(uword user, ZehDone done) {
    // Each log operation increments the counter named by the key it passes, in the current media
    // slot.
    return EHIAP0_LogCounterIncrement(4901, user, done);
}

u16 EHIAP0_LogFailedPlot(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4902, user, done);
}

u16 EHIAP0_LogRetrace(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4903, user, done);
}

u16 EHIAP0_LogEdgeDetect(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4904, user, done);
}

u16 EHIAP0_LogFailedEdgeDetect(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4905, user, done);
}
