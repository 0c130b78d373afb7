// The SCSI target: a 53C9x-family controller in target mode that makes the
// engine a printer device on the workstation's bus. The interrupt routine
// does the bus work (selection, message out, command, data in, PRINT data by
// DMA into the stripe buffer, status); the task switches it ready or not
// ready, services it once per tick and learns the end of an image through
// the HISR "DPC SCSI".

#include <algorithm>
#include <cstring>

#include "board/lca/lca.h"
#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/board.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"
#include "product/prdctp/prdctp.h"

// Starts with only SF_DRIVER_ON set. DPCSCSI_InterruptService reads the chip registers but acts on
// nothing while that bit is clear, and DPCSCSI_Initialize rebuilds the whole word. The ISR sets
// bits and scsi_update, at task level, reports and clears most of them.
u16 gf_scsi_flags = 1;

namespace {

// gf_scsi_flags
constexpr u16 SF_DRIVER_ON = 0x0001;
constexpr u16 SF_CONTINUE = 0x0002;
constexpr u16 SF_PLOTTING = 0x0004;
constexpr u16 SF_INQUIRY_RECEIVED = 0x0010;
constexpr u16 SF_INQUIRY_REPORTED = 0x0020;
constexpr u16 SF_ULTRA_MODE = 0x0040;
constexpr u16 SF_ULTRA_CAPABLE = 0x0080;
constexpr u16 SF_TEST_REGS = 0x0800;
constexpr u16 SF_XFER_ERR = 0x1000;
constexpr u16 SF_ILLEGAL_CMD = 0x2000;
constexpr u16 SF_UNEXPECTED_ERROR = 0x4000;
constexpr u16 SF_BUS_RESET = 0x8000;

// Initiator flags.
constexpr u8 IF_SYNCH_ON = 0x01;
constexpr u8 IF_WIDE_ON = 0x02;
constexpr u8 IF_USE_WIDE = 0x04;
constexpr u8 IF_USE_SYNCH = 0x08;
constexpr u8 IF_SYNCH_NEGOTIATED = 0x10;
constexpr u8 IF_WIDE_NEGOTIATED = 0x20;
constexpr u8 IF_CAC = 0x40;
constexpr u8 IF_INITIATE_NEGOTIATION = 0x80;

// Controller registers.
constexpr u32 R_COUNT_LO = 0;
constexpr u32 R_COUNT_HI = 1;
constexpr u32 R_FIFO = 2;
constexpr u32 R_COMMAND = 3;
constexpr u32 R_STATUS = 4; // write: own bus id
constexpr u32 R_INTERRUPT = 5;
constexpr u32 R_SEQUENCE = 6; // write: synchronous period
constexpr u32 R_FLAGS = 7;    // write: synchronous offset
constexpr u32 R_CONFIG_1 = 8;
constexpr u32 R_CLOCK = 9;
constexpr u32 R_TIMING = 10;
constexpr u32 R_CONFIG_2 = 11;
constexpr u32 R_CONFIG_3 = 12;
constexpr u32 R_FEATURE = 13;
constexpr u32 R_COUNT_2 = 14; // read: chip id
constexpr u32 R_COUNT_3 = 15;

// Controller commands.
constexpr u8 C_NOP = 0x00;
constexpr u8 C_FLUSH = 0x01;
constexpr u8 C_RESET = 0x02;
constexpr u8 C_SEND_MESSAGE = 0x20;
constexpr u8 C_SEND_DATA = 0x22;
constexpr u8 C_TERMINATE = 0x24;
constexpr u8 C_DISCONNECT = 0x27;
constexpr u8 C_RECEIVE_MESSAGE = 0x28;
constexpr u8 C_RECEIVE_COMMAND = 0x2B;
constexpr u8 C_LARGE_DMA = 0x2C;
constexpr u8 C_ENABLE_SELECTION = 0x44;
constexpr u8 C_DMA_RECEIVE = 0xAA;

// Interrupt register bits.
constexpr u8 I_SELECTED = 0x01;
constexpr u8 I_SELECTED_ATN = 0x02;
constexpr u8 I_FUNCTION_COMPLETE = 0x08;
constexpr u8 I_BUS_SERVICE = 0x10;
constexpr u8 I_DISCONNECT = 0x20;
constexpr u8 I_ILLEGAL = 0x40;
constexpr u8 I_BUS_RESET = 0x80;

constexpr u8 S_VALID_GROUP = 0x08;
constexpr u8 S_TERMINAL_COUNT = 0x10;

constexpr u8 STATUS_GOOD = 0x00;
constexpr u8 STATUS_CHECK = 0x02;

constexpr u8 MSG_COMMAND_COMPLETE = 0x00;
constexpr u8 MSG_EXTENDED = 0x01;
constexpr u8 MSG_INITIATOR_ERROR = 0x05;
constexpr u8 MSG_ABORT = 0x06;
constexpr u8 MSG_REJECT = 0x07;
constexpr u8 MSG_NOP = 0x08;
constexpr u8 MSG_PARITY = 0x09;
constexpr u8 MSG_DEVICE_RESET = 0x0C;

// Phase the ISR is in for the current connection. DPCSCSI_PhaseProcess switches on it after each
// function-complete interrupt to choose the next bus step. DPCSCSI_StatePrint shows it plus one.
enum : u8 {
    ST_COMMAND = 0,
    ST_STATUS = 1,
    ST_DISCONNECT = 2,
    ST_DATA_IN = 3,
    ST_DATA_OUT = 4,
    ST_MESSAGE_OUT = 5,
    ST_MESSAGE_SENT = 6,
};

constexpr u8 INITIATORS = 16;
constexpr u8 CDB_BYTES = 12;
// Marks cdb[0] as holding no command. Resume uses it to tell whether command bytes still have to
// be fetched before serving.
constexpr u8 CDB_NONE = 0xFF;

// One record per bus id, kept across connections. It holds the negotiated period and offset that
// Select loads into the chip, the negotiation flags, and the pending sense.
struct DpcInitiator {
    u8 id;
    u8 period;
    u8 offset;
    u8 flags;
    u8 connected;
    u8 sense_key;
    u16 sense_code; // additional sense code in the high byte, qualifier in the low
};

struct DpcScsi {
    DpcInitiator initiators[INITIATORS];
    DpcInitiator* current;
    u8 cdb[CDB_BYTES];
    u8 cdb_length;
    u8 lun;
    // Bytes of the message-out phase being collected. Bytes past the sixth are dropped by
    // MessageCollect.
    u8 message_in[6];
    u8 message_in_length;
    u8 message_out_length;
    u8 message_out_attempts;
    // The target's last own message, kept so a parity error can resend it once and so OwnMessageIs
    // can tell a reply from a proposal.
    u8 message_out[5];
    u8 state;
    // State to return to after a message exchange. MessageOutEnter keeps it when exchanges nest.
    u8 saved_state;
    // Low 16 bits of a PRINT length of 0x10000 or more, held back for the second DMA.
    u32 remainder;
    // PRINT bytes received since the driver was last made ready; bytes a failed DMA did not
    // deliver are subtracted.
    u32 total;
    u32 failed;
    u8 halt;
    u8 asynchronous;
    u16 end_code;
    u8 chip_id;
    u8 block_mode;
    u8 last_command;
    u8 illegal_command;
    u8 config_1;
    u8 config_3;
    u8 status;
    u8 sequence;
    u8 interrupt;
    u8 reply[36];
    u16 reply_length;
    u16 reply_sent;
    u8 inquiry_check;
    // Set while scsi_update runs, only to detect a second, overlapping call.
    u8 in_update;
    u16 error_line;
    u8 error_status;
    u8 error_sequence;
    u8 error_interrupt;
    u16 last_error;
};

DpcScsi g_scsi;
// Per-initiator masks, where bit i belongs to bus id i. Initialize turns them into IF_USE_WIDE,
// IF_USE_SYNCH and IF_INITIATE_NEGOTIATION. By default all ids may use wide and synchronous, and
// none is asked first.
u16 g_wide_mask = 0xFFFF;
u16 g_synch_mask = 0xFFFF;
u16 g_initiate_mask = 0x0000;

u8 DPC_InquiryData[36] = {
    0x02, 0x00, 0x02, 0x02, 0x1F, 0x00, 0x00, 0x30, 'Z', 'E', 'N', 'T',
    ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ', ' ', ' ', ' ',
    ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ', ' ', ' ', ' ',
};

uword DPCSCSI_Base() {
    // The controller's base is looked up on every register access, not cached.
    return reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Scsi));
}

u8 Rd(u32 offset) {
    return HOST_Reg8Read(DPCSCSI_Base() + offset);
}

void Wr(u32 offset, u8 value) {
    HOST_Reg8Write(DPCSCSI_Base() + offset, value);
}

void Cmd(u8 command) {
    // The ISR decides what an interrupt answers from the last command given, so every command goes
    // through here.
    g_scsi.last_command = command;
    Wr(R_COMMAND, command);
}

u8 FifoCount() {
    // Low five bits of the flags register are the FIFO depth, 0 to 31.
    return static_cast<u8>(Rd(R_FLAGS) & 0x1F);
}

void Idle() {
    // Forgets the connection and rearms selection, so the next interrupt is expected to be a new
    // selection.
    g_scsi.cdb[0] = CDB_NONE;
    g_scsi.cdb_length = 0;
    g_scsi.state = ST_COMMAND;
    g_scsi.current = nullptr;
    Cmd(C_ENABLE_SELECTION);
}

void Disconnect() {
    Cmd(C_DISCONNECT);
    Idle();
}

void SenseSet(u8 key, u16 code) {
    // Does nothing when no initiator is connected, for example after Select refused an id.
    if (g_scsi.current != nullptr) {
        g_scsi.current->sense_key = key;
        g_scsi.current->sense_code = code;
    }
}

void StatusSend(u8 status) {
    // Records COMMAND COMPLETE as the target's own message, so a parity error during it can be
    // answered by resending.
    g_scsi.message_out_length = 1;
    g_scsi.message_out_attempts = 1;
    g_scsi.message_out[0] = MSG_COMMAND_COMPLETE;
    if (g_scsi.current != nullptr) {
        // GOOD clears the pending sense and the contingent-allegiance flag. CHECK keeps the sense
        // and sets IF_CAC, which lets the next command past the unit-attention path in
        // CommandState.
        if (status == STATUS_GOOD) {
            SenseSet(0, 0);
        }
        g_scsi.current->flags =
            static_cast<u8>(status == STATUS_CHECK ? (g_scsi.current->flags | IF_CAC)
                                                   : (g_scsi.current->flags & ~IF_CAC));
    }
    Cmd(C_FLUSH);
    // Each FIFO entry is written as a byte and a zero byte, the same pairing used by MessageSend
    // and, when not wide, DataFeed.
    Wr(R_FIFO, status);
    Wr(R_FIFO, 0);
    Wr(R_FIFO, MSG_COMMAND_COMPLETE);
    Wr(R_FIFO, 0);
    g_scsi.state = ST_STATUS;
    // TERMINATE lets the chip send the status and message bytes in one sequence. The following
    // interrupt is judged in the ST_STATUS case of DPCSCSI_PhaseProcess.
    Cmd(C_TERMINATE);
}

void CheckCondition(u8 key, u16 code) {
    SenseSet(key, code);
    StatusSend(STATUS_CHECK);
}

// Sends a message of the target's own and resumes in `resume` afterwards.
void MessageSend(const u8* bytes, u8 length, u8 resume) {
    g_scsi.message_out_length = length;
    std::copy_n(bytes, length, g_scsi.message_out);
    Cmd(C_FLUSH);
    for (u8 i = 0; i < length; ++i) {
        Wr(R_FIFO, bytes[i]);
        Wr(R_FIFO, 0);
    }
    Cmd(C_SEND_MESSAGE);
    g_scsi.saved_state = resume;
    g_scsi.state = ST_MESSAGE_SENT;
}

void SdtrSend(u8 factor, u8 offset, u8 resume) {
    // Extended message: length 3, code 0x01, transfer period factor, then offset.
    const u8 bytes[5] = {MSG_EXTENDED, 3, 0x01, factor, offset};
    g_scsi.message_out_attempts = 1;
    MessageSend(bytes, 5, resume);
}

void WdtrSend(u8 exponent, u8 resume) {
    // Extended message: length 2, code 0x03, width exponent. The code sends 1 when wide is on and
    // 0 when it is off.
    const u8 bytes[4] = {MSG_EXTENDED, 2, 0x03, exponent};
    g_scsi.message_out_attempts = 1;
    MessageSend(bytes, 4, resume);
}

void RejectSend() {
    const u8 reject = MSG_REJECT;
    g_scsi.message_out_attempts = 1;
    MessageSend(&reject, 1, g_scsi.saved_state);
}

bool OwnMessageIs(u8 code) {
    // True when the target's last message was the extended message with this code. An incoming
    // SDTR or WDTR is then a reply to the target's own proposal rather than a new proposal.
    return g_scsi.message_out_length >= 3 && g_scsi.message_out[0] == MSG_EXTENDED &&
           g_scsi.message_out[2] == code;
}

void Resume() {
    // Clearing the own message here means a later MESSAGE REJECT with nothing pending is answered
    // with a reject of its own.
    g_scsi.message_out_length = 0;
    g_scsi.state = g_scsi.saved_state;
    // Back in command phase with no CDB yet: the chip is told to receive the command bytes. In
    // every other case SF_CONTINUE makes PhaseRun, or scsi_update, process the saved state again.
    // A PRINT interrupted by negotiation is then served from the CDB already held.
    if (g_scsi.saved_state == ST_COMMAND && g_scsi.cdb[0] == CDB_NONE) {
        Cmd(C_FLUSH);
        Cmd(C_RECEIVE_COMMAND);
    } else {
        gf_scsi_flags |= SF_CONTINUE;
    }
}

void EndActivate(u16 code) {
    // The code is posted by DPCSCSI_EndHisr at HISR level, not from the ISR.
    g_scsi.end_code = code;
    NU_Activate_HISR(&g_dpc_objects.scsi_hisr);
}

// ---- Data in --------------------------------------------------------------------------------

void DataFeed() {
    // Loads at most 16 FIFO entries per data-in phase. In wide mode each entry carries two reply
    // bytes. A 36-byte INQUIRY reply goes out narrow as 16, 16 and 4 bytes, and wide as 32 and 4.
    const bool wide = (g_scsi.config_3 & 0x40) != 0;
    Cmd(C_FLUSH);
    for (u8 entry = 0; entry < 16 && g_scsi.reply_sent < g_scsi.reply_length; ++entry) {
        const u16 at = g_scsi.reply_sent;
        Wr(R_FIFO, g_scsi.reply[at]);
        Wr(R_FIFO, wide && at + 1 < g_scsi.reply_length ? g_scsi.reply[at + 1] : 0);
        g_scsi.reply_sent = static_cast<u16>(at + (wide ? 2 : 1));
    }
    // A wide transfer of an odd length steps past the end. With reply_length 5, the last entry
    // carries byte 4 and a zero, reply_sent becomes 6 and is clamped back to 5.
    g_scsi.reply_sent = std::min(g_scsi.reply_sent, g_scsi.reply_length);
    Cmd(C_SEND_DATA);
    g_scsi.state = ST_DATA_IN;
}

void DataIn(const u8* reply, u16 size) {
    Cmd(C_FLUSH);
    // The reply is cut to the allocation length in cdb[4]. An allocation length of 0 sends status
    // straight away without a data phase.
    g_scsi.reply_length = std::min<u16>(size, g_scsi.cdb[4]);
    std::copy_n(reply, size, g_scsi.reply);
    g_scsi.reply_sent = 0;
    if (g_scsi.reply_length == 0) {
        // inquiry_check is set only for an INQUIRY served while a unit attention is pending. The
        // data still goes out, followed by CHECK CONDITION.
        StatusSend(g_scsi.inquiry_check != 0 ? STATUS_CHECK : STATUS_GOOD);
        return;
    }
    DataFeed();
}

void InquiryServe() {
    u8 reply[36];
    std::copy(std::begin(DPC_InquiryData), std::end(DPC_InquiryData), reply);
    // For any LUN but 0 only the first reply byte is changed; the rest of the data is the same.
    if (g_scsi.lun != 0) {
        reply[0] = 0x7F;
    }
    // scsi_update reports the first connection once, when this flag is set and SF_INQUIRY_REPORTED
    // is still clear.
    gf_scsi_flags |= SF_INQUIRY_RECEIVED;
    DataIn(reply, sizeof reply);
}

void SenseServe() {
    if (g_scsi.lun != 0) {
        // A request for a LUN other than 0 reports this sense instead of the stored one.
        SenseSet(5, 0x2500);
    }
    u8 sense[18] = {};
    // Fixed-format sense: 8 header bytes plus the additional length 10 in byte 7 give the 18 bytes
    // sent. The key goes in byte 2 and the code's high and low bytes in 12 and 13.
    sense[0] = 0xF0;
    sense[7] = 10;
    if (g_scsi.current != nullptr) {
        sense[2] = g_scsi.current->sense_key;
        sense[12] = static_cast<u8>(g_scsi.current->sense_code >> 8);
        sense[13] = static_cast<u8>(g_scsi.current->sense_code & 0xFF);
    }
    DataIn(sense, sizeof sense);
}

// ---- Commands -------------------------------------------------------------------------------

void PrintServe() {
    // A PRINT is never transferred outside ultra mode once the chip has shown it can do ultra.
    // SDTR with factor 12 is offered first, and Resume serves the held PRINT again when the
    // exchange ends.
    if ((gf_scsi_flags & SF_ULTRA_CAPABLE) != 0 && (gf_scsi_flags & SF_ULTRA_MODE) == 0) {
        SdtrSend(12, 15, ST_COMMAND);
        return;
    }
    if ((gf_scsi_flags & SF_PLOTTING) == 0) {
        CheckCondition(2, 0x0401);
        return;
    }
    // Transfer length is 24 bits from CDB bytes 2 to 4, most significant first.
    const u32 length = (static_cast<u32>(g_scsi.cdb[2]) << 16) |
                       (static_cast<u32>(g_scsi.cdb[3]) << 8) | g_scsi.cdb[4];
    // In block mode a 512-byte PRINT ends the image instead of being received.
    if (g_scsi.block_mode != 0 && length == 512) {
        gf_scsi_flags &= static_cast<u16>(~SF_PLOTTING);
        EndActivate(0);
        StatusSend(STATUS_GOOD);
        return;
    }
    // Data is only taken synchronously. With no agreed offset the image is ended with an error,
    // and scsi_update prints a warning from the asynchronous flag.
    if (g_scsi.current == nullptr || g_scsi.current->offset == 0) {
        gf_scsi_flags &= static_cast<u16>(~SF_PLOTTING);
        EndActivate(DPC_ERR_SCSI_ASYNCHRONOUS);
        g_scsi.asynchronous = 1;
        CheckCondition(2, 0x0401);
        return;
    }
    g_scsi.total += length;
    // Below 64 KiB one DMA covers the whole length through the two low count registers.
    if (length < 0x10000) {
        Wr(R_COUNT_LO, g_scsi.cdb[4]);
        Wr(R_COUNT_HI, g_scsi.cdb[3]);
        Wr(R_COUNT_2, 0);
        g_scsi.remainder = 0;
    } else {
        // Larger lengths take two DMAs. For length 0x012345 the first moves cdb[2] × 0x10000 =
        // 0x10000 bytes, and PrintDmaEnd then loads the remainder 0x2345.
        Wr(R_COUNT_2, g_scsi.cdb[2]);
        Wr(R_COUNT_3, 0);
        Wr(R_COUNT_LO, 0);
        Wr(R_COUNT_HI, 0);
        g_scsi.remainder = (static_cast<u32>(g_scsi.cdb[3]) << 8) | g_scsi.cdb[4];
        Cmd(C_LARGE_DMA);
    }
    g_scsi.state = ST_DATA_OUT;
    Cmd(C_DMA_RECEIVE);
}

// The end of one DMA of a PRINT. Bytes that did not arrive are not counted,
// and the initiator is told with CHECK CONDITION.
void PrintDmaEnd() {
    // The DMA is complete only with an empty FIFO and the terminal-count bit set in the status
    // read by the ISR.
    const u8 left = FifoCount();
    const u32 counter = Rd(R_COUNT_LO) | (static_cast<u32>(Rd(R_COUNT_HI)) << 8);
    if (left != 0 || (g_scsi.status & S_TERMINAL_COUNT) == 0) {
        // Missing bytes are what is left in the FIFO, plus the count still in the low registers,
        // plus any second-DMA remainder not yet started. The total is lowered by that amount but
        // never below zero.
        g_scsi.failed = left + counter + g_scsi.remainder;
        g_scsi.total -= std::min(g_scsi.failed, g_scsi.total);
        g_scsi.remainder = 0;
        gf_scsi_flags |= SF_XFER_ERR;
        Cmd(C_FLUSH);
        CheckCondition(0x0B, 0x0000);
        return;
    }
    // First half of a long PRINT done: the held low 16 bits start the second DMA without a status
    // phase in between.
    if (g_scsi.remainder != 0) {
        Wr(R_COUNT_LO, static_cast<u8>(g_scsi.remainder & 0xFF));
        Wr(R_COUNT_HI, static_cast<u8>(g_scsi.remainder >> 8));
        Wr(R_COUNT_2, 0);
        g_scsi.remainder = 0;
        Cmd(C_DMA_RECEIVE);
        return;
    }
    StatusSend(STATUS_GOOD);
    // After a PRINT while halted, data path option 7 is set. DPCSCSI_EndHisr also skips posting
    // the end while halted.
    if (g_scsi.halt != 0) {
        LCA_DatapathOptionSet(7, true);
    }
}

void CommandServe() {
    // Serves the CDB by opcode. Commands that depend on readiness answer CHECK CONDITION with key
    // 2 when the driver has not been made ready by DPCSCSI_Start.
    const bool plotting = (gf_scsi_flags & SF_PLOTTING) != 0;
    switch (g_scsi.cdb[0]) {
    case 0x00: // TEST UNIT READY
        if (plotting) {
            StatusSend(STATUS_GOOD);
        } else {
            CheckCondition(2, 0x0401);
        }
        break;
    case 0x03: // REQUEST SENSE
        // In ultra mode, SDTR with factor 25 is offered before answering. SdtrReceived then leaves
        // ultra mode, and the held command is served on the resumed pass. SF_ULTRA_CAPABLE stays
        // set, so the next PRINT offers factor 12 again.
        if ((gf_scsi_flags & SF_ULTRA_MODE) != 0) {
            SdtrSend(25, 15, ST_COMMAND);
        } else {
            SenseServe();
        }
        break;
    case 0x0A:
        PrintServe();
        break;
    case 0x12: // INQUIRY
        if ((gf_scsi_flags & SF_ULTRA_MODE) != 0) {
            SdtrSend(25, 15, ST_COMMAND);
        } else {
            InquiryServe();
        }
        break;
    case 0x16: // RESERVE
    case 0x17: // RELEASE
    case 0x1D: // SEND DIAGNOSTIC
        StatusSend(STATUS_GOOD);
        break;
    case 0x1B: // START STOP UNIT
        if (plotting) {
            // START STOP UNIT while plotting ends the image with code 0 and makes the driver not
            // ready.
            gf_scsi_flags &= static_cast<u16>(~SF_PLOTTING);
            EndActivate(0);
            StatusSend(STATUS_GOOD);
        } else {
            CheckCondition(2, 0x0401);
        }
        break;
    default:
        CheckCondition(5, 0x2000);
        break;
    }
}

void CommandState() {
    // Runs once a CDB has arrived. It may first start wide, then synchronous negotiation; each of
    // those returns here through Resume with the CDB still held.
    DpcInitiator* init = g_scsi.current;
    if (init == nullptr) {
        Disconnect();
        return;
    }
    g_scsi.inquiry_check = 0;
    if ((init->flags & IF_INITIATE_NEGOTIATION) != 0) {
        if ((init->flags & IF_WIDE_NEGOTIATED) == 0) {
            WdtrSend(1, ST_COMMAND);
            return;
        }
        if ((init->flags & IF_SYNCH_NEGOTIATED) == 0) {
            SdtrSend(25, 15, ST_COMMAND);
            return;
        }
    }
    // Initialize leaves every initiator with sense key 6. Until one CHECK CONDITION has set
    // IF_CAC, only INQUIRY and REQUEST SENSE get data and every other command gets CHECK. A later
    // GOOD status clears the sense.
    if (init->sense_key == 6 && (init->flags & IF_CAC) == 0) {
        if (g_scsi.cdb[0] == 0x12) {
            g_scsi.inquiry_check = 1;
            InquiryServe();
        } else if (g_scsi.cdb[0] == 0x03) {
            SenseServe();
        } else {
            StatusSend(STATUS_CHECK);
        }
        return;
    }
    CommandServe();
}

// ---- Message out ----------------------------------------------------------------------------

void SdtrReceived() {
    // Offset is the requested one capped at 15, or 0 when this id may not use synchronous
    // transfers. Offset 0 leaves IF_SYNCH_ON clear, and PrintServe then refuses data.
    DpcInitiator* init = g_scsi.current;
    const u8 factor = g_scsi.message_in[3];
    const u8 offset =
        (init->flags & IF_USE_SYNCH) != 0 ? std::min<u8>(g_scsi.message_in[4], 15) : 0;
    Wr(R_FLAGS, offset);
    init->offset = offset;
    u8 agreed = 12;
    // Outside ultra, the period steps from 100 in 25s until it reaches four times the factor,
    // capped at 500. Factor 25 gives 100, register value 4 and reply factor 25. Factor 50 gives
    // 200, register 8 and reply 50. An ultra request (factor 12) on a chip below 0x57 gives 100
    // and reply 25.
    if (g_scsi.chip_id < 0x57 || factor > 12) {
        u32 p = 100;
        while (p < 4u * factor && p < 500) {
            p += 25;
        }
        Wr(R_SEQUENCE, static_cast<u8>(p / 25));
        init->period = static_cast<u8>(p / 25);
        agreed = static_cast<u8>(p / 4);
        gf_scsi_flags &= static_cast<u16>(~SF_ULTRA_MODE);
        Wr(R_TIMING, 0x90);
        g_scsi.config_3 |= 3;
    } else {
        // Ultra is taken only when the chip id is at least 0x57 and the factor is at most 12. It
        // fixes the period register at 12 and marks the chip as ultra-capable for PrintServe.
        gf_scsi_flags |= SF_ULTRA_MODE | SF_ULTRA_CAPABLE;
        Wr(R_SEQUENCE, 12);
        init->period = 12;
        Wr(R_TIMING, 0x9C);
        g_scsi.config_3 = static_cast<u8>((g_scsi.config_3 | 1) & ~2);
    }
    Wr(R_CONFIG_3, g_scsi.config_3);
    init->flags |= IF_SYNCH_NEGOTIATED;
    init->flags =
        static_cast<u8>(offset != 0 ? (init->flags | IF_SYNCH_ON) : (init->flags & ~IF_SYNCH_ON));
    // If this SDTR answers the target's own, the exchange is over. Otherwise it was the
    // initiator's proposal, and the target replies with the values it agreed to.
    if (OwnMessageIs(0x01)) {
        Resume();
    } else {
        SdtrSend(agreed, offset, g_scsi.saved_state);
    }
}

void WdtrReceived() {
    DpcInitiator* init = g_scsi.current;
    // Wide is used only when allowed for this id and the requested exponent is non-zero. Bit 0x40
    // of config 3 is the setting DataFeed reads as wide.
    if ((init->flags & IF_USE_WIDE) != 0 && g_scsi.message_in[3] != 0) {
        g_scsi.config_3 |= 0x40;
        init->flags |= IF_WIDE_ON;
    } else {
        g_scsi.config_3 &= static_cast<u8>(~0x40);
        init->flags &= static_cast<u8>(~IF_WIDE_ON);
    }
    Wr(R_CONFIG_3, g_scsi.config_3);
    init->flags |= IF_WIDE_NEGOTIATED;
    if (OwnMessageIs(0x03)) {
        Resume();
    } else {
        WdtrSend((init->flags & IF_WIDE_ON) != 0 ? 1 : 0, g_scsi.saved_state);
    }
}

void MessageOutState() {
    DpcInitiator* init = g_scsi.current;
    // Acts on the message collected during message-out. An empty message or a missing initiator
    // disconnects.
    const u8 n = g_scsi.message_in_length;
    const u8* in = g_scsi.message_in;
    if (n == 0 || init == nullptr) {
        Disconnect();
        return;
    }
    switch (in[0]) {
    case MSG_EXTENDED:
        if (n >= 5 && in[1] == 3 && in[2] == 0x01) {
            SdtrReceived();
        } else if (n >= 4 && in[1] == 2 && in[2] == 0x03) {
            WdtrReceived();
        } else {
            RejectSend();
        }
        break;
    case MSG_INITIATOR_ERROR:
        SenseSet(0x0B, 0x4800);
        Disconnect();
        break;
    case MSG_ABORT:
        SenseSet(0, 0);
        Disconnect();
        break;
    case MSG_REJECT:
        // A reject of an SDTR falls back to asynchronous, and a reject of a WDTR falls back to
        // narrow. Each still counts as negotiated, so CommandState does not ask again.
        if (g_scsi.message_out_length == 0) {
            RejectSend();
        } else if (OwnMessageIs(0x01)) {
            Wr(R_FLAGS, 0);
            init->offset = 0;
            init->flags = static_cast<u8>((init->flags | IF_SYNCH_NEGOTIATED) & ~IF_SYNCH_ON);
            Resume();
        } else if (OwnMessageIs(0x03)) {
            g_scsi.config_3 &= static_cast<u8>(~0x40);
            Wr(R_CONFIG_3, g_scsi.config_3);
            init->flags = static_cast<u8>((init->flags | IF_WIDE_NEGOTIATED) & ~IF_WIDE_ON);
            Resume();
        } else {
            SenseSet(0x0B, 0x0000);
            Disconnect();
        }
        break;
    case MSG_NOP:
        Resume();
        break;
    case MSG_PARITY:
        // A parity error gets one resend of the target's last message. A second error sets sense
        // key 0x0B and drops the connection.
        if (g_scsi.message_out_attempts == 1 && g_scsi.message_out_length != 0) {
            u8 bytes[5];
            const u8 length = g_scsi.message_out_length;
            std::copy_n(g_scsi.message_out, length, bytes);
            g_scsi.message_out_attempts = 2;
            MessageSend(bytes, length, g_scsi.saved_state);
        } else {
            SenseSet(0x0B, 0x0000);
            Disconnect();
        }
        break;
    case MSG_DEVICE_RESET:
        // Device reset reinitializes with mode 2, which keeps the ready state if the driver was
        // plotting.
        DPCSCSI_Initialize(2);
        break;
    default:
        // A lone IDENTIFY byte for LUN 0 (0x80, or 0xC0 with the 0x40 bit) resumes. Any other
        // unknown message is rejected.
        if (n == 1 && (in[0] == 0x80 || in[0] == 0xC0)) {
            Resume();
        } else {
            RejectSend();
        }
        break;
    }
}

void DPCSCSI_PhaseProcess() {
    // SF_CONTINUE is cleared first, so another pass runs only when this step (through Resume) asks
    // for one.
    gf_scsi_flags &= static_cast<u16>(~SF_CONTINUE);
    switch (g_scsi.state) {
    case ST_COMMAND:
        CommandState();
        break;
    case ST_STATUS:
        // After TERMINATE, sequence step 2 with function-complete and disconnect means status,
        // message and disconnect all went out. Otherwise COMMAND COMPLETE is sent here, and the
        // next interrupt disconnects.
        if (g_scsi.last_command == C_TERMINATE && g_scsi.sequence == 2 &&
            g_scsi.interrupt == (I_FUNCTION_COMPLETE | I_DISCONNECT)) {
            Idle();
        } else {
            Cmd(C_FLUSH);
            Wr(R_FIFO, MSG_COMMAND_COMPLETE);
            Wr(R_FIFO, 0);
            Cmd(C_SEND_MESSAGE);
            g_scsi.state = ST_DISCONNECT;
        }
        break;
    case ST_DISCONNECT:
        Disconnect();
        break;
    case ST_DATA_IN:
        if (g_scsi.reply_sent < g_scsi.reply_length) {
            DataFeed();
        } else {
            StatusSend(g_scsi.inquiry_check != 0 ? STATUS_CHECK : STATUS_GOOD);
        }
        break;
    case ST_DATA_OUT:
        PrintDmaEnd();
        break;
    case ST_MESSAGE_OUT:
        MessageOutState();
        break;
    case ST_MESSAGE_SENT:
        Resume();
        break;
    default:
        gf_scsi_flags |= SF_UNEXPECTED_ERROR;
        // Fixed values that scsi_update prints for a state outside the enum.
        g_scsi.error_line = 2124;
        g_scsi.error_status = 0;
        g_scsi.error_sequence = 0;
        g_scsi.error_interrupt = 0;
        Disconnect();
        break;
    }
}

void PhaseRun() {
    // Bounds the passes at 100, so Resume calls that keep setting SF_CONTINUE cannot hold the ISR
    // forever.
    u16 runs = 0;
    do {
        DPCSCSI_PhaseProcess();
    } while ((gf_scsi_flags & SF_CONTINUE) != 0 && ++runs < 100);
}

void MessageOutEnter() {
    // Keeps the state to return to when a message exchange starts while another is in progress.
    if (g_scsi.state != ST_MESSAGE_OUT && g_scsi.state != ST_MESSAGE_SENT) {
        g_scsi.saved_state = g_scsi.state;
    }
    g_scsi.state = ST_MESSAGE_OUT;
    g_scsi.message_in_length = 0;
    Cmd(C_RECEIVE_MESSAGE);
}

// The selecting initiator: its id is the first FIFO byte, then its IDENTIFY
// message. An id without a record is refused before anything is touched.
bool Select() {
    // The bus id is only range-checked. A refused id leaves no current initiator, so later
    // interrupts of that connection count as unexpected.
    const u8 id = Rd(R_FIFO);
    if (id >= INITIATORS) {
        g_scsi.last_error = DPC_ERR_INVALID_INITIATOR;
        Cmd(C_FLUSH);
        Disconnect();
        return false;
    }
    DpcInitiator* init = &g_scsi.initiators[id];
    g_scsi.current = init;
    init->connected = 1;
    // The negotiated period, offset and width of this id are loaded into the chip on each
    // selection.
    Wr(R_SEQUENCE, init->period);
    Wr(R_FLAGS, init->offset);
    g_scsi.config_3 = static_cast<u8>((init->flags & IF_WIDE_ON) != 0 ? (g_scsi.config_3 | 0x40)
                                                                      : (g_scsi.config_3 & ~0x40));
    Wr(R_CONFIG_3, g_scsi.config_3);
    g_scsi.cdb[0] = CDB_NONE;
    g_scsi.cdb_length = 0;
    // 0xFF means no LUN from IDENTIFY yet. A first byte without the 0x80 bit is taken as the first
    // CDB byte instead.
    g_scsi.lun = 0xFF;
    if (FifoCount() > 0) {
        const u8 identify = Rd(R_FIFO);
        if ((identify & 0x80) != 0) {
            g_scsi.lun = identify & 0x07;
        } else {
            g_scsi.cdb[g_scsi.cdb_length++] = identify;
        }
    }
    return true;
}

void CdbCollect() {
    // CDB bytes beyond 12 are read out of the FIFO and dropped.
    for (u8 n = FifoCount(); n > 0; --n) {
        const u8 byte = Rd(R_FIFO);
        if (g_scsi.cdb_length < CDB_BYTES) {
            g_scsi.cdb[g_scsi.cdb_length++] = byte;
        }
    }
    if (g_scsi.lun == 0xFF) {
        // Without IDENTIFY, the LUN is taken from the top three bits of CDB byte 1, or 0 for a
        // one-byte CDB.
        g_scsi.lun = g_scsi.cdb_length > 1 ? static_cast<u8>(g_scsi.cdb[1] >> 5) : 0;
    }
}

void CommandReceived() {
    if (g_scsi.cdb_length == 0) {
        g_scsi.cdb[0] = CDB_NONE;
    }
    // Only INQUIRY and REQUEST SENSE are served for a LUN other than 0.
    if (g_scsi.lun != 0 && g_scsi.cdb[0] != 0x12 && g_scsi.cdb[0] != 0x03) {
        CheckCondition(5, 0x2500);
        return;
    }
    // Bus service here means the initiator wants a message phase. The held CDB is served after it
    // through Resume.
    if ((g_scsi.interrupt & I_BUS_SERVICE) != 0) {
        MessageOutEnter();
        return;
    }
    PhaseRun();
}

void MessageCollect() {
    // With bit 0x20 of register 9 set, a zero is written to the FIFO and one byte fewer is read
    // from it.
    u8 n = FifoCount();
    if ((Rd(R_CLOCK) & 0x20) != 0) {
        Wr(R_FIFO, 0);
        n = n > 0 ? static_cast<u8>(n - 1) : 0;
    }
    for (; n > 0; --n) {
        const u8 byte = Rd(R_FIFO);
        if (g_scsi.message_in_length < sizeof g_scsi.message_in) {
            g_scsi.message_in[g_scsi.message_in_length++] = byte;
        }
    }
    Cmd(C_FLUSH);
}

} // namespace

// ---- Interface ------------------------------------------------------------------------------

void DPCSCSI_ProductSet(const char* name) {
    // The product field is bytes 16 to 31 of the INQUIRY data: at most 16 characters, padded with
    // spaces. A null name leaves all spaces.
    const std::size_t length = name != nullptr ? std::min<std::size_t>(std::strlen(name), 16) : 0;
    std::fill(DPC_InquiryData + 16, DPC_InquiryData + 32, ' ');
    std::copy_n(name, length, DPC_InquiryData + 16);
}

void DPCSCSI_Initialize(u16 mode) {
    // With SF_TEST_REGS set the driver is not touched at all.
    if ((gf_scsi_flags & SF_TEST_REGS) != 0) {
        return;
    }
    MCE_ScsiChipReset(true);
    for (u8 i = 0; i < INITIATORS; ++i) {
        u8 flags = 0;
        flags |= (g_wide_mask & (1u << i)) != 0 ? IF_USE_WIDE : 0;
        flags |= (g_synch_mask & (1u << i)) != 0 ? IF_USE_SYNCH : 0;
        flags |= (g_initiate_mask & (1u << i)) != 0 ? IF_INITIATE_NEGOTIATION : 0;
        // Each id starts asynchronous (offset 0) with period 4, not connected, and with sense key
        // 6 and code 0x2900 pending.
        g_scsi.initiators[i] = {i, 4, 0, flags, 0, 6, 0x2900};
    }
    g_scsi.current = nullptr;
    g_scsi.message_out_length = 0;
    g_scsi.message_in_length = 0;
    g_scsi.remainder = 0;
    // Modes 1 (bus reset) and 2 (device reset) keep SF_PLOTTING. Every other flag is dropped,
    // SF_ULTRA_CAPABLE and SF_INQUIRY_REPORTED included. Only mode 0 clears the byte total.
    const bool keep = (mode == 1 || mode == 2) && (gf_scsi_flags & SF_PLOTTING) != 0;
    gf_scsi_flags = keep ? (SF_DRIVER_ON | SF_PLOTTING) : SF_DRIVER_ON;
    if (mode == 0) {
        g_scsi.total = 0;
    }
    g_scsi.cdb[0] = CDB_NONE;
    g_scsi.cdb_length = 0;
    g_scsi.state = ST_COMMAND;
    Cmd(C_RESET);
    Cmd(C_NOP);
    Cmd(C_NOP);
    // The chip id is read from the count-2 register after reset. SdtrReceived uses it to decide
    // whether ultra periods are allowed.
    g_scsi.chip_id = Rd(R_COUNT_2);
    u8 config_2 = 0x10;
    if (g_scsi.chip_id > 0x52) {
        Wr(R_TIMING, 0x10);
        Wr(R_TIMING, 0x90);
        config_2 = 0x11;
        Wr(R_FEATURE, 4);
    }
    Wr(R_CONFIG_2, config_2);
    u16 own_id = 0;
    PRD_TargetScsiIdGet(&own_id);
    // Own bus id in the low three bits, from the product's target id.
    g_scsi.config_1 = static_cast<u8>(0x10 | (own_id & 0x07));
    Wr(R_CONFIG_1, g_scsi.config_1);
    g_scsi.config_3 = 0x17;
    Wr(R_CONFIG_3, g_scsi.config_3);
    Wr(R_CLOCK, 0x50);
    Wr(R_SEQUENCE, 4);
    Wr(R_FLAGS, 0);
    Wr(R_STATUS, 0x17);
    Cmd(C_ENABLE_SELECTION);
}

namespace {

void DPCSCSI_ReadySet(bool on) {
    if (on) {
        gf_scsi_flags |= SF_PLOTTING;
        // Making the driver ready restarts the byte total for the new image.
        g_scsi.total = 0;
        VBS_Printf(DPC_VBS_CUSTOMER, "SCSI driver is ready to receive stripe buffer data.\n");
    } else {
        gf_scsi_flags &= static_cast<u16>(~SF_PLOTTING);
        VBS_Printf(DPC_VBS_CUSTOMER,
                   "SCSI driver is no longer ready to receive stripe buffer data.\n");
    }
}

} // namespace

u16 DPCSCSI_Start() {
    g_scsi.halt = 0;
    DPCSCSI_ReadySet(true);
    return 0;
}

u16 DPCSCSI_Stop() {
    // Stop clears the halt as well, so a later Start does not inherit it.
    g_scsi.halt = 0;
    DPCSCSI_ReadySet(false);
    if (g_dpc.scsi_unexpected != 0) {
        VBS_Printf(DPC_VBS_EXPERT,
                   "****** WARNING: %u unexpected SCSI interrupts occured! ******\n",
                   static_cast<u32>(g_dpc.scsi_unexpected));
    }
    return 0;
}

u16 DPCSCSI_Halt() {
    g_scsi.halt = 1;
    return 0;
}

u32 DPCSCSI_ByteTotalGet() {
    return g_scsi.total;
}

void DPCSCSI_BlockModeSet(u8 on) {
    g_scsi.block_mode = on;
}

u16 DPCSCSI_UnexpectedGet() {
    return g_dpc.scsi_unexpected;
}

u16 DPCSCSI_LastErrorGet() {
    return g_scsi.last_error;
}

void DPCSCSI_EndHisr() {
    // Runs as the HISR that EndActivate wakes. While halted no end is posted, and the code is
    // dropped either way.
    if (g_scsi.halt == 0) {
        LCA_DatapathOptionSet(8, true);
        DPCCORE_DataEndPost(g_scsi.end_code);
    }
    g_scsi.end_code = 0;
}

void DPCSCSI_InterruptService(INT) {
    // Status, sequence step and interrupt are read before the driver-on check, so they are saved
    // even when the interrupt is then ignored.
    g_scsi.status = Rd(R_STATUS);
    g_scsi.sequence = static_cast<u8>(Rd(R_SEQUENCE) & 0x07);
    g_scsi.interrupt = Rd(R_INTERRUPT);
    const u8 irq = g_scsi.interrupt;
    if ((gf_scsi_flags & SF_DRIVER_ON) == 0) {
        return;
    }
    // A bus reset is only noted here. scsi_update reinitializes with mode 1 at task level.
    if ((irq & I_BUS_RESET) != 0) {
        gf_scsi_flags |= SF_BUS_RESET;
        g_scsi.config_1 |= 0x40;
        Wr(R_CONFIG_1, g_scsi.config_1);
        return;
    }
    if ((irq & I_ILLEGAL) != 0) {
        gf_scsi_flags |= SF_ILLEGAL_CMD;
        g_scsi.illegal_command = g_scsi.last_command;
        Cmd(C_DISCONNECT);
        return;
    }
    // A selection counts only when it answers the armed enable-selection command.
    const bool selected =
        (irq & (I_SELECTED | I_SELECTED_ATN)) != 0 && g_scsi.last_command == C_ENABLE_SELECTION;
    // Sequence 2 with a valid command group: selection, IDENTIFY and the CDB arrived together.
    if (selected && g_scsi.sequence == 2 && (g_scsi.status & S_VALID_GROUP) != 0) {
        if (Select()) {
            CdbCollect();
            CommandReceived();
        }
        return;
    }
    // Sequence 0 with bus service: the initiator selected with ATN and wants a message phase
    // before the command.
    if (selected && g_scsi.sequence == 0 && (irq & I_BUS_SERVICE) != 0) {
        if (Select()) {
            Cmd(C_FLUSH);
            MessageOutEnter();
        }
        return;
    }
    // Any other interrupt must be a function complete for a live connection. Everything else is
    // only counted, and DPCSCSI_Stop warns about it.
    if ((irq & I_FUNCTION_COMPLETE) == 0 || g_scsi.current == nullptr) {
        ++g_dpc.scsi_unexpected;
        return;
    }
    if (g_scsi.last_command == C_RECEIVE_MESSAGE) {
        // A FIFO of 16 or more while the initiator still sends message bytes is answered with
        // CHECK CONDITION, key 5.
        if ((irq & I_BUS_SERVICE) != 0 && FifoCount() >= 16) {
            Cmd(C_FLUSH);
            CheckCondition(5, 0x0000);
            return;
        }
        MessageCollect();
        // Bus service after a message byte means more follow, so receiving continues before the
        // message is acted on.
        if ((irq & I_BUS_SERVICE) != 0) {
            Cmd(C_RECEIVE_MESSAGE);
            return;
        }
        PhaseRun();
        return;
    }
    if (g_scsi.last_command == C_RECEIVE_COMMAND) {
        CdbCollect();
        CommandReceived();
        return;
    }
    // Bus service in any phase except a PRINT's data-out is taken as a request for message-out.
    if ((irq & I_BUS_SERVICE) != 0 && g_scsi.state != ST_DATA_OUT) {
        MessageOutEnter();
        return;
    }
    PhaseRun();
}

void scsi_update() {
    // Called once per task tick. It carries out the work the ISR flagged, in this order, then runs
    // a pending phase step at task level.
    if (g_scsi.in_update != 0) {
        MON_Printf(" ERROR: non-re-entrant scsi_update() called twice!!!!!!!!\n");
    }
    g_scsi.in_update = 1;
    if ((gf_scsi_flags & SF_BUS_RESET) != 0) {
        gf_scsi_flags &= static_cast<u16>(~SF_BUS_RESET);
        DPCSCSI_Initialize(1);
    }
    if ((gf_scsi_flags & SF_ILLEGAL_CMD) != 0) {
        gf_scsi_flags &= static_cast<u16>(~SF_ILLEGAL_CMD);
        MON_Printf("Catastrophic SCSI failure - SCSI chip command %X used;\n",
                   static_cast<u32>(g_scsi.illegal_command));
        MON_Printf("  illegally; SCSI driver is being reinitialized\n");
        // An illegal chip command reinitializes with mode 0, which drops the ready state and
        // clears the byte total.
        DPCSCSI_Initialize(0);
    }
    if ((gf_scsi_flags & SF_INQUIRY_RECEIVED) != 0 && (gf_scsi_flags & SF_INQUIRY_REPORTED) == 0) {
        VBS_Printf(DPC_VBS_CUSTOMER, "First SCSI connection established with work station\n");
        gf_scsi_flags |= SF_INQUIRY_REPORTED;
    }
    if ((gf_scsi_flags & SF_XFER_ERR) != 0) {
        gf_scsi_flags &= static_cast<u16>(~SF_XFER_ERR);
        MON_Printf("!!! SCSI ERROR !!! %lu bytes failed to transfer\n",
                   static_cast<unsigned long>(g_scsi.failed));
    }
    if ((gf_scsi_flags & SF_UNEXPECTED_ERROR) != 0) {
        gf_scsi_flags &= static_cast<u16>(~SF_UNEXPECTED_ERROR);
        MON_Printf("!!! UNEXPECTED SCSI ERROR !!! on line %u of file %s\n",
                   static_cast<u32>(g_scsi.error_line), "Src\\DPCSCSI");
        MON_Printf("    status_1 = %02X  seq_step = %02X  interrupter = %02X\n",
                   static_cast<u32>(g_scsi.error_status), static_cast<u32>(g_scsi.error_sequence),
                   static_cast<u32>(g_scsi.error_interrupt));
    }
    if (g_scsi.asynchronous != 0) {
        MON_Printf("!!! ATTEMPT TO ENTER ASYNCHRONOUS DATA PHASE IN SCSI PRINT !!!\n");
        g_scsi.asynchronous = 0;
    }
    if ((gf_scsi_flags & SF_CONTINUE) != 0) {
        DPCSCSI_PhaseProcess();
    }
    g_scsi.in_update = 0;
}

// ---- Console views --------------------------------------------------------------------------

void DPCSCSI_FlagsPrint() {
    static constexpr const char* FLAG_LINES[16] = {
        "  bit  0 SF_DRIVER_ON =        %i\n", "  bit  1 SF_CONTINUE =         %i\n",
        "  bit  2 SF_PLOTTING =         %i\n", nullptr,
        "  bit  4 SF_INQUIRY_RECEIVED = %i\n", "  bit  5 SF_INQUIRY_REPORTED = %i\n",
        "  bit  6 SF_ULTRA_MODE =       %i\n", "  bit  7 SF_ULTRA_CAPABLE =    %i\n",
        "  bit  8 SF_TEST_SIZE =        %i\n", "  bit  9 SF_TEST_PLOT =        %i\n",
        "  bit 10 SF_TEST_DATA =        %i\n", "  bit 11 SF_TEST_REGS =        %i\n",
        "  bit 12 SF_XFER_ERR =         %i\n", "  bit 13 SF_ILLEGAL_CMD =      %i\n",
        "  bit 14 SF_UNEXPECTED_ERROR = %i\n", "  bit 15 SF_BUS_RESET =        %i\n",
    };
    static constexpr const char* INITIATOR_LINES[8] = {
        "  bit 0 IF_SYNCH_ON =             %i\n", "  bit 1 IF_WIDE_ON =              %i\n",
        "  bit 2 IF_USE_WIDE =             %i\n", "  bit 3 IF_USE_SYNCH =            %i\n",
        "  bit 4 IF_SYNCH_NEGOTIATED =     %i\n", "  bit 5 IF_WIDE_NEGOTIATED =      %i\n",
        "  bit 6 IF_CAC =                  %i\n", "  bit 7 IF_INITIATE_NEGOTIATION = %i\n",
    };
    MON_Printf("wide negotiation flags are 0x%X\n", static_cast<u32>(g_wide_mask));
    MON_Printf("synchronous negotiation flags are 0x%X\n", static_cast<u32>(g_synch_mask));
    MON_Printf("negotiation initiation flags are 0x%X\n\n", static_cast<u32>(g_initiate_mask));
    MON_Printf("gf_scsi_flags is currently 0x%X\n", static_cast<u32>(gf_scsi_flags));
    // Prints bits 15 down to 0. Bit 3 has no name and prints as unused.
    for (int bit = 15; bit >= 0; --bit) {
        if (FLAG_LINES[bit] == nullptr) {
            MON_Printf("  bit  3 Unused\n");
        } else {
            MON_Printf(FLAG_LINES[bit], (gf_scsi_flags >> bit) & 1);
        }
    }
    // Initiator flags are listed only for ids marked connected since the last initialize.
    for (const DpcInitiator& init : g_scsi.initiators) {
        if (init.connected == 0) {
            continue;
        }
        MON_Printf("\nflags for initiator %X are 0x%X\n", static_cast<u32>(init.id),
                   static_cast<u32>(init.flags));
        for (int bit = 7; bit >= 0; --bit) {
            MON_Printf(INITIATOR_LINES[bit], (init.flags >> bit) & 1);
        }
    }
}

void DPCSCSI_CdbPrint() {
    MON_Printf("command descriptor block currently holds:\n");
    for (u8 byte : g_scsi.cdb) {
        MON_Printf("%X ", static_cast<u32>(byte));
    }
    MON_Printf("\n");
}

void DPCSCSI_StatePrint() {
    // Printed one higher than the state value, so ST_COMMAND shows as 1.
    MON_Printf("SCSI state is currently %i\n", g_scsi.state + 1);
}

void DPCSCSI_ConfigPrint() {
    bool any = false;
    for (const DpcInitiator& init : g_scsi.initiators) {
        if (init.connected == 0) {
            continue;
        }
        any = true;
        MON_Printf("SCSI Initiator %i: transfer period = 0x%X, transfer offset = 0x%X\n",
                   static_cast<int>(init.id), static_cast<u32>(init.period),
                   static_cast<u32>(init.offset));
    }
    if (!any) {
        MON_Printf("No SCSI initiators connected with yet\n");
    }
}
