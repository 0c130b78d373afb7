// Helpers shared by the drum servo tests: the booted firmware with the drum
// task's first pass, an initialised drum and the drive outputs; the client
// callback and console lines come from the motion server helpers.
#pragma once

#include <gtest/gtest.h>

#include "board/ios/ios.h"
#include "plot/drs/drs.h"
#include "plot/drs/drs_private.h"
#include "support/motion_server.h"

namespace drs_test {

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

// Boots the firmware and lets the drum task take its first pass.
inline void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    g_answers.clear();
}

// Initialises the drum (simulated) and waits until it rests in velocity mode.
inline void InitDone() {
    ASSERT_EQ(Call_([] { return DRS_DrumInit(Client(99), Record); }), 0);
    ASSERT_TRUE(AnswersAwait(1));
    ASSERT_EQ(g_answers.back(), Done(99, DRS_MSG_INIT));
    g_answers.clear();
}

// The output's commanded level.
inline bool Output(const char* name) {
    IosPointHandle handle{};
    EXPECT_EQ(IOS_PointHandleGet(name, &handle, false), 0) << name;
    return IOS_PointRead(handle);
}

} // namespace drs_test
