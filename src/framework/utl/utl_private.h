// What UTL's own files share and no other component may use.
#pragma once

#include "host/kernel.h"

// "UTLSEM": guards the utility services' shared records (the named-pipe
// links). Created by UTL_Initialize.
extern NU_SEMAPHORE g_utl_semaphore;

// utl_log.cpp: the index of the label "User", and the log's label and entry
// capacities.
u16 UTLLOG_UserLabel();
u16 UTLLOG_LabelCapacity();
u16 UTLLOG_Capacity();

// utl_logfile.cpp: the log's area changed; written to its file soon.
void UTLLOG_Changed();

// utl_console.cpp: the event log's console back end, installed by UTL_LogInit.
struct UtlEventLogHooks;
extern const UtlEventLogHooks g_utl_log_hooks;
