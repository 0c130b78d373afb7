// Helpers shared by the head module's tests: the booted firmware in
// simulated time, a plot driven as image control drives it, and a fake real
// head behind the head module's table of head calls that can fail, answer
// late or never.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic.h"

namespace mpchead_test {

// ---- The booted firmware ------------------------------------------------------------------------

// Boots, lets the head come up and takes the console; every diagnostic line
// is let through from then on.
inline void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    VBS_UserLevelSet(VBS_DEBUG);
    firmware_test::ConsoleTake();
}

inline std::string Advance(UNSIGNED ticks) {
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

// Runs `call` in the test task and returns its status.
inline u16 Call(std::function<u16()> call) {
    static std::function<u16()> s_call;
    static u16 s_status;
    s_call = std::move(call);
    s_status = 0xFFFF;
    firmware_test::InTask([] { s_status = s_call(); });
    return s_status;
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- A sequence of the test's own ---------------------------------------------------------------

// Every event that reached the test's steps, with its status.
struct Seen {
    u32 event;
    uword status;
    bool operator==(const Seen&) const = default;
};
inline std::vector<Seen> g_seen;

inline u16 F_Record(MsgRecord* msg, u32) {
    u16 code = 0;
    MSG_CmdCodeGet(msg, &code);
    g_seen.push_back({code, mpc_test::StatusOf(msg)});
    return 0;
}

inline constexpr MPC_SequenceAction kRecord[] = {{F_Record, 0, 0, MPC_CONTINUE}, {}};

// A step per event code of interest: each records the event that reached it.
inline MPC_SequenceStep g_steps[] = {
    {"abort", kRecord, 0, MPC_Lanes(ABORT)},
    {"laser on", kRecord, 0, MPC_Lanes(WRITE_LASER_ON)},
    {"laser off", kRecord, 0, MPC_Lanes(WRITE_LASER_OFF)},
    {"settled", kRecord, 0, MPC_Lanes(WRITE_LASER_SETTLED)},
    {"balance", kRecord, 0, MPC_Lanes(BALANCE_DONE)},
    {"learn", kRecord, 0, MPC_Lanes(FOCUS_LEARN_ON)},
    {"adjust", kRecord, 0, MPC_Lanes(FOCUS_LEARN_ADJUST)},
    {"focus", kRecord, 0, MPC_Lanes(FOCUS_COMPLETE)},
    {"setup", kRecord, 0, MPC_Lanes(HEAD_SETUP_DONE)},
    {"media", kRecord, 0, MPC_Lanes(HEAD_MEDIA_INIT)},
    {"edge", kRecord, 0, MPC_Lanes(EDGE_DETECTED)},
    {"plot ready", kRecord, 0, MPC_Lanes(HEAD_PLOT_READY)},
    {"shut down", kRecord, 0, MPC_Lanes(HEAD_SHUT_DOWN)},
    {"laser ready", kRecord, 0, MPC_Lanes(FOCUS_LASER_READY)},
    {},
};

// Selects a sequence whose steps are the test's, after ending the one
// selected.
inline void SelectSteps() {
    g_seen.clear();
    firmware_test::InTask([] {
        if (MPCCORE_Data.steps != nullptr) {
            MPCCORE_SequenceReset(nullptr, 0);
        }
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = g_steps;
    });
}

inline void EndSequence() {
    firmware_test::InTask([] { MPCCORE_SequenceReset(nullptr, 0); });
}

// Sends one head task command for the selected sequence, as the step
// actions do.
inline u16 Command(u16 code, u32 event) {
    static u16 s_code;
    static u32 s_event;
    s_code = code;
    s_event = event;
    return Call([] { return MPCHEAD_CommandSend(s_code, s_event); });
}

// ---- A plot, answered as image control answers
// ---------------------------------------------------

inline MIC_ImageParams g_params = mpc_test::SmallImage();
inline MPC_ProgressRecord g_progress;
inline std::string g_heard;

inline void F_Client(MsgRecord* msg, uword) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    std::string what;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        what = std::to_string(state);
        if (state == MPC_STATE_PARAMETERS_WANTED) {
            firmware_test::TaskWake(
                [] { MPC_EventProcess(1, MPC_EVENT_PLOT_PARAMETERS_READY, &g_params); });
        } else if (state == MPC_STATE_PLOT_INITIALIZED) {
            firmware_test::TaskWake([] {
                MPC_EventProcess(1, MPC_EVENT_MEDIA_READY, nullptr);
                MPC_EventProcess(1, MPC_EVENT_DATAPATH_READY, nullptr);
            });
        }
    } else {
        what = "error " + std::to_string(MSG_ErrorMessageToError(msg));
    }
    g_heard += g_heard.empty() ? what : " " + what;
    MSG_Release(msg);
}

inline bool Idle() {
    return MPCCORE_Data.steps == nullptr;
}

// Starts a plot and lets it run until the engine is idle again (at most two
// minutes); returns the console meanwhile.
inline std::string Plot() {
    g_heard.clear();
    g_progress = MPC_ProgressRecord{};
    EXPECT_EQ(Call([] { return MPC_PlotStart(1, &g_params, &g_progress, 0, F_Client); }), 0);
    std::string console = firmware_test::ConsoleTake();
    for (int tick = 0; tick < 2400 && !Idle(); ++tick) {
        console += Advance(1);
    }
    EXPECT_TRUE(Idle()) << g_heard;
    return console;
}

// ---- The fake real head
// --------------------------------------------------------------------------

// What the fake head was asked, in order: "name" or "name:argument".
inline std::vector<std::string> g_asked;
// A call that fails answers this status (and posts it on its message).
inline std::map<std::string, u16> g_fail;
// Ticks a call blocks before it answers.
inline std::map<std::string, UNSIGNED> g_late;
// The stroke balance reports done at its nth poll (0 = never).
inline u32 g_balance_done_at = 1;
inline u32 g_balance_polls;
inline u8 g_edge_state;
inline u16 g_lens_position;
inline u16 g_crc;

inline bool Asked(const std::string& call) {
    return std::find(g_asked.begin(), g_asked.end(), call) != g_asked.end();
}

inline u16 Answer(const std::string& name, MsgRecord* msg = nullptr) {
    g_asked.push_back(name);
    const auto late = g_late.find(name.substr(0, name.find(':')));
    if (late != g_late.end()) {
        NU_Sleep(late->second);
    }
    const auto fail = g_fail.find(name.substr(0, name.find(':')));
    if (fail == g_fail.end()) {
        return 0;
    }
    if (msg != nullptr) {
        MSG_ErrorSetup(msg, fail->second, 0);
    }
    return fail->second;
}

inline const MPCHEAD_HeadCalls kFakeHead = {
    [](u8* simulated) {
        *simulated = 0;
        return u16{0};
    },
    [] { return true; },
    [](uword user, ZehHeadInfoDone done) {
        HeadInfoRecord info{};
        info.head_type = 3;
        info.model = 1;
        const u16 status = Answer("head_info");
        done(status, user, &info);
        return u16{0};
    },
    [](HifBlpParams* params) {
        params->offset = 10.0f;
        params->range = 10.0f;
        return Answer("blp_params_get");
    },
    [](HifStrokeParams* params) {
        *params = HifStrokeParams{1, 4000, 256, 12, 256, 12};
        return Answer("stroke_params_get");
    },
    [](HifImageParams* params) {
        *params = HifImageParams{2400, 0, 2, 0};
        return Answer("image_params_get");
    },
    [](MsgRecord* msg, u8* required) {
        *required = 1;
        return Answer("is_stroke_cal_required", msg);
    },
    [](MsgRecord* msg, u8 open) { return Answer("shutter_set:" + std::to_string(open), msg); },
    [](float) { return Answer("sclk_revolution_set"); },
    [](MsgRecord* msg) { return Answer("stroke_clock_params_send", msg); },
    [](u32) { return Answer("plot_abort"); },
    [](MsgRecord* msg, u8 command) {
        return Answer("plot_command_send:" + std::to_string(command), msg);
    },
    [](MsgRecord* msg, u8 on) {
        return Answer("edge_detect_standard_set:" + std::to_string(on), msg);
    },
    [](MsgRecord* msg, u8 on) {
        return Answer("edge_detect_featureless_set:" + std::to_string(on), msg);
    },
    [](MsgRecord* msg, u8* found) {
        *found = 1;
        return Answer("is_edge_found", msg);
    },
    [](MsgRecord* msg, u8* over_media) {
        *over_media = g_edge_state;
        return Answer("edge_state_get", msg);
    },
    [](MsgRecord* msg) { return Answer("edge_reset", msg); },
    [](u16* code, MsgRecord*) {
        *code = 0;
        return Answer("fault_get");
    },
    [] { return Answer("test_crc_reset"); },
    [](u16* crc) {
        *crc = g_crc;
        return Answer("test_crc_state_get");
    },
    [](u32 offset, u32 range) {
        return Answer("clamp_deadband_set:" + std::to_string(offset) + "," + std::to_string(range));
    },
    [](u32 lec, u32 tec) {
        return Answer("clamp_shadow_set:" + std::to_string(lec) + "," + std::to_string(tec));
    },
    [](u32 sclk, u16 dpi) {
        return Answer("main_scan_info_set:" + std::to_string(sclk) + "," + std::to_string(dpi));
    },
    [](MsgRecord* msg, u16 id, u32 value) {
        return Answer("parameter_write:" + std::to_string(id) + "=" + std::to_string(value), msg);
    },
    [](MsgRecord* msg) { return Answer("parameter_config", msg); },
    [](MsgRecord* msg, u16 step, u32, u16* lens) {
        *lens = g_lens_position;
        return Answer("focus_control:" + std::to_string(step), msg);
    },
    [](MsgRecord* msg, u8, u8, u8, u8, u8 learn, u16 total) {
        return Answer("image_data_set:" + std::to_string(learn) + "," + std::to_string(total), msg);
    },
    [](MsgRecord* msg, u32, u32, u16 thickness, u16 reflectivity, u16 depth) {
        return Answer("media_data_set:" + std::to_string(thickness) + "," +
                          std::to_string(reflectivity) + "," + std::to_string(depth),
                      msg);
    },
    [](MsgRecord* msg, u16 request, u32* power) {
        *power = 9000;
        return Answer("write_laser_mode_set:" + std::to_string(request), msg);
    },
    [](MsgRecord* msg, u8 action, u32* progress, u32* result) {
        const u16 status = Answer("stroke_balance:" + std::to_string(action), msg);
        if (action != MPCHEAD_BALANCE_INITIATE) {
            ++g_balance_polls;
        }
        const bool done = g_balance_done_at != 0 && g_balance_polls >= g_balance_done_at;
        *progress = done ? MPCHEAD_BALANCE_DONE : 0;
        *result = *progress;
        return status;
    },
    [](MsgRecord* msg, u8 action, u32, u32, u32* progress, u32* result) {
        *progress = 0;
        *result = 0;
        return Answer("stroke_balance_with_media:" + std::to_string(action), msg);
    },
    [](MsgRecord* msg) { return Answer("sys_parm_init", msg); },
    [](MsgRecord* msg, u16 on) { return Answer("focus_laser_set:" + std::to_string(on), msg); },
};

// The fake stands in for the head from the next head task command on; the
// head record turns real (the head came up as a Calvex 2).
inline void FakeHeadUse() {
    g_asked.clear();
    g_mpchead_head = kFakeHead;
    MPCHEAD_Data* head = MPCHEAD_DataGet();
    head->simulated = 0;
    head->head_type = 3;
    head->stroke.write_laser_enable = 1;
}

} // namespace mpchead_test
