// What the files of the head interface core share among themselves.
#pragma once

#include "framework/vbs/vbs.h"
#include "head/ehi/ehi.h"
#include "head/zeh/zeh_ops.h"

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

// ---- Protocol-0 commands, replies and unsolicited packets -----------------------------------
// A protocol-0 reply reader: the reply's status (a head status mapped to its
// code, or the transporter's close code with no reply) and the reply; it
// takes the reply apart and calls the command's completion.
using EhiRsp0Reader = void (*)(u16 status, const HeadPacket* reply, uword context,
                               EhiCompletion completion);

void EHIRSP0_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                           EhiCompletion completion, EhiReplyReader reader);
void EHIUNS0_Dispatch(HeadPacket* packet);
// Asks the head for the text of its status byte (0x70); the reply, copied,
// travels with the request so that the command's reader gets it later.
u16 EHIRSP0_ErrorTextRequest(u8 status, const HeadPacket* reply, uword context,
                             EhiCompletion completion, EhiRsp0Reader reader);
// The 44300 handle of an error-text reply (code and text), or 44508.
u16 EHIRSP0_ErrorTextRead(const HeadPacket* reply);

// The completions the readers call: status, the caller's context, then the
// reply's fields (all 0 unless the status is 0).
using EhiRsp0StatusDone = void (*)(u16 status, uword context);
using EhiRsp0ByteDone = void (*)(u16 status, uword context, u8 value);
using EhiRsp0WordDone = void (*)(u16 status, uword context, u16 value);
using EhiRsp0LongDone = void (*)(u16 status, uword context, u32 value);
// The 13 bytes of the version reply (the 13th 0 when the head sent 12).
using EhiRsp0VersionDone = void (*)(u16 status, uword context, const u8* bytes);
using EhiRsp0HeadStatusDone = void (*)(u16 status, uword context, u8 a, u8 b, u8 c,
                                       const u16* words /* 6 */);
using EhiRsp0LaserModeDone = void (*)(u16 status, uword context, u8 state, u8 value, u16 power);
using EhiRsp0WordBytesDone = void (*)(u16 status, uword context, u16 word, u8 a, u8 b);
using EhiRsp0TwoWordsDone = void (*)(u16 status, uword context, u16 first, u16 second);
using EhiRsp0FourWordsDone = void (*)(u16 status, uword context, u16 a, u16 b, u16 c, u16 d);
using EhiRsp0ByteWordDone = void (*)(u16 status, uword context, u8 byte, u16 word);
// The bytes of a head memory chunk as the head sent them (big-endian groups)
// and their count; no bytes unless the status is 0.
using EhiRsp0NvsDone = void (*)(u16 status, uword context, const u8* data, u16 length);
using EhiRsp0LaserInfoDone = void (*)(u16 status, uword context, u16 first, u16 second,
                                      u32 long_value, u16 word, u8 kind, u8 byte);
using EhiRsp0ByteLongDone = void (*)(u16 status, uword context, u8 byte, u32 value);
using EhiRsp0ReflectDone = void (*)(u16 status, uword context, u8 a, u8 b, u16 reflectivity, u16 c,
                                    u16 d);
using EhiRsp0PowerDone = void (*)(u16 status, uword context, u8 mode, u16 a, u16 b);
using EhiRsp0SampleDone = void (*)(u16 status, uword context, u32 a, u32 b, u32 c, u16 d, u16 e);
using EhiRsp0PositionDone = void (*)(u16 status, uword context, u8 state, u16 a, u16 b, u16 c);
using EhiRsp0TestStateDone = void (*)(u16 status, uword context, u8 state, u16 a, u16 b, u16 c);
// The value (2 bytes when the reply held exactly 2, else 4) or none on error.
using EhiRsp0ParameterDone = void (*)(u16 status, uword context, const void* value, u16 size);
using EhiRsp0HeadInfoDone = void (*)(u16 status, uword context, const HeadInfoRecord* info);
using EhiRsp0EdgeInfoDone = void (*)(u16 status, uword context, const EdgeInfoRecord* info);

// The 22 readers.
void EHIRSP0_StatusRead(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadByte(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadWord(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadLong(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadVersion(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadHeadStatus(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadLaserMode(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadWordBytes(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadTwoWords(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadFourWords(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadByteWord(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadNvsData(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadLaserInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadByteLong(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadReflect(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadPower(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadSample(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadPosition(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadTestState(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadParameter(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadHeadInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP0_ReadEdgeInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);

// Sends a protocol-0 command with the packet already filled (30 s, or the
// given time-out); 0, or the transporter's refusal (the packet is gone).
u16 EHIAP0_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp0Reader reader);
u16 EHIAP0_RequestSendTimed(HeadPacket* packet, uword context, EhiCompletion completion,
                            EhiRsp0Reader reader, u16 timeout_seconds);

// The writers: 0, 44525 for a size or length the command cannot carry, or
// the transporter's refusal; on 0 the reader calls `done` once, later.
template <class... A> EhiCompletion EHIAP0_Completion(void (*done)(A...)) {
    return reinterpret_cast<EhiCompletion>(done);
}
u16 EHIAP0_SendCommand(u8 code, uword context, EhiCompletion done, EhiRsp0Reader reader);
u16 EHIAP0_SendCommandByte(u8 code, u8 value, uword context, EhiCompletion done,
                           EhiRsp0Reader reader);
u16 EHIAP0_SendCommandWord(u8 code, u16 value, uword context, EhiCompletion done,
                           EhiRsp0Reader reader);
u16 EHIAP0_SendCommandLong(u8 code, u32 value, uword context, EhiCompletion done,
                           EhiRsp0Reader reader);
u16 EHIAP0_SendLaserSelfTest(uword context, EhiRsp0WordDone done);
u16 EHIAP0_SendLaserMode(u8 mode, u16 power, uword context, EhiRsp0LaserModeDone done);
u16 EHIAP0_SendFocusMode(u8 focus, u32 parameter5, u32 parameter4, uword context,
                         EhiRsp0TwoWordsDone done);
u16 EHIAP0_SendBpMode(u8 mode, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendSpotMode(u8 mode, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendStatusQuery(u8 lvd_register, u16 value, uword context, EhiRsp0ByteWordDone done);
u16 EHIAP0_SendPixelOffset(u8 offset, u8 width, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendStrokeCal(u32 parameter4, u32 parameter8, uword context, EhiRsp0TwoWordsDone done);
u16 EHIAP0_SendStrokeWrite(u8 pair, u16 value, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendDataRead(u8 group, u8 area, u8 record, u8 count, u16 offset, uword context,
                        EhiRsp0NvsDone done);
u16 EHIAP0_SendDataWrite(u8 group, u8 area, u8 record, u16 offset, u32 value, u16 size,
                         uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendNvsControl(u8 group, u8 area, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendScorrWrite(u8 pair, u16 value, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendSlotScorrWrite(u8 slot, u8 pair, u16 value, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendScorrRead(u8 pair, uword context, EhiRsp0WordDone done);
u16 EHIAP0_SendSlotScorrRead(u8 slot, u8 pair, uword context, EhiRsp0WordDone done);
u16 EHIAP0_SendSystemConfig(u8 p12, u8 p13, u8 p15, u8 p14, u8 p17, u16 p18, uword context,
                            EhiRsp0StatusDone done);
u16 EHIAP0_SendMediaSelect(u8 slot, u16 p3, u16 p10, u16 p11, u8 zero, uword context,
                           EhiRsp0StatusDone done);
u16 EHIAP0_SendStatsSet(u8 selector, u32 value, uword context, EhiRsp0ByteLongDone done);
u16 EHIAP0_SendStatusMask(u8 selector, u32 value, uword context, EhiRsp0ByteDone done);
u16 EHIAP0_SendFocusCalReflect(u8 mode, uword context, EhiRsp0ReflectDone done);
u16 EHIAP0_SendDebugQuery(u8 item, u32 first, u32 second, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendFocusLensPosition(u8 mode, u16 position, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendRedirectData(const char* text, u16 length, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendParameterWrite(u16 id, u32 value, u16 size, uword context, EhiRsp0StatusDone done);
u16 EHIAP0_SendParameterRead(u16 id, u16 size, uword context, EhiRsp0ParameterDone done);

// ---- The error-text ring, shared by both protocols -------------------------------------------
inline constexpr u16 EHI_TEXT_SLOTS = 8;
inline constexpr u16 EHI_TEXT_SIZE = 128;
// Copies the text (at most 127 characters, up to a zero byte) into the next
// slot of the ring and answers the slot. Taking the slot and advancing the
// index is one step: no other task takes the same slot.
const char* EHI_ErrorTextKeep(const char* text, u16 length);

// ---- Protocol 1 ------------------------------------------------------------------------------
// A protocol-1 reply reader: the reply's status (0, a mapped head status, a
// 44300 handle with the head's text, or the transporter's close code) and
// the reply; it takes the reply apart and calls the command's completion,
// with zero values unless the status is 0.
using EhiRsp1Reader = void (*)(u16 status, const HeadPacket* reply, uword context,
                               EhiCompletion completion);
template <class... A> EhiCompletion EHIAP1_Completion(void (*done)(A...)) {
    return reinterpret_cast<EhiCompletion>(done);
}

// Compiles the console sequences' patterns and creates their kernel objects
// at the first call; later calls do nothing.
void EHIAP1_Initialize();
void EHIRSP1_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                           EhiCompletion completion, EhiReplyReader reader);
void EHIUNS1_Dispatch(HeadPacket* packet);
// Sends a finished packet with the 30 s time-out.
u16 EHIAP1_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp1Reader reader);

// The writers: 0, 44525 for a size or text the packet cannot carry (nothing
// is sent), or the transporter's refusal; on 0 the reader runs once, later.
u16 EHIAP1_SendCommand(u16 code, uword data, EhiCompletion completion, EhiRsp1Reader reader);
u16 EHIAP1_SendCommandByte(u16 code, u8 value, uword data, EhiCompletion completion,
                           EhiRsp1Reader reader);
u16 EHIAP1_SendCommandWord(u16 code, u16 value, uword data, EhiCompletion completion,
                           EhiRsp1Reader reader);
// The text (2 to 127 characters) and its zero byte.
u16 EHIAP1_SendCommandString(u16 code, const char* text, uword data, EhiCompletion completion,
                             EhiRsp1Reader reader);
// 1 to 128 bytes for the head's console (0x41).
u16 EHIAP1_SendRedirectData(const char* bytes, u16 count, uword data, ZehDone done);
u16 EHIAP1_SendShutter(u16 shutter, u16 control, uword data, ZehDone done);
// Size 2 or 4.
u16 EHIAP1_SendParameterWrite(u16 id, u32 value, u16 size, uword data, ZehDone done);
u16 EHIAP1_SendParameterRead(u16 id, u16 size, uword data, EhiCompletion completion,
                             EhiRsp1Reader reader);
// Mode, bit count and (bits + 15) / 16 pixel words.
u16 EHIAP1_SendRegistration(u8 mode, u8 bits, const u16* words, uword data, ZehDone done);

// The readers of the replies with values.
void EHIRSP1_StatusRead(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP1_ReadEnvironment(u16 status, const HeadPacket* reply, uword context,
                             EhiCompletion done);
void EHIRSP1_ReadHeadInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP1_ReadLaserInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP1_ReadFlag(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP1_ReadEdgeInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP1_ReadTestDataState(u16 status, const HeadPacket* reply, uword context,
                               EhiCompletion done);
void EHIRSP1_ReadWordValue(u16 status, const HeadPacket* reply, uword context, EhiCompletion done);
void EHIRSP1_ReadHeadPosition(u16 status, const HeadPacket* reply, uword context,
                              EhiCompletion done);
// The value of a parameter read reply (2 bytes: a word, 4 or more: a long),
// or 44508.
u16 EHIRSP1_ParameterValue(const HeadPacket* reply, u32* value);

// Asks the head for the text of its status (0xB0); the reply, copied,
// travels with the request so that the command's reader gets it later.
u16 EHIRSP1_ErrorTextRequest(u16 head_status, const HeadPacket* reply, uword data,
                             EhiCompletion completion, EhiRsp1Reader reader);
// The 44300 handle of an error-text reply (number and text), or 44522.
u16 EHIRSP1_ErrorTextDecode(const HeadPacket* reply);

// ---- Protocol 1: the head's console -----------------------------------------------------------
// Focus calibration on the plate, the focus laser below protocol 3 and the
// DCAPI properties run as command sequences typed into the head's console.

// The patterns, the state, "EHIPACC" and "EHIRTMR", at the first call.
void EHIAP1_SequencesInitialize();
// The focus laser (0 on, 1 off, else 44525) through the head's console.
u16 EHIAP1_FocusLaserSequence(u32 mode, uword user, ZehDone done);
// The head-console text handler while a sequence collects the head's
// answer lines.
void EHIAP1_RedirectText(const char* text, u16 length);
// Whether a property write's value may be typed into the head's console:
// 0, or 44525 for an unknown id, a value with control characters or
// spaces, a value that is no number for a numeric property, or a command
// that does not fit one console packet.
u16 EHIAP1_PropertyValueCheck(u32 id, u16 index, const char* text, u16 length);
// The command text of a property read or write into `buffer`; 44525 as above.
u16 EHIAP1_PropertyCommandFormat(u32 id, u16 index, const char* value, char* buffer, u16 size);

// ---- Head parameter groups and media slots ---------------------------------------------------
inline constexpr u16 EHI_KEY_TSTK = 5401;
inline constexpr u16 EHI_KEY_BAUD = 5402;
inline constexpr u16 EHI_KEY_PROTOCOL = 5403;
inline constexpr u16 EHI_KEY_SERIAL = 401;
inline constexpr u16 EHI_KEY_SWIDTH = 404;
inline constexpr u16 EHI_KEY_SOFFSET = 405;
inline constexpr u16 EHI_KEY_FOFFSET = 449;
inline constexpr u16 EHI_KEY_WENABLE = 464;
inline constexpr u16 EHI_KEY_LSRMODE = 473;
inline constexpr u16 EHI_KEY_SSSA = 4803;
inline constexpr u16 EHI_KEY_DPI = 4805;
inline constexpr u16 EHI_KEY_LRT = 4820;
inline constexpr u16 EHI_KEY_BRT = 4821;
inline constexpr u16 EHI_KEY_HDM_NAME = 4701;
inline constexpr u16 EHI_KEY_HDM_COLOUR = 4702;
inline constexpr u16 EHI_KEY_HDM_BMCURVE = 4703;
inline constexpr u16 EHI_KEY_HDM_BMSLOPE = 4704;
inline constexpr u16 EHI_KEY_HDM_FMODE = 4705;
inline constexpr u16 EHI_KEY_HDM_SV = 4706;
inline constexpr u16 EHI_KEY_HDM_DS = 4708;
inline constexpr u16 EHI_KEY_HDM_WPOWER = 4709;
inline constexpr u16 EHI_KEY_HDM_SENS = 4714;
inline constexpr u16 EHI_KEY_HDM_SENSADJ = 4715;
inline constexpr u16 EHI_KEY_HDM_WPOWERE = 4716;
inline constexpr u16 EHI_KEY_HDM_WPOWERS = 4717;
inline constexpr u16 EHI_KEY_HDM_SR = 4718;
inline constexpr u16 EHI_KEY_HDM_SD = 4719;
inline constexpr u16 EHI_KEY_HDM_SWIDTH = 4721;
inline constexpr u16 EHI_KEY_HDM_SOFFSET = 4722;
inline constexpr u16 EHI_KEY_HDM_IMODE = 4725;
inline constexpr u16 EHI_KEY_HMS_PLOTS = 4901;
inline constexpr u16 EHI_KEY_HMS_FEDGES = 4905;

// The media specifier's longest text and its buffers (127 characters and the zero).
inline constexpr u16 EHI_SPECIFIER_SIZE = 128;
// The largest text of the head groups, with its zero (HDM "name").
inline constexpr u16 EHI_HDM_NAME_CAPACITY = 21;
inline constexpr u16 EHI_HDM_COLOUR_CAPACITY = 11;

// Group "ehi".
u16 EHIPRM_GroupRegister();
// The head's groups; registering groups already registered changes nothing.
u16 EHIPRM_HeadGroupsRegister();
void EHIPRM_HeadGroupsUnregister();
// Loads the head's memory into the head groups; completion(status, data).
// Head group 0, 1, 2, 7 or 8, or 9 for all of them.
using EhiLoadCompletion = void (*)(u16 status, uword data);
inline constexpr u32 EHIPRM_GROUP_ALL = 9;
u16 EHIPRM_BlockLoad(EhiLoadCompletion completion, uword data, u32 group);
// A value the head changed in its own memory (an unsolicited packet):
// `value` holds `length` bytes as they came (a big-endian 2- or 4-byte
// number, or the characters of a text). 44509 for a record the group does
// not have, 44531 for a place no parameter lives at.
u16 EHIPRM_HeadReportedChange(u8 group, u8 area, u8 record, u16 offset, const u8* value,
                              u16 length);
// The change callback of every head parameter: writes a change to the head.
u16 EHIPRM_HeadParameterChanged(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                                u32 requester);
// The head memory image, as the head holds it (tests and the console).
const u8* EHIPRM_ImageGet(u8 group, u8 area, u16* size);

// The completion of a head parameter write started by a head operation: the
// operation names it (with its record) just before it changes the parameter,
// in the same task; the write it starts then ends in it once, in a task of
// the head interface. `defer` leaves out the head's NVS checksum command
// (0x45) after that write. Changes nobody named complete on their own.
using EhiStoreHook = void (*)(u16 status, uword record);
void EHIPRM_StoreHookSet(EhiStoreHook hook, uword record, u8 defer);
void EHIPRM_StoreHookClear();
// A media data block write is going on (for the store's warning about
// changes that come in between).
void EHIPRM_BlockWriteMark(u8 active);

// Specifier and slots. `name` and `colour` of the parse take
// EHI_SPECIFIER_SIZE bytes each; the specifier itself is not changed.
u16 EHI_MediaSpecifierParse(const char* specifier, char* name, char* colour, u8* image_mode);
u16 EHI_MediaSlotFind(const char* name, const char* colour, u8 image_mode, u8* slot);
u16 EHI_MediaSlotFindOrAdd(const char* name, const char* colour, u8 image_mode, u8* slot);
u16 EHI_MediaSlotIndexCheck(const char* name, const char* colour, u8 image_mode, u8 slot);
u16 EHI_MediaSlotIndexQuery(const char* name, const char* colour, u8 image_mode, u8 slot);
void EHI_MediaSlotSet(u8 slot, const char* name, const char* colour, u8 image_mode);
// A head parameter's value widened to 32 bits (sign-extended for signed
// types; type 5 in thousandths); the copy is the media slot of per-slot keys.
u16 EHIPRM_KeyValueGet(u16 key, u16 copy, u32* value);
// Whether the stroke parameters live in the media slots, and whether the
// head knows the image-mode parameter (the bring-up's feature probe).
bool EHIPRM_StrokeInHdm();
bool EHIPRM_ImageModeSupported();

// ---- Simulated head --------------------------------------------------------------------------
// A deferred answer: answer(record, context, callback), or callback(0,
// context) when the answer is null.
using EhiSimAnswer = void (*)(uword record, uword context, uword callback);
void EHISIM_Initialize();
void EHISIM_Reset();
// Stores into the head groups the values a working head holds for the
// parameters the host reads from the registry rather than from the head.
void EHISIM_ParametersPresent();
u16 EHISIM_RequestPost(uword record, uword context, uword callback, EhiSimAnswer answer);
u16 EHISIM_RequestPostNoWait(uword record, uword context, uword callback, EhiSimAnswer answer);

// ---- Core ------------------------------------------------------------------------------------
void EHICORE_Initialize();
void EHICORE_BreakHandle();
void EHICORE_TransporterFail(u16 code);
void EHI_RedirectModeSet(u32 mode);

// ---- Protocol-0 head values -----------------------------------------------------------------
// The values the host keeps for a protocol-0 head (its system parameters by
// id, Part of the head API), reset by EHI_HeadDefaultsSet.
struct EhiStrokeRecord {
    u32 tick;   // of the last good stroke calibration; 0 none
    u8 invalid; // the slot's stroke parameters changed since
    u32 power;  // write laser power at that calibration
};
struct EhiStrokeInputs {
    u32 parameter4;
    u32 parameter5;
    u32 parameter8;
};
struct EhiAp0Values {
    u16 parameter0;
    u16 parameter1;
    u16 parameter3;
    u32 parameter4;
    u32 parameter5;
    u32 parameter6;
    u32 parameter8;
    u16 parameter10;
    u16 parameter11;
    u16 parameter12;
    u16 parameter13;
    u16 parameter14;
    u16 parameter15;
    u16 parameter17;
    u16 parameter18;
    u16 fixed[3];   // the read-only parameters 26, 27 and 28
    s16 sum_offset; // parameter 29
    u8 media_select_pending;
    u8 system_config_pending;
    u16 write_laser_state;
    u16 stroke_state;
    u16 focus_state;
    EhiStrokeRecord stroke[EHI_MEDIA_SLOTS];
    EhiStrokeInputs inputs[EHI_MEDIA_SLOTS];
    u8 update_required[EHI_MEDIA_SLOTS]; // media data block update required
};
EhiAp0Values* EHIAP0_ValuesGet();
// A head or host change of an HDM parameter of `slot`: 4703, 4704 and 4709
// make the slot's stroke calibration invalid; every key makes its media data
// block need an update. A slot above 15 is fatal.
void EHIAP0_HdmParamChanged(u16 key, u16 slot);

// ---- Operations by implementation ------------------------------------------------------------
// The routed operations of the head API, each in the simulated head
// (EHISIM_), protocol 0 (EHIAP0_) and protocol 1 (EHIAP1_): the operation's
// own parameters, then the caller's data and completion.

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
