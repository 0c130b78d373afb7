// Product models and their limits: the table of known limits, one limit
// table per model, and the queries that look a limit up or check a value
// against it. The models load, and their tables are checked, on the first
// query.

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

// Validation rules.
constexpr u32 PRDCFG_RULE_MAXIMUM = 1;
// The rule numbers match the fourth field of PRDCFG_AvailableLimits; PRDCFG_RuleHolds stops the
// firmware on any other number there.
constexpr u32 PRDCFG_RULE_MINIMUM = 2;
constexpr u32 PRDCFG_RULE_EQUAL = 3;
constexpr u32 PRDCFG_RULE_SWITCH = 4;
constexpr u32 PRDCFG_RULE_OPTIONS = 5;

// Ends the limit-info, limit and model tables; every search stops on it, so it can never be found
// as a tag or a key.
constexpr u32 PRDCFG_END = 0xFFFF;
constexpr u16 PRDCFG_MSG_DEBUG = VBS_DEBUG | PRD_SUBSYSTEM_ID;
// Error code passed to ERR_FatalError for every table fault found here, always with a warm
// restart.
constexpr u16 PRDCFG_TABLE_FAULT = 35777;
// Ticks slept before a fatal table fault, only when a task is current.
constexpr UNSIGNED PRDCFG_FATAL_DELAY = 40;

// One known limit: its tag, the name and unit that error reports show, and the rule that values of
// the tag are checked by.
struct PrdLimitInfo {
    u32 tag;
    const char* name;
    const char* unit;
    u32 rule;
};

// One limit of a model; value is what PRD_LimitGet reports and what PRD_LimitCheck checks a
// caller's value against.
struct PrdLimit {
    u32 tag;
    u32 value;
    u32 physical; // what the hardware allows; the value must satisfy the rule against it
};

// A model chosen by key; limits is its own table ended by PRDCFG_END, and a tag missing from it is
// taken from the default model.
struct PrdModel {
    u32 key;
    const char* code;
    const char* description;
    const PrdLimit* limits;
};

// clang-format off
constexpr PrdLimitInfo PRDCFG_AvailableLimits[] = {
    {1, "Maximum plate size in mainscan", "mm", 1},
    {2, "Minimum plate size in mainscan", "mm", 2},
    {3, "Maximum plate size in subscan", "mm", 1},
    {4, "Minimum plate size in subscan", "mm", 2},
    {5, "Maximum plate thickness", "microns", 1},
    {6, "Minimum plate thickness", "microns", 2},
    {7, "Maximum film size in mainscan", "mm", 1},
    {8, "Minimum film size in mainscan", "mm", 2},
    {9, "Maximum film size in subscan", "mm", 1},
    {10, "Minimum film size in subscan", "mm", 2},
    {11, "Maximum film thickness", "microns", 1},
    {12, "Minimum film thickness", "microns", 2},
    {13, "Maximum proof size in mainscan", "mm", 1},
    {14, "Minimum proof size in mainscan", "mm", 2},
    {15, "Maximum proof size in subscan", "mm", 1},
    {16, "Minimum proof size in subscan", "mm", 2},
    {17, "Maximum proof (receiver) thickness", "microns", 1},
    {18, "Minimum proof (receiver) thickness", "microns", 2},
    {19, "Maximum plating throughput", "micron/s", 1},
    {20, "Maximum film throughput", "micron/s", 1},
    {21, "Maximum proofing throughput", "micron/s", 1},
    {22, "Minimum overwrite per swath for plating", "", 2},
    {23, "Minimum overwrite per swath for film", "", 2},
    {24, "Minimum overwrite per swath for proofing", "", 2},
    {25, "Maximum resolution in mainscan", "DPI", 1},
    {26, "Maximum resolution in subscan", "DPI", 1},
    {27, "X62 head support", "", 4},
    {28, "Temperature Compensation", "", 4},
    {29, "Rotational correction", "", 4},
    {30, "Scaling adjustment", "", 4},
    {31, "Available Group 1 options", "", 5},
    {32, "Required Group 1 options", "", 5},
    {33, "Maximum delay for broadsheet plates", "seconds", 1},
    {35, "Available Group 2 options", "", 5},
    {36, "Required Group 2 options", "", 5},
    {34, "Automatic proof loading", "", 4},
    {38, "Maximum sleeve size in mainscan", "mm", 1},
    {39, "Minimum sleeve size in mainscan", "mm", 2},
    {40, "Maximum sleeve size in subscan", "mm", 1},
    {41, "Minimum sleeve size in subscan", "mm", 2},
    {42, "Maximum sleeve thickness", "microns", 1},
    {43, "Minimum sleeve thickness", "microns", 2},
    {37, "Invalid limit tag", "", 0},
    {PRDCFG_END, nullptr, nullptr, 0},
};

// The other four models list only tags 1, 27 and 28, so tags 2 to 6 always come from this table.
constexpr PrdLimit PRDCFG_LIMITS_DEFAULT[] = {
    {1, 1601, 1601},
    {2, 483, 483},
    {3, 2109, 2109},
    {4, 393, 393},
    {5, 508, 508},
    {6, 150, 150},
    {PRDCFG_END, 0, 0},
};

// For the switch tags 27 and 28, physical 2 allows either state, so values 0 and 1 both validate;
// the value is what later checks demand: 1 requires the feature on, 0 requires it off.
constexpr PrdLimit PRDCFG_LIMITS_LARGE_ENTRY[] = {
    {1, 1601, 1601},
    {27, 1, 2},
    {28, 0, 2},
    {PRDCFG_END, 0, 0},
};

constexpr PrdLimit PRDCFG_LIMITS_SMALL_ENTRY[] = {
    {1, 1296, 1296},
    {27, 1, 2},
    {28, 0, 2},
    {PRDCFG_END, 0, 0},
};

constexpr PrdLimit PRDCFG_LIMITS_LARGE[] = {
    {1, 1601, 1601},
    {27, 0, 2},
    {28, 1, 2},
    {PRDCFG_END, 0, 0},
};

constexpr PrdLimit PRDCFG_LIMITS_SMALL[] = {
    {1, 1296, 1296},
    {27, 0, 2},
    {28, 1, 2},
    {PRDCFG_END, 0, 0},
};

// Keys are searched in listed order; a key set by PRD_ModelKeySet that is not listed is served by
// PRD_MODEL_DEFAULT at load.
constexpr PrdModel PRDCFG_Models[] = {
    {1, "MCEDM", "Tolvan ZRT Default Model", PRDCFG_LIMITS_DEFAULT},
    {85, "KQPN_LE", "Tolvan ZRT Large Drum Entry Model", PRDCFG_LIMITS_LARGE_ENTRY},
    {86, "KQPN_SE", "Tolvan ZRT Small Drum Entry Model", PRDCFG_LIMITS_SMALL_ENTRY},
    {87, "KQPN_L", "Tolvan ZRT Large Drum Model", PRDCFG_LIMITS_LARGE},
    {88, "KQPN_S", "Tolvan ZRT Small Drum Model", PRDCFG_LIMITS_SMALL},
    {PRDCFG_END, nullptr, nullptr, nullptr},
};
// clang-format on

u32 g_model_key = PRD_MODEL_DEFAULT;
// Both stay null until PRDCFG_ModelsLoad succeeds; a non-null g_current_model is what marks the
// models loaded, and PRD_ModelKeySet clears both.
const PrdModel* g_default_model;
const PrdModel* g_current_model;

// Every table fault here ends in a warm restart; the function does not return.
[[noreturn]] void PRDCFG_Fatal(const char* text) {
    ERR_FatalError(PRDCFG_TABLE_FAULT, ERR_RESTART_WARM, text);
}

// Linear search in table order, so the order in which tags are listed does not matter; null for an
// unknown tag.
const PrdLimitInfo* PRDCFG_LimitInfo(u32 tag) {
    for (const PrdLimitInfo* info = PRDCFG_AvailableLimits; info->tag != PRDCFG_END; ++info) {
        if (info->tag == tag)
            return info;
    }
    return nullptr;
}

// The tag's entry; a tag that the table does not know stops the firmware.
const PrdLimitInfo* PRDCFG_LimitInfoGet(u32 tag) {
    const PrdLimitInfo* info = PRDCFG_LimitInfo(tag);
    if (info == nullptr) {
        MON_Printf("Limit %ld not in PRDCFG_AvailableLimits[]!!!\n", static_cast<long>(tag));
        PRDCFG_Fatal("PRD -> LimitTag not in PRDCFG_AvailableLimits[]");
    }
    return info;
}

// Linear search of PRDCFG_Models by key; null when the key is not listed.
const PrdModel* PRDCFG_ModelFind(u32 key) {
    for (const PrdModel* model = PRDCFG_Models; model->key != PRDCFG_END; ++model) {
        if (model->key == key)
            return model;
    }
    return nullptr;
}

// Whether `value` satisfies the rule against `limit`.
bool PRDCFG_RuleHolds(u32 rule, s32 value, u32 limit) {
    // The limit is compared as a signed number; e.g. a maximum of 1601 passes 1601 and fails 1602.
    const s32 bound = static_cast<s32>(limit);
    switch (rule) {
    case PRDCFG_RULE_MAXIMUM:
        return value <= bound;
    case PRDCFG_RULE_MINIMUM:
        return value >= bound;
    case PRDCFG_RULE_EQUAL:
        return value == bound;
    case PRDCFG_RULE_SWITCH:
        // A switch limit is 0 (must be off), 1 (must be on) or 2 (either state); anything larger
        // is a table fault.
        if (limit > 2) {
            MON_Printf("Invalid boolean limit %ld Rule %ld!!!\n", static_cast<long>(limit),
                       static_cast<long>(rule));
            PRDCFG_Fatal("PRD -> Invalid boolean limit value");
        }
        // E.g. limit 1: value 5 holds and 0 fails; limit 0: only 0 holds; limit 2: every value
        // holds.
        return limit == 2 || (limit == 1 ? value != 0 : value == 0);
    case PRDCFG_RULE_OPTIONS:
        // Options are bit masks: each bit set in the value must also be set in the limit; e.g.
        // limit 0x5 passes 0x4 and fails 0x2.
        return (static_cast<u32>(value) & ~limit) == 0;
    default:
        // Any other rule, 0 included, is a table fault.
        MON_Printf("Invalid limit validation rule%ld!!!\n", static_cast<long>(rule));
        PRDCFG_Fatal("PRD -> Invalid limit validation rule");
    }
}

// Every value of the model must satisfy its tag's rule against its physical limit.
void PRDCFG_ModelValidate(const PrdModel* model) {
    // E.g. {1, 1296, 1296} holds because 1296 <= 1296; a tag the info table does not know stops
    // the firmware in PRDCFG_LimitInfoGet first.
    for (const PrdLimit* limit = model->limits; limit->tag != PRDCFG_END; ++limit) {
        const PrdLimitInfo* info = PRDCFG_LimitInfoGet(limit->tag);
        if (!PRDCFG_RuleHolds(info->rule, static_cast<s32>(limit->value), limit->physical)) {
            MON_Printf("Limit %ld value %ld does not fit its physical limit %ld!!!\n",
                       static_cast<long>(limit->tag), static_cast<long>(limit->value),
                       static_cast<long>(limit->physical));
            // NU_Sleep needs a task context, so the pause before the fatal error is taken only
            // when a task is current.
            if (NU_Current_Task_Pointer() != nullptr)
                NU_Sleep(PRDCFG_FATAL_DELAY);
            PRDCFG_Fatal("PRD -> Invalid limit table entry");
        }
    }
}

u16 PRDCFG_ModelsLoad() {
    // Already loaded: nothing to do until PRD_ModelKeySet clears the pointers.
    if (g_current_model != nullptr)
        return 0;
    const PrdModel* fallback = PRDCFG_ModelFind(PRD_MODEL_DEFAULT);
    // Without the default model nothing is stored, so every later query tries the load again and
    // gets PRD_MODEL_INVALID.
    if (fallback == nullptr) {
        MON_Printf("Default model not available\n");
        return PRD_MODEL_INVALID;
    }
    const PrdModel* current = PRDCFG_ModelFind(g_model_key);
    // An unknown key is reported and served by the default model instead.
    if (current == nullptr) {
        MON_Printf("Model %ld not found!!!\n", static_cast<long>(g_model_key));
        current = fallback;
    }
    // Both tables are validated before either pointer is set, so a fault leaves the models
    // unloaded; when the current model is the default it is checked twice.
    PRDCFG_ModelValidate(fallback);
    PRDCFG_ModelValidate(current);
    g_default_model = fallback;
    g_current_model = current;
    return 0;
}

// Linear search of one model's table; null when that model does not list the tag.
const PrdLimit* PRDCFG_LimitFind(const PrdModel* model, u32 tag) {
    for (const PrdLimit* limit = model->limits; limit->tag != PRDCFG_END; ++limit) {
        if (limit->tag == tag)
            return limit;
    }
    return nullptr;
}

} // namespace

// Takes effect at the next query, which loads and validates the models again.
void PRD_ModelKeySet(u32 key) {
    g_model_key = key;
    g_default_model = nullptr;
    g_current_model = nullptr;
}

u16 PRD_LimitGet(u32 tag, u32* value) {
    // The reserved invalid tag is refused with a status before any table lookup.
    if (tag == PRD_LIMIT_INVALID_TAG)
        return PRD_LIMIT_TAG_INVALID;
    // Called only for its check: a tag the info table does not know stops the firmware even when
    // no model lists it.
    PRDCFG_LimitInfoGet(tag);
    const u16 status = PRDCFG_ModelsLoad();
    if (status != 0)
        return status;
    // Current model first, then the default; *value is left unchanged on every failure.
    const PrdLimit* limit = PRDCFG_LimitFind(g_current_model, tag);
    if (limit == nullptr)
        limit = PRDCFG_LimitFind(g_default_model, tag);
    if (limit == nullptr) {
        VBS_Printf(PRDCFG_MSG_DEBUG, "Limit %ld not found!\n", static_cast<long>(tag));
        return PRD_LIMIT_NOT_LISTED;
    }
    *value = limit->value;
    return 0;
}

u16 PRD_LimitCheck(u32 tag, s32 value) {
    u32 limit = 0;
    const u16 status = PRD_LimitGet(tag, &limit);
    // A limit that neither model lists does not restrict the value, so the check passes.
    if (status == PRD_LIMIT_NOT_LISTED)
        return 0;
    if (status != 0)
        return status;
    const PrdLimitInfo* info = PRDCFG_LimitInfoGet(tag);
    // E.g. tag 1 with the small models' value 1296: 1296 passes, while 1400 fails with error 35793
    // naming 1296 mm and 1400 mm.
    if (PRDCFG_RuleHolds(info->rule, value, limit))
        return 0;
    const s32 bound = static_cast<s32>(limit);
    switch (info->rule) {
    case PRDCFG_RULE_MAXIMUM:
        return ERR_ParamErrorCreate(35793, info->name, bound, info->unit, value, info->unit);
    case PRDCFG_RULE_MINIMUM:
        return ERR_ParamErrorCreate(35794, info->name, bound, info->unit, value, info->unit);
    case PRDCFG_RULE_EQUAL:
        return ERR_ParamErrorCreate(35797, info->name, bound, info->unit, value, info->unit);
    case PRDCFG_RULE_SWITCH:
        // A failing switch names the required state: limit 1 gives on, 0 gives off; limit 2 never
        // fails.
        return ERR_ParamErrorCreate(35795, info->name, limit != 0 ? "on" : "off");
    default:
        // Only the options rule is left here; its error names the value alone.
        return ERR_ParamErrorCreate(35796, info->name, value);
    }
}

// Either pointer may be null to skip it; both answers come from the current model, which is the
// default when the key was not found.
u16 PRD_ModelNameGet(const char** description, const char** code) {
    const u16 status = PRDCFG_ModelsLoad();
    if (status != 0)
        return status;
    if (description != nullptr)
        *description = g_current_model->description;
    if (code != nullptr)
        *code = g_current_model->code;
    return 0;
}
