// The whole firmware in simulated time with a workstation on the host port's simulated TCP
// connection, for the workstation link's tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/mop/mop.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/tcp.h"
#include "support/firmware.h"
#include "support/rcon_client.h"

namespace wmd_test {

using rcon_client::Bytes;
using rcon_client::Message;

inline constexpr INT kJobVector = NU_MAX_VECTORS - 2;
inline std::function<void()> g_job;

// Runs `job` in a firmware context (an interrupt), then lets the firmware settle.
inline void InFirmware(std::function<void()> job) {
    g_job = std::move(job);
    NU_Register_LISR(
        kJobVector, [](INT) { g_job(); }, nullptr);
    HOST_InterruptRaise(kJobVector);
    firmware_test::RunUntilIdle();
}

// Boots, connects the simulated workstation and opens the console at developer access.
inline void Boot() {
    firmware_test::Boot();
    HOST_TcpSimConnect();
    firmware_test::Advance(21); // the server's accept poll
    InFirmware([] { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); });
    firmware_test::ConsoleTake();
    HOST_TcpSimTake();
}

// Sends raw bytes and lets the server's receive poll and the link task run.
inline void SendRaw(const Bytes& bytes, UNSIGNED ticks = 4) {
    HOST_TcpSimSend(bytes.data(), bytes.size());
    firmware_test::Advance(ticks);
}

inline void Send(const Bytes& body) {
    SendRaw(rcon_client::Frame(body));
}

// Everything the firmware sent since the last take, as raw bytes.
inline std::string TakeRaw() {
    return HOST_TcpSimTake();
}

// Everything the firmware sent since the last take, decoded.
inline std::vector<Message> Take() {
    rcon_client::Decoder decoder;
    decoder.Feed(TakeRaw());
    std::vector<Message> messages;
    for (const Bytes& frame : decoder.frames)
        messages.push_back(rcon_client::Parse(frame));
    return messages;
}

// The answers (type 2 and 4) among what was sent since the last take.
inline std::vector<Message> Answers() {
    std::vector<Message> answers;
    for (const Message& m : Take())
        if (m.type != rcon_client::kUnsolicited)
            answers.push_back(m);
    return answers;
}

// Sends one command and returns its answers.
inline std::vector<Message> Command(std::uint16_t code, const Bytes& data = {},
                                    std::uint8_t sequence = 1) {
    Take();
    Send(rcon_client::Build(rcon_client::kCommand, code, sequence, data));
    return Answers();
}

// Types a console line and returns what it printed after the prompt and the echo.
inline std::string Type(const std::string& line) {
    firmware_test::ConsoleTake();
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    const std::string echo = "Tolvan ZRT>> " + line + "\n\r";
    return shown.starts_with(echo) ? shown.substr(echo.size()) : shown;
}

// Loopback data that tells the frames of a burst apart: the frame's index, then up to 39 bytes
// that the framing must escape, so that frames of many sizes cross the server's receives.
inline Bytes BlastData(int index) {
    Bytes data = {static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    for (int i = 0; i < index % 40; ++i)
        data.push_back(i % 2 == 0 ? 0x7E : 0x7D);
    return data;
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace wmd_test
