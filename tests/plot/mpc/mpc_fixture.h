// Helpers shared by the plot engine's tests: the engine started in simulated
// time under the console harness, a client that records what it hears, and
// an action that records its calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_private.h"
#include "support/console_harness.h"
#include "workstation/mic/mic.h"

namespace mpc_test {

// Image control's image parameters for a plot: a test pattern four swaths
// long on plate 1, a plate of 660 by 762 mm.
inline MIC_ImageParams SmallImage() {
    MIC_ImageParams params{};
    params.plate_id = 1;
    params.MediaCount = 1;
    params.MediaType = 9;
    params.MediaThickness = 300;
    params.MediaLengthMscan = 660000;
    params.MediaLengthSscan = 762000;
    params.EdgeDetectMode = 1;
    params.ImageLengthMscan = 1024;
    params.ScanLines = 480;
    params.MscanResolution = 2400;
    params.SscanResolution = 2400;
    params.TestPlot = 1;
    params.TestPatternNum = 5;
    return params;
}

// Messaging and the engine (queue, task, slots, token, "Plot" aborts), with
// every diagnostic line let through. The engine's task has started the
// modules and waits for events.
inline void BootMpc() {
    console_test::Boot({}, [] {
        MSG_Initialize();
        MPCCORE_Initialize();
        VBS_UserLevelSet(VBS_DEBUG);
    });
}

// Runs `job` in a task of the same priority as the engine's: the engine
// handles what the job posted once the job has ended or blocks.
inline std::string InTask(std::function<void()> job) {
    return console_test::InTask(std::move(job));
}

inline u16 FreeMessages() {
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    return info.msg_free;
}

// What a client heard: a state, or an error (type 7) with its code.
struct Heard {
    uword data;
    u16 type;
    u16 value;
    bool operator==(const Heard&) const = default;
};

inline std::vector<Heard> g_heard;

inline void Client(MsgRecord* msg, uword data) {
    Heard h{data, 0, 0};
    MSG_TypeGet(msg, &h.type);
    if (h.type == MSG_TYPE_STATE) {
        MSG_StateGet(msg, &h.value);
    } else {
        h.value = MSG_ErrorMessageToError(msg);
    }
    g_heard.push_back(h);
    MSG_Release(msg);
}

inline Heard State(uword data, u16 state) {
    return {data, MSG_TYPE_STATE, state};
}

inline Heard Error(uword data, u16 code) {
    return {data, MSG_TYPE_ERROR, code};
}

// Calls of the recording actions: "<name>:<argument>@<event>", and the
// status parameter of the event that ran them.
inline std::vector<std::string> g_calls;
inline std::vector<uword> g_statuses;

inline uword StatusOf(MsgRecord* msg) {
    u16 type = 0;
    uword value = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_STATE) {
        MSG_StateParamGet(msg, 0, &value);
    } else {
        MSG_CmdParamGet(msg, 0, &value);
    }
    return value;
}

template <char Name> u16 Record(MsgRecord* msg, u32 argument) {
    u16 event = 0;
    MSG_CmdCodeGet(msg, &event);
    g_calls.push_back(std::string(1, Name) + ":" + std::to_string(argument) + "@" +
                      std::to_string(event));
    g_statuses.push_back(StatusOf(msg));
    return 0;
}

// Fails with its argument as the result.
template <char Name> u16 Fail(MsgRecord*, u32 argument) {
    g_calls.push_back(std::string(1, Name) + "!");
    return static_cast<u16>(argument);
}

// Selects "Plot" and puts the test's own steps in its place; the name and
// the token are the real selection's.
inline void SelectSteps(MPC_SequenceStep* steps) {
    InTask([steps] {
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = steps;
    });
}

inline void Post(u32 code, u16 status = 0) {
    InTask([code, status] { MPCCORE_EventPost(code, status); });
}

} // namespace mpc_test
