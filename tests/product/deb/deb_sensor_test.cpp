// The debris pressure sensors in the booted firmware: conversions on the
// boards' ranges, choosing a sensor, calibration, site pressure, flows and
// the sampling that decides whether a flow is stable. Analog values are
// driven through the I/O test hook; the sensor code runs in a test task
// where it may sleep, as in the debris task.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "board/ios/ios.h"
#include "deb_sensor_fixture.h"
#include "framework/err/err.h"
#include "product/deb/deb_private.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

IosPointHandle Group(const char* name) {
    IosPointHandle handle{};
    EXPECT_EQ(0, IOS_GroupHandleGet(name, &handle, false)) << name;
    return handle;
}

const DEB_SensorType* Type(const char* name) {
    for (const DEB_SensorType& type : DEB_SensorTypes) {
        if (std::strcmp(type.name, name) == 0) {
            return &type;
        }
    }
    ADD_FAILURE() << name;
    return nullptr;
}

UNSIGNED TokenCount(DEB_SensorRecord* record) {
    CHAR name[NU_MAX_NAME + 1] = {};
    UNSIGNED count = 0;
    OPTION suspend = 0;
    UNSIGNED waiting = 0;
    NU_TASK* first = nullptr;
    NU_Semaphore_Information(&record->semaphore, name, &count, &suspend, &waiting, &first);
    return count;
}

// The flow parameters at their defaults (thousandths).
void FlowDefaults() {
    DEBDATA_Parameters.NozzleFlowConst = 2226510;
    DEBDATA_Parameters.NozzleFlowExp = 2053038;
    DEBDATA_Parameters.BellmouthFlowConst = 2789703;
    DEBDATA_Parameters.BellmouthFlowExp = 1839091;
    DEBDATA_Parameters.PressureCorrectionExp = 1125000;
    DEBDATA_Parameters.FlowChangeRate = 3000;
}

// The PACC sensors on the debris sensor board without zero offsets, read
// outside simulation, with the flow parameters at their defaults at sea
// level.
void PaccSensors() {
    DEBDATA_RunningNTSimulator = false;
    FlowDefaults();
    DEBDATA_Parameters.SiteElevation = 0;
    DEB_SitePressureCompute();
    DEBDATA_Nozzle.Sensor = Type("Setra 25");
    DEBDATA_Nozzle.group = Group("AI_UDRC_PACCNozzPress");
    std::strcpy(DEBDATA_Nozzle.name, "nozzle");
    DEBDATA_Bellmouth.Sensor = Type("Setra 100");
    DEBDATA_Bellmouth.group = Group("AI_UDRC_BellPress");
    DEBDATA_Differential.Sensor = Type("Setra 10");
    DEBDATA_Differential.group = Group("AI_UDRC_DiffPress");
}

TEST(DebSensor, ConvertsCountsAboveTheZeroOnEachBoardKind) {
    deb_sensor_test::Boot();
    // Local groups are on board 0x10, the debris sensor board is 0x40
    // (PORTEK), the feeder's pressure sensor board is 0x30 (DURMIX).
    const struct {
        const char* group;
        const char* sensor;
        u16 raw;
        u16 offset;
        s32 pascal;
    } cases[] = {
        {"AI_UDRC_DiffPress", "Setra 10", 500, 500, 0},         // at the zero
        {"AI_UDRC_DiffPress", "Setra 10", 499, 500, -3},        // below it
        {"AI_UDRC_DiffPress", "Setra 10", 181, 0, 621},         // 4 mA, truncated
        {"AI_FET_SensorPressure", "Setra 10", 205, 0, 622},     // 4 mA: 2.5 inH2O
        {"AI_UDRC_POCNozzPress", "Setra 10", 11686, 100, 622},  // 4 mA on the main board
        {"AI_UDRC_POCNozzPress", "Setra 10", 100, 11686, -622}, // as far below
        {"AI_UDRC_POCNozzPress", "MPX5100", 1000, 0, 1695},     // volts, main board
        {"AI_FET_SensorPressure", "MPX5100", 10, 0, 1085},      // volts, DURMIX
        {"AI_UDRC_DiffPress", "MPX5100 Satellite", 100, 0, 15343},
        {"AI_UDRC_BellPress", "Setra 100", 1000, 0, 34361},
        {"AI_UDRC_PACCNozzPress", "Setra 25", 1000, 0, 8590},
        {"AI_UDRC_DiffPress", "Setra 10", 32767, 0, 112593}, // the s16 ends
        {"AI_UDRC_DiffPress", "Setra 10", 0, 32768, -112597},
        {"AI_UDRC_DiffPress", "Setra 10", 0, 1, -3}, // wraps to -1 count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.sensor + " " + std::to_string(c.raw));
        s32 pascal = 12345;
        ASSERT_EQ(0, ConvertSensorTokPa(Type(c.sensor), Group(c.group), c.raw, c.offset, &pascal));
        EXPECT_EQ(c.pascal, pascal);
    }
}

TEST(DebSensor, SitePressureFollowsTheElevation) {
    deb_sensor_test::Boot();
    const struct {
        s16 metres;
        double kpa;
    } cases[] = {{0, 101.325}, {1000, 89.8497778}, {8848, 31.3503769}};
    for (const auto& c : cases) {
        DEBDATA_Parameters.SiteElevation = c.metres;
        DEB_SitePressureCompute();
        EXPECT_NEAR(c.kpa, DEBDATA_SitePressure, 1e-6) << c.metres;
    }
}

// Each sensor is chosen by the hardware and its type parameter, then
// calibrated on its own record.
TEST(DebSensor, SetUpChoosesTheSensorByHardwareAndType) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = true; // any zero will do
    const struct {
        bool base;
        u16 type;
        const char* sensor;
    } cases[] = {
        {true, 0, "MPX5100"},           {true, 5, "MPX5100 Satellite"},
        {true, 6, "MPX5050 Satellite"}, {true, 7, "MPX5100"}, // invalid: the onboard default
        {false, 2, "Setra 25"},         {false, 3, "Setra 50"},
        {false, 4, "Setra 100"},        {false, 7, "Setra 25"}, // invalid: the PORTEK default
        {false, 0, "Setra 25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.type));
        DEBDATA_UDRCBaseHardwareAvailable = c.base;
        DEBDATA_UDRCPORTEKHardwareAvailable = !c.base;
        DEBDATA_Parameters.NozzleSensorType = c.type;
        DEBDATA_Nozzle.Sensor = nullptr;
        NU_Reset_Semaphore(&DEBDATA_Nozzle.semaphore, 1);
        ASSERT_EQ(0, deb_sensor_test::Call([] { return DEB_NozzleSensorSetup(); }));
        ASSERT_NE(nullptr, DEBDATA_Nozzle.Sensor);
        EXPECT_STREQ(c.sensor, DEBDATA_Nozzle.Sensor->name);
        EXPECT_STREQ("nozzle", DEBDATA_Nozzle.name);
        const IosPointHandle group =
            Group(c.base ? "AI_UDRC_POCNozzPress" : "AI_UDRC_PACCNozzPress");
        EXPECT_EQ(group.group, DEBDATA_Nozzle.group.group);
        // Set up once: a second call keeps the choice.
        DEBDATA_Parameters.NozzleSensorType = 99;
        EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_NozzleSensorSetup(); }));
        EXPECT_STREQ(c.sensor, DEBDATA_Nozzle.Sensor->name);
    }

    // The cabinet sensors need the PORTEK hardware; the second nozzle the
    // base hardware, and its group is not in the I/O table.
    DEBDATA_UDRCBaseHardwareAvailable = false;
    DEBDATA_UDRCPORTEKHardwareAvailable = false;
    DEBDATA_Nozzle.Sensor = nullptr;
    EXPECT_EQ(DEB_ERR_NO_OPTIONS, deb_sensor_test::Call([] { return DEB_NozzleSensorSetup(); }));
    EXPECT_EQ(DEB_ERR_NO_OPTIONS, deb_sensor_test::Call([] { return DEB_Nozzle2SensorSetup(); }));
    EXPECT_EQ(DEB_ERR_PACC_NOT_ENABLED,
              deb_sensor_test::Call([] { return DEB_BellmouthSensorSetup(); }));
    EXPECT_EQ(DEB_ERR_PACC_NOT_ENABLED,
              deb_sensor_test::Call([] { return DEB_DifferentialSensorSetup(); }));
    DEBDATA_UDRCBaseHardwareAvailable = true;
    EXPECT_EQ(IOS_GROUP_NOT_FOUND, deb_sensor_test::Call([] { return DEB_Nozzle2SensorSetup(); }));
    EXPECT_EQ(nullptr, DEBDATA_Nozzle2.Sensor);
    DEBDATA_UDRCBaseHardwareAvailable = false;
    DEBDATA_UDRCPORTEKHardwareAvailable = true;
    ASSERT_EQ(0, deb_sensor_test::Call([] { return DEB_BellmouthSensorSetup(); }));
    ASSERT_EQ(0, deb_sensor_test::Call([] { return DEB_DifferentialSensorSetup(); }));
    EXPECT_STREQ("Setra 100", DEBDATA_Bellmouth.Sensor->name);
    EXPECT_STREQ("bellmouth", DEBDATA_Bellmouth.name);
    EXPECT_STREQ("Setra 10", DEBDATA_Differential.Sensor->name);
    EXPECT_STREQ("differential", DEBDATA_Differential.name);
}

// Outside simulation: the zero check judges the settled reading.
TEST(DebSensor, CalibrationWaitsForTheReadingToSettleThenChecksTheZero) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = false;
    DEBDATA_UDRCPORTEKHardwareAvailable = true;
    // A Setra 10 on the debris sensor board: 1 count of tolerance. The
    // reading moves for two periods, then stays at 4.02 mA.
    io_points::AnalogSet("AI_UDRC_DiffPress", 300);
    deb_sensor_test::Start([] { DEB_DifferentialSensorSetup(); });
    firmware_test::Advance(10);
    io_points::AnalogSet("AI_UDRC_DiffPress", 250);
    firmware_test::Advance(20);
    io_points::AnalogSet("AI_UDRC_DiffPress", 182);
    firmware_test::Advance(20);
    io_points::AnalogSet("AI_UDRC_DiffPress", 183); // within the tolerance
    firmware_test::Advance(9);
    EXPECT_FALSE(deb_sensor_test::g_done);
    ASSERT_TRUE(deb_sensor_test::Finish(2));
    EXPECT_EQ(183, DEBDATA_Differential.Offset);
    ASSERT_NE(nullptr, DEBDATA_Differential.Sensor);
    EXPECT_EQ(0u, TokenCount(&DEBDATA_Differential));

    // Calibrated in this period: the next calibration keeps the zero.
    io_points::AnalogSet("AI_UDRC_DiffPress", 190);
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_SensorCalibrate(&DEBDATA_Differential); }));
    EXPECT_EQ(183, DEBDATA_Differential.Offset);

    // A sensor that reads 0 mA (no current loop) fails its zero and gives
    // the token back, so the next start tries again.
    io_points::AnalogSet("AI_UDRC_BellPress", 0);
    const u16 status = deb_sensor_test::Call([] { return DEB_BellmouthSensorSetup(); });
    ASSERT_NE(0, status);
    EXPECT_EQ(DEB_ERR_CALIBRATION, ERR_ParamErrorCodeGet(status));
    u16 code = status;
    uword words[ERR_ARG_WORDS] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&code, words));
    EXPECT_STREQ("bellmouth", std::bit_cast<const char*>(words[0]));
    EXPECT_EQ(nullptr, DEBDATA_Bellmouth.Sensor);
    EXPECT_EQ(1u, TokenCount(&DEBDATA_Bellmouth));
    // Within 5 % of the span above 4 mA it is a good zero.
    io_points::AnalogSet("AI_UDRC_BellPress", 210); // 4.64 mA, 0.8 mA is the limit
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_BellmouthSensorSetup(); }));
    EXPECT_EQ(210, DEBDATA_Bellmouth.Offset);

    // The second nozzle calibrates its own record with its own token.
    DEBDATA_Nozzle2.Sensor = Type("MPX5100 Satellite");
    DEBDATA_Nozzle2.group = Group("AI_UDRC_PACCNozzPress");
    std::strcpy(DEBDATA_Nozzle2.name, "nozzle2");
    io_points::AnalogSet("AI_UDRC_PACCNozzPress", 200);
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_SensorCalibrate(&DEBDATA_Nozzle2); }));
    EXPECT_EQ(200, DEBDATA_Nozzle2.Offset);
    EXPECT_EQ(0u, TokenCount(&DEBDATA_Nozzle2));
    EXPECT_EQ(0, DEBDATA_Nozzle.Offset);
    EXPECT_EQ(1u, TokenCount(&DEBDATA_Nozzle));
}

TEST(DebSensor, SimulatedSensorsReadNothingWhileTheBlowerIsOff) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = true;
    DEBDATA_Nozzle.AnalogSimulationValue = 700;
    DEBDATA_Bellmouth.AnalogSimulationValue = 800;
    DEBDATA_Differential.AnalogSimulationValue = 900;
    io_points::AnalogSet("AI_UDRC_BellPress", 1000);
    u16 raw = 1;
    EXPECT_EQ(0, DEB_SensorRawRead(&DEBDATA_Nozzle, &raw));
    EXPECT_EQ(0, raw);
    raw = 1;
    EXPECT_EQ(0, DEB_BellmouthRawRead(&raw));
    EXPECT_EQ(0, raw);
    raw = 1;
    EXPECT_EQ(0, DEB_DifferentialRawRead(&raw));
    EXPECT_EQ(0, raw);
}

TEST(DebSensor, FlowsFollowTheirFormulasAndStayDefined) {
    deb_sensor_test::Boot();
    PaccSensors();

    // 5 kPa at the nozzle; the negative reading flows the same.
    const struct {
        u16 raw;
        s32 pascal;
        s32 flow;
    } nozzle[] = {{582, 4999, 131651}, {0, 0, 0}, {static_cast<u16>(-582), -4999, 131651}};
    for (const auto& c : nozzle) {
        io_points::AnalogSet("AI_UDRC_PACCNozzPress", c.raw);
        s32 pascal = 0;
        s32 flow = -1;
        ASSERT_EQ(0, DEB_SensorPressureGet(&DEBDATA_Nozzle, &pascal));
        EXPECT_EQ(c.pascal, pascal);
        ASSERT_EQ(0, DEB_NozzleFlowGet(&DEBDATA_Nozzle, &flow));
        EXPECT_EQ(c.flow, flow) << c.raw;
    }

    // The cabinet: differential and bellmouth pressure against the site.
    const struct {
        u16 differential;
        u16 bellmouth;
        s32 flow;
    } cabinet[] = {
        {181, 291, 62031},                // 621 Pa across, 9.999 kPa
        {0, 291, 0},                      // nothing across
        {static_cast<u16>(-181), 291, 0}, // negative: no flow, not NaN
        {181, 2949, 0},                   // bellmouth at the site pressure
        {181, 3500, 0},                   // and above it
    };
    for (const auto& c : cabinet) {
        io_points::AnalogSet("AI_UDRC_DiffPress", c.differential);
        io_points::AnalogSet("AI_UDRC_BellPress", c.bellmouth);
        s32 flow = -1;
        ASSERT_EQ(0, DEB_CabinetFlowGet(&flow));
        EXPECT_EQ(c.flow, flow) << c.differential << " " << c.bellmouth;
    }
}

} // namespace

namespace {

// Sampling every 20 ticks: a flow is stable when it changed by no more than
// FlowChangeRate (3 SCMH) since the last sample.
TEST(DebSensor, SamplingJudgesTheFlowOncePerSecond) {
    deb_sensor_test::Boot();
    PaccSensors();
    io_points::AnalogSet("AI_UDRC_PACCNozzPress", 582); // 131.651 SCMH
    io_points::AnalogSet("AI_UDRC_DiffPress", 181);
    io_points::AnalogSet("AI_UDRC_BellPress", 291);

    DEB_NozzleHoldStart();
    DEB_CabinetHoldStart();
    EXPECT_EQ(582, DEBDATA_Nozzle.AnalogValue);
    EXPECT_EQ(291, DEBDATA_Bellmouth.AnalogValue);
    EXPECT_EQ(181, DEBDATA_Differential.AnalogValue);
    EXPECT_FALSE(DEB_NozzleStableGet());
    // The first sample only remembers the flow; the cabinet compares
    // against no flow at all.
    firmware_test::Advance(20);
    EXPECT_FALSE(DEB_NozzleStableGet());
    EXPECT_FALSE(DEB_CabinetStableGet());
    io_points::AnalogSet("AI_UDRC_PACCNozzPress", 585); // +0.3 SCMH
    firmware_test::Advance(19);
    EXPECT_FALSE(DEB_NozzleStableGet());
    firmware_test::Advance(1);
    EXPECT_TRUE(DEB_NozzleStableGet());
    EXPECT_TRUE(DEB_CabinetStableGet());

    // While sampling, pressures come from the held readings.
    io_points::AnalogSet("AI_UDRC_PACCNozzPress", 700); // +12 SCMH
    io_points::AnalogSet("AI_UDRC_DiffPress", 250);
    s32 pascal = 0;
    ASSERT_EQ(0, DEB_SensorPressureGet(&DEBDATA_Nozzle, &pascal));
    EXPECT_EQ(5025, pascal);
    s32 flow = 0;
    ASSERT_EQ(0, DEB_CabinetFlowGet(&flow));
    EXPECT_EQ(62031, flow);
    firmware_test::Advance(20);
    EXPECT_FALSE(DEB_NozzleStableGet());
    EXPECT_FALSE(DEB_CabinetStableGet());
    firmware_test::Advance(20);
    EXPECT_TRUE(DEB_NozzleStableGet());
    EXPECT_TRUE(DEB_CabinetStableGet());

    // A stop ends sampling: the nozzle is no longer stable, the cabinet
    // keeps its last judgement, and pressures are read fresh.
    DEB_NozzleHoldStop();
    DEB_CabinetHoldStop();
    EXPECT_FALSE(DEB_NozzleStableGet());
    EXPECT_TRUE(DEB_CabinetStableGet());
    EXPECT_EQ(0, DEBDATA_Nozzle.AnalogValue);
    EXPECT_EQ(0, DEBDATA_Bellmouth.AnalogValue);
    io_points::AnalogSet("AI_UDRC_PACCNozzPress", 0);
    firmware_test::Advance(40);
    EXPECT_FALSE(DEB_NozzleStableGet());
    ASSERT_EQ(0, DEB_SensorPressureGet(&DEBDATA_Nozzle, &pascal));
    EXPECT_EQ(0, pascal);
}

} // namespace

namespace {

// 43001 with its text, as the debris software error gives it.
std::string SoftwareErrorText(u16 status) {
    if (ERR_ParamErrorCodeGet(status) != DEB_ERR_SOFTWARE) {
        return "code " + std::to_string(ERR_ParamErrorCodeGet(status));
    }
    u16 code = status;
    uword words[ERR_ARG_WORDS] = {};
    if (!ERR_ParamErrorGet(&code, words)) {
        return "no handle";
    }
    return std::bit_cast<const char*>(words[0]);
}

TEST(DebSensor, MissingSensorsAndBadArgumentsAreSoftwareErrors) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = false;
    u16 raw = 0;
    s32 value = 0;
    EXPECT_EQ("No nozzle sensor available",
              SoftwareErrorText(DEB_SensorRawRead(&DEBDATA_Nozzle, &raw)));
    EXPECT_EQ("No nozzle sensor available",
              SoftwareErrorText(DEB_SensorPressureGet(&DEBDATA_Nozzle2, &value)));
    EXPECT_EQ("No bellmouth sensor available", SoftwareErrorText(DEB_BellmouthRawRead(&raw)));
    EXPECT_EQ("No differential sensor available",
              SoftwareErrorText(DEB_DifferentialPressureGet(&value)));
    const IosPointHandle group = Group("AI_UDRC_DiffPress");
    EXPECT_EQ("NULL sensor passed to ConvertSensorTokPa",
              SoftwareErrorText(ConvertSensorTokPa(nullptr, group, 1, 0, &value)));
    EXPECT_EQ("NULL point to PressurekPa passed to ConvertSensorTokPa",
              SoftwareErrorText(ConvertSensorTokPa(Type("Setra 10"), group, 1, 0, nullptr)));
    const DEB_SensorType psi = {"psi", 0, 10, 4, 20, 2, DEB_OUTPUT_MILLIAMPS};
    EXPECT_EQ("Invalid sensor units passed to ConvertSensorTokPa",
              SoftwareErrorText(ConvertSensorTokPa(&psi, group, 1, 0, &value)));
}

// A flow constant or exponent of 0 or below has no flow: the readers refuse
// it instead of dividing by zero.
TEST(DebSensor, FlowTermsOfZeroOrBelowAreRefused) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = false;
    DEBDATA_Nozzle.Sensor = Type("Setra 25");
    DEBDATA_Nozzle.group = Group("AI_UDRC_PACCNozzPress");
    DEBDATA_Bellmouth.Sensor = Type("Setra 100");
    DEBDATA_Differential.Sensor = Type("Setra 10");
    const struct {
        s32 constant;
        s32 exponent;
        const char* text;
    } cases[] = {
        {0, 2053038, "Invalid flow constant"},
        {-1, 2053038, "Invalid flow constant"},
        {2226510, 0, "Invalid flow exponent"},
        {2226510, -2053038, "Invalid flow exponent"},
    };
    for (const auto& c : cases) {
        FlowDefaults();
        DEBDATA_Parameters.NozzleFlowConst = c.constant;
        DEBDATA_Parameters.NozzleFlowExp = c.exponent;
        s32 flow = 0;
        EXPECT_EQ(c.text, SoftwareErrorText(DEB_NozzleFlowGet(&DEBDATA_Nozzle, &flow)));
        FlowDefaults();
        DEBDATA_Parameters.BellmouthFlowConst = c.constant;
        DEBDATA_Parameters.BellmouthFlowExp = c.exponent;
        EXPECT_EQ(c.text, SoftwareErrorText(DEB_CabinetFlowGet(&flow)));
    }
}

// A reading that keeps moving times the calibration out after 30 s; the
// token is given back, so the next set-up calibrates again.
TEST(DebSensor, CalibrationThatDoesNotSettleTimesOutAndReleasesItsToken) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = false;
    DEBDATA_UDRCPORTEKHardwareAvailable = true;
    static u16 s_status;
    deb_sensor_test::Start([] { s_status = DEB_DifferentialSensorSetup(); });
    UNSIGNED ticks = 0;
    for (; !deb_sensor_test::g_done && ticks < 700; ticks += 10) {
        io_points::AnalogSet("AI_UDRC_DiffPress", static_cast<u16>(100 + ticks / 2));
        firmware_test::Advance(10);
    }
    ASSERT_TRUE(deb_sensor_test::g_done);
    EXPECT_GE(ticks, 600u);
    EXPECT_LE(ticks, 620u);
    EXPECT_EQ(DEB_ERR_SENSOR_TIMEOUT, s_status);
    EXPECT_EQ(nullptr, DEBDATA_Differential.Sensor);
    EXPECT_EQ(1u, TokenCount(&DEBDATA_Differential));

    io_points::AnalogSet("AI_UDRC_DiffPress", 185);
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_DifferentialSensorSetup(); }));
    EXPECT_EQ(185, DEBDATA_Differential.Offset);
}

TEST(DebSensor, SimulatedSensorsReadTheirSimulationValuesWhileTheBlowerRuns) {
    deb_sensor_test::Boot();
    ASSERT_TRUE(DEBDATA_RunningNTSimulator);
    DEBDATA_Nozzle.AnalogSimulationValue = 700;
    DEBDATA_Differential.AnalogSimulationValue = 900;
    ASSERT_EQ(0, DEB_BlowerSetup());
    ASSERT_EQ(0, DEB_BlowerOn());
    u16 raw = 0;
    EXPECT_EQ(0, DEB_SensorRawRead(&DEBDATA_Nozzle, &raw));
    EXPECT_EQ(700, raw);
    EXPECT_EQ(0, DEB_DifferentialRawRead(&raw));
    EXPECT_EQ(900, raw);
    ASSERT_EQ(0, DEB_BlowerOff());
    EXPECT_EQ(0, DEB_SensorRawRead(&DEBDATA_Nozzle, &raw));
    EXPECT_EQ(0, raw);
}

} // namespace
