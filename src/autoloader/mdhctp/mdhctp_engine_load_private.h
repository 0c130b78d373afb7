// What the plate loading and the engine actuators keep to themselves and
// their tests: the judgement of one latched plate length and the drum
// current the leading-edge clamp remembers.
#pragma once

#include "host/types.h"

// How one latched position compares with the expected one.
struct MdhctpLengthJudgement {
    u32 difference; // micrometres
    bool larger;    // the plate is longer than the job says
    u16 error;      // 0, 40658 or 40659
    bool stop;      // short by more than MDHCTPENGINE_SHORT_STOP: stop the drum
};

// Judges a latched drum position (a copy of the latched word) against the
// expected one; a latched position not above LoadPos lies one turn on.
MdhctpLengthJudgement MDHCTPENGINE_LengthJudge(u32 latched, u32 expected);

// The drum's continuous current remembered by the LEC init, in thousandths
// of an ampere (-1: none yet).
s32 MDHCTPENGINE_DrumCurrentRemembered();
