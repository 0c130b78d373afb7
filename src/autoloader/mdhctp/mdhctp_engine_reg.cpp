// The engine's side of plate registration: the pins the leading edge must
// touch before the leading-edge clamp closes, the operator's wait on manual
// machines, the handshake with the load table on autoloader machines, and
// the watch over the contacts while the clamp closes.

#include <array>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc.h"

// Set to 1 once LOAD_STARTED has been sent by the continuity check. While it is nonzero, later
// clamp closings do not send the message again.
std::atomic<u8> MDHCTPENGINE_PlateClampedReported{0};
// AskPins calls through this pointer, so the pin lookup can be swapped without touching the
// callers. It starts as MPCCTPGC_RegistrationPinsGet.
MdhctpEnginePinsGetter MDHCTPENGINE_PinsGet = MPCCTPGC_RegistrationPinsGet;

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;

// A control message sent to the host the first time the clamp closes on a plate.
constexpr u16 LOAD_STARTED = 5306;
// The timer and its length (50 ticks) bound how long the block contact may stay made while the LEC
// closes.
constexpr u16 CONTINUITY_TIMER = 10;
constexpr u32 CONTINUITY_TICKS = 50;
constexpr u32 SECONDARY_TICKS = 20;
constexpr u32 HANDSHAKE_POLL = 2;
constexpr u32 REOPEN_TRIES = 3;
constexpr u32 REOPEN_GAP = 10;
constexpr u32 TEST_SAMPLES = 50;
// Kernel ticks are taken as 50 ms each, both for the timestamps and for turning reg_wait_delay
// into ticks.
constexpr u32 TICK_MS = 50;
// 5000 mA, that is 5 A, is set on the drum servo while the LEC clamps close.
constexpr s32 CLOSING_CURRENT = 5000; // milliamperes

// Registration light patterns.
constexpr u16 LIGHTS_IDLE = 1;
constexpr u16 LIGHTS_WAITING = 2;
constexpr u16 LIGHTS_CONTACT = 3;
constexpr u16 LIGHTS_TWO_WAITING = 4;

bool On(MdhctpIo point) {
    return MDHCTP_PointRead(point);
}

bool StartButton() {
    return On(MDHIO_UI_StartButton1) || On(MDHIO_UI_StartButton2);
}

// Contact at a pin: its sensor on, or, while the sensor is bypassed, a
// start button pressed in its place.
bool Contact(MdhctpIo sensor) {
    // With the pin sensor bypassed, the operator's start button stands in for the contact.
    return MDHCTP_PointBypassed(sensor) ? StartButton() : On(sensor);
}

bool BlockContact() {
    // A bypassed monitor never reads as contact, even if its point is on.
    return On(MDHIO_REG_AndMonitor) && !MDHCTP_PointBypassed(MDHIO_REG_AndMonitor);
}

void DrivesOff() {
    // All three pin drives are switched off, whichever of them were on.
    for (MdhctpIo drive : {MDHIO_REG_Drive0, MDHIO_REG_Drive1, MDHIO_REG_Drive2})
        MDHCTP_OutputWrite(drive, false);
}

void Lights(u16 pattern) {
    MDHCTPUTIL_RegistrationLightsSet(pattern);
}

u32 NowMs() {
    return static_cast<u32>(NU_Retrieve_Clock()) * TICK_MS;
}

u32 EngineError() {
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    // Only the parameter code of the engine's current error is returned, so errors created with a
    // parameter still compare equal to their plain code.
    return ERR_ParamErrorCodeGet(code);
}

// Keeps the engine's error and replaces its buttons.
void ButtonsSet(u32 buttons) {
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    MDHCORE_ErrorSet(P, code, buttons);
}

bool Cancelled() {
    // True for a cancel already recorded on the engine and for one still only requested.
    return MDHCORE_FlagGet(P, MDH_FLAG_CANCELLED) || MDHCORE_CancelRequested(P);
}

// The pins of the running command's plate or plates: what must touch and
// what must stay free.
struct RegPins {
    bool two = false;            // home and away plate
    bool dual = false;           // option Dual-plate
    MdhctpIo drive = MDHIO_NONE; // the home plate's pin drive
    MdhctpIo home = MDHIO_NONE;  // expected contact (the one plate's, or home)
    MdhctpIo away = MDHIO_NONE;  // two plates: the away pin's contact
    // Up to two pin sensors that must not have contact. MDHIO_NONE slots are skipped.
    std::array<MdhctpIo, 2> free{MDHIO_NONE, MDHIO_NONE};
    // The pin numbers matching `free` slot by slot, used in the log text and in the pin-hit error.
    std::array<u8, 2> free_pin{0, 0};
};

u16 AskPins(u8 plate, u8* a, u8* b) {
    const MDS_Arguments* args = MDH_Processors[P].arguments;
    // Without job arguments the plate counts as one stack, zero subscan and landscape. Portrait
    // also requires bit 0x80 of stack_locations to be clear.
    const u8 stacks = args != nullptr ? args->media_stacks : 1;
    const u32 subscan = args != nullptr ? args->subscan_um : 0;
    const u8 portrait =
        args != nullptr && args->portrait != 0 && (args->stack_locations & 0x80) == 0 ? 1 : 0;
    const u16 status = MDHCTPENGINE_PinsGet(plate, stacks, subscan, portrait, a, b);
    // The chosen pins are logged only when the lookup succeeds. On failure `a` and `b` are left as
    // the getter set them.
    if (status == 0)
        VBS_Printf(MDH_CUSTOMER, "Using registration pins %u and %u for plate %u\n", u32{*a},
                   u32{*b}, u32{plate});
    return status;
}

bool Invalid() {
    VBS_Printf(MDH_CUSTOMER, "Invalid registration pin combination\n");
    // Records MDHCTPENGINE_ERR_REG_PINS and returns whatever Fail returns.
    return Fail(MDHCTPENGINE_ERR_REG_PINS, MDHCTP_BUTTONS_13);
}

// The home plate's drive for pins (1 or 2, 3); none for another pair.
MdhctpIo HomeDrive(u8 a, u8 b) {
    // For example, (2, 3) gives Drive1, (1, 3) gives Drive0, and (3, 4) or (1, 4) give MDHIO_NONE.
    if (b != 3)
        return MDHIO_NONE;
    return a == 2 ? MDHIO_REG_Drive1 : a == 1 ? MDHIO_REG_Drive0 : MDHIO_NONE;
}

// No registration to wait for in simulation (`simulated` says so) or while cycle testing.
bool RegistrationSkipped(const char* simulated) {
    // Simulation is checked before cycle testing, so a simulated engine always prints the caller's
    // text.
    if (MDHCTPENGINE_Simulated()) {
        VBS_Printf(MDH_CUSTOMER, "%s", simulated);
        return true;
    }
    if (MDH_CycleTest != 0) {
        VBS_Printf(MDH_DEBUG, "Cycle testing.... no registration needed\n");
        return true;
    }
    return false;
}

// Asks the pins and chooses the points; an invalid pair is recorded.
// `two_drive_rule`: with two plates, the home pair must be (2, 3) or (1, 3).
bool PinsResolve(RegPins* pins) {
    const MDS_Arguments* args = MDH_Processors[P].arguments;
    // Any media_stacks other than 1 means two plates. A job without arguments counts as one plate.
    pins->two = args != nullptr && args->media_stacks != 1;
    pins->dual = MDHCTP_Options.dual_plate != 0;
    u8 a = 0, b = 0;
    u16 status = AskPins(1, &a, &b);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    // With two plates, plate 1 must use pins (1, 3) or (2, 3) and plate 2 must use 4 with 5 or 6.
    // The home contact is always Sensor0. For example, plate 2 on (4, 6) expects contact on
    // Sensor2 and needs Sensor1 (pin 5) free.
    if (pins->two) {
        pins->drive = HomeDrive(a, b);
        pins->home = MDHIO_REG_Sensor0;
        u8 c = 0, d = 0;
        status = AskPins(2, &c, &d);
        if (status != 0)
            return Fail(status, MDHCTP_BUTTONS_13);
        if (pins->drive == MDHIO_NONE || c != 4 || (d != 5 && d != 6))
            return Invalid();
        pins->away = d == 5 ? MDHIO_REG_Sensor1 : MDHIO_REG_Sensor2;
        pins->free = {d == 5 ? MDHIO_REG_Sensor2 : MDHIO_REG_Sensor1, MDHIO_NONE};
        pins->free_pin = {u8(d == 5 ? 6 : 5), 0};
        return true;
    }
    // On Dual-plate with one plate, the pairs (2, 3), (1, 3) and (3, 4) are accepted. Contact is
    // expected on Sensor0, and both other sensors must stay free.
    if (pins->dual) {
        pins->drive = a == 2 && b == 3   ? MDHIO_REG_Drive1
                      : a == 1 && b == 3 ? MDHIO_REG_Drive0
                      : a == 3 && b == 4 ? MDHIO_REG_Drive2
                                         : MDHIO_NONE;
        pins->home = MDHIO_REG_Sensor0;
        pins->free = {MDHIO_REG_Sensor1, MDHIO_REG_Sensor2};
        pins->free_pin = {5, 6};
    } else if (b == 3 && (a == 1 || a == 2)) {
        pins->drive = HomeDrive(a, b);
        pins->home = MDHIO_REG_Sensor1;
        pins->free = {MDHIO_REG_Sensor2, MDHIO_NONE};
        pins->free_pin = {4, 0};
    } else if (a == 1 && b == 4) {
        pins->drive = MDHIO_REG_Drive0;
        pins->home = MDHIO_REG_Sensor2;
        pins->free = {MDHIO_REG_Sensor1, MDHIO_NONE};
        pins->free_pin = {3, 0};
    }
    // Catches an unmatched pair on both the Dual-plate branch and the plain one-plate branches.
    if (pins->drive == MDHIO_NONE)
        return Invalid();
    return true;
}

void DrivesOn(const RegPins& pins) {
    MDHCTP_OutputWrite(pins.drive, true);
    // With two plates, Drive2 is also switched on alongside the home plate's drive.
    if (pins.two)
        MDHCTP_OutputWrite(MDHIO_REG_Drive2, true);
}

void DrivesAndSensorsPrint(u16 level) {
    // Outputs are read back through the same point read as the sensors, so this shows the drive
    // state the I/O reports.
    const auto bit = [](MdhctpIo point) { return On(point) ? 1u : 0u; };
    VBS_Printf(level, "MDHCTPDATA_REG_Drive0: %u\n", bit(MDHIO_REG_Drive0));
    VBS_Printf(level, "MDHCTPDATA_REG_Drive1: %u\n", bit(MDHIO_REG_Drive1));
    VBS_Printf(level, "MDHCTPDATA_REG_Drive2: %u\n\n", bit(MDHIO_REG_Drive2));
    VBS_Printf(level, "MDHCTPDATA_REG_Sensor0: %u\n", bit(MDHIO_REG_Sensor0));
    VBS_Printf(level, "MDHCTPDATA_REG_Sensor1: %u\n", bit(MDHIO_REG_Sensor1));
    VBS_Printf(level, "MDHCTPDATA_REG_Sensor2: %u\n\n", bit(MDHIO_REG_Sensor2));
}

const char* Truth(bool value) {
    return value ? "TRUE " : "FALSE";
}

// The continuity check's time table: the last rows since it was last full.
struct ContinuityRow {
    u32 ms;
    bool block;
    bool home;
    bool away;
};
constexpr u32 CONTINUITY_ROWS = 20;
// Add wraps `used` to 0 when the table is full. For example, the 21st row overwrites row 0 and
// leaves `used` at 1, so Print then shows only that one row.
struct ContinuityTable {
    std::array<ContinuityRow, CONTINUITY_ROWS> rows{};
    u32 used = 0;
    void Add(const ContinuityRow& row) {
        if (used == CONTINUITY_ROWS)
            used = 0;
        rows[used++] = row;
    }
    // At customer level after a failure, at expert level after a pass.
    void Print(bool two, u16 level) const {
        if (two) {
            VBS_Printf(level, "Time   Contact   HomeReg   AwayReg\n");
            VBS_Printf(level, "----------------------------------\n");
        } else {
            VBS_Printf(level, "Time   Contact   Registration\n");
            VBS_Printf(level, "-----------------------------\n");
        }
        for (u32 i = 0; i < used; ++i) {
            const ContinuityRow& r = rows[i];
            if (two)
                VBS_Printf(level, "%y %s    %s    %s\n", r.ms, Truth(r.block), Truth(r.home),
                           Truth(r.away));
            else
                VBS_Printf(level, "%y %s    %s\n", r.ms, Truth(r.block), Truth(r.home));
        }
    }
};

// The drum servo's continuous current (milliamperes); answers the one
// it replaced.
s32 DrumCurrentSet(s32 milliamps) {
    DrsServoParams params{};
    // The whole parameter set is read and written back with only Icts changed, so the other servo
    // parameters keep their values.
    DRS_ServoParamsGet(&params);
    const s32 previous = params.Icts;
    VBS_Printf(MDH_DEBUG, "Setting drum current to %y A\n", milliamps);
    params.Icts = milliamps;
    DRS_ServoParamsSet(&params);
    return previous;
}

// Opens the LEC again after a lost registration: three tries 10 ticks
// apart, the load table backing its preload off before the last.
bool LecReopen() {
    for (u32 attempt = 0; attempt < REOPEN_TRIES; ++attempt) {
        if (attempt > 0)
            NU_Sleep(REOPEN_GAP);
        // On autoloader machines, the third try (attempt 2) first jogs the load table's preload
        // back.
        if (attempt == REOPEN_TRIES - 1 && MDHCTP_Options.autoloader != 0)
            MDHCTPLOADTABLE_PreloadJogBack();
        if (MDHCTPENGINE_LecOn())
            return true;
    }
    return false;
}

// The pins' contact as the continuity check counts it: on one plate
// without Dual-plate a bypassed pin sensor is contact by itself.
bool CheckContact(const RegPins& pins, MdhctpIo sensor) {
    if (!pins.two && !pins.dual && MDHCTP_PointBypassed(sensor))
        return true;
    return Contact(sensor);
}

} // namespace

bool MDHCTPENGINE_RegistrationInit() {
    if (!MDHCTPENGINE_CommandCheck("Registration init"))
        return false;
    // The registration lights are left untouched in simulation.
    if (!MDHCTPENGINE_Simulated())
        Lights(LIGHTS_IDLE);
    return true;
}

bool MDHCTPENGINE_RegistrationInitSecondary() {
    if (!MDHCTPENGINE_CommandCheck("Registration init secondary"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    // All three drives are energised for 20 ticks. Any unbypassed sensor that then reads on is
    // reported as stuck, with its name, and the drives are switched off on both paths.
    for (MdhctpIo drive : {MDHIO_REG_Drive0, MDHIO_REG_Drive1, MDHIO_REG_Drive2})
        MDHCTP_OutputWrite(drive, true);
    NU_Sleep(SECONDARY_TICKS);
    struct Sensor {
        MdhctpIo point;
        const char* name;
    };
    static constexpr Sensor SENSORS[] = {{MDHIO_REG_Sensor0, "REG_Sensor0"},
                                         {MDHIO_REG_Sensor1, "REG_Sensor1"},
                                         {MDHIO_REG_Sensor2, "REG_Sensor2"}};
    for (const Sensor& s : SENSORS) {
        if (!MDHCTP_PointBypassed(s.point) && On(s.point)) {
            DrivesOff();
            return Fail(ERR_ParamErrorCreate(MDHCTPENGINE_ERR_REG_STUCK, s.name),
                        MDH_BUTTON_RESUME);
        }
    }
    DrivesOff();
    return true;
}

bool MDHCTPENGINE_RegistrationVerifyStep() {
    if (MDHCTPENGINE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Registration Verfied ( simulation )\n");
        return true;
    }
    // The load table may stop before it gives its verdict: an abort or a
    // cancel ends the wait with the abort error instead of hanging the engine.
    u32 state = 0;
    for (;;) {
        // Polled every 2 ticks. Only VERIFIED or ABANDONED from the load table ends the wait.
        state = MDHCTP_LoadTableRegistrationState.load();
        if (state == MDHCTP_REG_VERIFIED || state == MDHCTP_REG_ABANDONED)
            break;
        if (MDHCORE_AbortCheck(P))
            return false;
        if (Cancelled())
            return Fail(MDH_ERR_ABORTED, MDHCTP_BUTTONS_RESUME_RELEASE);
        NU_Sleep(HANDSHAKE_POLL);
    }
    // An abandoned registration marks the engine released and requests a jump to the automatic
    // release table. It returns false without recording an error.
    if (state == MDHCTP_REG_ABANDONED) {
        MDHCORE_FlagSet(P, MDH_FLAG_RELEASED, true);
        MDH_Processors[P].jump_request = MDHCTPENGINE_AUTO_RELEASE_TABLE;
        return false;
    }
    if (!MDHCTPENGINE_RegistrationContinuityVerify())
        return false;
    // A cancel recorded earlier, which RegistrationContinuityWait sets, skips the load-table media
    // check and counts as success.
    if (MDHCORE_FlagGet(P, MDH_FLAG_CANCELLED))
        return true;
    return MDHCTPENGINE_LoadTableMediaCheck();
}

bool MDHCTPENGINE_ReRegistrationTrigger() {
    // Both states are reset so that the load table and the engine register again. This always
    // succeeds.
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_NOT_REGISTERED;
    MDHCTP_EngineRegistrationState = MDHCTP_REG_REREGISTER;
    return true;
}

bool MDHCTPENGINE_RegistrationRecoverStep() {
    s32 position = 0;
    DRS_PositionGet(&position);
    VBS_Printf(MDH_CUSTOMER, "Drum position error during registration (Drum Position: %y)\n",
               position);
    // The drum is driven back to the LEC load position and the LEC is opened. Both must succeed.
    return MDHCTPENGINE_DrumToLecLoad() && MDHCTPENGINE_LecOn();
}

bool MDHCTPENGINE_RegistrationErrorCheck() {
    // True only for the four continuity and monitor errors. RegistrationErrorCheckNot answers the
    // opposite.
    switch (EngineError()) {
    case MDHCTPENGINE_ERR_REG_CONTINUITY_MANUAL:
    case MDHCTPENGINE_ERR_REG_CONTINUITY:
    case MDHCTPENGINE_ERR_REG_MONITOR_ON:
    case MDHCTPENGINE_ERR_REG_MONITOR_OFF:
        return true;
    default:
        return false;
    }
}

bool MDHCTPENGINE_RegistrationErrorCheckNot() {
    return !MDHCTPENGINE_RegistrationErrorCheck();
}

bool MDHCTPENGINE_RecoverableErrorCheck() {
    // Only the LEC position error counts as recoverable. Any other error keeps its code, but its
    // buttons become Release only.
    if (EngineError() == MDHCTPENGINE_ERR_LEC_POSITION)
        return true;
    ButtonsSet(MDH_BUTTON_RELEASE);
    return false;
}

bool MDHCTPENGINE_RecoverableErrorCheckResume() {
    // Always returns false. The LEC position error keeps its buttons plus Resume; any other error
    // gets Release only.
    if (EngineError() == MDHCTPENGINE_ERR_LEC_POSITION) {
        u32 buttons = 0;
        MDHCORE_ErrorGet(P, nullptr, &buttons);
        ButtonsSet(buttons | MDH_BUTTON_RESUME);
    } else {
        ButtonsSet(MDH_BUTTON_RELEASE);
    }
    return false;
}

bool MDHCTPENGINE_RegistrationContinuityWait() {
    if (!MDHCTPENGINE_CommandCheck("Waiting for registration continuity"))
        return false;
    if (RegistrationSkipped("No need for a registration in simulation ( simulation )\n"))
        return true;
    // On success the drives are left on, and RegistrationContinuityCheck switches them off when it
    // passes. The error and cancel paths switch them off here.
    RegPins pins;
    if (!PinsResolve(&pins))
        return false;
    Lights(pins.two ? LIGHTS_TWO_WAITING : LIGHTS_WAITING);
    DrivesOn(pins);
    // One plate without Dual-plate has the status lights to put out too.
    const bool status_lights = !pins.two && !pins.dual;
    // For example, a reg_wait_delay of 1000 ms gives 20 ticks, and anything under 50 ms gives 0.
    const u32 delay = MDHCTP_Mh.reg_wait_delay / TICK_MS;
    bool counting = false;
    for (;;) {
        if (!MDHCTPENGINE_EngineCheck()) {
            Lights(LIGHTS_IDLE);
            DrivesOff();
            if (status_lights)
                MDHCTPENGINE_StatusLightsOff();
            return false;
        }
        if (MDHCORE_CancelRequested(P)) {
            Lights(LIGHTS_IDLE);
            MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
            DrivesOff();
            if (status_lights)
                MDHCTPENGINE_StatusLightsOff();
            return true;
        }
        const bool home = Contact(pins.home);
        // With one plate the away side counts as made, so only the home contact decides.
        const bool away = !pins.two || Contact(pins.away);
        if (home && away) {
            Lights(pins.two ? 7 : LIGHTS_CONTACT);
            // Start ends the wait at once. Otherwise the wait ends when the delay timer, started
            // at the first moment of contact, expires.
            if (StartButton())
                break;
            if (!counting) {
                MDHUTIL_TimerSet(P, delay);
                counting = true;
            }
            if (MDHUTIL_TimerExpired(P))
                break;
        } else {
            // Losing contact clears `counting`, so the delay starts over from the next contact.
            counting = false;
            // With two plates the light pattern shows which side has contact.
            Lights(!pins.two ? LIGHTS_WAITING : home ? 5 : away ? 6 : LIGHTS_TWO_WAITING);
        }
        NU_Sleep(1);
    }
    DrivesAndSensorsPrint(MDH_DEBUG);
    return true;
}

bool MDHCTPENGINE_RegistrationContinuityVerify() {
    if (!MDHCTPENGINE_CommandCheck("Verifying registration continuity"))
        return false;
    if (RegistrationSkipped("No need for registration in simulation ( simulation )\n"))
        return true;
    RegPins pins;
    if (!PinsResolve(&pins))
        return false;
    Lights(pins.two ? LIGHTS_TWO_WAITING : LIGHTS_WAITING);
    // A single reading with no waiting: the free pins are checked first, then the expected
    // contacts.
    u8 hit = 0;
    for (u32 i = 0; i < pins.free.size(); ++i) {
        if (pins.free[i] != MDHIO_NONE && Contact(pins.free[i])) {
            VBS_Printf(MDH_CUSTOMER, "Media is hitting pin %u\n", u32{pins.free_pin[i]});
            // If both free pins are touched, `hit` keeps the later one, and both are logged.
            hit = pins.free_pin[i];
        }
    }
    const bool contact = Contact(pins.home) && (!pins.two || Contact(pins.away));
    if (contact) {
        VBS_Printf(MDH_EXPERT, "Registration exists at %y s\n", NowMs());
        return true;
    }
    // Without the verify bit in enable_reg_check, missing contact is only logged and the step
    // passes.
    if ((MDHCTP_Mh.enable_reg_check & MDHCTPENGINE_REG_CHECK_VERIFY) == 0) {
        VBS_Printf(MDH_CUSTOMER, "Registration does not exist at %y s, but it is being ignored\n",
                   NowMs());
        return true;
    }
    VBS_Printf(MDH_CUSTOMER, "Registration does not exist at %y s\n", NowMs());
    // A hit free pin is reported with its number in preference to the general failure.
    if (hit != 0)
        return Fail(ERR_ParamErrorCreate(MDHCTPENGINE_ERR_REG_PIN_HIT, u32{hit}),
                    MDHCTP_BUTTONS_13);
    return Fail(MDHCTPENGINE_ERR_REG_FAILED, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_RegistrationContinuityCheck() {
    if (!MDHCTPENGINE_CommandCheck("Checking for registration continuity"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    ContinuityTable table;
    RegPins pins;
    if (!PinsResolve(&pins))
        return false;
    const auto home_contact = [&] { return CheckContact(pins, pins.home); };
    const auto away_contact = [&] { return !pins.two || CheckContact(pins, pins.away); };
    // When the monitor is bypassed, the missing block contact is not an error. BlockContact then
    // reads false, so the watch loop ends on its first sample.
    if (BlockContact()) {
        VBS_Printf(MDH_EXPERT, "Registration block contact exists at %y s\n", NowMs());
    } else if (!MDHCTP_PointBypassed(MDHIO_REG_AndMonitor)) {
        VBS_Printf(MDH_CUSTOMER, "Registration block contact does not exist... likely a failure "
                                 "of the REG_&Monitor hardware.\n");
        return Fail(MDHCTPENGINE_ERR_REG_MONITOR_OFF, MDHCTP_BUTTONS_13);
    }
    bool home = home_contact();
    bool away = away_contact();
    if (pins.two) {
        if (home)
            VBS_Printf(MDH_EXPERT, "Home registration exists at %y s\n", NowMs());
        if (away)
            VBS_Printf(MDH_EXPERT, "Away registration exists at %y s\n", NowMs());
    } else if (home) {
        VBS_Printf(MDH_EXPERT, "Registration exists at %y s\n", NowMs());
    }

    // Close the clamp directly: no actuator command waits for it, the
    // contacts are watched while it closes.
    const s32 previous_current = DrumCurrentSet(CLOSING_CURRENT);
    VBS_Printf(MDH_DEBUG, "Closing the LEC clamps\n");
    // Switching the off drive on and the on drive off closes the LEC directly.
    MDHCTP_OutputWrite(MDHIO_LEC_OffDrive, true);
    MDHCTP_OutputWrite(MDHIO_LEC_OnDrive, false);
    if (MDHCTPENGINE_PlateClampedReported == 0) {
        if (!MDHCORE_ControlMessageSend(P, LOAD_STARTED)) {
            // Leave nothing driven at the closing current.
            DrivesOff();
            // On this path the previous drum current is put back before returning.
            DrumCurrentSet(previous_current);
            return false;
        }
        MDHCTPENGINE_PlateClampedReported = 1;
    }
    NU_Sleep(1);
    // The timer starts only after the clamp command and one tick's pause.
    MDHCTPUTIL_TimerStart(CONTINUITY_TIMER, CONTINUITY_TICKS);
    for (;;) {
        const bool block = BlockContact();
        const bool now_home = home_contact();
        const bool now_away = away_contact();
        table.Add({NowMs(), block, now_home, now_away});
        if (!block)
            break;
        // `home` and `away` keep the last sample taken while the block contact was still made. The
        // sample taken at the loss is only logged. If the first sample already shows the loss, the
        // readings from before closing stand.
        home = now_home;
        away = now_away;
        // If the block contact stays made for the whole 50 ticks, the monitor error is recorded
        // and the table is printed at customer level.
        if (MDHCTPUTIL_TimerExpiredGet(CONTINUITY_TIMER)) {
            VBS_Printf(MDH_CUSTOMER, "Registration block contact never lost... likely a failure "
                                     "of the REG_&Monitor hardware..\n");
            table.Print(pins.two, MDH_CUSTOMER);
            return Fail(MDHCTPENGINE_ERR_REG_MONITOR_ON, MDHCTP_BUTTONS_13);
        }
        NU_Sleep(1);
    }
    MDHCTPUTIL_TimerStop(CONTINUITY_TIMER);

    const u32 lost_at = NowMs();
    // Only with the continuity bit in enable_reg_check does missing contact fail. Otherwise it is
    // logged as ignored.
    const bool enforced = (MDHCTP_Mh.enable_reg_check & MDHCTPENGINE_REG_CHECK_CONTINUITY) != 0;
    if (enforced && !(home && away)) {
        if (!pins.two) {
            VBS_Printf(MDH_CUSTOMER, "Registration does not exist at %y s\n", lost_at);
        } else {
            if (!home)
                VBS_Printf(MDH_CUSTOMER, "Registration (home) does not exist at %y s\n", lost_at);
            if (!away)
                VBS_Printf(MDH_CUSTOMER, "Registration (away) does not exist at %y s\n", lost_at);
        }
        DrivesAndSensorsPrint(MDH_CUSTOMER);
        Lights(LIGHTS_IDLE);
        // The LEC is reopened before the continuity error is recorded. If the reopen fails, its
        // own error stands and this returns false at once.
        if (!LecReopen())
            return false;
        // Autoloader machines get the automatic continuity error; manual machines get the manual
        // one.
        Fail(MDHCTP_Options.autoloader != 0 ? MDHCTPENGINE_ERR_REG_CONTINUITY
                                            : MDHCTPENGINE_ERR_REG_CONTINUITY_MANUAL,
             MDHCTP_BUTTONS_13);
        table.Print(pins.two, MDH_CUSTOMER);
        return false;
    }
    VBS_Printf(MDH_EXPERT, "Registration block contact lost at %y s\n", lost_at);
    if (!pins.two) {
        if (!home)
            VBS_Printf(MDH_CUSTOMER,
                       "Registration does not exist at %y s, but it is being ignored\n", lost_at);
    } else {
        if (!home)
            VBS_Printf(MDH_CUSTOMER,
                       "Registration (home) does not exist at %y s, but it is being ignored\n",
                       lost_at);
        if (!away)
            VBS_Printf(MDH_CUSTOMER,
                       "Registration (away) does not exist at %y s, but it is being ignored\n",
                       lost_at);
    }
    table.Print(pins.two, MDH_EXPERT);
    DrivesOff();
    Lights(LIGHTS_IDLE);
    // The engine's registration is marked confirmed only when the check passes.
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED;
    return true;
}

bool MDHCTPENGINE_RegistrationContinuityTest() {
    if (!MDHCTPENGINE_CommandCheck("Testing for registration continuity"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    // All three drives are energised regardless of the job's pins, and 2 ticks pass before the
    // first readings.
    for (MdhctpIo drive : {MDHIO_REG_Drive0, MDHIO_REG_Drive1, MDHIO_REG_Drive2})
        MDHCTP_OutputWrite(drive, true);
    NU_Sleep(2);
    if (BlockContact())
        VBS_Printf(MDH_CUSTOMER, "Registration block contact exists at %y s\n", NowMs());
    if (On(MDHIO_REG_Sensor0))
        VBS_Printf(MDH_CUSTOMER, "Registration 0 exists at %y s\n", NowMs());
    if (On(MDHIO_REG_Sensor1))
        VBS_Printf(MDH_CUSTOMER, "Registration 1 exists at %y s\n", NowMs());
    if (On(MDHIO_REG_Sensor2))
        VBS_Printf(MDH_CUSTOMER, "Registration 2 exists at %y s\n", NowMs());
    struct Sample {
        u32 ms;
        bool contact, reg0, reg1, reg2;
    };
    std::array<Sample, TEST_SAMPLES> samples{};
    // 50 samples are taken one tick apart, then printed as one table. The drives are switched off
    // afterwards.
    for (Sample& s : samples) {
        s = {NowMs(), BlockContact(), On(MDHIO_REG_Sensor0), On(MDHIO_REG_Sensor1),
             On(MDHIO_REG_Sensor2)};
        NU_Sleep(1);
    }
    VBS_Printf(MDH_CUSTOMER, "Time   Contact   Reg0   Reg1   Reg2\n");
    VBS_Printf(MDH_CUSTOMER, "-----------------------------------\n");
    for (const Sample& s : samples)
        VBS_Printf(MDH_CUSTOMER, "%y %s    %s  %s  %s\n", s.ms, Truth(s.contact), Truth(s.reg0),
                   Truth(s.reg1), Truth(s.reg2));
    DrivesOff();
    return true;
}
