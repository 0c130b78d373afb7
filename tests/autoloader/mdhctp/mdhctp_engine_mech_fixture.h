// The engine's mechanics with simulation off: an autoloader booted with
// the handler's simulation switched off, engine actions run as the
// engine's command, point bypasses, and the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "board/ios/ios.h"
#include "host/kernel.h"
#include "mdhctp_cassette_fixture.h"
#include "support/firmware_task.h"

namespace engine_test {

constexpr u16 ENGINE = MDHCTP_ENGINE;
constexpr u16 OK = 1;

// Runs `work` as the engine's command; its answer (1: success, else the
// error's code).
inline u16 Act(std::function<bool()> work, MDS_Arguments* arguments = nullptr) {
    return cassette_test::RunAs(ENGINE, std::move(work), arguments);
}

// What an action left: its result, and the error (its code, parameters
// left out) and buttons recorded on the engine when it returned.
struct Outcome {
    bool ok;
    u16 error;
    u32 buttons;
};
inline Outcome Try(std::function<bool()> work, MDS_Arguments* arguments = nullptr) {
    Outcome o{};
    Act(
        [&] {
            MDHCORE_ErrorSet(ENGINE, 0, 0);
            o.ok = work();
            u16 code = 0;
            MDHCORE_ErrorGet(ENGINE, &code, &o.buttons);
            o.error = ERR_ParamErrorCodeGet(code);
            return o.ok;
        },
        arguments);
    return o;
}

inline void ErrorClear() {
    MDHCORE_ErrorSet(ENGINE, 0, 0);
}

inline void Bypass(MdhctpIo point, bool on) {
    if (on)
        IOS_PointBypassSet(MDHCTP_Io[point]);
    else
        IOS_PointBypassClear(MDHCTP_Io[point]);
}

inline const char* Name(MdhctpIo point) {
    const char* name = "";
    IOS_PointNameGet(MDHCTP_Io[point], &name);
    return name;
}

// A sensor input, seen by the scanner a tick later.
inline void Input(MdhctpIo point, bool on) {
    io_points::InputSet(Name(point), on);
}

// Ticks of simulated time a piece of work took.
template <class Work> UNSIGNED TicksOf(Work work) {
    const UNSIGNED start = NU_Retrieve_Clock();
    work();
    return NU_Retrieve_Clock() - start;
}

// The unload table standing untilted (its untilt drive on, its sensors
// showing it), so that the backbone may move.
inline void UnloadTableUntilted() {
    MDHCTP_OutputWrite(MDHIO_UT_UnloadTableTiltDrive, false);
    MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, true);
    Input(MDHIO_UT_SensorUnloadTableTilt, false);
    Input(MDHIO_UT_SensorUnloadTableUntilt, true);
}

// An autoloader with the engine's simulation off, its safety loop made
// (panels overridden), its power relays following their drives, so that
// the supplies come on, and the unload table untilted. Stop the devices at
// the end (DevicesStop).
inline void Boot() {
    cassette_test::Boot(false);
    io_points::Follow("SY_&MainPower", "SY_MainPower", false);
    io_points::Follow("DA_&Amplifier", "DA_Power", false);
    io_points::Follow("WL_&Power", "EH_WriteLaserPower", false);
    io_points::InputSet("SAF_ServiceOverride", true);
    io_points::InputSet("SAF_MechSafeOK", true);
    for (u32 t = 0; t < 2000 && PRD_SafetyLoopCheck() != 0; t += 10)
        firmware_test::Advance(10);
    UnloadTableUntilted();
    firmware_test::Advance(400);
    ErrorClear();
}

} // namespace engine_test
