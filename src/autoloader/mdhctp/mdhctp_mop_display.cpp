// What the autoloader's console shows about its devices: the availability
// checks of the device subtrees, the status display of each device and the
// hardware configuration.
//
// Each display reads the points as they are at the moment a line is
// printed. A bypassed point shows "Bypassed" and never makes "Drive matches
// Sensors" false.

#include <cstdio>

#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_kit.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_mop.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "board/ios/ios.h"
#include "board/smc/smc.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"

namespace {

// The class value passed with every MOP_Printf call in this file, so all status output of these
// displays goes out under one class.
constexpr u16 CLASS = 2;
// Indented status line: the label is padded to 40 columns, the "=" sits in a two-wide field and
// the state is padded to 12, so the states of consecutive lines line up.
constexpr const char* LINE = "  %-40s %2s %-12s\n";
// Stepper form: no leading indent and three spaces after the 40-column label, used for drive lines
// that follow a stepper position block or a tight head.
constexpr const char* STEPPER_LINE = "%-40s   %2s %-12s\n";
constexpr const char* BYPASSED = "Bypassed";
constexpr const char* AWAY = "away side";
constexpr const char* HOME = "home side";
constexpr const char* MATCHES = "Drive matches Sensors";

// Section heads.
constexpr const char* HEAD = "\n%s %s:\n";
// Head without a leading blank line, followed by a line holding a single space; used where the
// first lines after it are stepper-form drives.
constexpr const char* HEAD_TIGHT_BLANK = "%s %s:\n \n";
// Head with a blank line above and below it; only the cassette display uses it, before its per-bay
// lines.
constexpr const char* HEAD_EMPTY = "\n%s %s:\n\n";
// Head with no blank lines; the compactor block gets its spacing from the explicit newline printed
// just before it.
constexpr const char* HEAD_TIGHT = "%s %s:\n";

// Bit tested in the stepper status word for the home limit line; AWAY_BIT below is tested the same
// way for the away line.
constexpr u32 HOME_BIT = 0x2000;
constexpr u32 AWAY_BIT = 0x4000;

// Every head prints the title followed by the word "status": with HEAD and "Drum Vacuum" the
// output is a blank line, then "Drum Vacuum status:".
void Head(MopCmdContext c, const char* format, const char* title) {
    MOP_Printf(c, CLASS, format, title, "status");
}

// Reads the point each time it is called, so two reads of one point within a single display can
// differ if the hardware changes between them.
bool On(MdhctpIo p) {
    return MDHCTP_PointRead(p);
}

// Used by the comparison checks to exempt a point and by some displays to leave out lines that
// depend on the point's value.
bool Bypassed(MdhctpIo p) {
    return MDHCTP_PointBypassed(p);
}

// The text comes from the shared sensor helper, given the point's I/O table entry, the caller's on
// and off words, and BYPASSED as the third choice; callers pass "Blocked"/"Unblocked", "On"/"Off"
// or device-specific words.
const char* State(MdhctpIo p, const char* on, const char* off) {
    return MDHCTPUTIL_SensorStateText(MDHCTP_Io[p], on, off, BYPASSED);
}

// A line in the normal or the stepper form.
void Line(MopCmdContext c, const char* label, const char* state, bool stepper = false) {
    // The stepper flag only selects the format; the "=" column is the same in both forms.
    MOP_Printf(c, CLASS, stepper ? STEPPER_LINE : LINE, label, "=", state);
}

// A sensor: "<position> <side> sensor", or "<position> sensor" without a
// side.
void Sensor(MopCmdContext c, const char* position, const char* side, MdhctpIo p,
            const char* on = "Blocked", const char* off = "Unblocked", bool stepper = false) {
    // snprintf cuts labels longer than 63 characters; with "Open" and "away side" the label is
    // "Open away side sensor", and with no side it is "Open sensor".
    char label[64];
    if (side != nullptr)
        std::snprintf(label, sizeof label, "%s %s %s", position, side, "sensor");
    else
        std::snprintf(label, sizeof label, "%s %s", position, "sensor");
    Line(c, label, State(p, on, off), stepper);
}

// Drives always use the words "On" and "Off", never the sensor words.
void Drive(MopCmdContext c, const char* label, MdhctpIo p, bool stepper = false) {
    Line(c, label, State(p, "On", "Off"), stepper);
}

// A drive and a sensor that must read equal (or different).
struct Pair {
    // The actuator output of the pair.
    MdhctpIo drive;
    // The point that reports the result of that output.
    MdhctpIo sensor;
    // True when the sensor should read the same as the drive; false when it should read the
    // opposite, as for the sensor at the other end of the travel.
    bool equal;
};

// Worked case: drive on, sensor off, equal false gives (true == false) == false, which is true, so
// the pair holds; with the sensor on it would fail.
bool PairHolds(const Pair& pair) {
    if (Bypassed(pair.drive) || Bypassed(pair.sensor))
        return true;
    return (On(pair.drive) == On(pair.sensor)) == pair.equal;
}

// The template deduces the array size, so callers pass a local Pair array directly; checking stops
// at the first pair that fails, and later points are not read.
template <std::size_t N> bool PairsHold(const Pair (&pairs)[N]) {
    for (const Pair& pair : pairs) {
        if (!PairHolds(pair))
            return false;
    }
    return true;
}

// "False (!)" flags a mismatch; this line always uses the indented form.
void Matches(MopCmdContext c, bool holds) {
    Line(c, MATCHES, holds ? "True" : "False (!)");
}

// The stepper position and the limit lines of a device. When a homed
// device's position cannot be read, the limit lines are left out too.
struct StepperTexts {
    const char* position; // "... stepper position: %y mm\n \n"
    const char* unknown;  // "... stepper position: UNKNOWN (Not Initialized)\n \n"
    const char* at_home;  // "... %sat HOME sensor\n"
    const char* at_away;  // "... %sat AWAY sensor\n \n"
};

// Returns "NOT " when the bit is clear: a status of 0x2000 makes the home line read "at HOME
// sensor" and the away line "NOT at AWAY sensor".
const char* Not(u32 status, u32 bit) {
    return (status & bit) != 0 ? "" : "NOT ";
}

// Returns false only when the device is homed and its position read fails; no limit lines follow
// in that case. An unhomed device prints the unknown text and still gets its limit lines.
// *status_read becomes true only when the limit lines were printed.
bool Stepper(MopCmdContext c, MdhctpMotor motor, bool homed, const StepperTexts& t,
             bool* status_read = nullptr) {
    // The motor enum indexes the shared handle table; the same handle serves both the position
    // read and the status read.
    const SmcMotorHandle* handle = &MDHCTP_MotorHandles[motor];
    bool position_read = true;
    if (homed) {
        double position = 0.0;
        // The position in mm is passed as a whole number of thousandths, truncated toward zero, so
        // 12.3456 becomes 12345.
        if (SMC_PositionGetUnits(handle, &position) == 0)
            MOP_Printf(c, CLASS, t.position, static_cast<s32>(position * 1000.0));
        else
            position_read = false;
    } else {
        // Printed through "%s" because the unknown text carries no conversions of its own.
        MOP_Printf(c, CLASS, "%s", t.unknown);
    }
    // Cleared before any early return, so the caller never sees true left over from an earlier
    // call.
    if (status_read != nullptr)
        *status_read = false;
    if (!position_read)
        return false;
    u32 status = 0;
    // When the status read fails, the limit lines are left out and the function still returns
    // true.
    if (SMC_MotorStatusRead(handle, &status) == 0) {
        MOP_Printf(c, CLASS, t.at_home, Not(status, HOME_BIT));
        MOP_Printf(c, CLASS, t.at_away, Not(status, AWAY_BIT));
        if (status_read != nullptr)
            *status_read = true;
    }
    return true;
}

// The text is stored even when the check passes, so callers must rely on the return value rather
// than on whether the reason was set; a null reason pointer is allowed.
bool Reason(bool available, const char** reason, const char* text) {
    if (reason != nullptr)
        *reason = text;
    return available;
}

// Either cassette unit option counts here; front_scu is added only by the cassette unit check.
bool McuOrScu() {
    return MDHCTP_Options.mcu != 0 || MDHCTP_Options.scu != 0;
}

// Reads the hardware configuration word, not the option flags, so it follows the hwconfig setting.
bool NewFloat() {
    return (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_NEW_FLOAT) != 0;
}

// ---- Drum vacuum conversions ------------------------------------------------------------------

constexpr u32 DRUM_VAC_OFFSET = 210;
// The on threshold in ADC counts, printed in the ADC row; conversions measure from
// DRUM_VAC_OFFSET, so 315 counts lie 105 counts above the offset.
constexpr u32 DRUM_VAC_ON_THRESH = 315;

// Thousandths of each unit, truncated.
struct DrumVacUnits {
    // Each field holds thousandths of its unit, the form the unit rows pass to the display.
    s32 kpa;
    s32 h2o;
    s32 hg;
    s32 psi;
};

// Counts at or below the offset give zero in every unit. For 315 counts: 105 above the offset, 105
// × 5000 × 4.41883484162896e-06 ≈ 2.31989, times 6.94444 ≈ 16.1103 kPa, stored as 16110; the later
// units come to 64678, 4757 and 2336.
DrumVacUnits DrumVacConvert(u32 count) {
    // Clamped so the unsigned subtraction cannot wrap for readings below the offset.
    const u32 above = count > DRUM_VAC_OFFSET ? count - DRUM_VAC_OFFSET : 0;
    const double kpa = above * 5000 * 4.41883484162896e-06 * 6.9444444444444455;
    // Each unit is derived from the one before, so h2o, hg and psi carry forward any error in kPa.
    const double h2o = kpa * 4.014741;
    const double hg = h2o * 0.07355411;
    const double psi = hg * 0.4911541;
    // The casts truncate rather than round: 16.1103 kPa becomes 16110.
    return {static_cast<s32>(kpa * 1000.0), static_cast<s32>(h2o * 1000.0),
            static_cast<s32>(hg * 1000.0), static_cast<s32>(psi * 1000.0)};
}

} // namespace

// ---- Availability checks ------------------------------------------------------------------------

bool MDHCTPMOP_ZStageAvailable(const char** reason) {
    // Tests the zstage option flag, although the reason text speaks of a hardware config.
    return Reason(MDHCTP_Options.zstage != 0, reason,
                  "This command is not available without the Z stage hardware config enabled.");
}

bool MDHCTPMOP_DrumVacAvailable(const char** reason) {
    // Always available; the reason text is still stored.
    return Reason(true, reason, "This command is not available without the Drumvac option.");
}

bool MDHCTPMOP_NoAutoloaderAvailable(const char** reason) {
    // This check is the inverse of the autoloader check below, so for any option setting exactly
    // one of the two passes.
    return Reason(MDHCTP_Options.autoloader == 0, reason,
                  "This command is not available with the Autoloader option.");
}

bool MDHCTPMOP_CassetteUnitAvailable(const char** reason) {
    // Wider than the MCU/SCU check: a front SCU alone also passes.
    return Reason(McuOrScu() || MDHCTP_Options.front_scu != 0, reason,
                  "This command is only available with the MCU, SCU or Front SCU options.");
}

bool MDHCTPMOP_McuScuAvailable(const char** reason) {
    return Reason(McuOrScu(), reason,
                  "This command is only available with the MCU and SCU options.");
}

bool MDHCTPMOP_NewFloatAvailable(const char** reason) {
    // The new and old float checks both require an MCU or SCU, and at most one of them passes;
    // with neither option both fail.
    return Reason(McuOrScu() && NewFloat(), reason,
                  "Only available with MCU and with new float hardware config.");
}

bool MDHCTPMOP_OldFloatAvailable(const char** reason) {
    return Reason(McuOrScu() && !NewFloat(), reason,
                  "Only available with MCU and without new float hardware config.");
}

bool MDHCTPMOP_AutoloaderAvailable(const char** reason) {
    return Reason(MDHCTP_Options.autoloader != 0, reason,
                  "This command is only available with the Autoloader option.");
}

// ---- Engine devices -----------------------------------------------------------------------------

void MDHCTPMOP_DrumVacShow(MopCmdContext c) {
    Head(c, HEAD, "Drum Vacuum");
    // The first drive line is printed directly with a leading newline instead of through Drive,
    // which places it one blank line below the head in the indented layout.
    MOP_Printf(c, CLASS, "\n  %-40s %2s %-12s\n", "Pump1 drive", "=",
               State(MDHIO_DVP_Pump1, "On", "Off"));
    // The second pump point is also the dump valve; only its label follows the hardware
    // configuration bit.
    const bool dump = (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_DUMP_VALVE) != 0;
    Drive(c, dump ? "Dump Valve drive" : "Pump2 drive", MDHIO_DVP_Pump2OrDumpValve);
    MOP_Printf(c, CLASS,
               "\nAnalog Input        I/O Name         Value     Off Thresh    On Thresh     "
               "Units\n");
    MOP_Printf(c, CLASS,
               "-----------------------------------------------------------------------------"
               "----\n");
    // The raw count comes from the group value of the analog point's I/O table entry.
    const u32 raw = IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_DVP_Vac]);
    // Raw values below the offset are shown as the offset itself, so the ADC row never shows less
    // than 210 and every unit row then shows 0.
    const u32 reading = raw < DRUM_VAC_OFFSET ? DRUM_VAC_OFFSET : raw;
    // The off threshold is read from live handler data and converted the same way as the reading;
    // the on threshold is the fixed constant.
    const u32 off = MDHCTP_Mh.drum_vac_off_thresh;
    MOP_Printf(c, CLASS, "Drum Vacuum         AI_DPV_Vac     %7u       %7u      %7u       ADC\n",
               reading, off, DRUM_VAC_ON_THRESH);
    const DrumVacUnits r = DrumVacConvert(reading);
    const DrumVacUnits o = DrumVacConvert(off);
    struct Row {
        s32 value;
        s32 off;
        s32 on;
        const char* unit;
    };
    // The on column is fixed: these four values are DrumVacConvert(DRUM_VAC_ON_THRESH) as traced
    // above. Changing that constant or the conversion factors leaves this column out of step
    // unless the values are recomputed.
    const Row rows[] = {
        {r.kpa, o.kpa, 16110, "kPa"},
        {r.h2o, o.h2o, 64678, "\"H20"},
        {r.hg, o.hg, 4757, "\"HG"},
        {r.psi, o.psi, 2336, "PSI"},
    };
    for (const Row& row : rows) {
        MOP_Printf(c, CLASS, "Drum Vacuum         AI_DPV_Vac     %7y       %7y      %7y       %s\n",
                   row.value, row.off, row.on, row.unit);
    }
}

void MDHCTPMOP_ZStageShow(MopCmdContext c) {
    Head(c, HEAD, "Head (Z) Stage");
    const StepperTexts texts = {"Z Stage stepper position: %y mm\n \n",
                                "Z Stage stepper position: UNKNOWN (Not Initialized)\n \n",
                                "Z Stage %sat HOME sensor\n", "Z Stage %sat AWAY sensor\n \n"};
    // The homed flag comes from the engine module. The return value is ignored, so a failed
    // position read simply leaves this block without position or limit lines.
    Stepper(c, MDHCTP_MOTOR_ZSTAGE, MDHCTPENGINE_ZStageHomedGet(), texts);
    // Stepper form, so the drive lines up with the stepper block above it.
    Drive(c, "Unlock drive", MDHIO_HS_UnlockDrive, true);
}

namespace {

// Roller and leading-edge clamp: an on and an off sensor with their drives.
void OnOffLines(MopCmdContext c, MdhctpIo off_sensor, MdhctpIo on_sensor, MdhctpIo on_drive,
                MdhctpIo off_drive) {
    // Both positions belong to the drum, and their labels carry the away side.
    Sensor(c, "Off (drum)", AWAY, off_sensor);
    Sensor(c, "On  (drum)", AWAY, on_sensor);
    Drive(c, "On drive", on_drive);
    Drive(c, "Off drive", off_drive);
    // Each drive must agree with the sensor at its own end and disagree with the other. With the
    // on drive on, the off drive off, the on sensor set and the off sensor clear, all four pairs
    // hold and the line reads True; both drives on can only read True if a point is bypassed.
    const Pair pairs[] = {
        {on_drive, on_sensor, true},
        {on_drive, off_sensor, false},
        {off_drive, on_sensor, false},
        {off_drive, off_sensor, true},
    };
    Matches(c, PairsHold(pairs));
}

} // namespace

void MDHCTPMOP_RollerShow(MopCmdContext c) {
    Head(c, HEAD, "Drum Roller Actuator");
    OnOffLines(c, MDHIO_RLR_SensorOff, MDHIO_RLR_SensorOn, MDHIO_RLR_OnDrive, MDHIO_RLR_OffDrive);
}

void MDHCTPMOP_PlateDoorShow(MopCmdContext c) {
    Head(c, HEAD, "Plate Door Actuator");
    Sensor(c, "Open", AWAY, MDHIO_PD_SensorOpen);
    Sensor(c, "Closed", AWAY, MDHIO_PD_SensorClosed);
    Drive(c, "Drive", MDHIO_PD_CloseDrive);
    // A single close drive: the closed sensor follows it and the open sensor reads the opposite.
    const Pair pairs[] = {
        {MDHIO_PD_CloseDrive, MDHIO_PD_SensorOpen, false},
        {MDHIO_PD_CloseDrive, MDHIO_PD_SensorClosed, true},
    };
    Matches(c, PairsHold(pairs));
}

void MDHCTPMOP_LecShow(MopCmdContext c) {
    Head(c, HEAD, "Leading Edge Clamp Actuator");
    OnOffLines(c, MDHIO_LEC_SensorOff, MDHIO_LEC_SensorOn, MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive);
}

void MDHCTPMOP_TecShow(MopCmdContext c) {
    Head(c, HEAD, "Trailing Edge Clamp System");
    OnOffLines(c, MDHIO_LEC_SensorOff, MDHIO_LEC_SensorOn, MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive);
    MOP_Printf(c, CLASS, "\n");
    // No side, so the labels read "Lock sensor" and "Unlock sensor".
    Sensor(c, "Lock", nullptr, MDHIO_TEC_SensorLock);
    Sensor(c, "Unlock", nullptr, MDHIO_TEC_SensorUnlock);
    Drive(c, "Drive", MDHIO_TEC_UnlockDrive);
    const Pair pairs[] = {
        {MDHIO_TEC_UnlockDrive, MDHIO_TEC_SensorUnlock, true},
        {MDHIO_TEC_UnlockDrive, MDHIO_TEC_SensorLock, false},
    };
    Matches(c, PairsHold(pairs));
    MOP_Printf(c, CLASS, "\n");
    // Clamp presence uses its own words, "Detected" and "Not Detected".
    Line(c, "TEC magnetic clamps", State(MDHIO_TEC_SensorClamp, "Detected", "Not Detected"));
    // When the clamp sensor is bypassed, the location line is left out because it depends on that
    // sensor's value.
    if (Bypassed(MDHIO_TEC_SensorClamp))
        return;
    // A set sensor places the clamps on the backbone; otherwise the stored clamp angle is printed
    // after "On the drum at".
    if (On(MDHIO_TEC_SensorClamp))
        Line(c, "TEC magnetic clamps location", "On the backbone");
    else
        MOP_Printf(c, CLASS, "  %-40s %2s %-12s %y degrees\n", "TEC magnetic clamps location", "=",
                   "On the drum at", MDHCTP_Mh.te_clamp_pos);
}

void MDHCTPMOP_BackboneShow(MopCmdContext c) {
    Head(c, HEAD, "Backbone Mechanism");
    // The three-sensor layout applies when large_drum and load_101_degree are both set or both
    // clear; a large drum without the 101-degree load gets four sensors.
    const bool three = (MDHCTP_Options.large_drum != 0) == (MDHCTP_Options.load_101_degree != 0);
    if (three) {
        Sensor(c, "Horizontal Unload", AWAY, MDHIO_BM_SensorHorizontalUnload);
        char label[64];
        // The shared sensor's label, "Horizontal Load & Tilted Unload away side sensor", is 48
        // characters, longer than LINE's 40-column field, so it is built here and printed with a
        // 50-column field.
        std::snprintf(label, sizeof label, "%s & %s %s %s", "Horizontal Load", "Tilted Unload",
                      AWAY, "sensor");
        MOP_Printf(c, CLASS, "  %-50s %2s %-12s\n", label, "=",
                   State(MDHIO_BM_SensorHorizontalLoadTiltedUnload, "Blocked", "Unblocked"));
        Sensor(c, "Tilted Load", AWAY, MDHIO_BM_SensorTiltedLoad);
    } else {
        Sensor(c, "Horizontal Unload", AWAY, MDHIO_BM_SensorHorizontalUnload);
        Sensor(c, "Tilted Unload", AWAY, MDHIO_BM_SensorTiltedUnload);
        Sensor(c, "Horizontal Load", AWAY, MDHIO_BM_SensorHorizontalLoad);
        Sensor(c, "Tilted Load", AWAY, MDHIO_BM_SensorTiltedLoad);
    }
    Drive(c, "Unload drive", MDHIO_BM_UnloadDrive);
    Drive(c, "Load drive", MDHIO_BM_LoadDrive);
    Drive(c, "Horizontal drive", MDHIO_BM_HorizontalDrive);
    Drive(c, "Tilt drive", MDHIO_BM_TiltDrive);

    // The drives name a position; its own sensor alone must be on.
    enum Position { NONE, HORIZONTAL_UNLOAD, TILTED_UNLOAD, HORIZONTAL_LOAD, TILTED_LOAD };
    const bool unload = On(MDHIO_BM_UnloadDrive), load = On(MDHIO_BM_LoadDrive);
    const bool tilt = On(MDHIO_BM_TiltDrive), horizontal = On(MDHIO_BM_HorizontalDrive);
    Position position = NONE;
    // Only these four drive combinations name a position; any other, such as unload and load both
    // on, leaves NONE and the check passes.
    if (unload && !load && !tilt && horizontal)
        position = HORIZONTAL_UNLOAD;
    else if (unload && !load && tilt && !horizontal)
        position = TILTED_UNLOAD;
    else if (!unload && load && !tilt && horizontal)
        position = HORIZONTAL_LOAD;
    else if (!unload && load && tilt && !horizontal)
        position = TILTED_LOAD;
    const MdhctpIo drives[] = {MDHIO_BM_UnloadDrive, MDHIO_BM_LoadDrive, MDHIO_BM_TiltDrive,
                               MDHIO_BM_HorizontalDrive};
    bool holds = true;
    // Any bypassed drive forces NONE, so the check passes whatever the sensors read.
    for (MdhctpIo d : drives) {
        if (Bypassed(d))
            position = NONE;
    }
    if (three) {
        const MdhctpIo sensors[] = {MDHIO_BM_SensorHorizontalUnload,
                                    MDHIO_BM_SensorHorizontalLoadTiltedUnload,
                                    MDHIO_BM_SensorTiltedLoad};
        bool bypassed = false;
        // If any sensor in the layout is bypassed, the comparison is skipped entirely.
        for (MdhctpIo s : sensors)
            bypassed = bypassed || Bypassed(s);
        if (!bypassed) {
            // In the three-sensor layout only the expected sensor is tested, and no other sensor
            // is required to be off; TILTED_UNLOAD and NONE leave holds true.
            if (position == TILTED_LOAD)
                holds = On(MDHIO_BM_SensorTiltedLoad);
            else if (position == HORIZONTAL_LOAD)
                holds = On(MDHIO_BM_SensorHorizontalLoadTiltedUnload);
            else if (position == HORIZONTAL_UNLOAD)
                holds = On(MDHIO_BM_SensorHorizontalUnload);
        }
    } else {
        const MdhctpIo sensors[] = {MDHIO_BM_SensorHorizontalUnload, MDHIO_BM_SensorTiltedUnload,
                                    MDHIO_BM_SensorHorizontalLoad, MDHIO_BM_SensorTiltedLoad};
        bool bypassed = false;
        for (MdhctpIo s : sensors)
            bypassed = bypassed || Bypassed(s);
        if (!bypassed && position != NONE) {
            for (int i = 0; i < 4; ++i) {
                // The sensor of the position must be on and the other three off: TILTED_UNLOAD (2)
                // requires sensors[1] on and sensors 0, 2 and 3 off.
                if (On(sensors[i]) != (i == position - 1))
                    holds = false;
            }
        }
    }
    Matches(c, holds);
}

void MDHCTPMOP_BalancerShow(MopCmdContext c) {
    Head(c, HEAD, "Balance Weight System");
    Sensor(c, "Extended", AWAY, MDHIO_BAL_SensorAwaySideExtend);
    Sensor(c, "Retracted", AWAY, MDHIO_BAL_SensorAwaySideRetract);
    Sensor(c, "Extended", HOME, MDHIO_BAL_SensorHomeSideExtend);
    Sensor(c, "Retracted", HOME, MDHIO_BAL_SensorHomeSideRetract);
    // One balancer side: its drive and the two sensors that drive must move between.
    struct Side {
        const char* side;
        MdhctpIo drive;
        MdhctpIo extended;
        MdhctpIo retracted;
    };
    const Side sides[] = {
        {AWAY, MDHIO_BAL_AwaySideDrive, MDHIO_BAL_SensorAwaySideExtend,
         MDHIO_BAL_SensorAwaySideRetract},
        {HOME, MDHIO_BAL_HomeSideDrive, MDHIO_BAL_SensorHomeSideExtend,
         MDHIO_BAL_SensorHomeSideRetract},
    };
    // Each side prints its drive line and then its own match line; the away label reads "Extend
    // drive (away side)".
    for (const Side& s : sides) {
        char label[64];
        std::snprintf(label, sizeof label, "%s (%s)", "Extend drive", s.side);
        Drive(c, label, s.drive);
        // With the extend drive on, the extended sensor must be on and the retracted sensor off.
        const Pair pairs[] = {{s.drive, s.extended, true}, {s.drive, s.retracted, false}};
        Matches(c, PairsHold(pairs));
    }
}

void MDHCTPMOP_EngineShow(MopCmdContext c) {
    // The plate lines are written with MON_Printf rather than MOP_Printf, so they do not pass
    // through the context or CLASS.
    const MdhctpIo plates[] = {MDHIO_PS_LoadTable1, MDHIO_PS_LoadTable2, MDHIO_PS_LoadTable3};
    const char* formats[] = {"Load table 1:              %s\n", "Load table 2:              %s\n",
                             "Load table 3:              %s\n"};
    for (int i = 0; i < 3; ++i)
        MON_Printf(formats[i], On(plates[i]) ? "media detected" : "no media detected");
    // Each engine device display follows in turn, each printing its own head.
    MDHCTPMOP_PlateDoorShow(c);
    MDHCTPMOP_RollerShow(c);
    MDHCTPMOP_LecShow(c);
    MDHCTPMOP_TecShow(c);
    MDHCTPMOP_BackboneShow(c);
    MDHCTPMOP_BalancerShow(c);
}

// ---- Cassette unit, picker, fetcher, plenum, slipsheet remover
// -----------------------------------

void MDHCTPMOP_CassetteShow(MopCmdContext c) {
    Head(c, HEAD_EMPTY, "Cassette");
    // Bays are numbered from 1 on screen; any nonzero entry in the presence array counts as
    // present.
    for (u8 bay = 0; bay < MDH_BAYS_MAX; ++bay) {
        MOP_Printf(c, CLASS, "Cassette %u: %s\n", bay + 1u,
                   MDHCTP_CassettePresent[bay] != 0 ? "Present" : "NOT Present");
    }
    // Direction and speed are shown only while the run drive is on; the down and slow drives are
    // read at that moment.
    if (On(MDHIO_MCU_MotorRunDrive))
        MOP_Printf(c, CLASS, "\nMCU motor is moving %s %s\n\n",
                   On(MDHIO_MCU_MotorDownDrive) ? "down" : "up",
                   On(MDHIO_MCU_MotorSlowDrive) ? "slow" : "fast");
    else
        MOP_Printf(c, CLASS, "\nMCU motor is not moving\n\n");

    u32 owner = 0;
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    // Owner values 0 to 4 index this table in order.
    static constexpr const char* OWNERS[] = {"No one", "The cassette", "The picker", "The fetcher",
                                             "The picker/fetcher"};
    MOP_Printf(c, CLASS, "%s has ownership of the cassette interference zone\n\n",
               owner < 5 ? OWNERS[owner] : "The ?????");

    const bool p1 = On(MDHIO_MCU_SensorCassettePos1), p2 = On(MDHIO_MCU_SensorCassettePos2);
    const bool p3 = On(MDHIO_MCU_SensorCassettePos3), p4 = On(MDHIO_MCU_SensorCassettePos4);
    // The four position sensors form a ladder: the number of leading sensors that are on gives the
    // cassette, so pos1 and pos2 on with pos3 and pos4 off is cassette 2.
    u32 cassette = 0;
    // All four off prints its own line and leaves cassette at 0; a gap in the ladder, such as pos2
    // on with pos1 off, prints the invalid line and also leaves 0.
    if (!p1 && !p2 && !p3 && !p4) {
        MOP_Printf(c, CLASS, "MCU above cassette 1 (cassette 0)\n\n");
    } else if (p1 && !p2 && !p3 && !p4) {
        cassette = 1;
    } else if (p1 && p2 && !p3 && !p4) {
        cassette = 2;
    } else if (p1 && p2 && p3 && !p4) {
        cassette = 3;
    } else if (p1 && p2 && p3 && p4) {
        cassette = 4;
    } else {
        MOP_Printf(c, CLASS, "MCU in unknown (invalid) position\n\n");
    }
    const bool pick = On(MDHIO_MCU_SensorCassettePickPos);
    const bool load = On(MDHIO_MCU_SensorLoadUnloadPos);
    const bool lock = On(MDHIO_MCU_SensorLockEjectPos);
    // Exactly one of the three position sensors must be on to name a position; none gives unknown,
    // and two or more, such as pick and lock, give multiple.
    const int count = int(pick) + int(load) + int(lock);
    const char* where = count == 0  ? "Cassette %u is in an unknown position\n\n"
                        : count > 1 ? "Cassette %u is in multiple positions (invalid)\n\n"
                        : pick      ? "Cassette %u is in the pick position\n\n"
                        : load      ? "Cassette %u is in the load/unload position\n\n"
                                    : "Cassette %u is in the lock/eject position\n\n";
    // The number printed is the ladder result, which is 0 when that was unknown or invalid.
    MOP_Printf(c, CLASS, where, cassette);

    // Stepper form with the default sensor words.
    Sensor(c, "In", nullptr, MDHIO_MCU_SensorCassetteIn, "Blocked", "Unblocked", true);
    Sensor(c, "Out", nullptr, MDHIO_MCU_SensorCassetteOut, "Blocked", "Unblocked", true);
    MOP_Printf(c, CLASS, "\n");
    Sensor(c, "Locked To Cart 1", nullptr, MDHIO_MCU_SensorCassetteLockedCart1, "Blocked",
           "Unblocked", true);
    Sensor(c, "Locked To Cart 2", nullptr, MDHIO_MCU_SensorCassetteLockedCart2, "Blocked",
           "Unblocked", true);

    Head(c, HEAD, "Cart Pin");
    Sensor(c, "Up", nullptr, MDHIO_MCU_SensorCartLockingPinUp);
    Sensor(c, "Down", nullptr, MDHIO_MCU_SensorCartLockingPinDown);
    Drive(c, "Up drive", MDHIO_MCU_CartPinUpDrive);
    // With the up drive on, the up sensor must be on and the down sensor off.
    const Pair pin[] = {
        {MDHIO_MCU_CartPinUpDrive, MDHIO_MCU_SensorCartLockingPinUp, true},
        {MDHIO_MCU_CartPinUpDrive, MDHIO_MCU_SensorCartLockingPinDown, false},
    };
    Matches(c, PairsHold(pin));

    Head(c, HEAD, "Cart");
    Sensor(c, "home", nullptr, MDHIO_MCU_SensorCartHome);
    Sensor(c, "park", nullptr, MDHIO_MCU_SensorCartPark);

    Head(c, HEAD, "Door");
    Sensor(c, "Open", nullptr, MDHIO_MCU_SensorCassetteDoorOpen);
    Drive(c, "Open drive", MDHIO_MCU_CassetteDoorOpenDrive);
    // The door has only an open sensor, so it is checked by a single pair.
    const Pair door[] = {{MDHIO_MCU_CassetteDoorOpenDrive, MDHIO_MCU_SensorCassetteDoorOpen, true}};
    Matches(c, PairsHold(door));

    Head(c, HEAD, "Lock/Eject");
    // The lock and eject drives have no sensors, so no match line follows them.
    Drive(c, "Lock drive", MDHIO_MCU_CassetteLockDrive);
    Drive(c, "Eject drive", MDHIO_MCU_CassetteEjectDrive);
}

void MDHCTPMOP_PickerShow(MopCmdContext c) {
    // Every picker line is a stepper-form drive under the tight head; there are no sensors or
    // checks.
    Head(c, HEAD_TIGHT_BLANK, "Picker");
    Drive(c, "Arm down drive", MDHIO_PK_ArmDownDrive, true);
    Drive(c, "Slider drive", MDHIO_PK_SliderExtendDrive, true);
    Drive(c, "PCup Air 1 drive", MDHIO_PK_PCupsAirjet1Drive, true);
    Drive(c, "PCup Air 2 drive", MDHIO_PK_PCupsAirjet2Drive, true);
}

void MDHCTPMOP_FetcherShow(MopCmdContext c) {
    Head(c, HEAD, "Fetcher");
    // The Stepper steps are repeated inline here because the plate line and the two park sensor
    // lines sit among the limit lines.
    const SmcMotorHandle* handle = &MDHCTP_MotorHandles[MDHCTP_MOTOR_FETCHER];
    if (MDHCTP_Fetcher.homed != 0) {
        double position = 0.0;
        // Unlike Stepper, a failed position read prints nothing here, and the display goes on to
        // the status lines.
        if (SMC_PositionGetUnits(handle, &position) == 0)
            MOP_Printf(c, CLASS, "Fetcher stepper position: %y mm\n \n",
                       static_cast<s32>(position * 1000.0));
    } else {
        MOP_Printf(c, CLASS, "Fetcher stepper position: UNKNOWN (Not Initialized)\n \n");
    }
    MOP_Printf(c, CLASS, "Plate on fetcher: %s\n \n", On(MDHIO_FET_SensorPlate) ? "TRUE" : "FALSE");
    u32 status = 0;
    // The park sensor lines are plain point reads, but they share the status read's condition, so
    // all four lines disappear together when that read fails.
    if (SMC_MotorStatusRead(handle, &status) == 0) {
        MOP_Printf(c, CLASS, "Fetcher %sat HOME sensor\n", Not(status, HOME_BIT));
        MOP_Printf(c, CLASS, "Fetcher %sat AWAY sensor\n", Not(status, AWAY_BIT));
        MOP_Printf(c, CLASS, "Fetcher %sat HOME Park sensor\n",
                   On(MDHIO_FET_SensorSafeHome) ? "" : "NOT ");
        MOP_Printf(c, CLASS, "Fetcher %sat AWAY Park sensor\n \n",
                   On(MDHIO_FET_SensorSafeAway) ? "" : "NOT ");
    }
    // The fetcher keeps the offset it measured last; before its first
    // measurement the fixed offset stands.
    const u32 offset = MDHCTP_Fetcher.ss_vacuum_baseline != 0 ? MDHCTP_Fetcher.ss_vacuum_baseline
                                                              : MDHCTPMOP_SS_VACUUM_OFFSET_DEFAULT;
    const u32 reading = IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_FET_SensorSlipsheetVacuum]);
    // A reading of 300 with the default offset of 237 prints 63; a reading of 200 prints the
    // NEGATIVE line instead of a wrapped unsigned difference.
    if (reading >= offset)
        MOP_Printf(c, CLASS, "SS Vac Reading: %lu\n \n",
                   static_cast<unsigned long>(reading - offset));
    else
        MOP_Printf(c, CLASS, "SS Vac Reading: Less than the offset (NEGATIVE)\n \n");
    // All fetcher drive lines use the stepper form.
    Drive(c, "Vac drive", MDHIO_FET_VacDrive, true);
    Drive(c, "Inner cup drive", MDHIO_FET_ICupDrive, true);
    Drive(c, "Outer cup up drive", MDHIO_FET_OCupUpDrive, true);
    Drive(c, "Outer cup down drive", MDHIO_FET_OCupDownDrive, true);
    Drive(c, "Slipsheet vac drive", MDHIO_FET_SlipsheetVacDrive, true);
    Drive(c, "Slipsheet eject drive", MDHIO_FET_SlipsheetEjectDrive, true);
    Drive(c, "Plate reject drive", MDHIO_FET_PlateRejectDrive, true);

    Head(c, HEAD, "Wedgemaster");
    Sensor(c, "Up", nullptr, MDHIO_FET_SensorWedgeMasterUp);
    Drive(c, "Drive", MDHIO_FET_WedgeMasterDownDrive);
    // The sensor reports up while the drive pushes down, so the two must differ.
    const Pair wedge[] = {{MDHIO_FET_WedgeMasterDownDrive, MDHIO_FET_SensorWedgeMasterUp, false}};
    Matches(c, PairsHold(wedge));

    Head(c, HEAD, "PVac");
    Sensor(c, "On", nullptr, MDHIO_FET_SensorPVAC);
    Drive(c, "Drive", MDHIO_FET_PVacDrive);
    const Pair pvac[] = {{MDHIO_FET_PVacDrive, MDHIO_FET_SensorPVAC, true}};
    Matches(c, PairsHold(pvac));
}

void MDHCTPMOP_PlenumShow(MopCmdContext c) {
    Head(c, HEAD_TIGHT_BLANK, "Plenum");
    Drive(c, "Separator drive", MDHIO_PL_PlateSeparatorDrive, true);
    Drive(c, "Motor on drive", MDHIO_PL_PlateFloatMotorOnDrive, true);
    Drive(c, "Slipsheet mirror out drive", MDHIO_PL_SSMirrorOutDrive, true);
    // The analog slipsheet value is read and printed only while its power drive is on.
    if (On(MDHIO_PL_SlipsheetPowerDrive))
        MOP_Printf(
            c, CLASS, "Slipsheet sensor is ON and reading %lu\n",
            static_cast<unsigned long>(IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_PL_SensorSlipsheet])));
    else
        MOP_Printf(c, CLASS, "Slipsheet sensor is OFF\n");
}

void MDHCTPMOP_SlipsheetRemoverShow(MopCmdContext c) {
    Head(c, HEAD, "Slipsheet remover");
    // Without the bin the full level is half; a full level of 0 reads full
    // rather than dividing by it.
    const u32 percent =
        MDHCTPFETCHER_BinPercentGet(MDHCTP_MhAuto.ss_bin_level, MDHCTP_MhAuto.ss_bin_full_level,
                                    MDHCTPKIT_OnOrBypassed(MDHIO_SSR_SensorBinPresence));
    // The percentage is cast to s32 for the %y conversion.
    MOP_Printf(c, CLASS, "Bin level:    %y percent full\n\n", static_cast<s32>(percent));
    // The bin lines use plain reads, so they show no bypass text.
    MOP_Printf(c, CLASS, "Bin door:     %s\n",
               On(MDHIO_SSR_SensorBinDoorClosed) ? "Closed" : "Open");
    MOP_Printf(c, CLASS, "Bin presence: %s\n",
               On(MDHIO_SSR_SensorBinPresence) ? "Present" : "NOT Present");
    MOP_Printf(c, CLASS, "Bin level:    %s\n", On(MDHIO_SSR_SensorBinFull) ? "Full" : "NOT Full");

    Head(c, HEAD, "Rollers");
    Sensor(c, "Closed", nullptr, MDHIO_SSR_SensorRollerClosed, "On", "Off");
    Sensor(c, "Open", nullptr, MDHIO_SSR_SensorRollerOpen, "On", "Off");
    Drive(c, "Close drive", MDHIO_SSR_RollerCloseDrive);
    Drive(c, "Open drive", MDHIO_SSR_RollerOpenDrive);
    // Each roller sensor follows its own drive and opposes the other drive, so with both drives on
    // the pairs cannot all hold unless a point is bypassed.
    const Pair rollers[] = {
        {MDHIO_SSR_RollerCloseDrive, MDHIO_SSR_SensorRollerClosed, true},
        {MDHIO_SSR_RollerOpenDrive, MDHIO_SSR_SensorRollerClosed, false},
        {MDHIO_SSR_RollerCloseDrive, MDHIO_SSR_SensorRollerOpen, false},
        {MDHIO_SSR_RollerOpenDrive, MDHIO_SSR_SensorRollerOpen, true},
    };
    Matches(c, PairsHold(rollers));
    MOP_Printf(c, CLASS, "\n");
    Sensor(c, "On", nullptr, MDHIO_SSR_SensorMotorOn, "On", "Off");
    Drive(c, "On drive", MDHIO_SSR_MP);
    const Pair motor[] = {{MDHIO_SSR_MP, MDHIO_SSR_SensorMotorOn, true}};
    Matches(c, PairsHold(motor));
    MOP_Printf(c, CLASS, "\n");

    Head(c, HEAD_TIGHT, "Compactor");
    Sensor(c, "On", nullptr, MDHIO_SSR_SensorCompactorOn, "On", "Off");
    Sensor(c, "Off", nullptr, MDHIO_SSR_SensorCompactorOff, "On", "Off");
    Drive(c, "On drive", MDHIO_SSR_CompactorOnDrive);
    Drive(c, "Off drive", MDHIO_SSR_CompactorOffDrive);
    // The compactor uses the same four-pair scheme as the rollers: each sensor follows its own
    // drive and opposes the other.
    const Pair compactor[] = {
        {MDHIO_SSR_CompactorOffDrive, MDHIO_SSR_SensorCompactorOff, true},
        {MDHIO_SSR_CompactorOffDrive, MDHIO_SSR_SensorCompactorOn, false},
        {MDHIO_SSR_CompactorOnDrive, MDHIO_SSR_SensorCompactorOn, true},
        {MDHIO_SSR_CompactorOnDrive, MDHIO_SSR_SensorCompactorOff, false},
    };
    Matches(c, PairsHold(compactor));
}

// ---- Load table, unload table, ejector ----------------------------------------------------------

void MDHCTPMOP_LoadTableShow(MopCmdContext c) {
    Head(c, HEAD, "Loadtable");
    const StepperTexts texts = {"Load table stepper position: %y mm\n \n",
                                "Load table stepper position: UNKNOWN (Not Initialized)\n \n",
                                "Load table %sat HOME sensor\n",
                                "Load table %sat AWAY sensor\n \n"};
    Stepper(c, MDHCTP_MOTOR_LOAD_TABLE, MDHCTP_LoadTable.homed != 0, texts);

    const bool b1 = Bypassed(MDHIO_LT_Sensor1TableClosed);
    const bool b2 = Bypassed(MDHIO_LT_Sensor2TableClosed);
    const bool s1 = On(MDHIO_LT_Sensor1TableClosed), s2 = On(MDHIO_LT_Sensor2TableClosed);
    const char* pullout = nullptr;
    // With both sensors live: sensor 1 on and sensor 2 off is FULLY IN, both on is MOSTLY IN,
    // sensor 1 off and sensor 2 on is MOSTLY OUT, and both off is FULLY OUT.
    if (b1 && b2)
        pullout = "UNDETERMINED (bypassed)";
    else if (b1)
        pullout = s2 ? "not FULLY IN or FULLY OUT" : "either FULLY IN or FULLY OUT";
    else if (b2)
        pullout = s1 ? "either FULLY IN or MOSTLY IN" : "either FULLY OUT or MOSTLY OUT";
    else if (s1)
        pullout = s2 ? "MOSTLY IN" : "FULLY IN";
    else
        pullout = s2 ? "MOSTLY OUT" : "FULLY OUT";
    MOP_Printf(c, CLASS, "Pull-out load table position: %s\n \n", pullout);
    Drive(c, "Wiffle lock drive", MDHIO_LT_WiffleLockDrive, true);
    Drive(c, "Plate centering unlock drive", MDHIO_LT_CenteringUnlockDrive, true);

    // On beta hardware the plate stop sensors and their check are left out, and only the drive is
    // shown.
    const bool beta = (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_BETA) != 0;
    Head(c, HEAD, "Plate Stop");
    if (!beta) {
        Sensor(c, "Up", nullptr, MDHIO_LT_SensorPlateStopUp);
        Sensor(c, "Down", nullptr, MDHIO_LT_SensorPlateStopDown);
    }
    Drive(c, "Up drive", MDHIO_LT_PlateStopUpDrive);
    if (!beta) {
        const Pair stop[] = {
            {MDHIO_LT_PlateStopUpDrive, MDHIO_LT_SensorPlateStopUp, true},
            {MDHIO_LT_PlateStopUpDrive, MDHIO_LT_SensorPlateStopDown, false},
        };
        Matches(c, PairsHold(stop));
    }
    struct Cups {
        const char* cups;
        const char* vacuum;
        MdhctpIo up;
        MdhctpIo down;
        MdhctpIo sensor;
        MdhctpIo drive;
    };
    // The left and right groups share the same up and down drives, so their drive lines repeat the
    // same points; only their vacuum points differ.
    const Cups groups[] = {
        {"Left Cups", "Left Vacuum", MDHIO_LT_LRCupsUpDrive, MDHIO_LT_LRCupsDownDrive,
         MDHIO_LT_SensorLeftCupsVac, MDHIO_LT_LeftCupsVacDrive},
        {"Right Cups", "Right Vacuum", MDHIO_LT_LRCupsUpDrive, MDHIO_LT_LRCupsDownDrive,
         MDHIO_LT_SensorRightCupsVac, MDHIO_LT_RightCupsVacDrive},
        {"Center Cups", "Center Vacuum", MDHIO_LT_CenterCupsUpDrive, MDHIO_LT_CenterCupsDownDrive,
         MDHIO_LT_SensorCenterCupsVac, MDHIO_LT_CenterCupsVacDrive},
    };
    for (const Cups& g : groups) {
        Head(c, HEAD, g.cups);
        Drive(c, "Up drive", g.up);
        Drive(c, "Down drive", g.down);
        Head(c, HEAD, g.vacuum);
        Sensor(c, "On", nullptr, g.sensor, "On", "Off");
        Drive(c, "On drive", g.drive);
        // Each vacuum sensor must follow its vacuum drive.
        const Pair vac[] = {{g.drive, g.sensor, true}};
        Matches(c, PairsHold(vac));
    }
    MOP_Printf(c, CLASS, "\n");
    // The plate sensors use "On"/"Off" here, with the bypass text, unlike the engine display's
    // media wording.
    MOP_Printf(c, CLASS, "Plate sensor 1: %s\n", State(MDHIO_PS_LoadTable1, "On", "Off"));
    MOP_Printf(c, CLASS, "Plate sensor 2: %s\n", State(MDHIO_PS_LoadTable2, "On", "Off"));
    MOP_Printf(c, CLASS, "Plate sensor 3: %s\n\n", State(MDHIO_PS_LoadTable3, "On", "Off"));
}

void MDHCTPMOP_UnloadTableShow(MopCmdContext c) {
    Head(c, HEAD, "Unloadtable");
    const StepperTexts texts = {"Unload table stepper position: %y mm\n \n",
                                "Unload table stepper position: UNKNOWN (Not Initialized)\n \n",
                                "Unload table %sat HOME   sensor\n",
                                "Unload table %sat AWAY   sensor\n \n"};
    bool status_read = false;
    // status_read records whether the limit lines were printed, so the rotate line can follow them
    // under the same condition.
    Stepper(c, MDHCTP_MOTOR_UNLOAD_TABLE, MDHCTP_UnloadTable.homed != 0, texts, &status_read);
    if (status_read)
        MOP_Printf(c, CLASS, "Unload table %sat ROTATE sensor\n \n",
                   On(MDHIO_UT_SensorRotate) ? "" : "NOT ");
    Drive(c, "Center cups lock drive", MDHIO_UT_CenterCupsLockDrive, true);

    Head(c, HEAD, "Table");
    Sensor(c, "Tilt", nullptr, MDHIO_UT_SensorUnloadTableTilt);
    Sensor(c, "Untilt", nullptr, MDHIO_UT_SensorUnloadTableUntilt);
    Drive(c, "Tilt drive", MDHIO_UT_UnloadTableTiltDrive);
    Drive(c, "Untilt drive", MDHIO_UT_UnloadTableUntiltDrive);
    bool table = true;
    // Only bypassed table sensors skip this check; bypassed drives are not considered.
    if (!Bypassed(MDHIO_UT_SensorUnloadTableTilt) && !Bypassed(MDHIO_UT_SensorUnloadTableUntilt)) {
        // The table counts as tilted only with the tilt drive on and the untilt drive off. Any
        // other combination, including both off, expects the untilt sensor on and the tilt sensor
        // off.
        const bool tilted =
            On(MDHIO_UT_UnloadTableTiltDrive) && !On(MDHIO_UT_UnloadTableUntiltDrive);
        table = On(MDHIO_UT_SensorUnloadTableTilt) == tilted &&
                On(MDHIO_UT_SensorUnloadTableUntilt) == !tilted;
    }
    Matches(c, table);

    const bool beta = (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_BETA) != 0;
    struct Cups {
        const char* cups;
        const char* vacuum;
        MdhctpIo down;
        MdhctpIo up_drive;
        MdhctpIo vac_sensor;
        MdhctpIo vac_drive;
    };
    const Cups groups[] = {
        {"Left Cups", "Left Vacuum", MDHIO_UT_SensorLeftCupsDown, MDHIO_UT_LRCupsUpDrive,
         MDHIO_UT_SensorLeftCupsVac, MDHIO_UT_LRCupsVacDrive},
        {"Right Cups", "Right Vacuum", MDHIO_UT_SensorRightCupsDown, MDHIO_UT_LRCupsUpDrive,
         MDHIO_UT_SensorRightCupsVac, MDHIO_UT_LRCupsVacDrive},
        {"Center Cups", "Center Vacuum", MDHIO_UT_SensorCenterCupsDown, MDHIO_UT_CenterCupsUpDrive,
         MDHIO_UT_SensorCenterCupsVac, MDHIO_UT_CenterCupsVacDrive},
    };
    for (const Cups& g : groups) {
        Head(c, HEAD, g.cups);
        // On beta hardware the down sensors and their checks are left out.
        if (!beta)
            Sensor(c, "Down", nullptr, g.down);
        Drive(c, "Up drive", g.up_drive);
        if (!beta) {
            // With the up drive on, the down sensor must be off.
            const Pair down[] = {{g.up_drive, g.down, false}};
            Matches(c, PairsHold(down));
        }
        Head(c, HEAD, g.vacuum);
        Sensor(c, "On", nullptr, g.vac_sensor, "On", "Off");
        Drive(c, "Drive", g.vac_drive);
        const Pair vac[] = {{g.vac_drive, g.vac_sensor, true}};
        Matches(c, PairsHold(vac));
    }
    MOP_Printf(c, CLASS, "\n");
}

void MDHCTPMOP_EjectorShow(MopCmdContext c) {
    Head(c, HEAD, "Ejector");
    const StepperTexts texts = {"Ejector stepper position: %y mm\n \n",
                                "Ejector stepper position: UNKNOWN (Not Initialized)\n \n",
                                "Ejector %sat HOME sensor\n", "Ejector %sat AWAY sensor\n \n"};
    Stepper(c, MDHCTP_MOTOR_EJECTOR, MDHCTP_Ejector.homed != 0, texts);
    Drive(c, "Pusher 1 drive", MDHIO_SE_Pusher1DownDrive, true);
    // The machine has no second pusher point to read.
    Line(c, "Pusher 2 drive", "N/A", true);
    MOP_Printf(c, CLASS, "\n");
    // The processor interface section appears only when its option is set; returning here skips
    // its head as well.
    if (MDHCTP_Options.processor_interface == 0)
        return;
    Head(c, HEAD_TIGHT_BLANK, "Processor Interface");
    MOP_Printf(c, CLASS, "Fault: %s\n", On(MDHIO_SPI_Fault) ? "TRUE" : "FALSE ");
    MOP_Printf(c, CLASS, "Busy:  %s\n", On(MDHIO_SPI_Busy) ? "TRUE" : "FALSE ");
    MOP_Printf(c, CLASS, "Ready: %s\n \n", On(MDHIO_SPI_Ready) ? "TRUE" : "FALSE ");
}

// ---- Hardware configuration ---------------------------------------------------------------------

void MDHCTPMOP_HwConfigBitShow(MopCmdContext c, const char* name, u32 bit, u32 config) {
    // The name is padded to 20 columns and the bit is printed in decimal (width 10) and as 8-digit
    // hex; any overlap with config reports Enabled. Bit 0x10 prints "        16  00000010".
    MOP_Printf(c, CLASS, "%-20s  %10u  %08X  %s\n", name, bit, bit,
               (config & bit) != 0 ? "Enabled" : "Disabled");
}

void MDHCTPMOP_HwConfigShow(MopCmdContext c) {
    struct Bit {
        const char* name;
        u32 bit;
    };
    // Lines print in the order of this table, so a new configuration bit appears in the listing
    // only once it has an entry here.
    static constexpr Bit BITS[] = {
        {"Beta Hardware", MDHCTP_HW_BETA},
        {"Plate Funnel", MDHCTP_HW_PLATE_FUNNEL},
        {"Plate Width Sensor", MDHCTP_HW_PLATE_WIDTH_SENSOR},
        {"New Float", MDHCTP_HW_NEW_FLOAT},
        {"ZStage Cycle", MDHCTP_HW_ZSTAGE_CYCLE},
        {"Zolbit Team", MDHCTP_HW_ZOLBIT_TEAM},
        {"New MCU Cart", MDHCTP_HW_NEW_MCU_CART},
        {"Plate Stack Measure", MDHCTP_HW_STACK_MEASURE},
        {"Drum Vac Dump Valve", MDHCTP_HW_DUMP_VALVE},
    };
    const u32 config = MDHCTP_MhAuto.hardware_config;
    MOP_Printf(c, CLASS, "Media Handling Hardware Configuration\n");
    MOP_Printf(c, CLASS, "-------------------------------------\n");
    // The raw configuration word goes only to the VBS debug output under MDH_DEBUG, not to the
    // console command.
    VBS_Printf(MDH_DEBUG, "Active Hardware Config: %ld\n", static_cast<long>(config));
    MOP_Printf(c, CLASS, "\nCurrent Hardware Configuration\n");
    MOP_Printf(c, CLASS, "--------------------------------\n");
    // Every line is checked against the single snapshot of the configuration word taken above.
    for (const Bit& b : BITS)
        MDHCTPMOP_HwConfigBitShow(c, b.name, b.bit, config);
}
