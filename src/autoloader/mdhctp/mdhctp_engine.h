// The engine (processor 4, "Engine"): puts a plate onto the imaging drum and
// takes it off again. It owns the drum positions used for loading, the
// backbone with the trailing-edge clamps, the leading-edge clamp, the load
// roller, the plate door, the drum vacuum, the balancer, the registration
// pins of the leading edge and the head (Z) stage.
//
// Every engine action has the shape of a step function: it checks, acts,
// records its error and buttons with MDHCORE_ErrorSet(4, ...) on a failure
// and returns its success.
#pragma once

#include <atomic>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"
#include "media/mdh/mdh.h"

// ---- Processor, checks and queries --------------------------------------------------------------

// ---- Drum operations ----------------------------------------------------------------------------

// ---- Plate loading and trailing-edge measurement
// --------------------------------------------------

inline constexpr u16 MDHCTPENGINE_ERR_CALIBRATE_BYPASSED = 40652;
inline constexpr u16 MDHCTPENGINE_ERR_LENGTH_UNEXPECTED = 40624;
inline constexpr u16 MDHCTPENGINE_ERR_NO_MEDIA_ON_LOAD_TABLE = 40628;
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_SHORT = 40658;
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_LONG = 40659;
inline constexpr u16 MDHCTPENGINE_ERR_REMOVE_FROM_LOAD_TABLE = 40693;

// A latch that has not latched holds this position.
inline constexpr u32 MDHCTPENGINE_NOT_LATCHED = 360001;
// Shorter than this (micrometres), the plate stops the drum at once.
inline constexpr u32 MDHCTPENGINE_SHORT_STOP = 25000;

// Wraps the plate onto the drum up to the trailing-edge clamps while the
// plate length sensors measure it: a plate shorter or longer than the job
// by the sensor accuracy fails with 40658 or 40659.
bool MDHCTPENGINE_MediaLoadFull();
// Step "Load media": the load with measurement; a plate of the wrong length
// is turned back onto the load table and the length error stands.
bool MDHCTPENGINE_MediaLoadStep();
// Step "Calibrate media": stores each used sensor's distance to the
// leading-edge clamp from a plate of the job's exact length.
bool MDHCTPENGINE_PlateLengthSensorCalibrate();
// Media on the load table where this job's plate lies (40628).
bool MDHCTPENGINE_LoadTableMediaCheck();
// No media on any plate length sensor (40693).
bool MDHCTPENGINE_LoadTableEmptyCheck();
// Waits, without a time-out, until the load table stays empty.
bool MDHCTPENGINE_LoadTableEmptyWait();

// Least forms until the merge (owned by another area):
bool MDHCTPENGINE_CommandCheck(const char* name);
bool MDHCTPENGINE_EngineCheck();
bool MDHCTPENGINE_Simulated();
bool MDHCTPENGINE_TimerWait(u32 ticks);
bool MDHCTPENGINE_DrumStatic();
bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumStoppedCheck();
bool MDHCTPENGINE_DrumStopSend();
bool MDHCTPENGINE_DrumPositionCheck(u32 target);
bool MDHCTPENGINE_LecUnloadPositionCheck();
bool MDHCTPENGINE_TecActuationPositionCheck(u32 position);
bool MDHCTPENGINE_DrumToRollerLoad();
bool MDHCTPENGINE_DrumToRollerUnload();
bool MDHCTPENGINE_DrumToLecLoad();
bool MDHCTPENGINE_DrumToParkActuation();
bool MDHCTPENGINE_MediaUnloadToLoadTable();
// The drum request the load's measuring loop needs: a move sent without
// waiting (0, or the servo's refusal), its answer looked for without
// waiting (true once it came, with the drum's result), the wait for
// standstill, and a wait given up on an abort (its late answer is dropped).
u16 MDHCTPENGINE_DrumMoveStart(s32 position, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumAnswerPoll(u16* result);
bool MDHCTPENGINE_DrumStillWait();
void MDHCTPENGINE_DrumWaitAbandon();

// ---- Actuators ----------------------------------------------------------------------------------

inline constexpr u16 MDHCTPENGINE_ERR_ROLLER_TIMEOUT = 40616;
inline constexpr u16 MDHCTPENGINE_ERR_LEC_TIMEOUT = 40663;
inline constexpr u16 MDHCTPENGINE_ERR_TEC_TIMEOUT = 40664;
inline constexpr u16 MDHCTPENGINE_ERR_BALANCER_TIMEOUT = 40673;
inline constexpr u16 MDHCTPENGINE_ERR_ROLLER_ON = 40675;
inline constexpr u16 MDHCTPENGINE_ERR_LEC_OPEN = 40677;
inline constexpr u16 MDHCTPENGINE_ERR_PLATE_DOOR_TIMEOUT = 40688;
inline constexpr u16 MDHCTPENGINE_ERR_PLATE_DOOR_OPEN = 40689;
inline constexpr u16 MDHCTPENGINE_ERR_DRUM_VACUUM_TIMEOUT = 40729;

// The drum's continuous current (thousandths of an ampere) while the
// clamp actuator works, and while the leading-edge clamp stands open.
inline constexpr s32 MDHCTPENGINE_DRUM_CURRENT_ACTUATING = 5000;
inline constexpr s32 MDHCTPENGINE_DRUM_CURRENT_OPEN = 1000;

bool MDHCTPENGINE_PlateDoorInit();
bool MDHCTPENGINE_PlateDoorClose();
bool MDHCTPENGINE_PlateDoorOpen();
bool MDHCTPENGINE_PlateDoorClosedCheck();
bool MDHCTPENGINE_RollerInit();
bool MDHCTPENGINE_RollerOn();
bool MDHCTPENGINE_RollerOff();
bool MDHCTPENGINE_RollerOffNoWait();
bool MDHCTPENGINE_RollerOffCheck();
// The leading-edge clamp: "on" opens it, "off" closes it.
bool MDHCTPENGINE_LecInit();
bool MDHCTPENGINE_LecOn();
bool MDHCTPENGINE_LecOnForce();
bool MDHCTPENGINE_LecOff();
bool MDHCTPENGINE_LecOffNoWait();
bool MDHCTPENGINE_LecLock();
bool MDHCTPENGINE_LecLockNoWait();
bool MDHCTPENGINE_LecUnlock();
bool MDHCTPENGINE_LecOffCheck();
// The trailing-edge clamps, opened and closed by the same actuator.
bool MDHCTPENGINE_TecInit();
bool MDHCTPENGINE_TecOn();
bool MDHCTPENGINE_TecOnForce();
bool MDHCTPENGINE_TecOff();
bool MDHCTPENGINE_TecLock();
bool MDHCTPENGINE_TecUnlock();
bool MDHCTPENGINE_TecUnlockNoWait();
bool MDHCTPENGINE_BalanceWeightInit();
bool MDHCTPENGINE_AwayWeightRetract();
bool MDHCTPENGINE_AwayWeightExtend();
bool MDHCTPENGINE_HomeWeightRetract();
bool MDHCTPENGINE_HomeWeightExtend();
// Drum vacuum: one pump and a dump valve (HardwareConfig 0x100) or two
// pumps.
bool MDHCTPENGINE_DrumVacuumInit();
bool MDHCTPENGINE_DrumVacuumOn();
bool MDHCTPENGINE_DrumVacuumOnNoWait();
bool MDHCTPENGINE_DrumVacuumOff();
bool MDHCTPENGINE_DrumVacuumOffNoCheck();
bool MDHCTPENGINE_DrumVacuumOffDelayed();
bool MDHCTPENGINE_DumpValveOn();
bool MDHCTPENGINE_DumpValveOnNoWait();
bool MDHCTPENGINE_DumpValveOff();
bool MDHCTPENGINE_DumpValveOffNoWait();
// "engine time": times every actuator from a start state and prints the
// report; needs no plate on the drum.
bool MDHCTPENGINE_TimeMeasure();
// Least forms until the merge (owned by another area):
bool MDHCTPENGINE_MediaOffCheck();
bool MDHCTPENGINE_BackboneHorizontalLoad();
bool MDHCTPENGINE_BackboneHorizontalLoadNoWait();
bool MDHCTPENGINE_BackboneHorizontalUnload();
bool MDHCTPENGINE_BackboneTiltedUnload();
bool MDHCTPENGINE_BackboneTiltedLoad();
bool MDHCTPENGINE_TecClampsStateCheck();

// ---- Backbone -----------------------------------------------------------------------------------

// ---- Trailing-edge clamp transfer ---------------------------------------------------------------

// ---- Head (Z) stage
// ------------------------------------------------------------------------------

// ---- Drum balancing
// ------------------------------------------------------------------------------

// ---- Step functions -----------------------------------------------------------------------------

// ---- Registration continuity and verification
// ----------------------------------------------------

// ---- Step tables --------------------------------------------------------------------------------

// The sixteen engine tables. Table codes 7665-7679 run them; 7671 runs the
// autoloader or the manual release table by the machine's option.
extern const MDH_SequenceStep MDHCTPENGINE_CALIBRATE_TABLE[];                     // 7666, manual
extern const MDH_SequenceStep MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE[]; // 7668
extern const MDH_SequenceStep MDHCTPENGINE_INIT_TABLE[];                          // 7669, manual
extern const MDH_SequenceStep MDHCTPENGINE_LOAD_TABLE[];                          // 7670, manual
extern const MDH_SequenceStep MDHCTPENGINE_RELEASE_TABLE[];                       // 7671, manual
extern const MDH_SequenceStep MDHCTPENGINE_UNLOAD_TABLE[];                        // 7672, manual
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE[];          // 7665
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_CALIBRATE_TABLE[];                // 7667
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_INIT_TABLE[];                     // 7673
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_LOAD_START_TABLE[];               // 7674
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE[];              // 7675
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_LOAD_END_TABLE[];                 // 7676
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE[];           // 7677
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_UNLOAD_START_TABLE[];             // 7678
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_UNLOAD_END_TABLE[];               // 7679
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_RELEASE_TABLE[]; // 7671, autoloader

// Checks the sixteen tables (start-up).
void MDHCTPENGINE_TablesCheck();
