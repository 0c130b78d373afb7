// Helpers for tests of the motion servers (drum servo, carriage) in the
// booted firmware: a completion callback that records the server's answers,
// interface calls made from a firmware task, waiting for answers, and
// console lines.
//
//     firmware_test::Boot();
//     ASSERT_EQ(server_test::Call_([] { return XXX_Command(server_test::Client(1),
//                                                           server_test::Record); }), 0);
//     ASSERT_TRUE(server_test::AnswersAwait(1));
//     EXPECT_EQ(server_test::g_answers.back(), server_test::Done(1, XXX_MSG_COMMAND));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "host/console.h"
#include "support/firmware.h"
#include "support/firmware_task.h"

namespace server_test {

inline const std::string kDone = "*** Command Complete\n";

// One answer of the server: the client data it came with, the message type
// and the state or error code.
struct Answer {
    int client;
    u16 type;
    u16 code;
    u16 cmd_code;
    bool operator==(const Answer&) const = default;
};

inline std::vector<Answer> g_answers;

inline u16 Record(MsgRecord* msg, void* data) {
    u16 type = 0;
    u16 code = 0;
    MSG_TypeGet(msg, &type);
    MSG_StateGet(msg, &code);
    g_answers.push_back(
        {static_cast<int>(reinterpret_cast<uword>(data)), type, code, msg->cmd_code});
    MSG_Release(msg);
    return 0;
}

// The client data of request n.
inline void* Client(int n) {
    return reinterpret_cast<void*>(static_cast<uword>(n));
}

inline Answer Done(int client, u16 cmd_code) {
    return {client, MSG_TYPE_STATE, 1, cmd_code};
}

inline Answer Failed(int client, u16 cmd_code, u16 code) {
    return {client, MSG_TYPE_ERROR, code, cmd_code};
}

// Runs an interface call in a firmware task and hands back its status.
template <class Call> u16 Call_(Call call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

// Moves the clock on until the server has given `count` answers, at most
// `limit` ticks; true when they came.
inline bool AnswersAwait(std::size_t count, unsigned limit = 200) {
    for (unsigned tick = 0; tick < limit && g_answers.size() < count; ++tick)
        firmware_test::Advance(1);
    return g_answers.size() >= count;
}

// Types a console line and returns what it printed until the next prompt
// (at most `ticks` ticks later), the echo left out.
inline std::string Type(const std::string& line, unsigned ticks = 60) {
    firmware_test::ConsoleTake();
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    std::string shown;
    for (unsigned tick = 0; tick < ticks; ++tick) {
        firmware_test::Advance(1);
        shown += firmware_test::ConsoleTake();
        if (shown.find("*** Command ") != std::string::npos ||
            shown.find("Error: ") != std::string::npos)
            break;
    }
    firmware_test::Advance(1);
    shown += firmware_test::ConsoleTake();
    const std::size_t echo = shown.find(line + "\n\r");
    if (echo != std::string::npos)
        shown.erase(0, echo + line.size() + 2);
    const std::size_t prompt = shown.find("Tolvan ZRT>> ");
    if (prompt != std::string::npos)
        shown.erase(prompt);
    return shown;
}

} // namespace server_test
