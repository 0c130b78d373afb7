// The booted autoloader machine with an MCU for the cassette unit's tests:
// commands sent to a processor with a requester that records its answers,
// and a way to run any step function as a processor's command.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "mdhctp_fixture.h"
#include "support/firmware.h"
#include "support/io_points.h"
#include "support/mcu_model.h"

namespace cassette_test {

struct Answer {
    u16 type; // MSG_TYPE_STATE or MSG_TYPE_ERROR
    u16 code; // the state, or the error's code (parameterised errors resolved)
    u16 raw;
};

inline std::vector<Answer> g_answers[MDH_PROCESSORS_MAX];

template <u16 P> u16 Record(MsgRecord* msg, void*) {
    Answer a{};
    MSG_TypeGet(msg, &a.type);
    MSG_StateGet(msg, &a.code);
    a.raw = a.code;
    if (a.type == MSG_TYPE_ERROR)
        a.code = ERR_ParamErrorCodeGet(a.code);
    g_answers[P].push_back(a);
    MSG_Release(msg);
    return 0;
}

inline MDH_Callback RecordFor(u16 p) {
    static constexpr MDH_Callback TABLE[] = {Record<0>, Record<1>, Record<2>, Record<3>,
                                             Record<4>, Record<5>, Record<6>};
    return TABLE[p];
}

// A command ends with its answer, or with the cancelled, aborted or
// released state.
inline bool Final(const Answer& a) {
    return a.type == MSG_TYPE_ERROR ||
           (a.type == MSG_TYPE_STATE &&
            (a.code == 1 || a.code == MDS_SEQUENCE_CANCELLED || a.code == MDS_SEQUENCE_ABORTED ||
             a.code == MDS_SEQUENCE_RELEASED));
}

// The final answer of processor p's last command, or none yet.
inline const Answer* FinalOf(u16 p) {
    for (auto it = g_answers[p].rbegin(); it != g_answers[p].rend(); ++it) {
        if (Final(*it))
            return &*it;
    }
    return nullptr;
}

inline bool HasState(u16 p, u16 state) {
    for (const Answer& a : g_answers[p]) {
        if (a.type == MSG_TYPE_STATE && a.code == state)
            return true;
    }
    return false;
}

// The whole handler and every processor simulated, or none.
inline void Simulate(bool on) {
    for (u8 selector = 0; selector <= MDH_PROCESSORS_MAX; ++selector)
        MDH_SimulationSet(selector, on ? 1 : 0);
}

// Boots an autoloader with an MCU; the handler's simulation as asked.
inline void Boot(bool simulation) {
    mdhctp_test::BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_MCU});
    Simulate(simulation);
    // The picker rests clear of the cassette: arm up, slider out.
    io_points::InputSet("PK_SensorPickerArmUp", true);
    io_points::InputSet("PK_SensorSliderRetracted", true);
    firmware_test::Advance(1);
    for (auto& answers : g_answers)
        answers.clear();
}

// Arguments of a plate from `bay`; keep them alive until the answer.
inline MDS_Arguments Arguments(u8 bay) {
    MDS_Arguments a{};
    a.media_type = MDS_MEDIA_PLATE;
    a.load_method = MDS_LOAD_AUTOMATIC;
    a.bay = bay;
    a.media_stacks = 1;
    a.mainscan_mm = 700;
    a.mainscan_um = 700000;
    a.subscan_mm = 500;
    a.subscan_um = 500000;
    a.thickness = 300;
    a.exit = 1;
    a.media_index = 1;
    return a;
}

// Sends command `code` to processor p with the recorder as requester.
inline u16 Send(u16 p, u16 code, MDS_Arguments* arguments = nullptr) {
    g_answers[p].clear();
    return MDHCORE_CommandSend(p, code, nullptr, RecordFor(p), arguments);
}

// Runs the firmware until processor p has answered, at most `ticks`.
inline bool Await(u16 p, u32 ticks = 20000) {
    firmware_test::RunUntilIdle();
    for (u32 t = 0; FinalOf(p) == nullptr && t < ticks; t += 10)
        firmware_test::Advance(10);
    return FinalOf(p) != nullptr;
}

// Any work as processor p's next command.
inline std::function<bool()> g_work[MDH_PROCESSORS_MAX];
template <u16 P> bool WorkHandler(MsgRecord*) {
    return g_work[P]();
}
inline void WorkSet(u16 p, std::function<bool()> work) {
    static constexpr MDH_CommandHandler TABLE[] = {WorkHandler<0>, WorkHandler<1>, WorkHandler<2>,
                                                   WorkHandler<3>, WorkHandler<4>, WorkHandler<5>,
                                                   WorkHandler<6>};
    g_work[p] = std::move(work);
    MDH_ProcessorTable[p].handler = TABLE[p];
}

// Runs `work` as a command of processor p until it answers; the answer's
// code (1 for success).
inline u16 RunAs(u16 p, std::function<bool()> work, MDS_Arguments* arguments = nullptr,
                 u32 ticks = 20000) {
    const MDH_CommandHandler saved = MDH_ProcessorTable[p].handler;
    WorkSet(p, std::move(work));
    EXPECT_EQ(Send(p, 7999, arguments), 0);
    const bool answered = Await(p, ticks);
    MDH_ProcessorTable[p].handler = saved;
    return answered ? FinalOf(p)->code : 0xFFFF;
}

inline u16 Error(u16 p) {
    u16 code = 0;
    MDHCORE_ErrorGet(p, &code, nullptr);
    return ERR_ParamErrorCodeGet(code);
}

inline void In(const char* point, bool on) {
    io_points::InputSet(point, on);
}

inline bool Out(const char* point) {
    return io_points::OutputGet(point);
}

} // namespace cassette_test
