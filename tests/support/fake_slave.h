// A slave controller board's register file for the plot engine's master/slave relay.
//
//     firmware_test::Boot();            // or any boot that starts the relay
//     fake_slave::Install();            // board 3 becomes the configured slave
//     ... start a plot of the slave head ...
//     fake_slave::g_board.commands      // the plot commands the slave took, in order
//     fake_slave::Report(SLAVE_PLOT_READY);   // the slave's status changes
//
// Every write is recorded; a write of the plot control register (0x200) is a
// command the slave takes at once, so the register reads 0 again. A test can
// make the register read busy a number of times, or fail the accesses of one
// register with an error code. Reads of other registers give what the test
// stored in `regs` (0 by default).
#pragma once

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "host/types.h"
#include "plot/mpc/mpc_module.h"

namespace fake_slave {

inline constexpr u16 kBoard = 3;
inline constexpr u16 kPlotControl = 0x200;
inline constexpr u16 kPlotStatus = 0x300;

struct Board {
    std::map<u16, u64> regs;                 // what reads give
    std::vector<std::pair<u16, u64>> writes; // every write: register, value (low 8 bytes)
    std::vector<u32> commands;               // commands written to 0x200, in order
    int busy_reads = 0;                      // reads of 0x200 that still find a command
    u16 fail_register = 0;                   // accesses of this register fail ...
    u16 fail_code = 0;                       // ... with this code (0: none fail)
};

inline Board g_board;

inline u16 Write(u16, u16 reg, u16 length, const void* data) {
    if (g_board.fail_code != 0 && reg == g_board.fail_register)
        return g_board.fail_code;
    u64 value = 0;
    std::memcpy(&value, data, length < 8 ? length : 8);
    g_board.writes.emplace_back(reg, value);
    if (reg == kPlotControl)
        g_board.commands.push_back(static_cast<u32>(value));
    else
        g_board.regs[reg] = value;
    return 0;
}

inline u16 Read(u16, u16 reg, u16 length, void* data) {
    if (g_board.fail_code != 0 && reg == g_board.fail_register)
        return g_board.fail_code;
    u64 value = 0;
    if (reg == kPlotControl) {
        if (g_board.busy_reads > 0) {
            --g_board.busy_reads;
            value = 1;
        }
    } else if (auto it = g_board.regs.find(reg); it != g_board.regs.end()) {
        value = it->second;
    }
    std::memcpy(data, &value, length < 8 ? length : 8);
    return 0;
}

inline const MPCCTPMS_SlaveBus kBus = {Write, Read};

// A fresh board as the configured slave; call from the test thread while the firmware is idle.
inline void Install(u16 board = kBoard) {
    g_board = Board{};
    MPCCTPMS_SlaveBusSet(&kBus, board);
}

// The slave writes a new plot status; its unsolicited message reaches the relay (call from a
// firmware task, e.g. inside an InTask job).
inline void Report(u32 status) {
    g_board.regs[kPlotStatus] = status;
    MPCCTPMS_UnsolicitedCallback(kBoard, kPlotStatus, nullptr, 4);
}

} // namespace fake_slave
