// Head API start-up and the head's line of the version listing.

#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"

namespace {

// File name that ZEHINIT_Check reports with each start-up failure, next to the operation text and
// the source line.
constexpr const char* ZEHINIT_FILE = "Src\\ZEHINIT";
// The version printer's completion sets this bit of "HEADINFO".
constexpr UNSIGNED ZEHINIT_INFO_DONE = 0x1;
// Output class passed with every line that the version printer writes through MOP_Printf.
constexpr u16 ZEHINIT_CLASS = 2;

// Registered with PRD as the first step of ZEH_Initialize. Its name and id are the same "ZEH" and
// subsystem id under which the error list below is added.
constexpr SubsystemInfo ZEHINIT_INFO = {
    "ZEH", ZEH_SUBSYSTEM_ID, "03-Mar-2004 Zent Exposure Head", 1, 41, 0,
};

// clang-format off
constexpr ErrorListEntry ZEHINIT_ERRORS[] = {
    {ZEH_ERR_HEAD_ERROR,               "Error Code [%05u] %s",                                              ERR_CAT_FATAL},
    {ZEH_ERR_WARNING_FAULT,            "Warning Fault [%05u] %s",                                           ERR_CAT_FATAL},
    {ZEH_ERR_FATAL_FAULT,              "Fatal Fault [%05u] %s",                                             ERR_CAT_FATAL},
    {ZEH_ERR_WRITE_LASER_BUSY,         "The write laser request is in progress",                            ERR_CAT_FATAL},
    {ZEH_ERR_STROKE_CAL_BUSY,          "The stroke calibration is in progress",                             ERR_CAT_FATAL},
    {ZEH_ERR_FOCUS_BUSY,               "The focus request is in progress",                                  ERR_CAT_FATAL},
    {ZEH_ERR_MEDIA_UNSUPPORTED,        "The requested media is not supported by the exposure head",         ERR_CAT_FATAL},
    {ZEH_ERR_HOST_UPGRADE_RECOMMENDED, "An upgrade of the host firmware is recommended",                    ERR_CAT_FATAL},
    {ZEH_ERR_HEAD_UPGRADE_RECOMMENDED, "An upgrade of the exposure head firmware is recommended",           ERR_CAT_FATAL},
    {ZEH_ERR_HOST_UPGRADE_REQUIRED,    "An upgrade of the host firmware is required",                       ERR_CAT_FATAL},
    {ZEH_ERR_HEAD_UPGRADE_REQUIRED,    "An upgrade of the exposure head firmware is required",              ERR_CAT_FATAL},
    {ZEH_ERR_UNSUPPORTED,              "The requested functionality is not supported by the exposure head", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

struct ZehInit {
    // ZEH_HeadInfoPrintDone sets a bit here and ZEH_HeadInfoPrint waits on it. ZEH_Initialize
    // creates it before it installs the printer.
    NU_EVENT_GROUP head_info_events;
    // The completion's own copy of the head's record, which the printer reads after its wait ends.
    HeadInfoRecord head_info;
    // True only when the latest request answered with status 0 and a record. Cleared at the start
    // of each listing.
    bool head_info_valid;
};
// A single instance, shared by the completion and the version printer.
ZehInit g_zeh;

// Any non-zero status from a start-up step is fatal and asks for a warm restart, naming the step,
// this file and the line.
void ZEHINIT_Check(s32 status, const char* operation, u32 line) {
    if (status != 0) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, operation, ZEHINIT_FILE, line);
    }
}

} // namespace

void ZEH_Initialize() {
    ZEHINIT_Check(PRD_SubsystemInfoRegister(&ZEHINIT_INFO), "ERR_NOFAIL()", __LINE__);
    ZEHINIT_Check(ERR_ErrorListAdd(ZEH_SUBSYSTEM_ID, "ZEH", ZEHINIT_ERRORS), "ERR_NOFAIL()",
                  __LINE__);
    ZEHMOP_CommandsRegister();
    // Created before the hook is installed below, so the printer never waits on a group that does
    // not exist yet.
    ZEHINIT_Check(NU_Create_Event_Group(&g_zeh.head_info_events, "HEADINFO"),
                  "Failed to Create Event Group", __LINE__);
    MON_VersionPrintHookSet(ZEH_HeadInfoPrint);
}

void ZEH_HeadInfoPrintDone(u16 status, uword, const HeadInfoRecord* info) {
    if (status == 0 && info != nullptr) {
        // Copied so that the printer, which runs in the waiting task, reads its own copy after
        // this completion has returned.
        std::memcpy(&g_zeh.head_info, info, sizeof g_zeh.head_info);
        g_zeh.head_info_valid = true;
    }
    // Set on every outcome, success or not. The printer waits with NU_SUSPEND, so an answer that
    // did not set the bit would leave it suspended.
    NU_Set_Events(&g_zeh.head_info_events, ZEHINIT_INFO_DONE, NU_OR);
}

void ZEH_HeadInfoPrint(MopCmdContext context) {
    // Cleared first, so a record from an earlier listing is never printed when this request fails.
    g_zeh.head_info_valid = false;
    // The listing waits only when the request is accepted with status 0. When the request is
    // refused, there is no wait and the listing shows "Not Available".
    if (ZEHAPI_HeadInfo(0, ZEH_HeadInfoPrintDone) == 0) {
        UNSIGNED events = 0;
        // NU_OR_CONSUME clears the bit as it is taken, so the next listing waits for its own
        // answer. If the completion already ran before this call, the bit is set and the call
        // returns at once.
        NU_Retrieve_Events(&g_zeh.head_info_events, ZEHINIT_INFO_DONE, NU_OR_CONSUME, &events,
                           NU_SUSPEND);
    }
    if (!g_zeh.head_info_valid) {
        MOP_Printf(context, ZEHINIT_CLASS, "Head Information: Not Available\n");
        return;
    }
    const HeadInfoRecord& info = g_zeh.head_info;
    MOP_Printf(context, ZEHINIT_CLASS, "Exposure Head Type = %s, ",
               ZEH_HeadTypeName(info.head_type));
    MOP_Printf(context, ZEHINIT_CLASS, "Model = %s, ", ZEH_NameGet(ZEH_MODEL_NAMES, info.model));
    // Revision 0 prints no letter. Otherwise the letter is 'a' plus the revision, so major 2,
    // minor 5, revision 1 prints "2.05b".
    if (info.firmware_revision == 0) {
        MOP_Printf(context, ZEHINIT_CLASS, "Firmware Version = %u.%02u\n",
                   static_cast<unsigned>(info.firmware_major),
                   static_cast<unsigned>(info.firmware_minor));
    } else {
        MOP_Printf(context, ZEHINIT_CLASS, "Firmware Version = %u.%02u%c\n",
                   static_cast<unsigned>(info.firmware_major),
                   static_cast<unsigned>(info.firmware_minor),
                   static_cast<char>('a' + info.firmware_revision));
    }
}
