// The sequence checker: the rules every step array must keep for the engine
// to run it as written.
#pragma once

#include "host/types.h"
#include "plot/mpc/mpc_private.h"

// What the checker found wrong: the step and, for a fault of an action, the
// action (both counted from 0), and the fault.
struct MPCSEQ_Fault {
    u32 step;
    u32 action;
    const char* what;
};

// Checks a step array up to its end record: every step awaits one to four
// distinct events packed from the lowest byte lane up and has at least one
// action, and every on-failure jump names a function that a later action of
// the same array calls. Returns true when all hold; otherwise false, with
// the first fault in *fault (when given).
bool MPCSEQ_Check(const MPC_SequenceStep* steps, MPCSEQ_Fault* fault);
