// The SCSI controller in the host port: a register-level model of a
// 53C9x-family chip in target mode.
//
// There is no SCSI bus behind it. The model keeps what the firmware writes
// (the command register's commands, the bytes it puts in the FIFO, the
// transfer count, the timing and configuration registers) and answers reads
// with what the initiator side set: the status, sequence-step and interrupt
// registers, the FIFO contents and flags, the transfer counter left after a
// DMA, and the chip identification that register 14 reads after a reset.
// Tests and the fuzz program play the initiator through the hooks below and
// raise the controller's vector with HOST_InterruptRaise(HOST_SCSI_VECTOR).
#pragma once

#include <vector>

#include "host/types.h"

inline constexpr int HOST_SCSI_VECTOR = 25;

// Register accesses of the register model: true when the address is one of
// the controller's registers (the value is then the model's).
bool HOST_ScsiRead8(uword address, u8* value);
bool HOST_ScsiWrite8(uword address, u8 value);

// ---- The initiator's side ---------------------------------------------------------------------

// Back to power-on: registers 0, FIFOs empty, logs empty, chip id 0.
void HOST_ScsiModelReset();
// What register 14 reads (the chip identification).
void HOST_ScsiChipIdSet(u8 id);
// Bytes the bus puts into the FIFO (an initiator id, messages, a CDB).
void HOST_ScsiFifoLoad(const std::vector<u8>& bytes);
// The status, sequence-step and interrupt registers of the next interrupt.
void HOST_ScsiInterruptSet(u8 status, u8 sequence_step, u8 interrupt);
// The transfer counter left after a DMA (24 bits) and register 9's odd-byte bit.
void HOST_ScsiCounterSet(u32 remaining);
void HOST_ScsiOddByteSet(bool on);
// Bytes the firmware wrote to the FIFO since the last take.
std::vector<u8> HOST_ScsiSentTake();
// Commands the firmware wrote since the last take.
std::vector<u8> HOST_ScsiCommandsTake();
// The last value the firmware wrote to a register.
u8 HOST_ScsiRegisterGet(u32 offset);
// The DMA count last programmed: registers 0, 1 and 14 as written.
u32 HOST_ScsiTransferCountGet();
