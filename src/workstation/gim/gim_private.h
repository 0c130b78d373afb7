// GIM internals shared by its source files.
#pragma once

#include "board/ios/ios.h"
#include "host/kernel.h"
#include "workstation/gim/gim.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/mic/mic.h"

struct MsgRecord;

// One image-task record per image-control task, at the task's index.
struct GimImageTask {
    u16 image_id; // 0: free
    u8 prompt_slot;
    char timer_name[12];
    char semaphore_name[12];
    NU_TIMER timer; // "GIMTMR" + index: the periodic image status
    MIC_ImageStatus status;
    MIC_ImageParams* params;
    u16 error;      // the last imaging error as received (code or parameterized handle)
    u16 error_code; // its code; 0: none
    uword error_args[8];
};

// An image group: P image ids and their image-control entries.
struct GimGroup {
    u16 group_id; // 0: free
    u8 images;
    u16* image_ids;
    MIC_GroupEntry* entries;
};

struct GimPromptInfo {
    u32 kind; // 1 load or unload prompt, 0 free
    u32 key;  // media instance
    u8 slot;
};

struct GimSuspendElement {
    u8 next;
    u8 id;
    u32 type;
    u16 error;
    u32 buttons;
    u32 data;
    GIM_SuspendCallback callback; // none: the element is free
};

inline constexpr u8 GIM_SUSPEND_END = GIM_SUSPEND_QUEUE_SIZE;
inline constexpr u16 GIM_PROMPT_INFO_MAX = 4 * 99;
inline constexpr u16 GIM_SUSPEND_TEXT = 256;

inline constexpr u16 GIM_SEAM_TABLE_BYTES = 1700;
inline constexpr u8 GIM_PROMPT_SLOT_NONE = 0xFF;

// Messages of the GIM task.
inline constexpr u16 GIM_MSG_STATUS_TIMER = 6400;
inline constexpr u16 GIM_MSG_IMAGING_ERROR = 6402;
inline constexpr u16 GIM_MSG_STATUS_SNAPSHOT = 6406;
inline constexpr u16 GIM_MSG_PLOT_STATUS = 6407;

// Unsolicited status code (and "Query Status" code) of the image status record.
inline constexpr u16 GIM_STATUS_IMAGE = 256;
inline constexpr u16 GIM_IMAGE_STATUS_BYTES = 12;

struct GimState {
    NU_TASK task;            // "GIMTSK"
    NU_QUEUE command_queue;  // "GIMCMDQ"
    NU_SEMAPHORE head_info;  // "HEADINFO"
    NU_SEMAPHORE head_media; // "HEADMED"
    u8 task_count;           // T
    u8 group_count;          // G
    u8 group_images;         // P
    GimImageTask* tasks;     // T records
    u8* seams;               // T seam rectangle tables
    GimGroup* groups;        // G records
    u8 active_images;
    u8 active_groups;
    NU_SEMAPHORE prompt_semaphore;  // "GIMPIASM"
    NU_SEMAPHORE suspend_semaphore; // "GIMSUSSM"
    GimPromptInfo prompts[GIM_PROMPT_INFO_MAX];
    u16 prompt_count; // 4 x image tasks
    u8 load_slot;     // the newest load or unload prompt
    GimSuspendElement queue[GIM_SUSPEND_QUEUE_SIZE];
    u8 head;
    u8 tail;
    u8 current;
    u8 shown_slot;
    u32 saved_status;
    u16 shown_error;
    char text[GIM_SUSPEND_TEXT];
    u8 next_id;
    u8 bypass_slot;
    u32 bypass_time;
    bool bypass_ignore; // "gim bypassprompt ignore": no prompt for bypassed I/O
    bool ready;
};

extern GimState g_gim;

// ---- The GIM task and its messages (gim_status.cpp) ---------------------------------------------
void GIMCORE_Task(UNSIGNED argc, void* argv);
// Posts a state message of `code` with up to six integer or pointer parameters to "GIMCMDQ".
u16 GIMCORE_Post(u16 code, bool wait, u16 count, uword p0 = 0, uword p1 = 0, uword p2 = 0,
                 uword p3 = 0, uword p4 = 0, uword p5 = 0);
void GIMCORE_ImageStatusTimerExpired(UNSIGNED index);
void GIMCORE_ImageStatusChangeCB(u8 task, MsgRecord* message);
u16 F_ImagingStatusSend(u8 index);
u16 F_FormatImageStatusResponse(u8 index, u8* buffer);
const char* GIMCORE_ErrorDescGet(u16 error);
// Answers a handle with `length` bytes copied into a buffer of the pool "RIF".
void GIMCORE_Answer(u8 handle, const u8* data, u16 length);
// The first image or group makes the device Active, the last one ending makes it Ready.
void GIMCORE_SystemStatusActive();
void GIMCORE_SystemStatusReady();
void GIMCORE_CB_QueryStatus(u8 handle);

// ---- Image commands (gim_image.cpp) -------------------------------------------------------------
void GIMCORE_CB_ImageStart(u8 handle);
void GIMCORE_CB_ImageEnd(u8 handle);
void GIMCORE_CB_ImageParams(u8 handle);
void GIMCORE_CB_ImageCancel(u8 handle);
void GIMCORE_CB_QueryImageError(u8 handle);
void GIMCORE_CB_QueryImageAvail(u8 handle);
// Applies `count` entries {u8 id, u8 length, value} of a request's parameter list; the entries
// must lie within the `length` bytes of `message` from `offset` on.
u16 F_ProcessImageParams(u8 count, const u8* message, u16 length, u16 offset,
                         MIC_ImageParams* params);
u16 GIMCORE_ParamValueGet(const u8* entry, u32* value);
u16 GIMCTPCORE_ImageParamProcess(const u8* entry, MIC_ImageParams* params);
// Answers a handle with the error block of a recorded error as response data.
void GIMCORE_ErrorBlockAnswer(u8 handle, u16 code, const uword* args);

// ---- Groups (gim_group.cpp) ---------------------------------------------------------------------
void GIMCORE_CB_GroupStart(u8 handle);
void GIMCORE_CB_GroupEnd(u8 handle);
void GIMCORE_CB_QueryGroupAvail(u8 handle);
bool GIMCORE_GroupImageFind(u16 image_id, u8* task);
void GIMCORE_GroupImageRemove(u16 image_id);

// ---- The device machines' shared parts (gim_device.cpp) -----------------------------------------
inline constexpr u8 GIMDEV_LOCK_MEDIA = 0;
inline constexpr u8 GIMDEV_LOCK_DRUM = 1;
inline constexpr u8 GIMDEV_LOCK_CARRIAGE = 2;
inline constexpr u8 GIMDEV_LOCK_SERVICE = 3;
inline constexpr u8 GIMDEV_LOCKS = 4;
void GIMDEV_Initialize();
void GIMDEV_Lock(u8 lock);
void GIMDEV_Unlock(u8 lock);
void GIMDEV_Put16(u8* data, u16 value);
void GIMDEV_Put32(u8* data, u32 value);
u16 GIMDEV_Get16(const u8* data);
u32 GIMDEV_Get32(const u8* data);
struct GimErrorRecord;
// Keeps an error value (code or parameterized handle) with its code and argument words.
void GIMDEV_ErrorStore(GimErrorRecord* record, u16 value);
// The error of an error message, kept in the record; returns the value.
u16 GIMDEV_ErrorFromMessage(MsgRecord* message, GimErrorRecord* record);

// ---- Carriage commands (gim_car.cpp) ------------------------------------------------------------
void GIMCAR_CB_Move(u8 handle);
void GIMCAR_CB_Home(u8 handle);
void GIMCAR_CB_Away(u8 handle);
void GIMCAR_CB_MoveEnd(u8 handle);
void GIMCAR_Reset();
// For the console: the machine's states, the positions and the last error.
struct GimCarInfo {
    const char* meta_name;
    u8 code;
    const char* rcon_name;
    s32 target;
    s32 start;
    s32 current;
    u8 percent;
    GimErrorRecord error;
};
void GIMCAR_InfoGet(GimCarInfo* info);
void GIMCAR_ConsoleReset();

// ---- Drum commands and the lamp pattern (gim_drum.cpp) ------------------------------------------
void GIMDRUM_CB_Init(u8 handle);
void GIMDRUM_CB_Move(u8 handle);
void GIMDRUM_CB_Spin(u8 handle);
void GIMDRUM_CB_Stop(u8 handle);
void GIMDRUM_CB_Idle(u8 handle);
void GIMDRUM_CB_CmdEnd(u8 handle);
// For the console: the machine's state and code, the drum's position (hundredths of a degree,
// position_status 0 when it could be read) and velocity, and the last error.
struct GimDrumInfo {
    const char* meta_name;
    u8 code;
    u16 position_status;
    s32 position;
    u16 servo_status;
    s32 velocity;
    GimErrorRecord error;
};
void GIMDRUM_InfoGet(GimDrumInfo* info);
// The console's "gim drum error": the drum error 39402, then the error state.
void GIMDRUM_ErrorForce();
void GIMDRUM_ConsoleReset();

// The lamp pattern: drives up to 16 outputs from a blink mask or a pattern of output words.
inline constexpr u8 GIM_LAMP_POINTS_MAX = 16;
struct GimLampPattern {
    u8 countdown;
    u8 period;
    u16 previous; // the output word last written
    bool flash_phase;
    u16 enable; // bit i: point i was found
    u16 on;
    u16 flash;
    const u16* pattern; // optional
    u8 pattern_length;
    u8 index;
    u8 point_count;
    IosPointHandle* points;
};
// Takes the points by name (a null-ended list) and switches the found ones off.
u16 GIM_LampPatternInit(GimLampPattern* lamp, u8 period, const char* const* names);
// One step: at the end of the countdown the flash phase flips (and a pattern advances); every
// enabled point whose bit changed is written.
void GIM_LampPatternStep(GimLampPattern* lamp);

// ---- Media load and unload (gim_media.cpp) ------------------------------------------------------
void GIMMEDIA_CB_LoadStart(u8 handle);
void GIMMEDIA_CB_LoadEnd(u8 handle);
void GIMMEDIA_CB_UnloadStart(u8 handle);
void GIMMEDIA_CB_UnloadEnd(u8 handle);
// How many media records are in use (for the console and tests).
u8 GIMMEDIA_RecordsInUse();

// ---- Plot start and end (gim_plot.cpp) ----------------------------------------------------------
void GIMPLOT_CB_PlotStart(u8 handle);
void GIMPLOT_CB_PlotEnd(u8 handle);
// The image task of the living plot; 0xFF when none lives.
u8 GIMPLOT_TaskGet();

// ---- The layers' start-up, resets and status answers -------------------------------------------
void GIMPROP_Initialize();
void GIMMEDIA_Initialize();
void GIMPLOT_Initialize();
void GIMSR_Initialize();
void GIMCTPCORE_LightsInitialize();
void GIMCTPCORE_BayStatusCallbackInstall();
void GIMDRUM_Reset();
void GIMSERVICE_Reset();
void GIMCTPCORE_HeadStatusReply(u8 handle);
void GIMCAR_QueryStatus(u8 handle);
void GIMDRUM_QueryStatus(u8 handle);
void GIMDRUM_QueryPosition(u8 handle);
void GIMSERVICE_QueryStatus(u8 handle);
void GIMSR_StatusReply(u8 handle);
// "SR Measure Start" and "SR Measure End" (gim_sr.cpp).
void GIMSR_CB_MeasureStart(u8 handle);
void GIMSR_CB_MeasureEnd(u8 handle);

// The image id an image task holds; 0 for a free task or an index past the tasks.
u16 GIMCORE_TaskImageIdGet(u8 task);
// The image id of the image task that holds a media instance (0 when none does); whether one does.
bool GIMCORE_MediaInstanceImageIdGet(u16 media_instance, u16* image_id);

void GIMCORE_PromptInfoInit();
u16 GIMCORE_PromptInfoAdd(u32 kind, u32 key, u8 slot);
u16 GIMCORE_PromptInfoRemove(u32 kind, u32 key);
u16 GIMCORE_PromptInfoFind(u32 kind, u32 key, u8* slot);

void GIMDATA_SuspendQueueInit();
u16 GIMDATA_SuspendQueueElementAdd(u8* id, u32 type, u16 error, u32 buttons,
                                   GIM_SuspendCallback callback, u32 data);
u16 GIMDATA_SuspendQueueElementRemove(u8 id);
void GIMDATA_SuspendQueueUpdate();
// The operator's answer from the console: the button (a GIM_BUTTON_ mask) pressed on the current
// suspend; 0, or one of these when nothing is suspended or the suspend lacks the button.
inline constexpr u16 GIMDATA_NOT_SUSPENDED = 1;
inline constexpr u16 GIMDATA_NOT_EXPECTED = 2;
u16 GIMDATA_SuspendAnswer(u32 button);

// The image status names of the image status record.
const char* GIMCORE_ImageStatusName(u16 status);
// The console's commands (gim_mop.cpp).
void GIMMOP_CommandsRegister();

// The data of a workstation request; false (with 34811 answered) when it is shorter than the
// command's fields.
bool GIMCORE_RequestGet(u8 handle, u16 fields, u8** data, u16* length);
