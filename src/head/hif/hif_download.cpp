// The console side of a head firmware download: the file receiver reads an
// S-record or binary file from the monitor's input and hands its data to
// the programming mode through the download pipe "pip_head_program",
// printing the pace character "~" whenever it is ready for more.

#include "framework/mon/mon.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

namespace {

constexpr UNSIGNED HIFSTUB_FIRST_ANSWER_TICKS = 600;
constexpr UNSIGNED HIFSTUB_ROOM_TICKS = 300;
// The sender has this long for every character, in both formats.
constexpr UNSIGNED HIFSTUB_CHAR_TICKS = 600;
constexpr UNSIGNED HIFSTUB_DISCARD_TICKS = 20;
constexpr u32 HIFSTUB_PACE_BYTES = 256;
constexpr char HIFSTUB_PACE = '~';

// Outcomes of reading one record; below 0x10000 a record's data count.
constexpr u32 SREC_END = 0x10000;
constexpr u32 SREC_FORMAT = 0x10001;
constexpr u32 SREC_CHECKSUM = 0x10002;
constexpr u32 SREC_PIPE_FULL = 0x10003;
constexpr u32 SREC_TIMEOUT = 0x10004;
constexpr u32 SREC_ANSWERED = 0x10005;

struct HifDownload {
    bool answered;     // the programming mode answered early
    MsgRecord* answer; // that answer
    bool have_next;    // the next data record's address is known
    u32 next;          // where the next data record must start
};

HifDownload g_dl;

// An answer of the programming mode waiting on "PMgrResp".
bool HIFSTUB_EarlyAnswer() {
    if (g_dl.answered) {
        return true;
    }
    MsgRecord* message = nullptr;
    if (MSG_ReceiveAny(&message, &g_hif.pmgr_resp, 0, 0) == 0 && message != nullptr) {
        g_dl.answered = true;
        g_dl.answer = message;
        return true;
    }
    return false;
}

// The next console character within the sender's time; -1 on time-out or
// an early answer.
int HIFSTUB_CharGet() {
    const UNSIGNED start = NU_Retrieve_Clock();
    for (;;) {
        const s16 c = MON_ConsoleCharGet();
        if (c != -1) {
            return c;
        }
        if (HIFSTUB_EarlyAnswer() || NU_Retrieve_Clock() - start >= HIFSTUB_CHAR_TICKS) {
            return -1;
        }
        NU_Sleep(1);
    }
}

bool HIFSTUB_Room(u32 bytes) {
    for (UNSIGNED t = 0;; ++t) {
        u32 size = 0;
        u32 held = 0;
        UTL_PipeInfoGet(g_hif.pipe, &size, &held);
        if (size - held >= bytes) {
            return true;
        }
        if (t >= HIFSTUB_ROOM_TICKS) {
            return false;
        }
        NU_Sleep(1);
    }
}

void HIFSTUB_Put(u8 byte) {
    u32 written = 0;
    UTL_PipeWrite(g_hif.pipe, &byte, 1, &written);
}

// A data byte, 0x10 sent twice.
void HIFSTUB_PutData(u8 byte) {
    HIFSTUB_Put(byte);
    if (byte == HIF_DLE) {
        HIFSTUB_Put(byte);
    }
}

int HIFSTUB_HexDigit(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One byte of two hex digits, or an outcome.
u32 HIFSTUB_HexByte(u8* byte) {
    u8 value = 0;
    for (int i = 0; i < 2; ++i) {
        const int c = HIFSTUB_CharGet();
        if (c < 0) {
            return g_dl.answered ? SREC_ANSWERED : SREC_TIMEOUT;
        }
        const int digit = HIFSTUB_HexDigit(c);
        if (digit < 0) {
            return SREC_FORMAT;
        }
        value = static_cast<u8>(value << 4 | digit);
    }
    *byte = value;
    return 0;
}

// One S-record: its data go into the pipe; the result is the data count,
// 0 for S0, SREC_END for an end record, or a failure.
u32 HIFSTUB_RecordRead() {
    static constexpr u8 ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 0, 0, 4, 3, 2};
    int c = 0;
    do {
        c = HIFSTUB_CharGet();
        if (c < 0) {
            return g_dl.answered ? SREC_ANSWERED : SREC_TIMEOUT;
        }
    } while (c == '\n' || c == '\r');
    if (c != 'S') {
        return SREC_FORMAT;
    }
    c = HIFSTUB_CharGet();
    if (c < 0) {
        return g_dl.answered ? SREC_ANSWERED : SREC_TIMEOUT;
    }
    const int type = c - '0';
    if (type < 0 || type > 9 || ADDRESS_BYTES[type] == 0) {
        return SREC_FORMAT;
    }
    u8 count = 0;
    if (const u32 r = HIFSTUB_HexByte(&count)) {
        return r;
    }
    const u8 address_bytes = ADDRESS_BYTES[type];
    if (count < address_bytes + 1) {
        return SREC_FORMAT;
    }
    u8 sum = count;
    u32 address = 0;
    for (u8 i = 0; i < address_bytes; ++i) {
        u8 b = 0;
        if (const u32 r = HIFSTUB_HexByte(&b)) {
            return r;
        }
        sum = static_cast<u8>(sum + b);
        address = address << 8 | b;
    }
    const bool data_record = type >= 1 && type <= 3;
    const u8 data_bytes = static_cast<u8>(count - address_bytes - 1);
    if (data_record) {
        // Records must follow one another: the loader writes them in order.
        if (g_dl.have_next && address != g_dl.next) {
            return SREC_FORMAT;
        }
        g_dl.have_next = true;
        g_dl.next = address + data_bytes;
        if (!HIFSTUB_Room(6)) {
            return SREC_PIPE_FULL;
        }
        HIFSTUB_Put(HIF_DLE);
        HIFSTUB_Put(HIF_SOH);
        HIFSTUB_PutData(static_cast<u8>(address >> 8));
        HIFSTUB_PutData(static_cast<u8>(address));
    }
    for (u8 i = 0; i < data_bytes; ++i) {
        u8 b = 0;
        if (const u32 r = HIFSTUB_HexByte(&b)) {
            return r;
        }
        sum = static_cast<u8>(sum + b);
        if (data_record) {
            if (!HIFSTUB_Room(2)) {
                return SREC_PIPE_FULL;
            }
            HIFSTUB_PutData(b);
        }
    }
    u8 check = 0;
    if (const u32 r = HIFSTUB_HexByte(&check)) {
        return r;
    }
    if (static_cast<u8>(sum + check) != 0xFF) {
        return SREC_CHECKSUM;
    }
    do {
        c = HIFSTUB_CharGet();
        if (c < 0) {
            return g_dl.answered ? SREC_ANSWERED : SREC_TIMEOUT;
        }
    } while (c == '\n');
    if (c != '\r') {
        return SREC_FORMAT;
    }
    if (type >= 7) {
        return SREC_END;
    }
    return data_record ? data_bytes : 0;
}

u16 HIFSTUB_SrecordReceive() {
    HIF_Printf("\tBegin ASCII transfer now ...\n");
    for (;;) {
        const u32 r = HIFSTUB_RecordRead();
        if (r < SREC_END) {
            HIF_Printf("%c", HIFSTUB_PACE);
            continue;
        }
        switch (r) {
        case SREC_END:
            return 0;
        case SREC_CHECKSUM:
            return HIF_ERR_CHECKSUM;
        case SREC_PIPE_FULL:
            return HIF_ERR_PIPE_FULL;
        case SREC_TIMEOUT:
            return HIF_ERR_BINARY_TIMEOUT;
        case SREC_ANSWERED:
            return HIF_ERR_UNEXPECTED_MESSAGE;
        default:
            return HIF_ERR_FORMAT;
        }
    }
}

// The binary file: u32 unit count, the units (u16 on Adx and Calvex 2
// heads, bytes otherwise) and their u16 sum, all big-endian like the loader
// protocol. Every byte goes into the pipe as it comes.
u16 HIFSTUB_BinaryReceive() {
    HIF_Printf("\tBegin binary transfer now ...\n");
    if (!HIFSTUB_Room(2)) {
        return HIF_ERR_PIPE_FULL;
    }
    HIFSTUB_Put(HIF_DLE);
    HIFSTUB_Put(HIF_SOH);
    const bool words = g_hif.type == ZEH_TYPE_ADX || g_hif.type == ZEH_TYPE_CALVEX_2;
    u32 taken = 0;
    u16 result = 0;
    auto next = [&](u8* byte) {
        const int c = HIFSTUB_CharGet();
        if (c < 0) {
            result = g_dl.answered ? HIF_ERR_UNEXPECTED_MESSAGE : HIF_ERR_BINARY_TIMEOUT;
            return false;
        }
        if (!HIFSTUB_Room(2)) {
            result = HIF_ERR_PIPE_FULL;
            return false;
        }
        *byte = static_cast<u8>(c);
        HIFSTUB_PutData(*byte);
        if (++taken % HIFSTUB_PACE_BYTES == 0) {
            HIF_Printf("%c", HIFSTUB_PACE);
        }
        return true;
    };
    u32 units = 0;
    for (int i = 0; i < 4; ++i) {
        u8 b = 0;
        if (!next(&b)) {
            break;
        }
        units = units << 8 | b;
    }
    u16 sum = 0;
    for (u32 n = 0; result == 0 && n < units; ++n) {
        u8 high = 0;
        u8 low = 0;
        if (words && !next(&high)) {
            break;
        }
        if (!next(&low)) {
            break;
        }
        sum = static_cast<u16>(sum + (high << 8 | low));
    }
    u16 check = 0;
    for (int i = 0; result == 0 && i < 2; ++i) {
        u8 b = 0;
        if (next(&b)) {
            check = static_cast<u16>(check << 8 | b);
        }
    }
    if (result == 0 && sum != check) {
        result = HIF_ERR_CHECKSUM;
    }
    // Only a whole file with the right sum is committed by the loader.
    if (HIFSTUB_Room(2)) {
        HIFSTUB_Put(HIF_DLE);
        HIFSTUB_Put(result == 0 ? HIF_EOT : HIF_CAN);
    } else {
        g_hif.pipe_closed = true;
        if (result == 0) {
            result = HIF_ERR_PIPE_FULL;
        }
    }
    for (UNSIGNED t = 0; t < HIFSTUB_DISCARD_TICKS; ++t) {
        for (s16 c = MON_ConsoleCharGet(); c != -1; c = MON_ConsoleCharGet()) {
            HIF_Printf("\tBinary Download - discarding received byte %04X\n",
                       static_cast<unsigned>(c));
        }
        NU_Sleep(1);
    }
    return result;
}

// The first answer of the programming mode: 0 when the transfer may start.
u16 HIFSTUB_Start(u32 format, u32 section) {
    MsgRecord* message = HIF_MessageNew();
    const u32 parameters[2] = {format, section};
    setup_cmd_message(message, HIF_CMD_FLASH_LOAD, &g_hif.pmgr_resp, 2, parameters);
    HIF_MessageSend(HIF_CommandQueueGet(0), message);
    MsgRecord* answer = nullptr;
    const u16 waited =
        MSG_WaitForResponses(&answer, &g_hif.pmgr_resp,
                             static_cast<s32>(HIFSTUB_FIRST_ANSWER_TICKS), 1, HIF_CMD_FLASH_LOAD);
    u16 result = 0;
    u16 state = 0xFFFF;
    if (answer == nullptr) {
        return HIF_ERR_MESSAGE_TIMEOUT;
    }
    u16 type = 0;
    MSG_TypeGet(answer, &type);
    if (waited != 0 && type == MSG_TYPE_ERROR && answer->cmd_code != HIF_CMD_FLASH_LOAD) {
        result = HIF_ERR_MESSAGE_TIMEOUT;
    } else if (type == MSG_TYPE_ERROR) {
        result = answer->body.error.code;
    } else if (MSG_StateGet(answer, &state) != 0 || state != 0) {
        result = HIF_ERR_UNEXPECTED_MESSAGE;
    }
    MSG_Release(answer);
    return result;
}

void HIFSTUB_Flush() {
    bool printed = false;
    for (s16 c = MON_ConsoleCharGet(); c != -1; c = MON_ConsoleCharGet()) {
        if (!printed) {
            HIF_Printf("Flushing head firmware data from input\n");
            printed = true;
        }
        NU_Sleep(1);
    }
}

} // namespace

void HIFSTUB_Download(MsgRecord* message, u32 format, u32 section) {
    g_dl = {};
    g_hif.pipe_closed = false;
    UtlPipe* pipe = nullptr;
    if (UTL_PipeCreate(&pipe, HIF_PIPE_SIZE) != 0) {
        HIF_FatalError(HIF_ERR_SOFTWARE, "Src\\HIFSTUB", __LINE__);
    }
    g_hif.pipe = pipe;
    MSG_QueueFlush(&g_hif.pmgr_resp);
    u16 result = HIFSTUB_Start(format, section);
    if (result == 0) {
        const bool binary = format == HIF_FORMAT_BINARY;
        HIF_Printf(binary ? "\tFile format     = Binary\n"
                          : "\tFile format     = Motorola S-Record\n");
        HIF_Printf("\tPace character  = `%c' (ASCII value %d)\n", HIFSTUB_PACE,
                   static_cast<int>(HIFSTUB_PACE));
        HIF_Nop();
        result = binary ? HIFSTUB_BinaryReceive() : HIFSTUB_SrecordReceive();
        HIF_Printf("%c", HIFSTUB_PACE);
        HIFSTUB_Flush();
        HIF_Nop();
        // An S-record file ends with DLE EOT; after a failure DLE CAN, so that
        // the programming mode commits nothing.
        if (!binary && !g_dl.answered) {
            if (HIFSTUB_Room(2)) {
                HIFSTUB_Put(HIF_DLE);
                HIFSTUB_Put(result == 0 ? HIF_EOT : HIF_CAN);
            } else {
                g_hif.pipe_closed = true;
                if (result == 0) {
                    result = HIF_ERR_PIPE_FULL;
                }
            }
        }
        MsgRecord* final_answer = g_dl.answer;
        if (!g_dl.answered) {
            MSG_WaitForResponses(&final_answer, &g_hif.pmgr_resp, -1, 1, HIF_CMD_FLASH_LOAD);
        }
        const u16 answered = final_answer != nullptr ? HIF_MessageErrorGet(final_answer) : 0;
        if (result == HIF_ERR_UNEXPECTED_MESSAGE && g_dl.answered) {
            result = answered != 0 ? answered : HIF_ERR_UNEXPECTED_MESSAGE;
        } else if (result == 0) {
            result = answered;
        }
        if (final_answer != nullptr) {
            MSG_Release(final_answer);
        }
    }
    g_hif.pipe = nullptr;
    UTL_PipeDelete(pipe);
    if (result == 0) {
        HIF_Printf("\n\tTransfer successful\n");
        MSG_StateSetup(message, 1, 0, 0);
        message->cmd_code = HIF_CMD_FLASH_LOAD;
    } else {
        HIF_ErrorPost(message, result);
    }
}
