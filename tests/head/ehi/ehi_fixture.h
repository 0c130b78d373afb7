// Boots the head interface core with the stores, PRM, the link and the
// statistics, in simulated time, for the core's tests; with a scripted
// head, its pseudo-terminal is named as the head port first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/urt/urt.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/stg/stg.h"
#include "framework/stg/stg_fixture.h"
#include "framework/vbs/vbs.h"
#include "head/dtl/dtl.h"
#include "head/ehi/ehi.h"
#include "head/zeh/zeh_ops.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"
#include "workstation/rif/rif.h"

namespace ehi_test {

// Ticks a protocol-0 bring-up takes at most against the scripted head: its
// head memory comes in some 220 reads.
inline constexpr int kBringUpTicks = 2000;

// Every mode and state change the core reported, as "mode/state/type".
inline std::vector<std::string> g_changes;

inline void HeadChanged(u32 mode, u32 state, u32 type) {
    g_changes.push_back(std::to_string(mode) + "/" + std::to_string(state) + "/" +
                        std::to_string(type));
}

// A call that closes the link waits in its task for the frame on the line:
// the clock moves on, a tick at a time, until the call is back.
inline u16 Call(std::function<u16()> call) {
    static std::function<u16()> s_call;
    static u16 s_status;
    static bool s_done;
    s_call = std::move(call);
    s_status = 0xFFFF;
    s_done = false;
    console_test::InTask([] {
        s_status = s_call();
        s_done = true;
    });
    for (int tick = 0; !s_done && tick < 40; ++tick) {
        console_test::Advance(1);
    }
    return s_status;
}

// The ids of the statistics reported, with `statistics` on at boot.
inline std::vector<u32> g_statistics;

inline void StatisticReported(u16, void* buffer, u16) {
    const u8* data = static_cast<const u8*>(buffer) + RIF_BUFFER_HEADER_BYTES;
    g_statistics.push_back(static_cast<u32>(data[0] << 8 | data[1]));
    RIF_MsgMFree(buffer);
}

// `settings` runs after PRM is up (for the "ehi" group's values); with
// `statistics` the statistics and their reports are up too.
inline void Boot(const scripted_head::Head* head = nullptr, void (*settings)() = nullptr,
                 bool statistics = false) {
    static void (*s_settings)();
    static bool s_statistics;
    s_settings = settings;
    s_statistics = statistics;
    if (head != nullptr) {
        scripted_head::PortNamed(*head);
    }
    stg_test::EnterDirectory();
    console_test::Boot({}, [] {
        STG_Initialize(4096);
        const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
        const StgIndexConfig flash = {STG_STORE_FLASH, 2000};
        STG_Configure(STG_CONFIG_INDEX, &bbram);
        STG_Configure(STG_CONFIG_INDEX, &flash);
        PRM_Initialize();
        PRMMOP_CommandsRegister();
        MSG_Initialize();
        URT_Initialize();
        if (s_statistics) {
            RIF_Initialize(20);
            STA_Initialize();
            STA_ReportHookSet(StatisticReported);
        }
        DTL_Initialize();
        EHI_Initialize();
        VBS_Initialize();
    });
    if (s_settings != nullptr) {
        Call([] {
            s_settings();
            return u16{0};
        });
    }
    Call([] {
        EHICORE_CommunicationPort(scripted_head::PORT);
        EHICORE_HeadHandler(HeadChanged);
        return VBS_SubsystemLevelSet(EHI_SUBSYSTEM_ID, VBS_LEVEL_EXPERT);
    });
}

inline u16 Mode(u32 mode, u32 type) {
    return Call([=] { return EHICORE_HeadMode(mode, type); });
}

struct State {
    u32 mode;
    u32 state;
    u32 type;
    u16 protocol;
};

inline State StateGet() {
    State s{};
    EHICORE_HeadState(&s.mode, &s.state, &s.type, &s.protocol);
    return s;
}

// The protocol-0 head OnlineProtocol0 brings up. It answers every command
// (the head memory reads of the bring-up among them) until a test takes the
// line over with its own `on_frame`.
inline scripted_head::P0Head g_p0;

// The short bring-up of a protocol-0 head of `type` (no baud rate or
// protocol negotiation); the head answers every command with success, and
// each command it took is added to `seen`.
inline void OnlineProtocol0(scripted_head::Head& head, std::vector<std::string>* seen,
                            u8 type = 3) {
    g_p0 = scripted_head::P0Head();
    g_p0.type = type;
    g_p0.minor = 95;
    g_p0.Attach(head);
    head.on_frame = [seen](scripted_head::Head&, const scripted_head::Frame& f) {
        if (f.channel != 0 || f.data.size() < 2) {
            return;
        }
        seen->push_back(f.data);
        g_p0.Request(f.data);
    };
    Boot(&head, [] {
        const u32 baud = 9600;
        PRM_ParameterSet(5402, &baud, sizeof baud);
        const u8 off = 0;
        PRM_ParameterSet(5403, &off, 1);
    });
    ASSERT_EQ(0, Mode(EHI_MODE_BINARY, EHI_TYPE_NONE));
    g_p0.StartUp();
    ASSERT_TRUE(head.RunUntil([] { return StateGet().state == EHI_STATE_ONLINE; }, kBringUpTicks));
}

} // namespace ehi_test
