// A protocol-0 head online for the core's tests: the scripted protocol-0 head
// of a type brought up in mode Binary (no baud rate or protocol switch),
// and completions recorded by the caller data word they came with.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_private.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"

namespace ehi_p0 {

using scripted_head::Be16;
using scripted_head::Be32;
using scripted_head::Head;
using scripted_head::P0Head;

// Baud rate and protocol negotiation off: the shortest bring-up.
inline void ShortSettings() {
    const u32 baud = 9600;
    PRM_ParameterSet(EHI_KEY_BAUD, &baud, sizeof baud);
    const u8 off = 0;
    PRM_ParameterSet(EHI_KEY_PROTOCOL, &off, 1);
}

inline bool Online() {
    return ehi_test::StateGet().state == EHI_STATE_ONLINE;
}

// Boots with the head on the port and brings it online; what the bring-up
// sent and printed is dropped.
inline void BringUp(Head& head, P0Head& p0, void (*settings)() = ShortSettings) {
    p0.Attach(head);
    ehi_test::Boot(&head, settings);
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_BINARY, EHI_TYPE_NONE));
    p0.StartUp();
    ASSERT_TRUE(head.RunUntil(Online, ehi_test::kBringUpTicks)) << console_test::Output();
    p0.commands.clear();
    console_test::Output();
}

// ---- Completions ---------------------------------------------------------------------------

struct Completion {
    int count = 0;
    u16 status = 0xFFFF;
    std::vector<u32> values; // the numbers that came after the context
    std::string text;        // a text or record that came with it
    std::vector<u8> bytes;   // a block that came with it
};

inline std::vector<Completion> g_done(64);

inline void Reset() {
    g_done.assign(64, Completion{});
}

inline Completion& Of(uword user) {
    return g_done[user];
}

inline void Done(u16 status, uword user) {
    ++g_done[user].count;
    g_done[user].status = status;
}

inline void Value(u16 status, uword user, u16 value) {
    Done(status, user);
    g_done[user].values = {value};
}

inline void Flag(u16 status, uword user, u8 flag) {
    Done(status, user);
    g_done[user].values = {flag};
}

inline void Info(u16 status, uword user, const HeadInfoRecord* info) {
    Done(status, user);
    g_done[user].values = {info->head_type,       info->firmware_build,    info->firmware_major,
                           info->firmware_minor,  info->firmware_revision, info->model,
                           info->media_block_size};
    g_done[user].text = info->serial_number;
}

inline void LaserInfo(u16 status, uword user, const WriteLaserInfoRecord* info) {
    Done(status, user);
    g_done[user].values = {info->state, info->setpoint, info->actual};
}

inline void Edge(u16 status, uword user, const EdgeInfoRecord* info) {
    Done(status, user);
    g_done[user].values = {info->over_media, info->edges, static_cast<u32>(info->delta_time)};
}

inline void Position(u16 status, uword user, u32 state, s16 sum, s16 difference, s16 error) {
    Done(status, user);
    g_done[user].values = {state, static_cast<u32>(sum), static_cast<u32>(difference),
                           static_cast<u32>(error)};
}

inline void TestState(u16 status, uword user, u32 state, u16 a, u16 b, u16 c) {
    Done(status, user);
    g_done[user].values = {state, a, b, c};
}

inline void Parameter(u16 status, uword user, u32 id, const void* value, u16 size) {
    Done(status, user);
    u32 number = 0;
    if (value != nullptr && size == 2) {
        u16 word = 0;
        std::memcpy(&word, value, 2);
        number = word;
    } else if (value != nullptr) {
        std::memcpy(&number, value, 4);
    }
    g_done[user].values = {id, number, size, value != nullptr ? 1u : 0u};
}

inline void Property(u16 status, uword user, u32 id, u16 index, const char* value) {
    Done(status, user);
    g_done[user].values = {id, index};
    g_done[user].text = value != nullptr ? value : "";
}

inline void Block(u16 status, uword user, const char* specifier, const u8* data, u16 length) {
    Done(status, user);
    g_done[user].text = specifier != nullptr ? specifier : "";
    g_done[user].bytes.assign(data, data + (data != nullptr ? length : 0));
}

// Calls `call` in a task; then lets the head answer until `user` has its
// completion (or `ticks` passed); the call's own status.
inline u16 Ask(Head& head, uword user, std::function<u16()> call, int ticks = 200) {
    const u16 status = ehi_test::Call(std::move(call));
    if (status == 0) {
        head.RunUntil([user] { return g_done[user].count > 0; }, ticks);
    }
    return status;
}

// The bytes of a packet as a string, for comparing with what the head got.
inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

} // namespace ehi_p0
