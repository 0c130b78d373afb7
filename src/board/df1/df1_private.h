// What DF1's own files share.
#pragma once

#include "board/df1/df1.h"

extern Df1Counters g_df1_counters;

// Sends a control sequence (DF1_ACK_PENDING, DF1_NAK_PENDING or
// DF1_ENQ_PENDING) now when the transmitter is idle, else at its next gap.
void DF1LINK_ResponseQueue(Df1Driver* d, u16 pending);
