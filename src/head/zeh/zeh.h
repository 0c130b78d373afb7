// ZEH: the exposure head's API (subsystem id 113). The operations and their
// records are in zeh_ops.h.
#pragma once

#include "framework/mop/mop.h"
#include "head/zeh/zeh_ops.h"
#include "host/types.h"

inline constexpr u16 ZEH_SUBSYSTEM_ID = 113;
// The traced layer's lines: debug level, subsystem 113.
inline constexpr u16 ZEH_TRACE_ID = 0xF071;

// ---- Error codes of group 113 ------------------------------------------------------------------
inline constexpr u16 ZEH_ERR_HEAD_ERROR = 44300;
inline constexpr u16 ZEH_ERR_WARNING_FAULT = 44301;
inline constexpr u16 ZEH_ERR_FATAL_FAULT = 44302;
inline constexpr u16 ZEH_ERR_WRITE_LASER_BUSY = 44303;
inline constexpr u16 ZEH_ERR_STROKE_CAL_BUSY = 44304;
inline constexpr u16 ZEH_ERR_FOCUS_BUSY = 44305;
inline constexpr u16 ZEH_ERR_MEDIA_UNSUPPORTED = 44306;
inline constexpr u16 ZEH_ERR_HOST_UPGRADE_RECOMMENDED = 44307;
inline constexpr u16 ZEH_ERR_HEAD_UPGRADE_RECOMMENDED = 44308;
inline constexpr u16 ZEH_ERR_HOST_UPGRADE_REQUIRED = 44309;
inline constexpr u16 ZEH_ERR_HEAD_UPGRADE_REQUIRED = 44310;
inline constexpr u16 ZEH_ERR_UNSUPPORTED = 44311;

// Start-up: registers the subsystem and its error list, creates the
// "HEADINFO" event group and installs the head line of the version listing.
void ZEH_Initialize();
// Registers the "zeh" console's block of command records.
void ZEHMOP_CommandsRegister();
// The version listing's head line: asks the head for its information and
// waits for the answer.
void ZEH_HeadInfoPrint(MopCmdContext context);
// The completion of the head line's request.
void ZEH_HeadInfoPrintDone(u16 status, uword user, const HeadInfoRecord* info);
