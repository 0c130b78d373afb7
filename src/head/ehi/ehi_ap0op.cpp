// Protocol-0 head operations: the commands the core routes by head type,
// the head information answered locally for the older heads, the log
// counters, and the parameter, property and media data block operations
// with their local (simulated) answers. Operations of protocol 0 that are
// not offered here yet answer 44523.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

constexpr u8 EHIAP0_CMD_HEAD_COMMAND = 0x7C;
constexpr u8 EHIAP0_CMD_PLOT_COMMAND = 0x7D;
constexpr u8 EHIAP0_CMD_HEAD_INFO = 0x7F;
constexpr u16 EHIAP0_INFO_MINIMUM = 9;
constexpr u16 EHIAP0_SERIAL_MAX = 9;
constexpr u16 EHIAP0_COUNTER_MAX = 0xFFFF;

bool EHIAP0_OlderHead() {
    return EHI_HeadTypeGet() <= ZEH_TYPE_CALVEX_17X;
}

bool EHIAP0_Simulated() {
    return EHI_ModeGet() == EHI_MODE_SIMULATE;
}

// The reader of a command whose reply carries nothing but its status.
void EHIAP0_StatusReader(u16 status, const HeadPacket*, uword context, EhiCompletion completion) {
    reinterpret_cast<ZehDone>(completion)(status, context);
}

u16 EHIAP0_SendCommandByte(u8 code, u8 value, uword user, ZehDone done) {
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, code);
    EHIAP0_PayloadByteSet(packet, 0, value);
    EHIAP0_PayloadLengthSet(packet, 1);
    return EHIAP0_RequestSend(packet, user, reinterpret_cast<EhiCompletion>(done),
                              EHIAP0_StatusReader);
}

// The head information of the core's values, for the heads that have no
// command for it.
void EHIAP0_HeadInfoLocal(uword, uword context, uword callback) {
    HeadInfoRecord record = {};
    u8 major = 0;
    u8 minor = 0;
    EHI_FirmwareVersionGet(&major, &minor);
    record.head_type = EHI_HeadTypeGet();
    record.firmware_build = 3;
    record.firmware_major = major;
    record.firmware_minor = minor;
    u16 serial = 0;
    PRM_ParameterGet(EHI_KEY_SERIAL, &serial, sizeof serial);
    std::snprintf(record.serial_number, sizeof record.serial_number, "%u",
                  static_cast<unsigned>(serial));
    record.model = EHI_HeadModelGet();
    record.media_block_size = EHI_MediaDataBlockSizeGet();
    reinterpret_cast<ZehHeadInfoDone>(callback)(0, context, &record);
}

void EHIAP0_HeadInfoReader(u16 status, const HeadPacket* reply, uword context,
                           EhiCompletion completion) {
    HeadInfoRecord record = {};
    const u16 length = reply != nullptr ? EHIAP0_PayloadLengthGet(reply) : 0;
    if (status == 0 && length < EHIAP0_INFO_MINIMUM) {
        status = EHI_ERR_PACKET_LENGTH;
    }
    if (status == 0) {
        u16 end = 8;
        while (end < length && EHIAP0_PayloadByteGet(reply, end) != 0) {
            ++end;
        }
        if (end >= length || end - 8 > EHIAP0_SERIAL_MAX) {
            status = EHI_ERR_PACKET_LENGTH;
        } else {
            record.head_type = EHIAP0_PayloadByteGet(reply, 0);
            record.firmware_build = EHIAP0_PayloadByteGet(reply, 1);
            record.firmware_major = EHIAP0_PayloadWordGet(reply, 2);
            record.firmware_minor = EHIAP0_PayloadWordGet(reply, 4);
            record.firmware_revision = EHIAP0_PayloadWordGet(reply, 6);
            for (u16 i = 8; i < end; ++i) {
                record.serial_number[i - 8] = static_cast<char>(EHIAP0_PayloadByteGet(reply, i));
            }
            record.model = end + 2 < length ? EHIAP0_PayloadWordGet(reply, end + 1) : 0;
            record.media_block_size = EHI_MediaDataBlockSizeGet();
        }
    }
    if (status != 0) {
        record = {};
    }
    reinterpret_cast<ZehHeadInfoDone>(completion)(status, context, &record);
}

// ---- Head system parameters (local emulation) ----------------------------------------------

u32 g_parameters[ZEH_PARAM_COUNT];

void EHIAP0_ParameterReadAnswer(uword record, uword context, uword callback) {
    const u32 id = static_cast<u32>(record);
    const u16 size = ZEH_ParameterWidth(id);
    static u32 s_value32;
    static u16 s_value16;
    const void* value = nullptr;
    if (size == 4) {
        s_value32 = g_parameters[id];
        value = &s_value32;
    } else {
        s_value16 = static_cast<u16>(g_parameters[id]);
        value = &s_value16;
    }
    reinterpret_cast<ZehParameterReadDone>(callback)(0, context, id, value, size);
}

// ---- Write laser and focus modes ----------------------------------------------------------
// A laser On, a focus Learn and a focus Adjust are answered at once; the
// head's reply, which may take the command's two minutes, only sets the
// request state that the state queries answer. Every other mode's reply
// goes to the caller.

constexpr u8 EHIAP0_CMD_LASER_MODE = 0x29;
constexpr u8 EHIAP0_CMD_FOCUS_MODE = 0x2B;
constexpr u16 EHIAP0_MODE_SECONDS = 120;
constexpr u16 EHIAP0_MODE_REPLY_BYTES = 4;
constexpr u32 EHIAP0_STAT_LASER_ON = 14;
constexpr u16 EHIAP0_HEAD_FOCUS_ERROR = 44964;
constexpr u16 EHIAP0_FOCUS_NOT_LEARNED = 44536;
constexpr u8 EHIAP0_LASER_STATE_ON = 1;
constexpr u8 EHIAP0_LASER_STATE_DISABLED = 4;

// The head's codes by API mode.
constexpr u8 EHIAP0_LASER_CODES[] = {
    1, // On
    3, // Idle
    7, // Standby
    0, // Off
};
constexpr u8 EHIAP0_FOCUS_CODES[] = {
    4, // Init
    3, // Learn
    6, // Adjust
    2, // Hold
    1, // On
    0, // Off
};

void EHIAP0_StatusAnswer(uword record, uword context, uword callback) {
    reinterpret_cast<ZehDone>(callback)(static_cast<u16>(record), context);
}

// A successful reply shorter than the command's reply data is invalid.
u16 EHIAP0_ModeReplyStatus(u16 status, const HeadPacket* reply) {
    if (status == 0 &&
        (reply == nullptr || EHIAP0_PayloadLengthGet(reply) < EHIAP0_MODE_REPLY_BYTES)) {
        return EHI_ERR_PACKET_LENGTH;
    }
    return status;
}

u16 EHIAP0_SendLaserMode(u8 code, u16 power, uword context, EhiCompletion completion,
                         EhiRsp0Reader reader) {
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, EHIAP0_CMD_LASER_MODE);
    EHIAP0_PayloadByteSet(packet, 0, code);
    EHIAP0_PayloadWordSet(packet, 1, power);
    EHIAP0_PayloadLengthSet(packet, 3);
    return EHITRAN_RequestSend(packet, nullptr, context, completion,
                               reinterpret_cast<EhiReplyReader>(reader), EHIAP0_MODE_SECONDS);
}

u16 EHIAP0_SendFocusMode(u8 code, u32 drum_speed, u32 drum_diameter, uword context,
                         EhiCompletion completion, EhiRsp0Reader reader) {
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, EHIAP0_CMD_FOCUS_MODE);
    EHIAP0_PayloadByteSet(packet, 0, code);
    EHIAP0_PayloadWordSet(packet, 1, static_cast<u16>(drum_speed / 1000));
    EHIAP0_PayloadLongSet(packet, 3, drum_diameter);
    EHIAP0_PayloadLongSet(packet, 7, drum_speed);
    EHIAP0_PayloadLengthSet(packet, 11);
    return EHITRAN_RequestSend(packet, nullptr, context, completion,
                               reinterpret_cast<EhiReplyReader>(reader), EHIAP0_MODE_SECONDS);
}

// The laser mode reply's status; the older heads say on the console what
// the laser does.
u16 EHIAP0_LaserReplyTake(u16 status, const HeadPacket* reply) {
    status = EHIAP0_ModeReplyStatus(status, reply);
    if (status != 0 || !EHIAP0_OlderHead()) {
        return status;
    }
    const u8 state = EHIAP0_PayloadByteGet(reply, 0);
    const u16 power = EHIAP0_PayloadWordGet(reply, 2);
    if (state == EHIAP0_LASER_STATE_DISABLED) {
        MON_Printf("WARNING: laser is disabled\n");
    } else if (state == EHIAP0_LASER_STATE_ON) {
        MON_Printf("   Laser set to %u.%02u W\n", static_cast<unsigned>(power / 1000),
                   static_cast<unsigned>(power % 1000 / 10));
    }
    return status;
}

// The laser is on (or failed to come on): the request state takes the result.
void EHIAP0_LaserOnReader(u16 status, const HeadPacket* reply, uword, EhiCompletion) {
    status = EHIAP0_LaserReplyTake(status, reply);
    EHI_HeadDefaultsGet()->write_laser_state = status;
    if (status == 0) {
        STA_TimerStart(EHIAP0_STAT_LASER_ON);
    }
    if (const EhiStatusHandler handler = EHI_WriteLaserHandlerGet()) {
        handler(status);
    }
}

void EHIAP0_LaserModeReader(u16 status, const HeadPacket* reply, uword context,
                            EhiCompletion completion) {
    status = EHIAP0_LaserReplyTake(status, reply);
    STA_TimerStop(EHIAP0_STAT_LASER_ON);
    reinterpret_cast<ZehDone>(completion)(status, context);
}

// The focus mode reply's status. For the older heads an Init prints its
// offsets, a Hold or an Adjust keeps the sum offset, and a Learn that the
// head could not do is reported as such.
u16 EHIAP0_FocusReplyTake(u32 mode, u16 status, const HeadPacket* reply) {
    status = EHIAP0_ModeReplyStatus(status, reply);
    if (!EHIAP0_OlderHead()) {
        return status;
    }
    if (status != 0) {
        return mode == ZEH_FOCUS_LEARN && ERR_ParamErrorCodeGet(status) == EHIAP0_HEAD_FOCUS_ERROR
                   ? EHIAP0_FOCUS_NOT_LEARNED
                   : status;
    }
    const s16 sum = static_cast<s16>(EHIAP0_PayloadWordGet(reply, 0));
    const s16 difference = static_cast<s16>(EHIAP0_PayloadWordGet(reply, 2));
    if (mode == ZEH_FOCUS_INIT) {
        MON_Printf("       Sum Offset = %d\n", static_cast<int>(sum));
        MON_Printf("Difference Offset = %d\n", static_cast<int>(difference));
    } else if (mode == ZEH_FOCUS_HOLD || mode == ZEH_FOCUS_ADJUST) {
        g_parameters[ZEH_PARAM_LENS_POSITION] = static_cast<u16>(sum);
    }
    return status;
}

// Learn and Adjust: the context is the mode; the request state takes the result.
void EHIAP0_FocusLongReader(u16 status, const HeadPacket* reply, uword mode, EhiCompletion) {
    status = EHIAP0_FocusReplyTake(static_cast<u32>(mode), status, reply);
    EHI_HeadDefaultsGet()->focus_state = status;
    if (const EhiStatusHandler handler = EHI_FocusHandlerGet()) {
        handler(status);
    }
}

template <u32 MODE>
void EHIAP0_FocusModeReader(u16 status, const HeadPacket* reply, uword context,
                            EhiCompletion completion) {
    reinterpret_cast<ZehDone>(completion)(EHIAP0_FocusReplyTake(MODE, status, reply), context);
}

constexpr EhiRsp0Reader EHIAP0_FOCUS_READERS[] = {
    EHIAP0_FocusModeReader<ZEH_FOCUS_INIT>,
    nullptr,
    nullptr,
    EHIAP0_FocusModeReader<ZEH_FOCUS_HOLD>,
    EHIAP0_FocusModeReader<ZEH_FOCUS_ON>,
    EHIAP0_FocusModeReader<ZEH_FOCUS_OFF>,
};

// ---- Media data blocks ---------------------------------------------------------------------

struct EhiBlockRead {
    u8 slot;
    char specifier[EHI_MEDIA_NAME_SIZE + EHI_MEDIA_COLOUR_SIZE + 8];
    u16 length;
    u8 block[1];
};

void EHIAP0_BlockPut(u8* block, u16 offset, u16 size, u32 value) {
    for (u16 i = 0; i < size; ++i) {
        block[offset + i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    }
}

void EHIAP0_BlockReadAnswer(uword record, uword context, uword callback) {
    EhiBlockRead* read = reinterpret_cast<EhiBlockRead*>(record);
    reinterpret_cast<ZehMediaBlockDone>(callback)(0, context, read->specifier, read->block,
                                                  read->length);
    NU_Deallocate_Memory(read);
}

// ---- Property table ------------------------------------------------------------------------

struct EhiProperty {
    u32 id;
    u16 key;
    u8 per_slot;
};

// clang-format off
constexpr EhiProperty EHIAP0_PROPERTIES[] = {
    {6,    401,  0},
    {14,   4820, 0},
    {15,   4821, 0},
    {16,   4805, 0},
    {36,   4721, 1},
    {37,   4722, 1},
    {1002, 4709, 1},
    {1003, 4704, 1},
    {1004, 4703, 1},
    {1005, 4719, 1},
    {1007, 4718, 1},
    {1009, 4708, 1},
    {1012, 4706, 1},
    {3000, 449,  0},
};
// clang-format on

const EhiProperty* EHIAP0_PropertyFind(u32 id) {
    for (const EhiProperty& row : EHIAP0_PROPERTIES) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

struct EhiPropertyAnswer {
    u32 id;
    u16 index;
    char* buffer;
};

} // namespace

u16 EHIAP0_HeadCommand(u32 command, uword user, ZehDone done) {
    if (EHIAP0_OlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_HEAD_COMMAND, static_cast<u8>(command), user, done);
}

u16 EHIAP0_PlotCommand(u32 command, uword user, ZehDone done) {
    if (EHIAP0_OlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_PLOT_COMMAND, static_cast<u8>(command), user, done);
}

u16 EHIAP0_HeadInfo(uword user, ZehHeadInfoDone done) {
    if (EHIAP0_OlderHead()) {
        return EHISIM_RequestPost(0, user, reinterpret_cast<uword>(done), EHIAP0_HeadInfoLocal);
    }
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, EHIAP0_CMD_HEAD_INFO);
    return EHIAP0_RequestSend(packet, user, reinterpret_cast<EhiCompletion>(done),
                              EHIAP0_HeadInfoReader);
}

u16 EHIAP0_LogCounterIncrement(u16 key, uword user, ZehDone done) {
    if (!EHIAP0_OlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    u8 slot = 0;
    u8 image_mode = 0;
    EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
    u16 count = 0;
    u16 status = PRM_KeyRead(key, slot, 0, &count);
    if (status == 0 && count != EHIAP0_COUNTER_MAX) {
        ++count;
        status = PRM_ElementStore(key, slot, 0, &count, sizeof count);
    }
    return EHISIM_RequestPost(status, user, reinterpret_cast<uword>(done),
                              [](uword record, uword context, uword callback) {
                                  reinterpret_cast<ZehDone>(callback)(static_cast<u16>(record),
                                                                      context);
                              });
}

u16 EHIAP0_LogPlot(uword user, ZehDone done) {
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

// The head's system parameters as the host keeps them; the head itself is
// not asked yet.
u16 EHIAP0_ParameterWrite(u32 id, const void* value, u16 size, uword user, ZehDone done) {
    if (id >= ZEH_PARAM_COUNT || value == nullptr || size != ZEH_ParameterWidth(id)) {
        return EHI_ERR_PARAMETER;
    }
    if (size == 4) {
        std::memcpy(&g_parameters[id], value, 4);
    } else {
        u16 word = 0;
        std::memcpy(&word, value, 2);
        g_parameters[id] = word;
    }
    return EHISIM_Success(user, done);
}

u16 EHIAP0_ParameterRead(u32 id, void* value, u16 size, uword user, ZehParameterReadDone done) {
    if (id >= ZEH_PARAM_COUNT || size != ZEH_ParameterWidth(id)) {
        return EHI_ERR_PARAMETER;
    }
    if (value != nullptr) {
        if (size == 4) {
            std::memcpy(value, &g_parameters[id], 4);
        } else {
            const u16 word = static_cast<u16>(g_parameters[id]);
            std::memcpy(value, &word, 2);
        }
    }
    return EHISIM_RequestPost(id, user, reinterpret_cast<uword>(done), EHIAP0_ParameterReadAnswer);
}

u16 EHIAP0_MediaDataBlockRead(u8 slot, uword user, ZehMediaBlockDone done) {
    if (slot >= EHI_MEDIA_SLOTS) {
        return EHI_ERR_PARAMETER;
    }
    const EhiMdbVersion* version = EHI_MdbVersionGet();
    if (version == nullptr) {
        return EHI_ERR_COMMAND_UNSUPPORTED;
    }
    if (!EHIAP0_Simulated()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    const u16 length =
        static_cast<u16>(version->entries_offset + version->entry_count * version->entry_size);
    void* memory = nullptr;
    EHI_KernelCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &memory, sizeof(EhiBlockRead) + length,
                                       NU_NO_SUSPEND),
                    "Src\\EHIAP0", __LINE__);
    EhiBlockRead* read = static_cast<EhiBlockRead*>(memory);
    std::memset(read, 0, sizeof(EhiBlockRead) + length);
    read->slot = slot;
    read->length = length;
    read->block[0] = version->version;
    // A simulated head's entry i holds i.
    for (u16 i = 0; i < version->entry_count; ++i) {
        EHIAP0_BlockPut(read->block,
                        static_cast<u16>(version->entries_offset + i * version->entry_size),
                        version->entry_size, i);
    }
    EHIAP0_BlockPut(read->block, version->present_offset, version->present_size,
                    version->entries_offset);
    for (const EhiMdbField* field = version->fields; field->offset != 0; ++field) {
        u32 value = 0;
        PRM_KeyRead(field->key, slot, 0, &value);
        EHIAP0_BlockPut(read->block, field->offset, field->size, value);
    }
    char name[EHI_MEDIA_NAME_SIZE + 1] = {};
    char colour[EHI_MEDIA_COLOUR_SIZE] = {};
    u16 image_mode = 0;
    PRM_KeyRead(EHI_KEY_HDM_NAME, slot, 0, name);
    PRM_KeyRead(EHI_KEY_HDM_COLOUR, slot, 0, colour);
    PRM_KeyRead(EHI_KEY_HDM_IMODE, slot, 0, &image_mode);
    u8 stroke = 0;
    u8 image_supported = 0;
    u8 scorr = 0;
    EHI_FeatureFlagsGet(&stroke, &image_supported, &scorr);
    EHI_MediaSpecifierMake(read->specifier, sizeof read->specifier, name, colour,
                           image_supported ? static_cast<u8>(image_mode) : 0);
    const u16 status = EHISIM_RequestPost(reinterpret_cast<uword>(read), user,
                                          reinterpret_cast<uword>(done), EHIAP0_BlockReadAnswer);
    if (status != 0) {
        NU_Deallocate_Memory(read);
    }
    return status;
}

u16 EHIAP0_MediaDataBlockWrite(u8 slot, const char* specifier, const u8* data, u16 length,
                               uword user, ZehDone done) {
    if (slot >= EHI_MEDIA_SLOTS || specifier == nullptr) {
        return EHI_ERR_PARAMETER;
    }
    const EhiMdbVersion* version = EHI_MdbVersionGet();
    if (data != nullptr) {
        if (version == nullptr) {
            return EHI_ERR_COMMAND_UNSUPPORTED;
        }
        if (length < 1 || data[0] != version->version) {
            return 44542;
        }
    }
    if (!EHIAP0_Simulated()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    char copy[ZEH_SPECIFIER_MAX + 1] = {};
    std::strncpy(copy, specifier, ZEH_SPECIFIER_MAX);
    char* name = nullptr;
    char* colour = nullptr;
    u8 image_mode = 0;
    u16 status = EHI_MediaSpecifierParse(copy, &name, &colour, &image_mode);
    if (status == 0) {
        char name_value[EHI_MEDIA_NAME_SIZE + 1] = {};
        char colour_value[EHI_MEDIA_COLOUR_SIZE] = {};
        std::snprintf(name_value, sizeof name_value, "%s", name);
        std::snprintf(colour_value, sizeof colour_value, "%.10s", colour);
        status = PRM_ElementStore(EHI_KEY_HDM_NAME, slot, 0, name_value, sizeof name_value);
        if (status == 0) {
            status =
                PRM_ElementStore(EHI_KEY_HDM_COLOUR, slot, 0, colour_value, sizeof colour_value);
        }
        if (status == 0) {
            const u16 mode = image_mode;
            status = PRM_ElementStore(EHI_KEY_HDM_IMODE, slot, 0, &mode, sizeof mode);
        }
    }
    if (status == 0) {
        EHI_HeadDefaultsGet()->slot_changed[slot] = 0;
    }
    return EHISIM_RequestPost(status, user, reinterpret_cast<uword>(done),
                              [](uword record, uword context, uword callback) {
                                  reinterpret_cast<ZehDone>(callback)(static_cast<u16>(record),
                                                                      context);
                              });
}

u16 EHIAP0_MediaDataBlockUpdateRequired(u8 slot, uword user, ZehFlagDone done) {
    if (slot >= EHI_MEDIA_SLOTS) {
        return EHI_ERR_PARAMETER;
    }
    return EHISIM_RequestPost(
        EHI_HeadDefaultsGet()->slot_changed[slot], user, reinterpret_cast<uword>(done),
        [](uword record, uword context, uword callback) {
            reinterpret_cast<ZehFlagDone>(callback)(0, context, static_cast<u8>(record));
        });
}

// Properties are answered from the registry.
u16 EHIAP0_PropertyRead(u32 id, u16 index, char* buffer, u16 size, uword user,
                        ZehPropertyReadDone done) {
    const EhiProperty* property = EHIAP0_PropertyFind(id);
    if (property == nullptr || buffer == nullptr || size == 0 ||
        (property->per_slot && index >= EHI_MEDIA_SLOTS)) {
        return EHI_ERR_PARAMETER;
    }
    const PRM_ParameterDescriptor* descriptor = nullptr;
    u16 status = PRM_DescriptorGet(property->key, &descriptor);
    if (status != 0) {
        return status;
    }
    char value[64] = {};
    status = PRM_KeyRead(property->key, property->per_slot ? index : 0, 0, value);
    if (status != 0) {
        return status;
    }
    switch (descriptor->value_type) {
    case PRM_TYPE_U16:
    case PRM_TYPE_BOOL: {
        u16 v = 0;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(buffer, size, "%hu", v);
        break;
    }
    case PRM_TYPE_S16: {
        s16 v = 0;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(buffer, size, "%hd", v);
        break;
    }
    case PRM_TYPE_U32: {
        u32 v = 0;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(buffer, size, "%lu", static_cast<unsigned long>(v));
        break;
    }
    case PRM_TYPE_S32: {
        s32 v = 0;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(buffer, size, "%ld", static_cast<long>(v));
        break;
    }
    case PRM_TYPE_TEXT:
        std::snprintf(buffer, size, "%s", value);
        break;
    default:
        return EHI_ERR_PARAMETER;
    }
    static EhiPropertyAnswer s_answer;
    s_answer = {id, index, buffer};
    return EHISIM_RequestPost(
        reinterpret_cast<uword>(&s_answer), user, reinterpret_cast<uword>(done),
        [](uword record, uword context, uword callback) {
            const EhiPropertyAnswer* a = reinterpret_cast<const EhiPropertyAnswer*>(record);
            reinterpret_cast<ZehPropertyReadDone>(callback)(0, context, a->id, a->index, a->buffer);
        });
}

u16 EHIAP0_PropertyWrite(u32 id, u16 index, const char* text, u16 length, uword user,
                         ZehDone done) {
    const EhiProperty* property = EHIAP0_PropertyFind(id);
    if (property == nullptr || text == nullptr || length == 0 || length > 63 ||
        (property->per_slot && index >= EHI_MEDIA_SLOTS)) {
        return EHI_ERR_PARAMETER;
    }
    const PRM_ParameterDescriptor* descriptor = nullptr;
    u16 status = PRM_DescriptorGet(property->key, &descriptor);
    if (status != 0) {
        return status;
    }
    char copy[64] = {};
    std::memcpy(copy, text, length);
    const u16 copy_index = property->per_slot ? index : 0;
    switch (descriptor->value_type) {
    case PRM_TYPE_U16:
    case PRM_TYPE_S16:
    case PRM_TYPE_BOOL: {
        const u16 v = static_cast<u16>(std::strtol(copy, nullptr, 10));
        status = PRM_ElementStore(property->key, copy_index, 0, &v, sizeof v);
        break;
    }
    case PRM_TYPE_U32:
    case PRM_TYPE_S32: {
        const u32 v = static_cast<u32>(std::strtol(copy, nullptr, 10));
        status = PRM_ElementStore(property->key, copy_index, 0, &v, sizeof v);
        break;
    }
    case PRM_TYPE_TEXT:
        status = PRM_ElementStore(property->key, copy_index, 0, copy,
                                  static_cast<u16>(descriptor->elements));
        break;
    default:
        return EHI_ERR_PARAMETER;
    }
    return EHISIM_RequestPost(status, user, reinterpret_cast<uword>(done),
                              [](uword record, uword context, uword callback) {
                                  reinterpret_cast<ZehDone>(callback)(static_cast<u16>(record),
                                                                      context);
                              });
}

u16 EHIAP0_WriteLaserMode(u32 mode, uword user, ZehDone done) {
    if (mode > ZEH_LASER_OFF) {
        return EHI_ERR_PARAMETER;
    }
    const u8 code = EHIAP0_LASER_CODES[mode];
    if (mode != ZEH_LASER_ON) {
        return EHIAP0_SendLaserMode(code, 0, user, reinterpret_cast<EhiCompletion>(done),
                                    EHIAP0_LaserModeReader);
    }
    // In progress before the request goes, so that its reply cannot come first.
    EhiHeadDefaults* values = EHI_HeadDefaultsGet();
    const u16 before = values->write_laser_state;
    values->write_laser_state = ZEH_ERR_WRITE_LASER_BUSY;
    const u16 status =
        EHIAP0_SendLaserMode(code, static_cast<u16>(g_parameters[ZEH_PARAM_LASER_POWER]), 0,
                             nullptr, EHIAP0_LaserOnReader);
    if (status != 0) {
        values->write_laser_state = before;
        return status;
    }
    return EHISIM_Success(user, done);
}

u16 EHIAP0_WriteLaserState(uword user, ZehDone done) {
    return EHISIM_RequestPost(EHI_HeadDefaultsGet()->write_laser_state, user,
                              reinterpret_cast<uword>(done), EHIAP0_StatusAnswer);
}

u16 EHIAP0_FocusMode(u32 mode, uword user, ZehDone done) {
    if (mode > ZEH_FOCUS_STARTUP_SEQ3) {
        return EHI_ERR_PARAMETER;
    }
    if (mode >= ZEH_FOCUS_STARTUP_SEQ0) {
        return ZEH_ERR_UNSUPPORTED;
    }
    const u8 code = EHIAP0_FOCUS_CODES[mode];
    const u32 speed = g_parameters[ZEH_PARAM_DRUM_SPEED];
    const u32 diameter = g_parameters[ZEH_PARAM_DRUM_DIAMETER];
    if (mode != ZEH_FOCUS_LEARN && mode != ZEH_FOCUS_ADJUST) {
        return EHIAP0_SendFocusMode(code, speed, diameter, user,
                                    reinterpret_cast<EhiCompletion>(done),
                                    EHIAP0_FOCUS_READERS[mode]);
    }
    EhiHeadDefaults* values = EHI_HeadDefaultsGet();
    const u16 before = values->focus_state;
    values->focus_state = ZEH_ERR_FOCUS_BUSY;
    const u16 status =
        EHIAP0_SendFocusMode(code, speed, diameter, mode, nullptr, EHIAP0_FocusLongReader);
    if (status != 0) {
        values->focus_state = before;
        return status;
    }
    return EHISIM_Success(user, done);
}

u16 EHIAP0_FocusState(uword user, ZehDone done) {
    return EHISIM_RequestPost(EHI_HeadDefaultsGet()->focus_state, user,
                              reinterpret_cast<uword>(done), EHIAP0_StatusAnswer);
}

// ---- Not offered yet -----------------------------------------------------------------------

u16 EHIAP0_HeadEnvironment(uword, ZehHeadEnvironmentDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_WriteLaserInfo(uword, ZehWriteLaserInfoDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_StrokeCalInitiate(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_StrokeCalState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_StrokeCalRequired(uword, ZehFlagDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_FocusCalReflect(uword, ZehValueDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_FocusLaserMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_EdgeMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_EdgeReset(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_EdgeInfo(uword, ZehEdgeInfoDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_SwathAdjustment(u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_RegistrationMode(u8, u8, const u16*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_RedirectMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_RedirectReceive(const char*, u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_ShutterControl(u32, u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_FaultState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_MediaQuery(const char*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_MediaSet(const char*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_MediaSlotSet(u8, const char*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_ParameterConfig(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_TestDataMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_TestDataState(uword, ZehTestDataStateDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_TestDataReset(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_TestCRCState(uword, ZehValueDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_TestCRCReset(u8, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_SetupHeadPosition(u32, uword, ZehHeadPositionDone) {
    return EHI_ERR_NOT_SUPPORTED;
}
