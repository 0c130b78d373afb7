// The media console commands: show the current media and the slots, the media and proof types,
// the LRU table, the MPI version and its descriptor pool, and make a media current on the head
// through the plot engine's Media Set sequence.
//
// "media <number>" keeps the console command open: the requester is remembered and the plot
// engine's callback completes it, with the set's error when the set failed (the media on the
// drum is recorded only after a successful set).

#include <cstring>
#include <iterator>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi_private.h"

// The pool "MPIMEDIA" of the media descriptors (mpi_api.cpp).
extern NU_PARTITION_POOL MPIAPI_DescriptorPool;

// The real peers: the plot engine's Media Set and the scheduler's record of the drum's media
// index. Other code copies this value back into g_mpimop_peers to undo a replacement.
const MPIMOP_Peers MPIMOP_REAL_PEERS = {MPC_MediaDataSet, MDS_DrumMediaIndexSet};
// A writable copy of the peers. MPIMOP_MediaSetStart and MPIMOP_MediaSetCallback call through this
// copy, never through MPIMOP_REAL_PEERS, so replacing a member here redirects both of them.
MPIMOP_Peers g_mpimop_peers = MPIMOP_REAL_PEERS;

namespace {

using ul = unsigned long;
using sl = long;

// Every MOP_Printf in this file passes this output class.
constexpr u16 MPIMOP_CLASS = 2;
// The timeout that MOP_CommandBegin receives for both "media" and "media <number>".
constexpr u16 MPIMOP_TIMEOUT = 30;
// The verbose channel that only the LRU listing uses, to report an entry outside the slot letters.
constexpr VbsMsgId MPIMOP_EXPERT = VBS_EXPERT | MPI_SUBSYSTEM_ID;
constexpr const char* MPIMOP_SOURCE = "Src\\MPIMOP";
// Printed by "mpi" with "%d.%.2d", which gives "Version 1.25". A minor of 5 would print as "1.05".
constexpr u16 MPIMOP_VERSION_MAJOR = 1;
constexpr u16 MPIMOP_VERSION_MINOR = 25;
// MPIMOP_MediaSetStart writes this thickness when MDS_DrumMediaArgumentsGet reports no drum media
// arguments.
constexpr u16 MPIMOP_THICKNESS_NO_MEDIA = 305;
// An image mode equal to this adds "FM" to a slot line, or ", FM" to the set confirmation.
constexpr u8 MPIMOP_IMAGE_MODE_FM = 1;
// Printed for a slot whose lookup returns MPI_ERR_NO_MORE_MEDIA.
constexpr const char* MPIMOP_EMPTY = "<Empty>";

// One row of the type-name table. The table is searched linearly, so its numbers need not be
// contiguous: 13 to 16 are absent.
struct MpimopMediaType {
    u32 number;
    const char* name;
};

// The media type names; 19 also names any type not listed.
// clang-format off
constexpr MpimopMediaType MPIMOP_MEDIA_TYPES[] = {
    {0, "Undefined"},
    {1, "Aluminum - use Plate"},
    {2, "Polyester - use Film"},
    {3, "Film"},
    {4, "Spray"},
    {5, "Ribbon"},
    {6, "Flexo Plate"},
    {7, "Proofing - not used"},
    {8, "Gravure"},
    {9, "Plate"},
    {10, "Proof Receiver"},
    {11, "Proof Carrier"},
    {12, "Proof Donor"},
    {17, "Flexo Sleeve"},
    {18, "Blueline"},
    {19, "Unknown"},
};
// clang-format on
constexpr u32 MPIMOP_TYPE_UNKNOWN = 19;

// The state of the one pending "media <number>". There is a single requester slot, and waiting
// tells whether that slot is live.
struct MpimopState {
    MIC_ImageParams* params; // "MPIMSEM1" guards it; used by "media <number>" only
    // The console context that MPIMOP_Complete finishes. It has meaning only while waiting is
    // true.
    MopCmdContext requester;
    bool waiting; // a "media <number>" waits for the engine's callback
};

// params stays null until MPIMOP_Init allocates it. MPIMOP_MediaSetStart dereferences params, so
// MPIMOP_Init must run first.
MpimopState g_mpimop = {nullptr, 0, false};

// Linear search by number. Any number not in the table falls through to "Unknown": for example 14
// prints as "Unknown (14)". Number 19 matches its own row, which has the same text.
const char* MPIMOP_TypeName(u32 type) {
    for (const MpimopMediaType& t : MPIMOP_MEDIA_TYPES)
        if (t.number == type)
            return t.name;
    return "Unknown";
}

// Never returns, because the error module takes a warm restart. Callers therefore need no recovery
// path after a failed internal step.
[[noreturn]] void MPIMOP_Fatal(u16 code, const char* text) {
    ERR_FatalErrorAt(code, ERR_RESTART_WARM, text, MPIMOP_SOURCE, __LINE__);
}

// ---- Availability checks ------------------------------------------------------------------------

// This product is always its own master.
bool MPIMOP_OnMaster(const char** reason) {
    *reason = "Valid on master only";
    // Always true, so the commands gated on it ("media <number>", "media types", "list media",
    // "list media types") are always offered. The reason text would matter only on a false result.
    return true;
}

// "list proof" is offered only while the proof option flag is set. The reason string explains a
// refusal.
bool MPIMOP_Proofing(const char** reason) {
    *reason = "Valid only with Veltra option";
    return MPI_OptionProof;
}

// ---- Listings -----------------------------------------------------------------------------------

// The sixteen slots; returns 0 or the first error other than an empty slot.
u16 MPIMOP_MediaListPrint(MopCmdContext c) {
    // The heading comes first, so a slot that fails part-way still leaves the earlier lines on the
    // console.
    MOP_Printf(c, MPIMOP_CLASS, " \n");
    MOP_Printf(c, MPIMOP_CLASS, "---------------\n");
    MOP_Printf(c, MPIMOP_CLASS, "Available Media\n");
    MOP_Printf(c, MPIMOP_CLASS, "---------------\n");
    MOP_Printf(c, MPIMOP_CLASS, " \n");
    // Media numbers 1 to MPI_SLOTS, not zero-based slot indexes.
    for (u32 number = 1; number <= MPI_SLOTS; ++number) {
        u32 mimid = 0;
        char name[MPI_TEXT_BYTES] = {};
        char colour[MPI_TEXT_BYTES] = {};
        u8 mode = 0;
        // Three outcomes: status 0 prints the slot, MPI_ERR_NO_MORE_MEDIA prints the empty marker,
        // and any other status ends the listing.
        const u16 status =
            MPIMEDIA_SlotNamesGet(number, &mimid, name, sizeof name, colour, sizeof colour, &mode);
        const int n = static_cast<int>(number);
        if (status == 0) {
            const char* fm = mode == MPIMOP_IMAGE_MODE_FM ? "FM" : "";
            // With the media manager option, a five-wide MIMID column is added. Empty slots print
            // five blanks in its place so the columns stay aligned.
            if (MPI_OptionMediaManager)
                MOP_Printf(c, MPIMOP_CLASS, "  %2d (%5lu): %s %s %s\n", n, static_cast<ul>(mimid),
                           name, colour, fm);
            else
                MOP_Printf(c, MPIMOP_CLASS, "  %2d: %s %s %s\n", n, name, colour, fm);
        } else if (status == MPI_ERR_NO_MORE_MEDIA) {
            if (MPI_OptionMediaManager)
                MOP_Printf(c, MPIMOP_CLASS, "  %2d (     ): %s \n", n, MPIMOP_EMPTY);
            else
                MOP_Printf(c, MPIMOP_CLASS, "  %2d: %s \n", n, MPIMOP_EMPTY);
        } else {
            // The listing stops at the first failing slot, and later slots are not printed.
            // "media" and "list media" return this status as the command result.
            return status;
        }
    }
    return 0;
}

void MPIMOP_TypesPrint(MopCmdContext c) {
    MOP_Printf(c, MPIMOP_CLASS, "\n");
    MOP_Printf(c, MPIMOP_CLASS, "-----------\n");
    MOP_Printf(c, MPIMOP_CLASS, "Media Types\n");
    MOP_Printf(c, MPIMOP_CLASS, "-----------\n");
    MOP_Printf(c, MPIMOP_CLASS, "\n");
    // Prints in table order. The break at 19 keeps the catch-all name out of the list; since 19 is
    // the last row, every real type still prints.
    for (const MpimopMediaType& t : MPIMOP_MEDIA_TYPES) {
        if (t.number == MPIMOP_TYPE_UNKNOWN)
            break;
        MOP_Printf(c, MPIMOP_CLASS, "  %2lu: %s\n", static_cast<ul>(t.number), t.name);
    }
}

// The current media's settings; false when it cannot be shown.
bool MPIMOP_CurrentPrint(MopCmdContext c, MPI_MediaDescriptor* d, u32* number) {
    // Short-circuits, so MPI_MediaSet is not called when the current-media lookup fails. On
    // success, the descriptor handed to MPI_MediaSet is what the lines below print.
    if (MPIMEDIA_CurrentMediaGet(number) != 0 || MPI_MediaSet(*number, d) != 0)
        return false;
    MOP_Printf(c, MPIMOP_CLASS, " \n");
    MOP_Printf(c, MPIMOP_CLASS, "Current Media = %u\n", static_cast<unsigned>(*number));
    MOP_Printf(c, MPIMOP_CLASS, "==================\n");
    MOP_Printf(c, MPIMOP_CLASS, " \n");
    MOP_Printf(c, MPIMOP_CLASS, "Name                = %s\n", d->name);
    MOP_Printf(c, MPIMOP_CLASS, "Colour              = %s\n", d->colour);
    // Printed as a raw number, unlike the slot listings, which show "FM".
    MOP_Printf(c, MPIMOP_CLASS, "Imaging Mode        = %d\n", static_cast<int>(d->image_mode));
    if (MPI_OptionMediaManager)
        MOP_Printf(c, MPIMOP_CLASS, "MIMID               = %lu\n", static_cast<ul>(d->mimid));
    // Prints both the name and the raw number, so a type missing from the table is still
    // identifiable.
    MOP_Printf(c, MPIMOP_CLASS, "Type                = %s (%lu)\n", MPIMOP_TypeName(d->media_type),
               static_cast<ul>(d->media_type));
    MOP_Printf(c, MPIMOP_CLASS, "Invert              = %lu\n", static_cast<ul>(d->invert));
    MOP_Printf(c, MPIMOP_CLASS, "Depth               = %d %s\n",
               static_cast<int>(d->head.surface_depth), "microns");
    MOP_Printf(c, MPIMOP_CLASS, "Reflectivity        = %y\n",
               static_cast<int>(d->head.surface_reflectivity));
    MOP_Printf(c, MPIMOP_CLASS, "ExtraScanlines      = %lu\n", static_cast<ul>(d->extra_scanlines));
    // Integer division by 1000: a stored 1234567 prints as 1234 RPM, and the fraction is dropped.
    MOP_Printf(c, MPIMOP_CLASS, "DrumPlotSpeed       = %lu %s\n",
               static_cast<ul>(d->head.drum_speed / 1000), "RPM");
    MOP_Printf(c, MPIMOP_CLASS, "TempCoeff           = %ld\n", static_cast<sl>(d->temp_coeff));
    MOP_Printf(c, MPIMOP_CLASS, "DebrisOptions       = %lu\n", static_cast<ul>(d->debris_options));
    MOP_Printf(c, MPIMOP_CLASS, "Density             = %lu kg/m^3\n", static_cast<ul>(d->density));
    MOP_Printf(c, MPIMOP_CLASS, "Emissions Intensity = %y\n",
               static_cast<int>(d->emissions_intensity));
    MOP_Printf(c, MPIMOP_CLASS, "Pattern Identifier  = %lu\n", static_cast<ul>(d->pattern_id));
    MOP_Printf(c, MPIMOP_CLASS, "Flags               = %lu\n", static_cast<ul>(d->flags));
    MOP_Printf(c, MPIMOP_CLASS, "Mainscan scale      = %ld %s\n",
               static_cast<sl>(d->mainscan_scale), "ppm");
    MOP_Printf(c, MPIMOP_CLASS, "Subscan scale       = %ld %s\n", static_cast<sl>(d->subscan_scale),
               "ppm");
    return true;
}

// ---- Handlers -----------------------------------------------------------------------------------

u16 MPIMOP_Media(MopCmdContext c) {
    // Begins the command with a timeout. Every return path below ends it through
    // MOP_CommandComplete.
    MOP_CommandBegin(c, "media", MPIMOP_TIMEOUT, 0);
    MPI_MediaDescriptor* d = nullptr;
    u32 number = 0;
    // An allocation failure is reported as undefined media number 0, and the command completes
    // with status 0.
    if (MPI_MediaDescriptorAlloc(&d) != 0) {
        MOP_Printf(c, MPIMOP_CLASS, " \nCurrent media %lu is undefined\n \n",
                   static_cast<ul>(number));
        return MOP_CommandComplete(c, 0);
    }
    // The descriptor is freed before completing. The printed number is whatever the lookup left in
    // number, or 0.
    if (!MPIMOP_CurrentPrint(c, d, &number)) {
        MOP_Printf(c, MPIMOP_CLASS, " \nCurrent media %lu is undefined\n \n",
                   static_cast<ul>(number));
        MPI_MediaDescriptorFree(&d);
        return MOP_CommandComplete(c, 0);
    }
    // The slot list follows the current media's settings.
    u16 status = MPIMOP_MediaListPrint(c);
    // The descriptor is always freed. A free error becomes the result only when the listing
    // succeeded, so a listing error takes precedence.
    const u16 freed = MPI_MediaDescriptorFree(&d);
    if (status == 0)
        status = freed;
    return MOP_CommandComplete(c, status);
}

u16 MPIMOP_ListMedia(MopCmdContext c) {
    // The lambda's return value is the command's status. A failing slot ends the listing with that
    // slot's error.
    return MOP_CommandRun(c, "list media",
                          [](MopCmdContext c) -> u16 { return MPIMOP_MediaListPrint(c); });
}

// Uses the same listing as "list media types".
u16 MPIMOP_MediaTypes(MopCmdContext c) {
    return MOP_CommandRun(c, "media types", [](MopCmdContext c) -> u16 {
        MPIMOP_TypesPrint(c);
        return 0;
    });
}

// Uses the same listing as "media types".
u16 MPIMOP_ListMediaTypes(MopCmdContext c) {
    return MOP_CommandRun(c, "list media types", [](MopCmdContext c) -> u16 {
        MPIMOP_TypesPrint(c);
        return 0;
    });
}

u16 MPIMOP_Lru(MopCmdContext c) {
    return MOP_CommandRun(c, "media lru", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, MPIMOP_CLASS, "Media LRU Table listing\n");
        MOP_Printf(c, MPIMOP_CLASS, "from most to least recent:\n");
        MOP_Printf(c, MPIMOP_CLASS, "==========================\n");
        // MPIMEDIA_Lru holds one slot letter per entry, ordered from most to least recent.
        for (u16 i = 0; i < MPI_SLOTS; ++i) {
            const u8 letter = MPIMEDIA_Lru[i];
            // A byte outside 'A' to 'A'+MPI_SLOTS-1 goes to the expert channel and is skipped. The
            // rest of the table still prints.
            if (letter < 'A' || letter > 'A' + MPI_SLOTS - 1) {
                VBS_Printf(MPIMOP_EXPERT, "Unknown Slot number (%d) detected\n",
                           static_cast<int>(letter));
                continue;
            }
            // Letter to media number: 'A' gives 1, 'D' gives 4.
            const u32 number = static_cast<u32>(letter - 'A' + 1);
            char name[MPI_TEXT_BYTES] = {};
            char colour[MPI_TEXT_BYTES] = {};
            u8 mode = 0;
            const u16 status = MPIMEDIA_SlotNamesGet(number, nullptr, name, sizeof name, colour,
                                                     sizeof colour, &mode);
            // Any other status prints nothing for that entry, and the handler still returns 0.
            if (status == MPI_ERR_NO_MORE_MEDIA)
                MOP_Printf(c, MPIMOP_CLASS, "  %2d: %s\n", static_cast<int>(number), MPIMOP_EMPTY);
            else if (status == 0)
                MOP_Printf(c, MPIMOP_CLASS, "  %2d: %s %s %s\n", static_cast<int>(number), name,
                           colour, mode == MPIMOP_IMAGE_MODE_FM ? "FM" : "");
        }
        return 0;
    });
}

u16 MPIMOP_LruReset(MopCmdContext c) {
    return MOP_CommandRun(c, "media lru reset", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, MPIMOP_CLASS, "Resetting media LRU table\n");
        // The result of MPIMEDIA_LruInit becomes the command's status.
        return MPIMEDIA_LruInit(0);
    });
}

u16 MPIMOP_ListProof(MopCmdContext c) {
    return MOP_CommandRun(c, "list proof", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, MPIMOP_CLASS, " \n");
        MOP_Printf(c, MPIMOP_CLASS, "---------------------\n");
        MOP_Printf(c, MPIMOP_CLASS, "Available Proof Types\n");
        MOP_Printf(c, MPIMOP_CLASS, "---------------------\n");
        MOP_Printf(c, MPIMOP_CLASS, " \n");
        bool any = false;
        // Unnamed proof types are skipped. Numbering stays index+1, so if only index 2 is named,
        // the line reads " 3: ...".
        for (u16 i = 0; i < MPI_PROOF_TYPES; ++i) {
            if (MPIPROOF_Types[i].name[0] == '\0')
                continue;
            any = true;
            MOP_Printf(c, MPIMOP_CLASS, "  %2d: %s\n", static_cast<int>(i + 1),
                       MPIPROOF_Types[i].name);
        }
        // Printed when every name is empty.
        if (!any)
            MOP_Printf(c, MPIMOP_CLASS, "No proof types defined\n");
        return 0;
    });
}

u16 MPIMOP_Mpi(MopCmdContext c) {
    return MOP_CommandRun(c, "mpi", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, MPIMOP_CLASS, "MPI subsystem\n");
        MOP_Printf(c, MPIMOP_CLASS, "Version %d.%.2d\n", static_cast<int>(MPIMOP_VERSION_MAJOR),
                   static_cast<int>(MPIMOP_VERSION_MINOR));
        return 0;
    });
}

u16 MPIMOP_Diag(MopCmdContext c) {
    return MOP_CommandRun(c, "mpi diag", [](MopCmdContext c) -> u16 {
        CHAR name[NU_MAX_NAME + 1];
        VOID* start = nullptr;
        UNSIGNED size = 0, partition = 0, available = 0, allocated = 0, waiting = 0;
        OPTION suspend = 0;
        NU_TASK* first = nullptr;
        // Queries the media descriptor pool. A failure returns MPI_ERR_INTERNAL before anything is
        // printed.
        const STATUS status =
            NU_Partition_Pool_Information(&MPIAPI_DescriptorPool, name, &start, &size, &partition,
                                          &available, &allocated, &suspend, &waiting, &first);
        if (status != NU_SUCCESS)
            return MPI_ERR_INTERNAL;
        MOP_Printf(c, MPIMOP_CLASS, "MPI Diagnostic Information\n");
        // Only the allocated and available counts are shown. The other pool fields are read and
        // discarded.
        MOP_Printf(c, MPIMOP_CLASS, "Media Descriptors Currently Allocated: %d\n",
                   static_cast<int>(allocated));
        MOP_Printf(c, MPIMOP_CLASS, "Media Descriptors Currently Available: %d\n",
                   static_cast<int>(available));
        return 0;
    });
}

// ---- "media <number>" ---------------------------------------------------------------------------

void MPIMOP_Complete(u16 code) {
    // Does nothing when no command waits, so a second completion or a callback without a requester
    // has no effect.
    if (!g_mpimop.waiting)
        return;
    // waiting is cleared before completing, so a re-entrant call cannot complete the same context
    // twice.
    g_mpimop.waiting = false;
    MOP_CommandComplete(g_mpimop.requester, code);
}

// The plot engine's answer of the Media Set; the data word is the media number.
void MPIMOP_MediaSetCallback(MsgRecord* message, uword data) {
    // The data word is the media number that MPIMOP_MediaSetStart passed as cdata.
    const u32 number = static_cast<u32>(data);
    u16 type = 0;
    // Failing to read the message's type or state, or to release the message, is fatal. The same
    // goes for an unknown message type.
    if (MSG_TypeGet(message, &type) != 0)
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "failed to extract message type");
    u16 state = 0;
    u16 error = 0;
    if (type == MSG_TYPE_STATE) {
        if (MSG_StateGet(message, &state) != 0)
            MPIMOP_Fatal(MPI_ERR_INTERNAL, "Failure reading Message State");
        VBS_Printf(MPI_DEBUG, "MOP Callback state code = %u, arg = %8p\n",
                   static_cast<unsigned>(state), reinterpret_cast<void*>(data));
    } else if (type == MSG_TYPE_ERROR) {
        error = MSG_ErrorMessageToError(message);
        VBS_Printf(MPI_DEBUG, "MOP Callback error code = %u, arg = %8p\n",
                   static_cast<unsigned>(error), reinterpret_cast<void*>(data));
        // An error message counts as completion carrying that error, so both message kinds reach
        // the same tail below.
        state = MPC_STATE_COMPLETE;
    } else {
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "unrecognized MOP callback message type");
    }
    // The message is released before anything is completed. After this point only locals are used.
    if (MSG_Release(message) != 0)
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "Unable to release message in MPImop callback.");
    // Any state other than complete is a progress notice. It is logged and ignored, and the
    // command keeps waiting.
    if (state != MPC_STATE_COMPLETE) {
        VBS_Printf(MPI_DEBUG, "Callback ignoring state notification %u\n",
                   static_cast<unsigned>(state));
        return;
    }
    // With no waiting command, the confirmation goes to the local console.
    const MopCmdContext c = g_mpimop.waiting ? g_mpimop.requester : MOP_LOCAL_CONSOLE;
    // A failed set made nothing current: the drum's media stays as it was.
    if (error != 0) {
        // The waiting command completes with the engine's error. The drum media index is not
        // recorded.
        MPIMOP_Complete(error);
        return;
    }
    char name[MPI_TEXT_BYTES] = {};
    char colour[MPI_TEXT_BYTES] = {};
    u8 mode = 0;
    // The confirmation prints only when the slot names can be read. The colour part is dropped
    // when empty, e.g. "Current Media set to 3 (\"N\", FM)".
    if (MPIMEDIA_SlotNamesGet(number, nullptr, name, sizeof name, colour, sizeof colour, &mode) ==
        0) {
        const char* fm = mode == MPIMOP_IMAGE_MODE_FM ? ", FM" : "";
        if (colour[0] != '\0')
            MOP_Printf(c, MPIMOP_CLASS, "Current Media set to %lu (\"%s\", \"%s\"%s)\n",
                       static_cast<ul>(number), name, colour, fm);
        else
            MOP_Printf(c, MPIMOP_CLASS, "Current Media set to %lu (\"%s\"%s)\n",
                       static_cast<ul>(number), name, fm);
    }
    // The drum's media index is recorded only after a successful set. Its status completes the
    // command and, when nonzero, is also sent to the error monitor.
    const u16 recorded = g_mpimop_peers.drum_media_index_set(number);
    if (recorded != 0)
        ERR_ErrorMonitorPrint(recorded, "Unsuccessfully set the current media id");
    MPIMOP_Complete(recorded);
}

// Fills the console's image parameters for the media and starts the engine's Media Set.
u16 MPIMOP_MediaSetStart(u32 number, u8 head) {
    u16 slot = 0;
    // Resolves the number to a slot. A failure returns before the shared parameters are touched.
    u16 status = MPIMEDIA_SlotFind(number, &slot);
    if (status != 0)
        return status;
    // The single parameter record shared by every "media <number>".
    MIC_ImageParams* p = g_mpimop.params;
    // The defaults are set under the record's own semaphore.
    MIC_ImageParamDefaultsSet(p);
    // NU_SUSPEND waits indefinitely. The semaphore is held while the fields are written, and a
    // failure to obtain it is fatal.
    if (NU_Obtain_Semaphore(&p->semaphore, NU_SUSPEND) != NU_SUCCESS)
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "ERR_NOFAIL()");
    // MediaIndex receives the requested number, not the slot.
    p->MediaIndex = number;
    MPI_MediaDescriptor* d = nullptr;
    MDS_Arguments* arguments = nullptr;
    // A chain of steps: each runs only if the previous one left status 0. Whatever happens, the
    // semaphore is released below.
    status = MPI_MediaDescriptorAlloc(&d);
    if (status == 0)
        status = MPIMEDIA_SlotDescriptorFill(slot, d);
    if (status == 0) {
        p->MediaType = static_cast<u8>(d->media_type);
        status = MDS_ArgumentsTake(&arguments);
    }
    if (status == 0) {
        // With drum media arguments, the proof, stack, size, thickness, count and bay are copied
        // in. Without them, only the no-media thickness is written, and the other fields keep
        // their defaults.
        if (MDS_DrumMediaArgumentsGet(arguments)) {
            p->ProofIndex = arguments->proof_index;
            p->StackLocations = static_cast<u8>(arguments->stack_locations);
            p->MediaLengthMscan = arguments->mainscan_um;
            p->MediaLengthSscan = arguments->subscan_um;
            p->MediaThickness = static_cast<u16>(arguments->thickness);
            p->MediaCount = arguments->media_stacks;
            p->CassetteNumber = arguments->bay;
            // Fixed values, whatever the arguments hold.
            p->ImageSide = 0;
            p->plate_id = 1;
            // Starts at 0, so the field gets 0 unless MDS_DrumMediaInstanceGet writes it.
            u16 instance = 0;
            MDS_DrumMediaInstanceGet(&instance);
            p->MediaInstance = instance;
        } else {
            p->MediaThickness = MPIMOP_THICKNESS_NO_MEDIA;
        }
    }
    // The semaphore is released before the engine call, so it is not held across the Media Set.
    if (NU_Release_Semaphore(&p->semaphore) != NU_SUCCESS)
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "ERR_NOFAIL()");
    if (status == 0)
        status = g_mpimop_peers.media_data_set(head, p, number, MPIMOP_MediaSetCallback);
    // The arguments and the descriptor are given back whether or not the engine accepted the set.
    if (arguments != nullptr)
        MDS_ArgumentsRelease(&arguments);
    if (d != nullptr) {
        const u16 freed = MPI_MediaDescriptorFree(&d);
        // A free error replaces the status only when every earlier step succeeded.
        if (status == 0)
            status = freed;
    }
    return status;
}

u16 MPIMOP_MediaNumber(MopCmdContext c) {
    // Returning 0 leaves the command open; the engine's callback completes it.
    MOP_CommandBegin(c, "media <number>", MPIMOP_TIMEOUT, 0);
    uword value = 0;
    MOP_ArgGet("number", &value);
    // The argument word is narrowed to u32; this is the value MPIMEDIA_SlotFind receives.
    const u32 number = static_cast<u32>(value);
    u8 head = 0;
    // Starts at 0, so head 0 is used and printed unless CTP_MasterHeadIdGet writes it.
    CTP_MasterHeadIdGet(0, &head);
    MOP_Printf(c, MPIMOP_CLASS, "Setting media for head ID %d\n", static_cast<int>(head));
    // The requester is known before the engine may answer; a refused set gives the slot back to
    // a command still waiting.
    const MpimopState old = g_mpimop;
    g_mpimop.requester = c;
    g_mpimop.waiting = true;
    const u16 status = MPIMOP_MediaSetStart(number, head);
    // A refused start completes this command immediately with the refusal status.
    if (status != 0) {
        g_mpimop.requester = old.requester;
        g_mpimop.waiting = old.waiting;
        return MOP_CommandComplete(c, status);
    }
    // 0 tells the console the command is still running.
    return 0;
}

// clang-format off
constexpr MopCmdNode MPIMOP_COMMANDS[] = {
    MOP_KEY(1, "media", MOP_ACCESS_FIELD, MPIMOP_Media, "Display current media settings"),
    MOP_ARG(2,   "number", MOP_UNSIGNED_INTEGER, MOP_ACCESS_FIELD, MPIMOP_MediaNumber, "Media number or MIMID to apply", 0, MPIMOP_OnMaster),
    MOP_KEY(2,   "types", MOP_ACCESS_FIELD, MPIMOP_MediaTypes, "Display supported media types", 0, MPIMOP_OnMaster),
    MOP_KEY(2,   "lru", MOP_ACCESS_EXPERT, MPIMOP_Lru, "Display the media LRU table"),
    MOP_KEY(3,     "reset", MOP_ACCESS_EXPERT, MPIMOP_LruReset, "Reset the LRU table"),
    MOP_KEY(1, "list", MOP_ACCESS_FIELD, nullptr, "Display system information listings"),
    MOP_KEY(2,   "media", MOP_ACCESS_FIELD, MPIMOP_ListMedia, "Display list of supported media", 0, MPIMOP_OnMaster),
    MOP_KEY(3,     "types", MOP_ACCESS_FIELD, MPIMOP_ListMediaTypes, "Display supported media types", 0, MPIMOP_OnMaster),
    MOP_KEY(2,   "proof", MOP_ACCESS_FIELD, MPIMOP_ListProof, "Display list of supported proof types", 0, MPIMOP_Proofing),
    MOP_KEY(1, "mpi", MOP_ACCESS_EXPERT, MPIMOP_Mpi, "Display information about the MPI subsystem"),
    MOP_KEY(2,   "diag", MOP_ACCESS_EXPERT, MPIMOP_Diag, "Display MPI diagnostic information"),
};
// clang-format on

} // namespace

// Must run before any "media <number>". The parameter record comes from the system pool without
// suspending, and a failed allocation is fatal.
void MPIMOP_Init() {
    void* area = nullptr;
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &area, sizeof(MIC_ImageParams), NU_NO_SUSPEND) !=
        NU_SUCCESS)
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "ERR_NOFAIL()");
    // The record is filled with a byte pattern before the semaphore is created. Its fields are set
    // by MIC_ImageParamDefaultsSet at each Media Set.
    std::memset(area, 0xAA, sizeof(MIC_ImageParams));
    g_mpimop.params = static_cast<MIC_ImageParams*>(area);
    // An initial count of 1 makes the semaphore a mutual-exclusion lock, and NU_FIFO serves
    // waiters in arrival order.
    if (NU_Create_Semaphore(&g_mpimop.params->semaphore, "MPIMSEM1", 1, NU_FIFO) != NU_SUCCESS)
        MPIMOP_Fatal(MPI_ERR_INTERNAL, "ERR_NOFAIL()");
    g_mpimop.waiting = false;
    // Registration comes last, so no handler can run before the record and its semaphore exist.
    // The size passed is in bytes, not entries.
    MOP_NodesRegister(MPIMOP_COMMANDS, sizeof MPIMOP_COMMANDS);
}
