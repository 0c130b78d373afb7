// The head API's traced layer, value names and media specifier builder, in
// the booted firmware with its simulated head.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif_fixture.h"
#include "support/error_list.h"

namespace {

using head_test::InTask;
using head_test::Record;

// Boots with the head API's trace lines shown.
void BootTraced() {
    // Raising the ZEH subsystem to debug on the CPU makes each API call print its trace line.
    // Taking the console afterwards drops the boot output, so Traced() sees only its call's lines.
    head_test::Boot();
    head_test::OnCpu([] { VBS_SubsystemLevelSet(ZEH_SUBSYSTEM_ID, VBS_LEVEL_DEBUG); });
    firmware_test::ConsoleTake();
}

// What the call printed.
std::string Traced(std::function<void()> call) {
    // Runs the call in a task and advances two steps so its output reaches the console. Everything
    // printed since the last take is returned.
    EXPECT_TRUE(InTask(std::move(call)));
    firmware_test::Advance(2);
    return firmware_test::ConsoleTake();
}

TEST(HeadApiTrace, EachCallPrintsItsLineWithValueNames) {
    BootTraced();
    // Static so the capture-less lambdas below can pass its address.
    static u32 value;
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    const Case cases[] = {
        {[] { ZEHAPI_HeadMode(7, ZEH_TYPE_NOT_APPLICABLE); },
         "ZEH_HeadMode( ): HeadMode = ???, HeadType = Not Applicable\n"},
        {[] { ZEHAPI_HeadCommand(ZEH_HCOMMAND_STANDBY, 0, Record); },
         "ZEH_HeadCommand( ): HeadCommand = Standby\n"},
        {[] { ZEHAPI_PlotCommand(6, 0, Record); }, "ZEH_PlotCommand( ): PlotCommand = ???\n"},
        {[] { ZEHAPI_WriteLaserMode(ZEH_LASER_STANDBY, 0, Record); },
         "ZEH_WriteLaserMode( ): LaserMode = Standby\n"},
        {[] { ZEHAPI_FocusMode(ZEH_FOCUS_STARTUP_SEQ3, 0, Record); },
         "ZEH_FocusMode( ): FocusMode = Sequence 3\n"},
        {[] { ZEHAPI_FocusLaserMode(ZEH_FOCUS_LASER_OFF, 0, Record); },
         "ZEH_FocusLaserMode( ): FocusLaserMode = Off\n"},
        {[] { ZEHAPI_EdgeMode(ZEH_EDGE_FEATURELESS, 0, Record); },
         "ZEH_EdgeMode( ): EdgeMode = Featureless\n"},
        {[] { ZEHAPI_RedirectMode(ZEH_REDIRECT_PASS, 0, Record); },
         "ZEH_RedirectMode( ): RedirectMode = Pass\n"},
        {[] { ZEHAPI_RedirectReceive("ab", 2, 0, Record); },
         "ZEH_RedirectReceive( ): DataLength = 2\n"},
        {[] { ZEHAPI_ShutterControl(ZEH_SHUTTER_EXTERNAL, ZEH_SHUTTER_OPEN, 0, Record); },
         "ZEH_ShutterControl( ): ShutterType = External, ShutterControl = Open\n"},
        {[] { ZEHAPI_MediaQuery("Plate/Blue/", 0, Record); },
         "ZEH_MediaQuery( ): MediaSpecifier = \"Plate/Blue/\"\n"},
        {[] { ZEHAPI_MediaSlotSet(3, "Plate/Blue/", 0, Record); },
         "ZEH_MediaSlotSet( ): SlotNumber = 3, MediaSpecifier = \"Plate/Blue/\"\n"},
        {[] { ZEHAPI_MediaDataBlockUpdateRequired(15, 0, Record); },
         "ZEH_MediaDataBlockUpdateRequired( ): SlotNumber = 15\n"},
        {[] { ZEHAPI_ParameterRead(ZEH_PARAM_SCLK_REVOLUTION, &value, 4, 0, Record); },
         "ZEH_ParameterRead( ): SystemParameter = SCLK Revolution\n"},
        {[] { ZEHAPI_ParameterWrite(40, &value, 4, 0, Record); },
         "ZEH_ParameterWrite( ): SystemParameter = ???\n"},
        {[] { ZEHAPI_TestDataMode(ZEH_DATA_DISABLE, 0, Record); },
         "ZEH_TestDataMode( ): DataMode = Disable\n"},
        {[] { ZEHAPI_TestCRCReset(0x0A, 0, Record); }, "ZEH_TestCRCReset( ): DataMask = 0ah\n"},
        {[] { ZEHAPI_SetupHeadPosition(ZEH_POSITION_INSTALL_OFF, 0, Record); },
         "ZEH_SetupHeadPosition( ): PositionMode = Install Off\n"},
        {[] { ZEHAPI_HeadInfo(0, Record); }, "ZEH_HeadInfo( )\n"},
        {[] { ZEHAPI_HeadCompatible(); }, "ZEH_HeadCompatible( )\n"},
        {[] {
             // Only the lock's trace line is checked; the unlock keeps the lock from outlasting
             // the case.
             ZEHAPI_ParameterLock();
             ZEHAPI_ParameterUnlock();
         },
         "ZEH_ParameterLock( )\n"},
        {[] { ZEHAPI_LogRetrace(0, Record); }, "ZEHCORE_LogRetrace( )\n"},
    };
    for (const Case& c : cases) {
        // The check uses find, not equality, so other lines printed around the trace do not fail
        // it.
        const std::string shown = Traced(c.call);
        EXPECT_NE(std::string::npos, shown.find(c.line)) << c.line << " in: " << shown;
    }

    // The handler's address, as the firmware's formatter prints a long: 32 bits.
    char handler_line[96];
    // The handler's address is cut to its low 32 bits and printed as eight hex digits with "h",
    // matching the firmware's width for a long.
    std::snprintf(
        handler_line, sizeof handler_line, "ZEH_SafetyLoopHandler( ): SafetyLoopHandler = %08lxh\n",
        static_cast<unsigned long>(reinterpret_cast<uword>(HIF_SafetyLoopHandler) & 0xFFFFFFFFu));
    const std::string shown = Traced([] { ZEHAPI_SafetyLoopHandler(HIF_SafetyLoopHandler); });
    EXPECT_NE(std::string::npos, shown.find(handler_line)) << handler_line << " in: " << shown;
}

// Even at debug level, the state poll and the property read and write print nothing.
TEST(HeadApiTrace, PolledAndPropertyCallsPrintNothing) {
    BootTraced();
    static char text[16];
    EXPECT_EQ("", Traced([] {
                  u32 mode = 0;
                  u32 state = 0;
                  u32 type = 0;
                  u16 protocol = 0;
                  ZEHAPI_HeadState(&mode, &state, &type, &protocol);
                  ZEHAPI_PropertyRead(1, 0, text, sizeof text, 0, Record);
                  ZEHAPI_PropertyWrite(1, 0, "1", 1, 0, Record);
              }));
}

// Image mode 0 adds no suffix, and 1 adds "FM" on this head type. Mode 2 returns 44306 yet still
// writes "Plate/Blue/". A size of 12 fits the 11 characters plus the zero. "Plate/Blue/FM" needs
// 14, so 13 is refused and the buffer is left alone.
TEST(HeadApi, MediaSpecifierFitsTheCallersBufferOrIsRefused) {
    head_test::Boot();
    struct Case {
        u16 size;
        u8 image_mode;
        u16 status;
        const char* text; // what the buffer holds afterwards
    };
    const Case cases[] = {
        {64, 0, 0, "Plate/Blue/"},     {64, 1, 0, "Plate/Blue/FM"},
        {64, 2, 44306, "Plate/Blue/"}, {12, 0, 0, "Plate/Blue/"}, // exactly fits with its zero
        {11, 0, 44525, "untouched"},                              // one byte short
        {13, 1, 44525, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The "untouched" preset shows when a refusal writes nothing. Status starts at 0xFFFF so a
        // call that never ran fails the check.
        char buffer[64] = "untouched";
        u16 status = 0xFFFF;
        ASSERT_TRUE(InTask([&] {
            status = ZEHAPI_MediaSpecifierMake(buffer, c.size, "Plate", "Blue", c.image_mode);
        }));
        EXPECT_EQ(c.status, status);
        EXPECT_STREQ(c.text, buffer);
    }
}

// A new head type takes effect at the next bring-up: a Calvex 2 names its
// narrow image mode so.
TEST(HeadApi, TheHeadTypeParameterTakesEffectAtTheNextBringUp) {
    // The type parameter is set first, and the disable mode then takes the head offline. Twenty
    // advances let it come back online in simulation as a Calvex 2.
    head_test::Boot();
    ASSERT_TRUE(InTask([] {
        const u16 type = ZEH_TYPE_CALVEX_2;
        PRM_ParameterSet(HIF_PRM_TYPE, &type, sizeof type);
        ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    }));
    firmware_test::Advance(20);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(std::string::npos, shown.find("Datalink: exposure head going offline\n"
                                            "Datalink: exposure head coming online "
                                            "(simulation mode)\n"))
        << shown;
    char buffer[32] = {};
    HeadInfoRecord info = {};
    ASSERT_TRUE(InTask([&] {
        // After the bring-up, image mode 1 is named "Narrow" rather than "FM", and head info
        // reports the new type with firmware minor 3.
        ZEHAPI_MediaSpecifierMake(buffer, sizeof buffer, "Plate", "Blue", 1);
        HIFZEH_HeadInfo(&info);
    }));
    EXPECT_STREQ("Plate/Blue/Narrow", buffer);
    EXPECT_EQ(ZEH_TYPE_CALVEX_2, info.head_type);
    EXPECT_EQ(3, info.firmware_minor);
}

TEST(HeadApi, HeadGroupsAreRefusedWithTheReason) {
    head_test::Boot();
    u8 head = 0;
    u8 hdp = 0;
    u8 hdm = 0;
    // Starts at 9 so a result of 0 shows the call really assigned it.
    u8 other = 9;
    const std::string refused = "The exposure head must be online to access the NVS parameters!\n";
    // The groups "head", "hdp" and "hdm" each print the refusal once and return 1 while the head
    // is not online. Other group names return 0 and print nothing.
    EXPECT_EQ(refused + refused + refused, Traced([&] {
                  head = HIF_NvsAccessCheck("head");
                  hdp = HIF_NvsAccessCheck("hdp");
                  hdm = HIF_NvsAccessCheck("hdm");
              }));
    EXPECT_EQ("", Traced([&] { other = HIF_NvsAccessCheck("hmgrx"); }));
    EXPECT_EQ(1, head);
    EXPECT_EQ(1, hdp);
    EXPECT_EQ(1, hdm);
    EXPECT_EQ(0, other);
}

// Every entry of the error list: its text and category (all Fatal), and the list's name.
TEST(ZehErrors, ErrorListHoldsItsTextsAndCategories) {
    // ExpectEntries checks each code's text and category; the first entry also carries the list's
    // name, "ZEH".
    head_test::Boot();
    using error_list_test::Entry;
    // clang-format off
    error_list_test::ExpectEntries({
        Entry{44300, "Error Code [%05u] %s", ERR_CAT_FATAL, "ZEH"},
        Entry{44301, "Warning Fault [%05u] %s", ERR_CAT_FATAL},
        Entry{44302, "Fatal Fault [%05u] %s", ERR_CAT_FATAL},
        Entry{44303, "The write laser request is in progress", ERR_CAT_FATAL},
        Entry{44304, "The stroke calibration is in progress", ERR_CAT_FATAL},
        Entry{44305, "The focus request is in progress", ERR_CAT_FATAL},
        Entry{44306, "The requested media is not supported by the exposure head", ERR_CAT_FATAL},
        Entry{44307, "An upgrade of the host firmware is recommended", ERR_CAT_FATAL},
        Entry{44308, "An upgrade of the exposure head firmware is recommended", ERR_CAT_FATAL},
        Entry{44309, "An upgrade of the host firmware is required", ERR_CAT_FATAL},
        Entry{44310, "An upgrade of the exposure head firmware is required", ERR_CAT_FATAL},
        Entry{44311, "The requested functionality is not supported by the exposure head", ERR_CAT_FATAL},
    });
    // clang-format on
}

} // namespace
