// The product layer in the booted firmware: option keys, the abort registry,
// the safety loop check, power sequencing and flyoff detection, driven
// through the I/O points as the sensors and relays would.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "board/ios/ios.h"
#include "board/lca/lca.h"
#include "framework/prm/prm.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/lca_model.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

// Pairs of (abort type, code) appended by the recording callbacks in the order the dispatcher
// calls them; tests compare this vector against their expected lists.
std::vector<std::pair<u32, u32>> g_calls;

void Record(u32 type, u32 code) {
    g_calls.emplace_back(type, code);
}

// Shifts the type by 100 so its calls can be told from Record's in one list: a USER dispatch shows
// as 19 from Record and 119 from here.
void RecordOther(u32 type, u32 code) {
    g_calls.emplace_back(type + 100, code);
}

// Sends the line with a carriage return, runs the firmware the given number of ticks so the
// command executes, and returns all console output gathered since the last take.
std::string Type(const std::string& line, UNSIGNED ticks = 1) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

// Starts at 0xFFFF so a failed read also fails any check against 0 or 1, beside the failed EXPECT.
u16 StoredFlyoff() {
    u16 value = 0xFFFF;
    EXPECT_EQ(PRM_ParameterGet(PRD_FLYOFF_KEY, &value, sizeof value), 0);
    return value;
}

// Relays that follow their outputs at once.
void EchoOn() {
    // Raising the feedback inputs before the outputs switch means each sequencing step finds its
    // echo already present.
    io_points::InputSet("SY_&MainPower", true);
    io_points::InputSet("DA_&Amplifier", true);
    io_points::InputSet("WL_&Power", true);
}

// The safety loop closed with every relay echoing: the supplies come on.
void PowerUp() {
    // 400 ticks covers the whole sequence timed in the echo test, where the laser comes on 120 to
    // 124 ticks after the amplifier.
    EchoOn();
    io_points::InputSet("SAF_MechSafeOK", true);
    firmware_test::Advance(400);
    ASSERT_TRUE(PRD_PowerSuppliesOnGet());
}

// The brake is on from start-up; the drum servo would release it.
void BrakeRelease() {
    IosPointHandle brake{};
    ASSERT_EQ(IOS_PointHandleGet("SAF_DrumBrake", &brake, false), 0);
    // Writes the brake output low and runs a tick so the point image shows it before the
    // assertion.
    IOS_OutputWrite(brake, false);
    firmware_test::Advance(1);
    ASSERT_FALSE(io_points::OutputGet("SAF_DrumBrake"));
}

// Sets pending bit 0x800 in the LCA model, raises the LCA vector and runs one tick so the firmware
// services the interrupt.
void FlyoffInterrupt() {
    HOST_LcaIrqPendingSet(0x800);
    HOST_InterruptRaise(LCA_VECTOR);
    firmware_test::Advance(1);
}

TEST(PrdctpOptions, KeysDecodeToBankAndBitAndBadBanksAreRefused) {
    firmware_test::Boot();
    // Key 288 is bank 1 bit 31; 256 lands on the same bit and 289 on bit 0.
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(PRD_OPT_LARGE_DRUM, true), 0);
    u8 set = 0;
    EXPECT_EQ(PRD_OptionGet(256, &set), 0);
    EXPECT_EQ(set, 1);
    // 257 and 289 decode to the same bit, so a bit set through one reads back through the other.
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(257, true), 0);
    EXPECT_EQ(PRD_OptionGet(289, &set), 0);
    EXPECT_EQ(set, 1);
    // This option was never set, so reading 0 shows the two writes touched only their own bits.
    EXPECT_EQ(PRD_OptionGet(PRD_OPT_MCU, &set), 0);
    EXPECT_EQ(set, 0);
    // Each key is refused by the reader and by both setters, and the refused read leaves the
    // output byte at its sentinel 7.
    for (u16 key : {100, 800, 0, 768}) {
        set = 7;
        EXPECT_EQ(PRD_OptionGet(key, &set), PRD_OPTION_INVALID) << key;
        EXPECT_EQ(set, 7) << key;
        EXPECT_EQ(PRDCTPUTIL_OptionBitSet(key, true), PRD_OPTION_INVALID) << key;
        EXPECT_EQ(PRDCTPUTIL_OptionNvsSet(key, true), PRD_OPTION_INVALID) << key;
    }
    // The diameter is checked after the large-drum bit was set in this boot.
    u32 diameter = 0;
    PRD_DrumDiameterGet(&diameter);
    EXPECT_EQ(diameter, 548000u);
    u8 bays = 9;
    EXPECT_EQ(PRD_CassetteBaysMaxCountGet(&bays), PRD_NOT_APPLICABLE);
}

// A stored option changes the stored word only: the active bit stays until
// the next reset.
TEST(PrdctpOptions, StoredOptionLeavesTheActiveBitAlone) {
    firmware_test::Boot();
    ASSERT_EQ(PRDCTPUTIL_OptionNvsSet(PRD_OPT_CHILLER, true), 0);
    u8 set = 0;
    EXPECT_EQ(PRDCTPUTIL_OptionNvsGet(PRD_OPT_CHILLER, &set), 0);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(PRD_OptionGet(PRD_OPT_CHILLER, &set), 0);
    EXPECT_EQ(set, 0);
    // The second bank's stored word holds only the chiller bit, 1 << 12 = 4096.
    u32 word = 0;
    ASSERT_EQ(PRM_ParameterGet(PRD_OPTIONS2_KEY, &word, sizeof word), 0);
    EXPECT_EQ(word, 1u << 12);
}

TEST(PrdctpAborts, DispatchCallsTheTypesFunctionsInOrderAndCodeZeroClears) {
    firmware_test::Boot();
    // Taken before this test registers anything, so it counts only the start-up registrations.
    u8 registered = 0; // the subsystems' own registrations
    PRD_AbortTableGet(&registered);
    // The null callback is refused and takes no slot, which the later count of registered + 3
    // confirms.
    EXPECT_EQ(PRD_AbortRegister("Null", PRD_ABORT_USER, nullptr), PRD_CALLBACK_INVALID);
    ASSERT_EQ(PRD_AbortRegister("First", PRD_ABORT_USER, Record), 0);
    ASSERT_EQ(PRD_AbortRegister("Drum", PRD_ABORT_DRUM, Record), 0);
    ASSERT_EQ(PRD_AbortRegister("Second", PRD_ABORT_USER, RecordOther), 0);
    u8 count = 0;
    PRD_AbortTableGet(&count);
    EXPECT_EQ(registered, 15);
    EXPECT_EQ(count, registered + 3);

    // Setting and clearing the user abort calls every USER function in registration order, first
    // with the code and then with 0. The DRUM registration is not called, and the ENGINE dispatch
    // reaches no recorder.
    EXPECT_EQ(PRD_UserAbortSet(), 0);
    PRDCTPCORE_UserAbortClear();
    EXPECT_EQ(PRD_AbortDispatch(PRD_ABORT_ENGINE, 1), 0);
    const std::vector<std::pair<u32, u32>> expected = {
        {19, 35779}, {119, 35779}, {19, 0}, {119, 0}};
    EXPECT_EQ(g_calls, expected);
}

TEST(PrdctpAbortsDeathTest, A26thRegistrationStopsTheFirmware) {
    // Fills the table from what start-up left up to PRD_ABORT_ENTRIES; one more registration must
    // end the process with exit code 1.
    EXPECT_EXIT(
        {
            firmware_test::Boot();
            u8 count = 0;
            PRD_AbortTableGet(&count);
            for (int i = count; i < PRD_ABORT_ENTRIES; ++i)
                PRD_AbortRegister("Some", PRD_ABORT_SYSTEM, Record);
            PRD_AbortRegister("One too many", PRD_ABORT_SYSTEM, Record);
        },
        ::testing::ExitedWithCode(1), "");
}

// The owners' registrations in start-up order, as the developer's listing
// shows them; each owner registers one function for all its types.
TEST(PrdctpAborts, StartUpRegistersTheFifteenFunctionsInOrder) {
    firmware_test::Boot();
    // The abort function listing is only reachable after developer access is granted.
    Type("access dev");
    const std::string shown = Type("safety abortfn");
    const std::vector<std::pair<std::string, u32>> expected = {
        {"Carriage", 0}, {"Carriage", 19}, {"Carriage", 8}, {"Carriage", 2},
        {"Plot", 0},     {"Plot", 19},     {"Head", 3},     {"Head Collision", 18},
        {"Drum", 0},     {"Drum", 19},     {"Drum", 4},     {"Drum", 2},
        {"MDH", 0},      {"MDH", 1},       {"MDH", 19},
    };
    // Each expected line is cut right after "0x" so the pointer digits, which vary, are not
    // compared.
    std::string listing = "Abort functions registered\n--------------------------\n";
    for (const auto& [name, type] : expected)
        listing += name + " registered type " + std::to_string(type) + " (function pointer 0x";
    std::string names = shown;
    // Drop the pointers' digits: "...0x0123abcd)\n" -> "...0x".
    for (std::size_t at = names.find("0x"); at != std::string::npos; at = names.find("0x", at + 2))
        names.erase(at + 2, names.find(")\n", at) + 2 - (at + 2));
    // The listing must be followed directly by the completion marker, so no extra entries may
    // appear.
    EXPECT_NE(names.find(listing + "*** Command Complete"), std::string::npos) << shown;

    // Over every pair, entries with the same name must share a function pointer and entries with
    // different names must not.
    u8 count = 0;
    const PRD_AbortEntry* table = PRD_AbortTableGet(&count);
    ASSERT_EQ(count, expected.size());
    for (u8 i = 0; i < count; ++i) {
        for (u8 j = 0; j < i; ++j) {
            const bool same_owner = std::string(table[i].name) == table[j].name;
            EXPECT_EQ(table[i].function == table[j].function, same_owner)
                << table[i].name << " " << table[j].name;
        }
    }
}

// Checks that the label appears first, so a changed layout fails loudly instead of reading as off;
// then reports whether the value is On.
bool BrakeShownOn() {
    const std::string shown = Type("brake");
    EXPECT_NE(shown.find("Drum brake is:          "), std::string::npos) << shown;
    return shown.find("Drum brake is:          On\n") != std::string::npos;
}

// The drum's abort function holds the brake while any abort of its types
// stands and releases it once all are cleared; other aborts leave it alone.
TEST(PrdctpAborts, TheDrumHoldsTheBrakeWhileAnyOfItsAbortsStands) {
    firmware_test::Boot();
    // A console abort sets the brake and clearing it releases it again.
    EXPECT_NE(Type("brake off", 5).find("The drum brake is now off"), std::string::npos);
    EXPECT_FALSE(BrakeShownOn());
    Type("abort", 5);
    EXPECT_TRUE(BrakeShownOn());
    Type("abort clear", 5);
    EXPECT_FALSE(BrakeShownOn());

    // Head and secondary aborts are not drum types, so the brake stays released.
    PRD_AbortDispatch(PRD_ABORT_HEAD, 35727);
    PRD_AbortDispatch(PRD_ABORT_SECONDARY, 45222);
    EXPECT_FALSE(BrakeShownOn());
    PRD_AbortDispatch(PRD_ABORT_DRUM, 35720);
    EXPECT_TRUE(BrakeShownOn());
    // Clearing console aborts leaves the dispatched drum abort standing.
    Type("abort", 5);
    Type("abort clear", 5);
    EXPECT_TRUE(BrakeShownOn()); // the drum abort still stands
    PRD_AbortDispatch(PRD_ABORT_FLYOFF, 45231);
    PRD_AbortDispatch(PRD_ABORT_DRUM, 0);
    EXPECT_TRUE(BrakeShownOn()); // and the flyoff
    PRD_AbortDispatch(PRD_ABORT_FLYOFF, 0);
    EXPECT_FALSE(BrakeShownOn());
}

TEST(PrdctpSafety, LoopCheckOrderAndKeySwitch) {
    firmware_test::Boot();
    const char* panels[] = {"SAF_PanelAwaySideClosed", "SAF_PanelRearHoodClosed",
                            "SAF_LockSolenoidClosed",  "SAF_PanelHomeSideClosed",
                            "SAF_PanelCenterClosed",   "SAF_TableCenterClosed"};
    const u16 codes[] = {35736, 35799, 45201, 35734, 45202, 45203};
    // One tick lets the inputs be sampled before the first check.
    firmware_test::Advance(1);
    // The check reports the first open panel in this order, so closing each one exposes the next
    // code; with all panels closed only the safety sense remains.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(PRD_SafetyLoopCheck(), codes[i]) << panels[i];
        io_points::InputSet(panels[i], true);
        firmware_test::Advance(1);
    }
    EXPECT_EQ(PRD_SafetyLoopCheck(), PRD_SAFETY_SENSE_OFF);
    io_points::InputSet("SAF_MechSafeOK", true);
    firmware_test::Advance(1);
    // With the mechanical safety input also set the loop is complete and the check returns 0.
    EXPECT_EQ(PRD_SafetyLoopCheck(), 0);

    // The key switch skips the panels but not the emergency stop.
    io_points::InputSet("SAF_PanelRearHoodClosed", false);
    io_points::InputSet("SAF_ServiceOverride", true);
    firmware_test::Advance(1);
    EXPECT_EQ(PRD_SafetyLoopCheck(), 0);
    // The emergency stop is still reported with the key switch on.
    io_points::InputSet("SAF_AbortSwitch", true);
    firmware_test::Advance(1);
    EXPECT_EQ(PRD_SafetyLoopCheck(), PRD_EMERGENCY_STOP);
}

// A point row shows its reading; a check row shows its code's description
// cut to 29 characters.
TEST(PrdctpSafety, HeadListAtTheConsole) {
    firmware_test::Boot();
    // Discards the start-up output so the search runs only over this command's reply.
    firmware_test::ConsoleTake();
    // Only this input is raised, so its row alone shows True among the point rows.
    io_points::InputSet("EH_&Cable", true);
    firmware_test::Advance(1);
    // Name padded to 30, flag, current value, error value, code. The flag shows "!" where the
    // current value equals the error value, e.g. SAF_MechSafeOK False against False.
    const std::string row = "%-30s  %-1s %-7s  %-5s  %-5u\n";
    char rows[7][80];
    std::snprintf(rows[0], 80, row.c_str(), "SAF_ServiceOverride", " ", "False", "True", 35721);
    std::snprintf(rows[1], 80, row.c_str(), "SAF_MechSafeOK", "!", "False", "False", 35720);
    std::snprintf(rows[2], 80, row.c_str(), "SAF_AbortSwitch", " ", "False", "True", 35724);
    std::snprintf(rows[3], 80, row.c_str(), "EH_&Cable", " ", "True", "False", 35725);
    std::snprintf(rows[4], 80, row.c_str(), "EH_&PowerCable", "!", "False", "False", 35726);
    std::snprintf(rows[5], 80, row.c_str(), "Head safety loop broken, chec", "!", "True", "True",
                  35727);
    std::snprintf(rows[6], 80, row.c_str(), "WL_&Power", "!", "False", "False", 35728);
    std::string expected = "Head Safe Current Status\n"
                           "------------------------\n"
                           "String                            Current  Error  Error\n"
                           "                                  Value    Value  Code \n" +
                           std::string(54, '-') + "\n";
    for (const auto& r : rows)
        expected += r;
    expected += "\n*** Command Complete\n";
    EXPECT_NE(Type("safety head").find(expected), std::string::npos);
}

TEST(PrdctpDoors, OnlyBothDoorsLockAndUnlock) {
    firmware_test::Boot();
    // Unlocking door 1 alone leaves the hood lock on.
    EXPECT_EQ(PRD_DoorsUnlock(1), 0);
    firmware_test::Advance(2);
    EXPECT_TRUE(io_points::OutputGet("SAF_HoodLock")); // locked from start-up
    EXPECT_EQ(PRD_DoorsUnlock(3), 0);
    firmware_test::Advance(2);
    EXPECT_FALSE(io_points::OutputGet("SAF_HoodLock"));
    // Locking 1 and then 2 separately does not add up to a lock; only 3 locks.
    PRD_DoorsLock(1);
    PRD_DoorsLock(2);
    firmware_test::Advance(2);
    EXPECT_FALSE(io_points::OutputGet("SAF_HoodLock"));
    PRD_DoorsLock(3);
    firmware_test::Advance(2);
    EXPECT_TRUE(io_points::OutputGet("SAF_HoodLock"));
    EXPECT_EQ(PRD_DoorsUnlock(3), 0);
    firmware_test::Advance(2);
    EXPECT_FALSE(io_points::OutputGet("SAF_HoodLock"));
}

// The relays echo each output as it shows on the wire: main power, the drum
// amplifier and, 100 ticks after the amplifier answered, the write laser.
TEST(PrdctpPower, EchoingRelaysComeOnInOrderWithTheGap) {
    firmware_test::Boot();
    // The loop is closed but no feedback is preset, so each output's first appearance can be
    // timed.
    io_points::InputSet("SAF_MechSafeOK", true);
    const char* outputs[] = {"SY_MainPower", "DA_Power", "EH_WriteLaserPower"};
    const char* feedbacks[] = {"SY_&MainPower", "DA_&Amplifier", "WL_&Power"};
    int on_tick[3] = {-1, -1, -1};
    // Each tick, any output that has just come on gets its feedback set once and its tick
    // recorded; the loop stops once the laser is on or 400 ticks pass.
    for (int tick = 1; tick <= 400 && on_tick[2] < 0; ++tick) {
        firmware_test::Advance(1);
        for (int i = 0; i < 3; ++i) {
            if (on_tick[i] < 0 && io_points::OutputGet(outputs[i])) {
                on_tick[i] = tick;
                io_points::InputSet(feedbacks[i], true);
            }
        }
    }
    ASSERT_GT(on_tick[0], 0);
    EXPECT_LT(on_tick[0], on_tick[1]);
    // 20 ticks' settling, the echo, then the 100-tick gap.
    EXPECT_GE(on_tick[2] - on_tick[1], 120);
    EXPECT_LE(on_tick[2] - on_tick[1], 124);
    // A few more ticks let the power-on flag and message follow the laser echo.
    firmware_test::Advance(5);
    EXPECT_TRUE(PRD_PowerSuppliesOnGet());
    EXPECT_NE(firmware_test::ConsoleTake().find("Power supplies are on!\n"), std::string::npos);

    // The loop opens: the flag drops and everything goes off.
    io_points::InputSet("SAF_MechSafeOK", false);
    // The flag is already down within 3 ticks of the loop opening.
    firmware_test::Advance(3);
    EXPECT_FALSE(PRD_PowerSuppliesOnGet());
    // The feedbacks are dropped too, and after 10 ticks every output must be off.
    for (const char* feedback : feedbacks)
        io_points::InputSet(feedback, false);
    firmware_test::Advance(10);
    for (const char* output : outputs)
        EXPECT_FALSE(io_points::OutputGet(output)) << output;
    EXPECT_NE(firmware_test::ConsoleTake().find("Power supplies going off!\n"), std::string::npos);
}

// Without echoes each step warns in turn and the supplies never count as on.
TEST(PrdctpPower, SilentRelaysWarnInOrderAndLeaveThePowerOff) {
    firmware_test::Boot();
    io_points::InputSet("SAF_MechSafeOK", true);
    // 600 ticks lets each step run out and warn in turn.
    firmware_test::Advance(600);
    EXPECT_FALSE(PRD_PowerSuppliesOnGet());
    const std::string shown = firmware_test::ConsoleTake();
    const size_t main = shown.find("main power relay did not activate");
    const size_t amp = shown.find("drum amp relay did not activate");
    const size_t laser = shown.find("write laser relay did not activate");
    ASSERT_NE(main, std::string::npos) << shown;
    ASSERT_NE(amp, std::string::npos) << shown;
    ASSERT_NE(laser, std::string::npos) << shown;
    EXPECT_LT(main, amp);
    EXPECT_LT(amp, laser);
    EXPECT_EQ(shown.find("Power supplies are on!"), std::string::npos) << shown;
}

TEST(PrdctpFlyoff, WithSuppliesOnItLatchesUntilThePanelIsOpenedAndClosed) {
    firmware_test::Boot();
    // Records the flyoff dispatches, which show as type 2 in the recorded pairs.
    ASSERT_EQ(PRD_AbortRegister("Drum", PRD_ABORT_FLYOFF, Record), 0);
    io_points::InputSet("SAF_PanelRearHoodClosed", true);
    io_points::InputSet("SAF_PanelAwaySideClosed", true);
    io_points::InputSet("SAF_&24V+", true);
    PowerUp();
    BrakeRelease();

    FlyoffInterrupt();
    // The drum's abort function, registered before this one, sets the brake
    // first.
    for (int tick = 0; tick < 10 && g_calls.empty(); ++tick)
        firmware_test::Advance(1);
    EXPECT_TRUE(io_points::OutputGet("SAF_DrumBrake"));
    EXPECT_EQ(PRD_FlyoffDetectedGet(), 1);
    const std::vector<std::pair<u32, u32>> raised = {{2, 45231}};
    EXPECT_EQ(g_calls, raised);
    // Further interrupts are ignored while latched.
    FlyoffInterrupt();
    // After 110 ticks the stored parameter shows the latch and no second dispatch has been
    // recorded.
    firmware_test::Advance(110);
    EXPECT_EQ(StoredFlyoff(), 1);
    EXPECT_EQ(g_calls, raised);
    EXPECT_NE(Type("flyoff").find("Flyoff detected:        True\n"
                                  "Flyoff detected, open back panel and remove media\n"),
              std::string::npos);

    // Opening the rear panel alone does not clear the latch; closing it again clears the flag and
    // the parameter and dispatches code 0.
    io_points::InputSet("SAF_PanelRearHoodClosed", false);
    firmware_test::Advance(10);
    EXPECT_EQ(PRD_FlyoffDetectedGet(), 1);
    io_points::InputSet("SAF_PanelRearHoodClosed", true);
    firmware_test::Advance(50);
    EXPECT_EQ(PRD_FlyoffDetectedGet(), 0);
    EXPECT_EQ(StoredFlyoff(), 0);
    const std::vector<std::pair<u32, u32>> cleared = {{2, 45231}, {2, 0}};
    EXPECT_EQ(g_calls, cleared);
}

// A flyoff with the supplies off raises nothing and the brake comes off again.
TEST(PrdctpFlyoff, WithSuppliesOffTheBrakeIsReleasedAndNothingLatches) {
    firmware_test::Boot();
    ASSERT_EQ(PRD_AbortRegister("Drum", PRD_ABORT_FLYOFF, Record), 0);
    // The supplies stay off here, so the flyoff must neither latch nor leave the brake set.
    BrakeRelease();
    FlyoffInterrupt();
    firmware_test::Advance(10);
    EXPECT_FALSE(io_points::OutputGet("SAF_DrumBrake"));
    EXPECT_EQ(PRD_FlyoffDetectedGet(), 0);
    EXPECT_EQ(StoredFlyoff(), 0);
    EXPECT_TRUE(g_calls.empty());
}

// "flyoff clear" during the judging wait is not undone by the task.
TEST(PrdctpFlyoff, AClearDuringTheWaitStaysCleared) {
    firmware_test::Boot();
    ASSERT_EQ(PRD_AbortRegister("Drum", PRD_ABORT_FLYOFF, Record), 0);
    io_points::InputSet("SAF_PanelRearHoodClosed", true);
    io_points::InputSet("SAF_PanelAwaySideClosed", true);
    PowerUp();
    FlyoffInterrupt();
    firmware_test::Advance(10);
    // The clear comes during the wait after the interrupt; the 200 ticks that follow must not
    // latch it again.
    EXPECT_NE(Type("flyoff clear").find("Flyoff cleared\n"), std::string::npos);
    firmware_test::Advance(200);
    EXPECT_EQ(PRD_FlyoffDetectedGet(), 0);
    EXPECT_EQ(StoredFlyoff(), 0);
    const std::vector<std::pair<u32, u32>> expected = {{2, 45231}, {2, 0}};
    EXPECT_EQ(g_calls, expected);
}

TEST(PrdctpFlyoff, BypassedSensorIgnoresTheInterrupt) {
    firmware_test::Boot();
    // Bypass is set on the flyoff sensor through the console; the interrupt then leaves the brake
    // released and nothing latched.
    EXPECT_NE(Type("scan PS_Flyoff bon").find("Bypass Set"), std::string::npos);
    PowerUp();
    BrakeRelease();
    FlyoffInterrupt();
    firmware_test::Advance(5);
    EXPECT_FALSE(io_points::OutputGet("SAF_DrumBrake"));
    EXPECT_EQ(PRD_FlyoffDetectedGet(), 0);
}

} // namespace
