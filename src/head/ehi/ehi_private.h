// What the files of the head interface core share among themselves.
#pragma once

#include "framework/vbs/vbs.h"
#include "head/ehi/ehi.h"

inline constexpr const char* EHICORE_FILE = "Src\\EHICORE";
inline constexpr VbsMsgId EHI_SERVICE = 0xC073;
inline constexpr VbsMsgId EHI_EXPERT = 0xE073;
inline constexpr VbsMsgId EHI_DEBUG = 0xF073;

// Fatal on any kernel status but success.
void EHI_KernelCheck(STATUS status, const char* file, u32 line);

// ---- Media data block versions ---------------------------------------------------------------

struct EhiMdbField {
    u16 offset;
    u16 size;
    u16 key;
};

struct EhiMdbVersion {
    u8 version;
    u16 minimum_firmware; // major x 100 + minor
    u16 entry_count;
    u16 entries_offset;
    u16 present_offset;
    u16 entry_size;
    u16 present_size;
    const EhiMdbField* fields; // ended by a row with offset 0
};

// The first version the firmware major x 100 + minor reaches, or none.
const EhiMdbVersion* EHI_MdbVersionFind(u32 firmware);
const EhiMdbVersion* EHI_MdbVersionGet();

// ---- Protocol-0 replies and unsolicited packets ----------------------------------------------
// A protocol-0 reply reader: the reply's status (a head status mapped to its
// code, or the transporter's close code with no reply) and the reply.
using EhiRsp0Reader = void (*)(u16 status, const HeadPacket* reply, uword context,
                               EhiCompletion completion);

void EHIRSP0_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                           EhiCompletion completion, EhiReplyReader reader);
void EHIUNS0_Dispatch(HeadPacket* packet);
// The code of a protocol-0 head status byte for the head type in use.
u16 EHIRSP0_StatusMap(u8 status);

// Sends a protocol-0 command with the packet already filled; 30 s time-out.
u16 EHIAP0_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp0Reader reader);

// ---- Protocol 1 ------------------------------------------------------------------------------
using EhiRsp1Reader = void (*)(u16 status, const HeadPacket* reply, uword context,
                               EhiCompletion completion);
void EHIAP1_Initialize();
void EHIRSP1_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                           EhiCompletion completion, EhiReplyReader reader);
void EHIUNS1_Dispatch(HeadPacket* packet);
u16 EHIAP1_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp1Reader reader);

// ---- Head parameter groups and media slots ---------------------------------------------------
inline constexpr u16 EHI_KEY_TSTK = 5401;
inline constexpr u16 EHI_KEY_BAUD = 5402;
inline constexpr u16 EHI_KEY_PROTOCOL = 5403;
inline constexpr u16 EHI_KEY_SERIAL = 401;
inline constexpr u16 EHI_KEY_HDM_NAME = 4701;
inline constexpr u16 EHI_KEY_HDM_COLOUR = 4702;
inline constexpr u16 EHI_KEY_HDM_IMODE = 4725;

// Group "ehi".
u16 EHIPRM_GroupRegister();
// The head's groups; registering groups already registered changes nothing.
u16 EHIPRM_HeadGroupsRegister();
void EHIPRM_HeadGroupsUnregister();
// Loads the head's memory into the head groups; completion(status, data).
using EhiLoadCompletion = void (*)(u16 status, uword data);
u16 EHIPRM_BlockLoad(EhiLoadCompletion completion, uword data, u32 group);

u16 EHI_MediaSpecifierParse(char* specifier, char** name, char** colour, u8* image_mode);
u16 EHI_MediaSlotFind(const char* name, const char* colour, u8 image_mode, u8* slot);
u16 EHI_MediaSlotFindOrAdd(const char* name, const char* colour, u8 image_mode, u8* slot);
u16 EHI_MediaSlotIndexQuery(const char* name, const char* colour, u8 image_mode, u8 slot);
void EHI_MediaSlotSet(u8 slot, const char* name, const char* colour, u8 image_mode);

// ---- Simulated head --------------------------------------------------------------------------
// A deferred answer: answer(record, context, callback), or callback(0,
// context) when the answer is null.
using EhiSimAnswer = void (*)(uword record, uword context, uword callback);
void EHISIM_Initialize();
void EHISIM_Reset();
u16 EHISIM_RequestPost(uword record, uword context, uword callback, EhiSimAnswer answer);
u16 EHISIM_RequestPostNoWait(uword record, uword context, uword callback, EhiSimAnswer answer);

// ---- Core ------------------------------------------------------------------------------------
void EHICORE_Initialize();
void EHICORE_BreakHandle();
void EHICORE_TransporterFail(u16 code);
void EHI_RedirectModeSet(u32 mode);

// The head values protocol 0 uses until the head reports its own.
struct EhiSlotValues {
    u32 first;
    u32 second;
    u32 third;
};
struct EhiSlotState {
    u32 value;
    u8 flag;
    u32 time;
};
struct EhiHeadDefaults {
    u32 laser_on_power;
    u32 stroke[3];
    u32 block_a;
    u32 block_b;
    u32 timeout;
    u8 timeout_flags[2];
    u32 unused[3];
    u8 flags[2];
    u16 words[9];
    EhiSlotValues slot_values[EHI_MEDIA_SLOTS];
    EhiSlotState slot_states[EHI_MEDIA_SLOTS];
    u8 slot_changed[EHI_MEDIA_SLOTS];
    // 44303 while a laser On is outstanding, 44305 while a focus Learn or
    // Adjust is, then the head's result.
    u16 write_laser_state;
    u16 focus_state;
};
EhiHeadDefaults* EHI_HeadDefaultsGet();

// ---- Operations by implementation ------------------------------------------------------------
// The routed operations of the head API, each in the simulated head
// (EHISIM_), protocol 0 (EHIAP0_) and protocol 1 (EHIAP1_): the operation's
// own parameters, then the caller's data and completion.

#include "head/zeh/zeh_ops.h"

// clang-format off
#define EHI_ROUTED_OPERATIONS(X) \
    X(HeadCommand, (u32 command, uword user, ZehDone done), (command, user, done)) \
    X(HeadEnvironment, (uword user, ZehHeadEnvironmentDone done), (user, done)) \
    X(HeadInfo, (uword user, ZehHeadInfoDone done), (user, done)) \
    X(PlotCommand, (u32 command, uword user, ZehDone done), (command, user, done)) \
    X(WriteLaserMode, (u32 mode, uword user, ZehDone done), (mode, user, done)) \
    X(WriteLaserState, (uword user, ZehDone done), (user, done)) \
    X(WriteLaserInfo, (uword user, ZehWriteLaserInfoDone done), (user, done)) \
    X(StrokeCalInitiate, (uword user, ZehDone done), (user, done)) \
    X(StrokeCalState, (uword user, ZehDone done), (user, done)) \
    X(StrokeCalRequired, (uword user, ZehFlagDone done), (user, done)) \
    X(FocusCalReflect, (uword user, ZehValueDone done), (user, done)) \
    X(FocusMode, (u32 mode, uword user, ZehDone done), (mode, user, done)) \
    X(FocusLaserMode, (u32 mode, uword user, ZehDone done), (mode, user, done)) \
    X(FocusState, (uword user, ZehDone done), (user, done)) \
    X(EdgeMode, (u32 mode, uword user, ZehDone done), (mode, user, done)) \
    X(EdgeReset, (uword user, ZehDone done), (user, done)) \
    X(EdgeInfo, (uword user, ZehEdgeInfoDone done), (user, done)) \
    X(SwathAdjustment, (u16 skipped, uword user, ZehDone done), (skipped, user, done)) \
    X(RegistrationMode, (u8 mode, u8 bits, const u16* pixels, uword user, ZehDone done), (mode, bits, pixels, user, done)) \
    X(RedirectMode, (u32 mode, uword user, ZehDone done), (mode, user, done)) \
    X(RedirectReceive, (const char* text, u16 length, uword user, ZehDone done), (text, length, user, done)) \
    X(ShutterControl, (u32 type, u32 control, uword user, ZehDone done), (type, control, user, done)) \
    X(FaultState, (uword user, ZehDone done), (user, done)) \
    X(MediaQuery, (const char* specifier, uword user, ZehDone done), (specifier, user, done)) \
    X(MediaSet, (const char* specifier, uword user, ZehDone done), (specifier, user, done)) \
    X(MediaSlotSet, (u8 slot, const char* specifier, uword user, ZehDone done), (slot, specifier, user, done)) \
    X(ParameterWrite, (u32 id, const void* value, u16 size, uword user, ZehDone done), (id, value, size, user, done)) \
    X(ParameterRead, (u32 id, void* value, u16 size, uword user, ZehParameterReadDone done), (id, value, size, user, done)) \
    X(ParameterConfig, (uword user, ZehDone done), (user, done)) \
    X(TestDataMode, (u32 mode, uword user, ZehDone done), (mode, user, done)) \
    X(TestDataState, (uword user, ZehTestDataStateDone done), (user, done)) \
    X(TestDataReset, (uword user, ZehDone done), (user, done)) \
    X(TestCRCState, (uword user, ZehValueDone done), (user, done)) \
    X(TestCRCReset, (u8 mask, uword user, ZehDone done), (mask, user, done)) \
    X(SetupHeadPosition, (u32 mode, uword user, ZehHeadPositionDone done), (mode, user, done)) \
    X(MediaDataBlockRead, (u8 slot, uword user, ZehMediaBlockDone done), (slot, user, done)) \
    X(MediaDataBlockWrite, (u8 slot, const char* specifier, const u8* data, u16 length, uword user, ZehDone done), (slot, specifier, data, length, user, done)) \
    X(MediaDataBlockUpdateRequired, (u8 slot, uword user, ZehFlagDone done), (slot, user, done)) \
    X(PropertyRead, (u32 id, u16 index, char* buffer, u16 size, uword user, ZehPropertyReadDone done), (id, index, buffer, size, user, done)) \
    X(PropertyWrite, (u32 id, u16 index, const char* text, u16 length, uword user, ZehDone done), (id, index, text, length, user, done)) \
    X(LogPlot, (uword user, ZehDone done), (user, done)) \
    X(LogFailedPlot, (uword user, ZehDone done), (user, done)) \
    X(LogRetrace, (uword user, ZehDone done), (user, done)) \
    X(LogEdgeDetect, (uword user, ZehDone done), (user, done)) \
    X(LogFailedEdgeDetect, (uword user, ZehDone done), (user, done))
// clang-format on

#define EHI_DECLARE_ROUTED(op, params, args)                                                       \
    u16 EHISIM_##op params;                                                                        \
    u16 EHIAP0_##op params;                                                                        \
    u16 EHIAP1_##op params;
EHI_ROUTED_OPERATIONS(EHI_DECLARE_ROUTED)
#undef EHI_DECLARE_ROUTED

// Answers a request with status 0 from the simulated head's task.
u16 EHISIM_Success(uword user, ZehDone done);
// The protocol-0 log counter of the current media slot (HMS key 4901-4905).
u16 EHIAP0_LogCounterIncrement(u16 key, uword user, ZehDone done);
