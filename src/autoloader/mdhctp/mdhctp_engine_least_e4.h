// The least forms of the engine actions that other areas build, as the
// balancing and the step functions call them until those areas are in: each
// succeeds and notes its name, unless a test has asked it to fail; the drum
// moves go to a test's drum when one is given.
#pragma once

#include <string>

#include "host/types.h"

struct MdhctpEngineLeast {
    // The names of the actions called, each followed by ';'.
    std::string calls;
    // The action of this name fails (`times` times, 0: every time) with the
    // error and buttons given.
    std::string fail;
    u32 times = 0;
    u16 code = 0;
    u32 buttons = 0;
    // A turning drum for the moves; none: the move succeeds where it is.
    bool (*drum_move)(s32 position, s32 velocity, bool shortest) = nullptr;
    bool (*drum_move_relative)(s32 delta, s32 velocity, bool shortest) = nullptr;
};
extern MdhctpEngineLeast MDHCTPENGINE_Least;
