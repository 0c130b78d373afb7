// The booted firmware with one media-handler processor (the picker's) made a
// generic processor of the test's: it runs a scripted step table, or a step
// that succeeds, for every command, with no suspend hook and no alternate
// tables; and a requester that records every message it gets.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "media/mdh/mdh.h"
#include "support/firmware.h"

namespace mdh_test {

constexpr u16 kP = 1; // abort class 1

// ---- The requester ----------------------------------------------------------------------------

struct Answer {
    u16 type; // MSG_TYPE_STATE or MSG_TYPE_ERROR
    u16 code; // state code, or the error's code (parameterized errors resolved)
    std::vector<uword> params;
    void* data;
    u16 raw; // the error as sent (a parameterized error's handle)
};
inline std::vector<Answer> g_answers;

inline u16 Record(MsgRecord* msg, void* data) {
    Answer a{};
    MSG_TypeGet(msg, &a.type);
    MSG_StateGet(msg, &a.code);
    a.raw = a.code;
    a.data = data;
    if (a.type == MSG_TYPE_STATE) {
        for (u16 i = 0; i < 3; ++i) {
            uword v = 0;
            MSG_StateParamGet(msg, i, &v);
            a.params.push_back(v);
        }
    } else {
        a.code = ERR_ParamErrorCodeGet(a.code);
    }
    g_answers.push_back(a);
    MSG_Release(msg);
    return 0;
}

inline bool IsFinal(const Answer& a) {
    return a.type == MSG_TYPE_ERROR || (a.type == MSG_TYPE_STATE && a.code == 1) ||
           a.code == MDS_SEQUENCE_CANCELLED || a.code == MDS_SEQUENCE_ABORTED ||
           a.code == MDS_SEQUENCE_RELEASED;
}

// The codes seen, in order (state codes and error codes alike).
inline std::vector<u16> Codes() {
    std::vector<u16> codes;
    for (const Answer& a : g_answers)
        codes.push_back(a.code);
    return codes;
}

inline int Finals() {
    int n = 0;
    for (const Answer& a : g_answers)
        n += IsFinal(a) ? 1 : 0;
    return n;
}

inline const Answer& Last() {
    static const Answer none{0xFFFF, 0xFFFF, {}, nullptr, 0xFFFF};
    return g_answers.empty() ? none : g_answers.back();
}

inline u16 PoolFree() {
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    return info.msg_free;
}

// ---- Scripted steps ---------------------------------------------------------------------------

struct Script {
    std::deque<bool> outcomes; // next results; empty: success
    u16 error;                 // recorded on failure
    u32 buttons;
    void (*also)(); // run before the result is given
};
inline Script g_steps[8];
inline std::vector<int> g_trace;
inline const MDH_SequenceStep* g_table = nullptr;

template <int I> bool Step() {
    g_trace.push_back(I);
    Script& s = g_steps[I];
    if (s.also != nullptr)
        s.also();
    bool ok = true;
    if (!s.outcomes.empty()) {
        ok = s.outcomes.front();
        s.outcomes.pop_front();
    }
    if (!ok)
        MDHCORE_ErrorSet(kP, s.error, s.buttons);
    return ok;
}

inline bool Succeed() {
    return true;
}

inline constexpr MDH_SequenceStep kPlainTable[] = {
    {"Test: Run", Succeed, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

inline bool TableHandler(MsgRecord*) {
    return MDHCORE_CommandSequence(kP, g_table);
}

// What processor kP is in the product, for the tests of the product's
// processors.
struct Product {
    MDH_CommandHandler handler;
    MDH_SuspendHook suspend_hook;
    const MDH_SequenceStep* tables[4]; // release, media removed, cancel, eject
};
inline Product g_product;
inline void ProductRestore() {
    MDH_ProcessorTable[kP].handler = g_product.handler;
    MDH_ProcessorTable[kP].suspend_hook = g_product.suspend_hook;
    MDH_ProcessorData& d = MDH_Processors[kP];
    d.release_table = g_product.tables[0];
    d.media_removed_table = g_product.tables[1];
    d.cancel_table = g_product.tables[2];
    d.eject_table = g_product.tables[3];
}

// Boots and lets processor kP run `table` (or one step that succeeds) for
// every command.
inline void Boot(const MDH_SequenceStep* table = nullptr) {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    MDH_ProcessorData& d = MDH_Processors[kP];
    g_product = {MDH_ProcessorTable[kP].handler,
                 MDH_ProcessorTable[kP].suspend_hook,
                 {d.release_table, d.media_removed_table, d.cancel_table, d.eject_table}};
    g_table = table != nullptr ? table : kPlainTable;
    MDH_ProcessorTable[kP].handler = TableHandler;
    MDH_ProcessorTable[kP].suspend_hook = nullptr;
    d.release_table = d.media_removed_table = d.cancel_table = d.eject_table = nullptr;
    for (Script& s : g_steps)
        s = Script{};
    g_trace.clear();
    g_answers.clear();
}

inline u16 Send(MDS_Arguments* arguments = nullptr, u16 code = 7401, u16 p = kP) {
    return MDHCORE_CommandSend(p, code, nullptr, Record, arguments);
}

inline void Settle() {
    firmware_test::RunUntilIdle();
}

// Exactly one final answer, and every message back in the pool.
inline void ExpectOneAnswerAndPool(u16 pool_start) {
    EXPECT_EQ(Finals(), 1);
    EXPECT_EQ(PoolFree(), pool_start);
}

} // namespace mdh_test
