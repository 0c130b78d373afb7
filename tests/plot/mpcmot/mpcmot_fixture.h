// Helpers shared by the tests of the plot engine's motion modules (carriage,
// media, drum, image and PLL): the booted firmware, a sequence of the test's
// own whose steps record the events the modules post (with the tick they
// came at), and the plot request the modules read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpchead/mpchead_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic.h"

namespace mpcmot_test {

using mpchead_test::Boot;
using mpchead_test::Call;
using mpchead_test::Has;

// Moves the clock; the console keeps what was printed meanwhile.
inline void Advance(UNSIGNED ticks) {
    firmware_test::Advance(ticks);
}

// The booted firmware of a dual-plate machine: two plates per drum.
inline void BootDualPlate() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_PLATE, true) == 0; });
    firmware_test::Advance(2);
    VBS_UserLevelSet(VBS_DEBUG);
    firmware_test::ConsoleTake();
}

// An event that reached the test's steps: its code, status and tick.
struct Posted {
    u32 event;
    uword status;
    UNSIGNED tick;
    bool operator==(const Posted&) const = default;
};
inline std::vector<Posted> g_posted;

inline void PrintTo(const Posted& p, std::ostream* out) {
    *out << "{" << p.event << ", " << p.status << ", tick " << p.tick << "}";
}

inline u16 F_Record(MsgRecord* msg, u32) {
    u16 code = 0;
    MSG_CmdCodeGet(msg, &code);
    g_posted.push_back({code, mpc_test::StatusOf(msg), NU_Retrieve_Clock()});
    return 0;
}

inline constexpr MPC_SequenceAction kRecord[] = {{F_Record, 0, 0, MPC_CONTINUE}, {}};

inline MPC_SequenceStep g_steps[] = {
    {"abort", kRecord, 0, MPC_Lanes(ABORT)},
    {"edge ready", kRecord, 0, MPC_Lanes(CARRIAGE_EDGE_READY)},
    {"searched", kRecord, 0, MPC_Lanes(EDGE_SEARCHED)},
    {"focus 1", kRecord, 0, MPC_Lanes(CARRIAGE_AT_FOCUS1)},
    {"image start", kRecord, 0, MPC_Lanes(CARRIAGE_AT_IMAGE_START)},
    {"plot ready", kRecord, 0, MPC_Lanes(CARRIAGE_PLOT_READY)},
    {"swath", kRecord, 0, MPC_Lanes(SWATH_COUNT_INCREMENT)},
    {"spinning", kRecord, 0, MPC_Lanes(DRUM_SPINNING)},
    {"shut down", kRecord, 0, MPC_Lanes(DRUM_SHUT_DOWN)},
    {"strip", kRecord, 0, MPC_Lanes(DRUM_EDGE_READY)},
    {"pll", kRecord, 0, MPC_Lanes(PLL_ON_STABLE)},
    {"position init", kRecord, 0, MPC_Lanes(CARRIAGE_POSITION_INIT)},
    {},
};

inline std::vector<u32> Events() {
    std::vector<u32> events;
    for (const Posted& p : g_posted) {
        events.push_back(p.event);
    }
    return events;
}

// The plot request of the test's sequence.
inline MIC_ImageParams g_request = mpc_test::SmallImage();

// Selects a sequence whose steps are the test's, with g_request as its plot
// request, after ending the one selected.
inline void SelectSteps() {
    g_posted.clear();
    firmware_test::InTask([] {
        if (MPCCORE_Data.steps != nullptr) {
            MPCCORE_SequenceReset(nullptr, 0);
        }
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = g_steps;
        MPC_ModuleDirectory[MPC_DIR_REQUEST] = &g_request;
    });
}

inline void EndSequence() {
    firmware_test::InTask([] { MPCCORE_SequenceReset(nullptr, 0); });
}

// Runs a step action in the test task with the event as its argument.
inline u16 Act(MPC_ActionFn action, u32 event = 0) {
    static MPC_ActionFn s_action;
    static u32 s_event;
    s_action = action;
    s_event = event;
    return Call([] { return s_action(nullptr, s_event); });
}

// The error code of a status that may be a parameterized-error handle.
inline u16 CodeOf(u16 status) {
    return ERR_ParamErrorCodeGet(status);
}

// Moves the clock until `event` has been posted (at most `ticks` ticks).
inline bool AwaitEvent(u32 event, UNSIGNED ticks = 200) {
    for (UNSIGNED tick = 0; tick <= ticks; ++tick) {
        for (const Posted& p : g_posted) {
            if (p.event == event) {
                return true;
            }
        }
        firmware_test::Advance(1);
    }
    return false;
}

} // namespace mpcmot_test
