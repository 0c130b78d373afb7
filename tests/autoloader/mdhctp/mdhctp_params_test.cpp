// The autoloader's parameters: every kind of key through the parameter
// console (caches, records, motors), values the console or a motor refuses,
// the records and the media in the engine after a restart, the setters and
// the change callback's refusal of a key that is not the autoloader's.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "mdhctp_cassette_fixture.h"
#include "mdhctp_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace mdhctp_test;

// Drives the autoloader's parameters through the console, the parameter store and the setters, and
// checks the caches, records and simulated stepper-board registers each change reaches. Register
// reads one board register at base plus offset. Each test boots first; console tests type a line
// with Type and search what it shows for "changed from" or a refusal, then compare the store, the
// caches and the registers. A restart test stores values before a boot and reads them back from
// the records after it. The media-in-engine test runs a command on processor 4 whose work sets the
// value, and records every state it reports.
u32 Register(u16 board, u16 base, u16 offset) {
    return stepper_board::Get(board, static_cast<u16>(base + offset));
}

void BootAutoloader() {
    // The simulated stepper board is attached before booting with the autoloader and MCU options,
    // so the motor checks below have registers to read.
    stepper_board::Attach();
    BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_MCU});
}

// One console line and a check of the cache, record or register it should change, run after the
// line is typed.
struct Change {
    const char* line;
    std::function<bool()> applied;
};

// The lines run in order on one boot, so a check can also see that a neighbouring copy or element
// was left alone.
TEST(MdhctpParameters, EveryKindOfKeyReachesItsCacheRecordOrMotor) {
    BootAutoloader();
    const MDH_BayRecord* bays = MDHCTP_Bays;
    const Change changes[] = {
        {"prm mh LoadPos 120.5", [] { return MDHCTP_Mh.load_pos == 120500; }},
        {"prm mh ZStageZero -0.1", [] { return MDHCTP_Mh.zstage_zero == -0.1; }},
        {"prm mh DistSensorToLEC 2 100",
         [] {
             // The console's element numbers start at 1, so "DistSensorToLEC 2 100" writes element
             // 1 as 100000 (mm times 1000), while element 0 keeps its 216838.
             return MDHCTP_Mh.dist_sensor_to_lec[1] == 100000 &&
                    MDHCTP_Mh.dist_sensor_to_lec[0] == 216838;
         }},
        {"prm mh TEClampsOnDrum TRUE", [] { return MDHCTP_Mh.te_clamps_on_drum == 1; }},
        {"prm mh EnableRegCheck 3", [] { return MDHCTP_Mh.enable_reg_check == 3; }},
        {"prm mh RegWaitDelay 2500", [] { return MDHCTP_Mh.reg_wait_delay == 2500; }},
        {"prm mhauto HardwareConfig 256", [] { return MDHCTP_MhAuto.hardware_config == 256; }},
        {"prm mhauto MediaOnFetcher 1", [] { return MDHCTP_MhAuto.media_on_fetcher == 1; }},
        {"prm mhauto FetcherEngineCenterPos 2700.25",
         [] { return MDHCTP_MhAuto.fetcher_engine_center_pos == 2700.25; }},
        {"prm mhauto LTDistSensorToLEC 3 200.5",
         [] { return MDHCTP_MhAuto.lt_dist_sensor_to_lec[2] == 200500; }},
        {"prm mhauto FetcherMSR 8",
         [] { return MDHCTP_MhAuto.fetcher_msr == 8 && Register(0x30, 0x700, 3) == 4; }},
        {"prm mhauto LoadTableGain 1.5",
         [] { return MDHCTP_MhAuto.load_table_gain == 1500 && Register(0x31, 0x720, 13) == 1500; }},
        {"prm mh ZStageMSR 16",
         [] { return MDHCTP_Mh.zstage_msr == 16 && Register(0x30, 0x720, 3) == 2; }},
        {"prm mhauto EjectorSPM 2.5", [] { return MDHCTP_MhAuto.ejector_spm == 2500; }},
        {"prm bay 2 MediaMainScan 800",
         [bays] {
             return bays[1].media.mainscan_mm == 800 && bays[1].media.mainscan_um == 800000 &&
                    bays[0].media.mainscan_mm == 0;
         }},
        {"prm bay 3 MediaStacks 2", [bays] { return bays[2].media.media_stacks == 2; }},
        {"prm bay 4 MediaIndex 7", [bays] { return bays[3].media.media_index == 7; }},
        {"prm bay 1 MediaQuantity 40", [bays] { return bays[0].plate_count == 40; }},
        {"prm bay 1 CassettePresent 1", [] { return MDHCTP_CassettePresent[0] == 1; }},
        {"prm bay 2 StackShift -1.5", [] { return MDHCTP_StackShift[1] == -1500; }},
        {"prm bay 3 SSSensorAdaptiveThresh 300", [] { return MDHCTP_AdaptiveThresh[2] == 300; }},
        // Copies of the threshold beyond the four bays are kept, nothing more.
        {"prm bay 16 SSSensorAdaptiveThresh 200", [] { return MDHCTP_AdaptiveThresh[3] == 0; }},
        {"prm exit Name Processor", [] { return std::strcmp(MDHCTP_Exit.name, "Processor") == 0; }},
        {"prm exit Velocity 55.5", [] { return MDHCTP_Exit.velocity == 55.5; }},
        {"prm exit DualPlateEjectDelay 30",
         [] { return MDHCTP_Exit.dual_plate_eject_delay == 30; }},
        {"prm mhmedia 2 Name PlateA",
         [] { return std::strcmp(MDHCTPDATA_MediaData[1].name, "PlateA") == 0; }},
        {"prm mhmedia 3 SSSensorK1 0.5",
         [] { return MDHCTPDATA_MediaData[2].ss_sensor_k1 == 0.5; }},
        {"prm mhmedia 16 SeparatorOnTime 4000",
         [] { return MDHCTPDATA_MediaData[15].separator_on_time == 4000; }},
    };
    // Typing "prm mhauto FetcherMSR 8" must show "changed from" and leave the fetcher register at
    // offset 3 as 4; the register falls as the micro-step rate rises (4 gives 8, 8 gives 4, 16
    // gives 2).
    for (const Change& c : changes) {
        const std::string shown = Type(c.line);
        EXPECT_NE(shown.find("changed from"), std::string::npos) << c.line << "\n" << shown;
        EXPECT_TRUE(c.applied()) << c.line;
    }
}

// A refused console line, the text the refusal must show, and the parameter key whose stored bytes
// must not change.
struct Refusal {
    const char* line;
    const char* failure; // what the console shows
    u16 key;
};

// A value out of range is refused by the console; one in range that its
// motor refuses is refused with the motor's error before anything is
// stored. Neither stops the firmware.
TEST(MdhctpParameters, RefusedValuesLeaveStoreAndCachesAsTheyWere) {
    // The first five lines are outside their console range; the last three are in range
    // (FetcherMSR 3 lies within 1 to 32) but their motor refuses them with error 40010 or 40024.
    BootAutoloader();
    const Refusal refusals[] = {
        {"prm mh LoadPos 360.001", "Valid range is from '0.000' to '360.000'", 501},
        {"prm mhauto FetcherMSR 33", "Valid range is from '1' to '32'", 4503},
        {"prm bay 1 MediaSubScan 2110", "Valid range is from '0' to '2109'", 2105},
        {"prm exit EjectOffset 50.001", "Valid range is from '-50.000' to '50.000'", 2308},
        {"prm mhmedia 1 SSSensorK2 1.5", "Valid range is from '0.000' to '1.000'", 6219},
        {"prm mh ZStageMSR 3",
         "*** Command Failed: 40010\n   [Invalid micro step rate specified [ZStage]]", 522},
        {"prm mhauto FetcherMSR 3",
         "*** Command Failed: 40010\n   [Invalid micro step rate specified [Fetcher]]", 4503},
        {"prm mhauto EjectorSPM 0",
         "*** Command Failed: 40024\n   [Invalid steps per real unit specified [Ejector]]", 4511},
    };
    for (const Refusal& r : refusals) {
        // Copy 0, element 0 of the key is read into 32 bytes before and after the line, so any
        // write to the store shows up in the byte comparison.
        u8 before[32] = {};
        ASSERT_EQ(PRM_KeyRead(r.key, 0, 0, before), 0);
        // The whole autoloader cache and the Z-stage rate are kept by value, so a refusal that
        // slipped into a cache after the store check would still be caught.
        const MdhctpMhAutoCache cache = MDHCTP_MhAuto;
        const u16 msr = MDHCTP_Mh.zstage_msr;
        const std::string shown = Type(r.line);
        EXPECT_NE(shown.find(r.failure), std::string::npos) << r.line << "\n" << shown;
        // "changed" must not appear at all, not even as part of the refusal text.
        EXPECT_EQ(shown.find("changed"), std::string::npos) << r.line << "\n" << shown;
        u8 after[32] = {};
        ASSERT_EQ(PRM_KeyRead(r.key, 0, 0, after), 0);
        EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << r.line;
        EXPECT_EQ(std::memcmp(&cache, &MDHCTP_MhAuto, sizeof cache), 0) << r.line;
        EXPECT_EQ(MDHCTP_Mh.zstage_msr, msr) << r.line;
    }
    // After eight refusals the fetcher register still reads 8, and a valid rate of 16 is then
    // accepted and sets it to 2, so the firmware kept running.
    EXPECT_EQ(Register(0x30, 0x700, 3), 8u); // the fetcher still at its 4 micro-steps
    const std::string shown = Type("prm mhauto FetcherMSR 16");
    EXPECT_NE(shown.find("'mhauto FetcherMSR' changed from 4 to 16"), std::string::npos) << shown;
    EXPECT_EQ(Register(0x30, 0x700, 3), 2u);
}

// Without the autoloader its motors are not fitted: their settings are
// only kept.
TEST(MdhctpParameters, SettingsOfMotorsNotFittedAreKept) {
    // Boot without the autoloader option: the fetcher rate is still stored and cached (4 to 8),
    // and no board register is checked.
    Boot();
    const std::string shown = Type("prm mhauto FetcherMSR 8");
    EXPECT_NE(shown.find("changed from 4 to 8"), std::string::npos) << shown;
    EXPECT_EQ(MDHCTP_MhAuto.fetcher_msr, 8);
}

// What was stored before a restart is in the records and caches after it,
// the media in the engine (key 505) included.
TEST(MdhctpParameters, RecordsAndTheMediaInTheEngineAreThereAfterARestart) {
    // The lambda stores values before the boot; the && chain stops at the first store that fails.
    // Copy numbers start at 0, so copy 1 of 2104 is bay 2 and copy 4 of 6219 is media 5.
    firmware_test::BootAfter([] {
        const u16 main = 900, stacks = 2, engine = MDHCTP_MEDIA_ON_DRUM;
        const u32 index = 12;
        const s32 velocity = 70500, k2 = 400;
        return PRM_ElementSet(2104, 1, 0, &main, 2) == 0 &&
               PRM_ElementSet(2106, 1, 0, &stacks, 2) == 0 &&
               PRM_ElementSet(2101, 1, 0, &index, 4) == 0 &&
               PRM_ElementSet(2303, 0, 0, &velocity, 4) == 0 &&
               PRM_ElementSet(6201, 4, 0, "Thermal", 8) == 0 &&
               PRM_ElementSet(6219, 4, 0, &k2, 4) == 0 && PRM_ParameterSet(505, &engine, 2) == 0;
    });
    const MDH_BayRecord& bay = MDHCTP_Bays[1];
    // Fields not stored above (state 16, exit 1, bay 4's index 1) are what the records hold after
    // the boot.
    EXPECT_EQ(bay.state, 16u);
    EXPECT_EQ(bay.second, 1u);
    EXPECT_EQ(bay.third, 0);
    EXPECT_EQ(bay.media.media_type, MDS_MEDIA_PLATE);
    EXPECT_EQ(bay.media.load_method, 2u);
    EXPECT_EQ(bay.media.bay, 2);
    EXPECT_EQ(bay.media.exit, 1);
    // The 900 mm stored in key 2104 is also cached as 900000 um.
    EXPECT_EQ(bay.media.mainscan_mm, 900);
    EXPECT_EQ(bay.media.mainscan_um, 900000u);
    EXPECT_EQ(bay.media.media_stacks, 2);
    EXPECT_EQ(bay.media.media_index, 12u);
    EXPECT_EQ(MDHCTP_Bays[3].media.bay, 4);
    EXPECT_EQ(MDHCTP_Bays[3].media.media_index, 1u);
    // Key 2303 held 70500 and key 6219 held 400; the caches show them divided by 1000, as 70.5 and
    // 0.4.
    EXPECT_EQ(MDHCTP_Exit.velocity, 70.5);
    EXPECT_EQ(MDHCTP_Exit.travel_limit, 3680.0);
    EXPECT_EQ(MDHCTP_Exit.location, 1);
    EXPECT_STREQ(MDHCTPDATA_MediaData[4].name, "Thermal");
    EXPECT_EQ(MDHCTPDATA_MediaData[4].ss_sensor_k2, 0.4);
    EXPECT_EQ(MDHCTPDATA_MediaData[4].ss_sensor_k1, 0.75);
    EXPECT_EQ(MDHCTPDATA_MediaData[3].plenum_ss_sensor_thresh, 350);
    // Key 505 held MEDIA_ON_DRUM before the boot, so afterwards both the media-in-engine getter
    // and the drum-loaded flag report it.
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_ON_DRUM);
    EXPECT_TRUE(MDH_DrumLoadedGet());
}

// ---- The media in the engine ------------------------------------------------------------------

std::vector<u16> g_states;
// Message callback of the engine command: it appends the parameter error code of an error message
// or the state code of any other message, then releases the message.
u16 Record(MsgRecord* msg, void*) {
    u16 type = 0, code = 0;
    MSG_TypeGet(msg, &type);
    MSG_StateGet(msg, &code);
    g_states.push_back(type == MSG_TYPE_ERROR ? ERR_ParamErrorCodeGet(code) : code);
    MSG_Release(msg);
    return 0;
}

// The states and answer of an engine command that sets the media in the
// engine to `value`.
std::vector<u16> EngineSets(u8 value) {
    // Every field is assigned on each call, so an earlier call's values never carry into the next
    // command.
    static MDS_Arguments arguments{};
    arguments.media_type = MDS_MEDIA_ALUMINUM;
    arguments.load_method = 1;
    arguments.mainscan_mm = 700;
    arguments.mainscan_um = 700000;
    arguments.subscan_mm = 500;
    arguments.subscan_um = 500000;
    arguments.thickness = 300;
    arguments.media_stacks = 1;
    arguments.exit = 1;
    arguments.media_index = 1;
    // The states are cleared first, so each call returns only its own command's states and answer.
    g_states.clear();
    // Processor 4's work is set to store the value; command 7999 is then sent with Record as its
    // callback, and 5 ticks are run so it can finish.
    cassette_test::WorkSet(4, [value] { return MDHCTPUTIL_MediaInEngineSet(4, value); });
    EXPECT_EQ(MDHCORE_CommandSend(4, 7999, nullptr, Record, &arguments), 0);
    firmware_test::Advance(5);
    return g_states;
}

// The change is reported with the old value: a plate already partly on the
// drum is not started again.
TEST(MdhctpParameters, TheMediaInTheEngineIsReportedWithItsOldValue) {
    Boot();
    // From NONE, PARTLY_ON_DRUM reports LOAD_STARTED before the answer 1; setting it again reports
    // only the answer, so the load is not started twice.
    EXPECT_EQ(EngineSets(MDHCTP_MEDIA_PARTLY_ON_DRUM),
              (std::vector<u16>{MDS_SEQUENCE_LOAD_STARTED, 1}));
    EXPECT_EQ(EngineSets(MDHCTP_MEDIA_PARTLY_ON_DRUM), (std::vector<u16>{1}));
    EXPECT_EQ(EngineSets(MDHCTP_MEDIA_ON_DRUM), (std::vector<u16>{MDS_SEQUENCE_LOADED_ON_DRUM, 1}));
    EXPECT_EQ(MDHCTP_Mh.media_in_engine, MDHCTP_MEDIA_ON_DRUM);
    EXPECT_EQ(EngineSets(MDHCTP_MEDIA_NONE), (std::vector<u16>{MDS_SEQUENCE_UNLOADED_OFF_DRUM, 1}));
    // Starting at 9, a value no call above sets, shows that the read really wrote NONE.
    u16 stored = 9;
    ASSERT_EQ(PRM_ParameterGet(505, &stored, sizeof stored), 0);
    EXPECT_EQ(stored, MDHCTP_MEDIA_NONE);
}

// ---- Setters ------------------------------------------------------------------------------------

TEST(MdhctpParameters, SettersStoreAndCache) {
    Boot();
    // Setters take micrometres: 150000 is the 150.000 the console would show.
    EXPECT_TRUE(MDHCTPUTIL_LoadPosSet(150000));
    EXPECT_EQ(MDHCTP_Mh.load_pos, 150000);
    EXPECT_TRUE(MDHCTPUTIL_BalAwayCalibSet(-2000));
    EXPECT_EQ(MDHCTP_Mh.bal_away_calib, -2000);
    // Unlike the console, the setter's element index starts at 0, so 2 is the third distance.
    EXPECT_TRUE(MDHCTPUTIL_DistSensorToLECSet(210000, 2));
    EXPECT_EQ(MDHCTP_Mh.dist_sensor_to_lec[2], 210000);
    EXPECT_TRUE(MDHCTPUTIL_TEClampsOnDrumSet(true));
    EXPECT_EQ(MDHCTP_Mh.te_clamps_on_drum, 1);
    // Copy 1 is the second cassette, and index 3 is the fourth stack shift.
    EXPECT_TRUE(MDHCTPUTIL_CassettePresentSet(1, true));
    EXPECT_EQ(MDHCTP_CassettePresent[1], 1);
    EXPECT_TRUE(MDHCTPUTIL_StackShiftSet(3, -2500));
    EXPECT_EQ(MDHCTP_StackShift[3], -2500);
    EXPECT_TRUE(MDHCTPUTIL_SSBinLevelSet(1234));
    EXPECT_EQ(MDHCTP_MhAuto.ss_bin_level, 1234u);
    EXPECT_TRUE(MDHCTPUTIL_MediaOnEjectorSet(6, true));
    EXPECT_TRUE(MDHCTPUTIL_MediaOnLoadTableSet(3, true));
    EXPECT_EQ(MDHCTP_MhAuto.media_on_ejector, 1);
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 1);
    // The store holds the setter's value as well as the cache: copy 1 of key 2107 reads back as 1.
    u16 stored = 0;
    ASSERT_EQ(PRM_KeyRead(2107, 1, 0, &stored), 0);
    EXPECT_EQ(stored, 1);
}

// A setter call that must fail, the processor its error is recorded on, and the parameter error
// code expected there.
struct Failure {
    const char* what;
    std::function<bool()> set;
    u16 processor;
    u16 code;
};

// A failed store is recorded on the setter's processor with the resume,
// eject and release buttons.
TEST(MdhctpParameters, SettersRecordTheirFailureOnTheirProcessor) {
    Boot();
    // The distances have three elements (0 to 2) and the cassettes and stack shifts four copies (0
    // to 3), so index 3 or copy 4 is refused. Each failure is recorded on its own processor
    // (load-table distance on 3, cassette on 0).
    const Failure failures[] = {
        {"load position out of range", [] { return MDHCTPUTIL_LoadPosSet(360001); }, 4,
         PRM_RANGE_INVALID},
        {"a fourth sensor distance", [] { return MDHCTPUTIL_DistSensorToLECSet(1000, 3); }, 4,
         PRM_BAD_ELEMENT},
        {"a fourth load-table distance", [] { return MDHCTPUTIL_LTDistSensorToLECSet(1000, 3); }, 3,
         PRM_BAD_ELEMENT},
        {"a fifth cassette", [] { return MDHCTPUTIL_CassettePresentSet(4, true); }, 0,
         PRM_BAD_COPY},
        {"a fifth stack shift", [] { return MDHCTPUTIL_StackShiftSet(4, 0); }, 3, PRM_BAD_COPY},
        {"a bin level out of range", [] { return MDHCTPUTIL_SSBinLevelSet(1000001); }, 2,
         PRM_RANGE_INVALID},
        {"media in engine out of range", [] { return MDHCTPUTIL_MediaInEngineSet(4, 13); }, 4,
         PRM_RANGE_INVALID},
    };
    for (const Failure& f : failures) {
        // The processor's error is cleared first, so the code read back is this setter's alone.
        MDHCORE_ErrorSet(f.processor, 0, 0);
        EXPECT_FALSE(f.set()) << f.what;
        u16 code = 0;
        u32 buttons = 0;
        MDHCORE_ErrorGet(f.processor, &code, &buttons);
        EXPECT_EQ(ERR_ParamErrorCodeGet(code), f.code) << f.what;
        EXPECT_EQ(buttons, MDH_BUTTON_RESUME | MDH_BUTTON_EJECT | MDH_BUTTON_RELEASE) << f.what;
    }
    // After all the failures the load position keeps its 100000 and media in engine stays NONE:
    // nothing refused reached a cache.
    EXPECT_EQ(MDHCTP_Mh.load_pos, 100000);
    EXPECT_EQ(MDHCTP_Mh.media_in_engine, MDHCTP_MEDIA_NONE);
}

TEST(MdhctpParametersDeathTest, AKeyOfNoAutoloaderGroupIsFatal) {
    // The boot and the direct call to the change callback with key 2109 run in the child process,
    // which must exit with code 1 after printing error 40240 and the invalid-key message.
    EXPECT_EXIT(
        {
            Boot();
            u16 value = 0;
            MDHCTPUTIL_NvsCallback(2109, &value, 2, 0, 0, 0);
        },
        ::testing::ExitedWithCode(1), "40240(.|\n)*MDH NVS Callback failed, invalid key");
}

} // namespace
