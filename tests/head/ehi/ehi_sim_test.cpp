// The simulated head: request states while an answer is pending, stroke
// calibration age, argument checks, media slots and a flooded queue.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "support/console_harness.h"

namespace {

using ehi_test::Call;
using ehi_test::Mode;

u16 g_last = 0xFFFF;
int g_calls = 0;
void Done(u16 status, uword) {
    g_last = status;
    ++g_calls;
}
u8 g_flag = 0xFF;
void FlagDone(u16 status, uword, u8 flag) {
    g_last = status;
    g_flag = flag;
    ++g_calls;
}
HeadInfoRecord g_info;
void InfoDone(u16 status, uword, const HeadInfoRecord* info) {
    g_last = status;
    g_info = *info;
}

void BootSimulated(u32 type) {
    ehi_test::Boot();
    ASSERT_EQ(0, Mode(EHI_MODE_SIMULATE, type));
}

TEST(EhiSim, RequestStateIsBusyUntilTheAnswerRan) {
    BootSimulated(1);
    u16 before = 0xFFFF;
    console_test::InTask([&] {
        EXPECT_EQ(0, EHICORE_WriteLaserMode(ZEH_LASER_ON, 0, Done));
        EXPECT_EQ(0, EHICORE_WriteLaserState(0, [](u16 status, uword) { g_last = status; }));
        before = g_last;
    });
    // The state query posted before the On answer ran reports it busy.
    EXPECT_EQ(EHI_ERR_WRITE_LASER_BUSY, g_last);
    EXPECT_EQ(0xFFFF, before);
    EXPECT_EQ(0, Call([] { return EHICORE_WriteLaserState(0, Done); }));
    console_test::Advance(1);
    EXPECT_EQ(0, g_last);
    // Focus: Learn is a request that runs; Sequence 2 answers at once and
    // leaves the focus state alone.
    console_test::InTask([] {
        EHICORE_FocusMode(ZEH_FOCUS_STARTUP_SEQ2, 0, Done);
        EHICORE_FocusState(0, Done);
    });
    EXPECT_EQ(0, g_last);
}

TEST(EhiSim, StrokeCalibrationIsRequiredOnceItsAgeExceedsTheSetting) {
    ehi_test::Boot(nullptr, [] {
        const u16 minutes = 1;
        PRM_ParameterSet(5401, &minutes, sizeof minutes);
    });
    ASSERT_EQ(0, Mode(EHI_MODE_SIMULATE, 1));
    EXPECT_EQ(0, Call([] { return EHICORE_StrokeCalRequired(0, FlagDone); }));
    console_test::Advance(1);
    EXPECT_EQ(1, g_flag); // never calibrated
    EXPECT_EQ(0, Call([] { return EHICORE_StrokeCalInitiate(0, Done); }));
    console_test::Advance(1);
    ASSERT_EQ(0, g_last);
    console_test::Advance(1199);
    EXPECT_EQ(0, Call([] { return EHICORE_StrokeCalRequired(0, FlagDone); }));
    EXPECT_EQ(0, g_flag); // answered in the same tick: 1200 ticks old at most
    console_test::Advance(2);
    EXPECT_EQ(0, Call([] { return EHICORE_StrokeCalRequired(0, FlagDone); }));
    EXPECT_EQ(1, g_flag);
}

TEST(EhiSim, ArgumentsAreCheckedUnsigned) {
    BootSimulated(1);
    struct Case {
        const char* name;
        u16 (*call)();
        u16 status;
    };
    // clang-format off
    const Case cases[] = {
        {"plot command -1",   [] { return EHICORE_PlotCommand(0xFFFFFFFF, 0, Done); },        EHI_ERR_PARAMETER},
        {"plot command 6",    [] { return EHICORE_PlotCommand(6, 0, Done); },                 EHI_ERR_PARAMETER},
        {"head command 1",    [] { return EHICORE_HeadCommand(1, 0, Done); },                 EHI_ERR_PARAMETER},
        {"laser mode 4",      [] { return EHICORE_WriteLaserMode(4, 0, Done); },              EHI_ERR_PARAMETER},
        {"focus mode -1",     [] { return EHICORE_FocusMode(0xFFFFFFFF, 0, Done); },          EHI_ERR_PARAMETER},
        {"edge mode 3",       [] { return EHICORE_EdgeMode(3, 0, Done); },                    EHI_ERR_PARAMETER},
        {"redirect Pass",     [] { return EHICORE_RedirectMode(1, 0, Done); },                EHI_ERR_REDIRECT_UNSUPPORTED},
        {"redirect 3",        [] { return EHICORE_RedirectMode(3, 0, Done); },                EHI_ERR_PARAMETER},
        {"redirect 0 bytes",  [] { return EHICORE_RedirectReceive("", 0, 0, Done); },         EHI_ERR_PARAMETER},
        {"shutter external",  [] { return EHICORE_ShutterControl(1, 0, 0, Done); },           EHI_ERR_NOT_SUPPORTED},
        {"shutter 2",         [] { return EHICORE_ShutterControl(2, 0, 0, Done); },           EHI_ERR_PARAMETER},
        {"specifier 1 char",  [] { return EHICORE_MediaSet("P", 0, Done); },                  EHI_ERR_PARAMETER},
        {"slot 16",           [] { return EHICORE_MediaSlotSet(16, "Plate/Blue/", 0, Done); }, EHI_ERR_PARAMETER},
        {"parameter 40",      [] { return EHICORE_ParameterWrite(40, "\0\0", 2, 0, Done); },  EHI_ERR_PARAMETER},
        {"parameter width",   [] { return EHICORE_ParameterWrite(4, "\0\0", 2, 0, Done); },   EHI_ERR_PARAMETER},
        {"block slot 16",     [] { return EHICORE_MediaDataBlockUpdateRequired(16, 0, FlagDone); }, EHI_ERR_PARAMETER},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, Call([&] { return c.call(); }));
    }
    console_test::Advance(2);
    EXPECT_EQ(0, g_calls);
}

// The host reads the write-laser enable of the simulated head from the
// registry, as for an older head: the simulated head comes up with a working
// head's value there, and the console's value is the one read after.
TEST(EhiSim, ComesUpWithItsWriteLaserEnabled) {
    BootSimulated(3);
    static u16 s_enable;
    const auto enable = [] {
        s_enable = 0xFFFF;
        EXPECT_EQ(0, Call([] {
                      return EHICORE_ParameterRead(
                          ZEH_PARAM_WRITE_LASER_ENABLE, &s_enable, 2, 0,
                          [](u16 status, uword, u32, const void*, u16) { g_last = status; });
                  }));
        console_test::Advance(1);
        EXPECT_EQ(0, g_last);
        return s_enable;
    };
    EXPECT_EQ(1, enable());
    Call([] {
        const u16 off = 0;
        return PRM_ParameterStore(464, &off, sizeof off);
    });
    EXPECT_EQ(0, enable());
}

TEST(EhiSim, HeadInformationOfATypeTwoHead) {
    BootSimulated(2);
    EXPECT_EQ(0, Call([] { return EHICORE_HeadInfo(0, InfoDone); }));
    console_test::Advance(1);
    EXPECT_EQ(0, g_last);
    EXPECT_EQ(2u, g_info.head_type);
    EXPECT_EQ(3u, g_info.firmware_build);
    EXPECT_EQ(1, g_info.firmware_major);
    EXPECT_EQ(11, g_info.firmware_minor);
    EXPECT_EQ(0u, g_info.model);
    EXPECT_STREQ("0", g_info.serial_number);
    EXPECT_EQ(0u, g_info.media_block_size); // no block version below 1.83
}

TEST(EhiSim, MediaSetFillsTheFirstBlankSlotAndMakesItCurrent) {
    BootSimulated(1);
    Call([] {
        // Slot 0 is taken by another medium.
        PRM_ElementStore(4701, 0, 0, "Film", 21);
        return u16{0};
    });
    EXPECT_EQ(0, Call([] { return EHICORE_MediaQuery("Plate/Blue/FM", 0, Done); }));
    console_test::Advance(1);
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, g_last);
    EXPECT_EQ(0, Call([] { return EHICORE_MediaSet("Plate/Blue/FM", 0, Done); }));
    console_test::Advance(1);
    EXPECT_EQ(0, g_last);
    u8 slot = 0xFF;
    char name[EHI_MEDIA_NAME_SIZE] = {};
    char colour[EHI_MEDIA_COLOUR_SIZE] = {};
    u8 image_mode = 0;
    EHI_CurrentMediaGet(&slot, name, colour, &image_mode);
    EXPECT_EQ(1, slot);
    EXPECT_STREQ("Plate", name);
    EXPECT_STREQ("Blue", colour);
    EXPECT_EQ(1, image_mode);
    EXPECT_EQ(0, Call([] { return EHICORE_MediaQuery("Plate/Blue/FM", 0, Done); }));
    console_test::Advance(1);
    EXPECT_EQ(0, g_last);
    // A mode text the head does not know.
    EXPECT_EQ(0, Call([] { return EHICORE_MediaQuery("Plate/Blue/XX", 0, Done); }));
    console_test::Advance(1);
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, g_last);
}

// Answers that pile up while the simulated head's task is held up: a post
// that finds the queue still full after its wait is refused, and the
// firmware keeps running.
TEST(EhiSim, FloodedQueueRefusesInsteadOfStopping) {
    BootSimulated(1);
    u16 status = 0;
    int accepted = 0;
    console_test::InTask([&] {
        // The first answer holds the task for 300 ticks.
        EHICORE_EdgeReset(0, [](u16, uword) { NU_Sleep(300); });
        for (int i = 0; i < 20 && status == 0; ++i) {
            status = EHICORE_EdgeReset(0, Done);
            accepted += status == 0 ? 1 : 0;
        }
    });
    console_test::Advance(150);
    EXPECT_EQ(EHI_ERR_TRANSACTION_OVERFLOW, status);
    EXPECT_EQ(8, accepted);
    console_test::Advance(200);
    EXPECT_EQ(8, g_calls);
}

} // namespace
