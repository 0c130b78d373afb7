// Shared between the media scheduler's own files.
#pragma once

#include "framework/err/err.h"
#include "media/mds/mds.h"

inline constexpr u16 MDS_DEBUG = 0xF035;
inline constexpr u16 MDS_CUSTOMER = 0x8035;

// Warnings are posted with this category.
inline constexpr u16 MDS_WARNING = ERR_CAT_WARNING;

// The product's queries of its action arrays and processors that the
// scheduler asks. Tests put their own arrays in place.
struct MDS_ProductRoutes {
    u16 (*sequence_arrays)(const MDS_Arguments* arguments, const MDS_ActionEntry** init,
                           const MDS_ActionEntry** load, const MDS_ActionEntry** unload, u8* flag);
    u16 (*load_calibrate)(const MDS_Arguments* arguments, const MDS_ActionEntry** array, u8* flag);
    u16 (*bay_open)(const MDS_Arguments* arguments, const MDS_ActionEntry** array, u8* flag);
    u16 (*bay_load)(const MDS_Arguments* arguments, const MDS_ActionEntry** array, u8* flag);
    u16 (*bay_unload)(const MDS_Arguments* arguments, const MDS_ActionEntry** array, u8* flag);
    u16 (*auto_calibrate)(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                          u32* period, u8* flag);
    u16 (*release)(const MDS_Arguments* arguments, const MDS_ActionEntry** array, u8* flag);
    u16 (*service)(const MDS_Arguments* arguments, const MDS_ActionEntry** array, u8* flag);
    // True when every processor of the request's arrays is initialised.
    bool (*initialized)(const MDS_Arguments* arguments);
    u16 (*validate)(MDS_Arguments arguments);
    u16 (*defaults)(MDS_Arguments* arguments); // the product's part of the defaults
};
extern MDS_ProductRoutes MDS_Routes;

// ---- Scheduler state (mds_core.cpp) ----------------------------------------------------------

extern NU_QUEUE MDS_CommandQueue; // "MDSCMDQ"
extern NU_SEMAPHORE MDS_SeqSema;  // "SeqSema": the scheduled media and sequence lists
extern NU_SEMAPHORE MDS_ArgsSema; // "ArgsSema": the arguments pool
extern MDS_MediaStruct* MDS_ScheduledTail;
extern MDS_SequenceStruct* MDS_SequencesTail;
extern u8 MDS_PollFlag;
extern bool MDS_Started; // the queue, the task and the semaphores exist

// The drum records (by kind) and their unload-scheduled bytes.
extern MDS_DrumMediaRecord MDS_DrumMedia[MDS_DRUM_KINDS];

// The shown suspend prompt.
extern MDS_SequenceStruct* MDS_ShownSuspend;
extern u8 MDS_ShownPromptId;
extern volatile u8 MDS_PromptCleared;

[[noreturn]] void MDSCORE_Task(UNSIGNED argc, VOID* argv);
void MDSCORE_Fatal(u16 status, u16 restart, const char* text);
void MDSCORE_KernelCheck(STATUS status);
void MDSCORE_PoolsCreate();
MDS_Arguments* MDSCORE_ArgumentsTake();
void MDSCORE_ArgumentsGive(MDS_Arguments* arguments);

MDS_SequenceStruct* MDSCORE_SequenceTake();
void MDSCORE_SequenceGive(MDS_SequenceStruct* sequence);
MDS_MediaStruct* MDSCORE_MediaTake();
void MDSCORE_MediaGive(MDS_MediaStruct* media);
// Unlinks a sequence from the global list and from its media's list; false
// when it was not linked.
bool MDSCORE_SequenceUnlink(MDS_SequenceStruct* sequence);
bool MDSCORE_SequenceLinked(const MDS_SequenceStruct* sequence);
bool MDSCORE_MediaUnlink(MDS_MediaStruct* media);
// Records an error of one of the media's sequences as the media's error:
// the first one, or one that outweighs a cancel recorded before it.
void MDSCORE_MediaErrorTake(MDS_MediaStruct* media, u16 error);

// ---- Callbacks and completion (mds_callback.cpp) ---------------------------------------------

u16 F_CallbackFnMDH(MsgRecord* message, void* sequence_data);
void F_ExternalStateChange(MDS_MediaStruct* media, u16 code);
void F_ScheduledMediaFinish(MDS_MediaStruct* media, u16 error);
void F_ScheduledMediaSequenceCleanUp(MDS_MediaStruct* media);
void F_SchedulerMediaLoaded(MDS_MediaStruct* media);
void F_SchedulerSuspendProcess();
void F_CallbackFnSuspend(u8 prompt_id, u32 button);

// ---- Drum records (mds_drum.cpp) -------------------------------------------------------------

// The drum record kind of a media type: carrier 2, receiver 1, else 0.
u16 MDSDRUM_Kind(u32 media_type);
// Writes the drum record of the medium's kind through group 17, instance
// last, and clears the kind's unload-scheduled byte. Takes "SeqSema".
void MDSDRUM_RecordWrite(const MDS_Arguments* arguments, u16 instance);
// Registers group 17 and reads the three drum records.
void MDSDRUM_Initialize();
