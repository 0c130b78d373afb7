// The SCSI target, with the test playing the initiator through the
// register model of the controller.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/scsi_model.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_fixture.h"
#include "plot/dpc/dpc_private.h"

namespace {

using Bytes = std::vector<u8>;

// SELECTED to DISCONNECT are interrupt-register bits and VALID_GROUP and TERMINAL_COUNT are
// status-register bits, as Interrupt passes them; GOOD and CHECK are the SCSI status bytes the
// target answers with.
constexpr u8 SELECTED = 0x01;
constexpr u8 SELECTED_ATN = 0x02;
constexpr u8 COMPLETE = 0x08;
constexpr u8 BUS_SERVICE = 0x10;
constexpr u8 DISCONNECT = 0x20;
constexpr u8 VALID_GROUP = 0x08;
constexpr u8 TERMINAL_COUNT = 0x10;
constexpr u8 GOOD = 0x00;
constexpr u8 CHECK = 0x02;

// One interrupt of the controller; gives the bytes the target then wrote to
// the FIFO.
Bytes Interrupt(u8 status, u8 sequence, u8 interrupt, const Bytes& fifo = {}) {
    // Drains whatever the target wrote earlier, so the bytes returned are only those written in
    // answer to this interrupt.
    HOST_ScsiSentTake();
    HOST_ScsiFifoLoad(fifo);
    HOST_ScsiInterruptSet(status, sequence, interrupt);
    HOST_InterruptRaise(HOST_SCSI_VECTOR);
    // Lets the target's handler and every task it wakes run before the FIFO writes are collected.
    SIM_RunUntilIdle();
    return HOST_ScsiSentTake();
}

bool Issued(const Bytes& commands, u8 command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// Every first byte of the byte pairs the target writes.
Bytes Firsts(const Bytes& pairs, std::size_t from, std::size_t to) {
    Bytes out;
    // The test i + 1 < to + 1 is the same as i < to: from 0 to 6 over six bytes picks indices 0, 2
    // and 4, and the size check stops early on a short buffer.
    for (std::size_t i = from; i + 1 < to + 1 && i < pairs.size(); i += 2) {
        out.push_back(pairs[i]);
    }
    return out;
}

struct Exchange {
    Bytes data;
    // 0xFF means no status was seen; Finish sends the closing disconnect only after a real status
    // has replaced it.
    u8 status = 0xFF;
};

// Runs the target's answer to the end: data in, then status and COMMAND
// COMPLETE, then the disconnect.
Exchange Finish(Bytes sent) {
    Exchange result;
    // Each round looks at the controller commands the last interrupt caused; ten rounds put a
    // bound on a target that never reaches status.
    for (int round = 0; round < 10; ++round) {
        const Bytes commands = HOST_ScsiCommandsTake();
        // Once 0x24 is issued, the last four bytes written start with the status byte, and the
        // pairs before them are the final data.
        if (Issued(commands, 0x24)) {
            const std::size_t at = sent.size() - 4;
            const Bytes data = Firsts(sent, 0, at);
            result.data.insert(result.data.end(), data.begin(), data.end());
            result.status = sent[at];
            break;
        }
        // With 0x22 every written pair carries one data byte, and the loop goes on to the next
        // interrupt.
        if (Issued(commands, 0x22)) {
            const Bytes data = Firsts(sent, 0, sent.size());
            result.data.insert(result.data.end(), data.begin(), data.end());
        }
        // Either command ends the loop with no status, leaving the caller to drive the interrupts
        // that follow, as the print tests do.
        if (Issued(commands, 0xAA) || Issued(commands, 0x20)) {
            break;
        }
        // Otherwise a transfer-complete interrupt lets the target take its next step, and its
        // writes feed the next round.
        sent = Interrupt(TERMINAL_COUNT, 0, COMPLETE);
    }
    if (result.status != 0xFF) {
        // Sequence 2 with a disconnect closes the connection, so the next Command starts again
        // from selection.
        Interrupt(0, 2, COMPLETE | DISCONNECT);
    }
    return result;
}

// Selection with the command in one go.
Exchange Command(const Bytes& cdb, u8 lun = 0, u8 id = 7) {
    // Clears commands left from earlier exchanges, so Finish reads only this command's.
    HOST_ScsiCommandsTake();
    // The FIFO holds the initiator id, then an identify message with the unit in its low bits,
    // then the command bytes.
    Bytes fifo = {id, static_cast<u8>(0x80 | lun)};
    fifo.insert(fifo.end(), cdb.begin(), cdb.end());
    return Finish(Interrupt(VALID_GROUP, 2, SELECTED, fifo));
}

// Selection with attention and a negotiation message; gives the target's
// answer message.
Bytes Negotiate(const Bytes& message, u8 id = 7) {
    // Selection with attention; the FIFO gives the id and an identify for unit 0.
    Interrupt(0, 0, SELECTED_ATN | BUS_SERVICE, {id, 0x80});
    // The negotiation message arrives now, so the bytes the target writes in return are its
    // answer.
    const Bytes answer = Interrupt(0, 0, COMPLETE, message);
    Interrupt(0, 0, COMPLETE); // the answer went out; the target asks for the command
    return Firsts(answer, 0, answer.size());
}

// After a negotiation, the command.
Exchange CommandAfterNegotiation(const Bytes& cdb) {
    // Drops the commands issued during the negotiation, which Finish would otherwise read as this
    // command's.
    HOST_ScsiCommandsTake();
    return Finish(Interrupt(0, 0, COMPLETE, cdb));
}

// The whole 36-byte inquiry answer expected from unit 0.
const Bytes kInquiry = {0x02, 0x00, 0x02, 0x02, 0x1F, 0x00, 0x00, 0x30, 'Z', 'E', 'N', 'T',
                        ' ',  ' ',  ' ',  ' ',  'C',  'T',  'P',  ' ',  ' ', ' ', ' ', ' ',
                        ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ', ' ', ' ', ' '};

void Boot() {
    // Resets the controller model and sets its chip id before the console boots, so each test
    // starts from the same registers.
    HOST_ScsiModelReset();
    HOST_ScsiChipIdSet(0x57);
    dpc_test::BootDpc();
}

void Ready() {
    // Puts the target into the plotting state; each image after one has ended needs another call.
    console_test::InTask([] { DPCSCSI_Start(); });
}

TEST(DpcScsi, InquiryGivesAtMostTheAllocationLength) {
    Boot();
    // Allocations of 5, 36 and 96 expect 5, 36 and 36 bytes: the answer is cut to the allocation
    // and never grows past its 36 bytes.
    for (u8 allocation : {5, 36, 96}) {
        const Exchange x = Command({0x12, 0, 0, 0, allocation, 0});
        const std::size_t n = std::min<std::size_t>(allocation, 36);
        EXPECT_EQ(x.data, Bytes(kInquiry.begin(), kInquiry.begin() + n)) << int(allocation);
    }
    // Any unit other than 0 answers with 0x7F as the first byte.
    EXPECT_EQ(Command({0x12, 0, 0, 0, 36, 0}, 1).data[0], 0x7F) << "logical unit 1";
}

TEST(DpcScsi, AUnitAttentionIsReportedOnceThroughRequestSense) {
    Boot();
    // The first command after boot fails with CHECK because a unit attention is pending.
    EXPECT_EQ(Command({0x16, 0, 0, 0, 0, 0}).status, CHECK);
    // Byte 2 holds the sense key, byte 7 the additional length, and bytes 12 and 13 the additional
    // sense code and qualifier, as in fixed-format sense data.
    const Exchange sense = Command({0x03, 0, 0, 0, 18, 0});
    ASSERT_EQ(sense.data.size(), 18u);
    EXPECT_EQ(sense.data[0], 0xF0);
    EXPECT_EQ(sense.data[2], 6);
    EXPECT_EQ(sense.data[7], 10);
    EXPECT_EQ(sense.data[12], 0x29);
    EXPECT_EQ(sense.data[13], 0x00);
    EXPECT_EQ(sense.status, GOOD);
    // The attention is reported only once, so the same command now passes.
    EXPECT_EQ(Command({0x16, 0, 0, 0, 0, 0}).status, GOOD);

    struct Case {
        Bytes cdb;
        u8 lun;
        u8 key;
        u8 code;
    };
    const Case cases[] = {
        {{0x00, 0, 0, 0, 0, 0}, 0, 2, 0x04}, // not plotting
        {{0x00, 0, 0, 0, 0, 0}, 1, 5, 0x25}, // logical unit 1
        {{0x5A, 0, 0, 0, 0, 0}, 0, 5, 0x20}, // unknown opcode
        {{0x1B, 0, 0, 0, 0, 0}, 0, 2, 0x04}, // START STOP UNIT while not plotting
    };
    // Each refused command leaves its sense for the request sense that follows it.
    for (const Case& c : cases) {
        EXPECT_EQ(Command(c.cdb, c.lun).status, CHECK) << int(c.cdb[0]);
        const Exchange s = Command({0x03, 0, 0, 0, 18, 0});
        ASSERT_EQ(s.data.size(), 18u);
        EXPECT_EQ(s.data[2], c.key) << int(c.cdb[0]);
        EXPECT_EQ(s.data[12], c.code) << int(c.cdb[0]);
    }
}

TEST(DpcScsi, NegotiationsAsATable) {
    Boot();
    struct Case {
        Bytes message;
        Bytes answer;
        u8 period_register;
    };
    // A period of 10 is raised to 12 and an offset of 20 is cut to 15, while 50 and 8 come back
    // unchanged; width messages are echoed back, and an unknown extended message is answered with
    // 0x07.
    const Case cases[] = {
        {{0x01, 3, 0x01, 10, 20}, {0x01, 3, 0x01, 12, 15}, 12}, // ultra timing
        {{0x01, 3, 0x01, 50, 8}, {0x01, 3, 0x01, 50, 8}, 8},
        {{0x01, 3, 0x01, 26, 8}, {0x01, 3, 0x01, 31, 8}, 5},
        {{0x01, 2, 0x03, 1}, {0x01, 2, 0x03, 1}, 0},
        {{0x01, 2, 0x03, 0}, {0x01, 2, 0x03, 0}, 0},
        {{0x01, 4, 0x09, 1, 2, 3}, {0x07}, 0}, // unknown extended message
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Negotiate(c.message), c.answer) << int(c.message[3]);
        // Zero marks the cases that have no period register value to check.
        if (c.period_register != 0) {
            EXPECT_EQ(HOST_ScsiRegisterGet(6), c.period_register) << int(c.message[3]);
        }
        // For width messages, bit 0x40 of register 12 is set exactly when the width byte is
        // nonzero.
        if (c.message[2] == 0x03) {
            EXPECT_EQ((HOST_ScsiRegisterGet(12) & 0x40) != 0, c.message[3] != 0);
        }
        // A whole command closes the connection, so the next case starts again with selection.
        Command({0x03, 0, 0, 0, 18, 0}); // a command to end the connection
    }
}

TEST(DpcScsi, APrintOfOverSixtyFourKilobytesRunsTwoDmas) {
    Boot();
    Ready();
    // Clears the unit attention left from boot, so the print is not refused for it.
    Command({0x03, 0, 0, 0, 18, 0});
    // Negotiates synchronous transfer first; without it a print is refused, as the asynchronous
    // test shows.
    Negotiate({0x01, 3, 0x01, 25, 15});
    HOST_ScsiCommandsTake();
    // A print of 0x012345, that is 74565 bytes.
    Interrupt(0, 0, COMPLETE, {0x0A, 0, 0x01, 0x23, 0x45, 0});
    EXPECT_EQ(HOST_ScsiCommandsTake(), (Bytes{0x2C, 0xAA}));
    // The first DMA is capped at 65536 bytes.
    EXPECT_EQ(HOST_ScsiTransferCountGet(), 65536u);
    Interrupt(TERMINAL_COUNT, 0, COMPLETE);
    EXPECT_EQ(HOST_ScsiCommandsTake(), (Bytes{0xAA}));
    // The second DMA takes the rest: 74565 - 65536 = 9029.
    EXPECT_EQ(HOST_ScsiTransferCountGet(), 9029u);
    const Exchange x = Finish(Interrupt(TERMINAL_COUNT, 0, COMPLETE));
    EXPECT_EQ(x.status, GOOD);
    u32 bytes = 0;
    DPC_ScsiBytesGet(&bytes);
    // The whole length is counted once both DMAs have ended.
    EXPECT_EQ(bytes, 0x012345u);
}

// A DMA that ends with bytes left is not answered GOOD, and the bytes that
// did not arrive are not counted.
TEST(DpcScsi, ADmaThatLostBytesIsACheckCondition) {
    Boot();
    Ready();
    Command({0x03, 0, 0, 0, 18, 0});
    Negotiate({0x01, 3, 0x01, 25, 15});
    Interrupt(0, 0, COMPLETE, {0x0A, 0, 0, 0x03, 0xE8, 0}); // 1000 bytes
    // 100 bytes are left in the counter when the DMA ends, so 1000 - 100 = 900 bytes are counted.
    HOST_ScsiCounterSet(100);
    const Exchange x = Finish(Interrupt(0, 0, COMPLETE));
    EXPECT_EQ(x.status, CHECK);
    u32 bytes = 0;
    DPC_ScsiBytesGet(&bytes);
    EXPECT_EQ(bytes, 900u);
    // Cleared before the next command, so that command's transfer ends with no bytes left.
    HOST_ScsiCounterSet(0);
    // The sense of the failed print carries key 0x0B.
    EXPECT_EQ(Command({0x03, 0, 0, 0, 18, 0}).data[2], 0x0B);
}

TEST(DpcScsi, AnImageEndsByStartStopUnitOrABlockModePrint) {
    Boot();
    Ready();
    Command({0x03, 0, 0, 0, 18, 0});
    // START STOP UNIT ends the image, so a second one finds no image running.
    EXPECT_EQ(Command({0x1B, 0, 0, 0, 0, 0}).status, GOOD);
    EXPECT_EQ(Command({0x1B, 0, 0, 0, 0, 0}).status, CHECK) << "no longer plotting";

    Ready();
    // In block mode, a print of 0x0200 (512) bytes ends the image after its GOOD status.
    console_test::InTask([] { DPC_ScsiBlockModeSet(1); });
    Negotiate({0x01, 3, 0x01, 25, 15});
    HOST_ScsiCommandsTake();
    const Exchange x = CommandAfterNegotiation({0x0A, 0, 0, 0x02, 0x00, 0});
    EXPECT_EQ(x.status, GOOD);
    EXPECT_EQ(Command({0x00, 0, 0, 0, 0, 0}).status, CHECK) << "the image has ended";

    // Without block mode, 512 bytes are data like any other.
    Ready();
    console_test::InTask([] { DPC_ScsiBlockModeSet(0); });
    Negotiate({0x01, 3, 0x01, 25, 15});
    HOST_ScsiCommandsTake();
    Interrupt(0, 0, COMPLETE, {0x0A, 0, 0, 0x02, 0x00, 0});
    EXPECT_TRUE(Issued(HOST_ScsiCommandsTake(), 0xAA));
}

TEST(DpcScsi, AnInitiatorIdAboveFifteenIsRefused) {
    Boot();
    Command({0x12, 0, 0, 0, 36, 0}, 0, 16);
    EXPECT_EQ(DPCSCSI_LastErrorGet(), DPC_ERR_INVALID_INITIATOR);
    // The refused initiator is not listed, and the state stays at 1.
    EXPECT_EQ(console_test::Run("dpc scsi config"),
              "No SCSI initiators connected with yet\n" + dpc_test::kDone);
    EXPECT_EQ(console_test::Run("dpc scsi state"), "SCSI state is currently 1\n" + dpc_test::kDone);
}

TEST(DpcScsi, AnAsynchronousPrintEndsTheImageWithItsCode) {
    Boot();
    Ready();
    Command({0x03, 0, 0, 0, 18, 0});
    // With no negotiation first, a print is answered CHECK, and the console reports the
    // asynchronous data phase shortly after.
    EXPECT_EQ(Command({0x0A, 0, 0, 0x02, 0x00, 0}).status, CHECK);
    const std::string out = console_test::Advance(2);
    EXPECT_NE(out.find("!!! ATTEMPT TO ENTER ASYNCHRONOUS DATA PHASE IN SCSI PRINT !!!\n"),
              std::string::npos)
        << out;
}

} // namespace
