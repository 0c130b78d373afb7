// GIM: the workstation command layer (subsystem id 64): turns workstation commands into image
// control jobs and reports their progress back (image and group commands, image status, "Query
// Status"), and offers the prompt services (the load and unload prompts, the queue of suspends
// shown to the operator, the bypass warning).
#pragma once

#include "host/types.h"

inline constexpr u16 GIM_SUBSYSTEM_ID = 64;

// Start-up: the task "GIMTSK" and its queue, the image-task and group records, the workstation
// commands, the prompt list and the suspend queue.
void GIM_Initialize();

// The image-task record of a workstation image id (39400 when none).
u16 GIM_ImageTaskFind(u16 image_id, u8* index);

// ---- Error codes --------------------------------------------------------------------------------
inline constexpr u16 GIM_ERR_IMAGE_ID = 39400;
inline constexpr u16 GIM_ERR_INTERNAL = 39402;
inline constexpr u16 GIM_ERR_IMAGE_PARAM = 39403;
inline constexpr u16 GIM_ERR_LOAD_PLATE = 39404;
inline constexpr u16 GIM_ERR_UNLOAD_EJECTED = 39405;
inline constexpr u16 GIM_ERR_DEVICE_UNLOCKED = 39410;
inline constexpr u16 GIM_ERR_HEAD_NOT_READY = 39411;
inline constexpr u16 GIM_ERR_TASK_ID = 39413;
inline constexpr u16 GIM_ERR_BYPASS = 39415;
inline constexpr u16 GIM_ERR_CARRIAGE_BUSY = 39417;
inline constexpr u16 GIM_ERR_CARRIAGE_VELOCITY = 39418;
inline constexpr u16 GIM_ERR_CARRIAGE_POSITION = 39419;
inline constexpr u16 GIM_ERR_UNEXPECTED_COMMAND = 39424;
inline constexpr u16 GIM_ERR_FLUSH_REQUIRED = 39427;
inline constexpr u16 GIM_ERR_GROUP_ID = 39430;
inline constexpr u16 GIM_ERR_GROUP_TOO_MANY = 39432;
inline constexpr u16 GIM_ERR_NO_GROUP = 39433;
inline constexpr u16 GIM_ERR_SUSPEND_QUEUE_FULL = 39435;
inline constexpr u16 GIM_ERR_SUSPEND_NOT_FOUND = 39436;
inline constexpr u16 GIM_ERR_LOAD_CARRIER = 39437;
inline constexpr u16 GIM_ERR_UNLOAD_CARRIER = 39438;
inline constexpr u16 GIM_ERR_GROUP_PARAM = 39439;
inline constexpr u16 GIM_ERR_LOAD_RECEIVER = 39440;
inline constexpr u16 GIM_ERR_LOAD_DONOR = 39441;
inline constexpr u16 GIM_ERR_MISSING_ARGUMENT = 39442;
inline constexpr u16 GIM_ERR_INVALID_ARGUMENT = 39443;
inline constexpr u16 GIM_ERR_PROPERTY_ID = 39444;
inline constexpr u16 GIM_ERR_PROPERTY_OPERATION = 39445;
inline constexpr u16 GIM_ERR_PROPERTY_TIMEOUT = 39446;
inline constexpr u16 GIM_ERR_MEDIA_INSTANCE = 39448;
inline constexpr u16 GIM_ERR_TOO_MANY_INSTANCES = 39449;
inline constexpr u16 GIM_ERR_NO_MEDIA = 39450;
inline constexpr u16 GIM_ERR_PROPERTY_NOT_SUPPORTED = 39451;
inline constexpr u16 GIM_ERR_PROMPT_ARRAY_FULL = 39453;
inline constexpr u16 GIM_ERR_PROMPT_NOT_FOUND = 39454;
inline constexpr u16 GIM_ERR_LOCKOUT = 39455;
inline constexpr u16 GIM_ERR_ARGUMENT_COMBINATION = 39457;
inline constexpr u16 GIM_ERR_SERVICE_BUSY = 39458;

// ---- Load and unload prompts (by media instance) ----------------------------------------------
u16 GIM_PromptLoadPlate(u16 media_instance);
u16 GIM_PromptLoadCarrier(u16 media_instance);
u16 GIM_PromptLoadReceiver(u16 media_instance);
u16 GIM_PromptLoadDonor(u16 media_instance);
u16 GIM_PromptUnloadEjected(u16 media_instance);
u16 GIM_PromptUnloadCarrier(u16 media_instance);
u16 GIM_PromptRemove(u16 media_instance);

// ---- Suspends -----------------------------------------------------------------------------------
// Buttons of a suspend, as a mask.
inline constexpr u32 GIM_BUTTON_RESUME = 1;
inline constexpr u32 GIM_BUTTON_CANCEL = 2;
inline constexpr u32 GIM_BUTTON_EJECT = 4;
inline constexpr u32 GIM_BUTTON_RELEASE = 8;
inline constexpr u32 GIM_BUTTON_MEDIA_REMOVED = 16;
inline constexpr u32 GIM_BUTTON_LEAVE_ON = 32;
inline constexpr u8 GIM_SUSPEND_QUEUE_SIZE = 15;

// Called with the suspend id and the mask of the pressed button.
using GIM_SuspendCallback = void (*)(u8 suspend_id, u32 button);

// A suspend of an image task (prompt type 260); shown at once when the queue was empty.
u16 GIM_SuspendPost(u8* suspend_id, u8 image_task, u16 error, u32 buttons,
                    GIM_SuspendCallback callback);
// A suspend of a media operation (prompt type 267).
u16 GIM_SuspendPostMedia(u8* suspend_id, u16 media_instance, u16 error, u32 buttons,
                         GIM_SuspendCallback callback);
u16 GIM_SuspendRemove(u8 suspend_id);

// The bypass warning, run at every image start.
void GIM_BypassWarningCheck();

// The error light (0 off, 2 on).
void GIMCTPCORE_ErrorLightSet(u8 mode);

// The imaging lamp (0 off, 2 on); this product has none.
void GIM_LampModeSet(u8 mode);
