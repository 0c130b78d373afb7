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

// ---- Actuators ----------------------------------------------------------------------------------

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
