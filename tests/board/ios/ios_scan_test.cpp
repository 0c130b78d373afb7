// The scanner in the booted firmware: periods, inversion, change events,
// writes, bypass rules and the stored bypass record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "support/error_list.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

// On a failed lookup the name is streamed into the failure message, and a zeroed handle is
// returned so the test can go on.
IosPointHandle Point(const char* name) {
    IosPointHandle handle = {};
    EXPECT_EQ(IOS_PointHandleGet(name, &handle, false), 0) << name;
    return handle;
}

IosPointHandle Group(const char* name) {
    IosPointHandle handle = {};
    EXPECT_EQ(IOS_GroupHandleGet(name, &handle, false), 0) << name;
    return handle;
}

// The ticks (from 1) on which the group was scanned, over `ticks` ticks.
std::vector<int> ScanTicks(const char* group, int ticks) {
    // The state pointer stays valid across ticks and is read live. A tick counts as a scan when
    // the group's countdown was 0 going into it.
    const IosGroupState* s = IOS_GroupStateGet(Group(group).group);
    std::vector<int> scanned;
    for (int tick = 1; tick <= ticks; ++tick) {
        const u16 before = s->countdown;
        firmware_test::Advance(1);
        if (before == 0) {
            scanned.push_back(tick);
        }
    }
    return scanned;
}

// Periods are in ticks. The analog group's 20 ticks agree with the 500 ms period given further
// down, which makes each tick 25 ms.
TEST(IosScan, EachGroupIsScannedAtItsPeriod) {
    firmware_test::Boot();
    struct Case {
        const char* group;
        int every;
    };
    const Case cases[] = {
        {"DI_Group0", 1},   {"DI_AL3_0106", 1},    {"DI_AL0_0106", 4},
        {"DO_PDE_0000", 8}, {"AI_DrumVacuum", 20}, {"DO_AL0_0003", 40},
    };
    for (const Case& c : cases) {
        // 130 ticks yield at least three scans even for a period of 40, so at least two gaps are
        // checked. The cases share one boot, so only the gaps are compared, never the phase.
        const std::vector<int> ticks = ScanTicks(c.group, 130);
        ASSERT_GE(ticks.size(), 3u) << c.group;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i] - ticks[i - 1], c.every) << c.group;
        }
    }
}

TEST(IosScan, InputsAreReadAtTheirGroupsScanAndAnalogValuesAtTheirPeriod) {
    firmware_test::Boot();
    // Values are reported not ready until the first tick's scan has filled the images.
    EXPECT_EQ(IOS_ValuesReadyCheck(), IOS_VALUES_NOT_READY);
    firmware_test::Advance(1);
    EXPECT_EQ(IOS_ValuesReadyCheck(), 0);

    // An inverted input whose hardware bit is 0 reads 1.
    EXPECT_TRUE(IOS_PointRead(Point("RLR_SensorOn")));
    EXPECT_FALSE(IOS_PointRead(Point("TEC_SensorClamp")));
    io_points::InputSet("TEC_SensorClamp", true);
    io_points::InputSet("RLR_SensorOn", false);
    // Setting the simulated input does not touch the image; the read still returns the old value
    // until DI_Group0's next scan.
    EXPECT_FALSE(IOS_PointRead(Point("TEC_SensorClamp")));
    firmware_test::Advance(1);
    EXPECT_TRUE(IOS_PointRead(Point("TEC_SensorClamp")));
    EXPECT_FALSE(IOS_PointRead(Point("RLR_SensorOn")));
    // Bits 0x2 and 0x8 of DI_Group0's value hold the two points just read: the clamp at 1 and
    // RLR_SensorOn at 0.
    EXPECT_EQ(IOS_GroupValueRead(Group("DI_Group0")) & 0xA, 0x2u);

    // A 500 ms analog group takes the new value within 20 ticks.
    io_points::AnalogSet("AI_DrumVacuum", 700);
    // The loop is capped at 25 ticks so that a value which never arrives fails the check instead
    // of hanging the test.
    int ticks = 0;
    while (IOS_GroupValueRead(Group("AI_DrumVacuum")) != 700 && ticks < 25) {
        firmware_test::Advance(1);
        ++ticks;
    }
    EXPECT_LE(ticks, 20);
    EXPECT_EQ(IOS_GroupValueRead(Group("AI_DrumVacuum")), 700u);
}

TEST(IosScan, OutputsAreDrivenAtTheNextScanWithTheirPolarity) {
    firmware_test::Boot();
    // Outputs are first driven on the first tick's scan.
    firmware_test::Advance(1);
    // Inverted and initially set: image 1, wire 0.
    EXPECT_TRUE(IOS_PointRead(Point("SCSI_Reset")));
    EXPECT_FALSE(io_points::OutputLevelGet("SCSI_Reset"));
    EXPECT_TRUE(io_points::OutputLevelGet("DA_Brake"));

    // A write changes the image at once, as the read shows. The wire follows only at the group's
    // next scan.
    EXPECT_EQ(IOS_OutputWrite(Point("DA_Enable"), true), 0);
    EXPECT_EQ(IOS_OutputWrite(Point("EH_Airjet"), true), 0);
    EXPECT_TRUE(IOS_PointRead(Point("DA_Enable")));
    EXPECT_TRUE(io_points::OutputLevelGet("DA_Enable")); // not yet scanned
    EXPECT_FALSE(io_points::OutputGet("EH_Airjet"));
    firmware_test::Advance(1);
    // OutputLevelGet gives the wire and OutputGet the logical value, so after the scan DA_Enable
    // reads as set while its wire has dropped.
    EXPECT_FALSE(io_points::OutputLevelGet("DA_Enable"));
    EXPECT_TRUE(io_points::OutputGet("DA_Enable"));
    EXPECT_TRUE(io_points::OutputGet("EH_Airjet"));
    EXPECT_EQ(IOS_OutputWrite(Point("EH_Airjet"), false), 0);
    firmware_test::Advance(1);
    EXPECT_FALSE(io_points::OutputGet("EH_Airjet"));

    // A satellite output changes its image only.
    EXPECT_EQ(IOS_OutputWrite(Point("UI_LightError"), true), 0);
    // No tick is needed here: the new value is visible as soon as the write returns.
    EXPECT_TRUE(io_points::OutputGet("UI_LightError"));
}

TEST(IosScan, AnAbsentGroupKeepsItsImageAndIsNotScanned) {
    firmware_test::Boot();
    firmware_test::Advance(1);
    io_points::InputSet("PS_LoadTable1", true);
    // Clearing presence stops DI_Group3 being scanned, so the input changed before it never
    // reaches the image.
    ASSERT_EQ(IOS_GroupPresentClear(Group("DI_Group3")), 0);
    firmware_test::Advance(2);
    EXPECT_FALSE(IOS_PointRead(Point("PS_LoadTable1")));
    ASSERT_EQ(IOS_GroupPresentSet(Group("DI_Group3")), 0);
    // With presence restored, the next tick's scan picks up the waiting input.
    firmware_test::Advance(1);
    EXPECT_TRUE(IOS_PointRead(Point("PS_LoadTable1")));
}

// The event group, task and counters are shared between the test body and the Waiter task.
NU_EVENT_GROUP g_events;
NU_TASK g_waiter;
UNSIGNED g_woken = 0;
int g_wakes = 0;

// Waits until either flag 0x1 or 0x2 is set and consumes what it finds. It ORs the flags into
// g_woken and counts one wake per return, even when both flags arrive together.
void Waiter(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED flags = 0;
        NU_Retrieve_Events(&g_events, 0x3, NU_OR_CONSUME, &flags, NU_SUSPEND);
        g_woken |= flags;
        ++g_wakes;
    }
}

TEST(IosEvents, AChangedInputWakesTheTaskOncePerScanInWhichItChanged) {
    firmware_test::Boot();
    // These are static because the scanner keeps them linked in its event list after registration;
    // 'other' below is never linked, since each of its registrations is refused.
    static IosInputEvent clamp;
    static IosInputEvent flyoff;
    ASSERT_EQ(NU_Create_Event_Group(&g_events, "IOSTEST"), NU_SUCCESS);
    void* stack = nullptr;
    // The stack of the waiter task comes from the firmware's allocator, sized to the 2048 bytes
    // handed to NU_Create_Task.
    UTL_BufferFalloc(&stack, 2048, 0, 0xAA);
    // NU_START runs the task at once, so it is already suspended in NU_Retrieve_Events before any
    // input changes.
    ASSERT_EQ(NU_Create_Task(&g_waiter, "WAITER", Waiter, 0, nullptr, stack, 2048, 50, 0,
                             NU_PREEMPT, NU_START),
              NU_SUCCESS);
    // The product layer's power task registered the safety loops at start-up.
    const IosInputEvent* const product = IOS_InputEventFirst();
    ASSERT_EQ(IOS_InputEventRegister("tec_sensorclamp", &clamp, &g_events, 0x1, false), 0);
    ASSERT_EQ(IOS_InputEventRegister("PS_Flyoff", &flyoff, &g_events, 0x2, false), 0);
    // The same node twice would close the list into a ring.
    EXPECT_EQ(IOS_InputEventRegister("PS_Flyoff", &flyoff, &g_events, 0x2, false),
              IOS_SOFTWARE_ERROR);
    EXPECT_EQ(IOS_InputEventFirst(), &flyoff);
    EXPECT_EQ(flyoff.next, &clamp);
    EXPECT_EQ(clamp.next, product);

    IosInputEvent other = {};
    // Each refusal has its own code: a null event group, an unknown name, and a point that is not
    // an input.
    EXPECT_EQ(IOS_InputEventRegister("PS_Flyoff", &other, nullptr, 1, false), IOS_EVENT_GROUP_NULL);
    EXPECT_EQ(IOS_InputEventRegister("NoSuchPoint", &other, &g_events, 1, false),
              IOS_POINT_NOT_FOUND);
    EXPECT_EQ(IOS_InputEventRegister("EH_Airjet", &other, &g_events, 1, false), IOS_NOT_INPUT);

    // Two ticks let the start-up scans settle, and clearing the counters afterwards keeps only the
    // change below counted.
    firmware_test::Advance(2);
    g_woken = 0;
    g_wakes = 0;
    io_points::InputSet("TEC_SensorClamp", true);
    firmware_test::Advance(1);
    EXPECT_EQ(g_woken, 0x1u);
    EXPECT_EQ(g_wakes, 1);
    // The input stays set for three more scans without another wake, so only a change raises the
    // event.
    firmware_test::Advance(3);
    EXPECT_EQ(g_wakes, 1);

    // A toggle back and forth between two scans is not seen.
    io_points::InputSet("TEC_SensorClamp", false);
    // Both writes happen between scans, and the image sees 1 before and after, so no change is
    // detected.
    io_points::InputSet("TEC_SensorClamp", true);
    firmware_test::Advance(1);
    EXPECT_EQ(g_wakes, 1);

    // An inverted input reports its change too.
    g_woken = 0;
    EXPECT_TRUE(IOS_PointRead(Point("PS_Flyoff")));
    io_points::InputSet("PS_Flyoff", false);
    firmware_test::Advance(1);
    EXPECT_FALSE(IOS_PointRead(Point("PS_Flyoff")));
    EXPECT_EQ(g_woken, 0x2u);
    EXPECT_EQ(g_wakes, 2);
}

TEST(IosLookups, NamesMatchWithoutCaseAndOnlyWhole) {
    firmware_test::Boot();
    IosPointHandle h = {};
    // The lookup ignores case, and the name read back is the table's own spelling.
    ASSERT_EQ(IOS_PointHandleGet("bm_&sensorhorizontalload", &h, false), 0);
    const char* name = nullptr;
    ASSERT_EQ(IOS_PointNameGet(h, &name), 0);
    EXPECT_STREQ(name, "BM_&SensorHorizontalLoad");
    ASSERT_EQ(IOS_GroupNameGet(h, &name), 0);
    EXPECT_STREQ(name, "DI_Group0");
    // A name that is only the beginning of a table name does not match.
    EXPECT_EQ(IOS_PointHandleGet("BM_&SensorHorizontal", &h, false), IOS_POINT_NOT_FOUND);
    EXPECT_EQ(IOS_GroupHandleGet("DI_Group", &h, false), IOS_GROUP_NOT_FOUND);
    EXPECT_EQ(IOS_GroupHandleGet("di_al0_0106", &h, false), 0);
    EXPECT_EQ(h.group, 22);

    // The count is zero-based: the "tec" matches run TEC_&SensorClamp, TEC_SensorClamp,
    // TEC_UnlockDrive, as in the console listing, so 2 picks the third.
    ASSERT_EQ(IOS_PointHandleGetNth("tec", &h, 2), 0);
    ASSERT_EQ(IOS_PointNameGet(h, &name), 0);
    EXPECT_STREQ(name, "TEC_UnlockDrive");
    // The DI_AL0 groups are 0100, 0103, 0106 and 0109; with 0106 at 22, index 3 is 0109 at 23, and
    // index 4 runs past the last match.
    ASSERT_EQ(IOS_GroupHandleGetNth("DI_AL0", &h, 3), 0);
    EXPECT_EQ(h.group, 23);
    EXPECT_EQ(IOS_GroupHandleGetNth("DI_AL0", &h, 4), IOS_GROUP_NOT_FOUND);

    u16 board = 0;
    u16 reg = 0;
    ASSERT_EQ(IOS_RemoteAddressGet(Group("AI_UDRC_BellPress"), &board, &reg), 0);
    EXPECT_EQ(board, 0x40);
    EXPECT_EQ(reg, 0x304);
    EXPECT_EQ(IOS_RemoteAddressGet(Group("DI_Group0"), &board, &reg), IOS_NO_REMOTE_ADDRESS);

    // Mode 3 is refused and mode 1 is accepted.
    EXPECT_EQ(IOS_ModeSet(3), IOS_INVALID_MODE);
    EXPECT_EQ(IOS_ModeSet(1), 0);
    error_list_test::ExpectEntries({
        {39501, "software error", ERR_CAT_FATAL, "IOS"},
        {39502, "Insufficient memory to create IO scanner tables", ERR_CAT_FATAL},
        {39503, "I/O Bit not found in product table", ERR_CAT_FATAL},
        {39504, "I/O Group not found in product table", ERR_CAT_FATAL},
        {39505, "Event group pointer is null", ERR_CAT_INFORMATIONAL},
        {39506, "Can't assign non-input bit to event group", ERR_CAT_INFORMATIONAL},
        {39507, "IO values are not initialized", ERR_CAT_INFORMATIONAL},
        {39508, "Bypass not allowed on this I/O", ERR_CAT_INFORMATIONAL},
        {39509, "No remote address for requested bit", ERR_CAT_INFORMATIONAL},
        {39510, "No remote address for requested bit", ERR_CAT_INFORMATIONAL},
        {39511, "Invalid IOS mode", ERR_CAT_FATAL},
    });
}

std::vector<std::string> g_hook_calls;

// Each call is recorded as the name with "+" for set or "-" for clear, so the order of hook calls
// can be compared at the end.
u16 Hook(const char* name, u16 set) {
    g_hook_calls.push_back(std::string(name) + (set != 0 ? "+" : "-"));
    return 1; // a failing hook only prints
}

// The stored record: one word per group.
std::vector<u32> StoredWords() {
    // The record has one 32-bit word per group, read as 4 bytes each: 65 groups make 260 bytes.
    StgRecordId id = 0;
    EXPECT_EQ(PRM_KeyMake(&id, IOS_BYPASS_KEY, STG_STORE_BBRAM), 0);
    std::vector<u32> words(IOS_GroupCountGet());
    EXPECT_EQ(STG_RecordRead(id, words.data(), static_cast<u16>(4 * words.size())), 0);
    return words;
}

TEST(IosBypass, RulesHookAndStoredRecord) {
    firmware_test::Boot();
    IOS_BypassEventHookSet(Hook);
    ASSERT_EQ(VBS_SubsystemLevelSet(IOS_SUBSYSTEM_ID, VBS_LEVEL_SERVICE), 0);
    EXPECT_EQ(StoredWords(), std::vector<u32>(65, 0));
    EXPECT_FALSE(IOS_AnyBypassQuery());

    EXPECT_EQ(IOS_PointBypassSet(Point("SAF_DropTableClosed")), IOS_BYPASS_NOT_ALLOWED);
    // Two points on one bit: bypassing one shows on both.
    EXPECT_EQ(IOS_PointBypassSet(Point("SAF_TableCenterClosed")), IOS_BYPASS_NOT_ALLOWED);
    // Setting the bypass saves group 0's word at once, without waiting for any later call.
    ASSERT_EQ(IOS_PointBypassSet(Point("BM_&SensorHorizontalLoad")), 0);
    EXPECT_EQ(StoredWords()[0], 0x8000u) << "a point bypass is saved by itself";
    // These two points share a bit with BM_&SensorHorizontalLoad, so the bypass shows on the one
    // that shares it and not on HorizontalUnload.
    EXPECT_TRUE(IOS_PointBypassGet(Point("BM_&SensorHorizontalLoadTiltedUnload")));
    EXPECT_FALSE(IOS_PointBypassGet(Point("BM_&SensorHorizontalUnload")));
    // Setting an existing bypass again succeeds but makes no hook call, as the final list shows.
    ASSERT_EQ(IOS_PointBypassSet(Point("BM_&SensorHorizontalLoad")), 0); // no second hook call
    EXPECT_TRUE(IOS_AnyBypassQuery());

    // Analog bypass is refused for a digital group and for an analog group whose bypass is not
    // allowed.
    EXPECT_EQ(IOS_AnalogBypassSet(Group("DI_Group0")), IOS_BYPASS_NOT_ALLOWED);
    EXPECT_EQ(IOS_AnalogBypassSet(Group("AI_CarriageAmpTemp")), IOS_BYPASS_NOT_ALLOWED);
    ASSERT_EQ(IOS_AnalogBypassSet(Group("AI_BallScrewTemp")), 0);
    EXPECT_TRUE(IOS_AnalogBypassGet(Group("AI_BallScrewTemp")));
    EXPECT_FALSE(IOS_AnalogBypassGet(Group("DI_PDE_0100")));

    std::vector<u32> expected(65, 0);
    expected[0] = 0x8000;
    // The analog group's bypass is stored as the value 1 in its own word, index 8.
    expected[8] = 1;
    EXPECT_EQ(StoredWords(), expected);

    // Clearing through the other point's name clears the shared bit, and the hook reports the name
    // that was used.
    ASSERT_EQ(IOS_PointBypassClear(Point("BM_&SensorHorizontalLoadTiltedUnload")), 0);
    EXPECT_EQ(StoredWords()[0], 0u) << "a point bypass cleared is saved by itself";
    ASSERT_EQ(IOS_PointBypassClear(Point("BM_&SensorHorizontalLoadTiltedUnload")), 0); // no hook
    ASSERT_EQ(IOS_PointBypassSet(Point("TEC_SensorClamp")), 0);
    // Clearing everything calls the hook for each bypass still set: the point first, then the
    // analog group.
    ASSERT_EQ(IOS_BypassClearAll(), 0);
    EXPECT_FALSE(IOS_AnyBypassQuery());
    EXPECT_EQ(StoredWords(), std::vector<u32>(65, 0));
    EXPECT_EQ(g_hook_calls,
              (std::vector<std::string>{"BM_&SensorHorizontalLoad+", "AI_BallScrewTemp+",
                                        "BM_&SensorHorizontalLoadTiltedUnload-", "TEC_SensorClamp+",
                                        "TEC_SensorClamp-", "AI_BallScrewTemp-"}));
    // Each hook call returns 1, which the scanner reports only as a printed error; running until
    // idle lets that text reach the console.
    firmware_test::RunUntilIdle();
    EXPECT_NE(firmware_test::ConsoleTake().find("\nERROR: IO bypass event generation failure"),
              std::string::npos);
}

TEST(IosBypass, ARecordOfTheWrongSizeIsReplacedAllClear) {
    firmware_test::Boot();
    StgRecordId id = 0;
    ASSERT_EQ(PRM_KeyMake(&id, IOS_BYPASS_KEY, STG_STORE_BBRAM), 0);
    const u32 short_record[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Deleting first lets the write create the record at the short size of 12 bytes.
    ASSERT_EQ(STG_RecordDelete(id), 0);
    ASSERT_EQ(STG_RecordWrite(id, short_record, sizeof short_record), 0);
    // Loading a record whose size does not match still returns 0, and the record is rewritten at
    // 260 bytes, all zero.
    EXPECT_EQ(IOSAPI_BypassLoad(), 0);
    u16 length = 0;
    ASSERT_EQ(STG_RecordSizeGet(id, &length), 0);
    EXPECT_EQ(length, 260);
    EXPECT_EQ(StoredWords(), std::vector<u32>(65, 0));
}

TEST(IosBypass, StoredBitsOfNoBypassablePointAreDropped) {
    firmware_test::Boot();
    StgRecordId id = 0;
    ASSERT_EQ(PRM_KeyMake(&id, IOS_BYPASS_KEY, STG_STORE_BBRAM), 0);
    std::vector<u32> words(65, 0);
    words[0] = 0x10000 | 0x2; // a bit no point has, and TEC_SensorClamp
    words[1] = 0x80;          // SAF_DropTableClosed allows no bypass
    words[8] = 7;             // AI_BallScrewTemp allows it
    words[51] = 1;            // AI_CarriageAmpTemp does not
    ASSERT_EQ(STG_RecordWrite(id, words.data(), 260), 0);
    // On load, only bits of bypassable points survive, and an analog word keeps just 1. In the
    // worked case, 0x10002 becomes 0x2, 0x80 becomes 0, 7 becomes 1, and word 51's 1 becomes 0.
    EXPECT_EQ(IOSAPI_BypassLoad(), 0);
    std::vector<u32> kept(65, 0);
    kept[0] = 0x2;
    kept[8] = 1;
    // The check reads the scanner's in-memory buffer, not the stored record.
    EXPECT_EQ(std::vector<u32>(g_ios.bypass_buffer, g_ios.bypass_buffer + 65), kept);
}

} // namespace
