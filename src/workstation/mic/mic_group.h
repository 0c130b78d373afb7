// Image groups in the MIC task: the GROUP state messages that tell a group's images of its media
// progress, the holding queue of each group, and media rescheduling.
#pragma once

#include "host/types.h"
#include "workstation/mic/mic_private.h"

struct MsgRecord;

// Handles a GROUP state message (5206) in the MIC task: action 1 sends the events to every image
// of the group, action 2 to the next image that lacks them. A message no image could take yet is
// kept in the group's holding queue; every other message is released. The message is always
// taken, also on an error: 0, 38239 for an unknown action, or the reader's error (38243, 38238).
u16 MICGROUP_StateMsgHandle(MsgRecord* message);

// GROUP message actions; 1 when the message was handled, 0 when it must be held.
u8 F_GroupEventAllHandle(u8 group, u32 events);
u8 F_GroupEventNextHandle(u8 group, u32 events);

// The holding queue of a group. Add keeps an unhandled GROUP message in the first free slot
// (with all slots taken the message is released with a warning); Check sends the held messages
// back to "MICCRQ" in slot order (called when an image of the group starts); Clear releases them
// (the group reset). A group index out of range is fatal (38229).
void MICUTIL_GroupHoldingQueueAdd(u8 group, MsgRecord* message);
void MICUTIL_GroupHoldingQueueCheck(u8 group);
void MICUTIL_GroupHoldingQueueClear(u8 group);

// Media rescheduling: the product's setting (0 in this product: every call below then does
// nothing).
u8 MICUTIL_MediaRescheduleEnabledQuery();
// Tests only: what the query answers in place of the product's setting (0 off, 1 on; -1 the
// product's).
void MICUTIL_MediaRescheduleOverride(int setting);

// The seeking task takes over the giving task's machine and place in the TaskParams list; the
// giving task is cancelled.
void F_ImageReschedule(u8 seeking, u8 giving);

// The bodies of the "Reschedule check" step for a single image and for an image of a group, and
// of the "Reschedule cancel" step. Each answers 0.
u16 MICIMAGE_PlateRescheduleCheck(MIC_TaskParams* task);
u16 MICIMAGE_GroupRescheduleCheck(MIC_TaskParams* task);
u16 MICGROUP_RescheduleCancel(MIC_TaskParams* task);
