// The media scheduler's console at the booted firmware: requests that run
// through the scheduler and complete when it answers, what the keywords put
// into the arguments, the displays, and the answers of the monitor callback.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "host/console.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "media/mds/mds_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "workstation/mpi/mpi.h"

namespace {

const std::string kDone = "*** Command Complete\n";

void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// Types the line and lets the firmware run; what it printed after the echo.
std::string Type(const std::string& line, UNSIGNED ticks = 100) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    const std::string shown = firmware_test::ConsoleTake();
    const std::size_t echo = shown.find(line);
    return echo == std::string::npos ? shown : shown.substr(echo + line.size());
}

void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

void ExpectPoolsFull() {
    u16 media = 0, sequences = 0, arguments = 0;
    MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments);
    EXPECT_EQ(media, MDS_MEDIA_POOL);
    EXPECT_EQ(sequences, MDS_SEQUENCE_POOL);
    EXPECT_EQ(arguments, MDS_ARGUMENTS_POOL);
}

TEST(MdsConsole, InitLoadAndUnloadCompleteOnTheDefaultMachine) {
    Boot();
    Contains(Type("init"), kDone);
    Contains(Type("loaded"), "Media on Drum Status\nDrum is NOT LOADED\n\n" + kDone);

    const std::string load = Type("load m 700.5 s 500 t 300");
    Contains(load, kDone);
    EXPECT_EQ(MDS_LastLoadArguments.mainscan_um, 700500u);
    EXPECT_EQ(MDS_LastLoadArguments.mainscan_mm, 700);
    EXPECT_EQ(MDS_LastLoadArguments.subscan_um, 500000u);
    EXPECT_EQ(MDS_LastLoadArguments.thickness, 300u);
    u16 instance = 0;
    ASSERT_EQ(MDS_DrumMediaInstanceGet(&instance), 0);
    const std::string loaded = Type("loaded");
    Contains(loaded, "Media on Drum Status\nDrum is LOADED\n");
    Contains(loaded, "MainScan length     : 700.500 mm");
    Contains(loaded, "SubScan length      : 500.000 mm");
    Contains(loaded, "Unload Scheduled: FALSE\nMedia Instance: " + std::to_string(instance));
    Contains(Type("scheduler"), "Scheduled Tasks\n! No Scheduled Media !\n\n\nDrum is loaded\n\n"
                                "Number of plates loaded (since last reset) 1\n");
    ExpectPoolsFull();

    Contains(Type("unload"), kDone);
    Contains(Type("loaded"), "Drum is NOT LOADED\n\n" + kDone);
    // Nothing on the drum: the unload is refused and nothing is lost.
    Contains(Type("unload"), "*** Command Failed: 38357");
    ExpectPoolsFull();
}

TEST(MdsConsole, ANewMediaIndexBringsItsSlotsTypeAndName) {
    Boot();
    const std::string name = "Thermal Gold";
    ASSERT_EQ(MPI_MediaParamSet(1001, 3, name.data(), static_cast<u16>(name.size())), 0);
    ASSERT_EQ(MPI_MediaParamSet(1013, 3, "1", 1), 0);
    ASSERT_EQ(MPI_MediaParamSet(1013, 4, "1", 1), 0);

    Contains(Type("load mi 3"), kDone);
    EXPECT_EQ(MDS_LastLoadArguments.media_index, 3u);
    EXPECT_EQ(MDS_LastLoadArguments.media_type, 1u);
    Contains(Type("loaded"), "Media Index         : 3 (Thermal Gold)\n");
    Contains(Type("unload"), kDone);
    // A type typed with the index wins over the slot's.
    Contains(Type("load mi 4 i 9"), kDone);
    EXPECT_EQ(MDS_LastLoadArguments.media_type, 9u);
    ExpectPoolsFull();
}

TEST(MdsConsole, AProofCarrierLoadNeedsADefinedProofType) {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_VELTRA, true) == 0; });
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    // Proof type 5 defined, type 6 not. This product's media handler loads
    // no proof media, so a carrier of a defined type goes as far as its
    // refusal there.
    ASSERT_EQ(PRM_ElementSet(1901, 4, 0, "Std", MPI_TEXT_BYTES), 0);
    const std::string load = Type("pload c 5");
    Contains(load, "Load carrier [Proof Index = 5]\n");
    Contains(load, "*** Command Failed: 40227");
    Contains(Type("pload c 6"), "*** Command Failed: 44601");
    ExpectPoolsFull();
}

TEST(MdsConsole, RefusedRequestsLoseNoRecord) {
    Boot();
    // A film load and an exit the machine lacks are refused by the checks.
    Contains(Type("load i 3"), "*** Command Failed");
    Contains(Type("load e 2"), "*** Command Failed: 40813");
    Contains(Type("load m 2000"), "*** Command Failed");
    // A value that does not fit its field is refused by the parser.
    Contains(Type("load e 256"), "Argument out of range: '256'");
    EXPECT_FALSE(MDH_DrumLoadedGet());
    ExpectPoolsFull();
}

// Values outside a keyword's range, or too wide for its field, are refused by the parser: no
// request is sent and the arguments stay as they were.
TEST(MdsConsole, NumbersOutsideTheirKeywordsRangeAreRefused) {
    Boot();
    PRDCTPUTIL_OptionBitSet(PRD_OPT_VELTRA, true);
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"load mi 0", "Argument out of range: '0'. Value must be 1 ... 16"},
        {"load mi 17", "Argument out of range: '17'. Value must be 1 ... 16"},
        {"loaded force mi 17", "Argument out of range: '17'. Value must be 1 ... 16"},
        {"load pi 0", "Argument out of range: '0'. Value must be 1 ... 16"},
        {"load pi 17", "Argument out of range: '17'. Value must be 1 ... 16"},
        {"load t 4294967296",
         "Argument out of range: '4294967296'. Value must be 0 ... 4294967295"},
        {"scheduler 65536", "Argument out of range: '65536'. Value must be 0 ... 65535"},
    };
    for (const Case& c : cases)
        Contains(Type(c.line, 2), std::string("Error: ") + c.error + "\n");
    EXPECT_FALSE(MDH_DrumLoadedGet());
    ExpectPoolsFull();
    const std::string args = Type("load args", 2);
    Contains(args, "Media Index         : 1 ");
    Contains(args, "Proof Index         : 1\n");
    // A thickness that fits its field but not the signed limits is too thick, not negative.
    for (const char* line : {"load t 3000000000", "load t 4294967295"})
        Contains(
            Type(line, 2),
            "Maximum plate thickness is 508 microns. 2147483647 microns exceeds the limit.]\n");
    // The ends of the range are taken.
    Contains(Type("load mi 16"), kDone);
    Contains(Type("loaded"), "Media Index         : 16 ");
}

TEST(MdsConsole, KeywordsNeedWhatTheMachineHas) {
    Boot();
    struct Case {
        const char* line;
        const char* text;
    };
    const Case manual[] = {
        {"bay 1", "No bays are available on this device"},
        {"load bay 1", "No bays are available on this device"},
        {"load ms 2", "Only one media stack is available on the device"},
        {"load loc1", "Only 1 media stack available, cannot specify locations"},
        {"load loc2", "Not enough stacks supported, this location cannot be used"},
        {"load p 1", "No punches are available on this device"},
        {"load rl 5", "This command requires the Sleeve option"},
        {"load pi 1", "This command requires the Veltra option"},
        {"pload r", "This command requires the Veltra option"},
        {"punload", "This command requires the Veltra option"},
        {"loaded force carrier", "This command requires the Veltra option"},
        {"load portrait", "Portrait loading is not available on this device"},
        {"service", "The service command is not available on this device"},
        {"autocalibrate", "Autocalibrate is not available on this device"},
    };
    for (const Case& c : manual)
        Contains(Type(c.line, 2), std::string("Command not supported. ") + c.text + "\n");

    // Two stacks and the cassette unit with its four bays.
    PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_MCU, true);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_DUAL_PLATE, true);
    MDHCTPROUTE_OptionsRead();
    const Case cassette[] = {
        {"load loc3", "Not enough stacks supported, this location cannot be used"},
        {"load loc7", "Not enough stacks supported, this location cannot be used"},
        {"bay 1 open", "Bay open is not available on this device"},
    };
    for (const Case& c : cassette)
        Contains(Type(c.line, 2), std::string("Command not supported. ") + c.text + "\n");
}

TEST(MdsConsole, StackLocationsAndStacksFromTheKeywords) {
    Boot();
    PRDCTPUTIL_OptionBitSet(PRD_OPT_DUAL_PLATE, true);
    MDS_LastLoadArguments.stack_locations = 0x80;
    const std::string shown = Type("load ms 2 loc1 loc2 s 500");
    Contains(shown, "Media stacks changed, stack locations reset to default\n");
    Contains(shown, kDone);
    EXPECT_EQ(MDS_LastLoadArguments.media_stacks, 2);
    EXPECT_EQ(MDS_LastLoadArguments.stack_locations, 0x3u);
    Contains(Type("load args"), "Stack Locations     : Loc1 Loc2\n");
    Contains(Type("scheduler"), "Drum is loaded");
}

TEST(MdsConsole, SchedulerDisplaysAndControls) {
    Boot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    Contains(Type("scheduler debug"), "! No Scheduled Sequences !\n\nScheduler Pools\n"
                                      "Media Pool:     7\nSequences Pool: 10\n"
                                      "Arguments Pool: 10\n\n" +
                                          kDone);
    Contains(Type("scheduler wakeup"), "Wake up message sent\n" + kDone);

    Contains(Type("scheduler cycletest"), "Scheduler cycletesting is disabled\n");
    Contains(Type("scheduler cycletest enable"), "Scheduler cycle testing mode now enabled\n");
    EXPECT_EQ(MDS_CycleTest, 1);
    Contains(Type("scheduler cycletest disable"), "Scheduler cycle testing mode now disabled\n");
    EXPECT_EQ(MDS_CycleTest, 0);

    // Times are kept in ticks and shown in milliseconds.
    MDS_UnloadToLoad.count = 3;
    MDS_UnloadToLoad.last = 40;
    MDS_UnloadToLoad.maximum = 60;
    MDS_UnloadToLoad.minimum = 20;
    MDS_UnloadToLoad.average = 41;
    Contains(Type("scheduler stats"),
             "Unload to Load         3     2050     3000     1000    2000 \n");
    Contains(Type("scheduler"), "Last 'unload' to 'load' time 2 seconds (40 ticks)\n\n");
    Contains(Type("scheduler stats clear"), kDone);
    EXPECT_EQ(MDS_UnloadToLoad.count, 0u);
    EXPECT_EQ(MDS_UnloadToLoad.average, 0u);
    EXPECT_EQ(MDS_UnloadToLoad.maximum, 0u);

    Contains(Type("scheduler mediatypes"), "Media type Aluminum (1) supports MANUAL operation\n"
                                           "Media type Plate (9) supports MANUAL operation\n" +
                                               kDone);
    Contains(Type("scheduler 32768 cancel"), "*** Command Failed");
}

TEST(MdsConsole, MonitorCallbackCompletesOnTheFinalAnswerOnly) {
    Boot();
    // Progress leaves the command open; the error completes it with its code.
    MDS_Arguments* a = nullptr;
    ASSERT_EQ(MDS_ArgumentsRequest(&a), 0);
    a->console_context = MOP_LOCAL_CONSOLE;
    MOP_CommandBegin(MOP_LOCAL_CONSOLE, "load", 30, 0);
    for (u16 state : {MDS_SEQUENCE_LOAD_STARTED, MDS_SEQUENCE_LOADED_ON_DRUM,
                      MDS_SEQUENCE_SUSPENDED, static_cast<u16>(5336)}) {
        MsgRecord* msg = nullptr;
        ASSERT_EQ(MSG_Request(&msg), 0);
        MSG_StateSetup(msg, state, 0, 0);
        F_CallBackFnMonitor(msg, a);
    }
    firmware_test::RunUntilIdle();
    EXPECT_EQ(firmware_test::ConsoleTake().find("*** Command"), std::string::npos);
    MsgRecord* msg = nullptr;
    ASSERT_EQ(MSG_Request(&msg), 0);
    MSG_ErrorSetupValist(msg, 40227, 0, nullptr);
    F_CallBackFnMonitor(msg, a);
    firmware_test::RunUntilIdle();
    Contains(firmware_test::ConsoleTake(), "*** Command Failed: 40227");
    ExpectPoolsFull();

    // A bay load whose bay record cannot be stored ends with that error
    // and the firmware keeps running.
    ASSERT_EQ(MDS_ArgumentsRequest(&a), 0);
    a->console_context = MOP_LOCAL_CONSOLE;
    a->bay_load = 1;
    MOP_CommandBegin(MOP_LOCAL_CONSOLE, "bay load", 30, 0);
    ASSERT_EQ(MSG_Request(&msg), 0);
    MSG_StateSetup(msg, 1, 0, 0);
    F_CallBackFnMonitor(msg, a);
    firmware_test::RunUntilIdle();
    Contains(firmware_test::ConsoleTake(), "*** Command Failed");
    ExpectPoolsFull();
    Contains(Type("loaded"), kDone);
}

TEST(MdsConsole, BayLoadStoresTheContentsAndLoadsUseThem) {
    Boot();
    // The single cassette unit: one bay.
    PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_SCU, true);
    MDHCTPROUTE_OptionsRead();
    Contains(Type("bay 1 load 20 m 700 s 500 t 300 mi 3"), kDone);
    const std::string bay = Type("bay 1");
    Contains(bay, "Bay Contents\n");
    Contains(bay, "MainScan length     : 700.000 mm");
    Contains(bay, "Media Index         : 3");
    Contains(bay, "Quantity: 20\nBay Opened Count: 1\nBay Empty: False\n" + kDone);

    Contains(Type("load bay 1"), "Using bay 1 arguments\n");
    EXPECT_TRUE(MDH_DrumLoadedGet());
    EXPECT_EQ(MDS_LastLoadArguments.bay, 1);
    EXPECT_EQ(MDS_LastLoadArguments.mainscan_um, 700000u);
    EXPECT_EQ(MDS_LastLoadArguments.media_index, 3u);
    EXPECT_EQ(MDS_LastLoadArguments.load_method, MDS_LOAD_AUTOMATIC);

    // Contents the bay refuses end the command with the refusal, after the
    // bay has been loaded; the stored contents stay.
    Contains(Type("bay 1 load 5 m 1500"), "*** Command Failed: 40625");
    Contains(Type("bay 1 load 600"),
             "*** Command Failed: 34013\n"
             "   [The parameter range is invalid (name=\"MediaQuantity\" key=2102)]\n");
    Contains(Type("bay 1"), "MainScan length     : 700.000 mm");
    Contains(Type("bay 2"), "*** Command Failed: 40301");
    ExpectPoolsFull();
}

// A bay takes every plate size the machine loads, up to the largest main
// scan of its drum and the largest sub scan, and refuses one beyond either
// limit by naming that length; a refusal keeps the stored contents.
TEST(MdsConsole, BayLoadTakesThePlateSizesTheMachineLoadsAndRefusesTheRest) {
    struct Case {
        bool large_drum;
        const char* line;
        const char* refusal; // nullptr: stored
        const char* mainscan;
        const char* subscan;
    };
    const char* const main_refused =
        "*** Command Failed: 40625\n   [Media being loaded has an invalid main scan length]\n";
    const char* const sub_refused =
        "*** Command Failed: 40626\n   [Media being loaded has an invalid sub scan length]\n";
    const Case cases[] = {
        {false, "bay 1 load 3 m 800 s 1700", nullptr, "800.000", "1700.000"},
        {false, "bay 1 load 3 m 1296 s 2109", nullptr, "1296.000", "2109.000"},
        {false, "bay 1 load 3 m 483 s 393", nullptr, "483.000", "393.000"},
        {false, "bay 1 load 3 m 1297 s 500", main_refused, "483.000", "393.000"},
        {false, "bay 1 load 3 m 482 s 500", main_refused, "483.000", "393.000"},
        {false, "bay 1 load 3 m 800 s 2110", sub_refused, "483.000", "393.000"},
        {false, "bay 1 load 3 m 800 s 392", sub_refused, "483.000", "393.000"},
        {true, "bay 1 load 3 m 1601 s 2109", nullptr, "1601.000", "2109.000"},
        {true, "bay 1 load 3 m 1602 s 2109", main_refused, "1601.000", "2109.000"},
    };
    Boot();
    PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_SCU, true);
    MDHCTPROUTE_OptionsRead();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PRDCTPUTIL_OptionBitSet(PRD_OPT_LARGE_DRUM, c.large_drum);
        const std::string answer = Type(c.line);
        if (c.refusal == nullptr) {
            Contains(answer, kDone);
        } else {
            Contains(answer, c.refusal);
        }
        const std::string bay = Type("bay 1");
        Contains(bay, std::string("MainScan length     : ") + c.mainscan + " mm");
        Contains(bay, std::string("SubScan length      : ") + c.subscan + " mm");
    }
    ExpectPoolsFull();
}

// The picker finds the bay empty and releases the cassette unit and the
// fetcher, which end cancelled; the cassette unit's report comes first, and
// yet the load ends telling that the bay is empty.
TEST(MdsConsole, ALoadFromAnEmptyBayEndsWithTheEmptyBay) {
    Boot();
    PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_SCU, true);
    MDHCTPROUTE_OptionsRead();
    Contains(Type("bay 1 load 1 m 700 s 500 t 300 mi 3"), kDone);
    Contains(Type("load bay 1"), kDone);
    Contains(Type("unload"), kDone);
    const std::string empty = Type("load bay 1", 400);
    Contains(empty, "*** Command Failed: 40302\n   [No plates detected in bay]\n");
    EXPECT_EQ(empty.find("Command Failed: 38321"), std::string::npos) << empty;
    EXPECT_FALSE(MDH_DrumLoadedGet());
    Contains(Type("bay 1"), "Quantity: 0\nBay Opened Count: 1\nBay Empty: True\n");
    ExpectPoolsFull();
}

// A cassette machine with these options (stored, so that they take effect at
// the start), loading from bay 1, which holds plates so that the picker finds
// one.
bool CassetteMachineBoot(std::initializer_list<u16> options) {
    firmware_test::BootAfter([keys = std::vector<u16>(options)] {
        for (u16 key : keys) {
            if (PRDCTPUTIL_OptionNvsSet(key, true) != 0)
                return false;
        }
        return true;
    });
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    MDS_LastLoadArguments.bay = 1;
    MDS_LastLoadArguments.load_method = MDS_LOAD_AUTOMATIC;
    const u16 plates = 20;
    return PRM_ElementSet(2102, 0, 0, &plates, sizeof plates) == 0;
}

// A two-stack cassette machine: the cassette init and the two-stack load and
// unload run every processor's commands.
TEST(MdsConsole, TwoStackLoadAndUnloadRunOnEveryProcessor) {
    // Every processor knows the home plate comes first.
    ASSERT_TRUE(CassetteMachineBoot(
        {PRD_OPT_AUTOLOADER, PRD_OPT_FRONT_SCU, PRD_OPT_DUAL_PLATE, PRD_OPT_RIGHT_TO_LEFT}));
    Contains(Type("load ms 2 loc1 loc2 s 500", 600), kDone);
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p)
        EXPECT_TRUE(MDHCORE_FlagGet(p, MDH_FLAG_INITIALIZED)) << p;
    Contains(Type("loaded"),
             "Media Stacks        : 2 [1 ... 2]\nStack Locations     : Loc1 Loc2\n");
    Contains(Type("unload", 600), kDone);
    EXPECT_FALSE(MDH_DrumLoadedGet());
    EXPECT_TRUE(MDH_AllProcessorsIdle());
    ExpectPoolsFull();
}

// A load whose load table suspends once the plate is partly on the drum
// offers Resume and Release. An Eject typed at the load table's console is
// refused: it would cancel the load and leave the plate half on the drum
// with the drum record not loaded. After the Resume the load ends and the
// drum record and the engine agree that the plate is on the drum.
TEST(MdsConsole, AnEjectTheLoadTablesSuspendDoesNotOfferLeavesTheLoadWhole) {
    ASSERT_TRUE(CassetteMachineBoot({PRD_OPT_AUTOLOADER, PRD_OPT_FRONT_SCU}));
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    constexpr u16 kLoadTable = 3;
    Type("loadtable fail \"Loadtable Load: Start next sequence\"", 2);
    Contains(Type("load", 600), "Use 'Resume' 'Release' to continue!");
    ASSERT_TRUE(MDHCORE_ProcessorIsSuspended(kLoadTable));

    Contains(Type("loadtable eject", 2), "Suspend does not expect the 'eject' button");
    EXPECT_TRUE(MDHCORE_ProcessorIsSuspended(kLoadTable));
    Type("loadtable fail clear", 2);
    const std::string resumed = Type("loadtable resume", 600);
    Contains(resumed, kDone);
    EXPECT_EQ(resumed.find("Command Failed"), std::string::npos) << resumed;
    Contains(Type("loaded"), "Drum is LOADED\n");
    EXPECT_TRUE(MDH_DrumLoadedGet());
}

} // namespace

// Requests typed while an abort holds the scheduler stay queued with their records. Once the
// pools are empty, further requests are refused instead of growing the pools from system
// memory until the firmware stops; clearing the abort runs the queued ones and every record
// comes back.
TEST(MdsConsole, RequestsQueuedBehindAnAbortAreRefusedOnceThePoolsAreEmpty) {
    Boot();
    Type("abort");
    std::string shown;
    for (int i = 0; i < 2 * MDS_ARGUMENTS_POOL; ++i)
        shown += Type(i % 2 == 0 ? "init" : "load", 20);
    u16 media = 0, sequences = 0, arguments = 0;
    MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments);
    EXPECT_EQ(media, 0);
    EXPECT_LE(arguments, MDS_ARGUMENTS_POOL);
    Contains(shown, "*** Command Failed: 38309");
    Type("abort clear");
    for (int round = 0; round < 40 && media != MDS_MEDIA_POOL; ++round) {
        for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p)
            MDHCORE_SuspendResume(p);
        // The loads queued behind the loaded drum run one by one as it is unloaded.
        Type(MDH_DrumLoadedGet() ? "unload" : "", 200);
        MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments);
    }
    ExpectPoolsFull();
}

// A record whose preset fails (the last load's arguments outside the limits and the
// product's defaults refused) is answered with the refusal and goes back to the pool.
TEST(MdsConsole, ARequestWhosePresetFailsGivesItsRecordBack) {
    Boot();
    PRDCTPUTIL_OptionBitSet(PRD_OPT_VELTRA, true);
    const MDS_Arguments last = MDS_LastLoadArguments;
    const MDS_ProductRoutes routes = MDS_Routes;
    MDS_LastLoadArguments.mainscan_mm = 60000;
    MDS_LastLoadArguments.mainscan_um = 60000000;
    MDS_Routes.defaults = [](MDS_Arguments*) -> u16 { return MDS_ERR_NULL_ARGUMENTS; };
    const std::string failed = "*** Command Failed: " + std::to_string(MDS_ERR_NULL_ARGUMENTS);
    for (int i = 0; i <= MDS_ARGUMENTS_POOL; ++i)
        for (const char* line : {"init", "load", "unload", "pload c 1"})
            Contains(Type(line, 2), failed);
    MDS_Routes = routes;
    MDS_LastLoadArguments = last;
    ExpectPoolsFull();
}
