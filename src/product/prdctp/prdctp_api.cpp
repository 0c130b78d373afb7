// Product constants and the option words.

#include <cstring>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prm/prm.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

// Shared product state. options holds the active words of banks 1 and 2 at index bank - 1.
// drum_speed_safety and can_baud are read here as stored.
PrdctpData g_prdctp;

namespace {

constexpr char PRDCTPAPI_PRODUCT_NAME[] = "Tolvan ZRT";
constexpr u16 PRDCTPAPI_ENCODER_LINES = 5000;
constexpr u32 PRDCTPAPI_DRUM_RPM_MAX = 800;
// Limit used when DRS_SimulationGet reports simulation for index 0.
constexpr u32 PRDCTPAPI_DRUM_RPM_SIMULATED = 4000;
// The clamp shadows add 2000 and 5000 to these margins, giving 8096 and 12620.
constexpr u32 PRDCTPAPI_LEADING_MARGIN = 6096;
constexpr u32 PRDCTPAPI_TRAILING_MARGIN = 7620;
constexpr u16 PRDCTPAPI_MEDIA_TYPE_PLATE = 9;

// Bank 1 or 2 of a key, 0 for any other; the bit wraps modulo 32.
u16 PRDCTPAPI_KeyDecode(u16 key, u16* bank, u32* mask) {
    *bank = key / 256;
    // Example: key 274 gives bank 274 / 256 = 1 and bit (273) % 32 = 17. Key 514 gives bank 2 and
    // bit 513 % 32 = 1, so mask 2. Any key below 256 or from 768 up is refused.
    if (*bank != 1 && *bank != 2)
        return PRD_OPTION_INVALID;
    *mask = 1u << ((key - 1u) % 32u);
    return 0;
}

// Bank 1 maps to parameter 1103; the only other bank that reaches here, 2, maps to 1115.
u16 PRDCTPAPI_StoredWordKey(u16 bank) {
    return bank == 1 ? PRD_OPTIONS1_KEY : PRD_OPTIONS2_KEY;
}

// The key's bank and bit, and the stored word of its bank.
u16 PRDCTPAPI_StoredWordRead(u16 key, u16* bank, u32* mask, u32* word) {
    // Decoding first means an invalid key never reads a parameter. A PRM failure passes its own
    // status back, and both callers turn any nonzero status into 35710.
    if (PRDCTPAPI_KeyDecode(key, bank, mask) != 0)
        return PRD_OPTION_INVALID;
    return PRM_ParameterGet(PRDCTPAPI_StoredWordKey(*bank), word, sizeof *word);
}

// Chooses between two counts by the active option bit.
u8 PRDCTPAPI_Pick(u16 key, u8 with, u8 without) {
    return PRDCTPUTIL_OptionOn(key) ? with : without;
}

} // namespace

// ---- Options ------------------------------------------------------------------------------------

u16 PRD_OptionGet(u16 key, u8* set) {
    u16 bank = 0;
    u32 mask = 0;
    // Reads the in-memory word set at start-up, not the stored parameter; the Nvs pair below reads
    // the parameter.
    if (PRDCTPAPI_KeyDecode(key, &bank, &mask) != 0)
        return PRD_OPTION_INVALID;
    *set = (g_prdctp.options[bank - 1] & mask) != 0 ? 1 : 0;
    return 0;
}

bool PRDCTPUTIL_OptionOn(u16 key) {
    u8 set = 0;
    // A key that fails to decode reads as off, so it behaves like an absent option.
    return PRD_OptionGet(key, &set) == 0 && set != 0;
}

// Changes only the active word in memory. The stored word is untouched, so the change is lost at
// reset unless PRDCTPUTIL_OptionNvsSet is also called.
u16 PRDCTPUTIL_OptionBitSet(u16 key, bool on) {
    u16 bank = 0;
    u32 mask = 0;
    if (PRDCTPAPI_KeyDecode(key, &bank, &mask) != 0)
        return PRD_OPTION_INVALID;
    if (on)
        g_prdctp.options[bank - 1] |= mask;
    else
        g_prdctp.options[bank - 1] &= ~mask;
    return 0;
}

u16 PRDCTPUTIL_OptionNvsGet(u16 key, u8* set) {
    u16 bank = 0;
    u32 mask = 0;
    u32 word = 0;
    if (PRDCTPAPI_StoredWordRead(key, &bank, &mask, &word) != 0)
        return PRD_OPTION_INVALID;
    *set = (word & mask) != 0 ? 1 : 0;
    return 0;
}

u16 PRDCTPUTIL_OptionNvsSet(u16 key, bool on) {
    u16 bank = 0;
    u32 mask = 0;
    u32 word = 0;
    if (PRDCTPAPI_StoredWordRead(key, &bank, &mask, &word) != 0)
        return PRD_OPTION_INVALID;
    // Read-modify-write of the stored word, so the bank's other option bits keep their stored
    // values.
    word = on ? (word | mask) : (word & ~mask);
    // Any write failure is reported as 35711 rather than PRM's own status.
    if (PRM_ParameterSet(PRDCTPAPI_StoredWordKey(bank), &word, sizeof word) != 0)
        return PRD_OPTION_NOT_SAVED;
    return 0;
}

u16 PRD_AutoloaderOptionGet(u8* set) {
    u8 value = 0;
    // PRD_OPT_AUTOLOADER always decodes to bank 1, so the status is 0 and the output is the active
    // bit.
    const u16 status = PRD_OptionGet(PRD_OPT_AUTOLOADER, &value);
    *set = status == 0 ? value : 0;
    return status;
}

// ---- Constants ----------------------------------------------------------------------------------

u16 PRD_PlateSizeMinGet(u16* subscan, u16* mainscan) {
    *subscan = 393;
    *mainscan = 483;
    return 0;
}

u16 PRD_PlateSizeMaxGet(u16* subscan, u16* mainscan) {
    *subscan = 2109;
    *mainscan = PRDCTPUTIL_OptionOn(PRD_OPT_LARGE_DRUM) ? 1601 : 1296;
    return 0;
}

u16 PRD_PlateThicknessLimitsGet(u32* minimum, u32* maximum) {
    *minimum = 150;
    *maximum = 500;
    return 0;
}

u16 PRD_EdgeMarginsGet(u32* leading, u32* trailing) {
    *leading = PRDCTPAPI_LEADING_MARGIN;
    *trailing = PRDCTPAPI_TRAILING_MARGIN;
    return 0;
}

u16 PRD_ClampShadowsGet(u32* leading, u32* trailing) {
    *leading = PRDCTPAPI_LEADING_MARGIN + 2000;
    *trailing = PRDCTPAPI_TRAILING_MARGIN + 5000;
    return 0;
}

u16 PRD_UndefinedConstantGet() {
    return PRD_NOT_APPLICABLE;
}

// Without the autoloader the count is left untouched. MCU is tested first, so MCU together with
// SCU gives 4; an autoloader with neither unit gives 0.
u16 PRD_CassetteBaysMaxCountGet(u8* count) {
    if (!PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER))
        return PRD_NOT_APPLICABLE;
    if (PRDCTPUTIL_OptionOn(PRD_OPT_MCU))
        *count = 4;
    else if (PRDCTPUTIL_OptionOn(PRD_OPT_SCU) || PRDCTPUTIL_OptionOn(PRD_OPT_FRONT_SCU))
        *count = 1;
    else
        *count = 0;
    return 0;
}

u16 PRD_MediaStacksMaxCountGet(u8* count) {
    *count = PRDCTPAPI_Pick(PRD_OPT_DUAL_PLATE, 2, 1);
    return 0;
}

u16 PRD_MachineExitsMaxCountGet(u8* count) {
    *count = 1;
    return 0;
}

u16 PRD_ExitsCountGet(u8* count) {
    *count = 1;
    return 0;
}

u16 PRD_ImageGroupsMaxCountGet(u8* count) {
    *count = PRDCTPAPI_Pick(PRD_OPT_AUTOLOADER, 3, 1);
    return 0;
}

u16 PRD_ImagesPerGroupMaxCountGet(u8* count) {
    const bool two =
        PRDCTPUTIL_OptionOn(PRD_OPT_DUAL_PLATE) || PRDCTPUTIL_OptionOn(PRD_OPT_DUAL_HEAD);
    *count = two ? 2 : 1;
    return 0;
}

// Product of the two getters, whose statuses are ignored because both always return 0. An
// autoloader with dual plate gives 3 x 2 = 6; neither option gives 1 x 1 = 1.
u16 PRD_ImageTaskMaxCountGet(u8* count) {
    u8 groups = 0;
    u8 images = 0;
    PRD_ImageGroupsMaxCountGet(&groups);
    PRD_ImagesPerGroupMaxCountGet(&images);
    *count = static_cast<u8>(groups * images);
    return 0;
}

// With the key switch on, the lower "DrumSpeedSafety" limit wins and is
// reported on every call.
u16 PRD_DrumVelocityMaxGet(u32* rpm) {
    u8 simulated = 0;
    DRS_SimulationGet(0, &simulated);
    u32 limit = simulated != 0 ? PRDCTPAPI_DRUM_RPM_SIMULATED : PRDCTPAPI_DRUM_RPM_MAX;
    // Example: not simulated, override point on and drum_speed_safety 600 gives 600 and a warning
    // carrying 600. A safety value of 900 leaves 800 and reports nothing.
    if (PRDCTPUTIL_PointRead("SAF_ServiceOverride") && g_prdctp.drum_speed_safety < limit) {
        limit = g_prdctp.drum_speed_safety;
        ERR_ErrorReport(PRD_DRUM_SPEED_LIMITED, ERR_CAT_WARNING, limit);
    }
    *rpm = limit;
    return 0;
}

u16 PRD_DrumEncoderLinesGet(u16* lines) {
    *lines = PRDCTPAPI_ENCODER_LINES;
    return 0;
}

u16 PRD_DrumDiameterGet(u32* diameter) {
    *diameter = PRDCTPUTIL_OptionOn(PRD_OPT_LARGE_DRUM) ? 548000 : 450000;
    return 0;
}

u16 PRD_PlotClampDirectionGet(u8* direction) {
    *direction = 1;
    return 0;
}

u16 PRD_TargetScsiIdGet(u16* id) {
    *id = 1;
    return 0;
}

u16 PRD_WmdSettingsGet(u16* first, u16* second, u16* third) {
    *first = 1;
    *second = 0;
    *third = 0;
    return 0;
}

u16 PRD_DefaultMediaTypeGet(void* media) {
    const u32 type = PRDCTPAPI_MEDIA_TYPE_PLATE;
    // Writes exactly four bytes through the untyped pointer, so the record's first word must have
    // room for a u32.
    std::memcpy(media, &type, sizeof type);
    return 0;
}

u16 PRD_DeviceTypeGet(u8* qualifier, u16* type) {
    *qualifier = 1;
    *type = PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER) ? 31 : 6;
    return 0;
}

u16 PRD_BoardAddressGet(u16* first, u16* second, u16* third) {
    *first = 1;
    *second = 0;
    *third = 0;
    return 0;
}

u16 PRD_MsgTraceSizesGet(u16* trace_records, u16* filter_codes) {
    *trace_records = 20;
    *filter_codes = 10;
    return 0;
}

u16 PRD_CanBaudRateGet(u16* rate) {
    *rate = g_prdctp.can_baud;
    return 0;
}

u16 PRD_ProductNameGet(char* buffer) {
    // The length comes from sizeof of the array, so the terminator is copied too.
    std::memcpy(buffer, PRDCTPAPI_PRODUCT_NAME, sizeof PRDCTPAPI_PRODUCT_NAME);
    return 0;
}

u16 PRD_ZeroValueGet(u16* value) {
    *value = 0;
    return 0;
}

u16 PRD_ZeroWordGet(u32* value) {
    *value = 0;
    return 0;
}

u16 PRD_NullHook() {
    return 0;
}

void PRD_ConsolePromptSet() {
    const char* prompt = "Tolvan ZRT>> ";
    // The MCU option picks between the two autoloader prompts; without the autoloader it is not
    // consulted.
    if (PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER))
        prompt = PRDCTPUTIL_OptionOn(PRD_OPT_MCU) ? "Tolvan ZRT AL>> " : "Tolvan ZRT CL>> ";
    MON_PromptSet(prompt);
}

// ---- The "product" listing ----------------------------------------------------------------------

namespace {

void PRDCTPAPI_Label(const char* label) {
    MON_Printf("%-45s: ", label);
}

// One status governs both lines, and the same format is used for both values.
void PRDCTPAPI_PairPrint(u16 status, const char* first, const char* second, const char* format,
                         unsigned long a, unsigned long b) {
    PRDCTPAPI_Label(first);
    if (status != 0)
        MON_Printf("undefined\n");
    else
        MON_Printf(format, a);
    PRDCTPAPI_Label(second);
    if (status != 0)
        MON_Printf("undefined\n");
    else
        MON_Printf(format, b);
}

void PRDCTPAPI_CountPrint(const char* label, u16 (*getter)(u8*), const char* fallback) {
    u8 count = 0;
    PRDCTPAPI_Label(label);
    // The getter's status alone decides whether the fallback text or the count is printed.
    if (getter(&count) != 0)
        MON_Printf("%s\n", fallback);
    else
        MON_Printf("%u\n", static_cast<unsigned>(count));
}

// Always 35707, so the listing always prints this row's fallback.
u16 PRDCTPAPI_PunchCountGet(u8*) {
    return PRD_UndefinedConstantGet();
}

} // namespace

void PRD_ConstantsPrint() {
    MON_Printf("Product Specific Constants\n");
    MON_Printf("==========================\n\n");
    MON_Printf("Media Constants\n");
    MON_Printf("---------------\n\n");
    u16 sub = 0;
    u16 main = 0;
    u16 status = PRD_PlateSizeMinGet(&sub, &main);
    PRDCTPAPI_PairPrint(status, "Minimum plate subscan length", "Minimum plate mainscan length",
                        "%lu mm\n", sub, main);
    status = PRD_PlateSizeMaxGet(&sub, &main);
    PRDCTPAPI_PairPrint(status, "Maximum plate subscan length", "Maximum plate mainscan length",
                        "%lu mm\n", sub, main);
    u32 a = 0;
    u32 b = 0;
    status = PRD_PlateThicknessLimitsGet(&a, &b);
    PRDCTPAPI_PairPrint(status, "Minimum plate thickness", "Maximum plate thickness",
                        "%lu microns\n", a, b);
    // Density is always undefined, so the zero values are never printed.
    PRDCTPAPI_PairPrint(PRD_UndefinedConstantGet(), "Minimum plate density",
                        "Maximum plate density", "%lu kg/m^3\n", 0, 0);
    status = PRD_EdgeMarginsGet(&a, &b);
    PRDCTPAPI_PairPrint(status, "Leading edge margin", "Trailing edge margin", "%ly mm\n", a, b);
    status = PRD_ClampShadowsGet(&a, &b);
    PRDCTPAPI_PairPrint(status, "Leading edge clamp shadow", "Trailing edge clamp shadow",
                        "%lu um\n", a, b);
    PRDCTPAPI_CountPrint("Maximum number of cassette bays", PRD_CassetteBaysMaxCountGet,
                         "0 (undefined)");
    PRDCTPAPI_CountPrint("Maximum number of punch configurations", PRDCTPAPI_PunchCountGet,
                         "0 (undefined)");
    PRDCTPAPI_CountPrint("Maximum number of media stacks", PRD_MediaStacksMaxCountGet,
                         "1 (undefined)");
    PRDCTPAPI_CountPrint("Maximum number of machine exits", PRD_MachineExitsMaxCountGet,
                         "1 (undefined)");

    MON_Printf("\nOther Constants\n");
    MON_Printf("---------------\n\n");
    PRDCTPAPI_Label("Maximum drum velocity");
    // Calls the getter on each listing, so the speed-limit warning can be reported from here too.
    if (PRD_DrumVelocityMaxGet(&a) != 0)
        MON_Printf("undefined\n");
    else
        MON_Printf("%li RPM\n", static_cast<long>(a));
    PRDCTPAPI_CountPrint("Maximum number of image tasks", PRD_ImageTaskMaxCountGet, "undefined");
    u16 id = 0;
    PRDCTPAPI_Label("Target SCSI ID");
    if (PRD_TargetScsiIdGet(&id) != 0)
        MON_Printf("undefined\n");
    else
        MON_Printf("%u\n", static_cast<unsigned>(id));
    PRDCTPAPI_Label("Drum diameter");
    if (PRD_DrumDiameterGet(&a) != 0)
        MON_Printf("undefined\n");
    else
        MON_Printf("%lu microns\n", static_cast<unsigned long>(a));
    u8 direction = 0;
    const u16 clamp = PRD_PlotClampDirectionGet(&direction);
    // Direction 1 prints LEC to TEC and 2 prints TEC to LEC; any other value or a nonzero status
    // prints unknown. The getter always gives 1.
    if (clamp == 0 && direction == 1)
        MON_Printf("%-45s: LEC to TEC\n", "Plot clamp direction");
    else if (clamp == 0 && direction == 2)
        MON_Printf("%-45s: TEC to LEC\n", "Plot clamp direction");
    else
        MON_Printf("%-46s: unknown\n", "Plot clamp direction");
    MON_Printf("\n");
}
