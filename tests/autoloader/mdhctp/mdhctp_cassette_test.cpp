// The cassette bays and the MCU position, and the cassette unit's actions
// with simulation off against the MCU model.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/prm/prm.h"
#include "mdhctp_cassette_fixture.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace cassette_test;

// ---- MCU position ----

struct Sensors {
    // At least four characters are needed, as SensorsSet reads indexes 0 to 3 with no length
    // check; any character but '1' leaves that sensor off.
    const char* pos; // Pos1..Pos4, '1' on
    // The three end-of-travel sensors (pick, lock/eject, load/unload), each written exactly as
    // given.
    bool pick, lock, load;
};

// Writes all seven MCU position inputs on every call, so a case's pattern never inherits a sensor
// left on by the previous case.
void SensorsSet(const Sensors& s) {
    static const char* const POS[] = {"MCU_SensorCassettePos1", "MCU_SensorCassettePos2",
                                      "MCU_SensorCassettePos3", "MCU_SensorCassettePos4"};
    // Character i drives sensor Pos(i+1), so "1100" turns on Pos1 and Pos2 only.
    for (int i = 0; i < 4; ++i)
        In(POS[i], s.pos[i] == '1');
    In("MCU_SensorCassettePickPos", s.pick);
    In("MCU_SensorLockEjectPos", s.lock);
    In("MCU_SensorLoadUnloadPos", s.load);
}

// The table expects the cassette number to be the count of Pos sensors on from Pos1 upward with no
// gap ("1110" gives 3), and 0 for a gapped or Pos1-off pattern ("1010", "0001"). One end sensor
// names the position, none gives UNKNOWN, and each listed pair of end sensors gives UNKNOWN or
// INVALID as its row states.
TEST(MdhctpCassette, McuPositionDecodesTheSensors) {
    struct Case {
        Sensors sensors;
        u32 cassette, position;
    };
    const Case cases[] = {
        {{"0000", true, false, false}, 0, MDHCTP_MCU_PICK},
        {{"1000", true, false, false}, 1, MDHCTP_MCU_PICK},
        {{"1100", false, true, false}, 2, MDHCTP_MCU_LOCK_EJECT},
        {{"1110", false, false, true}, 3, MDHCTP_MCU_LOAD_UNLOAD},
        {{"1111", false, false, false}, 4, MDHCTP_MCU_UNKNOWN},
        {{"1111", true, true, false}, 4, MDHCTP_MCU_UNKNOWN},
        {{"1100", true, false, true}, 2, MDHCTP_MCU_UNKNOWN},
        {{"1100", true, true, true}, 2, MDHCTP_MCU_INVALID},
        {{"1100", false, true, true}, 2, MDHCTP_MCU_INVALID},
        {{"1010", false, true, false}, 0, MDHCTP_MCU_LOCK_EJECT},
        {{"0001", true, false, false}, 0, MDHCTP_MCU_PICK},
    };
    // Simulation off, so the decoder reads the injected inputs rather than simulated values.
    Boot(false);
    for (const Case& c : cases) {
        SensorsSet(c.sensors);
        // Seeded with 9 so a call that writes nothing fails the check instead of matching a zero
        // expectation.
        u32 cassette = 9, position = 9;
        // The call returns 0 for every row, the INVALID patterns included; the verdict is carried
        // only in the outputs.
        EXPECT_EQ(MDHCTPCASSETTE_McuPositionGet(&cassette, &position), 0);
        EXPECT_EQ(cassette, c.cassette) << c.sensors.pos;
        EXPECT_EQ(position, c.position) << c.sensors.pos;
    }
    // The inputs still hold the last row ("0001", pick on), which decodes to cassette 0; getting
    // cassette 1 shows simulation ignores the Pos sensors.
    Simulate(true);
    u32 cassette = 9, position = 9;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    EXPECT_EQ(cassette, 1u);
    EXPECT_EQ(position, MDHCTP_MCU_PICK);
}

// By the table, only the "1100" lock/eject pattern with cassette 2 installed, or the gapped "1010"
// pattern whatever the presence, gives MDHCTP_ERR_PICK_UNSAFE; absence, the pick position, or no
// end sensor all return 0.
TEST(MdhctpCassette, PickPositionIsSafeOnlyWhereNoInstalledCassetteIsOpen) {
    struct Case {
        Sensors sensors;
        bool present2;
        u16 expected;
    };
    const Case cases[] = {
        {{"1100", false, true, false}, true, MDHCTP_ERR_PICK_UNSAFE},
        {{"1100", false, true, false}, false, 0},
        {{"1100", true, false, false}, true, 0},
        {{"1100", false, false, false}, false, 0},
        {{"0000", false, false, false}, true, 0},
        // An invalid pattern tells nothing about the forks: unsafe.
        {{"1010", false, false, false}, false, MDHCTP_ERR_PICK_UNSAFE},
    };
    Boot(false);
    for (const Case& c : cases) {
        // The util index is zero-based, so index 1 is cassette 2, the one "1100" decodes; presence
        // and position then describe the same cassette.
        ASSERT_TRUE(MDHCTPUTIL_CassettePresentSet(1, c.present2));
        SensorsSet(c.sensors);
        EXPECT_EQ(MDHCTPCASSETTE_PickPositionSafeCheck(), c.expected) << c.sensors.pos;
    }
}

// ---- Bays ----

MDH_BayRecord Contents() {
    // Every field gets a distinct value so each one's round trip through the bay parameters can be
    // told apart.
    MDH_BayRecord r{};
    r.state = 48;
    r.open_state = 2;
    r.plate_count = 25;
    r.media.media_index = 7;
    r.media.thickness = 300;
    r.media.mainscan_mm = 800;
    r.media.subscan_mm = 600;
    r.media.media_stacks = 2;
    return r;
}

// Bays passed to BayCallback, in call order; each case clears it before its update.
std::vector<u8> g_callbacks;
void BayCallback(u8 bay) {
    g_callbacks.push_back(bay);
}

TEST(MdhctpCassette, BayConfigurationStoresTheParametersTheRecordFollows) {
    Boot(true);
    const MDH_BayRecord contents = Contents();
    // Bay 3 is stored under parameter key 2, as the PRM_KeyRead below shows: the key is the bay
    // number minus one.
    ASSERT_EQ(MDH_BayConfigSet(3, &contents), 0);
    MDH_BayRecord r{};
    ASSERT_EQ(MDH_BayRecordGet(3, &r), 0);
    EXPECT_EQ(r.state, 48u);
    EXPECT_EQ(r.open_state, 2u);
    EXPECT_EQ(r.plate_count, 25);
    EXPECT_EQ(r.media.media_index, 7u);
    EXPECT_EQ(r.media.thickness, 300u);
    EXPECT_EQ(r.media.mainscan_mm, 800);
    // Only subscan_mm was given; the stored record derives micrometres from it, 600 mm giving
    // 600000.
    EXPECT_EQ(r.media.subscan_um, 600000u);
    // media_stacks was set to 2 but reads back 0, so the bay record does not keep it.
    EXPECT_EQ(r.media.media_stacks, 0);
    // One successful configuration leaves the change counter at 1.
    EXPECT_EQ(r.change_counter, 1);
    u32 index = 0;
    ASSERT_EQ(PRM_KeyRead(2101, 2, 0, &index), 0);
    EXPECT_EQ(index, 7u);

    // A parameter written on its own is what the bay record then shows.
    const u16 quantity = 11;
    // Key 2 of parameter 2102 (MediaQuantity, as the range cases name it) is bay 3's plate count,
    // so 11 written here is what the next record read shows.
    ASSERT_EQ(PRM_ElementSet(2102, 2, 0, &quantity, sizeof quantity), 0);
    ASSERT_EQ(MDH_BayRecordGet(3, &r), 0);
    EXPECT_EQ(r.plate_count, 11);
}

// A field outside its bay parameter's range is refused as the parameter
// itself refuses it: the range error names the parameter and its key.
TEST(MdhctpCassette, RefusedBayContentsLeaveTheBayWhole) {
    struct Case {
        const char* what;
        u8 bay;
        // Applied to an otherwise good record to push a single field out of range.
        void (*spoil)(MDH_BayRecord&);
        u16 expected;
        const char* name; // the parameter named by a range error
        // The parameter number the range error's second word must carry.
        u16 key;
    };
    // Bays 0 and 5 fall outside 1..4, and the scan lengths fail with MDH's own codes without
    // parameters; the other rows are refused by the bay parameters' own ranges.
    const Case cases[] = {
        {"bay 0", 0, [](MDH_BayRecord&) {}, MDH_ERR_BAY, nullptr, 0},
        {"bay 5", 5, [](MDH_BayRecord&) {}, MDH_ERR_BAY, nullptr, 0},
        {"short main scan", 1, [](MDH_BayRecord& r) { r.media.mainscan_mm = 10; }, MDH_ERR_MAINSCAN,
         nullptr, 0},
        {"long sub scan", 1, [](MDH_BayRecord& r) { r.media.subscan_mm = 2200; }, MDH_ERR_SUBSCAN,
         nullptr, 0},
        {"media index 0", 1, [](MDH_BayRecord& r) { r.media.media_index = 0; }, PRM_RANGE_INVALID,
         "MediaIndex", 2101},
        {"media index 65536", 1, [](MDH_BayRecord& r) { r.media.media_index = 65536; },
         PRM_RANGE_INVALID, "MediaIndex", 2101},
        {"501 plates", 1, [](MDH_BayRecord& r) { r.plate_count = 501; }, PRM_RANGE_INVALID,
         "MediaQuantity", 2102},
        {"thick media", 1, [](MDH_BayRecord& r) { r.media.thickness = 1001; }, PRM_RANGE_INVALID,
         "MediaThickness", 2103},
    };
    // Simulation on; bay 1 is configured once below as the baseline every refused case is compared
    // against.
    Boot(true);
    const MDH_BayRecord good = Contents();
    ASSERT_EQ(MDH_BayConfigSet(1, &good), 0);
    MDH_BayRecord before{};
    ASSERT_EQ(MDH_BayRecordGet(1, &before), 0);
    for (const Case& c : cases) {
        // Besides the spoiled field, state 64 and media index 9 differ from the stored values, so
        // any partial write before the refusal shows up in the checks below.
        MDH_BayRecord bad = Contents();
        bad.state = 64;
        bad.media.media_index = 9;
        c.spoil(bad);
        // The status may be parameterised, so it is compared only after ERR_ParamErrorGet resolves
        // it.
        u16 status = MDH_BayConfigSet(c.bay, &bad);
        uword words[ERR_ARG_WORDS] = {};
        // Rewrites status in place to the plain code and fills the argument words; the result
        // tells whether it carried parameters.
        const bool parameterised = ERR_ParamErrorGet(&status, words);
        EXPECT_EQ(status, c.expected) << c.what;
        if (c.name != nullptr) {
            ASSERT_TRUE(parameterised) << c.what;
            // Word 0 holds a pointer to the parameter's name, converted back to compare the text.
            EXPECT_STREQ(std::bit_cast<const char*>(words[0]), c.name) << c.what;
            EXPECT_EQ(words[1], c.key) << c.what;
        }
        // Bay 1 is checked even for the bay 0 and bay 5 cases, which must leave every configured
        // bay alone as well.
        MDH_BayRecord after{};
        ASSERT_EQ(MDH_BayRecordGet(1, &after), 0);
        EXPECT_EQ(after.state, before.state) << c.what;
        EXPECT_EQ(after.media.media_index, before.media.media_index) << c.what;
        EXPECT_EQ(after.plate_count, before.plate_count) << c.what;
        // An unchanged counter shows a refused call counts as no change.
        EXPECT_EQ(after.change_counter, before.change_counter) << c.what;
    }
}

// Traced from the table: ONE_MORE adds one (3 to 4), ONE_PLATE sets 1, FOUND_EMPTY and CLEARED set
// 0, PLATE_TAKEN subtracts one but stops at 0, and EMPTY_OFF leaves 3.
TEST(MdhctpCassette, BayStatusUpdatesCountPlatesAndCallBack) {
    struct Case {
        u8 kind;
        bool simulation;
        u16 count_before;
        u16 count;
        u8 empty;
    };
    const Case cases[] = {
        {MDHCTP_BAY_FOUND_EMPTY, false, 3, 0, 1}, {MDHCTP_BAY_CLEARED, false, 3, 0, 0},
        {MDHCTP_BAY_ONE_MORE, false, 3, 4, 0},    {MDHCTP_BAY_ONE_PLATE, false, 3, 1, 0},
        {MDHCTP_BAY_PLATE_TAKEN, false, 3, 2, 0}, {MDHCTP_BAY_PLATE_TAKEN, false, 1, 0, 0},
        {MDHCTP_BAY_PLATE_TAKEN, false, 0, 0, 0}, {MDHCTP_BAY_PLATE_TAKEN, true, 1, 0, 1},
        {MDHCTP_BAY_PLATE_TAKEN, true, 2, 1, 1},  {MDHCTP_BAY_EMPTY_OFF, false, 3, 3, 0},
    };
    Boot(false);
    MDH_BayStatusCallbackSet(BayCallback);
    for (const Case& c : cases) {
        Simulate(c.simulation);
        MDH_BayRecord contents = Contents();
        contents.plate_count = c.count_before;
        ASSERT_EQ(MDH_BayConfigSet(2, &contents), 0);
        // Bays are indexed from 0, so this is bay 2; the empty flag is forced on after
        // configuring, so each row's expected empty value shows whether the update clears it: only
        // FOUND_EMPTY and a plate taken in simulation leave it set.
        MDHCTP_Bays[1].empty = 1;
        g_callbacks.clear();
        ASSERT_EQ(MDHCTPCASSETTE_BayStatusUpdate(2, c.kind), 0);
        MDH_BayRecord r{};
        ASSERT_EQ(MDH_BayRecordGet(2, &r), 0);
        EXPECT_EQ(r.plate_count, c.count) << int(c.kind) << " " << c.count_before;
        EXPECT_EQ(r.empty, c.empty) << int(c.kind) << " " << c.count_before;
        u16 stored = 0xFFFF;
        // Key 1 is bay 2's MediaQuantity, so every update is also written through to the
        // parameter.
        ASSERT_EQ(PRM_KeyRead(2102, 1, 0, &stored), 0);
        EXPECT_EQ(stored, c.count);
        // Each kind, whatever its effect on the count, calls back exactly once with the bay
        // number.
        EXPECT_EQ(g_callbacks, std::vector<u8>{2});
    }
    // Bay 5 is refused; the code is resolved first in case it is parameterised.
    EXPECT_EQ(ERR_ParamErrorCodeGet(MDHCTPCASSETTE_BayStatusUpdate(5, 0)), MDH_ERR_BAY);
}

// ---- Actions with simulation off against the MCU model ----

// Boots with simulation off, the cart home and locked, the cassette locked
// in, nothing on the cart, and the lift at `level`.
void MachineReady(int level, bool boot = true) {
    // Loops that boot once pass false to reset only the machine state between cases.
    if (boot)
        Boot(false);
    In("MCU_SensorCartHome", true);
    In("MCU_SensorCartPark", false);
    In("MCU_SensorCassetteLockedCart1", false);
    In("MCU_SensorCassetteLockedCart2", false);
    // Drives written directly: lock on and eject off, which is the cassette-locked-in state the
    // actions start from.
    MDHCTP_OutputWrite(MDHIO_MCU_CassetteLockDrive, true);
    MDHCTP_OutputWrite(MDHIO_MCU_CassetteEjectDrive, false);
    // The model is started only after the inputs above, and five ticks let the firmware see its
    // sensors before any action runs.
    mcu_model::Start(level);
    firmware_test::Advance(5);
}

// The sensor a recorded parameterised error names.
std::string SensorOf(u16 raw) {
    // Words[1] holds a pointer to the sensor's name.
    uword words[8] = {};
    u16 value = raw;
    // A plain code gives an empty name, so the comparison fails instead of reading a null pointer.
    if (!ERR_ParamErrorGet(&value, words))
        return "";
    return std::bit_cast<const char*>(words[1]);
}

// Rows cover a move down from cassette 3's level, up from cassette 1's, a target already reached
// (the motor must not run) and a move to cassette 0.
TEST(MdhctpCassette, McuMovesToACassetteLevelFromAboveAndBelow) {
    struct Case {
        int from;
        u32 to;
        bool runs;
    };
    const Case cases[] = {
        {mcu_model::PickLevel(3), 2, true},
        {mcu_model::PickLevel(1), 2, true},
        {mcu_model::PickLevel(2), 2, false},
        {mcu_model::PickLevel(1), 0, true},
    };
    Boot(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        MachineReady(c.from, false);
        // RunTicks grows only while the modelled motor runs, so comparing before and after tells
        // whether the lift moved.
        const int before = mcu_model::RunTicks();
        EXPECT_EQ(RunAs(MDHCTP_CASSETTE, [&c] { return MDHCTPCASSETTE_McuToCassette(c.to); }), 1);
        EXPECT_EQ(mcu_model::RunTicks() > before, c.runs);
        u32 cassette = 9, position = 9;
        MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
        EXPECT_EQ(cassette, c.to);
        // Whatever the direction, the move must leave the motor drive off.
        EXPECT_FALSE(Out("MCU_MotorRunDrive"));
        // Stopped so the next row's MachineReady can restart the model at another level.
        mcu_model::Stop();
    }
}

TEST(MdhctpCassette, PickPositionMoveBringsTheBayUpFromBelow) {
    MachineReady(mcu_model::PickLevel(1));
    // Index 2 is cassette 3, the cassette of the bay these arguments name.
    ASSERT_TRUE(MDHCTPUTIL_CassettePresentSet(2, true));
    MDS_Arguments a = Arguments(3);
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_PickPositionMove, &a), 1);
    u32 cassette = 9, position = 9;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    EXPECT_EQ(cassette, 3u);
    EXPECT_EQ(position, MDHCTP_MCU_PICK);
    EXPECT_EQ(MDHCTP_McuAtPickPosition, 1);
    EXPECT_FALSE(Out("PL_PlateSeparatorDrive"));

    // Already there: no move.
    const int ticks = mcu_model::RunTicks();
    // Same arguments with the lift already at cassette 3's pick position: the motor's run count
    // must not change.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_PickPositionMove, &a), 1);
    EXPECT_EQ(mcu_model::RunTicks(), ticks);

    // A bay without a cassette is refused; a bay above 4 fails with its code.
    MDS_Arguments empty = Arguments(4);
    // Bay 4's cassette (index 3) was never marked present.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_PickPositionMove, &empty),
              MDHCTP_ERR_NOT_INSTALLED);
    MDS_Arguments five = Arguments(5);
    // Bay 5 lies past the four cassettes; BelowBayMove answers with this fixed code rather than
    // moving.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_BelowBayMove, &five), 40318);
    mcu_model::Stop();
}

TEST(MdhctpCassette, AJammedLiftTimesOutNamingItsSensorAndStops) {
    MachineReady(mcu_model::BelowLevel(2));
    mcu_model::Jam(true);
    // The jammed lift never reaches the pick sensor, so the step ends with this time-out code.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_McuUpToPick), 40312);
    // The raw answer keeps the error's parameters, which name the sensor that never arrived.
    EXPECT_EQ(SensorOf(FinalOf(MDHCTP_CASSETTE)->raw), "MCU_SensorCassettePickPos");
    EXPECT_FALSE(Out("MCU_MotorRunDrive"));
    mcu_model::Stop();
}

// A move to the pick position that stops part way (the lift jams) keeps the
// zone: the lift may stand where the picker reaches, so the picker's slider
// waits until the lift is stopped and the zone given back.
TEST(MdhctpCassette, APickMoveThatFailsAfterMovingKeepsTheZone) {
    // Each row is a pick move sent as a processor command together with the model level the lift
    // starts from.
    struct Case {
        u16 code;
        int from;
    };
    const Case cases[] = {
        {7425, mcu_model::BelowLevel(2)},
        {7426, mcu_model::PickLevel(2) + 40},
    };
    Boot(false);
    // Only the picker is simulated, so its slider's wait for the zone is all that matters for it.
    MDH_SimulationSet(MDHCTP_PICKER, 1);
    // Index 1 is cassette 2, the cassette of bay 2 used below.
    ASSERT_TRUE(MDHCTPUTIL_CassettePresentSet(1, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        MachineReady(c.from, false);
        MDS_Arguments a = Arguments(2);
        ASSERT_EQ(Send(MDHCTP_CASSETTE, c.code, &a), 0);
        // Advances one tick at a time, at most 100, until the lift has travelled at least 5 model
        // units, so the jam strikes mid-travel.
        for (int t = 0; t < 100 && std::abs(mcu_model::Level() - c.from) < 5; ++t)
            firmware_test::Advance(1);
        // Guards against the lift never moving, which would test the path that takes no zone at
        // all.
        ASSERT_GE(std::abs(mcu_model::Level() - c.from), 5);
        mcu_model::Jam(true);
        ASSERT_TRUE(Await(MDHCTP_CASSETTE));
        EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 40312);
        u32 owner = 0;
        MDHCTPCASSETTE_ZoneOwnerGet(&owner);
        // After the failure the cassette still holds the zone.
        EXPECT_EQ(owner, MDHCTP_ZONE_CASSETTE);

        ASSERT_EQ(Send(MDHCTP_PICKER, 7413), 0);
        firmware_test::Advance(100);
        // The picker command stays unanswered for 100 ticks while the cassette holds the zone.
        EXPECT_EQ(FinalOf(MDHCTP_PICKER), nullptr);
        // Command 7418, which gave the zone back in the processor tests, lets the picker command
        // finish within 100 ticks.
        ASSERT_EQ(Send(MDHCTP_CASSETTE, 7418), 0);
        ASSERT_TRUE(Await(MDHCTP_CASSETTE));
        ASSERT_TRUE(Await(MDHCTP_PICKER, 100));
        EXPECT_EQ(FinalOf(MDHCTP_PICKER)->code, 1);
        // Run to its answer so no picker command is still pending when the next row restarts the
        // model.
        ASSERT_EQ(Send(MDHCTP_PICKER, 7414), 0);
        ASSERT_TRUE(Await(MDHCTP_PICKER, 100));
        mcu_model::Stop();
    }
}

TEST(MdhctpCassette, ActuatorRowsTakeBypassesAndPlacesAlreadyReached) {
    // The lift starts at cassette 1's lock/eject level.
    MachineReady(mcu_model::LockEjectLevel(1));
    // Door open and closed again through the model.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_DoorOpen), 1);
    EXPECT_TRUE(Out("MCU_CassetteDoorOpenDrive"));
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_DoorClose), 1);
    EXPECT_FALSE(Out("MCU_CassetteDoorOpenDrive"));

    // Already locked: no wait at all.
    const UNSIGNED start = NU_Retrieve_Clock();
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_LockEngage), 1);
    EXPECT_LT(NU_Retrieve_Clock() - start, 10u);

    // A cart pin that never moves times out naming its sensor...
    mcu_model::Stop();
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_CartUnlock), 40311);
    // ...unless the sensor is bypassed.
    IosPointHandle up{}, down{};
    ASSERT_EQ(IOS_PointHandleGet("MCU_SensorCartLockingPinUp", &up, false), 0);
    ASSERT_EQ(IOS_PointHandleGet("MCU_SensorCartLockingPinDown", &down, false), 0);
    // Both pin sensors are bypassed, so the same step no longer waits on them and succeeds.
    IOS_PointBypassSet(up);
    IOS_PointBypassSet(down);
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_CartUnlock), 1);
    // The bypass skips only the wait; the pin drive is still switched on.
    EXPECT_TRUE(Out("MCU_CartPinUpDrive"));
}

TEST(MdhctpCassette, ACassetteIsLockedOrEjectedOnlyAtLockEject) {
    // The lift stands at pick, not at lock/eject.
    MachineReady(mcu_model::PickLevel(1));
    In("MCU_SensorCassetteIn", true);
    In("MCU_SensorCassetteOut", false);
    // Refused with this code; the outputs below show that neither the eject nor the lock drive was
    // touched.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_CassetteEject), 40322);
    EXPECT_FALSE(Out("MCU_CassetteEjectDrive"));
    EXPECT_TRUE(Out("MCU_CassetteLockDrive"));
    mcu_model::Stop();
}

TEST(MdhctpCassette, ValidationScanMarksTheCassettesItPasses) {
    MachineReady(mcu_model::PickLevel(1));
    // The model counts cassettes from 1, so cassettes 1 and 3 appear at indexes 0 and 2 of
    // MDHCTP_CassettePresent.
    mcu_model::PresentSet(1, true);
    mcu_model::PresentSet(3, true);
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_Validate), 1);
    EXPECT_EQ(std::vector<u8>(MDHCTP_CassettePresent, MDHCTP_CassettePresent + 4),
              (std::vector<u8>{1, 0, 1, 0}));
    EXPECT_FALSE(Out("MCU_MotorRunDrive"));
    EXPECT_EQ(MDHCTP_Cassette.validated, 1);
    // Once validated, not again.
    const int ticks = mcu_model::RunTicks();
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_Validate), 1);
    EXPECT_EQ(mcu_model::RunTicks(), ticks);
    mcu_model::Stop();
}

TEST(MdhctpCassette, ValidationScanFindsABrokenPickSensor) {
    struct Case {
        bool stuck_value;
        bool present_before;
        u16 expected;
    };
    // A pick sensor stuck on gives 40328; stuck off for a cassette known present gives 40329;
    // stuck off with nothing known present passes.
    const Case cases[] = {
        {true, false, 40328},
        {false, true, 40329},
        {false, false, 1},
    };
    Boot(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        MachineReady(mcu_model::PickLevel(2), false);
        // Cleared each row, since a validated cassette unit would skip the scan.
        MDHCTP_Cassette.validated = 0;
        ASSERT_TRUE(MDHCTPUTIL_CassettePresentSet(0, c.present_before));
        mcu_model::PickSensorStuck(true, c.stuck_value);
        EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_Validate), c.expected);
        EXPECT_FALSE(Out("MCU_MotorRunDrive"));
        if (c.expected == 1) {
            // The passing scan leaves cassette 1 marked absent.
            EXPECT_EQ(MDHCTP_CassettePresent[0], 0);
        }
        mcu_model::Stop();
    }
}

TEST(MdhctpCassette, ValidationScanStopsTheLiftOnAnAbort) {
    MachineReady(mcu_model::PickLevel(1));
    // Started through WorkSet and Send rather than RunAs so the test can step in while the lift
    // moves.
    WorkSet(MDHCTP_CASSETTE, MDHCTPCASSETTE_Validate);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7999), 0);
    // Up to cassette 4 and on the way down again.
    for (int t = 0; t < 2000 && !(Out("MCU_MotorRunDrive") && Out("MCU_MotorDownDrive") &&
                                  !Out("MCU_MotorSlowDrive"));
         ++t)
        firmware_test::Advance(1);
    ASSERT_TRUE(Out("MCU_MotorRunDrive"));
    // Set directly on the processor so the running scan sees an abort between its polls.
    MDH_Processors[MDHCTP_CASSETTE].pending_abort = MDH_USER_ABORT_CODE;
    ASSERT_TRUE(Await(MDHCTP_CASSETTE, 50));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->type, MSG_TYPE_ERROR);
    // The abort must also leave the motor drive off.
    EXPECT_FALSE(Out("MCU_MotorRunDrive"));
    mcu_model::Stop();
}

TEST(MdhctpCassette, SlipsheetCheckReadsTheStackTop) {
    struct Case {
        u16 reading;
        u8 disposal;
    };
    MachineReady(mcu_model::PickLevel(1));
    // Cases are built from the threshold: only a reading above it (thresh + 1) gives disposal 1,
    // and a reading equal to it gives 0.
    const u16 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(MDHCTP_CASSETTE);
    const Case cases[] = {{800, 0}, {1000, 0}, {static_cast<u16>(thresh + 1), 1}, {thresh, 0}};
    for (const Case& c : cases) {
        io_points::AnalogSet("AI_PL_SensorSlipsheet", c.reading);
        // Preset to 7, a value neither outcome produces, so each row shows the check overwrote it.
        MDHCTP_Cassette.disposal = 7;
        EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_NoSlipsheetVerify), 1) << c.reading;
        EXPECT_EQ(MDHCTP_Cassette.disposal, c.disposal) << c.reading;
        EXPECT_EQ(MDHCTP_Cassette.slipsheet_reading, c.reading);
        // Reading the stack top must leave the slipsheet mirror drive off.
        EXPECT_FALSE(Out("PL_SSMirrorOutDrive"));
    }
    mcu_model::Stop();
}

TEST(MdhctpCassette, OperatorWaitsPromptUntilTheCartMoves) {
    MachineReady(mcu_model::PickLevel(1));
    WorkSet(MDHCTP_CASSETTE, MDHCTPCASSETTE_CartPullOutWait);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7999), 0);
    firmware_test::Advance(100);
    ASSERT_EQ(FinalOf(MDHCTP_CASSETTE), nullptr);
    // While the cart is still home, exactly one operator prompt with this code is active.
    EXPECT_EQ(WMD_PromptActiveCount(40323), 1);
    In("MCU_SensorCartHome", false);
    // The cart leaves home and reaches park; the wait answers within 100 ticks and its prompt is
    // gone.
    In("MCU_SensorCartPark", true);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE, 100));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1);
    EXPECT_EQ(WMD_PromptActiveCount(40323), 0);

    // The push-in wait ends on an abort.
    WorkSet(MDHCTP_CASSETTE, MDHCTPCASSETTE_CartPushInWait);
    // The cart stays at park, so the push-in wait does not end on its own within 100 ticks.
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7999), 0);
    firmware_test::Advance(100);
    ASSERT_EQ(FinalOf(MDHCTP_CASSETTE), nullptr);
    // Only the abort ends this wait, and it answers with an error.
    MDH_Processors[MDHCTP_CASSETTE].pending_abort = MDH_USER_ABORT_CODE;
    ASSERT_TRUE(Await(MDHCTP_CASSETTE, 50));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->type, MSG_TYPE_ERROR);
    mcu_model::Stop();
}

} // namespace
