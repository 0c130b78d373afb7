// The booted firmware with the media scheduler running test action arrays on
// the seven processors, each of which runs a one-row step table scripted per
// command code; and clients that record what the scheduler answers them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "media/mds/mds_private.h"
#include "support/firmware.h"

namespace mds_test {

// ---- Clients ----------------------------------------------------------------------------------

struct Answer {
    void* data;
    u16 type;
    u16 code; // state code, or the error's code (parameterized errors resolved)
};
inline std::vector<Answer> g_answers;

inline u16 Record(MsgRecord* msg, void* data) {
    Answer a{data, 0, 0};
    MSG_TypeGet(msg, &a.type);
    MSG_StateGet(msg, &a.code);
    if (a.type == MSG_TYPE_ERROR)
        a.code = ERR_ParamErrorCodeGet(a.code);
    g_answers.push_back(a);
    MSG_Release(msg);
    return 0;
}

// The codes one client got, in order; its final answer is the last.
inline std::vector<u16> CodesOf(const void* data) {
    std::vector<u16> codes;
    for (const Answer& a : g_answers)
        if (a.data == data)
            codes.push_back(a.code);
    return codes;
}

inline int FinalsOf(const void* data) {
    int n = 0;
    for (const Answer& a : g_answers)
        if (a.data == data && (a.type == MSG_TYPE_ERROR || a.code == 1))
            ++n;
    return n;
}

// ---- Scripted processors ----------------------------------------------------------------------

// What a command code does when its processor runs it.
struct Act {
    std::vector<u16> controls; // control messages sent first
    bool hold = false;         // waits while set
    std::deque<bool> outcomes; // next results; empty: success
    u16 error = 0;             // recorded on failure
    u32 buttons = 0;
    int engine = -1;      // the media in the engine afterwards (-1: unchanged)
    bool release = false; // ends as released
    u32 flags = 0;        // processor flags set as it ends (how the command ends)
};
inline std::map<u16, Act> g_acts;
inline std::vector<std::pair<u16, u16>> g_started; // (processor, code) in start order
inline std::vector<std::pair<u16, int>> g_tables;  // (processor, button) alternate tables run
inline u16 g_code[MDH_PROCESSORS_MAX];

template <u16 P> bool Step() {
    Act& a = g_acts[g_code[P]];
    for (u16 c : a.controls)
        MDHCORE_ControlMessageSend(P, c);
    while (a.hold)
        NU_Sleep(1);
    // The media in the engine changes without a report of its own: the act's
    // control messages report it.
    if (a.engine >= 0) {
        const u16 engine = static_cast<u16>(a.engine);
        PRM_ParameterSet(505, &engine, sizeof engine);
    }
    if (a.release)
        MDHCORE_FlagSet(P, MDH_FLAG_RELEASED, true);
    if (a.flags != 0)
        MDHCORE_FlagSet(P, a.flags, true);
    bool ok = true;
    if (!a.outcomes.empty()) {
        ok = a.outcomes.front();
        a.outcomes.pop_front();
    }
    if (!ok)
        MDHCORE_ErrorSet(P, a.error, a.buttons);
    return ok;
}

template <u16 P, int B> bool ButtonStep() {
    g_tables.push_back({P, B});
    return true;
}

template <u16 P>
inline constexpr MDH_SequenceStep kTable[] = {
    {"Test: Run", Step<P>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

template <u16 P, int B>
inline constexpr MDH_SequenceStep kButtonTable[] = {
    {"Test: Button", ButtonStep<P, B>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

template <u16 P> bool Handler(MsgRecord* msg) {
    MSG_CmdCodeGet(msg, &g_code[P]);
    g_started.push_back({P, g_code[P]});
    MDH_ProcessorData& d = MDH_Processors[P];
    d.eject_table = kButtonTable<P, MDH_BUTTON_EJECT>;
    d.cancel_table = kButtonTable<P, MDH_BUTTON_CANCEL>;
    d.release_table = kButtonTable<P, MDH_BUTTON_RELEASE>;
    d.media_removed_table = kButtonTable<P, MDH_BUTTON_MEDIA_REMOVED>;
    return MDHCORE_CommandSequence(P, kTable<P>);
}

// A sender of command `C` to processor `P`.
template <u8 P, u16 C> u16 Send(void* data, MDS_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(P, C, data, callback, arguments);
}

// ---- Test routes ------------------------------------------------------------------------------

inline const MDS_ActionEntry* g_init = nullptr;
inline const MDS_ActionEntry* g_load = nullptr;
inline const MDS_ActionEntry* g_unload = nullptr;
inline const MDS_ActionEntry* g_other = nullptr; // bay, release, service, calibrate
inline bool (*g_initialized)(const MDS_Arguments*) = nullptr;

inline u16 Arrays(const MDS_Arguments*, const MDS_ActionEntry** init, const MDS_ActionEntry** load,
                  const MDS_ActionEntry** unload, u8* flag) {
    *init = g_init;
    *load = g_load;
    *unload = g_unload;
    if (flag != nullptr)
        *flag = 1;
    return 0;
}

inline u16 Other(const MDS_Arguments*, const MDS_ActionEntry** array, u8* flag) {
    *array = g_other;
    *flag = 1;
    return 0;
}

inline u16 NoAutoCalibrate(const MDS_Arguments*, const MDS_ActionEntry**, u32*, u8*) {
    return MDH_ERR_UNKNOWN_COMMAND;
}

inline bool Initialized(const MDS_Arguments* a) {
    return g_initialized == nullptr || g_initialized(a);
}

inline u16 Valid(MDS_Arguments) {
    return 0;
}

// ---- Boot -------------------------------------------------------------------------------------

inline u16 g_message_pool = 0;

inline u16 MessagesFree() {
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    return info.msg_free;
}

// The scripted processors replace the product's: their handlers, and no
// suspend hook of the product's changes the buttons a script offers.
template <u16... P> void HandlersSet(std::integer_sequence<u16, P...>) {
    ((MDH_ProcessorTable[P].handler = Handler<P>), ...);
    ((MDH_ProcessorTable[P].suspend_hook = nullptr), ...);
}

inline void Settle() {
    firmware_test::RunUntilIdle();
}

inline void Advance(UNSIGNED ticks) {
    firmware_test::Advance(ticks);
}

// Puts the test's processors and routes in place on a booted firmware.
inline void Script() {
    HandlersSet(std::make_integer_sequence<u16, MDH_PROCESSORS_MAX>{});
    MDS_Routes = {Arrays,
                  Other,
                  Other,
                  Other,
                  Other,
                  NoAutoCalibrate,
                  Other,
                  Other,
                  Initialized,
                  Valid,
                  MDH_MediaDefaultsSet};
    g_message_pool = MessagesFree();
}

// Boots; with `scripted` the processors and the routes are the test's.
inline void Boot(bool scripted = true) {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    if (scripted)
        Script();
    g_message_pool = MessagesFree();
}

// Warnings and errors reported, by code.
inline std::vector<u16> g_reports;
inline void ReportsRecord() {
    ERR_ReportHookSet([](u16 code, u16, const uword*) { g_reports.push_back(code); });
}

// A plate record as the defaults give it.
inline MDS_Arguments Plate() {
    MDS_Arguments a{};
    MDS_ArgumentsDefaultsSet(&a);
    return a;
}

inline void ExpectPoolsBack() {
    u16 media = 0, sequences = 0, arguments = 0;
    MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments);
    EXPECT_EQ(media, MDS_MEDIA_POOL);
    EXPECT_EQ(sequences, MDS_SEQUENCE_POOL);
    EXPECT_EQ(arguments, MDS_ARGUMENTS_POOL);
    EXPECT_EQ(MessagesFree(), g_message_pool);
    EXPECT_EQ(MDS_ScheduledMedia, nullptr);
    EXPECT_EQ(MDS_Sequences, nullptr);
}

inline std::vector<std::pair<u16, u16>> Started() {
    return g_started;
}

} // namespace mds_test
