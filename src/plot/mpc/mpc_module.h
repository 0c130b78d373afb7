// The plot engine's modules: their start-up and start operations, the step
// actions the sequences name, the hook tables through which this product
// replaces module operations, and the module record directory.
//
// A module operation that has a hook slot first looks at its slot: a filled
// slot replaces the whole operation (same arguments, its status returned),
// an empty slot runs the module's own body.
#pragma once

#include "framework/msg/msg.h"
#include "host/types.h"
#include "plot/mpc/mpc.h"

struct DPC_TransferRecord;
struct MIC_ImageParams;

// A step action: (triggering event message, the action record's event) ->
// 0, the condition-false status 38100 or an error code.
using MPC_ActionFn = u16 (*)(MsgRecord* msg, u32 event);
// A start-up or registration operation.
using MPC_InitFn = u16 (*)();
// A task body; never returns.
using MPC_TaskFn = void (*)();
// An enable test.
using MPC_TestFn = bool (*)();

// One hook slot; at most one member is set, all null = empty slot.
struct MPC_Hook {
    MPC_ActionFn action;
    MPC_InitFn init;
    MPC_TaskFn task;
    MPC_TestFn test;
};

inline constexpr u32 MPCCAR_HOOK_SLOTS = 27;
inline constexpr u32 MPCHEAD_HOOK_SLOTS = 69;
inline constexpr u32 MPCDRUM_HOOK_SLOTS = 14;
inline constexpr u32 MPCGC_HOOK_SLOTS = 9;
inline constexpr u32 MPCDP_HOOK_SLOTS = 14;
inline constexpr u32 MPCIMAGE_HOOK_SLOTS = 6;
inline constexpr u32 MPCMEDIA_HOOK_SLOTS = 6;
inline constexpr u32 MPCPLL_HOOK_SLOTS = 7;
inline constexpr u32 MPCBS_HOOK_SLOTS = 6;
inline constexpr u32 MPCCOLL_HOOK_SLOTS = 1;

extern const MPC_Hook MPCCAR_Hooks[MPCCAR_HOOK_SLOTS];
extern const MPC_Hook MPCHEAD_Hooks[MPCHEAD_HOOK_SLOTS];
extern const MPC_Hook MPCDRUM_Hooks[MPCDRUM_HOOK_SLOTS];
extern const MPC_Hook MPCGC_Hooks[MPCGC_HOOK_SLOTS];
extern const MPC_Hook MPCDP_Hooks[MPCDP_HOOK_SLOTS];
extern const MPC_Hook MPCIMAGE_Hooks[MPCIMAGE_HOOK_SLOTS];
extern const MPC_Hook MPCMEDIA_Hooks[MPCMEDIA_HOOK_SLOTS];
extern const MPC_Hook MPCPLL_Hooks[MPCPLL_HOOK_SLOTS];
extern const MPC_Hook MPCBS_Hooks[MPCBS_HOOK_SLOTS];
extern const MPC_Hook MPCCOLL_Hooks[MPCCOLL_HOOK_SLOTS];

// ---- Module records -----------------------------------------------------------------------------
// Each module owns one run-time record; only its owner writes it. These hold
// what the modules' present operations use.

struct MPCIMAGE_Data {
    u8 console_plot;           // the plot was started from the console
    u8 gapless;                // gapless image
    s32 side;                  // 1 side A, 2 side B
    u8 mainscan_duplicate;     // 1 at start
    u8 subscan_duplicate;      // 1 at start
    u8 image_mode;             // the plot request's
    s32 input_mainscan_dpi;    // DPI
    s32 input_subscan_dpi;     // DPI
    u32 output_mainscan_dpi;   // thousandths of DPI (with VMR: the real mainscan resolution)
    u32 output_subscan_dpi;    // thousandths of DPI
    u32 image_mainscan_pixels; // pixels
    u32 image_scanlines;       // input scanlines
    s32 total_mainscan_shift;  // microns
    s32 mainscan_scale;        // ppm
    s32 total_subscan_shift;   // microns
    s32 subscan_scale;         // ppm
    s32 own_mainscan_shift;    // microns, added to the request's
    s32 own_subscan_shift;     // microns
    s32 own_mainscan_scale;    // ppm
    s32 own_subscan_scale;     // ppm
    u8 vmr;                    // variable mainscan resolution in use
    u8 reporting;              // 1 once the module has started
};

struct MPI_MediaDescriptor;

struct MPCMEDIA_Data {
    MPI_MediaDescriptor* descriptor; // the media's settings; none until a media is taken
    u16 thickness;                   // microns
    s32 mainscan_length;             // microns
    s32 subscan_length;              // microns
    s32 measured_subscan_length;     // microns
    s32 total_mainscan_offset;       // microns
    s32 total_subscan_offset;        // microns
    s32 base_mainscan_offset;        // microns, added to the request's offsets
    s32 base_subscan_offset;         // microns
    s32 leading_edge_margin;         // microns
    s32 trailing_edge_margin;        // microns
    s32 leading_clamp_shadow;        // microns
    s32 trailing_clamp_shadow;       // microns
    u8 media_count;                  // plates of the medium on the drum
    u8 stack_identifier;             // the plate being imaged, from 1
    u8 plates_per_drum;              // plates the drum holds
    u32 media_type;                  // media type of the descriptor
    u16 carrier_thickness;           // microns
    u16 media_instance;
    u8 media_changed; // another media than the previous plot's
    u8* plotted;      // per plate: imaged since it was loaded; plates_per_drum flags
};

// The head's stroke as read from it, in pixels.
struct MPCHEAD_StrokeParams {
    u16 write_laser_enable;
    u16 stroke_width;
    u16 stroke_offset;
};

// The head manager's blank-line parameters, microns.
struct MPCHEAD_BlankLineParams {
    s32 offset;
    s32 range;
};

struct MPCHEAD_Data {
    u8 simulated;                       // the head runs in simulation
    u16 image_dpi;                      // 2400 at start
    s32 focus_start_offset;             // microns
    s32 second_focus_offset;            // microns
    s32 image_start_offset;             // microns
    s32 image_end_offset;               // microns
    u16 stroke_width;                   // output pixels per stroke; 240 at start
    u16 stroke_shift;                   // input pixels
    s32 stroke_offset;                  // microns
    u8 edge_found;                      // set by the edge interrupt
    u8 edge_valid;                      //
    u8 edge_verify_failed;              //
    u16 reflectivity;                   // thousandths
    u8 held_focus_swaths;               // swaths imaged with held focus at the start
    u16 swaths_before_hold;             // 10000 at plot start
    u8 focus_learn_count;               // focus learns of this plot (0, 1 or 2)
    u8 focus_learn_count_configured;    // focus learns per plot
    u8 edge_detection_enabled;          // 1 at start
    u8 entry_model;                     // 1 = an entry model head
    u8 stroke_balance_required;         //
    s32 head_type;                      // 3 (Calvex 2) at start and for a simulated head
    u8 edge_state;                      // first byte of the head's edge information
    u32 stroke_balance_deadline;        // clock tick
    s32 base_thickness;                 // microns, key 4201
    u8 init_done;                       // the head task has brought the head up
    u8 write_laser_on;                  //
    u8 laser_off_timer_armed;           //
    u8 edge_detection_active;           // the head's edge detection is switched on
    s32 awaited_edge_event;             // posted by the edge interrupt
    u16 abort_code;                     // of the "Head" abort
    u32 airjet_on_swath;                //
    u32 airjet_off_swath;               //
    u16 laser_setting;                  // of the media the laser was switched on for
    u8 learn_skip;                      // key 4202
    u8 stroke_balance_forced;           //
    s32 learn_margin_adjust;            // microns, key 4203
    u16 head_info_status;               // of the head information request
    MPCHEAD_StrokeParams stroke;        //
    MPCHEAD_BlankLineParams blank_line; //
    u8 airjet_on;                       // airjet switched on at a swath
    u8 airjet_off;                      // airjet switched off at a swath
};

struct MPCDRUM_Data {
    u8 simulated;             // the drum servo runs in simulation
    u32 drum_speed;           // thousandths of RPM
    u32 diameter;             // microns
    u16 encoder_lines;        // per revolution
    s32 edge_strip_position;  // millidegrees (key 1401)
    s32 pixels_around;        // the drum's circumference in output pixels
    u8 spinning;              // the drum was spun for this plot
    s32 edge_strip2_position; // millidegrees (key 1402, this product's second strip)
};

// One sample of the PLL's phase error.
struct MPCPLL_Sample {
    s32 phase_error; // clock cycles
    u32 time_us;     // time stamp
    u32 tach_pulses; // per sample
    u32 ntu_ticks;   // NTU clock ticks of the sample
};

struct MPCPLL_Data {
    u8 enabled;            // 1 after a completed enable
    u8 sclk_divisor;       // SCLK fast periods per output pixel: 64 / the data path's divisor code
    s32 drum_speed;        // thousandths of RPM of the last enable
    s32 worst_error;       // clock cycles, since the last lock check
    s32 sclk_fast_pr;      // computed for the SclkFastPR register
    s32 seed;              // computed for the seed register
    s32 start_drum_speed;  // thousandths of RPM at module start
    uword plot_control;    // address of the data path's plot control register
    double error_scale;    // thousandths of a micron of surface per clock cycle
    s32 warning_threshold; // clock cycles (2 microns)
    s32 lost_lock_threshold; // clock cycles (5 microns)
    u8 simulated;            // the loop is not used
    u8 sampling_enabled;     // the NTU interrupt records samples
    u8 sampling_active;      // the NTU interrupt tracks the worst error
    s32 sclk_fast_pr_read;   // the register's value after the enable wrote it
    u16 ring_tail;           // oldest sample
    u16 ring_head;           // next sample's place
    u32 last_sample_us;      // time stamp of the last NTU interrupt
};

struct MPCCAR_Data {
    u8 plot_running;               // plotting set up; the swath interrupt asks blank skipping
    u8 simulated;                  // the carriage runs in simulation
    u8 new_media;                  // another plate than the last one; 1 at start
    u8 edge_searched;              // an edge-search move was made in this plot
    u8 new_subscan_size;           // the plate's subscan size changed
    u8 swath_counting;             // from the plot run to the plot's end
    u8 featureless;                // the edge search is featureless
    s32 edge_position;             // microns, the media edge
    s32 away_edge_position;        // microns
    s32 current_position;          // microns, last position read
    s32 startup_distance;          // microns
    s32 mshift_adjust;             // microns
    s32 image_start_position;      // microns
    u32 swath;                     // current swath
    u32 plot_restart_count;        // carriage retraces
    s32 maximum_travel;            // microns
    s32 edge_detect_mode;          // 1 at start; 2 keeps a known edge, 3 the workstation's position
    u8 series_plot;                //
    u8 series_continuing;          // a series plot continues
    u8 leave_drum_spinning;        //
    s32 maximum_speed;             // microns per second
    s32 edge_speed;                // microns per second
    u16 search_count;              // edge searches of this edge
    s32 search_position;           // microns, start of the current search range
    u8 plot_finished;              // the carriage controller reported the plot finished
    u32 swath_event;               // event posted for every swath
    uword plot_control;            // address of the data path's plot control register
    u16 swath_error;               // reported by the carriage controller at a swath
    s32 minimum_search_position;   // microns
    s32 maximum_search_position;   // microns
    u8 plates;                     // entries of the per-plate arrays
    s32* edge_positions;           // per plate, microns
    s32* previous_subscan_sizes;   // per plate, microns
    u16* media_load_counts;        // per plate; 0xFFFF: none yet
    u8* edge_valid;                // per plate
    u8 next_plot_active;           // a move towards the next plot runs
    s32 next_plot_target;          // microns
    u32 next_plot_event;           // posted when that move ends; 0: none
    u8 away_search;                // the away edge is searched
    u16 acceleration;              // mm/s^2
    u8 blank_skip_state;           // handed to blank skipping
    s32 second_edge_position;      // microns, portrait plates' second edge (this product)
    s32 second_away_edge_position; // microns
};

struct MPCDP_Data {
    u32 total_swaths;           // swaths of the plot (after the product's adjustment)
    u8 test_plot;               // the plot images a test pattern
    u8 test_pattern;            // the test pattern's id
    u8 image_invert;            // the request's invert flag
    u32 bytes_transferred;      // bytes of the transfer so far
    u8 option_a;                // transfer option A (data-path option 2)
    u8 effective_escan;         // extra scanlines per swath
    u8 option_b;                // transfer option B (input mode)
    u8 data_source;             // 0 SCSI, 1 TSP1, 2 TSP2, 3 both
    u32 hold_off_swaths;        // swaths imaged before the image starts (imaging off)
    u32 extra_swaths;           // swaths after the image
    u16 null_scanlines;         // to pad before the image
    u16 leading_scanlines;      // prepadding and leading null scanlines
    u16 hotlink_crc;            // 1 = not captured
    u16 input_crc;              // input raster CRC, 1 = not captured
    u8 orthogonal_padding;      // 1 at start
    u16 overwriting_level;      // of the media's overwriting pattern
    u8 crc_check_active;        // the raster CRC is checked after the transfer
    u8 crc_check_forced;        // set from the console
    DPC_TransferRecord* record; // the image set-up record (108 bytes)
    u32 wait_start;             // microseconds, first empty data check; 0: none
    u8 transfer_active;         // from a started transfer to its stop
    u8 stop_delay;              // an aborted workstation transfer waits before it ends
    u16 workstation_crc;        // the workstation's raster CRC, 1 = none
    u32 last_wait_report;       // seconds waited at the last check
};

struct MPCGC_Data {
    u8 tempcomp_enabled;            // temperature compensation; 1 at start
    u8 rotation_enabled;            // rotation and ortho adjustment; 1 at start
    u8 scaling_enabled;             // stored scale corrections; 1 at start
    float output_pixels_per_stroke; // swath width in output subscan pixels
    s16 mainscan_scale;             // ppm, stored correction
    s32 mainscan_shift;             // microns, stored correction
    s16 ortho_adjust;               // microradians
    s16 media_rotation;             // microradians
    s32 gapless_lead_in;            // microns, gapless images only
    float mainscan_scaling_factor;  // 1.0 at start
    u32 startscan_delay;            // scaled sub-pixels (1/4096 sub-pixel)
    s32* track_bin_steps;           // per track bin: startscan change per swath
    s32 rotation_shift;             // scaled sub-pixels per swath
    s32* gapless_track_bin_steps;   // the same table, in SCLK fast periods for gapless images
    u16 track_bins;                 // entries of the track tables
    u8 clamp_direction_reversed;    // the product's clamp direction is not 1
    u8 rotation_sign_flag;          //
    s32 media_midpoint;             // microns, the carriage's registration target
    s16 subscan_scale;              // ppm
    s32 subscan_shift;              // microns
    u16 drum_midpoint;              // mm, carriage position of the drum's middle
    float subscan_scaling_factor;   // 1.0 at start
    double effective_swath_width;   // microns
    s32 swath_carriage_position;    // microns, of the current swath
    s32* track_profile;             // microns, per track bin
    u8 home_pin;                    // registration pins of the plate
    u8 away_pin;                    //
    s32 whole_swath_width;          // microns, effective swath width truncated
    s32 index_distance;             // microns of carriage travel a swath's start lags the index
};

struct MPCBS_Data {
    u32 minimum_swaths;       // "Minimum swaths to skip"
    u32 insertion_swaths;     // swaths handed to the data path per swath
    u32 current_skip_start;   // first swath of the region being skipped
    u32 current_skip_count;   // swaths of that region
    u32 learn;                // swaths kept at the region's edge
    u32 skipped_total;        // "Swaths skipped total"
    u32 effective;            // skipped swaths minus one per skip
    double seconds_per_swath; // for "Time saved"
};

// Blank-skipping log entries, printed by its task.
inline constexpr u32 MPCBS_LOG_ENTRIES = 5;
struct MPCBS_BeginEntry {
    u32 start;
    u32 learn;
    u32 count;
};
struct MPCBS_EndEntry {
    u32 start;
    u32 learn;
    u32 skipped;
    u32 max;
};

// The module record directory: entry 0 is the plot request of the running
// sequence (set by the sequence engine from its start message), the others
// the module records, set by each module's start.
inline constexpr u32 MPC_DIR_REQUEST = 0;
inline constexpr u32 MPC_DIR_IMAGE = 1;
inline constexpr u32 MPC_DIR_MEDIA = 2;
inline constexpr u32 MPC_DIR_HEAD = 3;
inline constexpr u32 MPC_DIR_DRUM = 4;
inline constexpr u32 MPC_DIR_PLL = 5;
inline constexpr u32 MPC_DIR_CARRIAGE = 6;
inline constexpr u32 MPC_DIR_DATAPATH = 7;
inline constexpr u32 MPC_DIR_GC = 8;
inline constexpr u32 MPC_DIR_BLANKSKIP = 9;
inline constexpr u32 MPC_DIR_ENTRIES = 10;
extern void* MPC_ModuleDirectory[MPC_DIR_ENTRIES];

MPCIMAGE_Data* MPCIMAGE_DataGet();
MPCMEDIA_Data* MPCMEDIA_DataGet();
MPCHEAD_Data* MPCHEAD_DataGet();
MPCDRUM_Data* MPCDRUM_DataGet();
MPCPLL_Data* MPCPLL_DataGet();
MPCCAR_Data* MPCCAR_DataGet();
MPCDP_Data* MPCDP_DataGet();
MPCGC_Data* MPCGC_DataGet();
MPCBS_Data* MPCBS_DataGet();

// ---- Start-up, in the order the engine's start-up runs them -------------------------------------
// (the sequence engine's own MPCCORE_Initialize comes first)
u16 MPCMOP_Initialize();
// Slave plotting from the console, switched on when the relay finds a slave.
void MPCMOP_SlaveModeSet(bool on);
// The console's slave head id (2 until "plot slave head" changes it).
u8 MPCMOP_SlaveHeadIdGet();
// The client of the console's sequences; `data` tells which operation.
void MPCMOP_SequenceCallback(MsgRecord* msg, uword data);
// The forced-failure point a console text names ("<sequence>: <step>", at
// most 80 characters, case ignored); false when it names none.
bool MPCMOP_FailEventParse(const char* text, const char** sequence, const char** step);
u16 MPCHEAD_Initialize();
u16 MPCHEAD_ParametersRegister();
u16 MPCDRUM_Initialize();
u16 MPCDRUM_ParametersRegister();
u16 MPCPLL_Initialize();
u16 MPCCAR_Initialize();
u16 MPCDP_Initialize();
u16 MPCMEDIA_Initialize();
u16 MPCIMAGE_Initialize();
u16 MPCIMAGE_ParametersRegister();
u16 MPCGC_Initialize();
u16 MPCGC_ParametersRegister();
u16 MPCCOLL_Initialize();
u16 MPCBS_Initialize();
u16 MPCCTPMS_Initialize();

// ---- Module starts, in the order the engine's task runs them ------------------------------------
// Each resets its record and enters it in the directory.
u16 MPCCAR_Start();
u16 MPCDP_Start();
u16 MPCMEDIA_Start();
u16 MPCIMAGE_Start(MPCMEDIA_Data* media);
u16 MPCDRUM_Start(MPCIMAGE_Data* image);
u16 MPCPLL_Start(MPCDRUM_Data* drum, MPCMEDIA_Data* media, MPCIMAGE_Data* image, MPCPLL_Data** out);
u16 MPCHEAD_Start();
u16 MPCGC_Start(MPCIMAGE_Data* image, MPCMEDIA_Data* media, MPCHEAD_Data* head);
u16 MPCBS_Start();
u16 MPCCTPMS_Setup();

// ---- Other operations of the hook tables
// ---------------------------------------------------------
void MPCHEAD_Task();
void MPCPLL_Task();
u16 MPCDRUM_NvsRead();
u16 MPCDRUM_SpeedRefresh();
u16 MPCGC_NvsRead();
u16 MPCCTPDRUM_ParametersRegister();
u16 MPCCTPDRUM_NvsRead();
u16 MPCCTPGC_CommandsRegister();
u16 MPCCTPGC_ParametersRegister();
u16 MPCCTPGC_NvsRead();
bool MPCBS_IsEnabled();
bool MPCBS_IsEnabledPrecheck();

// ---- Drum work shared with this product's drum operations -------------------------------------
// A stored parameter of degrees (kept in thousandths of a degree) in millidegrees.
s32 MPCDRUM_Millidegrees(s32 stored);
// The drum angle (millidegrees) of a mainscan distance on a drum of `diameter` (microns).
s32 MPCDRUM_AngleGet(s32 microns, u32 diameter);
// Parameter change of group 14 (the stored value as kept).
void MPCDRUM_NvsUpdate(u16 key, s32 stored);
void MPCCTPDRUM_NvsUpdate(u16 key, s32 stored);
// Moves the drum to an edge strip at `position` (stops it there when it
// spins); the first strip also starts the edge-detection time.
u16 MPCDRUM_StripMove(s32 position, u32 event, bool first);

// ---- PLL
// ------------------------------------------------------------------------------------------ The
// loop's register values for `lines` encoder lines and a drum speed in thousandths of RPM; the
// SclkFastPR count for `pixels` around the drum.
u32 MPCPLL_GainCompute(u32 lines, s32 speed);
s32 MPCPLL_SeedCompute(s32 speed);
s32 MPCPLL_SclkFastPrCompute(u32 divisor, u32 pixels, float scaling);
// Thousandths of a micron of surface per clock cycle of phase error.
double MPCPLL_ErrorScaleCompute(u32 pixels, u32 dpi, s32 speed);
// Tach pulses per NTU sample: a divisor of the encoder lines where one fits.
u16 MPCPLL_NtuPeriodCompute(u32 lines, s32 speed);
// The NTU interrupt's routine (data-path source 2).
void MPCPLL_NtuIsr();
void MPCPLL_SamplePush(const MPCPLL_Sample& sample);
// Sample `index` counted from the most recent; false when not held.
bool MPCPLL_SampleGet(u16 index, s32* error, s32* phase, u32* tach, u32* ticks, u32* speed,
                      u32* interval);
// Enable and disable from the console: the command completes with the result.
u16 MPCPLL_ConsoleEnable(u32 context);
u16 MPCPLL_ConsoleDisable(u32 context);

// ---- Module queries the engine and the API use
// ---------------------------------------------------
bool MPCHEAD_IsInitDone();
bool MPCHEAD_IsSimulated();

// ---- Utilities shared by the modules ------------------------------------------------------------
// Completion callback handed with the awaited event (never 0) to servers and
// module tasks: the reply reaches the engine's queue as that event. The data
// word is the event, or MPCUTIL_StepData of it: then the completion belongs
// to the sequence that asked and is dropped once that sequence has ended.
void MPCUTIL_ClientStepCallback(MsgRecord* reply, u32 data);
// The data word for MPCUTIL_ClientStepCallback: the event (below 256) and
// the running sequence's generation in the bits above.
u32 MPCUTIL_StepData(u32 event);
// Whether a step data word belongs to the running sequence (an untagged
// word always does).
bool MPCUTIL_StepDataIsCurrent(u32 data);
inline constexpr u32 MPCUTIL_STEP_EVENT_MASK = 0xFF;
inline constexpr u32 MPCUTIL_STEP_GENERATION_SHIFT = 8;
inline constexpr u32 MPCUTIL_STEP_GENERATION_MASK = 0xFFFFFF;
// The same for the drum servo and the carriage, whose completion callbacks
// take the client data as a pointer: MPCUTIL_ServerContext(event) is that data.
u16 MPCUTIL_ServerCallback(MsgRecord* reply, void* context);
void* MPCUTIL_ServerContext(u32 event);
// Plates the drum holds: 2 with the dual-plate option, else 1.
u8 MPCUTIL_PlatesPerDrumGet();
// Result callback of the data-path start: a non-zero code aborts the plot.
void MPCUTIL_ErrorAbortCallback(u16 code);
uword MPCUTIL_StateParamGet(u16 index, const MsgRecord* msg);
uword MPCUTIL_CmdParamGet(u16 index, const MsgRecord* msg);
// Milliseconds since a microsecond time stamp.
u32 MPCUTIL_ElapsedMsGet(u32 start);
s32 MPCUTIL_MicronsToSubpixels(s32 microns, u32 resolution);
s32 MPCUTIL_PixelsToMicrons(s32 pixels, u32 dpi);
s32 MPCUTIL_MicronsToPixels(s32 microns, u32 dpi);
s32 MPCUTIL_MicronsToPixelsAligned(s32 microns, u32 dpi, u8 align);
s32 MPCUTIL_SclkScaledConvert(s32 value, u32 resolution);
s32 MPCUTIL_SclkToSubpixels(s32 value);
u32 MPCUTIL_DrumCircumferenceCompute(u32 diameter, u32 resolution, u32 media_type, u16 thickness);
// A module action's own trace: its name on a line of its own at debug level.
void MPCUTIL_ActionTrace(const char* name);
// Notes the start of an event other than 0 and posts it with status 0.
u16 MPCUTIL_EventPost(u32 event);
// An action whose work completes at once: traces its name and, for an event
// other than 0, notes the event's start and posts it.
u16 MPCUTIL_ActionComplete(const char* name, u32 event);

// ---- Step actions
// -------------------------------------------------------------------------------- Carriage module
u16 MPCCAR_AwayEdgeDetectSet(MsgRecord* msg, u32 event);
u16 MPCCAR_CarriageInit(MsgRecord* msg, u32 event);
u16 MPCCAR_CarriageStop(MsgRecord* msg, u32 event);
u16 MPCCAR_DataSet(MsgRecord* msg, u32 event);
u16 MPCCAR_EdgeDetectErrorGet(MsgRecord* msg, u32 event);
u16 MPCCAR_EdgeDetectSearch(MsgRecord* msg, u32 event);
u16 MPCCAR_EdgeInitialize(MsgRecord* msg, u32 event);
u16 MPCCAR_EdgePositionGet(MsgRecord* msg, u32 event);
u16 MPCCAR_EdgeSearchPosition(MsgRecord* msg, u32 event);
u16 MPCCAR_FocusLearnToOffset(MsgRecord* msg, u32 event);
u16 MPCCAR_FocusLearnToStart(MsgRecord* msg, u32 event);
u16 MPCCAR_ImageStartPosition(MsgRecord* msg, u32 event);
u16 MPCCAR_IsCarriageReturn(MsgRecord* msg, u32 event);
u16 MPCCAR_IsFeaturelessEdgeDetect(MsgRecord* msg, u32 event);
u16 MPCCAR_MshiftAdjustSet(MsgRecord* msg, u32 event);
u16 MPCCAR_NextPlotPosition(MsgRecord* msg, u32 event);
u16 MPCCAR_PlotInitialize(MsgRecord* msg, u32 event);
u16 MPCCAR_PlotRestartCountUpdate(MsgRecord* msg, u32 event);
u16 MPCCAR_PlotRun(MsgRecord* msg, u32 event);
u16 MPCCAR_PositionGet(MsgRecord* msg, u32 event);
u16 MPCCAR_RetraceCountDisplay(MsgRecord* msg, u32 event);
u16 MPCCAR_SearchCountIncrement(MsgRecord* msg, u32 event);
u16 MPCCAR_SwathIncrement(MsgRecord* msg, u32 event);

// Carriage: this product's operations
u16 MPCCTPCAR_EdgeDetectErrorGet(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_EdgeInitialize(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_EdgePositionGet(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_EdgeSearchRangeUpdate(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_FocusToSlaveOffset(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_FocusToSlaveStart(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_ImageEndCheck(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_ImageStartPosition(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_ImagingWindowSet(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_LastImageSwathCheck(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_MediaAwayEdgeCheck(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_MoveToOffset(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_PlotInitialize(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_SearchCountIncrement(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_SearchCountReset(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_SlaveEdgeSearchPosition(MsgRecord* msg, u32 event);
u16 MPCCTPCAR_StatusLightCheck(MsgRecord* msg, u32 event);

// Head module
u16 MPCHEAD_AllPixelsClear(MsgRecord* msg, u32 event);
u16 MPCHEAD_ClampConfigSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_DataCRCCheck(MsgRecord* msg, u32 event);
u16 MPCHEAD_DataCRCReset(MsgRecord* msg, u32 event);
u16 MPCHEAD_DebrisRemovalStart(MsgRecord* msg, u32 event);
u16 MPCHEAD_DebrisRemovalStop(MsgRecord* msg, u32 event);
u16 MPCHEAD_DebrisSwathCheck(MsgRecord* msg, u32 event);
u16 MPCHEAD_EdgeDetectDisable(MsgRecord* msg, u32 event);
u16 MPCHEAD_EdgeDetectEnable(MsgRecord* msg, u32 event);
u16 MPCHEAD_EdgeReflectivitySet(MsgRecord* msg, u32 event);
u16 MPCHEAD_EdgeVerifyReset(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusControlInit(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusHold(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusHoldSwathsInit(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusHoldSwathsSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusLearnAdjust(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusLearnCountSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusLearnOn(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusOffsetSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusReuse(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusServoOff(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusServoOn(MsgRecord* msg, u32 event);
u16 MPCHEAD_FocusStartSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_HdmDataGet(MsgRecord* msg, u32 event);
u16 MPCHEAD_HeadNvsUpdate(MsgRecord* msg, u32 event);
u16 MPCHEAD_HeadStatusCheck(MsgRecord* msg, u32 event);
u16 MPCHEAD_ImageDataSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_ImageReflectivitySet(MsgRecord* msg, u32 event);
u16 MPCHEAD_ImageStartSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsCalvex17(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsCalvex2(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsDebrisRemoval(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsEdgeDetectRequired(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsEdgeFound(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsEdgeValid(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsFocusLearn1(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsFocusLearn2(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsFocusRequired(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsHeadSafe(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsStrokeBalance(MsgRecord* msg, u32 event);
u16 MPCHEAD_IsWriteLaserEnabled(MsgRecord* msg, u32 event);
u16 MPCHEAD_MainScanInfoSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_MediaDataSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_PlotStartNotify(MsgRecord* msg, u32 event);
u16 MPCHEAD_ShutterClose(MsgRecord* msg, u32 event);
u16 MPCHEAD_ShutterOpen(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeBalanceCancel(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeBalanceCheck(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeBalanceForce(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeBalanceStart(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeBalanceUpdate(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeClockSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeOffsetSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_StrokeShiftSet(MsgRecord* msg, u32 event);
u16 MPCHEAD_SysParmInit(MsgRecord* msg, u32 event);
u16 MPCHEAD_WriteLaserOff(MsgRecord* msg, u32 event);
u16 MPCHEAD_WriteLaserOn(MsgRecord* msg, u32 event);
u16 MPCHEAD_WriteLaserSettle(MsgRecord* msg, u32 event);
u16 MPCHEAD_WriteLaserStandby(MsgRecord* msg, u32 event);
u16 MPCHEAD_WriteLaserTimedOff(MsgRecord* msg, u32 event);
u16 MPCHEAD_ZStageSet(MsgRecord* msg, u32 event);

// Head: this product's operations
u16 MPCCTPHEAD_FocusLearnCountSet(MsgRecord* msg, u32 event);
u16 MPCCTPHEAD_FocusStartSet(MsgRecord* msg, u32 event);
u16 MPCCTPHEAD_IsEdgeDetectRequired(MsgRecord* msg, u32 event);
u16 MPCCTPHEAD_IsHeadSafe(MsgRecord* msg, u32 event);

// Drum module
u16 MPCDRUM_EdgeStripMove(MsgRecord* msg, u32 event);
u16 MPCDRUM_IsDrumToStop(MsgRecord* msg, u32 event);
u16 MPCDRUM_MonitorSpinEnd(MsgRecord* msg, u32 event);
u16 MPCDRUM_MonitorSpinStart(MsgRecord* msg, u32 event);
u16 MPCDRUM_ParametersSet(MsgRecord* msg, u32 event);
u16 MPCDRUM_Spin(MsgRecord* msg, u32 event);
u16 MPCDRUM_Stop(MsgRecord* msg, u32 event);

// Drum: this product's operations
u16 MPCCTPDRUM_EdgeStrip2Move(MsgRecord* msg, u32 event);
u16 MPCCTPDRUM_EdgeStripMove(MsgRecord* msg, u32 event);
u16 MPCCTPDRUM_MoveToOffset(MsgRecord* msg, u32 event);
u16 MPCCTPDRUM_MoveStop(MsgRecord* msg, u32 event);

// Data-path module
u16 MPCDP_BytesTransferredGet(MsgRecord* msg, u32 event);
u16 MPCDP_DataCRCGet(MsgRecord* msg, u32 event);
u16 MPCDP_DataTransferCheck(MsgRecord* msg, u32 event);
u16 MPCDP_DataTransferStart(MsgRecord* msg, u32 event);
u16 MPCDP_DataTransferStop(MsgRecord* msg, u32 event);
u16 MPCDP_InputCRCCheck(MsgRecord* msg, u32 event);
u16 MPCDP_IsDataTransferWait(MsgRecord* msg, u32 event);
u16 MPCDP_MetricsSet(MsgRecord* msg, u32 event);
u16 MPCDP_OCCTInitialize(MsgRecord* msg, u32 event);
u16 MPCDP_OCCTReset(MsgRecord* msg, u32 event);
u16 MPCDP_ParametersSet(MsgRecord* msg, u32 event);
u16 MPCDP_SCSITerminationSet(MsgRecord* msg, u32 event);
u16 MPCDP_TransferTimeoutCheck(MsgRecord* msg, u32 event);

// Data path: this product's operations
u16 MPCCTPDP_AlignmentSet(MsgRecord* msg, u32 event);
u16 MPCCTPDP_DPReadyDisable(MsgRecord* msg, u32 event);
u16 MPCCTPDP_DPReadyEnable(MsgRecord* msg, u32 event);
u16 MPCCTPDP_SwathCountsSet(MsgRecord* msg, u32 event);

// Media module
u16 MPCMEDIA_IsMeasurementRequired(MsgRecord* msg, u32 event);
u16 MPCMEDIA_MarkAsPlotted(MsgRecord* msg, u32 event);
u16 MPCMEDIA_MeasurementSet(MsgRecord* msg, u32 event);
u16 MPCMEDIA_ParametersSet(MsgRecord* msg, u32 event);

// Media: this product's operations
u16 MPCCTPMEDIA_RetraceAversionCheck(MsgRecord* msg, u32 event);

// Image module
u16 MPCIMAGE_DimensionDataSet(MsgRecord* msg, u32 event);
u16 MPCIMAGE_ParametersSet(MsgRecord* msg, u32 event);
u16 MPCIMAGE_ResolutionDataSet(MsgRecord* msg, u32 event);

// Image: this product's operations
u16 MPCCTPIMAGE_DimensionDataSet(MsgRecord* msg, u32 event);

// PLL module
u16 MPCPLL_Disable(MsgRecord* msg, u32 event);
u16 MPCPLL_Enable(MsgRecord* msg, u32 event);
u16 MPCPLL_LockCheck(MsgRecord* msg, u32 event);

// Geometric-correction module
u16 MPCGC_MscanDataSet(MsgRecord* msg, u32 event);
u16 MPCGC_MshiftUpdate(MsgRecord* msg, u32 event);
u16 MPCGC_RegistrationSet(MsgRecord* msg, u32 event);
u16 MPCGC_SscanDataSet(MsgRecord* msg, u32 event);
u16 MPCGC_SscanDataUpdate(MsgRecord* msg, u32 event);
u16 MPCGC_StartscanDelayUpdate(MsgRecord* msg, u32 event);

// Registration and plate geometry (this product)
u16 MPCCTPGC_IsNotPortrait(MsgRecord* msg, u32 event);
u16 MPCCTPGC_IsPortrait(MsgRecord* msg, u32 event);
u16 MPCCTPGC_MshiftUpdate(MsgRecord* msg, u32 event);
u16 MPCCTPGC_NvsParameterSet(MsgRecord* msg, u32 event);
u16 MPCCTPGC_RegistrationCheck(MsgRecord* msg, u32 event);
u16 MPCCTPGC_RegistrationSet(MsgRecord* msg, u32 event);
u16 MPCCTPGC_RotationCalculate(MsgRecord* msg, u32 event);

// Master/slave relay (this product)
u16 MPCCTPMS_BytesTransferredGet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_DualPlotDisable(MsgRecord* msg, u32 event);
u16 MPCCTPMS_DualPlotEnable(MsgRecord* msg, u32 event);
u16 MPCCTPMS_IsPreviouslyAligned(MsgRecord* msg, u32 event);
u16 MPCCTPMS_IsEdgeValid(MsgRecord* msg, u32 event);
u16 MPCCTPMS_IsSlaveEdgeDetect(MsgRecord* msg, u32 event);
u16 MPCCTPMS_IsSlaveEdgeDetect1st(MsgRecord* msg, u32 event);
u16 MPCCTPMS_IsSlaveFocusSeparate(MsgRecord* msg, u32 event);
u16 MPCCTPMS_IsSlavePlotting(MsgRecord* msg, u32 event);
u16 MPCCTPMS_MarkAsPlotted(MsgRecord* msg, u32 event);
u16 MPCCTPMS_RegistrationCheck(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveAbort(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveAlign(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveCancel(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveCarriageParameters(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveDatapathConfigure(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveDrumParameters(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveEdgeDetectEnable(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveEdgeInitialize(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveEdgePositionGet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveFocusComplete(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveFocusLearn1(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveFocusLearn2(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveGcParameters(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveHeadConfigure(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveHeadParameters(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveImageParameters(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveMediaParameters(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveMscanDataSet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveMshiftUpdate(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveNvsParameterSet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlavePlotEnd(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlavePlotParametersReady(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlavePlotReady(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveRegistrationSet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveStrokeBalance(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveSwathsGet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveSwathsSet(MsgRecord* msg, u32 event);
u16 MPCCTPMS_SlaveTrackProfileSet(MsgRecord* msg, u32 event);
// The track-profile bin of a carriage position (microns), 0..41.
u32 MPCCTPMS_TrackBinGet(s64 microns);

// ---- Operations the plot API forwards to
// ----------------------------------------------------------

// Master/slave relay: the head selection and the slave's share of an
// operation. This machine has no slave board: a slave start is refused
// with 38159.
void MPCCTPMS_HeadSelectionClear();
void MPCCTPMS_MasterSelect();
bool MPCCTPMS_IsMasterSelected();
void MPCCTPMS_SlaveSelect(u8 head, u8 plate);
bool MPCCTPMS_IsMasterHead(u8 head);
// A slave board was found for a second head.
bool MPCCTPMS_IsSlaveConfigured();
u8 MPCCTPMS_SlaveHeadIdGet();
// The slave's own plot shift (microns) and effective edge position (microns).
void MPCCTPMS_SlavePlotShiftSet(s32 subscan, s32 mainscan);
void MPCCTPMS_SlaveEdgeSet(s32 position);
s32 MPCCTPMS_SlaveEdgeGet();
u16 MPCCTPMS_SlavePlotStart(u8 head, void* image_params, void* progress, uword data,
                            void (*cb)(MsgRecord*, uword));
u16 MPCCTPMS_SlaveSequenceStart(u8 head, u32 sequence, void* data, uword cdata,
                                void (*cb)(MsgRecord*, uword));
u16 MPCCTPMS_SlavePlotCancel(u8 head);
u16 MPCCTPMS_SlaveCommandSend(u8 head, u32 event, uword value);
u8 MPCCTPMS_MasterHeadIdGet();
// Clears the carriage's two alignment flags (a series of plots ends).
void MPCCTPMS_AlignmentClear();
// The slave client hears a state / an error.
void MPCCTPMS_ClientSuccessNotify(u16 state);
void MPCCTPMS_ClientFailureNotify(u16 code);
// Keys 1220 (head spacing) and 1221 (slave mainscan shift) changed.
void MPCCTPMS_NvsUpdate(u16 key);
// The slave board's registers: lengths 1, 2, 4 or 8 bytes.
u16 MPCCTPMS_SlaveRegisterWrite(u16 board, u16 reg, u16 length, const void* data);
u16 MPCCTPMS_SlaveRegisterRead(u16 board, u16 reg, u16 length, void* data);
// The slave's plot status register changed (an unsolicited register
// message): the relay task reads it.
void MPCCTPMS_UnsolicitedCallback(u16 board, u16 reg, u8* data, u16 length);

// A slave board's register file for tests: in place of the trace-only
// accesses, and it makes `board` the configured slave. Null puts the
// trace-only accesses back (no slave).
struct MPCCTPMS_SlaveBus {
    u16 (*write)(u16 board, u16 reg, u16 length, const void* data);
    u16 (*read)(u16 board, u16 reg, u16 length, void* data);
};
void MPCCTPMS_SlaveBusSet(const MPCCTPMS_SlaveBus* bus, u16 board);

// The workstation's raster CRC for the next transfer.
void MPCDP_WorkstationCrcSet(u32 crc);
// Whether a transfer runs (from its start to its stop).
bool MPCDP_IsTransferActive();
// The sequence tag of the running transfer (for its abort callback).
u32 MPCDP_TransferTagGet();
// The data task has been created: transfers run through data path control.
bool MPCDP_IsTaskRunning();
// Imaged area of the last plot, square metres.
u16 MPCDP_ImagedAreaGet(double* area);
void MPCGC_OutputPixelsPerStrokeSet(u32 value);

// ---- Geometric correction shared with this product's registration ----------------------------
// Track bins are zones of carriage travel this long (microns).
inline constexpr s32 MPCGC_TRACK_BIN_MICRONS = 50800;
// The largest startscan delay in whole sub-pixels.
inline constexpr s64 MPCGC_STARTSCAN_MAX = 0xFFFFF;
// The nominal startscan delay of a distance (microns) at an output mainscan
// resolution (thousandths of DPI), in scaled sub-pixels: 38105 below 0,
// 38106 above MPCGC_STARTSCAN_MAX sub-pixels (parameterized errors).
// The data path's mainscan window: mainscan duplicate, start (scaled
// sub-pixels) and size (input pixels).
u16 MPCGC_MainscanWindowSet(u8 duplicate, u32 start, u32 size);
u16 MPCGC_StartscanDelayCompute(s64 distance, u32 resolution, u32* delay);
// The rotation shift per swath (scaled sub-pixels) for `pixels` per stroke
// and a rotation in microradians; 0 while rotation adjustment is off.
u16 MPCGC_RotationShiftCompute(float pixels, s32 rotation);
// The startscan delay at carriage position `x` from a reference position
// `y`, a rotation, the output mainscan resolution and the nominal delay.
u16 MPCGC_TrackShiftCompute(s32 x, s32 y, s32 rotation, u32 resolution, u32 base, u32* delay);
// The track bin of a carriage position (microns); negative positions fall
// in bin 0, positions past the last bin in the last.
u16 MPCGC_TrackBinGet(s32 position);
// Per-bin startscan steps from the track profile.
u16 MPCGC_TrackBinShiftsCompute();
// The mainscan and subscan scaling factors.
float MPCGC_FrameTemperatureCompensate();
float MPCGC_LeadscrewTemperatureCompensate();
// Change callback body of the default group (key, value, element).
void MPCGC_NvsUpdate(u16 key, s32 value, u16 element);
// Microns to sub-pixels (x `scale`) at a resolution in thousandths of DPI,
// halves away from zero, without overflow.
s64 MPCGC_MicronsToSubpixels(s64 microns, u32 resolution, s64 scale = 1);
// Scaled sub-pixels to whole sub-pixels as the data path takes them.
s32 MPCGC_WholeSubpixels(s64 scaled);
inline constexpr u8 MPCIMAGE_MODES = 10;
// Distinct (mainscan, subscan) modes of the table and the largest mainscan DPI.
void MPCIMAGE_ResolutionModesSummary(u16* count, u16* mainscan_max);
u16 MPCIMAGE_ResolutionModeGet(u8 mode, u16* mainscan, u16* subscan);
// Stores a changed mode entry (keys 301-304, copy = mode).
void MPCIMAGE_NvsUpdate(u16 key, u16 value, u16 copy);
// Reads the ten modes; the first failing read ends it.
u16 MPCIMAGE_ModesRead();
// Sets `record` to the mode with these DPIs; `vmr` is a variable mainscan
// resolution (thousandths of DPI, 0: none), which matches on the subscan only.
u16 MPCIMAGE_ResolutionModeSet(MPCIMAGE_Data* record, u16 mainscan, u32 vmr, u16 subscan);
// The mainscan length left for the image (microns) after margins and shift.
s32 MPCIMAGE_OffsetCompute(u32 media_type, s32 mainscan_length, s32 shift, s32 scale);
s32 MPCIMAGE_Difference(s32 length, s32 shift);
// The image dimensions and their checks; `product` for this product's form.
u16 MPCIMAGE_DimensionsCompute(bool product, u32 event);
// Plate n (1..plates per drum) imaged since the media was loaded.
u16 MPCMEDIA_IsPlotted(u8 plate, u8* plotted);
void MPCMEDIA_PlottedClear();
u16 MPCMEDIA_PlottedMark(u8 plate);
struct MDS_Arguments;
// The drum media's arguments into `out`; whether the drum holds media.
bool MPCMEDIA_DrumMediaArgumentsGet(MDS_Arguments* out);
// Plate n's edge (1 home or single edge, 2 away edge), microns, and whether it is valid.
u16 MPCCAR_PlateEdgeGet(u8 plate, s32* position, u8* valid);
u16 MPCCAR_PlateEdgeSet(u8 plate, s32 position);
// A new medium is on the drum: no plate edge found so far is its edge.
void MPCCAR_PlateEdgesForget();

// Registration and plate geometry: the drum midpoint (mm) and the carriage
// position of registration pin index 0..5 (mm).
u16 MPCCTPGC_DrumMidpointGet();
s32 MPCCTPGC_PinLocGet(u8 index);
u16 MPCCTPGC_MediaGeometryCalculate(u8 head, u8 home, u8 away, u32 slave_offset, u8 portrait,
                                    u8 midpoint_mode, u32 mainscan, u32 subscan, u32* midpoint);
u16 MPCCTPGC_MediaOnPinsCheck(u8 home, u8 away, u32 subscan, u32 spacing, s32 edge);
u16 MPCCTPGC_PinLocCheck();
u16 MPCCTPGC_NvsRotationGet(u8 plate, u8 home, u8 away, s16* value);
u16 MPCCTPGC_NvsPortraitRotationAdjustGet(u8 plate, u8 home, u8 away, s16* value);
u16 MPCCTPGC_NvsMshiftGet(u8 plate, u8 home, u8 away, s32* value);
u16 MPCCTPGC_NvsMscaleGet(u8 plate, s16* value);
u16 MPCCTPGC_NvsSshiftGet(u8 head, s32* value);
// The printout of "gc" through a console context.
void MPCCTPGC_ParametersPrint(u32 context);

// Blank skipping at the swath interrupt: the swaths to skip at the next
// step, the booking of skipped swaths and the next swath's update.
void MPCBS_SwathSkipCompute(u32 swath, u32 total, u32* skip, u8 state);
void MPCBS_SwathsSkipped(u32 first, u32 swaths, u8 region_end);
void MPCBS_NextSwathUpdate(u8 region_begin, u8 counting, u32 swaths);
// The product's swath offset (0 here) and the swaths kept at a region's
// edge: x for x up to 3, else 4.
u32 MPCBS_SwathOffsetGet();
u32 MPCBS_SwathMarginGet(u32 swaths);
// The task's work at each wake-up: prints the pending log entries and tells
// the head the skipped swaths not yet reported.
void MPCBS_BlankSkipReport();
// Skipped swaths not yet reported to the head.
u32 MPCBS_PendingGet();
// The data of "plot skip", printed through a console context.
void MPCBS_StatisticsPrint(u32 context);
// Tests only: a hook table in place of the product's (null: the product's).
void MPCBS_HooksSet(const MPC_Hook* table);
