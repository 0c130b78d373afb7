// The engine's backbone: the beam beside the drum that carries the clamp
// actuators and the trailing-edge clamps while they are off the drum. Two
// pneumatic axes (tilt and load/unload) give it four positions; position
// sensors and the commanded drives tell where it stands.
//
// Machines come with four position sensors, or with three where one sensor
// serves both horizontal load and tilted unload; there a request for
// tilted unload drives the horizontal load position, which that sensor
// confirms.

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "framework/vbs/vbs.h"

u16 (*MDHCTPENGINE_UnloadTableUntilt)() = MDHCTPUNLOADTABLE_UntiltForBackbone;

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;

constexpr u32 TIMEOUT = 140;
constexpr u32 SETTLE = 5;
constexpr u16 ERR_SPARE = 40201;
constexpr u32 UNTILT_RETRIES = 10;
constexpr u32 UNTILT_PERIOD = 2;
constexpr u32 VALVE_CYCLES = 5;

constexpr MdhctpIo TL = MDHIO_BM_SensorTiltedLoad;
constexpr MdhctpIo HL = MDHIO_BM_SensorHorizontalLoad;
constexpr MdhctpIo TU = MDHIO_BM_SensorTiltedUnload;
constexpr MdhctpIo HU = MDHIO_BM_SensorHorizontalUnload;
constexpr MdhctpIo HLTU = MDHIO_BM_SensorHorizontalLoadTiltedUnload;
constexpr MdhctpIo TILT = MDHIO_BM_TiltDrive;
constexpr MdhctpIo HORIZONTAL = MDHIO_BM_HorizontalDrive;
constexpr MdhctpIo LOAD = MDHIO_BM_LoadDrive;
constexpr MdhctpIo UNLOAD = MDHIO_BM_UnloadDrive;
constexpr MdhctpIo NONE = MDHIO_NONE;

// ---- Position decoding ----

// Which backbones a decoding rule serves.
enum Variant : u8 { FOUR = 1, THREE = 2, BOTH = 3 };

struct PositionRule {
    u16 code;
    u8 variants;
    MdhctpIo on_four;  // the sensor that shows the position (four sensors)
    MdhctpIo on_three; // and on the three-sensor backbone
    MdhctpIo drives_on[2];
    MdhctpIo drives_off[2];
    const char* trace;
};

// Tried in this order; the first that holds gives the position. Every
// position sensor other than the rule's own must read off.
constexpr PositionRule RULES[] = {
    {MDHCTP_BACKBONE_HORIZONTAL_UNLOAD,
     BOTH,
     HU,
     HU,
     {HORIZONTAL, UNLOAD},
     {TILT, LOAD},
     "Backbone in horizontal unload position\n"},
    {MDHCTP_BACKBONE_TILTED_UNLOAD,
     FOUR,
     TU,
     NONE,
     {TILT, UNLOAD},
     {HORIZONTAL, LOAD},
     "Backbone in tilted unload position\n"},
    {MDHCTP_BACKBONE_HORIZONTAL_LOAD_TILTED_UNLOAD,
     THREE,
     NONE,
     HLTU,
     {HORIZONTAL, LOAD},
     {TILT, UNLOAD},
     "Backbone in horizontal load and tilted unload position\n"},
    {MDHCTP_BACKBONE_HORIZONTAL_LOAD,
     FOUR,
     HL,
     NONE,
     {HORIZONTAL, LOAD},
     {TILT, UNLOAD},
     "Backbone in horizontal load position\n"},
    {MDHCTP_BACKBONE_TILTED_LOAD,
     BOTH,
     TL,
     TL,
     {TILT, LOAD},
     {HORIZONTAL, UNLOAD},
     "Backbone in tilted load position\n"},
};

constexpr MdhctpIo SENSORS_FOUR[] = {TL, HL, TU, HU};
constexpr MdhctpIo SENSORS_THREE[] = {TL, HLTU, HU};

// Whether the sensors (read on or bypassed, off or bypassed) show `shown`
// alone.
bool SensorsShow(MdhctpIo shown, bool four) {
    if (!MDHCTPKIT_OnOrBypassed(shown))
        return false;
    const MdhctpIo* sensors = four ? SENSORS_FOUR : SENSORS_THREE;
    const u16 count = four ? 4 : 3;
    for (u16 i = 0; i < count; ++i) {
        if (sensors[i] != shown && !MDHCTPKIT_OffOrBypassed(sensors[i]))
            return false;
    }
    return true;
}

const PositionRule* RuleFind() {
    const bool four = MDHCTPENGINE_BackboneFourSensors();
    for (const PositionRule& rule : RULES) {
        if ((rule.variants & (four ? FOUR : THREE)) == 0)
            continue;
        if (!SensorsShow(four ? rule.on_four : rule.on_three, four))
            continue;
        // Drives are taken as commanded; a bypass does not count for them.
        if (!MDHCTP_PointRead(rule.drives_on[0]) || !MDHCTP_PointRead(rule.drives_on[1]) ||
            MDHCTP_PointRead(rule.drives_off[0]) || MDHCTP_PointRead(rule.drives_off[1]))
            continue;
        return &rule;
    }
    return nullptr;
}

u16 PositionQuiet() {
    const PositionRule* rule = RuleFind();
    return rule != nullptr ? rule->code : MDHCTP_BACKBONE_UNKNOWN;
}

// ---- Moves ----

// A move on one sensor variant: the drives, the sensor that must arrive
// and those that must leave, the statistic of the sensor times, the
// position code reached, and the sensors whose bypass makes the move wait
// even when asked not to.
struct Sides {
    MdhctpIo on[2];
    MdhctpIo off[2];
    MdhctpIo arrive;
    MdhctpIo leave[3];
    u32 statistic;
    u16 target;
    MdhctpIo confirm[2];
};

struct Move {
    const char* text;
    const char* no_wait_text;
    const char* simulation_text;
    bool horizontal; // asks the unload table to be untilted first
    Sides four;
    Sides three;
};

// clang-format off
const Move TILTED_LOAD = {
    "Backbone to the tilted load position",
    "Backbone to the tilted load position (no wait)",
    "Backbone is at the tilted load position( simulation )\n",
    false,
    {{LOAD, TILT}, {UNLOAD, HORIZONTAL}, TL, {HL, TU, HU}, 350,
     MDHCTP_BACKBONE_TILTED_LOAD, {TL, NONE}},
    {{LOAD, TILT}, {UNLOAD, HORIZONTAL}, TL, {HLTU, HU, NONE}, 348,
     MDHCTP_BACKBONE_TILTED_LOAD, {TL, NONE}},
};
const Move HORIZONTAL_LOAD = {
    "Backbone to the horizontal load position",
    "Backbone to the horizontal load position (no wait)",
    "Backbone is at the horizontal load position ( simulation )\n",
    true,
    {{LOAD, HORIZONTAL}, {UNLOAD, TILT}, HL, {TL, TU, HU}, 348,
     MDHCTP_BACKBONE_HORIZONTAL_LOAD, {HL, HLTU}},
    {{LOAD, HORIZONTAL}, {UNLOAD, TILT}, HLTU, {TL, HU, NONE}, 348,
     MDHCTP_BACKBONE_HORIZONTAL_LOAD_TILTED_UNLOAD, {HL, HLTU}},
};
// The three-sensor backbone has no tilted unload of its own: it drives
// horizontal load, which its shared sensor confirms.
const Move TILTED_UNLOAD = {
    "Backbone to the tilted unload position",
    "Backbone to the tilted unload position (no wait)",
    "Backbone is at the tilted unload position ( simulation )\n",
    false,
    {{UNLOAD, TILT}, {LOAD, HORIZONTAL}, TU, {TL, HL, HU}, 348,
     MDHCTP_BACKBONE_TILTED_UNLOAD, {TU, NONE}},
    {{LOAD, HORIZONTAL}, {UNLOAD, TILT}, HLTU, {TL, HU, NONE}, 348,
     MDHCTP_BACKBONE_HORIZONTAL_LOAD_TILTED_UNLOAD, {HLTU, NONE}},
};
const Move HORIZONTAL_UNLOAD = {
    "Backbone to the horizontal unload position",
    "Backbone to the horizontal unload position (no wait)",
    "Backbone is at the horizontal unload position ( simulation )\n",
    true,
    {{UNLOAD, HORIZONTAL}, {LOAD, TILT}, HU, {TL, HL, TU}, 347,
     MDHCTP_BACKBONE_HORIZONTAL_UNLOAD, {HU, NONE}},
    {{UNLOAD, HORIZONTAL}, {LOAD, TILT}, HU, {TL, HLTU, NONE}, 348,
     MDHCTP_BACKBONE_HORIZONTAL_UNLOAD, {HU, NONE}},
};
// clang-format on

const Sides& SidesOf(const Move& move) {
    return MDHCTPENGINE_BackboneFourSensors() ? move.four : move.three;
}

bool ConfirmBypassed(const Move& move) {
    for (MdhctpIo sensor : SidesOf(move).confirm) {
        if (sensor != NONE && MDHCTP_PointBypassed(sensor))
            return true;
    }
    return false;
}

// The first backbone move after start-up, or after an emergency stop or a
// pressure fault has cleared, works the tilt valves a few times first.
void ValveExercise() {
    if (MDHCTP_EngineActuated.backbone != 0)
        return;
    MDHCTP_OutputWrite(HORIZONTAL, true);
    NU_Sleep(1);
    MDHCTP_OutputWrite(HORIZONTAL, false);
    MDHCTP_OutputWrite(TILT, true);
    NU_Sleep(1);
    for (u32 i = 0; i < VALVE_CYCLES; ++i) {
        MDHCTP_OutputWrite(HORIZONTAL, true);
        MDHCTP_OutputWrite(TILT, false);
        NU_Sleep(1);
        MDHCTP_OutputWrite(HORIZONTAL, false);
        MDHCTP_OutputWrite(TILT, true);
        NU_Sleep(1);
    }
    MDHCTP_OutputWrite(TILT, false);
    MDHCTP_EngineActuated.backbone = 1;
}

// On an autoloader the unload table may stand tilted into the backbone's
// way: it is asked to untilt, again every 2 ticks while it refuses.
bool UnloadTableClear() {
    if (MDHCTP_Options.autoloader == 0)
        return true;
    u16 answer = MDHCTPENGINE_UnloadTableUntilt();
    for (u32 retry = 0; answer != 0 && retry < UNTILT_RETRIES; ++retry) {
        if (!MDHCTPENGINE_TimerWait(UNTILT_PERIOD))
            return false;
        answer = MDHCTPENGINE_UnloadTableUntilt();
    }
    return answer == 0 || Fail(answer, MDHCTP_BUTTONS_13);
}

const IosPointHandle* Point(MdhctpIo point) {
    return point == NONE ? nullptr : &MDHCTP_Io[point];
}

// Fills the engine's actuator record from the move's sides and runs it.
// Without sensors only the drives are written.
bool Actuate(const Sides& sides, bool four, bool sensors) {
    MDH_ActuatorCommand* c = &MDHCTP_Actuators[P];
    MDHCORE_ActuatorCommandClear(c);
    const u16 slots = four ? 3 : 2;
    for (u16 i = 0; i < MDH_ACTUATOR_SLOTS; ++i) {
        const bool used = i < slots;
        c->errors[i][0] = used ? MDHCTP_ERR_BACKBONE_TIMEOUT : ERR_SPARE;
        c->errors[i][1] = used ? MDHCTP_ERR_BACKBONE_TIMEOUT : ERR_SPARE;
        c->errors[i][2] = ERR_SPARE;
    }
    for (u16 i = 0; i < 2; ++i) {
        c->on[i] = Point(sides.on[i]);
        c->off[i] = Point(sides.off[i]);
    }
    if (sensors) {
        c->arrive[0] = Point(sides.arrive);
        for (u16 i = 0; i < slots; ++i)
            c->leave[i] = Point(sides.leave[i]);
        c->settle = SETTLE;
        c->timing_record = sides.statistic;
    }
    c->timeout = TIMEOUT;
    return MDHCORE_ActuatorMove(c, P, slots);
}

bool MoveRun(const Move& move, bool wait) {
    if (Sim())
        return SimText(move.simulation_text);
    const Sides& sides = SidesOf(move);
    if (PositionQuiet() == sides.target)
        return true;
    if (move.horizontal && !UnloadTableClear())
        return false;
    ValveExercise();
    return Actuate(sides, MDHCTPENGINE_BackboneFourSensors(), wait);
}

bool Waiting(const Move& move) {
    if (!MDHCTPENGINE_CommandCheck(move.text))
        return false;
    return MoveRun(move, true);
}

bool NoWait(const Move& move) {
    if (ConfirmBypassed(move))
        return Waiting(move);
    if (!MDHCTPENGINE_CommandCheck(move.no_wait_text))
        return false;
    return MoveRun(move, false);
}

} // namespace

bool MDHCTPENGINE_BackboneFourSensors() {
    return (MDHCTP_Options.large_drum != 0) != (MDHCTP_Options.load_101_degree != 0);
}

u16 MDHCTPENGINE_BackbonePositionGet() {
    if (Sim()) {
        VBS_Printf(MDH_DEBUG, "Backbone in horizontal load position ( simulation )\n");
        return MDHCTP_BACKBONE_HORIZONTAL_LOAD;
    }
    const PositionRule* rule = RuleFind();
    VBS_Printf(MDH_DEBUG, "%s", rule != nullptr ? rule->trace : "Backbone in unknown position\n");
    return rule != nullptr ? rule->code : MDHCTP_BACKBONE_UNKNOWN;
}

bool MDHCTPENGINE_BackboneTiltedLoad() {
    return Waiting(TILTED_LOAD);
}
bool MDHCTPENGINE_BackboneHorizontalLoad() {
    return Waiting(HORIZONTAL_LOAD);
}
bool MDHCTPENGINE_BackboneTiltedUnload() {
    return Waiting(TILTED_UNLOAD);
}
bool MDHCTPENGINE_BackboneHorizontalUnload() {
    return Waiting(HORIZONTAL_UNLOAD);
}
bool MDHCTPENGINE_BackboneTiltedLoadNoWait() {
    return NoWait(TILTED_LOAD);
}
bool MDHCTPENGINE_BackboneHorizontalLoadNoWait() {
    return NoWait(HORIZONTAL_LOAD);
}
bool MDHCTPENGINE_BackboneTiltedUnloadNoWait() {
    return NoWait(TILTED_UNLOAD);
}
bool MDHCTPENGINE_BackboneHorizontalUnloadNoWait() {
    return NoWait(HORIZONTAL_UNLOAD);
}

bool MDHCTPENGINE_BackboneInit() {
    if (!MDHCTPENGINE_CommandCheck("Backbone init"))
        return false;
    if (Sim())
        return true;
    if (MDHCTP_Options.autoloader == 0)
        return MDHCTPENGINE_BackboneHorizontalLoad();
    // Stay where the sensors show the backbone; tilted load otherwise.
    if (SensorsShow(HU, MDHCTPENGINE_BackboneFourSensors()))
        return MDHCTPENGINE_BackboneHorizontalUnload();
    if (MDHCTPENGINE_BackboneFourSensors()) {
        if (SensorsShow(TU, true))
            return MDHCTPENGINE_BackboneTiltedUnload();
        if (SensorsShow(HL, true))
            return MDHCTPENGINE_BackboneHorizontalLoad();
    } else if (SensorsShow(HLTU, false)) {
        return MDHCTPENGINE_BackboneHorizontalLoad();
    }
    return MDHCTPENGINE_BackboneTiltedLoad();
}

u16 MDHCTPENGINE_BackboneTiltCheck() {
    if (Sim())
        return 0;
    switch (MDHCTPENGINE_BackbonePositionGet()) {
    case MDHCTP_BACKBONE_TILTED_UNLOAD:
    case MDHCTP_BACKBONE_HORIZONTAL_LOAD:
    case MDHCTP_BACKBONE_HORIZONTAL_LOAD_TILTED_UNLOAD:
    case MDHCTP_BACKBONE_TILTED_LOAD:
        return 0;
    default:
        return MDHCTP_ERR_ENGINE_NOT_CLEAR;
    }
}
