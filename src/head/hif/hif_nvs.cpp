// The parameter console's access check for the head's own parameter
// groups: they are never reached through the host, and the operator is told
// why and, for heads that keep them, where they went.

#include <cstring>

#include "head/hif/hif.h"

namespace {

// Which heads a replaced parameter applies to.
enum HifnvsHeads : u8 { HIFNVS_BOTH, HIFNVS_CALVEX_2 };

// One replaced host parameter: its host group and host name, the name it now has on the head, and
// which heads keep it.
struct HifnvsRow {
    const char* group;
    const char* host;
    const char* head;
    HifnvsHeads heads;
};

// clang-format off
constexpr HifnvsRow HIFNVS_ROWS[] = {
    {"head", "swidth",   "lvd strokewidth",                      HIFNVS_CALVEX_2},
    {"head", "soffset",  "lvd strokeoffset",                     HIFNVS_CALVEX_2},
    {"head", "swidthn",  "med <0-based index> strokewidth",      HIFNVS_CALVEX_2},
    {"head", "soffsetn", "med <0-based index> strokeoffset",     HIFNVS_CALVEX_2},
    {"head", "lpos",     "foc lpos",                             HIFNVS_BOTH},
    {"head", "foffset",  "foc offset",                           HIFNVS_BOTH},
    {"head", "wenable",  "sys laserenable",                      HIFNVS_CALVEX_2},
    {"head", "bpmaxerr", "bbs maximumerror",                     HIFNVS_CALVEX_2},
    {"hdm",  "name",     "med <0-based index> name",             HIFNVS_BOTH},
    {"hdm",  "colour",   "med <0-based index> colour",           HIFNVS_BOTH},
    {"hdm",  "fmode",    "med <0-based index> focusmode",        HIFNVS_BOTH},
    {"hdm",  "sv",       "med <0-based index> surfacevelocity",  HIFNVS_BOTH},
    {"hdm",  "svn",      "med <0-based index> surfacevelocity",  HIFNVS_BOTH},
    {"hdm",  "ds",       "med <0-based index> drumspeed",        HIFNVS_BOTH},
    {"hdm",  "dsn",      "med <0-based index> drumspeed",        HIFNVS_BOTH},
    {"hdm",  "sens",     "med <0-based index> sensitivity",      HIFNVS_BOTH},
    {"hdm",  "sensadj",  "med <0-based index> sensitivityadjust", HIFNVS_BOTH},
    {"hdm",  "sr",       "med <0-based index> sr",               HIFNVS_BOTH},
    {"hdm",  "sd",       "med <0-based index> sd",               HIFNVS_BOTH},
    {"hdm",  "imode",    "med <0-based index> imagemode",        HIFNVS_BOTH},
    {"hdm",  "bmcurve",  "med <0-based index> beamcurve",        HIFNVS_CALVEX_2},
    {"hdm",  "bmslope",  "med <0-based index> beamslope",        HIFNVS_CALVEX_2},
    {"hdm",  "wpower",   "med <0-based index> laserpower",       HIFNVS_CALVEX_2},
    {"hdm",  "bmcurven", "med <0-based index> beamcurve",        HIFNVS_CALVEX_2},
    {"hdm",  "bmslopen", "med <0-based index> beamslope",        HIFNVS_CALVEX_2},
    {"hdm",  "wpowern",  "med <0-based index> laserpower",       HIFNVS_CALVEX_2},
    {"hdm",  "swidth",   "med <0-based index> strokewidth",      HIFNVS_CALVEX_2},
    {"hdm",  "soffset",  "med <0-based index> strokeoffset",     HIFNVS_CALVEX_2},
    {"hdm",  "swidthn",  "med <0-based index> strokewidth",      HIFNVS_CALVEX_2},
    {"hdm",  "soffsetn", "med <0-based index> strokeoffset",     HIFNVS_CALVEX_2},
    {"hdp",  "sssa",     "h1c sssa",                             HIFNVS_BOTH},
    {"hdp",  "dpi",      "sys dpi",                              HIFNVS_BOTH},
    {"hdp",  "lrt",      "h1c lrt",                              HIFNVS_BOTH},
    {"hdp",  "brt",      "h1c brt",                              HIFNVS_BOTH},
};

// Printed line by line before any list of replacements; each piece carries its own line breaks.
constexpr const char* HIFNVS_REDIRECTION[] = {
    "The exposure head configuration does not support accessing the head, hdp or\n",
    "hdm NVS parameters through the host.  The head, hdp and hdm NVS parameters\n",
    "supported by the exposure head must be accessed using monitor redirection.\n",
    "The head, hdp and hdm NVS parameters that were accessed using the monitor\n",
    "command:\n",
    "  set <host group> <host parameter>\n",
    "are now accessed using the monitor commands:\n",
    "  redirect enable\n",
    "  set <head group> <head parameter>\n",
    "  redirect disable\n\n",
};
// clang-format on

void HIFNVS_ReplacementsPrint(const char* group, u32 type) {
    // Lists one group's rows for the given head type. Rows marked HIFNVS_CALVEX_2 are skipped for
    // any other type, so an Adx head sees only the HIFNVS_BOTH rows.
    HIF_Printf("%s has supported the following %s NVS parameters:\n", ZEH_HeadTypeName(type),
               group);
    for (const HifnvsRow& row : HIFNVS_ROWS) {
        if (std::strcmp(row.group, group) != 0 ||
            (row.heads == HIFNVS_CALVEX_2 && type != ZEH_TYPE_CALVEX_2)) {
            continue;
        }
        // The layout depends on the group. hdm rows show a 1-based index before the host name,
        // while the head command beside it takes a 0-based index. Host names are padded to 12
        // columns, or to 8 for hdp.
        if (std::strcmp(group, "hdm") == 0) {
            HIF_Printf("  hdm <1-based index> %-12s%s\n", row.host, row.head);
        } else if (std::strcmp(group, "hdp") == 0) {
            HIF_Printf("  hdp %-8s%s\n", row.host, row.head);
        } else {
            HIF_Printf("  head %-12s%s\n", row.host, row.head);
        }
    }
}

} // namespace

// Returns 0, printing nothing, for a null name or any group other than head, hdp and hdm. For
// those three groups it always returns 1, after printing a reason.
u8 HIF_NvsAccessCheck(const char* group_name) {
    if (group_name == nullptr ||
        (std::strcmp(group_name, "head") != 0 && std::strcmp(group_name, "hdp") != 0 &&
         std::strcmp(group_name, "hdm") != 0)) {
        return 0;
    }
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    // The head counts as online only when the state read succeeds, the mode is Binary and the
    // state is online. A simulated head gets the same refusal as an offline one.
    const bool online = ZEHAPI_HeadState(&mode, &state, &type, &protocol) == 0 &&
                        mode == ZEH_MODE_BINARY && state == ZEH_STATE_ONLINE;
    if (!online) {
        HIF_Printf("The exposure head must be online to access the NVS parameters!\n");
        return 1;
    }
    for (const char* line : HIFNVS_REDIRECTION) {
        HIF_Printf("%s", line);
    }
    // Replacements are listed only for Adx and Calvex 2 heads; any other online head sees only the
    // redirection text.
    if (type == ZEH_TYPE_ADX || type == ZEH_TYPE_CALVEX_2) {
        HIFNVS_ReplacementsPrint(group_name, type);
    }
    return 1;
}
