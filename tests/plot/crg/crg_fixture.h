// Helpers shared by the carriage tests: the booted firmware, and a model of
// the motion controller. The controller is plain memory in this build, so
// the tests play its part: they write the version word, the latches, the
// limit event, the amplifier code and the controller state, and they hold a
// motion open where the firmware would otherwise see it done at once.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "plot/crg/crg.h"
#include "plot/crg/crg_private.h"
#include "support/io_points.h"
#include "support/motion_server.h"

namespace crg_test {

using server_test::Answer;
using server_test::AnswersAwait;
using server_test::Call_;
using server_test::Client;
using server_test::Done;
using server_test::Failed;
using server_test::g_answers;
using server_test::kDone;
using server_test::Record;
using server_test::Type;

// Position units per um with the default parameters.
inline const double kScale = std::ldexp(1.0, 33) * 1.5 * 200 / (4000 * 5.08);

// Boots the firmware and lets the carriage task take its first pass.
inline void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    g_answers.clear();
}

inline u32 Reg(u32 offset) {
    return CRG_RegisterRead(offset);
}

inline void RegSet(u32 offset, u32 value) {
    CRG_RegisterWrite(offset, value);
}

inline void VersionSet(u32 major, u32 minor) {
    RegSet(CRG_REG_VERSION, major << 8 | minor);
}

// The controller's state bits.
inline void ControllerState(u32 state) {
    RegSet(CRG_REG_CONTROL, (Reg(CRG_REG_CONTROL) & ~CRG_CONTROL_STATE) | state);
}

inline void LimitEvent(bool on) {
    const u32 control = Reg(CRG_REG_CONTROL);
    RegSet(CRG_REG_CONTROL,
           on ? control | CRG_CONTROL_LIMIT_EVENT : control & ~CRG_CONTROL_LIMIT_EVENT);
}

// The 53-bit latched position, in position units.
inline void LatchSet(s64 units) {
    const u64 raw = static_cast<u64>(units) & ((u64{1} << 53) - 1);
    RegSet(CRG_REG_LATCH_HIGH, static_cast<u32>(raw >> 32));
    RegSet(CRG_REG_LATCH_LOW, static_cast<u32>(raw));
}

// Simulation off, as on a machine with a carriage; the amplifier reports no
// fault.
inline void Hardware() {
    g_crg.simulation = 0;
    RegSet(CRG_REG_AMPLIFIER, CRG_AMPLIFIER_NO_FAULT);
}

// The error code behind an answer's code or a parameterized-error handle.
inline u16 CodeOf(u16 code_or_handle) {
    return ERR_ParamErrorCodeGet(code_or_handle);
}

// Runs `job` in the test task and lets it finish: switching the amplifier
// on waits 5 ticks.
inline void InTaskWait(std::function<void()> job) {
    firmware_test::InTask(std::move(job));
    firmware_test::Advance(6);
}

// Sets an input of the I/O scanner and lets its group be scanned.
inline void Input(const char* point, bool on) {
    io_points::InputSet(point, on);
    firmware_test::Advance(1);
}

// A table entry as the firmware sees it.
inline CrgAccelEntry Entry(s32 acceleration, s32 repeat) {
    return {acceleration, repeat, 1};
}

// The entries loaded in a channel, read back from the registers.
inline std::vector<CrgAccelEntry> Table(u8 channel) {
    CrgAccelEntry table[CRG_TABLE_ENTRIES] = {};
    CRG_AccelTableRead(channel, table, g_crg.loaded[channel]);
    return {table, table + g_crg.loaded[channel]};
}

// Holds the controller's motion open (or lets it end): the firmware sees
// every profile done at once otherwise.
inline void MotionHold(bool on) {
    g_crg.motion_held = on ? 1 : 0;
}

// Initialises the simulated carriage and waits until the move to 1 mm is
// answered.
inline void InitDone() {
    g_answers.clear();
    ASSERT_EQ(Call_([] { return CRG_CarriageInitialize(Client(99), Record); }), 0);
    ASSERT_TRUE(AnswersAwait(1));
    ASSERT_EQ(g_answers.back(), Done(99, CRG_MSG_MOVETO));
    g_answers.clear();
}

// The verbose lines of subsystem 103 up to `level` ("service", "debug").
inline void Verbose(const std::string& level) {
    Type("verbose level " + level + " CRG");
}

} // namespace crg_test

inline bool operator==(const CrgAccelEntry& a, const CrgAccelEntry& b) {
    return a.acceleration == b.acceleration && a.repeat == b.repeat && a.valid == b.valid;
}

inline std::ostream& operator<<(std::ostream& out, const CrgAccelEntry& e) {
    return out << "{" << e.acceleration << ", " << e.repeat << (e.valid != 0 ? "" : " invalid")
               << "}";
}
