// A task of the test's own in the booted firmware, for firmware services
// that must be called from a task (they wait, or take a semaphore), as the
// firmware's own callers do:
//
//     firmware_test::Boot();
//     firmware_test::InTask([] { status = XXX_Start(...); });
//
// The task ("TESTTSK") runs at priority 50, above the firmware's own tasks,
// so a job runs to its first wait before anything it readied.
#pragma once

#include <functional>

namespace firmware_test {

// Runs `job` in the test task, then lets the firmware run until idle
// (without moving the clock). From the test itself, after Boot.
void InTask(std::function<void()> job);

// Hands `job` to the test task from a firmware context (a client callback,
// for example): it runs as soon as the caller waits or readies it, ahead of
// the caller's own task. The test task must be idle.
void TaskWake(std::function<void()> job);

} // namespace firmware_test
