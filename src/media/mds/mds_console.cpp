// The media scheduler's console: requests with explicit media arguments
// (init, load, unload, service, bay operations), the record of the media on
// the drum, and the scheduler's displays, statistics and controls.
//
// Commands that start scheduler work keep the console command open and pass
// its requester in the arguments record; the request's answer completes it
// through F_CallBackFnMonitor.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mpi/mpi.h"

namespace {

// Access level of most nodes in the command table; wakeup and debug use MOP_ACCESS_DEVELOPER, and
// stats and clear use MOP_ACCESS_EXPERT.
constexpr u8 MDSMOP_ACCESS = MOP_ACCESS_FIELD;
// Output class of every MOP_Printf in these commands.
constexpr u16 MDSMOP_CLASS = 2;
// Timeout given to every MOP_CommandBegin here.
constexpr u16 MDSMOP_TIMEOUT = 30;
// Message id of the console's debug prints, such as the one MDSMOP_RequestSend makes.
constexpr VbsMsgId MDSMOP_DEBUG = 0xF035;
// The statistics are kept in clock ticks. This figure turns them into seconds for the scheduler
// display, and MDSMOP_MS_PER_TICK turns them into milliseconds for the stats table; 20 × 50 =
// 1000, so the two agree.
constexpr u32 MDSMOP_TICKS_PER_SECOND = 20;
constexpr u32 MDSMOP_MS_PER_TICK = 50;
// Keywords loc1 to loc8 map to bits 0 to 7 of stack_locations. The limit check counts only the
// first seven against the stack count.
constexpr u8 MDSMOP_LOCATIONS = 8;
// The bay display shows the preloader setting only with this option.
constexpr u16 MDSMOP_OPT_PRELOADER = 286;
// How many scheduled records a display copies out of the lists at once.
constexpr u16 MDSMOP_SHOWN_MAX = 16;

// ---- Argument descriptors ---------------------------------------------------------------------

// Unsigned values that must fit the record's field, or the keyword's range.
u16 MDSMOP_Convert(const char* token, uword* value, uword maximum, uword minimum = 0) {
    // Converts with MOP_UnsignedConvert and keeps the number only when it lies between minimum and
    // maximum. On any failure *value is untouched and the conversion's own code or
    // MOP_OUT_OF_RANGE is returned. Example: "17" typed as a media index gives MOP_OUT_OF_RANGE,
    // and "0" does too.
    uword number = 0;
    const u16 code = MOP_UnsignedConvert(token, &number);
    if (code != MOP_CONVERTED)
        return code;
    if (number < minimum || number > maximum)
        return MOP_OUT_OF_RANGE;
    *value = number;
    return MOP_CONVERTED;
}

// Media and proof indexes name one of the 16 media parameter slots.
u16 MDSMOP_IndexConvert(const char* token, uword* value) {
    // With 0 refused, proof indexes are stored as the typed value minus 1 and run from 0 to 15.
    return MDSMOP_Convert(token, value, 16, 1);
}

// For values stored in u8 fields: rotate, punch, exit, stack and bay numbers. The callers cast
// them down, which cannot lose bits after this check.
u16 MDSMOP_ByteConvert(const char* token, uword* value) {
    return MDSMOP_Convert(token, value, 0xFF);
}

// For the bay quantity and the media instance, both kept as u16.
u16 MDSMOP_Word16Convert(const char* token, uword* value) {
    return MDSMOP_Convert(token, value, 0xFFFF);
}

// For thickness, media type, image side and repeat length, which are kept in 32-bit fields.
u16 MDSMOP_Word32Convert(const char* token, uword* value) {
    return MDSMOP_Convert(token, value, 0xFFFFFFFFu);
}

// Each descriptor pairs its converter with the text shown when that converter returns
// MOP_OUT_OF_RANGE. The four descriptors differ only in converter and text.
constexpr MopArgDescriptor MDSMOP_INDEX = {"unsigned integer",
                                           MDSMOP_IndexConvert,
                                           0,
                                           MOP_OUT_OF_RANGE,
                                           "Value must be 1 ... 16",
                                           0,
                                           nullptr,
                                           nullptr};
constexpr MopArgDescriptor MDSMOP_BYTE = {"unsigned integer",
                                          MDSMOP_ByteConvert,
                                          0,
                                          MOP_OUT_OF_RANGE,
                                          "Value must be 0 ... 255",
                                          0,
                                          nullptr,
                                          nullptr};
constexpr MopArgDescriptor MDSMOP_WORD16 = {"unsigned integer",
                                            MDSMOP_Word16Convert,
                                            0,
                                            MOP_OUT_OF_RANGE,
                                            "Value must be 0 ... 65535",
                                            0,
                                            nullptr,
                                            nullptr};
constexpr MopArgDescriptor MDSMOP_WORD32 = {"unsigned integer",
                                            MDSMOP_Word32Convert,
                                            0,
                                            MOP_OUT_OF_RANGE,
                                            "Value must be 0 ... 4294967295",
                                            0,
                                            nullptr,
                                            nullptr};

// ---- Product limits ---------------------------------------------------------------------------

u8 MDSMOP_StacksMax() {
    // Falls back to 1 when the product cannot tell, the same default the limit check uses.
    u8 n = 0;
    return PRD_MediaStacksMaxCountGet(&n) == 0 ? n : 1;
}

u8 MDSMOP_BaysMax() {
    // 0 when unknown, which hides the bay keywords, the help line and the bay column.
    u8 n = 0;
    return PRD_CassetteBaysMaxCountGet(&n) == 0 ? n : 0;
}

u8 MDSMOP_ExitsMax() {
    // 0 when unknown, which hides the exit keyword, the help line and the exit column.
    u8 n = 0;
    return PRD_MachineExitsMaxCountGet(&n) == 0 ? n : 0;
}

// The product has no punches when it cannot name their number.
bool MDSMOP_PunchesPresent() {
    return PRD_UndefinedConstantGet() == 0;
}

// True only when the option can be read and is set.
bool MDSMOP_OptionOn(u16 key) {
    u8 set = 0;
    return PRD_OptionGet(key, &set) == 0 && set != 0;
}

// Stack locations matter only with two or more stacks. The argument display and the location reset
// on a changed stack count follow this check.
bool MDSMOP_LocationsSupported() {
    return MDSMOP_StacksMax() > 1;
}

// ---- Availability checks ----------------------------------------------------------------------

bool MDSMOP_Reason(bool available, const char** reason, const char* text) {
    // Fills reason only when the feature is unavailable and a pointer was given, then returns the
    // availability unchanged, so each check below fits on one line.
    if (!available && reason != nullptr)
        *reason = text;
    return available;
}

// These checks sit on command-table nodes. When one returns false, its text states why the keyword
// cannot be used.
bool MDSMOP_StacksAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_StacksMax() > 1, reason,
                         "Only one media stack is available on the device");
}

bool MDSMOP_BaysAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_BaysMax() != 0, reason, "No bays are available on this device");
}

bool MDSMOP_PunchesAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_PunchesPresent(), reason,
                         "No punches are available on this device");
}

bool MDSMOP_ExitsAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_ExitsMax() != 0, reason, "Exits not available on this device");
}

// Gives no reason text; the keyword depends only on the autoloader option, which is also what the
// limit check requires for a non-zero rotate.
bool MDSMOP_RotateAvailable(const char**) {
    return MDSMOP_OptionOn(PRD_OPT_AUTOLOADER);
}

// Gates the pi keywords, the carrier, receiver and donor keywords of loaded force, and the pload
// and punload commands.
bool MDSMOP_ProofingAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_OptionOn(PRD_OPT_VELTRA), reason,
                         "This command requires the Veltra option");
}

// Gates the rl keyword of init and load and of loaded force.
bool MDSMOP_RepeatLengthAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_OptionOn(PRD_OPT_SLEEVE), reason,
                         "This command requires the Sleeve option");
}

// Location n needs more stacks than `stacks_above`; loc1 has its own text, as
// without a second stack there are no locations at all.
bool MDSMOP_LocationAvailable(u8 location, u8 stacks_above, const char** reason) {
    // Location n is allowed when the product has more stacks than stacks_above. loc3 therefore
    // needs a maximum of 3 or more, while loc1 and loc2 need 2 or more. loc8 carries no check in
    // the command table.
    return MDSMOP_Reason(MDSMOP_StacksMax() > stacks_above, reason,
                         location == 1
                             ? "Only 1 media stack available, cannot specify locations"
                             : "Not enough stacks supported, this location cannot be used");
}

bool MDSMOP_Location1Available(const char** reason) {
    return MDSMOP_LocationAvailable(1, 1, reason);
}
bool MDSMOP_Location2Available(const char** reason) {
    return MDSMOP_LocationAvailable(2, 1, reason);
}
bool MDSMOP_Location3Available(const char** reason) {
    return MDSMOP_LocationAvailable(3, 2, reason);
}
bool MDSMOP_Location4Available(const char** reason) {
    return MDSMOP_LocationAvailable(4, 3, reason);
}
bool MDSMOP_Location5Available(const char** reason) {
    return MDSMOP_LocationAvailable(5, 4, reason);
}
bool MDSMOP_Location6Available(const char** reason) {
    return MDSMOP_LocationAvailable(6, 5, reason);
}
bool MDSMOP_Location7Available(const char** reason) {
    return MDSMOP_LocationAvailable(7, 6, reason);
}

bool MDSMOP_PortraitAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_OptionOn(PRD_OPT_PORTRAIT), reason,
                         "Portrait loading is not available on this device");
}

// The operations the product offers: its action-array query says so, for
// the last-load arguments.
using MdsmopArrayQuery = u16 (*)(const MDS_Arguments*, const MDS_ActionEntry**, u8*);

// Runs the product's action-array query on the last-load arguments. The query's status is ignored,
// and only a non-zero offered count makes the operation available.
bool MDSMOP_Offered(MdsmopArrayQuery query) {
    const MDS_ActionEntry* array = nullptr;
    u8 offered = 0;
    query(&MDS_LastLoadArguments, &array, &offered);
    return offered != 0;
}

// Init, load and unload are all available exactly when the sequence arrays are offered.
bool MDSMOP_SequenceOffered() {
    const MDS_ActionEntry* arrays[3] = {nullptr, nullptr, nullptr};
    u8 offered = 0;
    MDH_SequenceArrayGet(&MDS_LastLoadArguments, &arrays[0], &arrays[1], &arrays[2], &offered);
    return offered != 0;
}

// The autocalibrate query is asked the same way; its array and period are not used.
bool MDSMOP_AutoCalibrateOffered() {
    const MDS_ActionEntry* array = nullptr;
    u32 period = 0;
    u8 offered = 0;
    MDH_AutoCalibrateActionArrayGet(&MDS_LastLoadArguments, &array, &period, &offered);
    return offered != 0;
}

bool MDSMOP_BayOpenAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_Offered(MDH_BayOpenActionArrayGet), reason,
                         "Bay open is not available on this device");
}
bool MDSMOP_BayLoadAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_Offered(MDH_BayLoadActionArrayGet), reason,
                         "Bay load is not available on this device");
}
bool MDSMOP_BayUnloadAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_Offered(MDH_BayUnloadActionArrayGet), reason,
                         "Bay unload is not available on this device");
}
bool MDSMOP_AutoCalibrateAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_AutoCalibrateOffered(), reason,
                         "Autocalibrate is not available on this device");
}
bool MDSMOP_InitAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_SequenceOffered(), reason, "Init is not available on this device");
}
bool MDSMOP_LoadAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_SequenceOffered(), reason, "Load is not available on this device");
}
bool MDSMOP_UnloadAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_SequenceOffered(), reason,
                         "Unload is not available on this device");
}
bool MDSMOP_LoadCalibrateAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_Offered(MDH_LoadCalibrateActionArrayGet), reason,
                         "Load calibrate is not available on this device");
}
bool MDSMOP_ServiceAvailable(const char** reason) {
    return MDSMOP_Reason(MDSMOP_Offered(MDH_ServiceActionArrayGet), reason,
                         "The service command is not available on this device");
}

// ---- Names ------------------------------------------------------------------------------------

struct MdsmopName {
    // Value-to-name pairs, searched in order by MDSMOP_NameOf.
    u32 value;
    const char* name;
};

// clang-format off
constexpr MdsmopName MDSMOP_MEDIA_TYPES[] = {
    {1, "Aluminum"},
    {2, "Polyester"},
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
    {17, "Flexo Sleeves"},
    {18, "Blueline"},
};

// Operation numbers for the scheduler display; numbers not listed print "Error".
constexpr MdsmopName MDSMOP_OPERATIONS[] = {
    {0, "None"},
    {1, "Init"},
    {2, "Load"},
    {3, "Unload"},
    {4, "Bay Open"},
    {7, "Load Calib"},
    {8, "Auto Calib"},
    {9, "Release"},
    {10, "Service"},
};

// Load methods for the scheduler display; unlisted values print "Undefined".
constexpr MdsmopName MDSMOP_LOAD_METHODS[] = {
    {0, "Undefined"},
    {1, "Manual"},
    {2, "Auto"},
};

[[maybe_unused]] constexpr MdsmopName MDSMOP_UNLOAD_METHODS[] = {
    {0, "Default - same as load"},
    {1, "Manual"},
    {2, "Auto"},
};

[[maybe_unused]] constexpr MdsmopName MDSMOP_RUN_STATES[] = {
    {0, "None"},
    {1, "Running"},
};

// Sequence states 0 to 3 for the sequence displays; any other value prints "Error".
constexpr MdsmopName MDSMOP_SEQUENCE_STATES[] = {
    {0, "None"},
    {1, "Running"},
    {2, "Waiting for Handoff"},
    {3, "Waiting for Release"},
};

// Last-control codes for the sequence displays. 1 and 5310 both read "Completed", and codes not
// listed print "Error".
constexpr MdsmopName MDSMOP_CONTROL_IDS[] = {
    {1, "Completed"},
    {5310, "Completed"},
    {5302, "None"},
    {5303, "Load prompt"},
    {5304, "Unload prompt"},
    {5305, "Remove prompt"},
    {5306, "Load started"},
    {5307, "Loaded"},
    {5308, "Unloaded"},
    {5309, "Loaded start plot"},
    {5311, "Cancelled"},
    {5312, "Aborted"},
    {5313, "Released"},
    {5314, "Suspended"},
    {5315, "Suspend cleared"},
    {5316, "Start next"},
    {5317, "Handoff Complete"},
    {5318, "Wait for task"},
    {5319, "Load Car prompt"},
    {5320, "Unload Car prompt"},
    {5321, "Load Receiver prompt"},
    {5322, "Load Donor prompt"},
    {5323, "Loading rarrier"},
    {5324, "Loading receiver"},
    {5325, "Loading donor"},
    {5326, "Unloading donor"},
    {5327, "Unloading receiver"},
    {5328, "Unloading carrier"},
    {5329, "Started pick"},
    {5330, "Grabbed pick"},
    {5331, "Unloading"},
    {5332, "Entering Processor"},
    {5333, "Plate on conveyor"},
    {5334, "Starting fetch"},
    {5335, "Handling slipsheet"},
    {5336, "Ejecting"},
};
// clang-format on

template <std::size_t N>
const char* MDSMOP_NameOf(const MdsmopName (&table)[N], u32 value, const char* other) {
    // The first row with the value wins; other is returned when no row has it.
    for (const MdsmopName& n : table) {
        if (n.value == value)
            return n.name;
    }
    return other;
}

// Type numbers missing from the table print "Undefined".
const char* MDSMOP_MediaTypeName(u32 type) {
    return MDSMOP_NameOf(MDSMOP_MEDIA_TYPES, type, "Undefined");
}

// ---- Printing ---------------------------------------------------------------------------------

// Lengths are kept in microns and shown in mm with three decimals.
void MDSMOP_Millimetres(char* out, std::size_t size, u32 microns) {
    // Microns shown as mm with three decimals: 745500 gives "745.500", and 5 gives "0.005".
    std::snprintf(out, size, "%lu.%03lu", static_cast<unsigned long>(microns / 1000),
                  static_cast<unsigned long>(microns % 1000));
}

// The chosen stack locations as one number of digits, "13" for locations 1
// and 3, or "default" for none.
void MDSMOP_LocationsText(char* out, std::size_t size, u32 mask) {
    // Writes one digit per set bit among the low eight, while room remains for the terminator.
    // Example: 0x05 gives "13", and a mask with none of those bits gives "default".
    std::size_t n = 0;
    for (u8 i = 0; i < MDSMOP_LOCATIONS && n + 1 < size; ++i) {
        if ((mask & (1u << i)) != 0)
            out[n++] = static_cast<char>('1' + i);
    }
    // n stays below size in the loop, so the terminator always fits.
    out[n] = '\0';
    if (n == 0)
        std::snprintf(out, size, "default");
}

} // namespace

// Prints an arguments record for the display commands. Lengths come from the microns fields and
// are shown beside the product's minimum and maximum plate sizes in mm.
void MDSMOP_ArgumentsPrint(u32 context, const MDS_Arguments* a) {
    char text[24];
    u16 sub_min = 0, main_min = 0, sub_max = 0, main_max = 0;
    // Both size getters take sub-scan first, then main-scan.
    PRD_PlateSizeMinGet(&sub_min, &main_min);
    PRD_PlateSizeMaxGet(&sub_max, &main_max);
    MOP_Printf(context, MDSMOP_CLASS, "Media Type          : %s (%u)\n",
               MDSMOP_MediaTypeName(a->media_type), a->media_type);
    MDSMOP_Millimetres(text, sizeof text, a->mainscan_um);
    MOP_Printf(context, MDSMOP_CLASS, "MainScan length     : %s mm [%u mm ... %u mm]\n", text,
               main_min, main_max);
    MDSMOP_Millimetres(text, sizeof text, a->subscan_um);
    MOP_Printf(context, MDSMOP_CLASS, "SubScan length      : %s mm [%u mm ... %u mm]\n", text,
               sub_min, sub_max);
    // The thickness range is shown only when the product gives one.
    u32 thin = 0, thick = 0;
    if (PRD_PlateThicknessLimitsGet(&thin, &thick) == 0)
        MOP_Printf(context, MDSMOP_CLASS, "Thickness           : %u microns [%u ... %u]\n",
                   a->thickness, thin, thick);
    else
        MOP_Printf(context, MDSMOP_CLASS, "Thickness           : %u [microns - range undefined]\n",
                   a->thickness);
    MPI_MediaDescriptor slot{};
    // The slot's name is shown only when the lookup succeeds and the name is not empty.
    if (MPI_MediaSlotInfoGet(a->media_index, &slot) == 0 && slot.name != nullptr &&
        slot.name[0] != '\0')
        MOP_Printf(context, MDSMOP_CLASS, "Media Index         : %u (%s)\n", a->media_index,
                   slot.name);
    else
        MOP_Printf(context, MDSMOP_CLASS, "Media Index         : %u (Unknown Media)\n",
                   a->media_index);
    // The proof index is stored zero-based and shown as typed, stored + 1.
    MOP_Printf(context, MDSMOP_CLASS, "Proof Index         : %u\n", a->proof_index + 1u);
    MOP_Printf(context, MDSMOP_CLASS, "Media Stacks        : %u [1 ... %u]\n", a->media_stacks,
               MDSMOP_StacksMax());
    // Locations are listed only on multi-stack products, as " Loc1 Loc3" for bits 0 and 2. A mask
    // with none of the low eight bits set reads default.
    if (MDSMOP_LocationsSupported()) {
        if ((a->stack_locations & 0xFF) == 0) {
            MOP_Printf(context, MDSMOP_CLASS, "Stack Locations     : default\n");
        } else {
            MOP_Printf(context, MDSMOP_CLASS, "Stack Locations     :");
            for (u8 i = 0; i < MDSMOP_LOCATIONS; ++i) {
                if ((a->stack_locations & (1u << i)) != 0)
                    MOP_Printf(context, MDSMOP_CLASS, " Loc%u", i + 1u);
            }
            MOP_Printf(context, MDSMOP_CLASS, "\n");
        }
    }
    MOP_Printf(context, MDSMOP_CLASS, "Punch               : %u\n", a->punch);
    MOP_Printf(context, MDSMOP_CLASS, "Exit                : %u [0 ... %u]\n", a->exit,
               MDSMOP_ExitsMax());
    MOP_Printf(context, MDSMOP_CLASS, "Cassette Bay        : %u\n", a->bay);
    MOP_Printf(context, MDSMOP_CLASS, "Rotate              : %u\n", a->rotate);
    MOP_Printf(context, MDSMOP_CLASS, "Image Side          : %u\n", a->image_side);
    MOP_Printf(context, MDSMOP_CLASS, "Portrait            : %s\n",
               a->portrait != 0 ? "TRUE" : "FALSE");
    MOP_Printf(context, MDSMOP_CLASS, "Repeat Length       : %u microns\n", a->repeat_length);
}

// Help for the request keywords. The pi, ms and loc, e and bay lines appear only where the product
// has the feature, by the same checks the command table uses.
void MDSMOP_OptionsHelpPrint(u32 context) {
    u16 sub_min = 0, main_min = 0, sub_max = 0, main_max = 0;
    PRD_PlateSizeMinGet(&sub_min, &main_min);
    PRD_PlateSizeMaxGet(&sub_max, &main_max);
    MOP_Printf(context, MDSMOP_CLASS, "Options for can be entered in the following ways:\n");
    MOP_Printf(context, MDSMOP_CLASS, "  m  mlength        main-scan length [%u mm ... %u mm]\n",
               main_min, main_max);
    MOP_Printf(context, MDSMOP_CLASS, "  s  slength        sub-scan length [%u mm ... %u mm]\n",
               sub_min, sub_max);
    MOP_Printf(context, MDSMOP_CLASS, "  t  thickness      thickness in microns\n");
    MOP_Printf(context, MDSMOP_CLASS, "  i  media_type     media type number\n");
    MOP_Printf(context, MDSMOP_CLASS, "  mi media_index    media index [1 ... 16]\n");
    if (MDSMOP_OptionOn(PRD_OPT_VELTRA))
        MOP_Printf(context, MDSMOP_CLASS, "  pi proof_index    proof index [1 ... 16]\n");
    if (MDSMOP_StacksMax() > 1) {
        MOP_Printf(context, MDSMOP_CLASS, "  ms media_stacks   media stacks [1 ... %u]\n",
                   MDSMOP_StacksMax());
        MOP_Printf(context, MDSMOP_CLASS, "  loc1 .. loc8      stack locations\n");
    }
    if (MDSMOP_ExitsMax() != 0)
        MOP_Printf(context, MDSMOP_CLASS, "  e  exit_number    exit [0 ... %u]\n",
                   MDSMOP_ExitsMax());
    if (MDSMOP_BaysMax() != 0)
        MOP_Printf(context, MDSMOP_CLASS, "  bay bay_number    cassette bay [1 ... %u]\n",
                   MDSMOP_BaysMax());
    MOP_Printf(context, MDSMOP_CLASS, "  r  rotate         rotate [0 ... 255]\n");
    MOP_Printf(context, MDSMOP_CLASS, "  is image_side     image side\n");
    MOP_Printf(context, MDSMOP_CLASS, "  auto | manual     load method\n");
    MOP_Printf(context, MDSMOP_CLASS, "  uauto | umanual   unload method\n");
    MOP_Printf(context, MDSMOP_CLASS, "Examples:\n");
    MOP_Printf(context, MDSMOP_CLASS, "  load m 745.000 s 605.500 t 300 i 9 manual\n");
    MOP_Printf(context, MDSMOP_CLASS, "  unload\n");
    MOP_Printf(context, MDSMOP_CLASS, "  init\n");
}

namespace {

// ---- Applying the keywords --------------------------------------------------------------------

u32 MDSMOP_Value(const char* name) {
    // Reads a keyword's value and ignores MOP_ArgGet's status, so an absent keyword gives 0 unless
    // the call writes the value.
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// What a keyword sets in a bay's contents and in the media arguments alike.
void MDSMOP_MediaKeywordsApply(MopCmdContext context, MDS_Arguments* a) {
    if (MOP_ArgPresent("mlength")) {
        // The value goes into the microns field, and mm is derived by truncating division by 1000:
        // 605500 gives 605.
        a->mainscan_um = MDSMOP_Value("mlength");
        a->mainscan_mm = static_cast<u16>(a->mainscan_um / 1000);
    }
    if (MOP_ArgPresent("slength")) {
        a->subscan_um = MDSMOP_Value("slength");
        a->subscan_mm = static_cast<u16>(a->subscan_um / 1000);
    }
    if (MOP_ArgPresent("thickness"))
        a->thickness = MDSMOP_Value("thickness");
    if (MOP_ArgPresent("media_type"))
        a->media_type = MDSMOP_Value("media_type");
    if (MOP_ArgPresent("media_index")) {
        const u32 index = MDSMOP_Value("media_index");
        // A new media index brings its slot's media type, unless one was typed.
        MPI_MediaDescriptor slot{};
        // The type also follows the slot when the type is proof carrier, even for an unchanged
        // index. A failed slot lookup keeps the current type.
        if ((index != a->media_index || a->media_type == MDS_MEDIA_PROOF_CARRIER) &&
            !MOP_ArgPresent("media_type") && MPI_MediaSlotInfoGet(index, &slot) == 0)
            a->media_type = slot.media_type;
        a->media_index = index;
    }
    // Stored zero-based; the index descriptor keeps the typed value to 1 to 16, so the stored
    // value is 0 to 15.
    if (MOP_ArgPresent("proof_index"))
        a->proof_index = static_cast<u8>(MDSMOP_Value("proof_index") - 1);
    if (MOP_ArgPresent("media_stacks")) {
        const u8 stacks = static_cast<u8>(MDSMOP_Value("media_stacks"));
        // On multi-stack products a changed count drops the old locations, since they would no
        // longer match the count in the limit check. Locations typed on the same line then set new
        // ones below.
        if (stacks != a->media_stacks && MDSMOP_LocationsSupported()) {
            MOP_Printf(context, MDSMOP_CLASS,
                       "Media stacks changed, stack locations reset to default\n");
            a->stack_locations = 0;
        }
        a->media_stacks = stacks;
    }
    // The first loc keyword present clears the old mask, so typed locations replace the record's
    // rather than adding to them. With none typed the old mask stays. Example: "loc1 loc3" gives
    // 0x05.
    bool cleared = false;
    for (u8 i = 0; i < MDSMOP_LOCATIONS; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "loc%u", i + 1u);
        if (!MOP_ArgPresent(name))
            continue;
        if (!cleared)
            a->stack_locations = 0;
        cleared = true;
        a->stack_locations |= 1u << i;
    }
    // Punch and exit are truncated to u8, which MDSMOP_BYTE's 0 to 255 range makes lossless.
    if (MOP_ArgPresent("punch"))
        a->punch = static_cast<u8>(MDSMOP_Value("punch"));
    if (MOP_ArgPresent("exit_number"))
        a->exit = static_cast<u8>(MDSMOP_Value("exit_number"));
}

// Copies a bay's media values into a load's arguments.
u16 MDSMOP_BayArgumentsUse(MopCmdContext context, MDS_Arguments* a, u8 bay) {
    // The bay's contents replace the media description. A failed read is returned and the record
    // keeps what it had.
    MDH_BayRecord record{};
    const u16 status = MDS_BayContentsGet(bay, &record);
    if (status != 0)
        return status;
    MDS_BayMediaApply(record.media, a);
    // A stack count of 0 from the bay becomes 1, since the limit check refuses zero stacks.
    a->media_stacks = a->media_stacks < 1 ? 1 : a->media_stacks;
    a->unload_method = MDS_UNLOAD_DEFAULT;
    a->bay = bay;
    MOP_Printf(context, MDSMOP_CLASS, "Using bay %lu arguments\n", static_cast<unsigned long>(bay));
    return 0;
}

// Applies a request's keywords in the order of the keyword table.
u16 MDSMOP_KeywordsApply(MopCmdContext context, MDS_Arguments* a) {
    // bay_number is applied after the media keywords, so a bay's sizes, type, stacks and load
    // method override those typed on the same line. Example: "load m 700.000 bay 2" loads with bay
    // 2's main-scan length.
    MDSMOP_MediaKeywordsApply(context, a);
    if (MOP_ArgPresent("rotate"))
        a->rotate = static_cast<u8>(MDSMOP_Value("rotate"));
    if (MOP_ArgPresent("image_side"))
        a->image_side = MDSMOP_Value("image_side");
    if (MOP_ArgPresent("repeat_length"))
        a->repeat_length = MDSMOP_Value("repeat_length");
    if (MOP_ArgPresent("bay_number")) {
        const u16 status =
            MDSMOP_BayArgumentsUse(context, a, static_cast<u8>(MDSMOP_Value("bay_number")));
        if (status != 0)
            return status;
    }
    // Typing both keeps the load method the record had, which after a bay keyword is the bay's
    // own.
    const bool automatic = MOP_ArgPresent("auto");
    const bool manual = MOP_ArgPresent("manual");
    if (automatic && manual) {
        MOP_Printf(context, MDSMOP_CLASS,
                   "Both Auto and Manual keywords supplied, using default load method\n");
    } else if (automatic) {
        a->load_method = MDS_LOAD_AUTOMATIC;
    } else if (manual) {
        a->load_method = MDS_LOAD_MANUAL;
    }
    // With both unload keywords present, umanual wins because it is applied last; nonportrait
    // likewise wins over portrait.
    if (MOP_ArgPresent("uauto"))
        a->unload_method = MDS_UNLOAD_AUTOMATIC;
    if (MOP_ArgPresent("umanual"))
        a->unload_method = MDS_UNLOAD_MANUAL;
    if (MOP_ArgPresent("portrait"))
        a->portrait = 1;
    if (MOP_ArgPresent("nonportrait"))
        a->portrait = 0;
    return 0;
}

// ---- Requests ---------------------------------------------------------------------------------

using MdsmopRequest = u16 (*)(void*, MDS_Callback, u16, MDS_Arguments*);

// Chooses which preparation MDSMOP_Request runs before applying the keywords: last load, the
// drum's media, the defaults, or none.
enum MdsmopPrepare : u8 {
    MDSMOP_PREPARE_LOAD,
    MDSMOP_PREPARE_UNLOAD,
    MDSMOP_PREPARE_DEFAULTS,
    MDSMOP_PREPARE_NONE
};

// The bay contents a console bay load stores once the scheduler has done it.
struct MdsmopBayLoad {
    u8 bay;
    MDH_BayRecord record;
};
// A single slot for the console bay load. It is written just before the request is sent, and
// F_CallBackFnMonitor reads it when the scheduler answers.
MdsmopBayLoad g_bay_load;

// A message that cannot be read in the monitor callback is a warm restart.
void MDSMOP_Fatal(u16 status) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MDS -> F_CallBackFnMonitor");
}

// A record for a console request. The scheduler grows its pools from system
// memory when they run dry and stops the firmware when that fails: requests
// queued behind a suspend or an abort would do so one typed line at a time,
// so a console request that finds no record left is refused instead. A
// record taken with a failed preset goes back to the pool.
u16 MDSMOP_ArgumentsRequest(MDS_Arguments** a) {
    u16 free_media = 0;
    u16 free_sequences = 0;
    u16 free_arguments = 0;
    MDSCORE_PoolFreeCountGet(&free_media, &free_sequences, &free_arguments);
    // Refused with MDS_ERR_MEDIA_POOL when records remain but no media does. With no record free,
    // MDS_ArgumentsTake refuses with its own error. Example: 3 free arguments and 0 free media
    // give the media pool error.
    if (free_arguments != 0 && free_media == 0)
        return MDS_ERR_MEDIA_POOL;
    return MDS_ArgumentsTake(a);
}

// Sends a prepared record; on success the command stays open until the
// scheduler answers.
u16 MDSMOP_RequestSend(MopCmdContext context, MdsmopRequest request, MDS_Arguments* a,
                       u16 instance) {
    // The context is kept in the record so F_CallBackFnMonitor can complete the command later. The
    // record goes in both as the request's arguments and as its callback data. On refusal it is
    // released and the command completes at once with the status.
    a->console_context = context;
    const u16 status = request(a, F_CallBackFnMonitor, instance, a);
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    VBS_Printf(MDSMOP_DEBUG, "Command sent properly\n");
    return 0;
}

// Runs one request command: help or argument display, then a record, its preparation, the
// keywords, an instance, and the send. Each failure after the record is taken gives the record
// back and completes the command with the status.
u16 MDSMOP_Request(MopCmdContext context, const char* command, MdsmopRequest request,
                   MdsmopPrepare prepare, bool manual_clears) {
    // info and args are answered before any record is taken from the pool.
    MOP_CommandBegin(context, command, MDSMOP_TIMEOUT, 0);
    if (MOP_ArgPresent("info")) {
        MDSMOP_OptionsHelpPrint(context);
        return MOP_CommandComplete(context, 0);
    }
    if (MOP_ArgPresent("args")) {
        MDSMOP_ArgumentsPrint(context, &MDS_LastLoadArguments);
        return MOP_CommandComplete(context, 0);
    }
    MDS_Arguments* a = nullptr;
    u16 status = MDSMOP_ArgumentsRequest(&a);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    // The preparation's status is not checked; the keywords are applied to whatever it left.
    if (prepare == MDSMOP_PREPARE_LOAD)
        MDS_LoadArgumentsPrepare(a);
    else if (prepare == MDSMOP_PREPARE_UNLOAD)
        MDS_UnloadArgumentsPrepare(a);
    else if (prepare == MDSMOP_PREPARE_DEFAULTS)
        MDS_ArgumentsDefaultsSet(a);
    status = MDSMOP_KeywordsApply(context, a);
    // A manual load or service without auto clears the unload method and the bay. The limit check
    // refuses a manual load with a bay, and a bay kept from the last load or from a bay_number
    // keyword would otherwise block it.
    if (status == 0 && manual_clears && MOP_ArgPresent("manual") && !MOP_ArgPresent("auto")) {
        a->unload_method = MDS_UNLOAD_DEFAULT;
        a->bay = 0;
    }
    u16 instance = MDS_INSTANCE_NONE;
    if (status == 0) {
        // An unload acts on the instance of the media on the drum; every other request gets a
        // newly allocated instance.
        status = prepare == MDSMOP_PREPARE_UNLOAD ? MDS_DrumMediaInstanceGet(&instance)
                                                  : MDS_MediaInstanceAllocate(&instance);
    }
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    return MDSMOP_RequestSend(context, request, a, instance);
}

u16 MDSMOP_Init(MopCmdContext context) {
    // Init starts from the defaults rather than from the last load.
    return MDSMOP_Request(context, "init", MDS_Init, MDSMOP_PREPARE_DEFAULTS, false);
}

u16 MDSMOP_Load(MopCmdContext context) {
    // calibrate picks MDS_LoadCalibrate and keeps the same preparation and manual rule.
    return MDSMOP_Request(context, "load",
                          MOP_ArgPresent("calibrate") ? MDS_LoadCalibrate : MDS_Load,
                          MDSMOP_PREPARE_LOAD, true);
}

u16 MDSMOP_Unload(MopCmdContext context) {
    // Starts from the arguments of the media on the drum, falling back to the defaults if those
    // break a limit.
    return MDSMOP_Request(context, "unload", MDS_Unload, MDSMOP_PREPARE_UNLOAD, false);
}

u16 MDSMOP_Service(MopCmdContext context) {
    return MDSMOP_Request(context, "service", MDS_Service, MDSMOP_PREPARE_DEFAULTS, true);
}

u16 MDSMOP_AutoCalibrate(MopCmdContext context) {
    // No preparation, so the record is as MDS_ArgumentsRequest left it: the last load, or the
    // defaults. Only i, auto, manual, info and args are offered for it.
    return MDSMOP_Request(context, "autocalibrate", MDS_AutoCalibrate, MDSMOP_PREPARE_NONE, false);
}

// ---- Bays -------------------------------------------------------------------------------------

u8 MDSMOP_BayNumber() {
    // The bay_number value truncated to u8, which MDSMOP_BYTE keeps lossless.
    return static_cast<u8>(MDSMOP_Value("bay_number"));
}

// The same help text that the load requests show.
u16 MDSMOP_BayInfo(MopCmdContext context) {
    MOP_CommandBegin(context, "bay info", MDSMOP_TIMEOUT, 0);
    MDSMOP_OptionsHelpPrint(context);
    return MOP_CommandComplete(context, 0);
}

// Shows one bay's contents; a failed read completes the command with its status.
u16 MDSMOP_BayShow(MopCmdContext context) {
    MOP_CommandBegin(context, "bay", MDSMOP_TIMEOUT, 0);
    MDH_BayRecord record{};
    const u16 status = MDS_BayContentsGet(MDSMOP_BayNumber(), &record);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    MOP_Printf(context, MDSMOP_CLASS, "Bay Contents\n");
    MDSMOP_ArgumentsPrint(context, &record.media);
    MOP_Printf(context, MDSMOP_CLASS, "Quantity: %u\n", record.plate_count);
    MOP_Printf(context, MDSMOP_CLASS, "Bay Opened Count: %u\n", record.change_counter);
    MOP_Printf(context, MDSMOP_CLASS, "Bay Empty: %s\n", record.empty != 0 ? "True" : "False");
    // record.spare is shown as the preloader setting, and only when that option is set.
    if (MDSMOP_OptionOn(MDSMOP_OPT_PRELOADER))
        MOP_Printf(context, MDSMOP_CLASS, "Use Preloader: %s\n",
                   record.spare != 0 ? "True" : "False");
    return MOP_CommandComplete(context, 0);
}

// A bay request carries the bay number and the automatic load method.
u16 MDSMOP_BayRequest(MopCmdContext context, const char* command, MdsmopRequest request) {
    // Bay open and unload take no media keywords: the preset record gets only the bay number and
    // the automatic method, and a new instance is allocated.
    MOP_CommandBegin(context, command, MDSMOP_TIMEOUT, 0);
    MDS_Arguments* a = nullptr;
    u16 status = MDSMOP_ArgumentsRequest(&a);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    a->bay = MDSMOP_BayNumber();
    a->load_method = MDS_LOAD_AUTOMATIC;
    u16 instance = MDS_INSTANCE_NONE;
    status = MDS_MediaInstanceAllocate(&instance);
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    return MDSMOP_RequestSend(context, request, a, instance);
}

u16 MDSMOP_BayOpen(MopCmdContext context) {
    return MDSMOP_BayRequest(context, "bay open", MDS_BayOpen);
}

u16 MDSMOP_BayUnload(MopCmdContext context) {
    return MDSMOP_BayRequest(context, "bay unload", MDS_BayUnload);
}

u16 MDSMOP_BayLoad(MopCmdContext context) {
    MOP_CommandBegin(context, "bay load", MDSMOP_TIMEOUT, 0);
    // The bay's current contents are the base. quantity replaces the plate count and the media
    // keywords edit the description.
    const u8 bay = MDSMOP_BayNumber();
    MDH_BayRecord record{};
    u16 status = MDS_BayContentsGet(bay, &record);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    // quantity is limited to 0 to 65535 by MDSMOP_WORD16.
    record.plate_count = static_cast<u16>(MDSMOP_Value("quantity"));
    record.media.load_method = MDS_LOAD_AUTOMATIC;
    MDSMOP_MediaKeywordsApply(context, &record.media);

    MDS_Arguments* a = nullptr;
    status = MDSMOP_ArgumentsRequest(&a);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    a->bay = bay;
    a->load_method = MDS_LOAD_AUTOMATIC;
    const MDS_ActionEntry* array = nullptr;
    // Asks for the bay-load array with the request's record; the offered count is not wanted.
    MDH_BayLoadActionArrayGet(a, &array, nullptr);
    // With no array, or no sender in it, there is nothing for the scheduler to run.
    if (array == nullptr || array->sender == nullptr) {
        // Nothing to move: the contents are only recorded.
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, MDS_BayContentsSet(bay, &record));
    }
    u16 instance = MDS_INSTANCE_NONE;
    status = MDS_MediaInstanceAllocate(&instance);
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    // The new contents wait in g_bay_load. bay_load tells F_CallBackFnMonitor to store them once
    // the scheduler completes the load; a failed load leaves the bay record unchanged.
    g_bay_load.bay = bay;
    g_bay_load.record = record;
    a->bay_load = 1;
    return MDSMOP_RequestSend(context, MDS_BayLoad, a, instance);
}

// ---- The media on the drum --------------------------------------------------------------------

u16 MDSMOP_Loaded(MopCmdContext context) {
    // Three cases: loaded with a readable drum record, partly loaded, and not loaded. A loaded
    // drum whose record cannot be read falls through to the partial check.
    MOP_CommandBegin(context, "loaded", MDSMOP_TIMEOUT, 0);
    MOP_Printf(context, MDSMOP_CLASS, "Media on Drum Status\n");
    MDS_DrumMediaRecord record{};
    if (MDH_DrumLoadedGet() && MDS_DrumMediaRecordGet(MDS_DRUM_PLATE, &record) == 0) {
        MOP_Printf(context, MDSMOP_CLASS, "Drum is LOADED\n");
        MDSMOP_ArgumentsPrint(context, &record.arguments);
        MOP_Printf(context, MDSMOP_CLASS, "Unload Scheduled: %s\n",
                   record.unload_scheduled != 0 ? "TRUE" : "FALSE");
        MOP_Printf(context, MDSMOP_CLASS, "Media Instance: %u\n\n", record.media_instance);
    } else if (MDH_DrumPartiallyLoadedGet()) {
        MOP_Printf(context, MDSMOP_CLASS, "Drum is partially LOADED\n\n");
    } else {
        MOP_Printf(context, MDSMOP_CLASS, "Drum is NOT LOADED\n\n");
    }
    return MOP_CommandComplete(context, 0);
}

// Records media on the drum without moving anything, and returns a status for MDSMOP_LoadedForce
// to complete the command with. info and args print and return 0.
u16 MDSMOP_LoadedForceRecord(MopCmdContext context) {
    if (MOP_ArgPresent("info")) {
        MDSMOP_OptionsHelpPrint(context);
        return 0;
    }
    if (MOP_ArgPresent("args")) {
        MDSMOP_ArgumentsPrint(context, &MDS_LastLoadArguments);
        return 0;
    }
    // none clears the engine's media kind and leaves the drum record as it is.
    if (MOP_ArgPresent("none"))
        return MDH_EngineMediaKindSet(0);
    MDS_Arguments a{};
    // Starts from the drum's arguments, from the zero-initialised record as
    // MDS_DrumMediaArgumentsGet leaves it; the typed keywords then change it.
    const bool loaded = MDS_DrumMediaArgumentsGet(&a);
    u16 status = MDSMOP_KeywordsApply(context, &a);
    if (status != 0)
        return status;
    // A carrier needs nothing on the drum. A receiver needs a carrier and a donor needs a
    // receiver, and each is refused when its query fails.
    if (MOP_ArgPresent("carrier")) {
        a.media_type = MDS_MEDIA_PROOF_CARRIER;
        a.load_method = MDS_LOAD_MANUAL;
    } else if (MOP_ArgPresent("receiver")) {
        if (MDS_DrumStatusArgumentsMediaQuery(MDS_QUERY_CARRIER, nullptr, nullptr) != 0) {
            MOP_Printf(context, MDSMOP_CLASS, "Carrier is not loaded. Can't load receiver!\n");
            return MDS_ERR_NO_CARRIER_OR_RECEIVER;
        }
        a.media_type = MDS_MEDIA_PROOF_RECEIVER;
    } else if (MOP_ArgPresent("donor")) {
        if (MDS_DrumStatusArgumentsMediaQuery(MDS_QUERY_RECEIVER, nullptr, nullptr) != 0) {
            MOP_Printf(context, MDSMOP_CLASS, "Receiver is not loaded. Can't load donor!\n");
            return MDS_ERR_NO_CARRIER_OR_RECEIVER;
        }
        a.media_type = MDS_MEDIA_PROOF_DONOR;
    }
    // The engine is given the media kind before the drum record is written; a refusal leaves the
    // record unchanged.
    status = MDH_EngineMediaKindSet(a.media_type);
    if (status != 0)
        return status;
    u16 instance = MDS_INSTANCE_NONE;
    // The drum's instance is reused when media is loaded and has one; otherwise a new instance is
    // allocated.
    if (!loaded || MDS_DrumMediaInstanceGet(&instance) != 0 || instance == MDS_INSTANCE_NONE) {
        status = MDS_MediaInstanceAllocate(&instance);
        if (status != 0)
            return status;
    }
    return MDS_DrumMediaRecordSet(&a, instance);
}

u16 MDSMOP_LoadedForce(MopCmdContext context) {
    MOP_CommandBegin(context, "loaded force", MDSMOP_TIMEOUT, 0);
    // The command completes with whatever status the recording step returns.
    return MOP_CommandComplete(context, MDSMOP_LoadedForceRecord(context));
}

// ---- Proof loads ------------------------------------------------------------------------------

u16 MDSMOP_ProofLoad(MopCmdContext context) {
    MOP_CommandBegin(context, "pload", MDSMOP_TIMEOUT, 0);
    // A receiver (r) needs a carrier on the drum, and a donor, with neither r nor proof_index,
    // needs a receiver. A carrier load skips this check.
    if (MOP_ArgPresent("r") || !MOP_ArgPresent("proof_index")) {
        // No carrier or receiver is ever on the drum of this product.
        const bool receiver = MOP_ArgPresent("r");
        const u16 kind = receiver ? MDS_QUERY_CARRIER : MDS_QUERY_RECEIVER;
        if (MDS_DrumStatusArgumentsMediaQuery(kind, nullptr, nullptr) != 0) {
            MOP_Printf(context, MDSMOP_CLASS,
                       receiver ? "Carrier is not loaded. Cannot load receiver!\n"
                                : "Receiver is not loaded. Cannot load donor!\n");
            return MOP_CommandComplete(context, MDS_ERR_NO_CARRIER_OR_RECEIVER);
        }
    }
    MDS_Arguments* a = nullptr;
    u16 status = MDSMOP_ArgumentsRequest(&a);
    if (status != 0)
        return MOP_CommandComplete(context, status);
    // A proof_index selects a carrier and is stored zero-based. r selects a receiver. Otherwise a
    // donor with the typed media index is loaded. Receiver and donor keep the proof index the
    // record was preset with.
    if (MOP_ArgPresent("proof_index")) {
        const u32 index = MDSMOP_Value("proof_index");
        MOP_Printf(context, MDSMOP_CLASS, "Load carrier [Proof Index = %d]\n",
                   static_cast<int>(index));
        a->media_type = MDS_MEDIA_PROOF_CARRIER;
        a->proof_index = static_cast<u8>(index - 1);
    } else if (MOP_ArgPresent("r")) {
        a->media_type = MDS_MEDIA_PROOF_RECEIVER;
    } else {
        a->media_type = MDS_MEDIA_PROOF_DONOR;
        a->media_index = MDSMOP_Value("media_index");
    }
    // The lengths and thickness of the carrier, receiver or donor of the
    // proof type.
    MPI_ProofType proof{};
    // A failed proof-type read releases the record and completes the command with the status.
    status = MPI_ProofInfoGet(a->proof_index, &proof);
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    // The proof sizes are whole mm, and microns are mm × 1000: a 500 mm carrier gives 500000.
    u16 mainscan = proof.carrier_mainscan;
    u16 subscan = proof.carrier_subscan;
    u16 thickness = proof.carrier_thickness;
    if (a->media_type == MDS_MEDIA_PROOF_RECEIVER) {
        mainscan = proof.receiver_mainscan;
        subscan = proof.receiver_subscan;
        thickness = proof.receiver_thickness;
    } else if (a->media_type == MDS_MEDIA_PROOF_DONOR) {
        mainscan = proof.donor_mainscan;
        subscan = proof.donor_subscan;
        thickness = proof.donor_thickness;
    }
    a->mainscan_mm = mainscan;
    a->subscan_mm = subscan;
    a->mainscan_um = mainscan * 1000u;
    a->subscan_um = subscan * 1000u;
    a->thickness = thickness;
    // Proof media are loaded by hand: manual load and unload, bay 0 and side 0, which satisfy the
    // limit check's manual-bay and side rules.
    a->load_method = MDS_LOAD_MANUAL;
    a->bay = 0;
    a->unload_method = MDS_UNLOAD_MANUAL;
    a->image_side = 0;
    u16 instance = MDS_INSTANCE_NONE;
    status = MDS_MediaInstanceAllocate(&instance);
    if (status != 0) {
        MDS_ArgumentsRelease(&a);
        return MOP_CommandComplete(context, status);
    }
    return MDSMOP_RequestSend(context, MDS_Load, a, instance);
}

// ---- Scheduler --------------------------------------------------------------------------------

// What the displays show of a scheduled media, copied under the lists' lock.
struct MdsmopMediaShown {
    u16 instance;
    u32 operation;
    // A full copy of the arguments, so printing can run after the lock is given back.
    MDS_Arguments arguments;
};

// One sequence's state, copied under the lock so it can be printed without it.
struct MdsmopSequenceShown {
    u16 processor;
    u16 index;
    u32 last_control;
    u8 handoff;
    u8 start_next;
    u8 complete;
    u16 error;
    u32 state;
};

void MDSMOP_SequenceCopy(const MDS_SequenceStruct* s, MdsmopSequenceShown* out) {
    out->processor = s->processor;
    out->index = s->action_index;
    out->last_control = s->last_control;
    out->handoff = s->handoff_done;
    out->start_next = s->start_next;
    out->complete = s->complete;
    out->error = s->error;
    out->state = s->state;
}

// Unknown control codes and states print "Error".
void MDSMOP_SequencesPrint(MopCmdContext context, const MdsmopSequenceShown* shown, u16 count) {
    MOP_Printf(context, MDSMOP_CLASS,
               "Proc Index Last Control         Handoff StartNext Finished Result State\n");
    for (u16 i = 0; i < count; ++i) {
        const MdsmopSequenceShown& s = shown[i];
        MOP_Printf(context, MDSMOP_CLASS, "%4u %5u %-20s %7u %9u %8u %6u %s\n", s.processor,
                   s.index, MDSMOP_NameOf(MDSMOP_CONTROL_IDS, s.last_control, "Error"), s.handoff,
                   s.start_next, s.complete, s.error,
                   MDSMOP_NameOf(MDSMOP_SEQUENCE_STATES, s.state, "Error"));
    }
}

u16 MDSMOP_Scheduler(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler", MDSMOP_TIMEOUT, 0);
    // At most 16 media are copied; media further down the list are not shown.
    MdsmopMediaShown shown[MDSMOP_SHOWN_MAX];
    u16 count = 0;
    MDSCORE_ListsLock();
    for (const MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr && count < MDSMOP_SHOWN_MAX;
         m = m->next) {
        shown[count].instance = m->media_instance;
        shown[count].operation = m->operation_type;
        shown[count].arguments = *m->arguments;
        ++count;
    }
    MDSCORE_ListsUnlock();

    // The optional columns are decided once and used for both the header and the rows, so the two
    // line up.
    const bool stacks = MDSMOP_LocationsSupported();
    const bool bays = MDSMOP_BaysMax() != 0;
    const bool punches = MDSMOP_PunchesPresent();
    const bool exits = MDSMOP_ExitsMax() != 0;
    MOP_Printf(context, MDSMOP_CLASS, "Scheduled Tasks\n");
    if (count == 0) {
        MOP_Printf(context, MDSMOP_CLASS, "! No Scheduled Media !\n");
    } else {
        MOP_Printf(context, MDSMOP_CLASS,
                   "Inst  Operation  Media Type      MainScan   SubScan    Thick Index Load");
        if (stacks)
            MOP_Printf(context, MDSMOP_CLASS, " Stacks Locations");
        if (bays)
            MOP_Printf(context, MDSMOP_CLASS, " Bay");
        if (punches)
            MOP_Printf(context, MDSMOP_CLASS, " Punch");
        if (exits)
            MOP_Printf(context, MDSMOP_CLASS, " Exit");
        MOP_Printf(context, MDSMOP_CLASS, "\n");
    }
    for (u16 i = 0; i < count; ++i) {
        const MDS_Arguments& a = shown[i].arguments;
        char mainscan[24];
        char subscan[24];
        MDSMOP_Millimetres(mainscan, sizeof mainscan, a.mainscan_um);
        MDSMOP_Millimetres(subscan, sizeof subscan, a.subscan_um);
        MOP_Printf(context, MDSMOP_CLASS, "%5u %-10s %-15s %-10s %-10s %5u %5u %s",
                   shown[i].instance, MDSMOP_NameOf(MDSMOP_OPERATIONS, shown[i].operation, "Error"),
                   MDSMOP_MediaTypeName(a.media_type), mainscan, subscan, a.thickness,
                   a.media_index, MDSMOP_NameOf(MDSMOP_LOAD_METHODS, a.load_method, "Undefined"));
        if (stacks) {
            char locations[12];
            // Locations as digits, such as "13"; twelve characters hold all eight digits and the
            // terminator.
            MDSMOP_LocationsText(locations, sizeof locations, a.stack_locations);
            MOP_Printf(context, MDSMOP_CLASS, " %6u %9s", a.media_stacks, locations);
        }
        if (bays)
            MOP_Printf(context, MDSMOP_CLASS, " %3u", a.bay);
        if (punches)
            MOP_Printf(context, MDSMOP_CLASS, " %5u", a.punch);
        if (exits)
            MOP_Printf(context, MDSMOP_CLASS, " %4u", a.exit);
        MOP_Printf(context, MDSMOP_CLASS, "\n");
    }
    // The drum state and the counters are read after the lock is given back.
    MOP_Printf(context, MDSMOP_CLASS, "\n\nDrum is %s\n\n",
               MDH_DrumLoadedGet() ? "loaded" : "not loaded");
    MOP_Printf(context, MDSMOP_CLASS, "Number of plates loaded (since last reset) %lu\n",
               static_cast<unsigned long>(MDS_PlatesLoaded));
    const u32 last = MDS_UnloadToLoad.last;
    // Ticks shown as whole seconds: 130 ticks shows 6.
    MOP_Printf(context, MDSMOP_CLASS, "Last 'unload' to 'load' time %lu seconds (%lu ticks)\n\n",
               static_cast<unsigned long>(last / MDSMOP_TICKS_PER_SECOND),
               static_cast<unsigned long>(last));
    return MOP_CommandComplete(context, 0);
}

// Sends the scheduler the same wake-up message that each processor callback sends.
u16 MDSMOP_SchedulerWakeup(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler wakeup", MDSMOP_TIMEOUT, 0);
    MDSCORE_SchedulerMsgWakeUpSend();
    MOP_Printf(context, MDSMOP_CLASS, "Wake up message sent\n");
    return MOP_CommandComplete(context, 0);
}

u16 MDSMOP_SchedulerDebug(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler debug", MDSMOP_TIMEOUT, 0);
    // Copies up to 16 sequences from the scheduler's list under the lock, then shows the pools'
    // free counts.
    MdsmopSequenceShown shown[MDSMOP_SHOWN_MAX];
    u16 count = 0;
    MDSCORE_ListsLock();
    for (const MDS_SequenceStruct* s = MDS_Sequences; s != nullptr && count < MDSMOP_SHOWN_MAX;
         s = s->next)
        MDSMOP_SequenceCopy(s, &shown[count++]);
    MDSCORE_ListsUnlock();
    if (count == 0)
        MOP_Printf(context, MDSMOP_CLASS, "! No Scheduled Sequences !\n");
    else
        MDSMOP_SequencesPrint(context, shown, count);
    u16 media = 0, sequences = 0, arguments = 0;
    MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments);
    MOP_Printf(context, MDSMOP_CLASS, "\nScheduler Pools\n");
    MOP_Printf(context, MDSMOP_CLASS, "Media Pool:     %u\n", media);
    MOP_Printf(context, MDSMOP_CLASS, "Sequences Pool: %u\n", sequences);
    MOP_Printf(context, MDSMOP_CLASS, "Arguments Pool: %u\n\n", arguments);
    return MOP_CommandComplete(context, 0);
}

u16 MDSMOP_SchedulerMedia(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler", MDSMOP_TIMEOUT, 0);
    // cancel passes the instance to MDS_Cancel and completes the command with its status.
    const u16 instance = static_cast<u16>(MDSMOP_Value("media_instance"));
    if (MOP_ArgPresent("cancel"))
        return MOP_CommandComplete(context, MDS_Cancel(instance));

    bool found = false;
    u16 error = 0, next = 0;
    void* data = nullptr;
    MDS_Callback callback = nullptr;
    const MDS_ActionEntry* actions = nullptr;
    MdsmopSequenceShown shown[MDSMOP_SHOWN_MAX];
    u16 count = 0;
    MDSCORE_ListsLock();
    // Copies only the first media with the instance, with up to 16 of its sequences. The lock is
    // given back before printing, and an unknown instance completes with
    // MDS_ERR_INSTANCE_MISMATCH.
    for (const MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr; m = m->next) {
        if (m->media_instance != instance)
            continue;
        found = true;
        error = m->error;
        data = m->callback_data;
        callback = m->callback;
        next = m->next_action;
        actions = m->actions;
        for (const MDS_SequenceStruct* s = m->sequences; s != nullptr && count < MDSMOP_SHOWN_MAX;
             s = s->next_in_media)
            MDSMOP_SequenceCopy(s, &shown[count++]);
        break;
    }
    MDSCORE_ListsUnlock();
    if (!found)
        return MOP_CommandComplete(context, MDS_ERR_INSTANCE_MISMATCH);
    MOP_Printf(context, MDSMOP_CLASS, "Scheduled Media Information\n");
    MOP_Printf(context, MDSMOP_CLASS, "Instance:       %u\n", instance);
    MOP_Printf(context, MDSMOP_CLASS, "Result:         %u\n", error);
    MOP_Printf(context, MDSMOP_CLASS, "Callback Data:  %p\n", data);
    MOP_Printf(context, MDSMOP_CLASS, "Callback:       %p\n", reinterpret_cast<void*>(callback));
    MOP_Printf(context, MDSMOP_CLASS, "Next Index:     %u\n", next);
    MOP_Printf(context, MDSMOP_CLASS, "Action Array:   %p\n", static_cast<const void*>(actions));
    if (count == 0)
        MOP_Printf(context, MDSMOP_CLASS, "! No currently running sequences !\n");
    else
        MDSMOP_SequencesPrint(context, shown, count);
    return MOP_CommandComplete(context, 0);
}

// Whether the product's arrays accept a media type with a load method.
bool MDSMOP_TypeAccepted(u32 type, u32 method) {
    // Uses the last-load arguments with type and method replaced. The type is accepted when the
    // sequence query succeeds and its second array is set.
    MDS_Arguments a = MDS_LastLoadArguments;
    a.media_type = type;
    a.load_method = method;
    const MDS_ActionEntry* arrays[3] = {nullptr, nullptr, nullptr};
    return MDH_SequenceArrayGet(&a, &arrays[0], &arrays[1], &arrays[2], nullptr) == 0 &&
           arrays[1] != nullptr;
}

// Lists every known type, then those accepted manually, automatically or both. A type that neither
// method accepts is left out of the second list.
u16 MDSMOP_SchedulerMediaTypes(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler mediatypes", MDSMOP_TIMEOUT, 0);
    for (const MdsmopName& t : MDSMOP_MEDIA_TYPES)
        MOP_Printf(context, MDSMOP_CLASS, "%-20s %u\n", t.name, t.value);
    MOP_Printf(context, MDSMOP_CLASS, "\n");
    for (const MdsmopName& t : MDSMOP_MEDIA_TYPES) {
        const bool manual = MDSMOP_TypeAccepted(t.value, MDS_LOAD_MANUAL);
        const bool automatic = MDSMOP_TypeAccepted(t.value, MDS_LOAD_AUTOMATIC);
        if (manual && automatic)
            MOP_Printf(context, MDSMOP_CLASS,
                       "Media type %s (%u) supports both MANUAL and AUTO operation\n", t.name,
                       t.value);
        else if (manual)
            MOP_Printf(context, MDSMOP_CLASS, "Media type %s (%u) supports MANUAL operation\n",
                       t.name, t.value);
        else if (automatic)
            MOP_Printf(context, MDSMOP_CLASS, "Media type %s (%u) supports AUTO operation\n",
                       t.name, t.value);
    }
    return MOP_CommandComplete(context, 0);
}

u16 MDSMOP_SchedulerCycleTest(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler cycletest", MDSMOP_TIMEOUT, 0);
    // Without cycle_state it only reports the mode; any non-zero value enables cycle testing.
    if (!MOP_ArgPresent("cycle_state")) {
        MOP_Printf(context, MDSMOP_CLASS, "Scheduler cycletesting is %s\n",
                   MDS_CycleTest != 0 ? "enabled" : "disabled");
        return MOP_CommandComplete(context, 0);
    }
    MDS_CycleTest = MDSMOP_Value("cycle_state") != 0 ? 1 : 0;
    MOP_Printf(context, MDSMOP_CLASS,
               MDS_CycleTest != 0 ? "Scheduler cycle testing mode now enabled\n"
                                  : "Scheduler cycle testing mode now disabled\n");
    return MOP_CommandComplete(context, 0);
}

u16 MDSMOP_SchedulerStats(MopCmdContext context) {
    MOP_CommandBegin(context, "scheduler stats", MDSMOP_TIMEOUT, 0);
    MDS_UnloadLoadStatistics& s = MDS_UnloadToLoad;
    // clear zeroes the figures but not started or start, so a timing under way still adds its
    // sample.
    if (MOP_ArgPresent("clear")) {
        s.last = 0;
        s.maximum = 0;
        s.minimum = 0;
        s.average = 0;
        s.count = 0;
        return MOP_CommandComplete(context, 0);
    }
    MOP_Printf(context, MDSMOP_CLASS,
               "                   Count  Average  Maximum  Minimum    Last\n");
    // Ticks shown in ms: an average of 40 ticks shows as 2000.
    MOP_Printf(context, MDSMOP_CLASS, "Unload to Load    %6lu   %6lu   %6lu   %6lu  %6lu \n",
               static_cast<unsigned long>(s.count),
               static_cast<unsigned long>(s.average * MDSMOP_MS_PER_TICK),
               static_cast<unsigned long>(s.maximum * MDSMOP_MS_PER_TICK),
               static_cast<unsigned long>(s.minimum * MDSMOP_MS_PER_TICK),
               static_cast<unsigned long>(s.last * MDSMOP_MS_PER_TICK));
    return MOP_CommandComplete(context, 0);
}

// ---- The command block ------------------------------------------------------------------------

// clang-format off
constexpr MopCmdNode MDSMOP_Commands[] = {
    MOP_KEY(1, "autocalibrate", MDSMOP_ACCESS, MDSMOP_AutoCalibrate, "Run an automatic calibration", 0, MDSMOP_AutoCalibrateAvailable),
    MOP_KEY(2,   "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(3,     "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_AutoCalibrate, "Media type number"),
    MOP_KEY(2,   "auto", MDSMOP_ACCESS, MDSMOP_AutoCalibrate, "Automatic load method", MOP_OPTIONAL),
    MOP_KEY(2,   "manual", MDSMOP_ACCESS, MDSMOP_AutoCalibrate, "Manual load method", MOP_OPTIONAL),
    MOP_KEY(2,   "info", MDSMOP_ACCESS, MDSMOP_AutoCalibrate, "Show how to enter the options", MOP_OPTIONAL),
    MOP_KEY(2,   "args", MDSMOP_ACCESS, MDSMOP_AutoCalibrate, "Show the current default arguments", MOP_OPTIONAL),
    MOP_KEY(1, "bay", MDSMOP_ACCESS, nullptr, "Open, load or unload a cassette bay, or show its contents", 0, MDSMOP_BaysAvailable),
    MOP_KEY(2,   "info", MDSMOP_ACCESS, MDSMOP_BayInfo, "Show how to enter the options"),
    MOP_ARG(2,   "bay_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_BayShow, "Cassette bay number", 0, MDSMOP_BaysAvailable),
    MOP_KEY(3,     "open", MDSMOP_ACCESS, MDSMOP_BayOpen, "Open the bay", 0, MDSMOP_BayOpenAvailable),
    MOP_KEY(3,     "load", MDSMOP_ACCESS, nullptr, "Load the bay with media", 0, MDSMOP_BayLoadAvailable),
    MOP_ARG(4,       "quantity", MDSMOP_WORD16, MDSMOP_ACCESS, MDSMOP_BayLoad, "Number of plates"),
    MOP_KEY(5,         "m", MDSMOP_ACCESS, nullptr, "Main-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(6,           "mlength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_BayLoad, "Main-scan length in mm"),
    MOP_KEY(5,         "s", MDSMOP_ACCESS, nullptr, "Sub-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(6,           "slength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_BayLoad, "Sub-scan length in mm"),
    MOP_KEY(5,         "t", MDSMOP_ACCESS, nullptr, "Thickness in microns", MOP_OPTIONAL),
    MOP_ARG(6,           "thickness", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_BayLoad, "Thickness in microns"),
    MOP_KEY(5,         "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(6,           "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_BayLoad, "Media type number"),
    MOP_KEY(5,         "mi", MDSMOP_ACCESS, nullptr, "Media index (1..16)", MOP_OPTIONAL),
    MOP_ARG(6,           "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_BayLoad, "Media index (1..16)"),
    MOP_KEY(5,         "ms", MDSMOP_ACCESS, nullptr, "Number of media stacks", MOP_OPTIONAL, MDSMOP_StacksAvailable),
    MOP_ARG(6,           "media_stacks", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_BayLoad, "Number of media stacks"),
    MOP_KEY(5,         "p", MDSMOP_ACCESS, nullptr, "Punch number", MOP_OPTIONAL, MDSMOP_PunchesAvailable),
    MOP_ARG(6,           "punch", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_BayLoad, "Punch number"),
    MOP_KEY(5,         "e", MDSMOP_ACCESS, nullptr, "Exit number", MOP_OPTIONAL, MDSMOP_ExitsAvailable),
    MOP_ARG(6,           "exit_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_BayLoad, "Exit number"),
    MOP_KEY(5,         "loc1", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 1", MOP_OPTIONAL, MDSMOP_Location1Available),
    MOP_KEY(5,         "loc2", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 2", MOP_OPTIONAL, MDSMOP_Location2Available),
    MOP_KEY(5,         "loc3", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 3", MOP_OPTIONAL, MDSMOP_Location3Available),
    MOP_KEY(5,         "loc4", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 4", MOP_OPTIONAL, MDSMOP_Location4Available),
    MOP_KEY(5,         "loc5", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 5", MOP_OPTIONAL, MDSMOP_Location5Available),
    MOP_KEY(5,         "loc6", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 6", MOP_OPTIONAL, MDSMOP_Location6Available),
    MOP_KEY(5,         "loc7", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 7", MOP_OPTIONAL, MDSMOP_Location7Available),
    MOP_KEY(5,         "loc8", MDSMOP_ACCESS, MDSMOP_BayLoad, "Stack location 8", MOP_OPTIONAL),
    MOP_KEY(3,     "unload", MDSMOP_ACCESS, MDSMOP_BayUnload, "Unload the bay", 0, MDSMOP_BayUnloadAvailable),
    MOP_KEY(1, "init", MDSMOP_ACCESS, MDSMOP_Init, "Initialise the media handling", 0, MDSMOP_InitAvailable),
    MOP_KEY(2,   "m", MDSMOP_ACCESS, nullptr, "Main-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "mlength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Init, "Main-scan length in mm"),
    MOP_KEY(2,   "s", MDSMOP_ACCESS, nullptr, "Sub-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "slength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Init, "Sub-scan length in mm"),
    MOP_KEY(2,   "t", MDSMOP_ACCESS, nullptr, "Thickness in microns", MOP_OPTIONAL),
    MOP_ARG(3,     "thickness", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Init, "Thickness in microns"),
    MOP_KEY(2,   "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(3,     "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Init, "Media type number"),
    MOP_KEY(2,   "mi", MDSMOP_ACCESS, nullptr, "Media index (1..16)", MOP_OPTIONAL),
    MOP_ARG(3,     "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Init, "Media index (1..16)"),
    MOP_KEY(2,   "pi", MDSMOP_ACCESS, nullptr, "Proof index (1..16)", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_ARG(3,     "proof_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Init, "Proof index (1..16)"),
    MOP_KEY(2,   "ms", MDSMOP_ACCESS, nullptr, "Number of media stacks", MOP_OPTIONAL, MDSMOP_StacksAvailable),
    MOP_ARG(3,     "media_stacks", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Init, "Number of media stacks"),
    MOP_KEY(2,   "e", MDSMOP_ACCESS, nullptr, "Exit number", MOP_OPTIONAL, MDSMOP_ExitsAvailable),
    MOP_ARG(3,     "exit_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Init, "Exit number"),
    MOP_KEY(2,   "is", MDSMOP_ACCESS, nullptr, "Image side", MOP_OPTIONAL),
    MOP_ARG(3,     "image_side", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Init, "Image side"),
    MOP_KEY(2,   "rl", MDSMOP_ACCESS, nullptr, "Repeat length in microns", MOP_OPTIONAL, MDSMOP_RepeatLengthAvailable),
    MOP_ARG(3,     "repeat_length", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Init, "Repeat length in microns"),
    MOP_KEY(2,   "auto", MDSMOP_ACCESS, MDSMOP_Init, "Automatic load method", MOP_OPTIONAL),
    MOP_KEY(2,   "manual", MDSMOP_ACCESS, MDSMOP_Init, "Manual load method", MOP_OPTIONAL),
    MOP_KEY(2,   "loc1", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 1", MOP_OPTIONAL, MDSMOP_Location1Available),
    MOP_KEY(2,   "loc2", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 2", MOP_OPTIONAL, MDSMOP_Location2Available),
    MOP_KEY(2,   "loc3", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 3", MOP_OPTIONAL, MDSMOP_Location3Available),
    MOP_KEY(2,   "loc4", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 4", MOP_OPTIONAL, MDSMOP_Location4Available),
    MOP_KEY(2,   "loc5", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 5", MOP_OPTIONAL, MDSMOP_Location5Available),
    MOP_KEY(2,   "loc6", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 6", MOP_OPTIONAL, MDSMOP_Location6Available),
    MOP_KEY(2,   "loc7", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 7", MOP_OPTIONAL, MDSMOP_Location7Available),
    MOP_KEY(2,   "loc8", MDSMOP_ACCESS, MDSMOP_Init, "Stack location 8", MOP_OPTIONAL),
    MOP_KEY(2,   "info", MDSMOP_ACCESS, MDSMOP_Init, "Show how to enter the options", MOP_OPTIONAL),
    MOP_KEY(2,   "args", MDSMOP_ACCESS, MDSMOP_Init, "Show the current default arguments", MOP_OPTIONAL),
    MOP_KEY(1, "load", MDSMOP_ACCESS, MDSMOP_Load, "Load media onto the drum", 0, MDSMOP_LoadAvailable),
    MOP_KEY(2,   "m", MDSMOP_ACCESS, nullptr, "Main-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "mlength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Load, "Main-scan length in mm"),
    MOP_KEY(2,   "s", MDSMOP_ACCESS, nullptr, "Sub-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "slength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Load, "Sub-scan length in mm"),
    MOP_KEY(2,   "t", MDSMOP_ACCESS, nullptr, "Thickness in microns", MOP_OPTIONAL),
    MOP_ARG(3,     "thickness", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Load, "Thickness in microns"),
    MOP_KEY(2,   "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(3,     "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Load, "Media type number"),
    MOP_KEY(2,   "mi", MDSMOP_ACCESS, nullptr, "Media index (1..16)", MOP_OPTIONAL),
    MOP_ARG(3,     "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Load, "Media index (1..16)"),
    MOP_KEY(2,   "pi", MDSMOP_ACCESS, nullptr, "Proof index (1..16)", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_ARG(3,     "proof_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Load, "Proof index (1..16)"),
    MOP_KEY(2,   "ms", MDSMOP_ACCESS, nullptr, "Number of media stacks", MOP_OPTIONAL, MDSMOP_StacksAvailable),
    MOP_ARG(3,     "media_stacks", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Load, "Number of media stacks"),
    MOP_KEY(2,   "p", MDSMOP_ACCESS, nullptr, "Punch number", MOP_OPTIONAL, MDSMOP_PunchesAvailable),
    MOP_ARG(3,     "punch", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Load, "Punch number"),
    MOP_KEY(2,   "e", MDSMOP_ACCESS, nullptr, "Exit number", MOP_OPTIONAL, MDSMOP_ExitsAvailable),
    MOP_ARG(3,     "exit_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Load, "Exit number"),
    MOP_KEY(2,   "r", MDSMOP_ACCESS, nullptr, "Rotate (0..255)", MOP_OPTIONAL, MDSMOP_RotateAvailable),
    MOP_ARG(3,     "rotate", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Load, "Rotate (0..255)"),
    MOP_KEY(2,   "is", MDSMOP_ACCESS, nullptr, "Image side", MOP_OPTIONAL),
    MOP_ARG(3,     "image_side", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Load, "Image side"),
    MOP_KEY(2,   "rl", MDSMOP_ACCESS, nullptr, "Repeat length in microns", MOP_OPTIONAL, MDSMOP_RepeatLengthAvailable),
    MOP_ARG(3,     "repeat_length", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Load, "Repeat length in microns"),
    MOP_KEY(2,   "bay", MDSMOP_ACCESS, nullptr, "Cassette bay number", MOP_OPTIONAL, MDSMOP_BaysAvailable),
    MOP_ARG(3,     "bay_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Load, "Cassette bay number"),
    MOP_KEY(2,   "manual", MDSMOP_ACCESS, MDSMOP_Load, "Manual load method", MOP_OPTIONAL),
    MOP_KEY(2,   "calibrate", MDSMOP_ACCESS, MDSMOP_Load, "Load with calibration", MOP_OPTIONAL, MDSMOP_LoadCalibrateAvailable),
    MOP_KEY(2,   "loc1", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 1", MOP_OPTIONAL, MDSMOP_Location1Available),
    MOP_KEY(2,   "loc2", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 2", MOP_OPTIONAL, MDSMOP_Location2Available),
    MOP_KEY(2,   "loc3", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 3", MOP_OPTIONAL, MDSMOP_Location3Available),
    MOP_KEY(2,   "loc4", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 4", MOP_OPTIONAL, MDSMOP_Location4Available),
    MOP_KEY(2,   "loc5", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 5", MOP_OPTIONAL, MDSMOP_Location5Available),
    MOP_KEY(2,   "loc6", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 6", MOP_OPTIONAL, MDSMOP_Location6Available),
    MOP_KEY(2,   "loc7", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 7", MOP_OPTIONAL, MDSMOP_Location7Available),
    MOP_KEY(2,   "loc8", MDSMOP_ACCESS, MDSMOP_Load, "Stack location 8", MOP_OPTIONAL),
    MOP_KEY(2,   "uauto", MDSMOP_ACCESS, MDSMOP_Load, "Automatic unload method", MOP_OPTIONAL),
    MOP_KEY(2,   "umanual", MDSMOP_ACCESS, MDSMOP_Load, "Manual unload method", MOP_OPTIONAL),
    MOP_KEY(2,   "portrait", MDSMOP_ACCESS, MDSMOP_Load, "Portrait loading", MOP_OPTIONAL, MDSMOP_PortraitAvailable),
    MOP_KEY(2,   "nonportrait", MDSMOP_ACCESS, MDSMOP_Load, "Non-portrait loading", MOP_OPTIONAL, MDSMOP_PortraitAvailable),
    MOP_KEY(2,   "info", MDSMOP_ACCESS, MDSMOP_Load, "Show how to enter the options", MOP_OPTIONAL),
    MOP_KEY(2,   "args", MDSMOP_ACCESS, MDSMOP_Load, "Show the current default arguments", MOP_OPTIONAL),
    MOP_KEY(1, "loaded", MDSMOP_ACCESS, MDSMOP_Loaded, "Show the media on the drum"),
    MOP_KEY(2,   "force", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Record media on the drum without moving it"),
    MOP_KEY(3,     "none", MDSMOP_ACCESS, MDSMOP_LoadedForce, "No media on the drum", MOP_OPTIONAL),
    MOP_KEY(3,     "m", MDSMOP_ACCESS, nullptr, "Main-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(4,       "mlength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Main-scan length in mm"),
    MOP_KEY(3,     "s", MDSMOP_ACCESS, nullptr, "Sub-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(4,       "slength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Sub-scan length in mm"),
    MOP_KEY(3,     "t", MDSMOP_ACCESS, nullptr, "Thickness in microns", MOP_OPTIONAL),
    MOP_ARG(4,       "thickness", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Thickness in microns"),
    MOP_KEY(3,     "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(4,       "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Media type number"),
    MOP_KEY(3,     "mi", MDSMOP_ACCESS, nullptr, "Media index (1..16)", MOP_OPTIONAL),
    MOP_ARG(4,       "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Media index (1..16)"),
    MOP_KEY(3,     "pi", MDSMOP_ACCESS, nullptr, "Proof index (1..16)", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_ARG(4,       "proof_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Proof index (1..16)"),
    MOP_KEY(3,     "ms", MDSMOP_ACCESS, nullptr, "Number of media stacks", MOP_OPTIONAL, MDSMOP_StacksAvailable),
    MOP_ARG(4,       "media_stacks", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Number of media stacks"),
    MOP_KEY(3,     "p", MDSMOP_ACCESS, nullptr, "Punch number", MOP_OPTIONAL, MDSMOP_PunchesAvailable),
    MOP_ARG(4,       "punch", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Punch number"),
    MOP_KEY(3,     "e", MDSMOP_ACCESS, nullptr, "Exit number", MOP_OPTIONAL, MDSMOP_ExitsAvailable),
    MOP_ARG(4,       "exit_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Exit number"),
    MOP_KEY(3,     "r", MDSMOP_ACCESS, nullptr, "Rotate (0..255)", MOP_OPTIONAL, MDSMOP_RotateAvailable),
    MOP_ARG(4,       "rotate", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Rotate (0..255)"),
    MOP_KEY(3,     "is", MDSMOP_ACCESS, nullptr, "Image side", MOP_OPTIONAL),
    MOP_ARG(4,       "image_side", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Image side"),
    MOP_KEY(3,     "rl", MDSMOP_ACCESS, nullptr, "Repeat length in microns", MOP_OPTIONAL, MDSMOP_RepeatLengthAvailable),
    MOP_ARG(4,       "repeat_length", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Repeat length in microns"),
    MOP_KEY(3,     "manual", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Manual load method", MOP_OPTIONAL),
    MOP_KEY(3,     "bay", MDSMOP_ACCESS, nullptr, "Cassette bay number", MOP_OPTIONAL, MDSMOP_BaysAvailable),
    MOP_ARG(4,       "bay_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_LoadedForce, "Cassette bay number"),
    MOP_KEY(3,     "carrier", MDSMOP_ACCESS, MDSMOP_LoadedForce, "A proof carrier on the drum", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_KEY(3,     "receiver", MDSMOP_ACCESS, MDSMOP_LoadedForce, "A proof receiver on the drum", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_KEY(3,     "donor", MDSMOP_ACCESS, MDSMOP_LoadedForce, "A proof donor on the drum", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_KEY(3,     "loc1", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 1", MOP_OPTIONAL, MDSMOP_Location1Available),
    MOP_KEY(3,     "loc2", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 2", MOP_OPTIONAL, MDSMOP_Location2Available),
    MOP_KEY(3,     "loc3", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 3", MOP_OPTIONAL, MDSMOP_Location3Available),
    MOP_KEY(3,     "loc4", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 4", MOP_OPTIONAL, MDSMOP_Location4Available),
    MOP_KEY(3,     "loc5", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 5", MOP_OPTIONAL, MDSMOP_Location5Available),
    MOP_KEY(3,     "loc6", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 6", MOP_OPTIONAL, MDSMOP_Location6Available),
    MOP_KEY(3,     "loc7", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 7", MOP_OPTIONAL, MDSMOP_Location7Available),
    MOP_KEY(3,     "loc8", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Stack location 8", MOP_OPTIONAL),
    MOP_KEY(3,     "uauto", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Automatic unload method", MOP_OPTIONAL),
    MOP_KEY(3,     "umanual", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Manual unload method", MOP_OPTIONAL),
    MOP_KEY(3,     "portrait", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Portrait loading", MOP_OPTIONAL, MDSMOP_PortraitAvailable),
    MOP_KEY(3,     "nonportrait", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Non-portrait loading", MOP_OPTIONAL, MDSMOP_PortraitAvailable),
    MOP_KEY(3,     "info", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Show how to enter the options", MOP_OPTIONAL),
    MOP_KEY(3,     "args", MDSMOP_ACCESS, MDSMOP_LoadedForce, "Show the current default arguments", MOP_OPTIONAL),
    MOP_KEY(1, "scheduler", MDSMOP_ACCESS, MDSMOP_Scheduler, "Show the scheduled media"),
    MOP_KEY(2,   "wakeup", MOP_ACCESS_DEVELOPER, MDSMOP_SchedulerWakeup, "Wake the scheduler task up"),
    MOP_KEY(2,   "debug", MOP_ACCESS_DEVELOPER, MDSMOP_SchedulerDebug, "Show the scheduled sequences and the pools"),
    MOP_ARG(2,   "media_instance", MDSMOP_WORD16, MDSMOP_ACCESS, MDSMOP_SchedulerMedia, "Show one scheduled media"),
    MOP_KEY(3,     "cancel", MDSMOP_ACCESS, MDSMOP_SchedulerMedia, "Cancel the media", MOP_OPTIONAL),
    MOP_KEY(2,   "mediatypes", MDSMOP_ACCESS, MDSMOP_SchedulerMediaTypes, "Show the media types and the load methods they support"),
    MOP_KEY(2,   "cycletest", MDSMOP_ACCESS, MDSMOP_SchedulerCycleTest, "Show or switch cycle testing"),
    MOP_ARG(3,     "cycle_state", MOP_ENABLE_DISABLE, MDSMOP_ACCESS, MDSMOP_SchedulerCycleTest, "enable or disable", MOP_OPTIONAL),
    MOP_KEY(2,   "stats", MOP_ACCESS_EXPERT, MDSMOP_SchedulerStats, "Show the unload to load statistics"),
    MOP_KEY(3,     "clear", MOP_ACCESS_EXPERT, MDSMOP_SchedulerStats, "Clear the statistics", MOP_OPTIONAL),
    MOP_KEY(1, "unload", MDSMOP_ACCESS, MDSMOP_Unload, "Unload the media from the drum", 0, MDSMOP_UnloadAvailable),
    MOP_KEY(2,   "m", MDSMOP_ACCESS, nullptr, "Main-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "mlength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Unload, "Main-scan length in mm"),
    MOP_KEY(2,   "s", MDSMOP_ACCESS, nullptr, "Sub-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "slength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Unload, "Sub-scan length in mm"),
    MOP_KEY(2,   "t", MDSMOP_ACCESS, nullptr, "Thickness in microns", MOP_OPTIONAL),
    MOP_ARG(3,     "thickness", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Unload, "Thickness in microns"),
    MOP_KEY(2,   "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(3,     "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Unload, "Media type number"),
    MOP_KEY(2,   "mi", MDSMOP_ACCESS, nullptr, "Media index (1..16)", MOP_OPTIONAL),
    MOP_ARG(3,     "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Unload, "Media index (1..16)"),
    MOP_KEY(2,   "pi", MDSMOP_ACCESS, nullptr, "Proof index (1..16)", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_ARG(3,     "proof_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Unload, "Proof index (1..16)"),
    MOP_KEY(2,   "ms", MDSMOP_ACCESS, nullptr, "Number of media stacks", MOP_OPTIONAL, MDSMOP_StacksAvailable),
    MOP_ARG(3,     "media_stacks", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Unload, "Number of media stacks"),
    MOP_KEY(2,   "e", MDSMOP_ACCESS, nullptr, "Exit number", MOP_OPTIONAL, MDSMOP_ExitsAvailable),
    MOP_ARG(3,     "exit_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Unload, "Exit number"),
    MOP_KEY(2,   "r", MDSMOP_ACCESS, nullptr, "Rotate (0..255)", MOP_OPTIONAL, MDSMOP_RotateAvailable),
    MOP_ARG(3,     "rotate", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Unload, "Rotate (0..255)"),
    MOP_KEY(2,   "is", MDSMOP_ACCESS, nullptr, "Image side", MOP_OPTIONAL),
    MOP_ARG(3,     "image_side", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Unload, "Image side"),
    MOP_KEY(2,   "auto", MDSMOP_ACCESS, MDSMOP_Unload, "Automatic load method", MOP_OPTIONAL),
    MOP_KEY(2,   "manual", MDSMOP_ACCESS, MDSMOP_Unload, "Manual load method", MOP_OPTIONAL),
    MOP_KEY(2,   "loc1", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 1", MOP_OPTIONAL, MDSMOP_Location1Available),
    MOP_KEY(2,   "loc2", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 2", MOP_OPTIONAL, MDSMOP_Location2Available),
    MOP_KEY(2,   "loc3", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 3", MOP_OPTIONAL, MDSMOP_Location3Available),
    MOP_KEY(2,   "loc4", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 4", MOP_OPTIONAL, MDSMOP_Location4Available),
    MOP_KEY(2,   "loc5", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 5", MOP_OPTIONAL, MDSMOP_Location5Available),
    MOP_KEY(2,   "loc6", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 6", MOP_OPTIONAL, MDSMOP_Location6Available),
    MOP_KEY(2,   "loc7", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 7", MOP_OPTIONAL, MDSMOP_Location7Available),
    MOP_KEY(2,   "loc8", MDSMOP_ACCESS, MDSMOP_Unload, "Stack location 8", MOP_OPTIONAL),
    MOP_KEY(2,   "portrait", MDSMOP_ACCESS, MDSMOP_Unload, "Portrait loading", MOP_OPTIONAL, MDSMOP_PortraitAvailable),
    MOP_KEY(2,   "nonportrait", MDSMOP_ACCESS, MDSMOP_Unload, "Non-portrait loading", MOP_OPTIONAL, MDSMOP_PortraitAvailable),
    MOP_KEY(2,   "info", MDSMOP_ACCESS, MDSMOP_Unload, "Show how to enter the options", MOP_OPTIONAL),
    MOP_KEY(2,   "args", MDSMOP_ACCESS, MDSMOP_Unload, "Show the current default arguments", MOP_OPTIONAL),
    MOP_KEY(1, "pload", MDSMOP_ACCESS, nullptr, "Load proof media", 0, MDSMOP_ProofingAvailable),
    MOP_KEY(2,   "c", MDSMOP_ACCESS, nullptr, "Load a proof carrier"),
    MOP_ARG(3,     "proof_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_ProofLoad, "Proof index (1..16)"),
    MOP_KEY(2,   "r", MDSMOP_ACCESS, MDSMOP_ProofLoad, "Load a proof receiver"),
    MOP_KEY(2,   "d", MDSMOP_ACCESS, nullptr, "Load a proof donor"),
    MOP_ARG(3,     "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_ProofLoad, "Media index (1..16)"),
    MOP_KEY(1, "punload", MDSMOP_ACCESS, MOP_AliasExpand, "unload", 0, MDSMOP_ProofingAvailable),
    MOP_KEY(1, "service", MDSMOP_ACCESS, MDSMOP_Service, "Run a service move", 0, MDSMOP_ServiceAvailable),
    MOP_KEY(2,   "m", MDSMOP_ACCESS, nullptr, "Main-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "mlength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Service, "Main-scan length in mm"),
    MOP_KEY(2,   "s", MDSMOP_ACCESS, nullptr, "Sub-scan length in mm", MOP_OPTIONAL),
    MOP_ARG(3,     "slength", MOP_POSITIVE_PSEUDO_FLOAT, MDSMOP_ACCESS, MDSMOP_Service, "Sub-scan length in mm"),
    MOP_KEY(2,   "t", MDSMOP_ACCESS, nullptr, "Thickness in microns", MOP_OPTIONAL),
    MOP_ARG(3,     "thickness", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Service, "Thickness in microns"),
    MOP_KEY(2,   "i", MDSMOP_ACCESS, nullptr, "Media type number", MOP_OPTIONAL),
    MOP_ARG(3,     "media_type", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Service, "Media type number"),
    MOP_KEY(2,   "mi", MDSMOP_ACCESS, nullptr, "Media index (1..16)", MOP_OPTIONAL),
    MOP_ARG(3,     "media_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Service, "Media index (1..16)"),
    MOP_KEY(2,   "pi", MDSMOP_ACCESS, nullptr, "Proof index (1..16)", MOP_OPTIONAL, MDSMOP_ProofingAvailable),
    MOP_ARG(3,     "proof_index", MDSMOP_INDEX, MDSMOP_ACCESS, MDSMOP_Service, "Proof index (1..16)"),
    MOP_KEY(2,   "ms", MDSMOP_ACCESS, nullptr, "Number of media stacks", MOP_OPTIONAL, MDSMOP_StacksAvailable),
    MOP_ARG(3,     "media_stacks", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Service, "Number of media stacks"),
    MOP_KEY(2,   "p", MDSMOP_ACCESS, nullptr, "Punch number", MOP_OPTIONAL, MDSMOP_PunchesAvailable),
    MOP_ARG(3,     "punch", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Service, "Punch number"),
    MOP_KEY(2,   "e", MDSMOP_ACCESS, nullptr, "Exit number", MOP_OPTIONAL, MDSMOP_ExitsAvailable),
    MOP_ARG(3,     "exit_number", MDSMOP_BYTE, MDSMOP_ACCESS, MDSMOP_Service, "Exit number"),
    MOP_KEY(2,   "is", MDSMOP_ACCESS, nullptr, "Image side", MOP_OPTIONAL),
    MOP_ARG(3,     "image_side", MDSMOP_WORD32, MDSMOP_ACCESS, MDSMOP_Service, "Image side"),
    MOP_KEY(2,   "manual", MDSMOP_ACCESS, MDSMOP_Service, "Manual load method", MOP_OPTIONAL),
    MOP_KEY(2,   "info", MDSMOP_ACCESS, MDSMOP_Service, "Show how to enter the options", MOP_OPTIONAL),
    MOP_KEY(2,   "args", MDSMOP_ACCESS, MDSMOP_Service, "Show the current default arguments", MOP_OPTIONAL),
};
// clang-format on

} // namespace

// The answer to a console-started request: the final answer completes the
// console command, progress is ignored.
u16 F_CallBackFnMonitor(MsgRecord* message, void* data) {
    // data is the record sent by MDSMOP_RequestSend. The message is released as soon as its type
    // and state are read, and failed reads are fatal.
    auto* a = static_cast<MDS_Arguments*>(data);
    u16 type = 0;
    u16 state = 0;
    MDSMOP_Fatal(MSG_TypeGet(message, &type));
    MDSMOP_Fatal(MSG_StateGet(message, &state));
    MSG_Release(message);
    u16 result = 0;
    if (type == MSG_TYPE_STATE) {
        // Progress states leave the command open and return 0. Any other state that is not a
        // completion is fatal.
        if (state != 1 && state != MDS_SEQUENCE_COMPLETE) {
            const bool progress =
                (state >= MDS_SEQUENCE_LOAD_PROMPT && state <= MDS_SEQUENCE_LOADED_START_PLOT) ||
                state == MDS_SEQUENCE_SUSPENDED || state == MDS_SEQUENCE_SUSPEND_CLEARED ||
                (state >= MDS_SEQUENCE_CARRIER_LOAD_PROMPT && state <= MDS_SEQUENCE_LAST);
            if (!progress)
                ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM,
                               "No state message found in F_CallBackFnMonitor");
            return 0;
        }
        // A bay load stores the bay's new contents once the bay has been
        // loaded; a refusal is the command's answer.
        if (a->bay_load != 0)
            result = MDS_BayContentsSet(g_bay_load.bay, &g_bay_load.record);
    } else if (type == MSG_TYPE_ERROR) {
        // An error message carries its error code as the state, and that code is the command's
        // answer.
        result = state;
    } else {
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM,
                       "Unrecognized message type in F_CallBackFnMonitor");
    }
    // The context is read before the release nulls a. The record goes back here because
    // F_ScheduledMediaFinish leaves it to a client that has a callback.
    const MopCmdContext context = a->console_context;
    MDS_ArgumentsRelease(&a);
    return MOP_CommandComplete(context, result);
}

// Registers the command table, passing its size in bytes. Its nodes pair each keyword or argument
// with a handler and, where a feature may be missing, an availability check.
void MDSMOP_CommandsRegister() {
    MOP_NodesRegister(MDSMOP_Commands, sizeof MDSMOP_Commands);
}
