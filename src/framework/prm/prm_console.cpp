// The parameter console: "prm" lists parameters with their defaults and
// limits and changes them, "set" is its short form, "prmdef" shows a key's
// default and "nvs" keeps the old save commands' answers. Groups and
// parameters are found by name without regard to case.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/prm/prm_private.h"
#include "framework/utl/utl.h"

namespace {

// Passed as the class argument of every MOP_Printf call in this file.
constexpr u16 PRMMOP_CLASS = 2;
// Timeout handed to every MOP_CommandBegin call in this file.
constexpr u16 PRMMOP_TIMEOUT = 30;
// Seconds given to MON_YesNoPrompt for both confirmation questions.
constexpr u16 PRMMOP_QUESTION_SECONDS = 10;
// Highest 1-based copy number PRMMOP_LineRead accepts; it is stored as copy minus one, so the
// largest index is 31.
constexpr u16 PRMMOP_COPY_MAX = 32;
// Highest 1-based element number PRMMOP_LineRead accepts; the largest stored index is 255.
constexpr u16 PRMMOP_ELEMENT_MAX = 256;
// Marks "all copies", "all elements" or "none given" in PrmmopLine. It lies above every index
// PRMMOP_LineRead can store, so it never clashes with a real copy or element.
constexpr u16 PRMMOP_ALL = 0xFFFF;
// Size of each buffer that holds a word taken from the command line or a built command name.
constexpr u32 PRMMOP_NAME_BYTES = 200;
// Size of the parameter-label buffers filled by the label helpers.
constexpr u32 PRMMOP_LABEL_BYTES = 200;
// Element values printed per row by PRMMOP_ElementRows.
constexpr u32 PRMMOP_ROW_VALUES = 5;
// The largest whole part of a fixed-point value.
constexpr s64 PRMMOP_FIXED_LIMIT = 2147483;

// Both prefixes begin with a newline, so the verdict always starts on a fresh line.
constexpr char PRMMOP_SUCCESS[] = "\nSUCCESS: ";
constexpr char PRMMOP_FAILURE[] = "\nFAILURE: ";
// Argument error text. PRMMOP_LineRead also leaves it as the default error for a group or
// parameter that is not found.
constexpr char PRMMOP_INVALID[] = "Invalid parameter";
constexpr char PRMMOP_OUT_OF_RANGE[] = "Integer out of range";
// g_level indexes this array directly in PRMMOP_Access, so its order must follow the PRM_LEVEL_
// values.
constexpr const char* PRMMOP_LEVEL_NAMES[] = {"NORMAL", "DEBUG", "HAZARDOUS"};

// Console access level, read by the visibility and change checks. Only PRMMOP_Access,
// PRMMOP_Hazardous and PRMMOP_Reset change it. As a namespace-scope variable it starts at zero.
u16 g_level;
// Optional callback asked about a group name that has no slot; nullptr means nobody is asked.
PrmGroupAccessHook g_hook;

// ---- Lookups ------------------------------------------------------------------------------------

const PrmGroupSlot* PRMMOP_GroupFind(const char* name) {
    // Scans every slot; id 0 marks an empty slot. The first case-insensitive name match wins, and
    // nullptr means no registered group has that name.
    for (u16 g = 0; g < PRM_GROUP_SLOTS; ++g) {
        const PrmGroupSlot* slot = PRMINIT_Slot(g);
        if (slot->id != 0 && UTL_StrCaseCompare(slot->name, name) == 0)
            return slot;
    }
    return nullptr;
}

// The table ends at a descriptor whose key is 0. The first case-insensitive name match is
// returned, or nullptr when there is none.
const PRM_ParameterDescriptor* PRMMOP_ParameterFind(const PrmGroupSlot* slot, const char* name) {
    for (const PRM_ParameterDescriptor* d = slot->table; d->key != 0; ++d) {
        if (UTL_StrCaseCompare(d->name, name) == 0)
            return d;
    }
    return nullptr;
}

// A parameter is hidden only when its predicate sets the flag. hide starts at 0, so having no
// predicate, or a predicate that leaves the flag alone, keeps it shown.
bool PRMMOP_Hidden(const PRM_ParameterDescriptor* d) {
    u8 hide = 0;
    if (d->access_predicate != nullptr)
        d->access_predicate(d->key, &hide, 0);
    return hide != 0;
}

// Whether the listings may show the parameter at the current level.
bool PRMMOP_Visible(const PRM_ParameterDescriptor* d) {
    // Restricted parameters are listed only at the DEBUG level. Normal, hazardous and read-only
    // ones are listed at any level, and any other access class is never listed.
    switch (d->access_class) {
    case PRM_ACCESS_RESTRICTED:
        if (g_level != PRM_LEVEL_DEBUG)
            return false;
        break;
    case PRM_ACCESS_NORMAL:
    case PRM_ACCESS_HAZARDOUS:
    case PRM_ACCESS_READ_ONLY:
        break;
    default:
        return false;
    }
    return !PRMMOP_Hidden(d);
}

// Whether the console may change the parameter: 0 or the refusal's code.
u16 PRMMOP_Changeable(const PRM_ParameterDescriptor* d) {
    // Hazardous parameters need the HAZARDOUS level and restricted ones the DEBUG level, so no
    // single level opens both. Read-only parameters are refused at every level.
    switch (d->access_class) {
    case PRM_ACCESS_RESTRICTED:
        if (g_level != PRM_LEVEL_DEBUG)
            return PRM_ACCESS_DENIED;
        break;
    case PRM_ACCESS_NORMAL:
        break;
    case PRM_ACCESS_HAZARDOUS:
        if (g_level != PRM_LEVEL_HAZARDOUS)
            return PRM_ACCESS_DENIED;
        break;
    case PRM_ACCESS_READ_ONLY:
        return PRM_READ_ONLY;
    default:
        return PRM_NOT_ACCESSIBLE;
    }
    // The hidden check comes last, so a class refusal takes precedence over PRM_NOT_ACCESSIBLE
    // from the predicate.
    return PRMMOP_Hidden(d) ? PRM_NOT_ACCESSIBLE : 0;
}

bool PRMMOP_MultiElement(const PRM_ParameterDescriptor* d) {
    // A text parameter uses elements as its character capacity, so it is never treated as an array
    // of values however large elements is.
    return d->elements > 1 && d->value_type != PRM_TYPE_TEXT;
}

const char* PRMMOP_Unit(const PRM_ParameterDescriptor* d) {
    // An empty string keeps the %s fields valid when no unit is set.
    return d->unit != nullptr ? d->unit : "";
}

// ---- Listing lines ------------------------------------------------------------------------------

void PRMMOP_TableHeader(MopCmdContext context, const char* group) {
    MOP_Printf(context, PRMMOP_CLASS, "PRM %s parameters:\n", group);
    MOP_Printf(context, PRMMOP_CLASS,
               "Group        Parameter       Active             Default            Units   \n");
    MOP_Printf(context, PRMMOP_CLASS,
               "---------------------------------------------------------------------------\n");
}

// The label of one element, or of a single-element or text parameter.
void PRMMOP_ElementLabel(const PRM_ParameterDescriptor* d, u16 copy, u16 element, char* label) {
    // Indices are printed 1-based. Example: with one copy, element 2 gives "name[3]"; with three
    // copies, copy 1 and element 0 give "name[2][1]".
    if (d->copies == 1)
        UTL_Sprintf(label, "%s[%u]", d->name, static_cast<unsigned>(element + 1));
    else
        UTL_Sprintf(label, "%s[%u][%u]", d->name, static_cast<unsigned>(copy + 1),
                    static_cast<unsigned>(element + 1));
}

void PRMMOP_SingleLabel(const PRM_ParameterDescriptor* d, u16 copy, char* label) {
    // The copy index appears only when the parameter has more than one copy; for example, copy 0
    // of a two-copy parameter gives "name[1]".
    if (d->copies == 1)
        UTL_Sprintf(label, "%s", d->name);
    else
        UTL_Sprintf(label, "%s[%u]", d->name, static_cast<unsigned>(copy + 1));
}

void PRMMOP_ValueLine(MopCmdContext context, const PRM_ParameterDescriptor* d, const void* image,
                      u16 copy, u16 element, const char* label) {
    // The active column comes from the read image at the given copy and element; the default
    // column comes from the descriptor, so it is the same for every copy and element.
    char active[PRMVAL_TEXT_BYTES];
    char fallback[PRMVAL_TEXT_BYTES];
    PRMVAL_ElementText(d, image, copy, element, active);
    PRMVAL_DefaultText(d, fallback);
    MOP_Printf(context, PRMMOP_CLASS, "%-12s %-15s %-18s %-18s %-8s\n", PRMAPI_GroupName(d->key),
               label, active, fallback, PRMMOP_Unit(d));
}

// Example: "gain" with one copy and 8 elements gives "gain[1-8]". The 34-wide field spans the
// Parameter and Active columns (15 + 1 + 18), and the Default column is left blank.
void PRMMOP_MultiHeader(MopCmdContext context, const PRM_ParameterDescriptor* d, u16 copy) {
    char label[PRMMOP_LABEL_BYTES];
    if (d->copies == 1)
        UTL_Sprintf(label, "%s[1-%u]", d->name, static_cast<unsigned>(d->elements));
    else
        UTL_Sprintf(label, "%s[%u][1-%u]", d->name, static_cast<unsigned>(copy + 1),
                    static_cast<unsigned>(d->elements));
    MOP_Printf(context, PRMMOP_CLASS, "%-12s %-34s %-18s %-8s\n", PRMAPI_GroupName(d->key), label,
               "", PRMMOP_Unit(d));
}

// The elements of one copy, five to a row.
void PRMMOP_ElementRows(MopCmdContext context, const PRM_ParameterDescriptor* d, const void* image,
                        u16 copy) {
    char text[PRMVAL_TEXT_BYTES];
    // Each row opens with the 1-based number of its first element and ends after the fifth value
    // or the last element. With 7 elements, one row starts " 001:" and holds values 1 to 5, and
    // the next starts " 006:" and holds values 6 and 7.
    for (u16 e = 0; e < d->elements; ++e) {
        if (e % PRMMOP_ROW_VALUES == 0)
            MOP_Printf(context, PRMMOP_CLASS, " %03u:   ", static_cast<unsigned>(e + 1));
        PRMVAL_ElementText(d, image, copy, e, text);
        MOP_Printf(context, PRMMOP_CLASS, "%-13s", text);
        if (e % PRMMOP_ROW_VALUES == PRMMOP_ROW_VALUES - 1 || e + 1u == d->elements)
            MOP_Printf(context, PRMMOP_CLASS, "\n");
    }
}

// Reads the value for a listing; prints the error line when it cannot be
// read. A stored value out of range is still shown. The caller frees the
// image when the result is true.
bool PRMMOP_Read(MopCmdContext context, const PRM_ParameterDescriptor* d, void** image) {
    *image = PRMAPI_BufferGet(PRMVAL_ValueSize(d));
    // A range error counts as readable, so listings still show a stored value that lies outside
    // the limits.
    const u16 status = PRMAPI_ImageRead(d, *image);
    if (status == 0 || ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID)
        return true;
    // The error line takes the place of the value line, and the image is freed here, so a caller
    // must not free it after a false result.
    MOP_Printf(context, PRMMOP_CLASS, "%-12s %-15s Error: %u\n", PRMAPI_GroupName(d->key), d->name,
               static_cast<unsigned>(status));
    PRMAPI_BufferFree(*image);
    return false;
}

// One parameter of one copy: a value line, or the header line and, when
// asked, the element rows.
void PRMMOP_ParameterLines(MopCmdContext context, const PRM_ParameterDescriptor* d, u16 copy,
                           bool rows) {
    void* image = nullptr;
    // PRMMOP_Read has already printed the error and freed the image when it fails.
    if (!PRMMOP_Read(context, d, &image))
        return;
    // Multi-element parameters get a header line instead of a value line; element rows follow only
    // when rows is true.
    if (PRMMOP_MultiElement(d)) {
        PRMMOP_MultiHeader(context, d, copy);
        if (rows)
            PRMMOP_ElementRows(context, d, image, copy);
    } else {
        char label[PRMMOP_LABEL_BYTES];
        PRMMOP_SingleLabel(d, copy, label);
        PRMMOP_ValueLine(context, d, image, copy, 0, label);
    }
    PRMAPI_BufferFree(image);
}

void PRMMOP_LimitHeader(MopCmdContext context) {
    MOP_Printf(context, PRMMOP_CLASS,
               "Group        Parameter       Minimum       Maximum      Units    \n");
    MOP_Printf(context, PRMMOP_CLASS,
               "-----------------------------------------------------------------\n");
}

// Each line starts with a newline instead of ending with one, so callers print a final "\n" after
// the last line.
void PRMMOP_LimitLine(MopCmdContext context, const PRM_ParameterDescriptor* d) {
    char minimum[PRMVAL_TEXT_BYTES];
    char maximum[PRMVAL_TEXT_BYTES];
    PRMVAL_LimitText(d, false, minimum);
    PRMVAL_LimitText(d, true, maximum);
    // The unit column is dropped when the unit is empty.
    if (PRMMOP_Unit(d)[0] == '\0')
        MOP_Printf(context, PRMMOP_CLASS, "\n%-12s %-15s %-12s  %-12s", PRMAPI_GroupName(d->key),
                   d->name, minimum, maximum);
    else
        MOP_Printf(context, PRMMOP_CLASS, "\n%-12s %-15s %-12s  %-12s %s", PRMAPI_GroupName(d->key),
                   d->name, minimum, maximum, d->unit);
}

// Every registered parameter in group and table order.
template <class F> void PRMMOP_EachParameter(F visit) {
    // Empty slots (id 0) are skipped. Each descriptor is visited up to its table's key-0
    // terminator.
    for (u16 g = 0; g < PRM_GROUP_SLOTS; ++g) {
        const PrmGroupSlot* slot = PRMINIT_Slot(g);
        if (slot->id == 0)
            continue;
        for (const PRM_ParameterDescriptor* d = slot->table; d->key != 0; ++d)
            visit(slot, d);
    }
}

bool PRMMOP_AnyRegistered() {
    // Keeps walking every table even after the first hit; the result is only whether any occupied
    // slot has at least one descriptor.
    bool any = false;
    PRMMOP_EachParameter([&](const PrmGroupSlot*, const PRM_ParameterDescriptor*) { any = true; });
    return any;
}

// ---- Handlers: whole listings -------------------------------------------------------------------

u16 PRMMOP_DefaultShow(MopCmdContext context) {
    // The key argument is cut to 16 bits before the lookup.
    uword key = 0;
    MOP_ArgGet("key", &key);
    MOP_CommandBegin(context, "prmdef", PRMMOP_TIMEOUT, 0);
    const PRM_ParameterDescriptor* d = nullptr;
    u16 status = PRM_DescriptorGet(static_cast<u16>(key), &d);
    // A descriptor that exists but has no default value is reported as PRM_NO_DEFAULT, not shown.
    if (status == 0 && d->default_value == nullptr)
        status = PRM_NO_DEFAULT;
    if (status == 0) {
        char text[PRMVAL_TEXT_BYTES];
        PRMVAL_DefaultText(d, text);
        MOP_Printf(context, PRMMOP_CLASS, "%sDefault = %s\n", PRMMOP_SUCCESS, text);
    }
    // Every outcome, success included, passes through PRMAPI_Translate before completing.
    return MOP_CommandComplete(context, PRMAPI_Translate(status));
}

u16 PRMMOP_All(MopCmdContext context) {
    MOP_CommandBegin(context, "prm all", PRMMOP_TIMEOUT, 0);
    // With nothing registered, a FAILURE line is printed but the command still completes with 0.
    if (!PRMMOP_AnyRegistered()) {
        MOP_Printf(context, PRMMOP_CLASS, "%sNo parameters are registered in system.\n",
                   PRMMOP_FAILURE);
        return MOP_CommandComplete(context, 0);
    }
    PRMMOP_EachParameter([&](const PrmGroupSlot*, const PRM_ParameterDescriptor* d) {
        void* image = nullptr;
        // Visibility is checked first, so hidden parameters are never read. A read failure has
        // already printed its error line and freed the image.
        if (!PRMMOP_Visible(d) || !PRMMOP_Read(context, d, &image))
            return;
        char label[PRMMOP_LABEL_BYTES];
        // A text parameter gets one line per copy; any other parameter gets one line per element
        // of every copy, each with an indexed label.
        for (u16 c = 0; c < d->copies; ++c) {
            if (d->value_type == PRM_TYPE_TEXT) {
                PRMMOP_SingleLabel(d, c, label);
                PRMMOP_ValueLine(context, d, image, c, 0, label);
                continue;
            }
            for (u16 e = 0; e < d->elements; ++e) {
                PRMMOP_ElementLabel(d, c, e, label);
                PRMMOP_ValueLine(context, d, image, c, e, label);
            }
        }
        PRMAPI_BufferFree(image);
    });
    // Read errors appear only as printed lines; the listing always completes with 0.
    return MOP_CommandComplete(context, 0);
}

// Writes every parameter's value (its defaults where it has no record) as a
// record. A failure does not stop the others; the first one is the result.
u16 PRMMOP_SaveAll(MopCmdContext context) {
    MOP_CommandBegin(context, "prm saveall", PRMMOP_TIMEOUT, 0);
    if (!PRMMOP_AnyRegistered()) {
        MOP_Printf(context, PRMMOP_CLASS, "%sNo parameters are registered in system.\n",
                   PRMMOP_FAILURE);
        return MOP_CommandComplete(context, 0);
    }
    u16 first_failure = 0;
    // Unlike the listings, there is no visibility or level check here, so hidden and restricted
    // parameters are written as well.
    PRMMOP_EachParameter([&](const PrmGroupSlot*, const PRM_ParameterDescriptor* d) {
        u16 type = 0;
        StgRecordId id = 0;
        // A parameter whose store type or record key cannot be made is skipped silently: it prints
        // no dot and is not counted as a failure.
        if (PRMAPI_StoreType(d, &type) != 0 || PRM_KeyMake(&id, d->key, type) != 0)
            return;
        const u32 size = PRMVAL_ValueSize(d);
        void* image = PRMAPI_BufferGet(size);
        u16 status = PRMAPI_ImageRead(d, image);
        // A stored value outside the limits is still written back unchanged.
        if (ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID)
            status = 0;
        if (status == 0)
            status = PRMAPI_Translate(STG_RecordWrite(id, image, static_cast<u16>(size)));
        PRMAPI_BufferFree(image);
        // Only the first failure is kept; later parameters are still written, and each attempt
        // prints a progress dot.
        if (status != 0 && first_failure == 0)
            first_failure = status;
        MOP_Printf(context, PRMMOP_CLASS, ".");
    });
    MOP_Printf(context, PRMMOP_CLASS, "\n");
    return MOP_CommandComplete(context, first_failure);
}

// Whether copy 0 of the parameter differs from its default anywhere.
bool PRMMOP_Differs(const PRM_ParameterDescriptor* d, const void* image) {
    // Only copy 0 is compared, so a difference in another copy does not make the parameter show up
    // in "prm diff".
    const u32 size = PRMVAL_CopySize(d);
    void* defaults = PRMAPI_BufferGet(PRMVAL_ValueSize(d));
    PRMVAL_DefaultFill(d, defaults);
    bool differs = false;
    if (d->value_type == PRM_TYPE_TEXT) {
        // Text is compared with strncmp up to the copy size, so bytes after the terminator do not
        // count.
        differs =
            std::strncmp(static_cast<const char*>(image), static_cast<char*>(defaults), size) != 0;
    } else {
        // The loop stops at the first element that differs.
        for (u16 e = 0; e < d->elements && !differs; ++e)
            differs = PRMVAL_ElementGet(d, image, 0, e) != PRMVAL_ElementGet(d, defaults, 0, e);
    }
    PRMAPI_BufferFree(defaults);
    return differs;
}

u16 PRMMOP_Diff(MopCmdContext context) {
    MOP_CommandBegin(context, "prm diff", PRMMOP_TIMEOUT, 0);
    if (!PRMMOP_AnyRegistered()) {
        MOP_Printf(context, PRMMOP_CLASS, "%s:No parameter is registered in the system.\n",
                   PRMMOP_FAILURE);
        return MOP_CommandComplete(context, 0);
    }
    // A header is printed for every occupied group, even one with no differing parameter, and each
    // group ends with a blank line.
    for (u16 g = 0; g < PRM_GROUP_SLOTS; ++g) {
        const PrmGroupSlot* slot = PRMINIT_Slot(g);
        if (slot->id == 0)
            continue;
        PRMMOP_TableHeader(context, slot->name);
        for (const PRM_ParameterDescriptor* d = slot->table; d->key != 0; ++d) {
            void* image = nullptr;
            // Hidden parameters and parameters that cannot be read are left out; a read failure
            // has already printed its error line.
            if (!PRMMOP_Visible(d) || !PRMMOP_Read(context, d, &image))
                continue;
            // Differing multi-element parameters are shown with all elements of copy 0.
            if (PRMMOP_Differs(d, image)) {
                if (PRMMOP_MultiElement(d)) {
                    PRMMOP_MultiHeader(context, d, 0);
                    PRMMOP_ElementRows(context, d, image, 0);
                } else {
                    char label[PRMMOP_LABEL_BYTES];
                    PRMMOP_SingleLabel(d, 0, label);
                    PRMMOP_ValueLine(context, d, image, 0, 0, label);
                }
            }
            PRMAPI_BufferFree(image);
        }
        MOP_Printf(context, PRMMOP_CLASS, "\n");
    }
    MOP_Printf(context, PRMMOP_CLASS, "\n");
    return MOP_CommandComplete(context, 0);
}

u16 PRMMOP_Limits(MopCmdContext context) {
    MOP_CommandBegin(context, "prm limit", PRMMOP_TIMEOUT, 0);
    // There is no "nothing registered" check here; with no parameters only the header and a
    // newline are printed.
    PRMMOP_LimitHeader(context);
    PRMMOP_EachParameter([&](const PrmGroupSlot*, const PRM_ParameterDescriptor* d) {
        if (PRMMOP_Visible(d))
            PRMMOP_LimitLine(context, d);
    });
    MOP_Printf(context, PRMMOP_CLASS, "\n");
    return MOP_CommandComplete(context, 0);
}

void PRMMOP_GroupList(MopCmdContext context) {
    MOP_Printf(context, PRMMOP_CLASS, "\nGroup\n");
    MOP_Printf(context, PRMMOP_CLASS, "-----\n");
    for (u16 g = 0; g < PRM_GROUP_SLOTS; ++g) {
        const PrmGroupSlot* slot = PRMINIT_Slot(g);
        // A group is listed only when its first parameter is visible; the visibility of its other
        // parameters is not considered.
        if (slot->id != 0 && slot->table[0].key != 0 && PRMMOP_Visible(&slot->table[0]))
            MOP_Printf(context, PRMMOP_CLASS, "%s\n", slot->name);
    }
    MOP_Printf(context, PRMMOP_CLASS, "\n");
}

u16 PRMMOP_Groups(MopCmdContext context) {
    // The command is named from token 1's text, because this handler serves both "prm group" and
    // the bare "set" keyword.
    MOP_CommandBegin(context, MOP_TokenText(1), PRMMOP_TIMEOUT, 0);
    PRMMOP_GroupList(context);
    return MOP_CommandComplete(context, 0);
}

// ---- Handlers: access level ---------------------------------------------------------------------

u16 PRMMOP_Access(MopCmdContext context) {
    MOP_CommandBegin(context, "prm access", PRMMOP_TIMEOUT, 0);
    // Without a level argument this only shows the current level. Only NORMAL and DEBUG can be set
    // here; HAZARDOUS comes only from "prm hazardous media".
    if (MOP_ArgPresent("level")) {
        char word[PRMMOP_NAME_BYTES];
        MOP_ArgStringGet("level", word, sizeof word);
        if (UTL_StrCaseCompare(word, "NORMAL") == 0) {
            g_level = PRM_LEVEL_NORMAL;
        } else if (UTL_StrCaseCompare(word, "DEBUG") == 0) {
            g_level = PRM_LEVEL_DEBUG;
        } else {
            // An unknown word leaves g_level as it was and completes with PRM_BAD_SYNTAX.
            MOP_ErrorPrint(context, PRMMOP_INVALID);
            return MOP_CommandComplete(context, PRM_BAD_SYNTAX);
        }
    }
    MOP_Printf(context, PRMMOP_CLASS, "%s = %s\n", "Access level", PRMMOP_LEVEL_NAMES[g_level]);
    return MOP_CommandComplete(context, 0);
}

u16 PRMMOP_Hazardous(MopCmdContext context) {
    MOP_CommandBegin(context, "prm hazardous media", PRMMOP_TIMEOUT, 0);
    if (MOP_ArgPresent("enable|disable")) {
        uword enable = 0;
        MOP_ArgGet("enable|disable", &enable);
        // Disabling sets NORMAL, which also drops a DEBUG level set earlier.
        g_level = enable != 0 ? PRM_LEVEL_HAZARDOUS : PRM_LEVEL_NORMAL;
    }
    const bool enabled = g_level == PRM_LEVEL_HAZARDOUS;
    MOP_Printf(context, PRMMOP_CLASS, "%s%s %s\n", PRMMOP_SUCCESS, "Media mode is",
               enabled ? "enabled" : "disabled");
    // The warning is printed only when this command line enabled the mode, not when it only shows
    // that the mode is already on.
    if (enabled && MOP_ArgPresent("enable|disable")) {
        MOP_Printf(context, PRMMOP_CLASS,
                   "*** Changing media parameters can result in hazardous conditions for the "
                   "operator\n");
        MOP_Printf(context, PRMMOP_CLASS,
                   "*** Only qualified and trained personal should be changing these parameters\n");
        MOP_Printf(context, PRMMOP_CLASS,
                   "*** DO NOT CHANGE MEDIA PARAMETERS IF UNSURE OF THE USE ***\n\n");
    }
    return MOP_CommandComplete(context, 0);
}

// ---- Handlers: one group ------------------------------------------------------------------------

// What a "prm <group> ..." or "set <group> ..." line names.
struct PrmmopLine {
    // Taken from the keyword of token 1 and used to name the command.
    const char* verb; // "prm" or "set"
    // The group name as typed, kept so the not-supported message and the command name can use it
    // when no slot matched.
    char group[PRMMOP_NAME_BYTES];
    const PrmGroupSlot* slot;
    // nullptr when the line names only a group, in which case the group listing is shown.
    const PRM_ParameterDescriptor* d; // none: the group alone
    u16 copy;                         // from 0; PRMMOP_ALL when none was given
    char value[PRMMOP_NAME_BYTES];    // the value text, "" for none
    u16 element;                      // from 0; PRMMOP_ALL for all elements
    // Set from the optional "s" keyword; it suppresses the success messages of the set forms.
    bool quiet;
    const char* error; // the argument error to print, or none
};

// Group, copy, parameter, element and the new value from the line. An
// argument error leaves its text in `error` and gives the code to complete
// with.
u16 PRMMOP_LineRead(PrmmopLine* line) {
    // error is preset to the invalid-parameter text, so a missing group or parameter returns with
    // it set. It is cleared only once the arguments up to the parameter are known to be good.
    MOP_ArgStringGet("groupname", line->group, sizeof line->group);
    line->slot = PRMMOP_GroupFind(line->group);
    line->error = PRMMOP_INVALID;
    if (line->slot == nullptr)
        return PRM_GROUP_NOT_FOUND;
    line->copy = PRMMOP_ALL;
    if (MOP_ArgPresent("copy")) {
        uword copy = 0;
        MOP_ArgGet("copy", &copy);
        // The value goes through u32 into s32, so a huge number wraps negative and fails the range
        // test. Example: copy 3 is stored as index 2, and copy 0 or 33 gives PRM_BAD_COPY.
        const s32 number = static_cast<s32>(static_cast<u32>(copy));
        if (number < 1 || number > PRMMOP_COPY_MAX) {
            line->error = PRMMOP_OUT_OF_RANGE;
            return PRM_BAD_COPY;
        }
        line->copy = static_cast<u16>(number - 1);
    }
    line->element = PRMMOP_ALL;
    line->d = nullptr;
    // Without a parameter, the line is a group listing and reading ends here with no error.
    if (!MOP_ArgPresent("parameter")) {
        line->error = nullptr;
        return 0;
    }
    char name[PRMMOP_NAME_BYTES];
    MOP_ArgStringGet("parameter", name, sizeof name);
    line->d = PRMMOP_ParameterFind(line->slot, name);
    if (line->d == nullptr)
        return PRM_PARAMETER_NOT_FOUND;
    // The caller clears the line first, so value stays "" when no value argument was given.
    if (MOP_ArgPresent("value"))
        MOP_ArgStringGet("value", line->value, sizeof line->value);
    line->error = nullptr;
    if (!MOP_ArgPresent("val_element"))
        return 0;
    char word[PRMMOP_NAME_BYTES];
    MOP_ArgStringGet("val_element", word, sizeof word);
    // For a single-element or text parameter, the word in the element position is the new value,
    // so "prm g p 5" sets p to 5. Both buffers are PRMMOP_NAME_BYTES long.
    if (!PRMMOP_MultiElement(line->d)) {
        // A single element or a text: the word is the new value.
        std::strcpy(line->value, word);
        line->element = 0;
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(word, &end, 10);
    // The whole word must be a base-10 number. "x" or "3a" gives PRM_BAD_SYNTAX.
    if (end == word || *end != '\0') {
        line->error = PRMMOP_INVALID;
        return PRM_BAD_SYNTAX;
    }
    // Example: "3" selects element index 2, while "0", "257" or an overflowing number gives
    // PRM_BAD_ELEMENT with the out-of-range text.
    if (errno != 0 || number < 1 || number > PRMMOP_ELEMENT_MAX) {
        line->error = PRMMOP_OUT_OF_RANGE;
        return PRM_BAD_ELEMENT;
    }
    line->element = static_cast<u16>(number - 1);
    return 0;
}

// The listing of a group: each parameter of the given (or first) copy,
// multi-element ones by their header line. A copy that a parameter lacks is
// remembered as the failure.
u16 PRMMOP_GroupShow(MopCmdContext context, const PrmmopLine& line) {
    PRMMOP_TableHeader(context, line.slot->name);
    u16 failure = 0;
    // When no copy was given, copy 0 is listed.
    const u16 copy = line.copy == PRMMOP_ALL ? 0 : line.copy;
    for (const PRM_ParameterDescriptor* d = line.slot->table; d->key != 0; ++d) {
        if (!PRMMOP_Visible(d))
            continue;
        // A parameter with fewer copies than asked for is skipped; the listing goes on and
        // completes with PRM_BAD_COPY.
        if (copy >= d->copies) {
            failure = PRM_BAD_COPY;
            continue;
        }
        // rows is false, so multi-element parameters show only their header line here.
        PRMMOP_ParameterLines(context, d, copy, false);
    }
    return failure;
}

// One parameter: all elements of the given (or first) copy, or one element.
u16 PRMMOP_ParameterShow(MopCmdContext context, const PrmmopLine& line) {
    const PRM_ParameterDescriptor* d = line.d;
    // The header is printed before the visibility check, so a hidden parameter gives an empty
    // table and success.
    PRMMOP_TableHeader(context, line.slot->name);
    // Named or not, a parameter the console may not show is left out.
    if (!PRMMOP_Visible(d))
        return 0;
    const u16 copy = line.copy == PRMMOP_ALL ? 0 : line.copy;
    if (copy >= d->copies)
        return PRM_BAD_COPY;
    // Without an element, all elements of the copy are shown. An element index reaches here only
    // for multi-element parameters, because for others the word becomes the value and the line is
    // handled as a set.
    if (line.element == PRMMOP_ALL) {
        PRMMOP_ParameterLines(context, d, copy, true);
        return 0;
    }
    // Elements are checked against this parameter's own count, not only the limit of 256 used when
    // reading the line.
    if (line.element >= d->elements)
        return PRM_BAD_ELEMENT;
    void* image = nullptr;
    if (PRMMOP_Read(context, d, &image)) {
        char label[PRMMOP_LABEL_BYTES];
        PRMMOP_ElementLabel(d, copy, line.element, label);
        PRMMOP_ValueLine(context, d, image, copy, line.element, label);
        PRMAPI_BufferFree(image);
    }
    return 0;
}

bool PRMMOP_Digits(const char* text, bool sign_allowed) {
    // Accepts an optional sign when allowed, then at least one digit and nothing else; "", "-" and
    // "+" are all rejected.
    if (sign_allowed && (*text == '-' || *text == '+'))
        ++text;
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

u16 PRMMOP_RangeError(const PRM_ParameterDescriptor* d) {
    // The range error carries the parameter's name and key, and PRMMOP_Set recognises it to print
    // the valid range.
    return ERR_ParamErrorCreate(PRM_RANGE_INVALID, d->name, static_cast<int>(d->key));
}

bool PRMMOP_Digit(char c) {
    return c >= '0' && c <= '9';
}

// A fixed-point value in thousandths: an optional sign, the whole part and
// up to three decimals, a fourth decimal rounding the third. Every value up
// to +-2147483.000 (what an s32 of thousandths holds, and what the range
// message offers) is taken; beyond it is a range error.
u16 PRMMOP_FixedParse(const PRM_ParameterDescriptor* d, const char* text, s64* value) {
    const char* p = text;
    const bool negative = *p == '-';
    // Only a leading '-' makes the value negative; a '+' is skipped.
    if (*p == '-' || *p == '+')
        ++p;
    bool digits = false;
    s64 whole = 0;
    for (; PRMMOP_Digit(*p); ++p) {
        digits = true;
        // Once the whole part exceeds the limit it stops growing, so long inputs cannot overflow.
        // The remaining digits are still consumed, and the value then fails the range check.
        if (whole <= PRMMOP_FIXED_LIMIT)
            whole = whole * 10 + (*p - '0');
    }
    s64 thousandths = 0;
    if (*p == '.') {
        ++p;
        // Up to three decimals are added in place values of 100, 10 and 1. Example: "12.3456"
        // gives whole 12 and 345 thousandths, and the fourth decimal 6 rounds that to 346, giving
        // 12346.
        for (s64 place = 100; place != 0 && *p != '\0'; place /= 10, ++p) {
            if (!PRMMOP_Digit(*p))
                return PRM_BAD_SYNTAX;
            digits = true;
            thousandths += (*p - '0') * place;
        }
        // Only the fourth decimal rounds. Later decimals must still be digits but have no effect.
        if (PRMMOP_Digit(*p) && *p >= '5')
            ++thousandths;
        for (; *p != '\0'; ++p) {
            if (!PRMMOP_Digit(*p))
                return PRM_BAD_SYNTAX;
        }
    }
    // At least one digit is needed on either side of the point: ".5" gives 500 and "5." gives
    // 5000, but "." or "" is a syntax error.
    if (*p != '\0' || !digits)
        return PRM_BAD_SYNTAX;
    const s64 magnitude = whole * 1000 + thousandths;
    // The limit is checked after rounding, so "2147483.0005" becomes 2147483001 thousandths and is
    // a range error.
    if (magnitude > PRMMOP_FIXED_LIMIT * 1000)
        return PRMMOP_RangeError(d);
    *value = negative ? -magnitude : magnitude;
    return 0;
}

// The value text as an element value of the parameter's type.
u16 PRMMOP_NumberParse(const PRM_ParameterDescriptor* d, const char* text, s64* value) {
    switch (d->value_type) {
    case PRM_TYPE_U16:
    case PRM_TYPE_U32: {
        // A negative number is well-formed but out of range for an unsigned type, so "-5" gives a
        // range error while "-x" gives a syntax error. A leading '+' is rejected.
        if (text[0] == '-')
            return PRMMOP_Digits(text + 1, false) ? PRMMOP_RangeError(d) : PRM_BAD_SYNTAX;
        if (!PRMMOP_Digits(text, false))
            return PRM_BAD_SYNTAX;
        errno = 0;
        const unsigned long long number = std::strtoull(text, nullptr, 10);
        const unsigned long long limit = d->value_type == PRM_TYPE_U16 ? 65535ull : 4294967295ull;
        // strtoull sets errno on overflow, which also gives a range error. Example: "70000" for a
        // U16 exceeds 65535.
        if (errno != 0 || number > limit)
            return PRMMOP_RangeError(d);
        *value = static_cast<s64>(number);
        return 0;
    }
    case PRM_TYPE_S16:
    case PRM_TYPE_S32: {
        // Example: for an S16, "-32768" is accepted and "-32769" is a range error.
        if (!PRMMOP_Digits(text, true))
            return PRM_BAD_SYNTAX;
        errno = 0;
        const long long number = std::strtoll(text, nullptr, 10);
        const long long low = d->value_type == PRM_TYPE_S16 ? -32768 : -2147483648LL;
        const long long high = d->value_type == PRM_TYPE_S16 ? 32767 : 2147483647;
        if (errno != 0 || number < low || number > high)
            return PRMMOP_RangeError(d);
        *value = number;
        return 0;
    }
    case PRM_TYPE_FIXED:
        return PRMMOP_FixedParse(d, text, value);
    case PRM_TYPE_BOOL:
        // "True" and "False" match in any case; "1" and "0" must match exactly; any other text is
        // a syntax error.
        if (UTL_StrCaseCompare(text, "True") == 0 || std::strcmp(text, "1") == 0) {
            *value = 1;
        } else if (UTL_StrCaseCompare(text, "False") == 0 || std::strcmp(text, "0") == 0) {
            *value = 0;
        } else {
            return PRM_BAD_SYNTAX;
        }
        return 0;
    default:
        // Text parameters are handled before this function is called, so any other type reaching
        // here is an internal failure.
        PRMVAL_InternalFailure();
    }
}

// "[all]" or "[%u]", or nothing when the label does not apply.
void PRMMOP_SetLabel(bool applies, u16 index, char* label) {
    // Example: index 2 gives "[3]" and PRMMOP_ALL gives "[all]". When the label does not apply, it
    // stays empty, so the message shows no brackets.
    label[0] = '\0';
    if (!applies)
        return;
    if (index == PRMMOP_ALL)
        UTL_Sprintf(label, "[all]");
    else
        UTL_Sprintf(label, "[%u]", static_cast<unsigned>(index + 1));
}

// Puts the new value into the image at the chosen copies and elements.
u16 PRMMOP_ValuePut(const PRM_ParameterDescriptor* d, void* image, u16 copy, u16 element,
                    const char* text) {
    s64 number = 0;
    // The value is checked or parsed once, before the image is touched, so a bad value leaves the
    // image unchanged.
    if (d->value_type == PRM_TYPE_TEXT) {
        // elements includes the terminator, so a 16-byte text takes at most 15 characters.
        if (std::strlen(text) > d->elements - 1u)
            return PRM_BAD_TEXT_LENGTH;
    } else {
        const u16 status = PRMMOP_NumberParse(d, text, &number);
        if (status != 0)
            return status;
    }
    for (u16 c = 0; c < d->copies; ++c) {
        // PRMMOP_ALL as copy writes every copy; otherwise only the named copy is written.
        if (copy != PRMMOP_ALL && c != copy)
            continue;
        if (d->value_type == PRM_TYPE_TEXT) {
            char* target = PRMVAL_Text(d, image, c);
            // The copy is zero-filled before the text is copied in, so the text ends with a
            // terminator and no old characters remain after it.
            std::memset(target, 0, d->elements);
            std::memcpy(target, text, std::strlen(text));
            continue;
        }
        for (u16 e = 0; e < d->elements; ++e) {
            if (element == PRMMOP_ALL || e == element)
                PRMVAL_ElementPut(d, image, c, e, number);
        }
    }
    return 0;
}

u16 PRMMOP_DefaultSet(MopCmdContext context, const PrmmopLine& line) {
    const PRM_ParameterDescriptor* d = line.d;
    // The question is asked only when more than one value will be reset; a zero answer cancels
    // with PRM_CANCELLED.
    if (d->copies > 1 || PRMMOP_MultiElement(d)) {
        const u8 yes = MON_YesNoPrompt("This will change ALL copies and/or elements to default "
                                       "value. \nDo you want to continue?",
                                       0, PRMMOP_QUESTION_SECONDS, 1);
        if (yes == 0)
            return PRM_CANCELLED;
    }
    // The default is applied to every copy and element, whatever copy or element the line named.
    const u16 status = PRMAPI_Default(d, line.quiet, context);
    if (status == 0 && !line.quiet) {
        char text[PRMVAL_TEXT_BYTES];
        PRMVAL_DefaultText(d, text);
        MOP_Printf(context, PRMMOP_CLASS,
                   "All copies and elements of '%s %s' changed to %s %s (default)\n",
                   line.slot->name, d->name, text, PRMMOP_Unit(d));
    }
    return status;
}

u16 PRMMOP_ValueSet(MopCmdContext context, const PrmmopLine& line) {
    const PRM_ParameterDescriptor* d = line.d;
    // An explicit copy or element must exist in this parameter; PRMMOP_ALL passes unchecked.
    if (line.copy != PRMMOP_ALL && line.copy >= d->copies)
        return PRM_BAD_COPY;
    if (line.element != PRMMOP_ALL && line.element >= d->elements)
        return PRM_BAD_ELEMENT;
    void* image = PRMAPI_BufferGet(PRMVAL_ValueSize(d));
    u16 status = PRMAPI_ImageRead(d, image);
    // A stored value outside the limits does not stop the set, so it can be overwritten.
    if (ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID)
        status = 0;
    if (status != 0) {
        PRMAPI_BufferFree(image);
        return status;
    }
    // PRMMOP_ALL is taken as index 0 for the old and new texts and for PRMAPI_ImageSet, while
    // PRMMOP_ValuePut still receives the PRMMOP_ALL markers and writes every target.
    const u16 copy = line.copy == PRMMOP_ALL ? 0 : line.copy;
    const u16 element = line.element == PRMMOP_ALL ? 0 : line.element;
    char old_text[PRMVAL_TEXT_BYTES];
    // The old text is captured before PRMMOP_ValuePut changes the image.
    PRMVAL_ElementText(d, image, copy, element, old_text);
    status = PRMMOP_ValuePut(d, image, line.copy, line.element, line.value);
    if (status == 0)
        status = PRMAPI_ImageSet(d, image, copy, element,
                                 line.quiet ? PrmSetMode::Quiet : PrmSetMode::Messages, context);
    if (status == 0 && !line.quiet) {
        char new_text[PRMVAL_TEXT_BYTES];
        char copy_label[PRMMOP_LABEL_BYTES];
        char element_label[PRMMOP_LABEL_BYTES];
        PRMVAL_ElementText(d, image, copy, element, new_text);
        PRMMOP_SetLabel(d->copies > 1, line.copy, copy_label);
        PRMMOP_SetLabel(PRMMOP_MultiElement(d), line.element, element_label);
        // When several values changed, only the new value is shown. Example: two copies and no
        // copy given print "'grp[all] name' changed to ...". A single target prints "changed from
        // old to new".
        if ((d->copies > 1 && line.copy == PRMMOP_ALL) ||
            (PRMMOP_MultiElement(d) && line.element == PRMMOP_ALL))
            MOP_Printf(context, PRMMOP_CLASS, "'%s%s %s%s' changed to %s %s\n", line.slot->name,
                       copy_label, d->name, element_label, new_text, PRMMOP_Unit(d));
        else
            MOP_Printf(context, PRMMOP_CLASS, "'%s%s %s%s' changed from %s to %s %s\n",
                       line.slot->name, copy_label, d->name, element_label, old_text, new_text,
                       PRMMOP_Unit(d));
    }
    PRMAPI_BufferFree(image);
    return status;
}

// Every set form: access check, then the default or the new value; a
// failure prints the value, the code and, for a range error, the range.
u16 PRMMOP_Set(MopCmdContext context, const PrmmopLine& line, bool to_default) {
    const PRM_ParameterDescriptor* d = line.d;
    char name[PRMMOP_NAME_BYTES];
    // The command name keeps the verb and parameter but not the group, for example "set ... gain".
    UTL_Sprintf(name, "%s ... %s", line.verb, d->name);
    MOP_CommandBegin(context, name, PRMMOP_TIMEOUT, 0);
    // The access check runs first, so a refused parameter is never read or prompted for.
    u16 status = PRMMOP_Changeable(d);
    if (status == 0) {
        // The exact value "Def" (case-sensitive) also resets to the default.
        if (to_default || std::strcmp(line.value, "Def") == 0)
            status = PRMMOP_DefaultSet(context, line);
        else
            status = PRMMOP_ValueSet(context, line);
    }
    if (status != 0) {
        // On failure the value typed, or "Def" for the default form, is printed with the code.
        MOP_Printf(context, PRMMOP_CLASS, "%s Value:(%s) Error:(%u)\n", PRMMOP_FAILURE,
                   to_default ? "Def" : line.value, static_cast<unsigned>(status));
        // For a range error, the parameter's limits are printed as a second line.
        if (ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID) {
            char minimum[PRMVAL_TEXT_BYTES];
            char maximum[PRMVAL_TEXT_BYTES];
            PRMVAL_LimitText(d, false, minimum);
            PRMVAL_LimitText(d, true, maximum);
            MOP_Printf(context, PRMMOP_CLASS, "Valid range is from '%s' to '%s'\n", minimum,
                       maximum);
        }
    }
    return MOP_CommandComplete(context, status);
}

// "prm <group> limit" and "prm <group> <parameter> limit".
u16 PRMMOP_LimitShow(MopCmdContext context, const char* verb) {
    char group[PRMMOP_NAME_BYTES];
    char name[PRMMOP_NAME_BYTES];
    // The group is read here, not through PRMMOP_LineRead, so copy and element arguments are
    // ignored for limits.
    MOP_ArgStringGet("groupname", group, sizeof group);
    UTL_Sprintf(name, "%s %s limit", verb, group);
    MOP_CommandBegin(context, name, PRMMOP_TIMEOUT, 0);
    const PrmGroupSlot* slot = PRMMOP_GroupFind(group);
    if (slot == nullptr) {
        MOP_Printf(context, PRMMOP_CLASS, "%sGroup '%s' has not registered.\n", PRMMOP_FAILURE,
                   group);
        return MOP_CommandComplete(context, PRM_GROUP_NOT_FOUND);
    }
    // A registered group with an empty table is reported as PRM_PARAMETER_NOT_FOUND.
    if (slot->table[0].key == 0) {
        MOP_Printf(context, PRMMOP_CLASS, "%sNo parameters are registered for group '%s'.\n",
                   PRMMOP_FAILURE, group);
        return MOP_CommandComplete(context, PRM_PARAMETER_NOT_FOUND);
    }
    const PRM_ParameterDescriptor* d = nullptr;
    if (MOP_ArgPresent("parameter")) {
        // name is reused for the parameter name because the command name has already been passed
        // to MOP_CommandBegin.
        MOP_ArgStringGet("parameter", name, sizeof name);
        d = PRMMOP_ParameterFind(slot, name);
        if (d == nullptr) {
            MOP_Printf(context, PRMMOP_CLASS, "%sParameter '%s' not found in group '%s'.\n",
                       PRMMOP_FAILURE, name, group);
            return MOP_CommandComplete(context, PRM_PARAMETER_NOT_FOUND);
        }
    }
    PRMMOP_LimitHeader(context);
    for (const PRM_ParameterDescriptor* p = slot->table; p->key != 0; ++p) {
        // A named parameter is still filtered by visibility, so a hidden one gives only the header
        // and success.
        if ((d == nullptr || p == d) && PRMMOP_Visible(p))
            PRMMOP_LimitLine(context, p);
    }
    MOP_Printf(context, PRMMOP_CLASS, "\n");
    return MOP_CommandComplete(context, 0);
}

// Which elements a set form changes: "all <value>" every element of the
// given copy (or of every copy), otherwise the given (or first) copy.
void PRMMOP_SetTarget(PrmmopLine* line) {
    // "all" without an element word selects every element. The copy stays PRMMOP_ALL when none was
    // given, which means every copy. Otherwise a missing copy becomes copy 0.
    if (MOP_ArgPresent("all") && !MOP_ArgPresent("val_element"))
        line->element = PRMMOP_ALL;
    else if (line->copy == PRMMOP_ALL)
        line->copy = 0;
    // A text parameter is addressed as element 0. A single-element parameter is set to PRMMOP_ALL,
    // which reaches the same single element and shows no element label.
    if (line->d->value_type == PRM_TYPE_TEXT)
        line->element = 0;
    else if (!PRMMOP_MultiElement(line->d))
        line->element = PRMMOP_ALL;
}

// Every "prm <group> ..." and "set <group> ..." form.
u16 PRMMOP_Group(MopCmdContext context) {
    // Static storage, cleared on every call so no field carries over from the previous command.
    static PrmmopLine line;
    line = {};
    line.verb = MOP_NodeKeyword(MOP_TokenNode(1));
    // "limit" anywhere on the line takes the limit listing, whatever else was given.
    if (MOP_ArgPresent("limit"))
        return PRMMOP_LimitShow(context, line.verb);
    const u16 status = PRMMOP_LineRead(&line);
    line.quiet = MOP_ArgPresent("s");
    const bool to_default = MOP_ArgPresent("default");
    // The set path is taken only when the line read cleanly, names a parameter and asks for the
    // default or gives a value. Everything else, errors included, goes to the listing path.
    if (status == 0 && line.d != nullptr && (to_default || line.value[0] != '\0')) {
        PRMMOP_SetTarget(&line);
        return PRMMOP_Set(context, line, to_default);
    }
    char name[PRMMOP_NAME_BYTES];
    UTL_Sprintf(name, "%s %s", line.verb, line.group);
    MOP_CommandBegin(context, name, PRMMOP_TIMEOUT, 0);
    // An unknown group is offered to the hook first. Without a hook, or when it returns 0, the
    // not-supported line goes to the monitor output rather than the command context.
    if (status == PRM_GROUP_NOT_FOUND && (g_hook == nullptr || g_hook(line.group) == 0))
        MON_Printf("%s is not supported!\n", line.group);
    // An argument error completes with the code from PRMMOP_LineRead, without any listing.
    if (line.error != nullptr) {
        MOP_ErrorPrint(context, line.error);
        return MOP_CommandComplete(context, status);
    }
    // A parameter on the line shows that parameter; otherwise the whole group is listed.
    const u16 result =
        line.d == nullptr ? PRMMOP_GroupShow(context, line) : PRMMOP_ParameterShow(context, line);
    if (result != 0)
        MOP_Printf(context, PRMMOP_CLASS, "%s Error:(%u)\n", PRMMOP_FAILURE,
                   static_cast<unsigned>(result));
    return MOP_CommandComplete(context, result);
}

// ---- Handlers: the old save commands
// --------------------------------------------------------------

u16 PRMMOP_NvsSaveAll(MopCmdContext context) {
    MOP_CommandBegin(context, "nvs save all code", PRMMOP_TIMEOUT, 0);
    MON_Print("Warning: This command saves ALL NVS variables\n");
    // Both answers only print messages: the yes branch points to "prm saveall", and the command
    // always completes with 0.
    if (MON_YesNoPrompt("Do you wish to save ALL NVS? ", 0, PRMMOP_QUESTION_SECONDS, 1) != 0) {
        MON_Print("\n*** Saving all NVS ...\n");
        MON_Print("The 'nvs save all' command has been depricated, use 'prm saveall'\n");
        MON_Print("*** NVS save all complete\n");
    } else {
        MON_Print("\nNVS NOT saved \n");
    }
    return MOP_CommandComplete(context, 0);
}

u16 PRMMOP_NvsSubsystem(MopCmdContext context) {
    // Only prints the deprecation notice and completes with 0.
    MOP_CommandBegin(context, "nvs save subsys", PRMMOP_TIMEOUT, 0);
    MON_Print("The 'nvs save' command has been depricated, use 'prm saveall'\n");
    return MOP_CommandComplete(context, 0);
}

// ---- The block ----------------------------------------------------------------------------------

constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 D = MOP_ACCESS_DEVELOPER;
constexpr u8 OPT = MOP_OPTIONAL;
// Help text shared by every optional "s" keyword in the command table.
constexpr char QUIET[] = "Supress monitor output";

// clang-format off
constexpr MopCmdNode PRMMOP_Commands[] = {
    MOP_KEY(1, "prmdef", D, nullptr, "Show parameter default"),
    MOP_ARG(2,   "key", MOP_INTEGER_16, D, PRMMOP_DefaultShow, "Parameter storage key"),
    MOP_KEY(1, "prm", F, nullptr, "Parameter show/set command"),
    MOP_KEY(2,   "all", F, PRMMOP_All, "Show all parameters"),
    MOP_KEY(2,   "saveall", F, PRMMOP_SaveAll, "Save all parameters"),
    MOP_KEY(2,   "diff", F, PRMMOP_Diff, "Show non-default parameters"),
    MOP_KEY(2,   "limit", F, PRMMOP_Limits, "Show allowable parameter ranges"),
    MOP_KEY(2,   "group", F, PRMMOP_Groups, "List all parameter groups"),
    MOP_KEY(2,   "access", F, PRMMOP_Access, "Show parameter access level"),
    MOP_ARG(3,     "level", MOP_STRING, F, PRMMOP_Access, "Show/set parameter access level"),
    MOP_KEY(2,   "hazardous", F, nullptr, nullptr),
    MOP_KEY(3,     "media", F, PRMMOP_Hazardous, "Show hazardous media access level"),
    MOP_ARG(4,       "enable|disable", MOP_ENABLE_DISABLE, F, PRMMOP_Hazardous, "Set  hazardous media access level"),
    MOP_ARG(2,   "groupname", MOP_STRING, F, PRMMOP_Group, "Show group parameters"),
    MOP_KEY(3,     "limit", F, PRMMOP_Group, "Show group parameter limits"),
    MOP_ARG(3,     "copy", MOP_INTEGER, F, PRMMOP_Group, "Show group, copy, all parameters"),
    MOP_ARG(4,       "parameter", MOP_STRING, F, PRMMOP_Group, "Show group, copy, parameter"),
    MOP_KEY(5,         "default", F, PRMMOP_Group, "Set  group, copy, parameter to default"),
    MOP_KEY(6,           "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_KEY(5,         "all", F, PRMMOP_Group, "Show values for all elements of copy"),
    MOP_KEY(6,           "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_KEY(6,           "default", F, PRMMOP_Group, "Set  group, copy, all elements to default"),
    MOP_ARG(6,           "value", MOP_STRING, F, PRMMOP_Group, "Set  group, copy, all elements to <value>"),
    MOP_KEY(7,             "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_ARG(5,         "val_element", MOP_STRING, F, PRMMOP_Group, "Show group, copy, parameter for this element"),
    MOP_KEY(6,           "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_ARG(6,           "value", MOP_STRING, F, PRMMOP_Group, "Set  group, copy, parameter, [element] to <value>"),
    MOP_KEY(7,             "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_ARG(3,     "parameter", MOP_STRING, F, PRMMOP_Group, "Show group, parameter"),
    MOP_KEY(4,       "limit", F, PRMMOP_Group, "Show group, parameter limits"),
    MOP_KEY(4,       "default", F, PRMMOP_Group, "Set  group, parameter to default"),
    MOP_KEY(4,       "all", F, PRMMOP_Group, "Show values for all elements"),
    MOP_KEY(5,         "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_KEY(5,         "default", F, PRMMOP_Group, "Set  group, parameter, all copies to default"),
    MOP_ARG(5,         "value", MOP_STRING, F, PRMMOP_Group, "Set  group, parameter, all copies to <value>"),
    MOP_KEY(6,           "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_ARG(4,       "val_element", MOP_STRING, F, PRMMOP_Group, "Show group, parameter for this element"),
    MOP_KEY(5,         "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_ARG(5,         "value", MOP_STRING, F, PRMMOP_Group, "Set  group, parameter, [element] to <value>"),
    MOP_KEY(6,           "s", F, PRMMOP_Group, QUIET, OPT),
    MOP_KEY(1, "set", F, PRMMOP_Groups, "Parameter show/set command"),
    MOP_ARG(2,   "groupname", MOP_STRING, F, PRMMOP_Group, "Show group parameters"),
    MOP_ARG(3,     "copy", MOP_INTEGER, F, PRMMOP_Group, "Show group, copy, all parameters", OPT),
    MOP_ARG(3,     "parameter", MOP_STRING, F, PRMMOP_Group, "Show group, parameter"),
    MOP_ARG(4,       "val_element", MOP_STRING, F, PRMMOP_Group, "Show group, parameter for this element"),
    MOP_ARG(5,         "value", MOP_STRING, F, PRMMOP_Group, "Set  group, parameter, [element] to <value>"),
    MOP_KEY(1, "nvs", F, nullptr, "Depricated NVS Subsystem"),
    MOP_KEY(2,   "save", F, nullptr, "Save command"),
    MOP_KEY(3,     "all", F, nullptr, "Save all parameters"),
    MOP_KEY(4,       "code", F, PRMMOP_NvsSaveAll, "Save all parameters"),
    MOP_KEY(3,     "subsys", F, PRMMOP_NvsSubsystem, "Save all subsystem parameters"),
};
// clang-format on

} // namespace

void PRMMOP_Reset() {
    // Returns the console to the NORMAL level and removes the group hook.
    g_level = PRM_LEVEL_NORMAL;
    g_hook = nullptr;
}

void PRM_AccessCheckHookSet(PrmGroupAccessHook hook) {
    // Replaces any earlier hook; passing nullptr removes it.
    g_hook = hook;
}

u16 PRM_AccessLevelGet() {
    // Gives other modules the level set through "prm access" or "prm hazardous media".
    return g_level;
}

void PRMMOP_CommandsRegister() {
    // The table is passed with its size in bytes, not its count of nodes.
    MOP_NodesRegister(PRMMOP_Commands, sizeof PRMMOP_Commands);
}
