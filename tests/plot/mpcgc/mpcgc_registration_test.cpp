// Registration and plate geometry: the pins a plate registers on, its
// midpoint along the carriage path, the pin checks, the portrait rotation
// and the stored parameters with their defaults.

#include <gtest/gtest.h>

#include <cmath>

#include "framework/prm/prm.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpcctp_gc_private.h"
#include "plot/mpcmot/mpcmot_fixture.h"
#include "product/ctp/ctp.h"

namespace {

using mpcmot_test::Act;
using mpcmot_test::Call;
using mpcmot_test::CodeOf;

struct PinCase {
    u8 plate;
    u8 stacks;
    u32 length;
    u8 portrait;
    u16 code;
    u8 home;
    u8 away;
};

void ExpectPins(const PinCase& c) {
    SCOPED_TRACE(testing::Message() << "plate " << int{c.plate} << " stacks " << int{c.stacks}
                                    << " length " << c.length << " portrait " << int{c.portrait});
    static PinCase s_case;
    static u8 s_home;
    static u8 s_away;
    s_case = c;
    // Both outputs start at 0 and every passing row expects a nonzero pin, so a call that returns
    // 0 without writing the pins still fails the check.
    s_home = 0;
    s_away = 0;
    // The lambda captures nothing, so the case and both output pins reach it through these
    // function statics, which are refilled on every call.
    const u16 status = Call([] {
        return MPCCTPGC_RegistrationPinsGet(s_case.plate, s_case.stacks, s_case.length,
                                            s_case.portrait, &s_home, &s_away);
    });
    EXPECT_EQ(status, c.code);
    // The pins are compared only when the call should succeed; a failing row checks just the
    // status code.
    if (c.code == 0) {
        EXPECT_EQ(s_home, c.home);
        EXPECT_EQ(s_away, c.away);
    }
}

TEST(MpcgcRegistration, SinglePlatePinsFollowTheSubscanLength) {
    mpchead_test::Boot();
    // Each limit is inclusive. In landscape, 550000 still gives pins 2-3, 550001 moves home to pin
    // 1, and 750001 moves away to pin 4. In portrait, lengths from 435000 to 1200000 are accepted;
    // one micron outside either end gives 38174 or 38175.
    const PinCase cases[] = {
        {1, 1, 550000, 0, 0, 2, 3},     {1, 1, 550001, 0, 0, 1, 3},
        {1, 1, 750000, 0, 0, 1, 3},     {1, 1, 750001, 0, 0, 1, 4},
        {1, 1, 434999, 1, 38174, 0, 0}, {1, 1, 435000, 1, 0, 2, 3},
        {1, 1, 555000, 1, 0, 2, 4},     {1, 1, 826000, 1, 0, 1, 4},
        {1, 1, 1200000, 1, 0, 1, 4},    {1, 1, 1200001, 1, 38175, 0, 0},
    };
    for (const PinCase& c : cases) {
        ExpectPins(c);
    }
}

TEST(MpcgcRegistration, DualPlatePinsFollowPlateStacksAndOrientation) {
    mpcmot_test::BootDualPlate();
    // The sizes stored before the option was set are a single plate's.
    ASSERT_EQ(Call([] { return MPCCTPGC_ScanSizeMaxDefaultsSet(); }), 0);
    // Stacking matters. At 818001 one stack gives pins 3-4 but two stacks are refused with 38175.
    // Plate 2 registers on pins 4 to 6.
    const PinCase cases[] = {
        {1, 1, 818000, 1, 0, 1, 3},     {1, 1, 818001, 1, 0, 3, 4},
        {1, 2, 818001, 1, 38175, 0, 0}, {1, 1, 489999, 1, 38174, 0, 0},
        {1, 1, 670999, 1, 0, 2, 3},     {2, 2, 620999, 1, 0, 4, 5},
        {2, 2, 818000, 1, 0, 4, 6},     {2, 2, 818001, 1, 38175, 0, 0},
        {1, 1, 610000, 0, 0, 2, 3},     {1, 1, 610001, 0, 0, 1, 3},
        {1, 1, 834001, 0, 0, 3, 4},     {2, 2, 610001, 0, 0, 4, 6},
        {2, 2, 600000, 0, 0, 4, 5},
    };
    for (const PinCase& c : cases) {
        ExpectPins(c);
    }
}

// One row of the midpoint test: the pins, the orientation, the midpoint mode and the subscan
// length, then the expected status and, when it is 0, the expected midpoint.
struct GeometryCase {
    u8 home;
    u8 away;
    u8 portrait;
    u8 midpoint_mode;
    u32 subscan;
    u16 code;
    u32 midpoint;
};

TEST(MpcgcRegistration, MediaMidpointInItsThreeModes) {
    mpchead_test::Boot();
    // Single plate, drum midpoint 1060: pins at 711, 935, 1216, 1409 mm.
    const GeometryCase cases[] = {
        {2, 3, 0, 0, 500000, 0, 1075000}, // halfway between pins 2 and 3, in whole mm
        {1, 3, 0, 0, 900000, 0, 969500},  // past 887 mm the plate's middle moves away
        {2, 3, 1, 0, 500000, 0, 1084000}, // portrait: e/2 + pin 2 - 101 mm
        {2, 4, 1, 0, 700000, 0, 1210000}, // portrait: e/2 + pin 2 - 75 mm
        {2, 3, 1, 0, 434999, 38174, 0},
        {1, 4, 1, 0, 1200001, 38175, 0},
        // Midpoint mode: an edge at or before the first strap sits on strap 0,
        // home pin 2 forces strap 3.
        {1, 3, 1, 1, 1820000, 0, 857000},
        {2, 3, 1, 1, 500000, 0, 515000},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pins " << int{c.home} << "-" << int{c.away} << " subscan " << c.subscan);
        static GeometryCase s_case;
        static u32 s_midpoint;
        s_case = c;
        // The midpoint is reset for every row so that a failing row cannot leave an earlier value
        // to be compared.
        s_midpoint = 0;
        const u16 status = Call([] {
            return MPCCTPGC_MediaGeometryCalculate(1, s_case.home, s_case.away, 0, s_case.portrait,
                                                   s_case.midpoint_mode, 600000, s_case.subscan,
                                                   &s_midpoint);
        });
        EXPECT_EQ(status, c.code);
        if (c.code == 0) {
            EXPECT_EQ(s_midpoint, c.midpoint);
        }
    }
}

TEST(MpcgcRegistration, PinChecksNameTheFaultyPinsAndSide) {
    mpchead_test::Boot();
    EXPECT_EQ(Call([] { return MPCCTPGC_PinLocCheck(); }), 0);
    // Pin 3 is 1216 - 935 = 281 mm past pin 2. At 935000, a length of 280000 fails and 281000
    // passes; at 935001 a length of 500000 still fails.
    EXPECT_EQ(CodeOf(Call([] { return MPCCTPGC_MediaOnPinsCheck(2, 3, 500000, 0, 935001); })),
              38132);
    EXPECT_EQ(CodeOf(Call([] { return MPCCTPGC_MediaOnPinsCheck(2, 3, 280000, 0, 935000); })),
              38132);
    EXPECT_EQ(Call([] { return MPCCTPGC_MediaOnPinsCheck(2, 3, 281000, 0, 935000); }), 0);
    // The console keeps the lines printed by both failing checks, so each message is looked for in
    // this one capture.
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("Error: Media not on home registration pin! (Home pin = 2, Away pin = 3)"),
              std::string::npos);
    EXPECT_NE(shown.find("Error: Media not on away registration pin!"), std::string::npos);
    // Pin 3 moved before pin 1: the pair 1-3 is configured wrongly.
    const u16 pin = 700;
    // Index 2 holds pin 3. Storing 700 puts it before pin 1's 711, and the read right after shows
    // that PinLocGet returns the stored value at once.
    ASSERT_EQ(Call([] {
                  const u16 value = 700;
                  return PRM_ElementSet(MPCCTPGC_KEY_PINLOC, 0, 2, &value, sizeof value);
              }),
              0);
    EXPECT_EQ(MPCCTPGC_PinLocGet(2), pin);
    EXPECT_EQ(CodeOf(Call([] { return MPCCTPGC_PinLocCheck(); })), 38131);
}

TEST(MpcgcRegistration, ZeroStoredValuesAreReplacedByDefaults) {
    mpchead_test::Boot();
    ASSERT_EQ(MPCCTPGC_PinLocGet(0), 711);
    ASSERT_EQ(Call([] {
                  const u16 zero = 0;
                  const u16 far = 1500;
                  // Only pin 4 is zeroed, while pin 1 is set to a nonzero 1500. This shows whether
                  // the read replaces the whole table or just the zero entry.
                  u16 status = PRM_ElementSet(MPCCTPGC_KEY_PINLOC, 0, 3, &zero, sizeof zero);
                  if (status == 0)
                      status = PRM_ElementSet(MPCCTPGC_KEY_PINLOC, 0, 0, &far, sizeof far);
                  return status;
              }),
              0);
    EXPECT_EQ(MPCCTPGC_PinLocGet(3), 0);
    // The next start-up's read finds a 0 and writes all six from the drum midpoint.
    EXPECT_EQ(Call([] { return MPCCTPGC_NvsRead(); }), 0);
    // The 1500 written to pin 1 is gone too: a single zero makes the read write all six from the
    // defaults.
    const s32 expected[] = {711, 935, 1216, 1409, 1689, 1913};
    for (u8 i = 0; i < 6; ++i) {
        EXPECT_EQ(MPCCTPGC_PinLocGet(i), expected[i]) << "pin " << int{i + 1};
    }
    u16 size = 0;
    EXPECT_EQ(MPCCTPGC_SscanSizeMaxGet(0, &size), 0);
    EXPECT_EQ(size, 750);
    // Index 1 is refused with 30568 on this single-plate boot, while index 0 reads 750.
    EXPECT_EQ(MPCCTPGC_SscanSizeMaxGet(1, &size), 30568);
}

TEST(MpcgcRegistration, PolyesterTakesTheSubscanLimitOfTheGeometricCorrection) {
    mpchead_test::Boot();
    u16 subscan = 0;
    u16 mainscan = 0;
    // With the third argument 2, the subscan limit is the same 750 as the stored maximum read in
    // the test above; the third argument 1 gets 2109 instead.
    EXPECT_EQ(CTP_PlateSizeMaxGet(0, 1, 2, 0, &subscan, &mainscan), 0);
    EXPECT_EQ(subscan, 750);
    EXPECT_EQ(mainscan, 1296);
    EXPECT_EQ(CTP_PlateSizeMaxGet(0, 1, 1, 0, &subscan, &mainscan), 0);
    EXPECT_EQ(subscan, 2109);
}

// ---- Portrait rotation
// ------------------------------------------------------------------------------

struct RotationCase {
    // The two carriage edge positions, the two drum strip positions, the expected status and the
    // rotation expected to be stored afterwards.
    s32 first_edge;
    s32 second_edge;
    s32 strip1;
    s32 strip2;
    u16 code;
    s16 rotation;
};

TEST(MpcgcRegistration, PortraitRotationIsRangeCheckedBeforeItIsStored) {
    mpchead_test::Boot();
    // The request is static because its address stays in the module directory after this
    // statement.
    static MIC_ImageParams s_request = mpc_test::SmallImage();
    s_request.Portrait = 1;
    s_request.MediaLengthSscan = 500000;
    mpcmot_test::SelectSteps();
    // Registration is set first with the directory as booted, then again with the portrait request
    // in place; both runs must succeed.
    ASSERT_EQ(Act(MPCGC_RegistrationSet), 0);
    firmware_test::InTask([] { MPC_ModuleDirectory[MPC_DIR_REQUEST] = &s_request; });
    ASSERT_EQ(Act(MPCGC_RegistrationSet), 0);
    u32 diameter = 0;
    PRD_DrumDiameterGet(&diameter);
    // Strips a whole turn apart: the circumference lies between the edges,
    // and the edges are `urad` apart across it.
    const double turn = 3.141592502593994 * diameter;
    // The product is rounded up in magnitude and the sign is put back, so -2500 urad gives the
    // negative of the edge for 2500.
    const auto edge = [turn](double urad) {
        const double c = std::ceil(std::fabs(urad) * turn * 1e-6);
        return static_cast<s32>(urad < 0 ? -c : c);
    };
    const RotationCase cases[] = {
        {edge(2500), 0, 0, 360000, 0, 2500},
        {edge(2501), 0, 0, 360000, 38176, 0},
        {edge(-2500), 0, 0, 360000, 0, -2500},
        // Beyond 16 bits: must not wrap into range.
        {edge(65537), 0, 0, 360000, 38176, 0},
        // Both strips at one angle: no distance to measure a rotation over.
        {1000, 0, 45000, 45000, 38176, 0},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "edges " << c.first_edge << " " << c.second_edge);
        static RotationCase s_case;
        s_case = c;
        firmware_test::InTask([] {
            MPCCAR_DataGet()->edge_position = s_case.first_edge;
            MPCCAR_DataGet()->second_edge_position = s_case.second_edge;
            MPCDRUM_DataGet()->edge_strip_position = s_case.strip1;
            MPCDRUM_DataGet()->edge_strip2_position = s_case.strip2;
            // The stored rotation is cleared before each row, so a refused row reading 0 shows
            // that nothing was written.
            MPCGC_DataGet()->media_rotation = 0;
        });
        EXPECT_EQ(CodeOf(Act(MPCCTPGC_RotationCalculate)), c.code);
        EXPECT_EQ(MPCGC_DataGet()->media_rotation, c.rotation);
    }
    // Ends the sequence that SelectSteps chose at the start of the test.
    mpcmot_test::EndSequence();
}

} // namespace
