// M376: the 68376 microcontroller's on-chip modules (code "376", subsystem
// id 28): their register set-up before anything else runs, and the texts of
// the reset causes.
#pragma once

#include "host/types.h"

inline constexpr u16 M376_SUBSYSTEM_ID = 28;

// Reset causes (error group 28).
inline constexpr u16 M376_RESET_WATCHDOG = 35800;
inline constexpr u16 M376_RESET_HALT_MONITOR = 35801;
inline constexpr u16 M376_RESET_OPCODE = 35802;
inline constexpr u16 M376_RESET_UNKNOWN = 35803;
inline constexpr u16 M376_RESET_CRASH_DUMP = 35804;

// First stage, before anything is printed: programs the SIM ports, the QSM
// with its QSPI queue, the QADC, TPU channel 4 and the CTM4, in that order.
void M376_HardwareInitialize();

// Second stage ("376s"): registers the subsystem and the reset-cause texts,
// and clears the TPU RAM cell at +0x44.
void M376_Initialize();
