// Boots the whole firmware in simulated time, for system tests.
//
// Each test case boots once (CTest runs every case in its own process, so
// every boot starts clean):
//
//     firmware_test::Boot();                       // start-up ran, tasks ran until idle
//     std::string out = firmware_test::ConsoleTake(); // all console output so far
//     firmware_test::Advance(20);                  // one second later, idle again
//
// The console is captured from before the start-up routine runs, so the
// capture holds everything the firmware printed. The clock stands still
// until Advance moves it: right after Boot no tick has happened yet.
//
// Later system tests (console commands, workstation frames) build on this:
// they inject their input through the host port's entry points, then let
// the firmware settle with RunUntilIdle or Advance and read ConsoleTake.
// Read firmware state from the test only while the firmware is idle, that
// is right after Boot, RunUntilIdle or Advance.
#pragma once

#include <functional>
#include <string>

#include "host/kernel.h"

namespace firmware_test {

// Enters a new empty working directory of its own (the firmware's files live
// there; it is removed at exit), captures the console, runs kernel initialisation with the
// firmware's start-up routine over its 8,000,000 bytes of memory, starts the kernel and lets every
// task run until all are blocked. Once per process.
void Boot();

// Boot as after a restart: in a new empty working directory of its own, a
// first boot runs in a child process, where `first_run` stores what the
// later start-up must find (options, parameters); then this process boots
// in the same directory. A failed `first_run` (false) aborts. Once per
// process, instead of Boot.
void BootAfter(const std::function<bool()>& first_run);

// Everything printed since Boot or the last take.
std::string ConsoleTake();

// Lets the firmware run until every context is blocked, without moving the
// clock.
void RunUntilIdle();

// Moves the clock `ticks` ticks (50 ms each) ahead and lets everything due
// run; returns once the firmware is idle again.
void Advance(UNSIGNED ticks);

} // namespace firmware_test
