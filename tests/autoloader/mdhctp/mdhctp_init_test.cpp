// The autoloader's start-up: its kernel objects, the I/O points bound by
// name, the motors programmed from their parameters (and the settings a
// motor refuses reported), the status groups by the machine's options, the
// latches, the balancer interrupts, the statistics and the light groups.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "mdhctp_fixture.h"
#include "support/error_list.h"
#include "support/stepper_board.h"

namespace {

using namespace mdhctp_test;

// Builds the compared name from at most NU_MAX_NAME characters, so a kernel name that fills its
// field without a terminator still compares exactly against the expected text.
std::string NameOf(const char* kernel_name) {
    return std::string(kernel_name, strnlen(kernel_name, NU_MAX_NAME));
}

TEST(MdhctpInit, KernelObjects) {
    Boot();
    struct Semaphore {
        NU_SEMAPHORE* semaphore;
        const char* name;
    };
    // The bay and exit records are filled, so their semaphores are free.
    const Semaphore semaphores[] = {
        {&MDHCTP_BaySemaphores[0], "MDHBay1"}, {&MDHCTP_BaySemaphores[1], "MDHBay2"},
        {&MDHCTP_BaySemaphores[2], "MDHBay3"}, {&MDHCTP_BaySemaphores[3], "MDHBay4"},
        {&MDHCTP_ExitSemaphore, "MDHExit"},    {&MDHCTP_CassetteSemaphore, "MDHCass"},
        {&MDHCTP_PlenumSemaphore, "MDHFP"},
    };
    // Every listed semaphore must carry its expected name, a count of 1 and FIFO suspension;
    // ASSERT stops this test at the first object the kernel does not recognise.
    for (const Semaphore& s : semaphores) {
        CHAR name[NU_MAX_NAME + 1] = {};
        UNSIGNED count = 0, waiting = 0;
        OPTION suspend = 0;
        NU_TASK* first = nullptr;
        ASSERT_EQ(NU_Semaphore_Information(s.semaphore, name, &count, &suspend, &waiting, &first),
                  NU_SUCCESS);
        EXPECT_EQ(NameOf(name), s.name);
        EXPECT_EQ(count, 1u) << s.name;
        EXPECT_EQ(suspend, NU_FIFO) << s.name;
    }

    struct Timer {
        NU_TIMER* timer;
        const char* name;
        UNSIGNED id;
        UNSIGNED initial;
        OPTION enabled;
    };
    // Each row holds the expected name, the id passed to the expiry routine, the initial ticks and
    // the enable state. Only the media timer, at index 0, is started at boot; indexes 1 and 2 are
    // not checked here.
    const Timer timers[] = {
        {&MDHCTP_BuzzerTimer, "MDHBUZZ", 1, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[0].timer, "MDHMEDLD", 0, 360000, NU_ENABLE_TIMER},
        {&MDHCTP_Timers[3].timer, "MDHDRLCK", 3, 36000, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[4].timer, "MDHSSR", 4, 160, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[5].timer, "MDHDRVAC", 5, 60, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[6].timer, "MDHFTAIR", 6, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[7].timer, "MDHPROC", 7, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[8].timer, "MDHSSEJ", 8, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[9].timer, "MDHPCKMO", 9, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[10].timer, "MDHREG", 10, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[11].timer, "MDHPCKSL", 11, 1, NU_DISABLE_TIMER},
        {&MDHCTP_Timers[12].timer, "MDHHDTMR", 12, 1, NU_DISABLE_TIMER},
    };
    for (const Timer& t : timers) {
        CHAR name[NU_MAX_NAME + 1] = {};
        OPTION enabled = 0;
        // reschedule starts at 9 rather than 0, so the later check for 0 fails if the call leaves
        // it unwritten.
        UNSIGNED expirations = 0, id = 0, initial = 0, reschedule = 9;
        ASSERT_EQ(
            NU_Timer_Information(t.timer, name, &enabled, &expirations, &id, &initial, &reschedule),
            NU_SUCCESS);
        EXPECT_EQ(NameOf(name), t.name);
        EXPECT_EQ(id, t.id) << t.name;
        EXPECT_EQ(initial, t.initial) << t.name;
        EXPECT_EQ(reschedule, 0u) << t.name;
        EXPECT_EQ(enabled, t.enabled) << t.name;
    }
    // Five hours after the start the media timer's flag is set; nothing else
    // runs or reads true.
    UNSIGNED remaining = 0;
    // Remaining time plus the elapsed clock equals the initial 360000 ticks only if the timer was
    // armed at clock zero. So this checks that it started with the boot and not on some later
    // event.
    ASSERT_EQ(NU_Get_Remaining_Time(&MDHCTP_Timers[0].timer, &remaining), NU_SUCCESS);
    EXPECT_EQ(remaining + NU_Retrieve_Clock(), 360000u);
    // Ids 0 to 20 all read false. This includes id 0, the media timer, whose expiry is still far
    // off right after boot.
    for (u16 id = 0; id < 21; ++id)
        EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(id)) << id;

    CHAR name[NU_MAX_NAME + 1] = {};
    VOID* start = nullptr;
    UNSIGNED size = 0, available = 0, messages = 0, message_size = 0, waiting = 0;
    OPTION type = 0, suspend = 0;
    NU_TASK* first = nullptr;
    // The drum queue must hold 8 fixed-size messages of one word each, with waiting tasks resumed
    // in FIFO order.
    ASSERT_EQ(NU_Queue_Information(&MDHCTP_DrumQueue, name, &start, &size, &available, &messages,
                                   &type, &message_size, &suspend, &waiting, &first),
              NU_SUCCESS);
    EXPECT_EQ(NameOf(name), "MDHDRMQ");
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, NU_FIXED_SIZE);
    EXPECT_EQ(message_size, 1u);
    EXPECT_EQ(suspend, NU_FIFO);
}

// Every point and group is bound to what the I/O tables call it, whatever
// the case of the name; "FET_SensorPVAC" is spelt "FET_SensorPVac" there.
TEST(MdhctpInit, PointsAndGroupsAreBoundByNameWhateverTheCase) {
    Boot();
    u16 points = 0, groups = 0;
    // The binding table ends at the first entry with a null name, the same terminator the death
    // test's tables use. Each entry is looked up with the same call the start-up uses, so its slot
    // in MDHCTP_Io must match the handle found.
    for (const MdhctpIoBinding* b = MDHCTP_IO_BINDINGS; b->name != nullptr; ++b) {
        IosPointHandle expected{};
        if (b->group) {
            ++groups;
            ASSERT_EQ(IOS_GroupHandleGet(b->name, &expected, false), 0) << b->name;
        } else {
            ++points;
            ASSERT_EQ(IOS_PointHandleGet(b->name, &expected, false), 0) << b->name;
        }
        EXPECT_EQ(MDHCTP_Io[b->slot].group, expected.group) << b->name;
        EXPECT_EQ(MDHCTP_Io[b->slot].point, expected.point) << b->name;
    }
    // These counts pin the size of the binding table. Adding or dropping a binding, or moving one
    // between point and group, must change them.
    EXPECT_EQ(points, 198);
    EXPECT_EQ(groups, 8);
    EXPECT_STREQ(MDHCTP_IO_BINDINGS[0].name, "AI_SystemPressure");
    const char* name = nullptr;
    // Reading the name back for the PVAC slot shows which spelling the I/O tables hold, so the
    // case-insensitive match is actually exercised.
    ASSERT_EQ(IOS_PointNameGet(MDHCTP_Io[MDHIO_FET_SensorPVAC], &name), 0);
    EXPECT_STREQ(name, "FET_SensorPVac");
}

// Each table starts with a valid binding, so the bind gets past it and stops at the entry the I/O
// tables lack. EXPECT_EXIT runs each block in a child process.
TEST(MdhctpInitDeathTest, AMissingPointOrGroupStopsTheStartUpNamingIt) {
    static const MdhctpIoBinding missing_point[] = {
        {false, "PD_SensorClosed", MDHIO_PD_SensorClosed},
        {false, "PD_SensorAjar", MDHIO_PD_SensorOpen},
        {false, nullptr, MDHIO_COUNT},
    };
    static const MdhctpIoBinding missing_group[] = {
        {true, "AI_DVP_Vacuum", MDHIO_AI_DVP_Vac},
        {false, nullptr, MDHIO_COUNT},
    };
    // The pattern needs the error-code line first and the missing name somewhere after it. Code
    // 39503 is expected for a point and 39504 for a group.
    EXPECT_EXIT(
        {
            Boot();
            MDHCTPINIT_IoBind(missing_point);
        },
        ::testing::ExitedWithCode(1), "Error Code = 39503[^\n]*\n(.|\n)*PD_SensorAjar");
    EXPECT_EXIT(
        {
            Boot();
            MDHCTPINIT_IoBind(missing_group);
        },
        ::testing::ExitedWithCode(1), "Error Code = 39504[^\n]*\n(.|\n)*AI_DVP_Vacuum");
}

// ---- Motors -------------------------------------------------------------------------------------

u32 Register(u16 board, u16 base, u16 offset) {
    // base + offset is computed in int and cast back to u16, the width the register address takes.
    return stepper_board::Get(board, static_cast<u16>(base + offset));
}

// On an autoloader every motor is fitted: each is programmed from its
// parameters. A setting a motor refuses is not ignored: it is reported once
// the tasks run, naming the motor (here a micro-step rate stored past the
// checks, as a store from an older firmware could hold it).
TEST(MdhctpInit, MotorsAreProgrammedAndRefusalsReported) {
    stepper_board::Attach();
    // The setup stores the autoloader and MCU options and the value 3 for parameter 4503. It
    // returns true only if all three stores succeed.
    firmware_test::BootAfter([] {
        const u16 three = 3;
        return PRDCTPUTIL_OptionNvsSet(PRD_OPT_AUTOLOADER, true) == 0 &&
               PRDCTPUTIL_OptionNvsSet(PRD_OPT_MCU, true) == 0 &&
               PRM_ParameterStore(4503, &three, sizeof three) == 0;
    });
    // Two steps let the tasks run, which is when the refused setting is reported on the console
    // captured next.
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();

    struct Motor {
        MdhctpMotor motor;
        const char* name;
        u16 processor;
    };
    const Motor motors[] = {
        {MDHCTP_MOTOR_ZSTAGE, "ZStage", 4},        {MDHCTP_MOTOR_FETCHER, "Fetcher", 2},
        {MDHCTP_MOTOR_LOAD_TABLE, "LoadTable", 3}, {MDHCTP_MOTOR_UNLOAD_TABLE, "UnloadTable", 5},
        {MDHCTP_MOTOR_EJECTOR, "Ejector", 6},
    };
    for (const Motor& m : motors) {
        const MDH_StepperMotion& motion = MDHCTP_Steppers[m.motor];
        EXPECT_STREQ(motion.name, m.name);
        EXPECT_EQ(motion.processor, m.processor) << m.name;
        // Each motion record points at the handle slot with its own motor's index, and that slot
        // must hold the handle SMC resolves from the motor's name.
        EXPECT_EQ(motion.motor, &MDHCTP_MotorHandles[m.motor]) << m.name;
        SmcMotorHandle handle = 0;
        ASSERT_EQ(SMC_MotorIdGet(m.name, &handle), 0);
        EXPECT_EQ(MDHCTP_MotorHandles[m.motor], handle) << m.name;
    }
    // Gain (register 13) in mA and the micro-step divisor (register 3, 32 /
    // rate).
    EXPECT_EQ(Register(0x30, 0x720, 13), 400u);  // ZStage 0.4
    // A micro-step rate of 4 gives 32 / 4 = 8 in register 3. A gain of 0.4 is written to register
    // 13 as 400.
    EXPECT_EQ(Register(0x30, 0x720, 3), 8u);     // ZStage 4
    EXPECT_EQ(Register(0x30, 0x700, 13), 5000u); // Fetcher 5
    EXPECT_EQ(Register(0x31, 0x720, 13), 2800u); // LoadTable 2.8
    EXPECT_EQ(Register(0x31, 0x720, 3), 8u);
    EXPECT_EQ(Register(0x32, 0x720, 13), 2800u); // UnloadTable 2.8
    EXPECT_EQ(Register(0x31, 0x700, 13), 5000u); // Ejector 5
    EXPECT_EQ(Register(0x31, 0x700, 3), 8u);
    // The refused rate leaves the Fetcher's register 3 at 0, so a refusal must not write a partial
    // or default divisor.
    EXPECT_EQ(Register(0x30, 0x700, 3), 0u); // Fetcher 3: refused, never written

    std::vector<std::string> reported;
    // Slots whose code reads 0 are empty. The list must come out as exactly one entry, so any
    // other refusal or duplicate report fails the test.
    for (u8 i = 0; i < ERR_INIT_FAILURES; ++i) {
        u16 code = 0;
        ERR_InitFailureGet(i, &code);
        if (code != 0)
            reported.push_back(std::to_string(ERR_ParamErrorCodeGet(code)) + " " +
                               error_list_test::Text(code));
    }
    EXPECT_EQ(reported,
              (std::vector<std::string>{"40010 Invalid micro step rate specified [Fetcher]"}));
    EXPECT_NE(shown.find("Invalid micro step rate specified"), std::string::npos) << shown;
}

// ---- Status groups by option ------------------------------------------------------------------

struct Machine {
    // what labels the test instance, options are set true in NVS before boot, hood lists the
    // expected Hood panel members in order, and lock_solenoid says whether the Lock solenoid group
    // should exist.
    const char* what;
    std::vector<u16> options;
    std::vector<const char*> hood;
    bool lock_solenoid;
};

// Lets gtest print a machine by its label instead of as raw bytes.
void PrintTo(const Machine& m, std::ostream* os) {
    *os << m.what;
}

class MdhctpStatusGroups : public ::testing::TestWithParam<Machine> {};

TEST_P(MdhctpStatusGroups, AreRegisteredWithTheirMembersByOption) {
    const Machine& m = GetParam();
    // The boot setup lambda captures nothing, so it reaches the options through this static, which
    // is reassigned for each machine.
    static std::vector<u16> s_options;
    s_options = m.options;
    firmware_test::BootAfter([] {
        for (u16 key : s_options) {
            if (PRDCTPUTIL_OptionNvsSet(key, true) != 0)
                return false;
        }
        return true;
    });
    struct Group {
        const char* name;
        std::vector<const char*> members;
        std::vector<u16> codes;
    };
    std::vector<u16> hood_codes = {35780, 35781};
    // The codes are cut to the hood's size. One member keeps {35780}; two members keep {35780,
    // 35781}.
    hood_codes.resize(m.hood.size());
    const std::vector<Group> groups = {
        {"Slipsheet bin", {"SSR_SensorBinPresence"}, {45814}},
        {"MCU Motor", {"MCU_MotorRunDrive"}, {35782}},
        {"Door", {"SAF_PanelSSBinClosed", "BC_SensorClosed"}, {35781, 35781}},
        {"Picker Slider", {"PK_SensorSliderRetracted"}, {35781}},
        {"Hood panel", m.hood, hood_codes},
    };
    for (const Group& g : groups) {
        SST_StatusGroup* handle = nullptr;
        ASSERT_EQ(SST_GroupFind(g.name, &handle), 0) << g.name;
        // ASSERT on the count prevents the loop below from indexing past the registered members.
        ASSERT_EQ(handle->member_count, g.members.size()) << g.name;
        EXPECT_NE(handle->callback, nullptr) << g.name;
        for (size_t i = 0; i < g.members.size(); ++i) {
            const PRD_StatusGroupMember& member = handle->members[i];
            EXPECT_STREQ(member.io_name, g.members[i]) << g.name;
            EXPECT_EQ(member.code, g.codes[i]) << g.name;
            EXPECT_EQ(member.high, 1u);
            EXPECT_EQ(member.low, 1u);
            EXPECT_EQ(member.order, 1);
        }
    }
    SST_StatusGroup* lock = nullptr;
    // Among the four machines, only the autoloader without the MCU bypass option registers this
    // group. lock stays null when the find fails, which skips the member checks.
    EXPECT_EQ(SST_GroupFind("Lock solenoid", &lock) == 0, m.lock_solenoid) << m.what;
    if (lock != nullptr) {
        ASSERT_EQ(lock->member_count, 1);
        EXPECT_STREQ(lock->members[0].io_name, "SAF_LockSolenoidClosed");
        EXPECT_EQ(lock->members[0].code, 35780);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MdhctpStatusGroups,
    ::testing::Values(Machine{"default", {}, {"SAF_PanelRearHoodClosed"}, false},
                      Machine{
                          "autoloader", {PRD_OPT_AUTOLOADER}, {"SAF_PanelRearHoodClosed"}, true},
                      Machine{"autoloader with 530",
                              {PRD_OPT_AUTOLOADER, PRD_OPT_MCU_BYPASS},
                              {"SAF_PanelRearHoodClosed", "FH_SensorClosed"},
                              false},
                      Machine{"530 alone",
                              {PRD_OPT_MCU_BYPASS},
                              {"SAF_PanelRearHoodClosed", "FH_SensorClosed"},
                              false}),
    [](const ::testing::TestParamInfo<Machine>& info) {
        // Test names accept only letters, digits and underscores, so "autoloader with 530" becomes
        // "autoloader_with_530".
        std::string name = info.param.what;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- Latches, balancer, statistics, lights -----------------------------------------------------

void Interrupt(u16 bits) {
    // Sets the pending bits, raises the LCA vector, then runs until idle, so the handler and
    // anything it wakes finish before the caller checks results.
    HOST_LcaIrqPendingSet(bits);
    HOST_InterruptRaise(LCA_VECTOR);
    firmware_test::RunUntilIdle();
}

// The plate-length latches are set up disabled on their sensors; a latch
// gives its drum position in millidegrees (20000 counts a turn).
TEST(MdhctpInit, PlateLengthLatches) {
    Boot();
    struct Latch {
        u16 latch;
        u16 sensor;
    };
    // enabled and rising start true, so a getter that writes nothing fails the false checks that
    // follow.
    for (const Latch& l : {Latch{13, 7}, Latch{14, 6}, Latch{15, 15}}) {
        u16 sensor = 0;
        bool enabled = true, rising = true;
        ASSERT_EQ(LCA_LatchSensorGet(l.latch, &sensor), 0);
        EXPECT_EQ(sensor, l.sensor) << l.latch;
        LCA_LatchEnableGet(l.latch, &enabled);
        EXPECT_FALSE(enabled) << l.latch;
        LCA_LatchEdgeGet(l.latch, &rising);
        EXPECT_FALSE(rising) << l.latch;
    }
    // Each latch takes 16 bytes in the block, and its count sits at byte offset 8.
    // Read-modify-write keeps latch 14's other control bits.
    const u32 word = HOST_BoardRead32(HostBoardBlock::LcaLatch, 14 * 16);
    HOST_BoardWrite32(HostBoardBlock::LcaLatch, 14 * 16, word | 0x06); // enabled, latched
    HOST_BoardWrite32(HostBoardBlock::LcaLatch, 14 * 16 + 8, 5000);
    Interrupt(0x0001);
    // A count of 5000 is a quarter of 20000, so it gives 90 degrees, stored as 90000. Latch 14
    // maps to index 1 between 13 and 15. The other two latches were not written and stay 0.
    EXPECT_EQ(MDHCTP_LatchPositions[1], 90000u);
    EXPECT_EQ(MDHCTP_LatchPositions[0], 0u);
    EXPECT_EQ(MDHCTP_LatchPositions[2], 0u);
    // Other latches are not the autoloader's.
    MDHCTPUTIL_LatchCallback(12, 0, 20000);
    MDHCTPUTIL_LatchCallback(16, 0, 20000);
    EXPECT_EQ(MDHCTP_LatchPositions[1], 90000u);
}

TEST(MdhctpInit, BalancerInterruptsFillTheFreeSlotsOnly) {
    Boot();
    u16 successes = 0, failures = 0;
    // Entries 9 and 10 must name the home and away balancer handlers with masks 0x2000 and 0x4000.
    const LcaIrqEntry* table = LCA_IrqTableGet(&successes, &failures);
    EXPECT_STREQ(table[9].name, "MDHBALH");
    EXPECT_EQ(table[9].mask, 0x2000);
    EXPECT_STREQ(table[10].name, "MDHBALA");
    EXPECT_EQ(table[10].mask, 0x4000);
    // Neither balancer bit is set in the mask returned after boot.
    EXPECT_EQ(LCA_IrqMaskGet() & 0x6000, 0);

    MDH_BalancerSlots& s = MDHCTP_BalancerSlots;
    EXPECT_EQ(s.home[0], MDH_EmptyBalancerSlot);
    EXPECT_EQ(s.away[1], MDH_EmptyBalancerSlot);
    // One home interrupt fills only the first free home slot and leaves the away slots empty.
    Interrupt(0x2000);
    EXPECT_NE(s.home[0], MDH_EmptyBalancerSlot);
    EXPECT_EQ(s.home[1], MDH_EmptyBalancerSlot);
    EXPECT_EQ(s.away[0], MDH_EmptyBalancerSlot);
    // Marker values make any later overwrite of a taken slot visible.
    s.home[0] = 1111;
    Interrupt(0x2000);
    EXPECT_NE(s.home[1], MDH_EmptyBalancerSlot);
    s.home[1] = 2222;
    Interrupt(0x2000); // both taken: a third changes nothing
    EXPECT_EQ(s.home[0], 1111u);
    EXPECT_EQ(s.home[1], 2222u);
    // Away interrupts use their own slots, independent of the two full home slots.
    Interrupt(0x4000);
    EXPECT_NE(s.away[0], MDH_EmptyBalancerSlot);
    EXPECT_EQ(s.away[1], MDH_EmptyBalancerSlot);
}

TEST(MdhctpInit, StatisticsAndLightGroups) {
    Boot();
    // These statistic ids must be registered at start-up; id 308 must not be.
    for (u32 id : {300u, 303u, 307u, 345u, 350u, 354u}) {
        StaNode* node = nullptr;
        EXPECT_EQ(STA_StatisticFind(id, &node), 0) << id;
    }
    StaNode* node = nullptr;
    EXPECT_NE(STA_StatisticFind(308, &node), 0);
    // Both light groups exist and can be switched.
    EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(3), 0);
    EXPECT_EQ(MDHCTPUTIL_StartButtonLightSet(2), 0);
    // Distinct handles show the two light groups were registered separately, not bound to one
    // shared group.
    EXPECT_NE(MDHCTP_RegistrationLights, MDHCTP_StartButtonLight);
}

} // namespace
