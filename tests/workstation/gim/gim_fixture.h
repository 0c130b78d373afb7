// The whole firmware in simulated time with a workstation on the simulated TCP connection, for
// the image commands: requests, answers, unsolicited status and the image-control state they
// leave behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic_private.h"
#include "workstation/wmd/wmd_fixture.h"

namespace gim_test {

using rcon_client::Bytes;
using rcon_client::Message;
using namespace wmd_test;
using rcon_client::kGroupEnd;
using rcon_client::kGroupStart;
using rcon_client::kImgCancel;
using rcon_client::kImgEnd;
using rcon_client::kImgParams;
using rcon_client::kImgStart;
using rcon_client::kQueryGroupAvail;
using rcon_client::kQueryImgAvail;
using rcon_client::kQueryImgErr;
using rcon_client::kQueryStatus;

// Boots with the dual-head option (and, when asked, the dual-plate option): two image tasks, one
// group of up to two images.
inline void BootDualHead(bool dual_plate = false) {
    firmware_test::BootAfter([dual_plate] {
        return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0 &&
               (!dual_plate || PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_PLATE, true) == 0);
    });
    HOST_TcpSimConnect();
    firmware_test::Advance(21); // the server's accept poll
    InFirmware([] { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); });
    firmware_test::ConsoleTake();
    HOST_TcpSimTake();
}

// A flush over the link, run to its end, so that images may start.
inline void FlushDone() {
    Send(rcon_client::Build(rcon_client::kCommand, rcon_client::kFlushStart, 1, {}));
    for (int tick = 0; tick < 3000 && g_mic.tasks[0].flush_status != nullptr &&
                       g_mic.tasks[0].flush_status->status == MIC_FLUSH_ACTIVE;
         ++tick)
        firmware_test::Advance(1);
    Send(rcon_client::Build(rcon_client::kCommand, rcon_client::kFlushEnd, 2, {}));
    ASSERT_EQ(g_mic.flush_complete, 1) << firmware_test::ConsoleTake();
    firmware_test::ConsoleTake();
    Take();
}

// Gives a started image its final parameters (an empty Img Params) and lets its job run until
// it is complete.
inline void ImageRunToEnd(std::uint16_t image_id, u8 task) {
    Send(rcon_client::Build(
        rcon_client::kCommand, rcon_client::kImgParams, 1,
        {static_cast<std::uint8_t>(image_id >> 8), static_cast<std::uint8_t>(image_id), 0, 12}));
    for (int tick = 0; tick < 8000 && g_gim.tasks[task].status.status != MIC_IMAGE_IMAGE_COMPLETE;
         ++tick)
        firmware_test::Advance(1);
    ASSERT_EQ(g_gim.tasks[task].status.status, MIC_IMAGE_IMAGE_COMPLETE)
        << firmware_test::ConsoleTake();
    Take();
}

struct Reply {
    std::uint16_t code = 0xFFFF; // 0: answered with data
    Bytes data;
    std::vector<Message> unsolicited;
    std::size_t answers = 0;
};

// Sends one command; its answers and the unsolicited messages sent meanwhile.
inline Reply Ask(std::uint16_t code, const Bytes& data = {}) {
    Take();
    Send(rcon_client::Build(rcon_client::kCommand, code, 1, data));
    Reply reply;
    for (const Message& m : Take()) {
        if (m.type == rcon_client::kUnsolicited) {
            reply.unsolicited.push_back(m);
            continue;
        }
        ++reply.answers;
        reply.code = m.code;
        reply.data = m.data;
    }
    return reply;
}

// An Img Start request: id, interval, then the entries {id, length, value...} at offset 13.
inline Bytes ImgStart(std::uint16_t image_id, std::uint8_t interval, std::uint8_t count,
                      const Bytes& entries, std::uint8_t offset = 13) {
    Bytes data = {static_cast<std::uint8_t>(image_id >> 8), static_cast<std::uint8_t>(image_id),
                  interval, count, offset};
    data.insert(data.end(), entries.begin(), entries.end());
    return data;
}

// A plate of 800 x 600 mm, 200 µm thick: enough for the image control to accept the start.
inline const Bytes kPlate = {32, 1, 9, 41, 2, 0x03, 0x20, 42, 2, 0x02, 0x58, 30, 1, 200};
inline constexpr std::uint8_t kPlateEntries = 4;

inline Bytes Id(std::uint16_t id) {
    return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// Leaves bytes 0x01 in every message buffer beyond what later requests fill, so that a read
// past a request finds well-formed entries (id 1, length 1, value 1; head 1, plate 1) and is
// not refused by chance.
inline void StaleBuffersFill() {
    for (int i = 0; i < 30; ++i)
        Ask(0x000B, Bytes(247, 0x01)); // "Loopback"
}

// How many image-control tasks are reserved.
inline int ReservedTasks() {
    int n = 0;
    for (u8 t = 0; t < g_mic.task_count; ++t)
        n += g_mic.tasks[t].reserved;
    return n;
}

} // namespace gim_test
