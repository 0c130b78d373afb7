// Media module: its record, start-up, start and step actions. It takes the
// media settings of a plot from the media slots and the plot request, keeps
// a "plotted" flag per plate on the drum and measures the plate's subscan
// length from its two edges.

#include <utility>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

// Media thickness and size before the first plot, microns.
constexpr u16 MPCMEDIA_THICKNESS_DEFAULT = 305;
// These are the nominal media size in microns (660 mm mainscan by 762 mm subscan) that
// MPCMEDIA_Start puts in the record. The subscan value also seeds measured_subscan_length until
// MPCMEDIA_MeasurementSet runs.
constexpr s32 MPCMEDIA_MAINSCAN_DEFAULT = 660000;
constexpr s32 MPCMEDIA_SUBSCAN_DEFAULT = 762000;

// This is code 38138 in the MPC error list ("Invalid media stack identifier %u specified").
// ERR_ParamErrorCreate fills the %u with the rejected plate number.
constexpr u16 MPCMEDIA_ERR_STACK = 38138;
// This is the media type that, together with side A, makes MPCMEDIA_IsMeasurementRequired answer
// yes.
constexpr u32 MPCMEDIA_BLUELINE = 18;
constexpr s32 MPCMEDIA_SIDE_A = 1;

// s_media is the module's record. MPCMEDIA_DataGet returns it, and MPCMEDIA_Start publishes it
// under MPC_DIR_MEDIA after resetting it.
MPCMEDIA_Data s_media;
// s_descriptor is the module's own descriptor. MPCMEDIA_Start points the record at it only while
// the record has no descriptor yet.
MPI_MediaDescriptor s_descriptor;
// The plotted flags, allocated for the plates the drum holds.
u8* s_plotted;
// s_plates is the number of plates that the plotted flags cover. It stays 1 until
// MPCMEDIA_Initialize reads the drum's count, and it bounds every plate number that
// MPCMEDIA_PlateValid accepts.
u8 s_plates = 1;

// UL widens a u32 to unsigned long, so that each %lu argument passed through VBS_Printf's variable
// arguments has the width that the format expects.
unsigned long UL(u32 value) {
    return value;
}

const MIC_ImageParams* MPCMEDIA_Request() {
    // The plot request is read from the module directory each time. ParametersSet rejects a null
    // result before using it.
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

// Makes a media number current in the record's descriptor.
u16 MPCMEDIA_DescriptorMediaSet(u32 media) {
    // RequestApply treats MPI_ERR_BLANK_NAME from this call as an undefined slot and any other
    // nonzero status as an error.
    return MPI_MediaSet(media, s_media.descriptor);
}

// The margins and clamp shadows are reread from the product settings. If either read fails, only
// that pair falls back to zero.
void MPCMEDIA_MarginsRead() {
    u32 leading = 0;
    u32 trailing = 0;
    if (PRD_EdgeMarginsGet(&leading, &trailing) != 0) {
        leading = 0;
        trailing = 0;
    }
    s_media.leading_edge_margin = static_cast<s32>(leading);
    s_media.trailing_edge_margin = static_cast<s32>(trailing);
    if (PRD_ClampShadowsGet(&leading, &trailing) != 0) {
        leading = 0;
        trailing = 0;
    }
    s_media.leading_clamp_shadow = static_cast<s32>(leading);
    s_media.trailing_clamp_shadow = static_cast<s32>(trailing);
    const MPCGC_Data* gc = MPCGC_DataGet();
    // With the clamp direction reversed, leading and trailing swap. For example, margins 5000 and
    // 3000 become leading 3000 and trailing 5000, and the shadows swap the same way.
    if (gc != nullptr && gc->clamp_direction_reversed != 0) {
        std::swap(s_media.leading_edge_margin, s_media.trailing_edge_margin);
        std::swap(s_media.leading_clamp_shadow, s_media.trailing_clamp_shadow);
    }
}

// The media's settings as the plot uses them, at service level.
void MPCMEDIA_Print() {
    // The descriptor is used without a null check. ParametersSet calls this only after rejecting a
    // null descriptor.
    const MPI_MediaDescriptor* d = s_media.descriptor;
    constexpr u16 V = MPC_VBS_SERVICE;
    // MIMID and carrier thickness are printed only when they are nonzero. Every other line is
    // always printed.
    if (d->mimid != 0) {
        VBS_Printf(V, "MIMID                      = %lu\n", UL(d->mimid));
    }
    if (s_media.carrier_thickness != 0) {
        VBS_Printf(V, "Carrier thickness          = %lu %s\n", UL(s_media.carrier_thickness),
                   "microns");
    }
    VBS_Printf(V, "Media thickness            = %lu %s\n", UL(s_media.thickness), "microns");
    VBS_Printf(V, "Media mainscan length      = %lu %s\n", UL(s_media.mainscan_length), "microns");
    VBS_Printf(V, "Media subscan length       = %lu %s\n", UL(s_media.subscan_length), "microns");
    VBS_Printf(V, "Media total mainscan offset= %ld %s\n",
               static_cast<long>(s_media.total_mainscan_offset), "microns");
    VBS_Printf(V, "Media total subscan offset = %ld %s\n",
               static_cast<long>(s_media.total_subscan_offset), "microns");
    VBS_Printf(V, "Media type                 = %lu\n", UL(d->media_type));
    VBS_Printf(V, "Media invert               = %lu\n", UL(d->invert));
    VBS_Printf(V, "Media temp coeff           = %ld\n", static_cast<long>(d->temp_coeff));
    VBS_Printf(V, "Media extra scanlines      = %lu\n", UL(d->extra_scanlines));
    VBS_Printf(V, "Media debris option        = %lu\n", UL(d->debris_options));
    VBS_Printf(V, "Media density              = %lu\n", UL(d->density));
    VBS_Printf(V, "Media emissions intensity  = %y\n", static_cast<int>(d->emissions_intensity));
    VBS_Printf(V, "Media pattern identifier   = %lu\n", UL(d->pattern_id));
    VBS_Printf(V, "Media mainscan scale       = %ld %s\n", static_cast<long>(d->mainscan_scale),
               "ppm");
    VBS_Printf(V, "Media subscan scale        = %ld %s\n", static_cast<long>(d->subscan_scale),
               "ppm");
    VBS_Printf(V, "Media airjet margin home   = %lu\n", UL(d->airjet_margin_home));
    VBS_Printf(V, "Media airjet margin away   = %lu\n", UL(d->airjet_margin_away));
    VBS_Printf(V, "Media stack identifier     = %lu\n", UL(s_media.stack_identifier));
    VBS_Printf(V, "Media count                = %lu\n", UL(s_media.media_count));
    VBS_Printf(V, "Media instance             = %lu\n", UL(s_media.media_instance));
    VBS_Printf(V, "Leading edge clamp margin  = %lu %s\n", UL(s_media.leading_edge_margin),
               "microns");
    VBS_Printf(V, "Trailing edge clamp margin = %lu %s\n", UL(s_media.trailing_edge_margin),
               "microns");
    VBS_Printf(V, "Leading edge clamp shadow  = %lu %s\n", UL(s_media.leading_clamp_shadow),
               "microns");
    VBS_Printf(V, "Trailing edge clamp shadow = %lu %s\n", UL(s_media.trailing_clamp_shadow),
               "microns");
}

// Steps 2 to 7 of the media parameters: 0, or the media slots' error.
u16 MPCMEDIA_RequestApply(const MIC_ImageParams* request) {
    // The media number and MIMID are saved before any change, so that media_changed can be worked
    // out after the slot lookup.
    MPI_MediaDescriptor* d = s_media.descriptor;
    const u16 previous_number = d->media_number;
    const u32 previous_mimid = d->mimid;
    // A request that names no media (0), or a media whose slot is not
    // defined (as every slot of a new machine), keeps the settings in use.
    const u32 media = request->MediaIndex;
    if (media != 0) {
        // MPI_MediaSelect runs only when MPI_MediaSet succeeded. An undefined slot only warns and
        // keeps the current descriptor. Any other failure returns at once, before media_instance
        // and the sizes are taken from the request.
        u16 status = MPCMEDIA_DescriptorMediaSet(media);
        if (status == MPI_ERR_BLANK_NAME) {
            VBS_Printf(MPC_VBS_CUSTOMER,
                       "WARNING! Media %lu is not defined - using current media settings!\n",
                       UL(media));
        } else {
            if (status == 0) {
                status = MPI_MediaSelect(media);
            }
            if (status != 0) {
                return status;
            }
        }
    }
    s_media.media_instance = request->MediaInstance;
    // Either difference counts as a change. For example, media 3 kept with a new MIMID sets
    // media_changed.
    s_media.media_changed = d->media_number != previous_number || d->mimid != previous_mimid;
    // A null name becomes an empty string, so that it can be passed to %s.
    const char* name = d->name != nullptr ? d->name : "";
    if (d->colour != nullptr && d->colour[0] != '\0') {
        VBS_Printf(MPC_VBS_SERVICE, "Using media %lu (%s %s) settings\n", UL(d->media_number), name,
                   d->colour);
    } else {
        VBS_Printf(MPC_VBS_SERVICE, "Using media %lu (%s) settings\n", UL(d->media_number), name);
    }
    // The request's type wins over the slot's type and is written into the descriptor.
    // s_media.media_type and the printout then both show the request's value.
    if (request->MediaType != d->media_type) {
        VBS_Printf(MPC_VBS_CUSTOMER,
                   "WARNING! Media types do not match - using image parameter!\n");
        d->media_type = request->MediaType;
    }
    s_media.media_type = d->media_type;
    s_media.thickness = request->MediaThickness;
    s_media.mainscan_length = static_cast<s32>(request->MediaLengthMscan);
    s_media.subscan_length = static_cast<s32>(request->MediaLengthSscan);
    // The totals are the base offsets plus the request's offsets. The bases are zeroed by Start
    // with the rest of the record, so for example 0 plus 2500 gives 2500.
    s_media.total_mainscan_offset = s_media.base_mainscan_offset + request->MediaOffsetMscan;
    s_media.total_subscan_offset = s_media.base_subscan_offset + request->MediaOffsetSscan;
    // The margins are reread for each plot, so a change in clamp direction since start-up is
    // applied here.
    MPCMEDIA_MarginsRead();
    // The pattern's height replaces extra_scanlines only when both the pattern lookup and the info
    // call succeed. Otherwise the slot's value stays.
    if (d->pattern_id != 0) {
        const LcaPatRecord* pattern = nullptr;
        u16 height = 0;
        if (LCAPAT_PatternFind(d->pattern_id, &pattern) == 0 &&
            LCAPAT_PatternInfoGet(pattern, nullptr, nullptr, &height, nullptr) == 0) {
            d->extra_scanlines = height;
        }
    }
    return 0;
}

bool MPCMEDIA_PlateValid(u8 plate) {
    // Plate numbers are 1-based. Zero, a number above s_plates, or any call before
    // MPCMEDIA_Initialize has allocated the flags is rejected.
    return plate >= 1 && plate <= s_plates && s_plotted != nullptr;
}

} // namespace

MPCMEDIA_Data* MPCMEDIA_DataGet() {
    return &s_media;
}

u16 MPCMEDIA_Initialize() {
    // Hook 0 replaces the whole start-up, including the flag allocation and the s_plates setting.
    if (const MPC_InitFn hook = MPCMEDIA_Hooks[0].init) {
        return hook();
    }
    // The code holds one u8 flag per plate. Failing to allocate them is fatal through
    // ERR_NucleusFatal with NU_NO_MEMORY rather than returned.
    s_plates = MPCUTIL_PlatesPerDrumGet();
    void* flags = nullptr;
    if (UTL_BufferFalloc(&flags, s_plates, 0, 1) != 0 || flags == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    s_plotted = static_cast<u8*>(flags);
    s_media.plotted = s_plotted;
    return 0;
}

u16 MPCMEDIA_Start() {
    MPI_MediaDescriptor* descriptor = s_media.descriptor;
    // The record is reset to its default state, but the descriptor and plotted pointers are
    // carried across. The module's own descriptor is therefore filled only the first time, when
    // the record has none.
    s_media = MPCMEDIA_Data{};
    s_media.descriptor = descriptor;
    s_media.plotted = s_plotted;
    if (s_media.descriptor == nullptr) {
        // The module keeps its own descriptor for the life of the process:
        // the slots' pool of descriptors stays whole for its other users.
        s_media.descriptor = &s_descriptor;
        s_descriptor = MPI_MediaDescriptor{};
        s_descriptor.media_number = 1;
        s_descriptor.name = "";
        s_descriptor.colour = "";
    }
    s_media.thickness = MPCMEDIA_THICKNESS_DEFAULT;
    s_media.mainscan_length = MPCMEDIA_MAINSCAN_DEFAULT;
    s_media.subscan_length = MPCMEDIA_SUBSCAN_DEFAULT;
    s_media.measured_subscan_length = MPCMEDIA_SUBSCAN_DEFAULT;
    s_media.media_count = 1;
    s_media.stack_identifier = 1;
    s_media.plates_per_drum = s_plates;
    // The margins are read at start-up too, so the record holds values before the first plot.
    MPCMEDIA_MarginsRead();
    // Media 1 until a plot names another; an empty slot leaves the defaults.
    MPCMEDIA_DescriptorMediaSet(1);
    s_media.media_type = s_media.descriptor->media_type;
    MPC_ModuleDirectory[MPC_DIR_MEDIA] = &s_media;
    return 0;
}

// An invalid plate sets *plotted to 0 and returns error 38138 carrying the plate number.
u16 MPCMEDIA_IsPlotted(u8 plate, u8* plotted) {
    if (!MPCMEDIA_PlateValid(plate)) {
        *plotted = 0;
        return ERR_ParamErrorCreate(MPCMEDIA_ERR_STACK, plate);
    }
    *plotted = s_plotted[plate - 1];
    return 0;
}

u16 MPCMEDIA_PlottedMark(u8 plate) {
    if (!MPCMEDIA_PlateValid(plate)) {
        return ERR_ParamErrorCreate(MPCMEDIA_ERR_STACK, plate);
    }
    s_plotted[plate - 1] = 1;
    return 0;
}

void MPCMEDIA_PlottedClear() {
    // Every plate's flag is cleared. Before MPCMEDIA_Initialize the null check makes this do
    // nothing.
    for (u8 plate = 0; s_plotted != nullptr && plate < s_plates; ++plate) {
        s_plotted[plate] = 0;
    }
}

// An arguments record is taken from MDS and copied out, and its next link is cleared so that the
// copy links to nothing. The record is then released. If the take fails, false is returned and
// *out is left untouched. Otherwise the result is whatever MDS_DrumMediaArgumentsGet reported.
bool MPCMEDIA_DrumMediaArgumentsGet(MDS_Arguments* out) {
    MDS_Arguments* arguments = nullptr;
    if (MDS_ArgumentsTake(&arguments) != 0 || arguments == nullptr) {
        VBS_Printf(MPC_VBS_SERVICE, "%s: MDS_ArgumentsStructRequest() returned FALSE!\n", "Error");
        return false;
    }
    const bool loaded = MDS_DrumMediaArgumentsGet(arguments);
    *out = *arguments;
    out->next = nullptr;
    MDS_ArgumentsRelease(&arguments);
    return loaded;
}

// Hook 4 replaces this test. As a step test, 0 answers yes and MPC_ERR_NO answers no. Only the
// type in MPCMEDIA_BLUELINE on side A is measured.
u16 MPCMEDIA_IsMeasurementRequired(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCMEDIA_IsMeasurementRequired");
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    if (s_media.media_type == MPCMEDIA_BLUELINE && image->side == MPCMEDIA_SIDE_A) {
        VBS_Printf(MPC_VBS_SERVICE, "Media subscan measurement is required for side A\n");
        return 0;
    }
    return MPC_ERR_NO;
}

// Hook 3 replaces this action. The plate marked is the stack identifier that ParametersSet took
// from the request (1 after Start). The event is posted whatever MPCMEDIA_PlottedMark returns.
u16 MPCMEDIA_MarkAsPlotted(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[3].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCMEDIA_MarkAsPlotted");
    MPCMEDIA_PlottedMark(s_media.stack_identifier);
    return MPCUTIL_EventPost(event);
}

// Hook 5 replaces this action. The length is the away edge minus the home edge, for example 757000
// minus 12000 giving 745000 microns. When the edges are equal or reversed, the nominal subscan
// length is used instead, with a warning that rings the bell.
u16 MPCMEDIA_MeasurementSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[5].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCMEDIA_MeasurementSet");
    const MPCCAR_Data* car = MPCCAR_DataGet();
    if (car->edge_position < car->away_edge_position) {
        s_media.measured_subscan_length = car->away_edge_position - car->edge_position;
        VBS_Printf(MPC_VBS_SERVICE, "Measured sscan media length= %lu %s\n",
                   UL(s_media.measured_subscan_length), "microns");
    } else {
        s_media.measured_subscan_length = s_media.subscan_length;
        VBS_Printf(MPC_VBS_SERVICE, "\aWARNING! Could not calculate media subscan length!\n");
    }
    return MPCUTIL_EventPost(event);
}

// Hook 2 replaces this action. The stack identifier and media count are taken before RequestApply,
// so they stay updated even when it fails. The settings are printed whatever the status. The event
// is posted only on success, and the status is returned either way. A missing request or
// descriptor returns MPC_ERR_INVALID_PARAM without posting.
u16 MPCMEDIA_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[2].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCMEDIA_ParametersSet");
    const MIC_ImageParams* request = MPCMEDIA_Request();
    if (request == nullptr || s_media.descriptor == nullptr) {
        return MPC_ERR_INVALID_PARAM;
    }
    s_media.stack_identifier = request->plate_id;
    s_media.media_count = request->MediaCount;
    const u16 status = MPCMEDIA_RequestApply(request);
    MPCMEDIA_Print();
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}
