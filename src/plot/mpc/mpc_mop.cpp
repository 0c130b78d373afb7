// The plot console: plots, edge tests, stroke calibration, head tests and
// head positioning without a workstation, and the engine's settings.
//
// Commands that start a sequence complete later, from the console's
// sequence client, which answers the engine as image control does for
// workstation jobs.

#include <cstring>
#include <strings.h>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "media/mds/mds.h"
#include "plot/dpc/dpc.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

constexpr const char* PLACE = "Src\\MPCMOP";
constexpr u8 MAX_PATTERN = 151;
constexpr u16 MAX_SEAMS = 20;
constexpr u32 FAIL_TEXT_MAX = 80;
constexpr u8 MAX_STROKE_SHIFT = 100;
constexpr u8 MAX_FOCUS_LEARNS = 2;
// Completion codes: the first ends a command when HeadsChoose finds no usable head, and the second
// is the code posted with every abort this console requests.
constexpr u16 ALL_HEADS_DISABLED = 38173;
constexpr u16 PLOT_ABORTED = 38101;
// Tags passed to PRD_LimitCheck by GcAllowed, one for each geometric correction switch; both
// enabling a switch and showing it as enabled need its tag to pass.
constexpr u32 GC_LIMIT_TEMPCOMP = 28;
constexpr u32 GC_LIMIT_ROTATION = 29;
constexpr u32 GC_LIMIT_SCALING = 30;
// Used by MPCMOP_ModeDpi when the subscan resolution is not given.
constexpr u16 DEFAULT_SUBSCAN_DPI = 2400;
// The number of samples MPCMOP_PllStats shows when "samples" is absent.
constexpr u16 DEFAULT_PLL_SAMPLES = 20;

// Client data of the console's sequences.
enum : uword {
    // Passed as the client data when a sequence starts, and switched on in MPCMOP_SequenceCallback
    // to tell which console command a message belongs to. SLAVE_ values mark a slave run beside
    // the master, which owns the command; SLAVE_ONLY_ values mark a slave run without the master,
    // which then owns the pending command itself.
    DATA_PLOT = 1,
    DATA_EDGE = 2,
    DATA_HEADTEST = 3,
    DATA_SLAVE_PLOT = 4,
    DATA_SLAVE_EDGE = 5,
    DATA_STROKE = 6,
    DATA_SLAVE_STROKE = 7,
    // Registered by StopRun as the shutdown client, so its completion finishes the waiting stop
    // command rather than the plot.
    DATA_STOP = 9,
    DATA_INIT = 10,
    DATA_POSITION = 13,
    DATA_SLAVE_ONLY_PLOT = 14,
    DATA_SLAVE_ONLY_EDGE = 15,
    DATA_SLAVE_ONLY_STROKE = 16,
};

// Values of Seam::type, which are also the keyword values of the "rect|lane" argument, so the
// parsed word can be compared with them directly.
enum : u8 { SEAM_LANE = 1, SEAM_RECT = 4 };

#pragma pack(push, 1)
// One console seam as entered by MPCMOP_SeamSet, in microns; a lane, or a rectangle given without
// ends, keeps end_x and end_y at 0.
struct Seam {
    s32 offset_x;
    s32 offset_y;
    s32 end_x;
    s32 end_y;
    u8 type;
};
#pragma pack(pop)
// 17 bytes are four 4-byte offsets plus the one-byte type with no padding; MPCMOP_SeamSet sizes
// and copies the table with sizeof(Seam), so the packing sets the buffer size.
static_assert(sizeof(Seam) == 17, "seam records are packed");

// A console command that is completed later; set marks the context as live, and Complete clears it
// so that each requester is completed at most once.
struct Requester {
    MopCmdContext context;
    u8 set;
};

// All of the console's state, held in the single instance s_mop and reset by MPCMOP_Initialize.
// Index 0 of every pair belongs to the master head and index 1 to the slave.
struct MopState {
    // Allocated by RecordCreate at start; every test plot, edge test, head test, stroke
    // calibration and head positioning rewrites these records before handing them to the engine.
    MIC_ImageParams* records[2]; // master, slave
    // Replaced by the product's master id in MPCMOP_Initialize.
    u8 master_head = 1;
    u8 slave_head = 2;
    u8 master_enabled = 1;
    // Nonzero when plots, edge tests, head tests and stroke calibrations also drive the slave
    // head; set by MPCMOP_SlaveEnable or MPCMOP_SlaveModeSet.
    u8 slave_mode = 0;
    // With same_pattern set the slave plots the master's pattern and sizes; otherwise
    // slave_pattern, slave_subscan and slave_mainscan are used, in microns, with 0 meaning fit to
    // the media.
    u8 same_pattern = 1;
    u8 slave_pattern = 0;
    u32 slave_subscan = 0;
    u32 slave_mainscan = 0;
    // With same_shift set, MPCMOP_Shift copies each new master shift to the slave as well.
    u8 same_shift = 1;
    s32 slave_shift_subscan = 0;
    s32 slave_shift_mainscan = 0;
    // pending is the command that Finished completes when its sequence ends; stop is a stop
    // command waiting for the aborted sequence to end.
    Requester pending{};
    Requester stop{};
    u8 gapless = 0;
    // With series set, each successful plot adds its length and the gap to series_total, and the
    // next plot adds that total to its SscanShift, so plots follow one another along the subscan.
    u8 series = 0;
    s32 series_total[2] = {};
    // series_length is the subscan length in microns of the last plot prepared on each head;
    // gap_mm is the gap between series plots in millimetres.
    u32 series_length[2] = {};
    u32 gap_mm = 0;
    u8 drum_spin = 0;
    // Set when the engine reports imaging complete, cleared when the plot's command finishes.
    u8 last_swath = 0;
    u8 stroke_shift = 0;
    // The seam table lives in a buffer owned here, grown by MPCMOP_SeamSet and freed by
    // MPCMOP_SeamClear; seam_count is its number of rows.
    u8 seams_enabled = 0;
    u16 seam_count = 0;
    Seam* seams = nullptr;
    // The seams of the running console plot, copied at its start, so that
    // the console can change its table while the plot uses these.
    MIC_Seam plot_seams[2][MAX_SEAMS]{};
    // The progress record handed with the plot that reports progress: the master's, or the slave's
    // when it plots alone.
    MPC_ProgressRecord progress{};
};

// The one console state, shared by every command handler and by the sequence client.
MopState s_mop;

// ---- Helpers ------------------------------------------------------------------------------------

s32 ArgS32(const char* name) {
    // The framework returns the value in a machine word; truncating to 32 bits and reinterpreting
    // as signed gives negative inputs back, so a word holding 0xFFFFFFFF yields -1. An absent
    // argument leaves value at 0.
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<s32>(static_cast<u32>(value));
}

u32 ArgU32(const char* name) {
    // The same 32 bits read as unsigned, so an entered -1 becomes 0xFFFFFFFF and fails the
    // upper-bound checks made with it.
    return static_cast<u32>(ArgS32(name));
}

// Shifts and offsets (microns) the engine adds to edge positions and media
// offsets: a kilometre either way keeps those sums inside 32 bits.
constexpr s32 OFFSET_MAX = 1000000000;

bool OffsetFits(const char* name) {
    // An absent argument passes, since the handlers then keep the stored value or use 0.
    if (!MOP_ArgPresent(name)) {
        return true;
    }
    const s32 value = ArgS32(name);
    // A bound of ±1,000,000,000 µm keeps a shift plus an offset within ±2,000,000,000, below the
    // 2,147,483,647 limit of s32.
    return value <= OFFSET_MAX && value >= -OFFSET_MAX;
}

bool OffsetsFit(const char* first, const char* second) {
    // Both arguments are checked before either is stored, so a pair that fails changes nothing.
    return OffsetFits(first) && OffsetFits(second);
}

bool Enabled() {
    // Reads the "enable|disable" keyword's value, nonzero for enable; a missing argument reads as
    // disable.
    uword value = 0;
    MOP_ArgGet("enable|disable", &value);
    return value != 0;
}

bool OptionSet(u16 key) {
    // False both when the option cannot be read and when it reads as clear.
    u8 set = 0;
    return PRD_OptionGet(key, &set) == 0 && set != 0;
}

void ConsolePlotSet(u8 on) {
    // Set while a console sequence runs; cleared when it completes, fails to start, is stopped or
    // is reset.
    MPCIMAGE_DataGet()->console_plot = on;
}

const char* On(u8 flag) {
    // The word put before "enabled" or "been exposed": empty when the flag is set, "not " when it
    // is clear.
    return flag != 0 ? "" : "not ";
}

// The drum's media into `out`; false when the drum holds none.
bool DrumMedia(MDS_Arguments* out) {
    // A failing getter and a media_type of 0 both count as no media, so a true result guarantees a
    // nonzero media_type.
    return MPCMEDIA_DrumMediaArgumentsGet(out) && out->media_type != 0;
}

u8 PlatesOnDrum(const MDS_Arguments& media) {
    // A media_stacks of 0 counts as one plate, so the result is at least 1 and plate ids 1 through
    // the result are valid.
    return media.media_stacks != 0 ? media.media_stacks : 1;
}

// Fills a record with image defaults and the drum's media.
void RecordMediaSet(MIC_ImageParams* p, const MDS_Arguments& media, u8 plate) {
    // Defaults go first so that the media fields set here, and the fields callers set afterwards,
    // are not overwritten; plate_id is the plate the engine works on, 1 on a single-plate drum.
    MIC_ImageParamDefaultsSet(p);
    p->MediaType = static_cast<u8>(media.media_type);
    p->MediaLengthMscan = media.mainscan_um;
    p->MediaLengthSscan = media.subscan_um;
    p->MediaThickness = static_cast<u16>(media.thickness);
    p->MediaIndex = media.media_index;
    p->ProofIndex = media.proof_index;
    p->MediaCount = PlatesOnDrum(media);
    p->StackLocations = static_cast<u8>(media.stack_locations);
    p->Portrait = media.portrait;
    p->ImageSide = static_cast<u8>(media.image_side);
    p->plate_id = plate;
}

void Complete(Requester& r, u16 code) {
    // set is cleared before the completion call, so a second Complete on the same requester, from
    // a later message or a reset, does nothing.
    if (r.set != 0) {
        r.set = 0;
        MOP_CommandComplete(r.context, code);
    }
}

// ---- Choosing the heads -------------------------------------------------------------------------

bool MPCMOP_HeadUsable(u8 head) {
    // Takes an argument block from the media service, fills it with the drum's media and asks
    // whether the head suits it; the block is released before the result is used, and any failure
    // counts as unusable.
    MDS_Arguments* arguments = nullptr;
    if (MDS_ArgumentsTake(&arguments) != 0 || arguments == nullptr) {
        VBS_Printf(MPC_VBS_SERVICE, "%s: MDS_ArgumentsStructRequest() returned an ERROR!\n",
                   "MPCMOP_HeadUsable");
        return false;
    }
    MDS_DrumMediaArgumentsGet(arguments);
    u8 suits = 0;
    const u16 status = MPI_MediaHeadCheck(arguments, head, &suits);
    MDS_ArgumentsRelease(&arguments);
    // Usable only when the check itself succeeds and also reports that the head suits the media.
    return status == 0 && suits != 0;
}

// The heads a console command runs on; HeadsChoose also hands the same choice to the engine.
struct Heads {
    bool master;
    bool slave;
};

// The heads that take part; both false when none can. `plate` is the
// master's plate (0: none given).
Heads HeadsChoose(const MDS_Arguments& media, u8 plate) {
    // The master needs master_enabled and the slave needs slave_mode, and each must also suit the
    // drum's media; with neither usable the engine's head selection is left untouched.
    Heads h{s_mop.master_enabled != 0 && MPCMOP_HeadUsable(s_mop.master_head),
            s_mop.slave_mode != 0 && MPCMOP_HeadUsable(s_mop.slave_head)};
    if (!h.master && !h.slave) {
        return h;
    }
    // The selection list holds three bytes per head, head id at offset 1 and plate at offset 2 of
    // each triplet, while offsets 0, 3 and 6 stay 0. With both heads on a two-plate drum, master 1
    // and slave 2, the list reads 0,1,1,0,2,2,0 and count is 2.
    u8 list[7] = {};
    u8 count = 0;
    if (h.master) {
        list[1] = s_mop.master_head;
        // A plate named on the command applies only when the master plots alone; with the slave
        // also running, or no plate given, the master takes plate 1.
        list[2] = static_cast<u8>(plate == 0 || h.slave ? 1 : plate);
        ++count;
    }
    if (h.slave) {
        // On a multi-plate drum the slave's plate id is its head id; on one plate it shares plate
        // 1, unless the master is left out because it cannot use the media, when the head id is
        // used again.
        u8 slave_plate = PlatesOnDrum(media) > 1 ? s_mop.slave_head : 1;
        if (!h.master && !MPCMOP_HeadUsable(s_mop.master_head)) {
            slave_plate = s_mop.slave_head;
        }
        list[1 + 3 * count] = s_mop.slave_head;
        list[2 + 3 * count] = slave_plate;
        ++count;
    }
    // count tells the engine how many triplets of the list are filled.
    MPC_HeadSelectionSet(count, list);
    return h;
}

// ---- Test image records -------------------------------------------------------------------------

void SizePrint(MopCmdContext context, const char* which, u32 microns) {
    // A size of 0 means the image is sized to fit the media, matching the zero line count
    // MPCMOP_TestImageParamsSet stores for it.
    if (microns == 0) {
        MOP_Printf(context, 2, "Test image %s size  = to fit media\n", which);
    } else {
        MOP_Printf(context, 2, "Test image %s size  = %lu %s\n", which,
                   static_cast<unsigned long>(microns), "microns");
    }
}

// The record of a test plot; null, or the text the command fails with.
const char* MPCMOP_TestImageParamsSet(MopCmdContext context, u8 index, u8 pattern, u32 subscan,
                                      u32 mainscan, u8 plate) {
    // index picks the record, 0 for the master and 1 for the slave; both checks run before the
    // record is touched, so a refused command leaves the previous record as it was.
    MIC_ImageParams* p = s_mop.records[index];
    MDS_Arguments media{};
    if (!DrumMedia(&media)) {
        return "No media on drum!";
    }
    // Proofing donor media needs either of the two product options.
    if (media.media_type == MDS_MEDIA_PROOF_DONOR && !OptionSet(PRD_OPT_PROOFING) &&
        !OptionSet(PRD_OPT_VELTRA)) {
        return "Proofing option not enabled!";
    }
    RecordMediaSet(p, media, plate);
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // The current resolution mode replaces the record's defaults only when both of its values are
    // set.
    if (image->input_mainscan_dpi > 0 && image->input_subscan_dpi > 0) {
        p->MscanResolution = static_cast<u16>(image->input_mainscan_dpi);
        p->SscanResolution = static_cast<u16>(image->input_subscan_dpi);
    }
    // With a variable mainscan resolution the record also carries the output mainscan DPI.
    if (image->vmr != 0) {
        p->MscanResolutionPflt = image->output_mainscan_dpi;
    }
    p->StrokeShift = s_mop.stroke_shift;
    // The console table is copied into this head's row of plot_seams and the record points at the
    // copy, so later seam commands do not alter a plot already running; seam_count never exceeds
    // MAX_SEAMS, the row's size.
    if (s_mop.seams_enabled != 0 && s_mop.seams != nullptr) {
        MIC_Seam* copy = s_mop.plot_seams[index];
        for (u16 i = 0; i < s_mop.seam_count; ++i) {
            const Seam& s = s_mop.seams[i];
            copy[i] = {s.offset_x, s.offset_y, s.end_x, s.end_y, s.type};
        }
        p->SeamCount = s_mop.seam_count;
        p->seams = copy;
    }
    // In series mode the carriage stays where the plot left it, and the drum keeps spinning only
    // when drum_spin is set as well.
    p->LeaveCarriage = s_mop.series;
    p->LeaveDrumSpinning = static_cast<u8>(s_mop.series != 0 && s_mop.drum_spin != 0);
    p->Gapless = s_mop.gapless;
    p->TestPlot = 1;
    p->TestPatternNum = pattern;
    // 0 passes through unchanged and stands for fit to the media; otherwise the subscan size in
    // microns becomes a count of scan lines at the record's subscan resolution.
    p->ScanLines = subscan == 0 ? 0
                                : static_cast<u32>(MPCUTIL_MicronsToPixels(
                                      static_cast<s32>(subscan), p->SscanResolution));
    // The data path takes whole 32-pixel words of a line unless gapless.
    p->ImageLengthMscan =
        mainscan == 0 ? 0
                      : static_cast<u32>(MPCUTIL_MicronsToPixelsAligned(
                            static_cast<s32>(mainscan), p->MscanResolution, s_mop.gapless == 0));
    SizePrint(context, "subscan", subscan);
    SizePrint(context, "mainscan", mainscan);
    // The next series step uses the requested subscan length, or the whole media length when the
    // plot fills the media.
    s_mop.series_length[index] = subscan != 0 ? subscan : p->MediaLengthSscan;
    // Null is success: the record is ready for the caller to start.
    return nullptr;
}

// ---- Sequence client ----------------------------------------------------------------------------

// A finished series plot moves the next one on by its length and the gap.
void SeriesAdd(u8 index) {
    // The gap is held in millimetres and scaled to microns here: a 400000 µm plot with a 10 mm gap
    // moves the next plot on by 410000 µm.
    s_mop.series_total[index] +=
        static_cast<s32>(s_mop.series_length[index]) + static_cast<s32>(s_mop.gap_mm * 1000);
}

void PlotEventsSend(u8 head, MIC_ImageParams* record, u16 state, const char* what) {
    // Answers the engine's waiting states for a console plot as image control would for a
    // workstation job: the record when parameters are wanted, media ready then data path ready
    // once the plot is initialised; any other state sends nothing.
    u16 status = 0;
    if (state == MPC_STATE_PARAMETERS_WANTED) {
        status = MPC_EventProcess(head, MPC_EVENT_PLOT_PARAMETERS_READY, record);
    } else if (state == MPC_STATE_PLOT_INITIALIZED) {
        status = MPC_EventProcess(head, MPC_EVENT_MEDIA_READY, nullptr);
        // The data path event goes out only after the media event was accepted, so the error
        // logged is the first one.
        if (status == 0) {
            status = MPC_EventProcess(head, MPC_EVENT_DATAPATH_READY, nullptr);
        }
    }
    // A failure is only logged; the plot's end still arrives later as a completion or error
    // message.
    if (status != 0) {
        VBS_Printf(MPC_VBS_CUSTOMER, "%s: could not continue %s (error code = %lu)\n",
                   "MPCMOP_SequenceCallback", what, static_cast<unsigned long>(status));
    }
}

void Finished(u16 code) {
    // Clears the swath and console-plot flags before completing, so the plot state is already
    // clear when the console reports the result.
    s_mop.last_swath = 0;
    ConsolePlotSet(0);
    Complete(s_mop.pending, code);
}

} // namespace

void MPCMOP_SequenceCallback(MsgRecord* msg, uword data) {
    // Each message is released once its type and state or error code are read; the switch below
    // works only from those copies.
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    u16 state = 0;
    u16 code = 0;
    if (type == MSG_TYPE_STATE) {
        MSG_StateGet(msg, &state);
        VBS_Printf(MPC_VBS_DEBUG, "MOP Callback state code = %u, arg = %lu\n", state,
                   static_cast<unsigned long>(data));
    } else if (type == MSG_TYPE_ERROR) {
        // An error message is handled as completion with its error code, so every path that
        // finishes on MPC_STATE_COMPLETE also finishes on errors.
        code = MSG_ErrorMessageToError(msg);
        state = MPC_STATE_COMPLETE;
        VBS_Printf(MPC_VBS_DEBUG, "MOP Callback error code = %u, arg = %lu\n", code,
                   static_cast<unsigned long>(data));
    } else {
        VBS_Printf(MPC_VBS_CUSTOMER, "%s: unrecognized MOP callback message type\n", "Error");
        MSG_Release(msg);
        return;
    }
    MSG_Release(msg);
    // Data outside 1 to 18 belongs to no console command and is ignored once the message is
    // released.
    if (data < 1 || data > 18) {
        return;
    }
    switch (data) {
    case DATA_PLOT:
    case DATA_SLAVE_ONLY_PLOT: {
        // The plot client of whichever head owns the pending command: the master's, or the slave's
        // when it plots alone.
        const u8 index = data == DATA_PLOT ? 0 : 1;
        const u8 head = index == 0 ? s_mop.master_head : s_mop.slave_head;
        // Imaging complete only marks the last swath; the command is completed by the completion
        // message that follows.
        if (state == MPC_STATE_IMAGING_COMPLETE) {
            s_mop.last_swath = 1;
        } else if (state != MPC_STATE_COMPLETE) {
            PlotEventsSend(head, s_mop.records[index], state,
                           index == 0 ? "monitor plot" : "slave-only monitor plot");
        } else {
            // Only successful plots move the series on; when the master owns the command with the
            // slave also plotting, both totals advance here, because DATA_SLAVE_PLOT does nothing
            // on completion.
            if (code == 0 && s_mop.series != 0) {
                SeriesAdd(index);
                if (index == 0 && s_mop.slave_mode != 0) {
                    SeriesAdd(1);
                }
            }
            Finished(code);
        }
        break;
    }
    // The slave beside the master is only answered in its waiting states; its completion is left
    // to the master's client, which owns the command.
    case DATA_SLAVE_PLOT:
        if (state != MPC_STATE_COMPLETE) {
            PlotEventsSend(s_mop.slave_head, s_mop.records[1], state, "monitor plot");
        }
        break;
    case DATA_STOP:
        // Only the end of the shutdown matters; the stop command completes with 0 whatever the
        // aborted plot reported.
        if (state == MPC_STATE_COMPLETE) {
            ConsolePlotSet(0);
            Complete(s_mop.stop, 0);
        }
        break;
    // Slave runs beside the master, and data 8 and 12, need no answer from the console.
    case DATA_SLAVE_EDGE:
    case DATA_SLAVE_STROKE:
    case 8:
    case 12:
        break;
    default:
        // The other clients, among them edge test, head test, stroke calibration, init,
        // positioning and the slave-only edge and stroke runs, complete the pending command with
        // the sequence's code.
        if (state == MPC_STATE_COMPLETE) {
            Finished(code);
        }
        break;
    }
}

void MPCMOP_SlaveModeSet(bool on) {
    // Lets other code switch slave plotting as the console's "plot slave enable|disable" does.
    s_mop.slave_mode = on ? 1 : 0;
}

namespace {

// ---- Availability checks ------------------------------------------------------------------------

bool OnMaster(const char** reason) {
    *reason = "Valid on master only";
    return true;
}

bool DualHead(const char** reason) {
    *reason = "Requires dual-head option";
    // Each check stores its refusal text first and then reports whether its command row is
    // offered; slave rows need a configured slave.
    return MPCCTPMS_IsSlaveConfigured();
}

bool DualPlate(const char** reason) {
    *reason = "Requires dual-plate option";
    return OptionSet(PRD_OPT_DUAL_PLATE);
}

bool BlankSkipping(const char** reason) {
    *reason = "Blank skipping not support on this device";
    // Blank skipping rows are offered only when the pre-check passes.
    return MPCBS_IsEnabledPrecheck();
}

// ---- Starting sequences -------------------------------------------------------------------------

// Refuses a plate the drum does not hold; true when the plate is usable.
bool PlateCheck(MopCmdContext context, const MDS_Arguments& media, u8* plate) {
    *plate = 0;
    // plate stays 0 when none is given, which callers read as no plate chosen.
    if (!MOP_ArgPresent("plateid")) {
        return true;
    }
    // A plate choice and slave plotting exclude each other, because HeadsChoose picks the plates
    // itself when the slave runs.
    if (s_mop.slave_mode != 0) {
        MOP_ErrorPrint(context, "Cannot specify plate when slave is enabled");
        return false;
    }
    const u32 id = ArgU32("plateid");
    // Ids run from 1 to the plates on the drum, so on a two-plate drum 0 and 3 are refused; the
    // error is printed before the command begins.
    if (id == 0 || id > PlatesOnDrum(media)) {
        MOP_ErrorPrint(context, "Invalid plate identifier");
        return false;
    }
    *plate = static_cast<u8>(id);
    return true;
}

// A start's result: success remembers the requester; an error completes.
u16 Started(MopCmdContext context, u16 status) {
    // On failure the console-plot flag is cleared and the command completes at once with the
    // engine's code.
    if (status != 0) {
        ConsolePlotSet(0);
        return MOP_CommandComplete(context, status);
    }
    // On success the command stays open until the sequence client completes it; a later start
    // overwrites pending, so only the last requester is kept.
    s_mop.pending = {context, 1};
    return 0;
}

u16 MPCMOP_PlotPattern(MopCmdContext context) {
    // Argument errors are reported with MOP_ErrorPrint before MOP_CommandBegin; from the begin
    // onward every exit completes the command or leaves it pending for the sequence client.
    MDS_Arguments media{};
    if (!DrumMedia(&media)) {
        return MOP_ErrorPrint(context, "No media on drum, cannot plot!");
    }
    const u32 pattern = ArgU32("patternid");
    if (pattern > MAX_PATTERN) {
        return MOP_ErrorPrint(context, "Test pattern number out of range");
    }
    u32 subscan = 0;
    u32 mainscan = 0;
    if (MOP_ArgPresent("subscan")) {
        const s32 value = ArgS32("subscan");
        // Sizes arrive signed: zero and negative sizes are refused, while an absent size stays 0
        // and means fit to the media.
        if (value <= 0) {
            return MOP_ErrorPrint(context, "Subscan size must be > 0");
        }
        subscan = static_cast<u32>(value);
    }
    if (MOP_ArgPresent("mainscan")) {
        const s32 value = ArgS32("mainscan");
        if (value <= 0) {
            return MOP_ErrorPrint(context, "Mainscan size must be > 0");
        }
        mainscan = static_cast<u32>(value);
    }
    u8 plate = 0;
    // PlateCheck has already printed its error, so nothing more is reported.
    if (!PlateCheck(context, media, &plate)) {
        return 0;
    }
    // Static, so the name outlives this call; "plot " and at most three digits fit in 16 bytes
    // because the pattern is at most 151.
    static char s_name[16];
    UTL_Sprintf(s_name, "plot %lu", static_cast<unsigned long>(pattern));
    MOP_CommandBegin(context, s_name, 300, 0);
    const Heads heads = HeadsChoose(media, plate);
    if (!heads.master && !heads.slave) {
        return MOP_CommandComplete(context, ALL_HEADS_DISABLED);
    }
    // Cleared before either head starts, so the progress shown belongs to this plot.
    s_mop.progress = {};
    if (heads.master) {
        // The master plots on the plate given, or on plate 1.
        const char* failure = MPCMOP_TestImageParamsSet(context, 0, static_cast<u8>(pattern),
                                                        subscan, mainscan, plate == 0 ? 1 : plate);
        if (failure != nullptr) {
            return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "%s", failure);
        }
        // The series total so far is added on top of any shift the record already holds.
        if (s_mop.series != 0) {
            s_mop.records[0]->SscanShift += s_mop.series_total[0];
        }
        ConsolePlotSet(1);
        // The master's client is DATA_PLOT and gets the progress record; the command is left
        // pending on the master.
        const u16 started = MPC_PlotStart(s_mop.master_head, s_mop.records[0], &s_mop.progress,
                                          DATA_PLOT, MPCMOP_SequenceCallback);
        if (started != 0) {
            return Started(context, started);
        }
        MOP_Printf(context, 2, "Monitor Plot started\n");
        Started(context, 0);
    }
    // The slave takes the master's pattern and sizes unless a slave pattern was set; its plate is
    // its head id on a multi-plate drum, else 1.
    if (heads.slave) {
        const bool same = s_mop.same_pattern != 0;
        const char* failure = MPCMOP_TestImageParamsSet(
            context, 1, same ? static_cast<u8>(pattern) : s_mop.slave_pattern,
            same ? subscan : s_mop.slave_subscan, same ? mainscan : s_mop.slave_mainscan,
            PlatesOnDrum(media) > 1 ? s_mop.slave_head : 1);
        // With the master already started, a slave failure is not reported on the command, which
        // stays with the master.
        if (failure != nullptr) {
            return heads.master ? 0
                                : MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "%s", failure);
        }
        MIC_ImageParams* p = s_mop.records[1];
        // On one portrait plate shared by both heads the slave starts half the media's subscan
        // length further on, e.g. 300000 µm on a 600000 µm plate.
        if (PlatesOnDrum(media) == 1 && p->Portrait != 0) {
            p->SscanShift = static_cast<s32>(p->MediaLengthSscan / 2);
        }
        if (s_mop.series != 0) {
            p->SscanShift += s_mop.series_total[1];
        }
        // Beside the master the slave uses DATA_SLAVE_PLOT and no progress record; alone it uses
        // DATA_SLAVE_ONLY_PLOT, takes the progress record and owns the command.
        const uword data = heads.master ? DATA_SLAVE_PLOT : DATA_SLAVE_ONLY_PLOT;
        ConsolePlotSet(1);
        const u16 started =
            MPC_PlotStart(s_mop.slave_head, p, heads.master ? nullptr : &s_mop.progress, data,
                          MPCMOP_SequenceCallback);
        if (started != 0) {
            // A start failure completes the command only when the slave plots alone.
            return heads.master ? 0 : Started(context, started);
        }
        MOP_Printf(context, 2, "Slave Monitor Plot started\n");
        if (!heads.master) {
            Started(context, 0);
        }
    }
    return 0;
}

u16 MPCMOP_PlotInit(MopCmdContext context) {
    MOP_CommandBegin(context, "plot init", 30, 0);
    // The init sequence is tied to no head; its completion reaches the callback's default case
    // through DATA_INIT.
    return Started(context, MPC_InitSequenceStart(DATA_INIT, MPCMOP_SequenceCallback));
}

// Ends the running sequence through its abort path; the stop completes
// when the sequence has ended.
u16 StopRun(MopCmdContext context, u32 sequence, const char* none, const char* busy,
            const char* name) {
    // With no such sequence selected, the selection is reset and the stop fails at once.
    if (MPCCORE_SequenceSelect(sequence) == 0) {
        MPCCORE_SequenceReset(nullptr, 0);
        return MOP_ErrorPrint(context, none);
    }
    // Only one stop may wait at a time; a second one is refused while the first is pending.
    if (s_mop.stop.set != 0) {
        return MOP_ErrorPrint(context, busy);
    }
    MOP_CommandBegin(context, name, 30, 0);
    // The stop completes later, from the DATA_STOP shutdown client, once the abort has ended the
    // sequence.
    s_mop.stop = {context, 1};
    MPCCORE_ShutdownClientRegister(DATA_STOP, MPCMOP_SequenceCallback);
    MPCCORE_AbortPost(nullptr, PLOT_ABORTED, PLACE, __LINE__);
    return 0;
}

u16 MPCMOP_PlotStop(MopCmdContext context) {
    return StopRun(context, MPC_SEQ_PLOT, "No plot sequence currently in progress",
                   "Plot stop currently in progress", "plot stop");
}

u16 MPCMOP_EdgeStop(MopCmdContext context) {
    return StopRun(context, MPC_SEQ_EDGE_TEST, "No edge test sequence currently in progress",
                   "Edge stop currently in progress", "edge stop");
}

// Ends a selected sequence through the plot task's abort path (laser off,
// moves and transfer stopped); with none selected nothing changes.
u16 MPCMOP_PlotReset(MopCmdContext context) {
    MOP_CommandBegin(context, "plot reset", 30, 0);
    if (MPCCORE_SequenceSelect(MPC_SEQ_PLOT) == 0) {
        MPCCORE_SequenceReset(nullptr, 0);
        return MOP_CommandComplete(context, 0);
    }
    MPCCORE_AbortPost(nullptr, PLOT_ABORTED, PLACE, __LINE__);
    ConsolePlotSet(0);
    // A waiting stop and the pending command are both completed with 0 here; their cleared flags
    // keep the later shutdown and sequence messages from completing them again.
    Complete(s_mop.stop, 0);
    Complete(s_mop.pending, 0);
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_HeadTest(MopCmdContext context) {
    MDS_Arguments media{};
    if (!DrumMedia(&media)) {
        return MOP_ErrorPrint(context, "No media on drum, cannot plot!");
    }
    u32 mainscan = 0;
    if (MOP_ArgPresent("mainscan")) {
        const s32 value = ArgS32("mainscan");
        if (value <= 0) {
            return MOP_ErrorPrint(context, "Mainscan size must be > 0");
        }
        mainscan = static_cast<u32>(value);
    }
    MOP_CommandBegin(context, "plot headtest", 100, 0);
    // No plate is given, so HeadsChoose puts the master on plate 1.
    const Heads heads = HeadsChoose(media, 0);
    if (!heads.master && !heads.slave) {
        return MOP_CommandComplete(context, ALL_HEADS_DISABLED);
    }
    // i is the record index and also picks the head: 0 for the master, 1 for the slave.
    for (u8 i = 0; i < 2; ++i) {
        if (i == 0 ? !heads.master : !heads.slave) {
            continue;
        }
        // Pattern 0 with subscan 0 and plate 1; mainscan stays 0 unless given.
        const char* failure = MPCMOP_TestImageParamsSet(context, i, 0, 0, mainscan, 1);
        if (failure != nullptr) {
            return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "%s", failure);
        }
        // Sized to fit the media like a test plot.
        ConsolePlotSet(1);
        const u16 status =
            MPC_HeadtestStart(i == 0 ? s_mop.master_head : s_mop.slave_head, s_mop.records[i],
                              DATA_HEADTEST, MPCMOP_SequenceCallback);
        // The first head started owns the command: the master, or the slave when it runs alone.
        if (i == 0 || !heads.master) {
            if (status != 0) {
                return Started(context, status);
            }
            Started(context, 0);
        }
    }
    return 0;
}

u16 MPCMOP_EdgeTest(MopCmdContext context) {
    // Edge tests are refused while series plotting is on.
    if (s_mop.series != 0) {
        return MOP_ErrorPrint(context, "Cannot perform edge test while in series mode!");
    }
    MDS_Arguments media{};
    if (!DrumMedia(&media)) {
        return MOP_ErrorPrint(context, "No media on drum, cannot detect edge!");
    }
    u8 plate = 0;
    if (!PlateCheck(context, media, &plate)) {
        return 0;
    }
    MOP_CommandBegin(context, "edge test", 100, 0);
    const Heads heads = HeadsChoose(media, plate);
    if (!heads.master && !heads.slave) {
        return MOP_CommandComplete(context, ALL_HEADS_DISABLED);
    }
    if (heads.master) {
        // Edge tests fill the record from the drum's media only; no pattern or resolution is set.
        RecordMediaSet(s_mop.records[0], media, plate == 0 ? 1 : plate);
        const u16 status = MPC_EdgeTestStart(s_mop.master_head, s_mop.records[0], DATA_EDGE,
                                             MPCMOP_SequenceCallback);
        if (status != 0) {
            return Started(context, status);
        }
        Started(context, 0);
    }
    if (heads.slave) {
        RecordMediaSet(s_mop.records[1], media, PlatesOnDrum(media) > 1 ? s_mop.slave_head : 1);
        // The slave uses DATA_SLAVE_EDGE beside the master, whose completion ends the command, and
        // DATA_SLAVE_ONLY_EDGE when it runs alone.
        const u16 status = MPC_EdgeTestStart(s_mop.slave_head, s_mop.records[1],
                                             heads.master ? DATA_SLAVE_EDGE : DATA_SLAVE_ONLY_EDGE,
                                             MPCMOP_SequenceCallback);
        if (!heads.master) {
            return Started(context, status);
        }
    }
    return 0;
}

u16 MPCMOP_MainscanEdgeTest(MopCmdContext context) {
    if (s_mop.series != 0) {
        return MOP_ErrorPrint(context, "Cannot perform mainscan edge test while in series mode!");
    }
    MDS_Arguments media{};
    if (!DrumMedia(&media)) {
        return MOP_ErrorPrint(context, "No media on drum, cannot detect mainscan edge!");
    }
    MOP_CommandBegin(context, "edge test", 100, 0);
    // The mainscan edge test uses the master head and plate 1 only, and shares the edge test's
    // client data.
    RecordMediaSet(s_mop.records[0], media, 1);
    return Started(context, MPC_MainscanEdgeTestStart(s_mop.master_head, s_mop.records[0],
                                                      DATA_EDGE, MPCMOP_SequenceCallback));
}

u16 MPCMOP_StrokeCal(MopCmdContext context) {
    MOP_CommandBegin(context, "stroke cal", 100, 0);
    MDS_Arguments media{};
    // Stroke calibration needs no media: with none, the arguments stay zeroed and HeadsChoose sees
    // a single plate.
    DrumMedia(&media);
    const Heads heads = HeadsChoose(media, 0);
    if (!heads.master && !heads.slave) {
        return MOP_CommandComplete(context, ALL_HEADS_DISABLED);
    }
    if (heads.master) {
        // The records reach the engine at their defaults only.
        MIC_ImageParamDefaultsSet(s_mop.records[0]);
        const u16 status =
            MPC_SequenceStart(s_mop.master_head, MPC_SEQ_STROKE_BALANCE, s_mop.records[0],
                              DATA_STROKE, MPCMOP_SequenceCallback);
        if (status != 0) {
            return Started(context, status);
        }
        Started(context, 0);
    }
    if (heads.slave) {
        MIC_ImageParamDefaultsSet(s_mop.records[1]);
        const u16 status = MPC_SequenceStart(
            s_mop.slave_head, MPC_SEQ_STROKE_BALANCE, s_mop.records[1],
            heads.master ? DATA_SLAVE_STROKE : DATA_SLAVE_ONLY_STROKE, MPCMOP_SequenceCallback);
        if (!heads.master) {
            return Started(context, status);
        }
    }
    return 0;
}

u16 MPCMOP_HeadPosition(MopCmdContext context) {
    MOP_CommandBegin(context, "head position", 15, 0);
    // A subscan offset of any size goes to the carriage, which refuses what
    // it cannot reach; the drum's sum of mainscan offsets must fit.
    if (!OffsetFits("mainscan")) {
        return MOP_CommandComplete(context, MPC_ERR_INVALID_PARAM);
    }
    MOP_Printf(context, 2, "Current head position\n");
    MDS_Arguments media{};
    if (!DrumMedia(&media)) {
        MOP_Printf(context, 2, "No media on drum, cannot position head relative to media edge!\n");
        return MOP_CommandComplete(context, 0);
    }
    MOP_CommandBegin(context, "edge test", 100, 0);
    // Positioning uses the master's record on plate 1.
    MIC_ImageParams* p = s_mop.records[0];
    RecordMediaSet(p, media, 1);
    // The positioning's offsets travel as the record's shifts.
    p->SscanShift = ArgS32("subscan");
    // The subscan row is required by the command table; mainscan is optional and defaults to 0.
    p->MscanShift = MOP_ArgPresent("mainscan") ? ArgS32("mainscan") : 0;
    return Started(context, MPC_SequenceStart(s_mop.master_head, MPC_SEQ_POSITION_HEAD, p,
                                              DATA_POSITION, MPCMOP_SequenceCallback));
}

// ---- Status
// ---------------------------------------------------------------------------------------

void OffsetsPrint(MopCmdContext context, const char* title, s32 subscan, s32 mainscan,
                  const char* unit) {
    // Nothing is printed when both values are 0, so the status lists only settings in use.
    if (subscan == 0 && mainscan == 0) {
        return;
    }
    MOP_Printf(context, 2, "%s:\n", title);
    MOP_Printf(context, 2, "  subscan  = %y %s\n", static_cast<int>(subscan), unit);
    MOP_Printf(context, 2, "  mainscan = %y %s\n", static_cast<int>(mainscan), unit);
}

u16 MPCMOP_Status(MopCmdContext context) {
    MOP_CommandBegin(context, "plot", 30, 0);
    MOP_Printf(context, 2, "Plot Status\n");
    MOP_Printf(context, 2, "===========\n");
    const MPC_CoreData& core = MPCCORE_Data;
    // A step name without a step table also shows as Idle.
    const char* step = core.step_name;
    MOP_Printf(context, 2, "%s\n", core.steps != nullptr && step != nullptr ? step : "Idle");
    if (s_mop.master_enabled == 0) {
        MOP_Printf(context, 2, "Master is disabled!\n");
    }
    // Each named timer the engine reports is a wait in progress.
    for (u8 i = 0; i < MPCCORE_TIMING_ENTRIES; ++i) {
        const char* text = nullptr;
        u32 ms = 0;
        if (MPCCORE_EventTimerGet(i, &text, &ms) == 0 && text != nullptr) {
            MOP_Printf(context, 2, "Waiting for %s (%y %s)\n", text, static_cast<int>(ms),
                       "seconds");
        }
    }
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    OffsetsPrint(context, "Global plot shift", image->own_subscan_shift, image->own_mainscan_shift,
                 "mm");
    if (image->own_subscan_scale != 0 || image->own_mainscan_scale != 0) {
        MOP_Printf(context, 2, "Global plot scale:\n");
        MOP_Printf(context, 2, "  subscan  = %ld ppm\n",
                   static_cast<long>(image->own_subscan_scale));
        MOP_Printf(context, 2, "  mainscan = %ld ppm\n",
                   static_cast<long>(image->own_mainscan_scale));
    }
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    OffsetsPrint(context, "Plot media offsets", media->base_subscan_offset,
                 media->base_mainscan_offset, "mm");
    // Run details are printed only while a sequence or step is active.
    if (step != nullptr || core.steps != nullptr) {
        MOP_Printf(context, 2, "Drum speed   = %lu %s\n",
                   static_cast<unsigned long>(MPCDRUM_DataGet()->drum_speed / 1000), "RPM");
        if (core.progress != nullptr) {
            MOP_Printf(context, 2, "%% complete   = %lu\n",
                       static_cast<unsigned long>(core.progress->percent));
        }
        MOP_Printf(context, 2, "Retraces     = %lu\n",
                   static_cast<unsigned long>(MPCCAR_DataGet()->plot_restart_count));
        MOP_Printf(context, 2, "Total swaths = %lu\n",
                   static_cast<unsigned long>(MPCDP_DataGet()->total_swaths));
        MOP_Printf(context, 2, "Resolution   = %lu by %lu %s\n",
                   static_cast<unsigned long>(image->input_mainscan_dpi),
                   static_cast<unsigned long>(image->input_subscan_dpi), "DPI");
        const MPI_MediaDescriptor* d = media->descriptor;
        MOP_Printf(context, 2, "Media        = %lu (\"%s\")\n",
                   static_cast<unsigned long>(d != nullptr ? d->media_number : 0),
                   d != nullptr && d->name != nullptr ? d->name : "");
    }
    MDS_Arguments drum{};
    // The exposed state is listed per plate, with a plate number only when the drum holds more
    // than one.
    if (DrumMedia(&drum)) {
        const u8 plates = PlatesOnDrum(drum);
        for (u8 plate = 1; plate <= plates; ++plate) {
            u8 plotted = 0;
            MPCMEDIA_IsPlotted(plate, &plotted);
            if (plates == 1) {
                MOP_Printf(context, 2, "Loaded media has %sbeen exposed\n", On(plotted));
            } else {
                MOP_Printf(context, 2, "Loaded plate %lu has %sbeen exposed\n",
                           static_cast<unsigned long>(plate), On(plotted));
            }
        }
    }
    return MOP_CommandComplete(context, 0);
}

// ---- Settings -----------------------------------------------------------------------------------

u16 MPCMOP_Shift(MopCmdContext context) {
    MOP_CommandBegin(context, "plot shift", 30, 0);
    if (!OffsetsFit("subscan", "mainscan")) {
        return MOP_CommandComplete(context, MPC_ERR_INVALID_PARAM);
    }
    MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // Without subscan nothing changes and the current values are shown; with subscan, a missing
    // mainscan resets the mainscan shift to 0.
    if (MOP_ArgPresent("subscan")) {
        image->own_subscan_shift = ArgS32("subscan");
        image->own_mainscan_shift = MOP_ArgPresent("mainscan") ? ArgS32("mainscan") : 0;
        // While the slave follows the master, the new shift is also sent to the slave.
        if (s_mop.same_shift != 0) {
            s_mop.slave_shift_subscan = image->own_subscan_shift;
            s_mop.slave_shift_mainscan = image->own_mainscan_shift;
            MPCCTPMS_SlavePlotShiftSet(s_mop.slave_shift_subscan, s_mop.slave_shift_mainscan);
        }
    }
    MOP_Printf(context, 2, "Global plot shift:\n");
    MOP_Printf(context, 2, "  subscan  = %y mm\n", static_cast<int>(image->own_subscan_shift));
    MOP_Printf(context, 2, "  mainscan = %y mm\n", static_cast<int>(image->own_mainscan_shift));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Scale(MopCmdContext context) {
    MOP_CommandBegin(context, "plot scale", 30, 0);
    MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // Same rules as the shift, in parts per million and with no range check.
    if (MOP_ArgPresent("subscan")) {
        image->own_subscan_scale = ArgS32("subscan");
        image->own_mainscan_scale = MOP_ArgPresent("mainscan") ? ArgS32("mainscan") : 0;
    }
    MOP_Printf(context, 2, "Global plot scale:\n");
    MOP_Printf(context, 2, "  subscan  = %ld ppm\n", static_cast<long>(image->own_subscan_scale));
    MOP_Printf(context, 2, "  mainscan = %ld ppm\n", static_cast<long>(image->own_mainscan_scale));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Ortho(MopCmdContext context) {
    MOP_CommandBegin(context, "plot ortho", 30, 0);
    MPCDP_Data* dp = MPCDP_DataGet();
    if (MOP_ArgPresent("enable|disable")) {
        // Without the keyword the setting is only shown.
        dp->orthogonal_padding = Enabled() ? 1 : 0;
    }
    MOP_Printf(context, 2, "Orthog adjust %senabled\n", On(dp->orthogonal_padding));
    return MOP_CommandComplete(context, 0);
}

bool GcAllowed(u32 tag) {
    // Allowed when the limit check for the tag returns 0.
    return PRD_LimitCheck(tag, 1) == 0;
}

u16 MPCMOP_Gc(MopCmdContext context) {
    MOP_CommandBegin(context, "plot gc", 30, 0);
    MPCGC_Data* gc = MPCGC_DataGet();
    if (MOP_ArgPresent("enable|disable")) {
        const u8 on = Enabled() ? 1 : 0;
        // A keyword at token 3 selects one switch; any other text there, or none, applies the
        // command to all three.
        const bool temp = MOP_TokenCount() > 3 && strcasecmp(MOP_TokenText(3), "tempcomp") == 0;
        const bool rot = MOP_TokenCount() > 3 && strcasecmp(MOP_TokenText(3), "rotation") == 0;
        const bool scal = MOP_TokenCount() > 3 && strcasecmp(MOP_TokenText(3), "scaling") == 0;
        const bool all = !temp && !rot && !scal;
        // Only enabling is checked against the limits, while disabling is always accepted;
        // enabling all three needs every tag to pass.
        if (on != 0) {
            if (all && !(GcAllowed(GC_LIMIT_TEMPCOMP) && GcAllowed(GC_LIMIT_ROTATION) &&
                         GcAllowed(GC_LIMIT_SCALING))) {
                return MOP_CommandComplete(context, 33701,
                                           "Geometric correction feature is disabled");
            }
            if (temp && !GcAllowed(GC_LIMIT_TEMPCOMP)) {
                return MOP_CommandComplete(context, 33701,
                                           "Temperature compensation feature is disabled");
            }
            if (rot && !GcAllowed(GC_LIMIT_ROTATION)) {
                return MOP_CommandComplete(context, 33701,
                                           "Rotational correction feature is disabled");
            }
            if (scal && !GcAllowed(GC_LIMIT_SCALING)) {
                return MOP_CommandComplete(context, 33701,
                                           "Scaling adjustment feature is disabled");
            }
        }
        if (all || temp) {
            gc->tempcomp_enabled = on;
        }
        if (all || rot) {
            gc->rotation_enabled = on;
        }
        if (all || scal) {
            gc->scaling_enabled = on;
        }
    }
    // The shown state combines the stored switch with its limit, so a switch stored on but now
    // limited shows as not enabled.
    MOP_Printf(context, 2, "Temperature compensation %senabled\n",
               On(static_cast<u8>(gc->tempcomp_enabled != 0 && GcAllowed(GC_LIMIT_TEMPCOMP))));
    MOP_Printf(context, 2, "Rotation and ortho adjust %senabled\n",
               On(static_cast<u8>(gc->rotation_enabled != 0 && GcAllowed(GC_LIMIT_ROTATION))));
    MOP_Printf(context, 2, "Scaling adjustment %senabled\n",
               On(static_cast<u8>(gc->scaling_enabled != 0 && GcAllowed(GC_LIMIT_SCALING))));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Gapless(MopCmdContext context) {
    MOP_CommandBegin(context, "plot gapless", 30, 0);
    if (MOP_ArgPresent("enable|disable")) {
        s_mop.gapless = Enabled() ? 1 : 0;
    }
    MOP_Printf(context, 2, "Gapless plotting %senabled\n", On(s_mop.gapless));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Series(MopCmdContext context) {
    MOP_CommandBegin(context, "plot series", 30, 0);
    if (MOP_ArgPresent("enable|disable")) {
        if (Enabled()) {
            // Enabling starts a new series from zero offset on both heads.
            s_mop.series = 1;
            s_mop.series_total[0] = 0;
            s_mop.series_total[1] = 0;
        } else {
            // Disabling clears the carriage's series flags; a drum left spinning is stopped here
            // only when no sequence is running.
            s_mop.series = 0;
            MPCCAR_Data* car = MPCCAR_DataGet();
            car->series_plot = 0;
            car->series_continuing = 0;
            if (car->leave_drum_spinning != 0) {
                car->leave_drum_spinning = 0;
                if (MPCCORE_Data.steps == nullptr) {
                    DRS_DrumStop(nullptr, nullptr);
                }
            }
        }
    }
    MOP_Printf(context, 2, "Plot series %senabled\n", On(s_mop.series));
    MOP_Printf(context, 2, "Inter-plot gap = %ld mm\n", static_cast<long>(s_mop.gap_mm));
    MOP_Printf(context, 2, "Drum %s between series plots\n",
               s_mop.drum_spin != 0 ? "left spinning" : "stopped");
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SeriesGap(MopCmdContext context) {
    MOP_CommandBegin(context, "plot series gap", 30, 0);
    // Millimetres; SeriesAdd turns them into microns.
    s_mop.gap_mm = ArgU32("spacing");
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SeriesDrumSpin(MopCmdContext context) {
    MOP_CommandBegin(context, "plot series drumspin", 30, 0);
    s_mop.drum_spin = Enabled() ? 1 : 0;
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Stroke(MopCmdContext context) {
    // The shift is checked before the command begins; the next test plot record takes it as
    // StrokeShift.
    if (MOP_ArgPresent("shift")) {
        const u32 shift = ArgU32("shift");
        if (shift > MAX_STROKE_SHIFT) {
            return MOP_ErrorPrint(context, "Stroke shift must be <= 100%");
        }
        s_mop.stroke_shift = static_cast<u8>(shift);
    }
    MOP_CommandBegin(context, "plot stroke", 30, 0);
    MOP_Printf(context, 2, "Stroke shift = %lu%%\n",
               static_cast<unsigned long>(s_mop.stroke_shift));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Balance(MopCmdContext context) {
    return MOP_ErrorPrint(context, "Obsolete: use 'set ehi tstk'");
}

u16 MPCMOP_Debug(MopCmdContext context) {
    MOP_CommandBegin(context, "plot debug", 30, 0);
    if (MOP_ArgPresent("level")) {
        // The entered level is cut to 16 bits.
        MPCCORE_Data.debug_level = static_cast<s16>(ArgS32("level"));
    }
    MOP_Printf(context, 2, "Current debug level = %ld\n",
               static_cast<long>(MPCCORE_Data.debug_level));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Edge(MopCmdContext context) {
    const bool option = OptionSet(PRD_OPT_EDGE_DETECT);
    MPCHEAD_Data* head = MPCHEAD_DataGet();
    if (MOP_ArgPresent("enable|disable")) {
        // Without the option, an enable or disable prints a message and completes with 0, leaving
        // the setting unchanged.
        if (!option) {
            MOP_CommandBegin(context, "plot edge", 30, 0);
            MOP_Printf(context, 2, "Command invalid when edge detect option disabled\n");
            return MOP_CommandComplete(context, 0);
        }
        head->edge_detection_enabled = Enabled() ? 1 : 0;
    }
    MOP_CommandBegin(context, "plot edge", 30, 0);
    MOP_Printf(context, 2, "Edge detect %senabled\n",
               On(static_cast<u8>(option && head->edge_detection_enabled != 0)));
    MDS_Arguments media{};
    // With no media on the drum one plate is assumed.
    const u8 plates = DrumMedia(&media) ? PlatesOnDrum(media) : 1;
    for (u8 plate = 1; plate <= plates; ++plate) {
        s32 position = 0;
        u8 valid = 0;
        MPCCAR_PlateEdgeGet(plate, &position, &valid);
        if (plates == 1) {
            MOP_Printf(context, 2, "Current edge position       = %y %s\n",
                       static_cast<int>(position), "mm");
        } else {
            MOP_Printf(context, 2, "Current edge position (plate %lu) = %y %s\n",
                       static_cast<unsigned long>(plate), static_cast<int>(position), "mm");
        }
    }
    // The slave's edge is shown only while slave plotting is on.
    if (s_mop.slave_mode != 0) {
        MOP_Printf(context, 2, "Current slave edge position = %y %s\n",
                   static_cast<int>(MPCCTPMS_SlaveEdgeGet()), "mm");
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_EdgePosition(MopCmdContext context) {
    const s32 position = ArgS32("edgepos");
    u8 plate = 1;
    if (MOP_ArgPresent("plateid")) {
        MDS_Arguments media{};
        // With no media the zeroed arguments give one plate, so only plate 1 passes.
        DrumMedia(&media);
        const u32 id = ArgU32("plateid");
        if (id == 0 || id > PlatesOnDrum(media)) {
            return MOP_ErrorPrint(context, "Invalid plate identifier");
        }
        plate = static_cast<u8>(id);
    }
    // Only the carriage's maximum travel bounds the position, and only from above.
    if (position > MPCCAR_DataGet()->maximum_travel) {
        return MOP_ErrorPrint(context,
                              "Specified edge position is beyond maximum carriage position");
    }
    MOP_CommandBegin(context, "plot edge position", 30, 0);
    return MOP_CommandComplete(context, MPCCAR_PlateEdgeSet(plate, position));
}

u16 MPCMOP_Focus(MopCmdContext context) {
    MPCHEAD_Data* head = MPCHEAD_DataGet();
    if (MOP_ArgPresent("learns")) {
        const u32 learns = ArgU32("learns");
        // Accepts 0 to 2 learns per plot.
        if (learns > MAX_FOCUS_LEARNS) {
            return MOP_ErrorPrint(context, "Focus learn count must be <= 2");
        }
        head->focus_learn_count_configured = static_cast<u8>(learns);
    }
    MOP_CommandBegin(context, "plot focus", 30, 0);
    MOP_Printf(context, 2, "Focus is learned at most %lu times during a plot\n",
               static_cast<unsigned long>(head->focus_learn_count_configured));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_MediaOffset(MopCmdContext context) {
    MOP_CommandBegin(context, "plot moffset", 30, 0);
    if (!OffsetsFit("subscan", "mainscan")) {
        return MOP_CommandComplete(context, MPC_ERR_INVALID_PARAM);
    }
    MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    // Same rules as the plot shift: no subscan shows the values, a missing mainscan resets it to
    // 0.
    if (MOP_ArgPresent("subscan")) {
        media->base_subscan_offset = ArgS32("subscan");
        media->base_mainscan_offset = MOP_ArgPresent("mainscan") ? ArgS32("mainscan") : 0;
    }
    MOP_Printf(context, 2, "Plot media offsets:\n");
    MOP_Printf(context, 2, "  subscan  = %y mm\n", static_cast<int>(media->base_subscan_offset));
    MOP_Printf(context, 2, "  mainscan = %y mm\n", static_cast<int>(media->base_mainscan_offset));
    return MOP_CommandComplete(context, 0);
}

// ---- Blank skipping -----------------------------------------------------------------------------

u16 MPCMOP_Skip(MopCmdContext context) {
    MOP_CommandBegin(context, "plot skip", 30, 0);
    const MPCBS_Data* bs = MPCBS_DataGet();
    MOP_Printf(context, 2, "Minimum swaths to skip: %lu, insertion swaths: %lu\n",
               static_cast<unsigned long>(bs->minimum_swaths),
               static_cast<unsigned long>(bs->insertion_swaths));
    MOP_Printf(context, 2, "Swaths skipped total: %lu, effective: %lu\n",
               static_cast<unsigned long>(bs->skipped_total),
               static_cast<unsigned long>(bs->effective));
    MOP_Printf(context, 2, "Time saved (based on effective swaths): %y sec\n",
               static_cast<int>(bs->effective * bs->seconds_per_swath * 1000.0 + 0.5));
    // The counters are shown even when skipping is off.
    if (!MPCBS_IsEnabled()) {
        MOP_Printf(context, 2, "Blank skipping is currently not enabled\n");
        return MOP_CommandComplete(context, 0);
    }
    if (bs->current_skip_count != 0) {
        MOP_Printf(context, 2, "Currently skipping - swath %lu, count %lu, learn %lu\n",
                   static_cast<unsigned long>(bs->current_skip_start),
                   static_cast<unsigned long>(bs->current_skip_count),
                   static_cast<unsigned long>(bs->learn));
    }
    u32 start = 0;
    u32 length = 0;
    // A nonzero status means there is no region; otherwise only the head region is listed,
    // numbered 1.
    if (DPC_BlankRegionHeadGet(&start, &length) != 0) {
        MOP_Printf(context, 2, "No blank skip regions!\n");
    } else {
        MOP_Printf(context, 2, "Blank skip region %lu - swath %lu, count %lu %s\n", 1ul,
                   static_cast<unsigned long>(start), static_cast<unsigned long>(length),
                   DPC_BlankRegionDoneGet() != 0 ? "(done)" : "");
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SkipAdd(MopCmdContext context) {
    MOP_CommandBegin(context, "plot skip", 30, 0);
    // The data path's status becomes the command's result.
    return MOP_CommandComplete(context, DPC_BlankRegionAdd(ArgU32("swath"), ArgU32("count")));
}

u16 MPCMOP_SkipUpdate(MopCmdContext context) {
    MOP_CommandBegin(context, "plot skip update", 30, 0);
    return MOP_CommandComplete(context, DPC_BlankRegionLengthSet(ArgU32("count")));
}

u16 MPCMOP_SkipRemove(MopCmdContext context) {
    MOP_CommandBegin(context, "plot skip remove", 30, 0);
    return MOP_CommandComplete(context, DPC_BlankRegionRemove());
}

// ---- Seams --------------------------------------------------------------------------------------

const char* SeamType(u8 type) {
    // Any other type prints "N/A " padded to four characters to keep the columns aligned.
    return type == SEAM_LANE ? "Lane" : type == SEAM_RECT ? "Rect" : "N/A ";
}

u16 MPCMOP_Seam(MopCmdContext context) {
    MOP_CommandBegin(context, "plot seam", 30, 0);
    if (MOP_ArgPresent("enable|disable")) {
        s_mop.seams_enabled = Enabled() ? 1 : 0;
    }
    MOP_Printf(context, 2, "Seams are %senabled\n", On(s_mop.seams_enabled));
    // Seams are listed 1-based, matching the numbers MPCMOP_SeamSet takes.
    if (s_mop.seam_count != 0 && s_mop.seams != nullptr) {
        MOP_Printf(context, 2, "Seam  Type   OffsetX   OffsetY     EndX      EndY\n");
        MOP_Printf(context, 2, "----  ----   -------   -------     ----      ----\n");
        for (u16 i = 0; i < s_mop.seam_count; ++i) {
            const Seam& s = s_mop.seams[i];
            MOP_Printf(context, 2, "%3lu   %s%10y%10y%10y%10y\n", static_cast<unsigned long>(i + 1),
                       SeamType(s.type), static_cast<int>(s.offset_x), static_cast<int>(s.offset_y),
                       static_cast<int>(s.end_x), static_cast<int>(s.end_y));
        }
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SeamClear(MopCmdContext context) {
    MOP_CommandBegin(context, "plot seam clear", 30, 0);
    if (s_mop.seams != nullptr) {
        // The enabled flag is kept; a plot already running reads its own copy in plot_seams.
        UTL_BufferFree(s_mop.seams);
    }
    s_mop.seams = nullptr;
    s_mop.seam_count = 0;
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SeamSet(MopCmdContext context) {
    const u32 number = ArgU32("number");
    // Seam numbers are 1-based, from 1 to 20.
    if (number < 1 || number > MAX_SEAMS) {
        return MOP_ErrorPrint(context, "Seam number out of range");
    }
    uword type = 0;
    MOP_ArgGet("rect|lane", &type);
    MOP_CommandBegin(context, "plot seam", 30, 0);
    // The table grows only to reach the new number; old rows are copied into the new buffer and
    // the old one freed. Setting seam 5 with 3 stored allocates 85 bytes and copies 51.
    if (number > s_mop.seam_count) {
        void* grown = nullptr;
        const u16 status =
            UTL_BufferFalloc(&grown, static_cast<u32>(number * sizeof(Seam)), NU_NO_SUSPEND, 0);
        // On allocation failure the old table and count stay as they were.
        if (status != 0) {
            return MOP_CommandComplete(context, status);
        }
        Seam* table = static_cast<Seam*>(grown);
        if (s_mop.seams != nullptr) {
            std::memcpy(table, s_mop.seams, s_mop.seam_count * sizeof(Seam));
            UTL_BufferFree(s_mop.seams);
        }
        s_mop.seams = table;
        s_mop.seam_count = static_cast<u16>(number);
    }
    Seam& s = s_mop.seams[number - 1];
    // Anything but the rect keyword value is stored as a lane.
    s.type = type == SEAM_RECT ? SEAM_RECT : SEAM_LANE;
    s.offset_x = ArgS32("offsetX");
    s.offset_y = ArgS32("offsetY");
    // A rectangle given without its end reads them as 0.
    const bool ends = s.type == SEAM_RECT && MOP_ArgPresent("endX");
    s.end_x = ends ? ArgS32("endX") : 0;
    s.end_y = ends ? ArgS32("endY") : 0;
    return MOP_CommandComplete(context, 0);
}

// ---- Forced failure and events
// -------------------------------------------------------------------

void FailPrint(MopCmdContext context) {
    // Shows the forced failure point from the engine's core data.
    MOP_Printf(context, 2, "%s will fail on event '%s: %s'\n", MPCCORE_Data.fail_sequence,
               MPCCORE_Data.fail_sequence, MPCCORE_Data.fail_step);
}

u16 MPCMOP_Fail(MopCmdContext context) {
    MOP_CommandBegin(context, "plot fail", 30, 0);
    // No failure point is set while fail_sequence is null.
    if (MPCCORE_Data.fail_sequence == nullptr) {
        MOP_Printf(context, 2, "No forced failure event set\n");
    } else {
        FailPrint(context);
    }
    return MOP_CommandComplete(context, 0);
}

} // namespace

// The forced-failure point named by `text` ("<sequence>: <step>", case
// ignored), or "clear"; false when the text names none.
bool MPCMOP_FailEventParse(const char* text, const char** sequence, const char** step) {
    // Over-long text is refused before any scanning.
    if (std::strlen(text) > FAIL_TEXT_MAX) {
        return false;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const char* colon = std::strchr(text, ':');
    // The sequence name is everything from the first non-blank up to the colon, blanks included,
    // so "plot : x" looks for a sequence named "plot " and finds none.
    if (colon == nullptr || colon == text) {
        return false;
    }
    const std::size_t sequence_length = static_cast<std::size_t>(colon - text);
    const char* wanted_step = colon + 1;
    while (*wanted_step == ' ' || *wanted_step == '\t') {
        ++wanted_step;
    }
    // A colon with nothing after it names no step.
    if (*wanted_step == '\0') {
        return false;
    }
    // The directory ends at a null name and each step list at a null actions pointer; unnamed
    // steps cannot be chosen.
    for (const MPC_SequenceEntry* entry = MPC_SequenceDirectory; entry->name != nullptr; ++entry) {
        if (std::strlen(entry->name) != sequence_length ||
            strncasecmp(entry->name, text, sequence_length) != 0) {
            continue;
        }
        for (const MPC_SequenceStep* s = entry->steps; s->actions != nullptr; ++s) {
            // The step must match the rest of the text ignoring case, trailing blanks included.
            if (s->name != nullptr && strcasecmp(s->name, wanted_step) == 0) {
                *sequence = entry->name;
                *step = s->name;
                // The outputs point at the directory's own strings, so they stay valid after the
                // text is gone.
                return true;
            }
        }
    }
    return false;
}

namespace {

u16 MPCMOP_FailEvent(MopCmdContext context) {
    // The text's words, joined again by single blanks.
    char text[256] = {};
    const u16 words = MOP_ArgCount("event");
    std::size_t used = 0;
    // used + 2 keeps room for a blank and the terminator before each word; each word is copied
    // with the remaining space as its limit.
    for (u16 n = 0; n < words && used + 2 < sizeof text; ++n) {
        if (n != 0) {
            text[used++] = ' ';
        }
        MOP_ArgStringGetN("event", text + used, n, static_cast<u16>(sizeof text - used));
        used = std::strlen(text);
    }
    // "clear" is matched exactly, case included, so "Clear" goes on to the parser and is refused.
    if (std::strcmp(text, "clear") == 0) {
        MOP_CommandBegin(context, "plot fail event", 30, 0);
        MPCCORE_Data.fail_sequence = nullptr;
        MPCCORE_Data.fail_step = nullptr;
        MOP_Printf(context, 2, "Forced failure event cleared\n");
        return MOP_CommandComplete(context, 0);
    }
    const char* sequence = nullptr;
    const char* step = nullptr;
    if (!MPCMOP_FailEventParse(text, &sequence, &step)) {
        return MOP_ErrorPrint(context, "Invalid event specified");
    }
    MOP_CommandBegin(context, "plot fail event", 30, 0);
    // Stored only after parsing succeeds, so an invalid event leaves the old point in place.
    MPCCORE_Data.fail_step = step;
    MPCCORE_Data.fail_sequence = sequence;
    FailPrint(context);
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Events(MopCmdContext context) {
    MOP_CommandBegin(context, "plot events", 30, 0);
    for (const MPC_SequenceEntry* entry = MPC_SequenceDirectory; entry->name != nullptr; ++entry) {
        // Only named steps are listed, the ones MPCMOP_FailEventParse can match.
        for (const MPC_SequenceStep* s = entry->steps; s->actions != nullptr; ++s) {
            if (s->name != nullptr) {
                MOP_Printf(context, 2, "%s: %s\n", entry->name, s->name);
            }
        }
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Crc(MopCmdContext context) {
    MOP_CommandBegin(context, "plot crc", 30, 0);
    MPCDP_Data* dp = MPCDP_DataGet();
    if (MOP_ArgPresent("enable|disable")) {
        dp->crc_check_forced = Enabled() ? 1 : 0;
    }
    MOP_Printf(context, 2, "Simulated raster CRC checking is %senabled\n",
               On(dp->crc_check_forced));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_CrcValue(MopCmdContext context) {
    MOP_CommandBegin(context, "plot crc value", 30, 0);
    // Without headid the master head is addressed.
    const u8 head =
        MOP_ArgPresent("headid") ? static_cast<u8>(ArgU32("headid")) : s_mop.master_head;
    return MOP_CommandComplete(context, MPC_InputRasterCrcSet(head, ArgU32("crcvalue")));
}

// ---- Slave settings -----------------------------------------------------------------------------

u16 MPCMOP_Slave(MopCmdContext context) {
    MOP_CommandBegin(context, "plot slave", 30, 0);
    MOP_Printf(context, 2, "Slave plotting is %sABLED\n", s_mop.slave_mode != 0 ? "EN" : "DIS");
    MOP_Printf(context, 2, "Slave head ID = %lu\n", static_cast<unsigned long>(s_mop.slave_head));
    if (s_mop.same_pattern != 0) {
        MOP_Printf(context, 2, "Slave pattern = same as master\n");
    } else {
        MOP_Printf(context, 2, "Slave pattern = %lu\n",
                   static_cast<unsigned long>(s_mop.slave_pattern));
        SizePrint(context, "subscan", s_mop.slave_subscan);
        SizePrint(context, "mainscan", s_mop.slave_mainscan);
    }
    if (s_mop.same_shift != 0) {
        MOP_Printf(context, 2, "Slave shift = same as master\n");
    } else {
        MOP_Printf(context, 2, "Slave shift subscan = %y mm, mainscan = %y mm\n",
                   static_cast<int>(s_mop.slave_shift_subscan),
                   static_cast<int>(s_mop.slave_shift_mainscan));
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlaveHead(MopCmdContext context) {
    const u32 id = ArgU32("headid");
    // The slave id must be above the master's and fit in a byte: with master 1, ids 2 to 255 pass.
    if (id <= s_mop.master_head || id > 0xFF) {
        return MOP_ErrorPrint(context, "Invalid slave head identifier");
    }
    MOP_CommandBegin(context, "plot slave head", 30, 0);
    s_mop.slave_head = static_cast<u8>(id);
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlaveEnable(MopCmdContext context) {
    MOP_CommandBegin(context, "plot slave", 30, 0);
    // Only the flag changes; HeadsChoose checks the slave's usability when a command runs.
    s_mop.slave_mode = Enabled() ? 1 : 0;
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_MasterEnable(MopCmdContext context) {
    MOP_CommandBegin(context, "plot master", 30, 0);
    // A disabled master is left out by HeadsChoose and reported by MPCMOP_Status.
    s_mop.master_enabled = Enabled() ? 1 : 0;
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlaveEdgePosition(MopCmdContext context) {
    MOP_CommandBegin(context, "plot slave edge position", 30, 0);
    MPCCTPMS_SlaveEdgeSet(ArgS32("microns"));
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlaveDefault(MopCmdContext context) {
    MOP_CommandBegin(context, "plot slave default", 30, 0);
    // Returns the slave to the master's pattern and sizes; the stored sizes go back to fit to the
    // media.
    s_mop.same_pattern = 1;
    s_mop.slave_pattern = 0;
    s_mop.slave_subscan = 0;
    s_mop.slave_mainscan = 0;
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlavePattern(MopCmdContext context) {
    const u32 pattern = ArgU32("patternid");
    if (pattern > MAX_PATTERN) {
        return MOP_ErrorPrint(context, "Test pattern number out of range");
    }
    const s32 subscan = MOP_ArgPresent("subscan") ? ArgS32("subscan") : 0;
    const s32 mainscan = MOP_ArgPresent("mainscan") ? ArgS32("mainscan") : 0;
    // Absent sizes stay 0, meaning fit to the media; given ones must be positive.
    if (MOP_ArgPresent("subscan") && subscan <= 0) {
        return MOP_ErrorPrint(context, "Subscan size must be > 0");
    }
    if (MOP_ArgPresent("mainscan") && mainscan <= 0) {
        return MOP_ErrorPrint(context, "Mainscan size must be > 0");
    }
    MOP_CommandBegin(context, "plot slave pattern", 30, 0);
    s_mop.same_pattern = 0;
    s_mop.slave_pattern = static_cast<u8>(pattern);
    s_mop.slave_subscan = static_cast<u32>(subscan);
    s_mop.slave_mainscan = static_cast<u32>(mainscan);
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlaveShiftDefault(MopCmdContext context) {
    MOP_CommandBegin(context, "plot slave shift default", 30, 0);
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // Copies the master's current shift; with same_shift set, later master shifts follow
    // automatically.
    s_mop.same_shift = 1;
    s_mop.slave_shift_subscan = image->own_subscan_shift;
    s_mop.slave_shift_mainscan = image->own_mainscan_shift;
    MPCCTPMS_SlavePlotShiftSet(s_mop.slave_shift_subscan, s_mop.slave_shift_mainscan);
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_SlaveShift(MopCmdContext context) {
    MOP_CommandBegin(context, "plot slave shift", 30, 0);
    // subscan is required by its row and mainscan defaults to 0; clearing same_shift stops later
    // master shifts from following.
    if (!OffsetsFit("subscan", "mainscan")) {
        return MOP_CommandComplete(context, MPC_ERR_INVALID_PARAM);
    }
    s_mop.same_shift = 0;
    s_mop.slave_shift_subscan = ArgS32("subscan");
    s_mop.slave_shift_mainscan = MOP_ArgPresent("mainscan") ? ArgS32("mainscan") : 0;
    MPCCTPMS_SlavePlotShiftSet(s_mop.slave_shift_subscan, s_mop.slave_shift_mainscan);
    return MOP_CommandComplete(context, 0);
}

// ---- Resolution modes ---------------------------------------------------------------------------

u16 MPCMOP_Mode(MopCmdContext context) {
    MOP_CommandBegin(context, "mode", 30, 0);
    // Head data is updated before the head's image DPI is read below.
    MPCHEAD_HeadNvsUpdate(nullptr, 0);
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    MOP_Printf(context, 2, "Current Mode (mainscan by subscan) = %lu by %lu DPI\n",
               static_cast<unsigned long>(image->input_mainscan_dpi),
               static_cast<unsigned long>(image->input_subscan_dpi));
    MOP_Printf(context, 2, "                 output resolution = %y by %y DPI\n",
               static_cast<int>(image->output_mainscan_dpi),
               static_cast<int>(image->output_subscan_dpi));
    MOP_Printf(context, 2, "-------------------------------------------\n");
    MOP_Printf(context, 2, "Available Modes\n");
    MOP_Printf(context, 2, "-------------------------------------------\n");
    const u32 head_dpi = MPCHEAD_DataGet()->image_dpi;
    // seen holds the resolution pairs already listed, so a mode repeating an earlier pair is
    // skipped while later modes keep their own numbers.
    u16 seen[MPCIMAGE_MODES][2] = {};
    u8 shown = 0;
    for (u8 mode = 0; mode < MPCIMAGE_MODES; ++mode) {
        u16 mainscan = 0;
        u16 subscan = 0;
        // The list stops at the first mode that cannot be read or has a zero resolution.
        if (MPCIMAGE_ResolutionModeGet(mode, &mainscan, &subscan) != 0 || mainscan == 0 ||
            subscan == 0) {
            break;
        }
        bool repeated = false;
        for (u8 i = 0; i < shown; ++i) {
            repeated = repeated || (seen[i][0] == mainscan && seen[i][1] == subscan);
        }
        if (repeated) {
            continue;
        }
        seen[shown][0] = mainscan;
        seen[shown][1] = subscan;
        ++shown;
        MPCIMAGE_Data probe{};
        // A scratch image record is set to the mode only to learn its replication, leaving the
        // live settings alone.
        MPCIMAGE_ResolutionModeSet(&probe, mainscan, 0, subscan);
        const u32 replication = probe.subscan_duplicate != 0 ? probe.subscan_duplicate : 1;
        const u32 mreplication = probe.mainscan_duplicate != 0 ? probe.mainscan_duplicate : 1;
        // A mode is valid only when its subscan resolution times its replication equals the head's
        // DPI: 1200 with replication 2 matches a 2400 DPI head.
        if (subscan * replication != head_dpi) {
            MOP_Printf(context, 2,
                       "  %2d: %lu by %lu %s (invalid -- subscan output %lu does not match head)\n",
                       mode + 1, static_cast<unsigned long>(mainscan),
                       static_cast<unsigned long>(subscan), "DPI",
                       static_cast<unsigned long>(subscan * replication));
        } else if (replication > 1 || mreplication > 1) {
            // Replicated modes also show the output resolution they produce.
            MOP_Printf(context, 2, "  %2d: %lu by %lu %s (output resolution is %lu by %lu)\n",
                       mode + 1, static_cast<unsigned long>(mainscan),
                       static_cast<unsigned long>(subscan), "DPI",
                       static_cast<unsigned long>(mainscan * mreplication),
                       static_cast<unsigned long>(subscan * replication));
        } else {
            MOP_Printf(context, 2, "  %2d: %lu by %lu %s\n", mode + 1,
                       static_cast<unsigned long>(mainscan), static_cast<unsigned long>(subscan),
                       "DPI");
        }
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_ModeNumber(MopCmdContext context) {
    const u32 number = ArgU32("number");
    u16 mainscan = 0;
    u16 subscan = 0;
    // Numbers are 1-based; the mode must be readable with a nonzero mainscan, otherwise it is out
    // of range.
    if (number == 0 || number > MPCIMAGE_MODES ||
        MPCIMAGE_ResolutionModeGet(static_cast<u8>(number - 1), &mainscan, &subscan) != 0 ||
        mainscan == 0) {
        return MOP_ErrorPrint(context, "Mode number out of range");
    }
    MOP_CommandBegin(context, "mode", 30, 0);
    return MOP_CommandComplete(
        context, MPCIMAGE_ResolutionModeSet(MPCIMAGE_DataGet(), mainscan, 0, subscan));
}

u16 MPCMOP_ModeDpi(MopCmdContext context) {
    MOP_CommandBegin(context, "mode dpi", 30, 0);
    const u32 mainscan = ArgU32("mainscan");
    const u32 subscan = MOP_ArgPresent("subscan") ? ArgU32("subscan") : DEFAULT_SUBSCAN_DPI;
    // Both resolutions must fit the setter's 16 bits.
    if (mainscan > 0xFFFF || subscan > 0xFFFF) {
        return MOP_CommandComplete(context, MPC_ERR_MODE_RANGE);
    }
    return MOP_CommandComplete(context, MPCIMAGE_ResolutionModeSet(MPCIMAGE_DataGet(),
                                                                   static_cast<u16>(mainscan), 0,
                                                                   static_cast<u16>(subscan)));
}

u16 MPCMOP_ModeVmr(MopCmdContext context) {
    MOP_CommandBegin(context, "mode vmr", 30, 0);
    const u32 mainscan = ArgU32("mainscan");
    const u32 real = ArgU32("realmainscan");
    MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // The rendered mainscan must be 1 to 65535 and the output nonzero; the subscan stays at the
    // current mode's.
    if (mainscan == 0 || mainscan > 0xFFFF || real == 0) {
        return MOP_CommandComplete(context, MPC_ERR_MODE_RANGE);
    }
    return MOP_CommandComplete(
        context, MPCIMAGE_ResolutionModeSet(image, static_cast<u16>(mainscan), real,
                                            static_cast<u16>(image->input_subscan_dpi)));
}

// ---- PLL, newline, patterns ---------------------------------------------------------------------

u16 MPCMOP_Pll(MopCmdContext context) {
    MOP_CommandBegin(context, "pll", 30, 0);
    MOP_Printf(context, 2, "The PLL is %s\n", MPCPLL_DataGet()->enabled != 0 ? "ON" : "OFF");
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_PllSet(MopCmdContext context) {
    MOP_CommandBegin(context, "pll", 30, 0);
    uword on = 0;
    MOP_ArgGet("on|off", &on);
    // On success the handler returns 0 without completing, having passed the context to the PLL
    // call.
    const u16 status = on != 0 ? MPCPLL_ConsoleEnable(context) : MPCPLL_ConsoleDisable(context);
    return status != 0 ? MOP_CommandComplete(context, status) : 0;
}

u16 MPCMOP_PllStats(MopCmdContext context) {
    MOP_CommandBegin(context, "pll stats", 30, 0);
    const u32 samples = MOP_ArgPresent("samples") ? ArgU32("samples") : DEFAULT_PLL_SAMPLES;
    s32 error = 0;
    s32 phase = 0;
    u32 tach = 0;
    u32 ticks = 0;
    u32 speed = 0;
    u32 interval = 0;
    // Sample 0 is read first only to learn whether any samples exist.
    if (!MPCPLL_SampleGet(0, &error, &phase, &tach, &ticks, &speed, &interval)) {
        MOP_Printf(context, 2, "No samples available\n");
        return MOP_CommandComplete(context, 0);
    }
    MOP_Printf(context, 2, "PLL Statistics\n");
    MOP_Printf(context, 2, "The following data is displayed most recent sample first\n");
    MOP_Printf(context, 2,
               "Sample    Error     Phase     TachA     NTU Clk   Drum Speed     Sample Time\n");
    MOP_Printf(context, 2,
               "        (microns)   Error     Pulses     Ticks      (RPM)       (milliseconds)\n");
    MOP_Printf(context, 2, "%s\n",
               "------------------------------------------------------------------------------");
    // Stops after the requested count or at the first unavailable sample; the index is capped at
    // 0xFFFF for the 16-bit getter.
    for (u32 i = 0; i < samples && i <= 0xFFFF; ++i) {
        if (!MPCPLL_SampleGet(static_cast<u16>(i), &error, &phase, &tach, &ticks, &speed,
                              &interval)) {
            break;
        }
        MOP_Printf(context, 2, "%4lu %10y %8ld %9lu  %10lu  %10y     %10y\n",
                   static_cast<unsigned long>(i), static_cast<int>(error), static_cast<long>(phase),
                   static_cast<unsigned long>(tach), static_cast<unsigned long>(ticks),
                   static_cast<int>(speed), static_cast<int>(interval));
    }
    return MOP_CommandComplete(context, 0);
}

u16 MPCMOP_Newline(MopCmdContext context) {
    MOP_CommandBegin(context, "nl", 30, 0);
    const s32 offset = ArgS32("offset");
    const s32 width = ArgS32("width");
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    MOP_Printf(context, 2, "Newline offset = %lu %s, width = %ld %s\n",
               static_cast<unsigned long>(offset), "mm", static_cast<long>(width), "mm");
    // Both go on in microns: a value that does not fit is refused.
    constexpr s32 MM_MAX = 0x7FFFFFFF / 1000;
    // MM_MAX is 2147483 mm, so both values go to microns as at most 2147483000, inside s32.
    if (offset < 0 || offset > MM_MAX || width < 0 || width > MM_MAX) {
        return MOP_CommandComplete(context, MPC_ERR_INVALID_PARAM);
    }
    // The offset becomes subpixels at the head's DPI, is scaled by 4096 in 64 bits, and is refused
    // if it falls outside 0 to 0xFFFFFFFF.
    const s64 start =
        s64{4096} * MPCUTIL_MicronsToSubpixels(offset * 1000, MPCHEAD_DataGet()->image_dpi);
    // The width becomes pixels at the input mainscan DPI, aligned to 32 unless gapless.
    const s32 pixels = MPCUTIL_MicronsToPixelsAligned(
        width * 1000, static_cast<u32>(image->input_mainscan_dpi), s_mop.gapless != 0 ? 0 : 32);
    if (start < 0 || start > s64{0xFFFFFFFF} || pixels < 0) {
        return MOP_CommandComplete(context, MPC_ERR_INVALID_PARAM);
    }
    return MOP_CommandComplete(context, MPCGC_MainscanWindowSet(image->mainscan_duplicate,
                                                                static_cast<u32>(start),
                                                                static_cast<u32>(pixels)));
}

u16 MPCMOP_ListPattern(MopCmdContext context) {
    MOP_CommandBegin(context, "list pattern", 30, 0);
    if (!MOP_ArgPresent("number")) {
        MOP_Printf(context, 2, "Available Test patterns:\n");
        // Entries are listed until the getter reports an error.
        for (u16 i = 0;; ++i) {
            u16 id = 0;
            const char* title = nullptr;
            if (DPC_TestPatternEntryGet(i, &id, &title) != 0) {
                break;
            }
            MOP_Printf(context, 2, "  %3u: %s\n", static_cast<unsigned>(id),
                       title != nullptr ? title : "");
        }
        return MOP_CommandComplete(context, 0);
    }
    const u32 number = ArgU32("number");
    // Numbers above 151 are refused, as in MPCMOP_PlotPattern.
    if (number > MAX_PATTERN) {
        return MOP_CommandComplete(context, 33701, "Test pattern number out of range");
    }
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const u16 status = DPC_TestPatternSetup(
        context, static_cast<u16>(number), MPCHEAD_DataGet()->stroke_width,
        static_cast<u16>(image->input_mainscan_dpi), static_cast<u16>(image->input_subscan_dpi));
    return MOP_CommandComplete(context, status);
}

// ---- Command records ----------------------------------------------------------------------------

constexpr u8 FLD = MOP_ACCESS_FIELD;
// Access levels given to each row below: field, expert and developer; OPT marks a row as optional.
constexpr u8 EXP = MOP_ACCESS_EXPERT;
constexpr u8 DEV = MOP_ACCESS_DEVELOPER;
constexpr u8 OPT = MOP_OPTIONAL;

// Keyword values are SEAM_RECT and SEAM_LANE, read back through "rect|lane" by MPCMOP_SeamSet.
constexpr MopArgKeyword SEAM_TYPES[] = {{"rect", "Rectangle", SEAM_RECT},
                                        {"lane", "Lane", SEAM_LANE}};
constexpr MopArgDescriptor SEAM_TYPE = MOP_KEYWORD_LIST("seam type", SEAM_TYPES);

// An optional row can be passed over to its children: a row whose children
// read it is not optional, or its handler asks whether it was given.
// clang-format off
constexpr MopCmdNode MPCMOP_Commands[] = {
    MOP_KEY(1, "plot", FLD, MPCMOP_Status, "Plot engine commands"),
    MOP_KEY(2,   "init", FLD, MPCMOP_PlotInit, "Initialize the plot engine"),
    MOP_KEY(2,   "pattern", FLD, nullptr, "Plot a test pattern", 0, OnMaster),
    MOP_ARG(3,     "patternid", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_PlotPattern, "Test pattern number", 0, OnMaster),
    MOP_ARG(4,       "subscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_PlotPattern, "Subscan size (mm)", OPT, OnMaster),
    MOP_ARG(5,         "mainscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_PlotPattern, "Mainscan size (mm)", OPT, OnMaster),
    MOP_KEY(6,           "plate", FLD, nullptr, "Plate", OPT, DualPlate),
    MOP_ARG(7,             "plateid", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_PlotPattern, "Plate identifier", 0, DualPlate),
    MOP_KEY(4,       "plate", FLD, nullptr, "Plate", OPT, DualPlate),
    MOP_ARG(5,         "plateid", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_PlotPattern, "Plate identifier", 0, DualPlate),
    MOP_KEY(2,   "stop", FLD, MPCMOP_PlotStop, "Stop the running plot"),
    MOP_KEY(2,   "shift", FLD, MPCMOP_Shift, "Global plot shift", 0, OnMaster),
    MOP_ARG(3,     "subscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_Shift, "Subscan shift (mm)", OPT, OnMaster),
    MOP_ARG(4,       "mainscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_Shift, "Mainscan shift (mm)", OPT, OnMaster),
    MOP_KEY(2,   "scale", FLD, MPCMOP_Scale, "Global plot scale", 0, OnMaster),
    MOP_ARG(3,     "subscan", MOP_INTEGER, FLD, MPCMOP_Scale, "Subscan scale (ppm)", OPT, OnMaster),
    MOP_ARG(4,       "mainscan", MOP_INTEGER, FLD, MPCMOP_Scale, "Mainscan scale (ppm)", OPT, OnMaster),
    MOP_KEY(2,   "ortho", EXP, MPCMOP_Ortho, "Orthogonal adjustment", 0, OnMaster),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Ortho, "Enable or disable", OPT, OnMaster),
    MOP_KEY(2,   "gc", EXP, MPCMOP_Gc, "Geometric correction switches", 0, OnMaster),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Gc, "Enable or disable all", OPT, OnMaster),
    MOP_KEY(3,     "tempcomp", EXP, nullptr, "Temperature compensation", OPT, OnMaster),
    MOP_ARG(4,       "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Gc, "Enable or disable", 0, OnMaster),
    MOP_KEY(3,     "rotation", EXP, nullptr, "Rotation and ortho adjust", OPT, OnMaster),
    MOP_ARG(4,       "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Gc, "Enable or disable", 0, OnMaster),
    MOP_KEY(3,     "scaling", EXP, nullptr, "Scaling adjustment", OPT, OnMaster),
    MOP_ARG(4,       "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Gc, "Enable or disable", 0, OnMaster),
    MOP_KEY(2,   "gapless", EXP, MPCMOP_Gapless, "Gapless test plots", 0, OnMaster),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Gapless, "Enable or disable", OPT, OnMaster),
    MOP_KEY(2,   "series", EXP, MPCMOP_Series, "Series of plots", 0, OnMaster),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Series, "Enable or disable", OPT, OnMaster),
    MOP_KEY(3,     "gap", EXP, nullptr, "Inter-plot gap", OPT, OnMaster),
    MOP_ARG(4,       "spacing", MOP_UNSIGNED_INTEGER, EXP, MPCMOP_SeriesGap, "Gap (mm)", 0, OnMaster),
    MOP_KEY(3,     "drumspin", EXP, nullptr, "Leave the drum spinning between plots", OPT, OnMaster),
    MOP_ARG(4,       "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_SeriesDrumSpin, "Enable or disable", 0, OnMaster),
    MOP_KEY(2,   "stroke", EXP, MPCMOP_Stroke, "Stroke shift", 0, OnMaster),
    MOP_ARG(3,     "shift", MOP_UNSIGNED_INTEGER, EXP, MPCMOP_Stroke, "Stroke shift (percent)", OPT, OnMaster),
    MOP_KEY(2,   "balance", EXP, MPCMOP_Balance, "Obsolete"),
    MOP_ARG(3,     "interval", MOP_UNSIGNED_INTEGER, EXP, MPCMOP_Balance, "Obsolete", OPT),
    MOP_KEY(2,   "debug", EXP, MPCMOP_Debug, "Plot engine debug level"),
    MOP_ARG(3,     "level", MOP_INTEGER, EXP, MPCMOP_Debug, "Debug level", OPT),
    MOP_KEY(2,   "edge", FLD, MPCMOP_Edge, "Edge detection", 0, OnMaster),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, EXP, MPCMOP_Edge, "Enable or disable", OPT, OnMaster),
    MOP_KEY(3,     "position", EXP, nullptr, "Effective edge position", OPT, OnMaster),
    MOP_ARG(4,       "edgepos", MOP_PSEUDO_FLOAT, EXP, MPCMOP_EdgePosition, "Edge position (mm)", 0, OnMaster),
    MOP_KEY(5,         "plate", FLD, nullptr, "Plate", OPT, DualPlate),
    MOP_ARG(6,           "plateid", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_EdgePosition, "Plate identifier", 0, DualPlate),
    MOP_KEY(2,   "headtest", EXP, MPCMOP_HeadTest, "Spin the drum and lock the PLL for a head test", 0, OnMaster),
    MOP_ARG(3,     "mainscan", MOP_PSEUDO_FLOAT, EXP, MPCMOP_HeadTest, "Mainscan size (mm)", OPT, OnMaster),
    MOP_KEY(2,   "slave", FLD, MPCMOP_Slave, "Slave head settings", 0, DualHead),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, FLD, MPCMOP_SlaveEnable, "Enable or disable", OPT, DualHead),
    MOP_KEY(3,     "head", EXP, nullptr, "Slave head identifier", OPT, DualHead),
    MOP_ARG(4,       "headid", MOP_UNSIGNED_INTEGER, EXP, MPCMOP_SlaveHead, "Head identifier", 0, DualHead),
    MOP_KEY(3,     "edge", EXP, nullptr, "Slave edge", OPT, DualHead),
    MOP_KEY(4,       "position", EXP, nullptr, "Effective slave edge position", 0, DualHead),
    MOP_ARG(5,         "microns", MOP_INTEGER, EXP, MPCMOP_SlaveEdgePosition, "Position (microns)", 0, DualHead),
    MOP_KEY(3,     "default", FLD, MPCMOP_SlaveDefault, "Slave plots the master's pattern", OPT, DualHead),
    MOP_KEY(3,     "pattern", FLD, nullptr, "Slave test pattern", OPT, DualHead),
    MOP_ARG(4,       "patternid", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_SlavePattern, "Pattern", 0, DualHead),
    MOP_ARG(5,         "subscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_SlavePattern, "Subscan size (mm)", OPT, DualHead),
    MOP_ARG(6,           "mainscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_SlavePattern, "Mainscan size (mm)", OPT, DualHead),
    MOP_KEY(3,     "shift", FLD, nullptr, "Slave plot shift", OPT, DualHead),
    MOP_KEY(4,       "default", FLD, MPCMOP_SlaveShiftDefault, "Same shift as the master", 0, DualHead),
    MOP_ARG(4,       "subscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_SlaveShift, "Subscan shift (mm)", 0, DualHead),
    MOP_ARG(5,         "mainscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_SlaveShift, "Mainscan shift (mm)", OPT, DualHead),
    MOP_KEY(2,   "master", FLD, nullptr, "Master head", 0, DualHead),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, FLD, MPCMOP_MasterEnable, "Enable or disable", 0, DualHead),
    MOP_KEY(2,   "focus", EXP, MPCMOP_Focus, "Focus learning", 0, OnMaster),
    MOP_ARG(3,     "learns", MOP_UNSIGNED_INTEGER, EXP, MPCMOP_Focus, "Focus learns per plot", OPT, OnMaster),
    MOP_KEY(2,   "moffset", EXP, MPCMOP_MediaOffset, "Plot media offsets", 0, OnMaster),
    MOP_ARG(3,     "subscan", MOP_PSEUDO_FLOAT, EXP, MPCMOP_MediaOffset, "Subscan offset (mm)", OPT, OnMaster),
    MOP_ARG(4,       "mainscan", MOP_PSEUDO_FLOAT, EXP, MPCMOP_MediaOffset, "Mainscan offset (mm)", OPT, OnMaster),
    MOP_KEY(2,   "reset", DEV, MPCMOP_PlotReset, "End the running sequence"),
    MOP_KEY(2,   "skip", DEV, MPCMOP_Skip, "Blank skipping", 0, BlankSkipping),
    MOP_ARG(3,     "swath", MOP_UNSIGNED_INTEGER, DEV, nullptr, "Swath", 0, BlankSkipping),
    MOP_ARG(4,       "count", MOP_UNSIGNED_INTEGER, DEV, MPCMOP_SkipAdd, "Swaths", 0, BlankSkipping),
    MOP_KEY(3,     "update", DEV, nullptr, "Update the first region", OPT, BlankSkipping),
    MOP_ARG(4,       "count", MOP_UNSIGNED_INTEGER, DEV, MPCMOP_SkipUpdate, "Swaths", 0, BlankSkipping),
    MOP_KEY(3,     "remove", DEV, MPCMOP_SkipRemove, "Remove the first region", OPT, BlankSkipping),
    MOP_KEY(2,   "seam", DEV, MPCMOP_Seam, "Seams of test plots"),
    MOP_KEY(3,     "clear", DEV, MPCMOP_SeamClear, "Remove every seam", OPT),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, DEV, MPCMOP_Seam, "Enable or disable", OPT),
    MOP_ARG(3,     "number", MOP_UNSIGNED_INTEGER, DEV, nullptr, "Seam number (1-20)"),
    MOP_ARG(4,       "rect|lane", SEAM_TYPE, DEV, nullptr, "Seam type"),
    MOP_ARG(5,         "offsetX", MOP_PSEUDO_FLOAT, DEV, nullptr, "Offset X (mm)"),
    MOP_ARG(6,           "offsetY", MOP_PSEUDO_FLOAT, DEV, MPCMOP_SeamSet, "Offset Y (mm)"),
    MOP_ARG(7,             "endX", MOP_PSEUDO_FLOAT, DEV, nullptr, "End X (mm)", OPT),
    MOP_ARG(8,               "endY", MOP_PSEUDO_FLOAT, DEV, MPCMOP_SeamSet, "End Y (mm)"),
    MOP_KEY(2,   "fail", DEV, MPCMOP_Fail, "Forced failure point"),
    MOP_ARG(3,     "event", MOP_STRING, DEV, MPCMOP_FailEvent, "Sequence: step, or clear", OPT | MOP_CONTINUATION),
    MOP_KEY(2,   "events", DEV, MPCMOP_Events, "List the steps of every sequence"),
    MOP_KEY(2,   "crc", DEV, MPCMOP_Crc, "Simulated raster CRC checking"),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, DEV, MPCMOP_Crc, "Enable or disable", OPT, OnMaster),
    MOP_KEY(3,     "value", DEV, nullptr, "Input raster CRC", OPT),
    MOP_ARG(4,       "crcvalue", MOP_HEXADECIMAL, DEV, MPCMOP_CrcValue, "CRC"),
    MOP_ARG(5,         "headid", MOP_UNSIGNED_8, DEV, MPCMOP_CrcValue, "Head identifier", OPT, DualHead),
    MOP_KEY(1, "mode", FLD, MPCMOP_Mode, "Resolution modes", 0, OnMaster),
    MOP_ARG(2,   "number", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_ModeNumber, "Mode number", OPT, OnMaster),
    MOP_KEY(2,   "dpi", FLD, nullptr, "Mode by resolution", OPT, OnMaster),
    MOP_ARG(3,     "mainscan", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_ModeDpi, "Mainscan DPI", 0, OnMaster),
    MOP_ARG(4,       "subscan", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_ModeDpi, "Subscan DPI", OPT, OnMaster),
    MOP_KEY(2,   "vmr", FLD, nullptr, "Variable mainscan resolution", OPT, OnMaster),
    MOP_ARG(3,     "mainscan", MOP_UNSIGNED_INTEGER, FLD, nullptr, "Rendered mainscan DPI", 0, OnMaster),
    MOP_ARG(4,       "realmainscan", MOP_POSITIVE_PSEUDO_FLOAT, FLD, MPCMOP_ModeVmr, "Output mainscan DPI", 0, OnMaster),
    MOP_KEY(1, "edge", FLD, nullptr, "Edge detection"),
    MOP_KEY(2,   "test", FLD, MPCMOP_EdgeTest, "Find the media edge", 0, OnMaster),
    MOP_KEY(3,     "plate", FLD, nullptr, "Plate", OPT, DualPlate),
    MOP_ARG(4,       "plateid", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_EdgeTest, "Plate identifier", 0, DualPlate),
    MOP_KEY(3,     "mainscan", FLD, MPCMOP_MainscanEdgeTest, "Find the mainscan edge", OPT, OnMaster),
    MOP_KEY(2,   "stop", FLD, MPCMOP_EdgeStop, "Stop the edge test", 0, OnMaster),
    MOP_KEY(1, "stroke", FLD, nullptr, "Stroke table"),
    MOP_KEY(2,   "cal", FLD, MPCMOP_StrokeCal, "Stroke calibration", 0, OnMaster),
    MOP_KEY(1, "pll", EXP, MPCMOP_Pll, "Phase lock loop"),
    MOP_ARG(2,   "on|off", MOP_ON_OFF, EXP, MPCMOP_PllSet, "On or off", OPT),
    MOP_KEY(2,   "stats", EXP, MPCMOP_PllStats, "PLL statistics", OPT),
    MOP_ARG(3,     "samples", MOP_UNSIGNED_16, EXP, MPCMOP_PllStats, "Samples", OPT),
    MOP_KEY(1, "nl", EXP, nullptr, "Newline window"),
    MOP_ARG(2,   "offset", MOP_INTEGER, EXP, nullptr, "Offset (mm)"),
    MOP_ARG(3,     "width", MOP_INTEGER, EXP, MPCMOP_Newline, "Width (mm)"),
    MOP_KEY(1, "list", FLD, nullptr, "Display system information listings"),
    MOP_KEY(2,   "pattern", FLD, MPCMOP_ListPattern, "Available test patterns", 0, OnMaster),
    MOP_ARG(3,     "number", MOP_UNSIGNED_INTEGER, FLD, MPCMOP_ListPattern, "Pattern", OPT, OnMaster),
    MOP_KEY(1, "head", FLD, nullptr, "Exposure head commands"),
    MOP_KEY(2,   "position", FLD, nullptr, "Position the head relative to the media edge", 0, OnMaster),
    MOP_ARG(3,     "subscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_HeadPosition, "Subscan offset (mm)", 0, OnMaster),
    MOP_ARG(4,       "mainscan", MOP_PSEUDO_FLOAT, FLD, MPCMOP_HeadPosition, "Mainscan offset (mm)", OPT, OnMaster),
};
// clang-format on

// The two test image records, each with its semaphore.
MIC_ImageParams* RecordCreate(const char* name, const char* failure) {
    // Allocated without suspending; failure is fatal with a boot restart, so callers never see a
    // null record.
    void* memory = nullptr;
    if (UTL_BufferFalloc(&memory, sizeof(MIC_ImageParams), NU_NO_SUSPEND, 0xAA) != 0 ||
        memory == nullptr) {
        ERR_FatalErrorAt(MPC_ERR_RESOURCE, ERR_RESTART_BOOT, failure, PLACE, __LINE__);
    }
    MIC_ImageParams* record = static_cast<MIC_ImageParams*>(memory);
    // The semaphore lives inside the record, with a count of 1 and FIFO order.
    const STATUS status = NU_Create_Semaphore(&record->semaphore, name, 1, NU_FIFO);
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_BOOT, failure, PLACE, __LINE__);
    }
    return record;
}

} // namespace

u16 MPCMOP_Initialize() {
    // Console state starts from its defaults before the records are created and the commands
    // registered.
    s_mop = MopState{};
    s_mop.records[0] = RecordCreate("MPCMSEM1", "Cannot create MOP semaphore 1 for MPC");
    s_mop.records[1] = RecordCreate("MPCMSEM2", "Cannot create MOP semaphore 2 for MPC");
    // The command table is registered before the master id is read.
    MOP_NodesRegister(MPCMOP_Commands, sizeof MPCMOP_Commands);
    u8 master = 0;
    // Without a master id the system restarts from boot.
    if (CTP_MasterHeadIdGet(0, &master) != 0) {
        ERR_FatalErrorAt(MPC_ERR_RESOURCE, ERR_RESTART_BOOT, "Cannot find head ID for master",
                         PLACE, __LINE__);
    }
    s_mop.master_head = master;
    // The slave keeps its own id (2): the product's getter names the
    // master's, which would address slave commands to the master.
    s_mop.slave_head = 2;
    return 0;
}

// Gives other code the slave id that the console commands address.
u8 MPCMOP_SlaveHeadIdGet() {
    return s_mop.slave_head;
}
