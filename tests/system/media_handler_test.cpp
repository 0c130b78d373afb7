// The booted firmware's media handler: the processors' tasks, queues,
// semaphores and the master timer in the console's listings, and the
// engine answering a load and an unload.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "media/mdh/mdh.h"
#include "system/console_command.h"

namespace {

std::vector<u16> g_codes;

u16 Collect(MsgRecord* msg, void*) {
    u16 code = 0;
    MSG_StateGet(msg, &code);
    g_codes.push_back(code);
    MSG_Release(msg);
    return 0;
}

TEST(MediaHandler, ListingsShowTheProcessors) {
    console_command::BootQuiet();
    const std::string stacks = console_command::Run("memory stacks");
    for (const char* task : {"Cass", "Picker", "Fetcher", "LoadTb", "Engine", "UloadTb", "Ejector"})
        EXPECT_NE(stacks.find(task), std::string::npos) << task;
    const std::string queues = console_command::Run("memory queues");
    for (const char* queue :
         {"CASSCMDQ", "PICKCMDQ", "FTCHCMDQ", "LDTBCMDQ", "ENGICMDQ", "ULTBCMDQ", "EJCTCMDQ"})
        EXPECT_NE(queues.find(queue), std::string::npos) << queue;

    // The semaphores and the master timer, from the kernel's own lists.
    std::vector<std::string> names;
    NU_SEMAPHORE* semaphores[256] = {};
    const UNSIGNED count = NU_Semaphore_Pointers(semaphores, 256);
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR name[NU_MAX_NAME + 1] = {};
        UNSIGNED current = 0, waiting = 0;
        OPTION suspend = 0;
        NU_TASK* first = nullptr;
        NU_Semaphore_Information(semaphores[i], name, &current, &suspend, &waiting, &first);
        names.push_back(name + std::string(current == 0 ? ":0" : ":1"));
    }
    for (const char* semaphore : {"CASSSUSP:0", "CASSSTAT:1", "ENGISUSP:0", "EJCTSTAT:1"})
        EXPECT_NE(std::find(names.begin(), names.end(), semaphore), names.end()) << semaphore;
    NU_TIMER* timers[64] = {};
    const UNSIGNED timer_count = NU_Timer_Pointers(timers, 64);
    bool master = false;
    for (UNSIGNED i = 0; i < timer_count; ++i) {
        CHAR name[NU_MAX_NAME + 1] = {};
        OPTION enable = 0;
        UNSIGNED expirations = 0, id = 0, initial = 0, reschedule = 0;
        NU_Timer_Information(timers[i], name, &enable, &expirations, &id, &initial, &reschedule);
        if (std::string(name) == "MDHMASTR")
            master = enable == NU_ENABLE_TIMER && initial == 1 && reschedule == 1;
    }
    EXPECT_TRUE(master);
}

// The manual machine's engine tables take simulated time (drum moves, the
// operator's waits, passed at once in simulation): the test lets time pass
// until the final answer. The load clears the drum's record as it prepares
// (5308) and puts up and takes down the plate prompt (5303, 5305); the unload
// the removal prompt (5304, 5305).
TEST(MediaHandler, TheEngineLoadsAndUnloads) {
    console_command::BootQuiet();
    constexpr u16 kEngine = 4;
    const auto answered = [] {
        for (int tick = 0; tick < 20000 && (g_codes.empty() || g_codes.back() != 1); ++tick)
            firmware_test::Advance(1);
    };
    ASSERT_EQ(MDHCORE_CommandSend(kEngine, 7670, nullptr, Collect, nullptr), 0);
    answered();
    EXPECT_EQ(g_codes, (std::vector<u16>{5308, 5303, 5306, 5305, 5307, 1}));
    EXPECT_TRUE(MDH_DrumLoadedGet());
    g_codes.clear();
    ASSERT_EQ(MDHCORE_CommandSend(kEngine, 7672, nullptr, Collect, nullptr), 0);
    answered();
    EXPECT_EQ(g_codes, (std::vector<u16>{5304, 5305, 5308, 1}));
    EXPECT_FALSE(MDH_DrumLoadedGet());
}

} // namespace
