// What SIO's own files share.
#pragma once

#include "board/sio/sio.h"
#include "host/kernel.h"

// The SIF hooks.
void SIO_Broadcast(const SconMessage* message, u16 kind);
void SIO_SerialBroadcast(const SconMessage* message, u16 kind);
void SIO_UnsolicitedDispatch(const SconMessage* message, u16 kind);
void SIO_SerialUnsolicitedDispatch(const SconMessage* message, u16 kind);
// "SIOTASK": the controller's power-up broadcast, then the serial acknowledgements.
void SIO_Task(UNSIGNED argc, VOID* argv);
// Clears the node table and the acknowledgement queue.
void SIO_TableClear();
extern NU_SEMAPHORE g_sio_semaphore;

// The pass-through's receivers of register 2039 (the two console protocols).
void SIO_ConsoleReceive(u16 board_id, u16 register_address, u8* data, u16 length);
void SIO_ConsoleReceive2(u16 board_id, u16 register_address, u8* data, u16 length);
// Resets the pass-through ring and its sequence state; takes one waiting character.
void SIO_ConsoleReset();
bool SIO_ConsoleCharTake(char* c);
// Reads register 2040 once a tick until it reads 0; false when the bound ran out.
bool SIO_ConsoleInputWait(u16 board_id);
