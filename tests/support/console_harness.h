// A console on the command tree, for tests of console commands.
//
// Each test case boots once (CTest runs every case in its own process):
//
//     console_test::Boot({console_test::BlockOf(XXXMOP_Commands)});
//     EXPECT_EQ(console_test::Run("list things 3"), "3 things\n*** Command Complete\n");
//
// Boot brings up, in simulated time, what a console needs and nothing more:
// the system pool, parameterized errors, MOP with its error list, the local
// console's output hooks; then `setup` (other start-up work, such as a
// subsystem's initialisation that registers its own block), then the given
// blocks in order, and the tree build. A console task ("MONTSK", priority
// 100) runs each line, as the monitor task does; the console is captured.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

#include "framework/mop/mop.h"

namespace console_test {

struct Block {
    const MopCmdNode* nodes;
    u32 bytes;
};

template <std::size_t N> Block BlockOf(const MopCmdNode (&nodes)[N]) {
    return {nodes, static_cast<u32>(sizeof nodes)};
}

// Boots as above; returns what the start-up printed after the kernel's
// release line.
std::string Boot(std::initializer_list<Block> blocks, std::function<void()> setup = {});

// Hands `line` to MOP_CommandLineExecute in the console task, lets the
// firmware run until idle and returns what was printed.
std::string Run(const std::string& line);
// What MOP_CommandLineExecute answered for the last line.
bool Handled();

// Runs `job` in the console task and returns what was printed, for handlers
// that wait (run them, then Advance) and for calls outside a line.
std::string InTask(std::function<void()> job);
// Moves the clock on and returns what was printed meanwhile.
std::string Advance(unsigned long ticks);
// Everything printed since the last take.
std::string Output();

} // namespace console_test
