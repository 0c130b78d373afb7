// PST: the power-on self test (subsystem id 90). It reports the results a
// self-test image leaves for the main firmware, lists them on request and
// offers the "post" console commands. No self-test image runs before this
// firmware, so no results are ever available.
#pragma once

#include "framework/mop/mop.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 PST_SUBSYSTEM_ID = 90;
inline constexpr u16 PST_ERROR_GROUP = 99; // the codes of the POST list

// POST errors (group 99).
inline constexpr u16 PST_TEST_FAILED = 42900;
inline constexpr u16 PST_NO_RESPONSE = 42901;
inline constexpr u16 PST_UNKNOWN_BOARD = 42902;
inline constexpr u16 PST_MACHINE_FAILED = 42999;

// A test as the self-test image describes it.
struct PstTestDescriptor {
    u8 kind;
    u16 number;
    const char* name;
    const char* report; // the text used in reports
};

// One result; the table ends with an entry whose test is null.
struct PstResultEntry {
    u8 passed;
    const PstTestDescriptor* test;
    u8 spare;
};

// First stage: registers the subsystem and the POST error list and starts
// the task "PSTTSK".
void PST_Initialize();
// Second stage ("PSTs"): registers the 12 console records.
void PST_LateInitialize();

// "PSTTSK": checks the results, drops to priority 100 and sleeps for ever.
void PST_Task(UNSIGNED argc, VOID* argv);
// Reports every failed test (42900) and sets the failure flag.
void PST_ResultsCheck();
// True once PST_ResultsCheck found a failed test.
bool PST_FailureGet();
// Prints the results of the main board through the requester.
void PST_ResultsList(MopCmdContext context);
// Shuts the firmware down and ends the process, so that the self test can
// run (or, here, the process be started again).
[[noreturn]] void PST_FirmwareShutdown();
// Whether results are available: never in this system. Serves as "not
// present" for other queries too.
u16 PST_AlwaysFalse();

// Registers the console records.
void PSTMOP_Initialize();
