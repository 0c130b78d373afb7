// EHI: the exposure head interface core (subsystem id 115).
//
// Head packets: a head message of the message pool (type 9) whose data area
// holds one packet of at most 132 bytes. Every multi-byte field is
// big-endian and may stand at any offset. Protocol 0 has a 2-byte header
// {kind, code or status}; protocol 1 and later a 4-byte header {u16 code or
// status, u16 transaction id}. Payload offsets count from the first byte
// after the header.
#pragma once

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"

using HeadPacket = MsgRecord;

inline constexpr u16 EHI_SUBSYSTEM_ID = 115;
inline constexpr u16 EHI_PACKET_SIZE = MSG_HEAD_DATA_MAX; // 132
inline constexpr u16 EHI_HEADER_SIZE = 4;                 // protocol 1 and later
inline constexpr u16 EHIAP0_HEADER_SIZE = 2;
inline constexpr u16 EHI_TRANSACTION_NONE = 0xFFFF; // the id of a packet just built

// Protocol-0 packet kinds (byte 0).
inline constexpr u8 EHIAP0_KIND_COMMAND = 0x00;
inline constexpr u8 EHIAP0_KIND_REPLY = 0x40;
inline constexpr u8 EHIAP0_KIND_UNSOLICITED = 0xC0;

// ---- Error codes of group 115 ----------------------------------------------------------------
inline constexpr u16 EHI_ERR_OFFLINE = 44500;
inline constexpr u16 EHI_ERR_INITIALIZING = 44501;
inline constexpr u16 EHI_ERR_FAILED = 44502;
inline constexpr u16 EHI_ERR_PROGRAMMING = 44503;
inline constexpr u16 EHI_ERR_DISABLED = 44504;
inline constexpr u16 EHI_ERR_TRANSPORTER_NOT_OPEN = 44505;
inline constexpr u16 EHI_ERR_TRANSPORTER_FAILURE = 44506;
inline constexpr u16 EHI_ERR_PACKET_INVALID = 44507;
inline constexpr u16 EHI_ERR_PACKET_LENGTH = 44508;
inline constexpr u16 EHI_ERR_PACKET_PROTOCOL = 44509;
inline constexpr u16 EHI_ERR_UNSOLICITED_UNSUPPORTED = 44510;
inline constexpr u16 EHI_ERR_MODE_INVALID = 44511;
inline constexpr u16 EHI_ERR_TYPE_INVALID = 44512;
inline constexpr u16 EHI_ERR_MODE_TRANSITION = 44513;
inline constexpr u16 EHI_ERR_UNEXPECTED_RESET = 44514;
inline constexpr u16 EHI_ERR_PARAMETER = 44525;
inline constexpr u16 EHI_ERR_PORT_CLOSED = 44526;
inline constexpr u16 EHI_ERR_RESPONSE_TIMEOUT = 44527;
inline constexpr u16 EHI_ERR_SEQUENCE = 44528;
inline constexpr u16 EHI_ERR_SOFTWARE = 44540;
inline constexpr u16 EHI_ERR_TRANSACTION_OVERFLOW = 44541;

// Head-reported error number n is the code 44800 + n.
inline constexpr u16 EHI_HEAD_ERROR_BASE = 44800;

inline constexpr u16 EHI_ERR_BAUD_NEGOTIATION = 44515;
inline constexpr u16 EHI_ERR_PROTOCOL_NEGOTIATION = 44516;
inline constexpr u16 EHI_ERR_COMMAND_UNSUPPORTED = 44517;
inline constexpr u16 EHI_ERR_HEAD_UNSUPPORTED = 44518;
inline constexpr u16 EHI_ERR_BAUD_UNSUPPORTED = 44519;
inline constexpr u16 EHI_ERR_PROTOCOL_UNSUPPORTED = 44520;
inline constexpr u16 EHI_ERR_ERROR_TEXT_UNKNOWN_TYPE = 44521;
inline constexpr u16 EHI_ERR_ERROR_TEXT_FAILED = 44522;
inline constexpr u16 EHI_ERR_NOT_SUPPORTED = 44523;
inline constexpr u16 EHI_ERR_REDIRECT_UNSUPPORTED = 44524;
inline constexpr u16 EHI_ERR_MONITOR_ONLINE = 44532;
inline constexpr u16 EHI_ERR_MONITOR_PROTOCOL0 = 44533;
inline constexpr u16 EHI_ERR_MONITOR_TYPE01 = 44534;
inline constexpr u16 EHI_ERR_MONITOR_TYPE23 = 44535;
inline constexpr u16 EHI_ERR_FIRMWARE_UNSUPPORTED = 44539;
inline constexpr u16 EHI_ERR_LOAD_BUSY = 44529;
inline constexpr u16 EHI_ERR_PARAMETER_UNKNOWN = 44531;
inline constexpr u16 EHI_ERR_FOCUS_LEARN = 44536;
inline constexpr u16 EHI_ERR_BLOCK_FORMAT = 44542;
inline constexpr u16 EHI_ERR_PARAMETER_BUSY = 44543;
inline constexpr u16 EHI_ERR_BUFFER_OVERRUN = 44544;
inline constexpr u16 EHI_ERR_REDIRECT_FAILED = 44545;

// Head-side codes of the ZEH list the core answers with.
inline constexpr u16 EHI_ERR_WRITE_LASER_BUSY = 44303;
inline constexpr u16 EHI_ERR_STROKE_CAL_BUSY = 44304;
inline constexpr u16 EHI_ERR_FOCUS_BUSY = 44305;
inline constexpr u16 EHI_ERR_MEDIA_NOT_FOUND = 44306;
inline constexpr u16 EHI_COMPATIBLE_NEWER = 44307;
inline constexpr u16 EHI_COMPATIBLE_OLDER = 44308;
inline constexpr u16 EHI_ERR_HEAD_UNABLE = 44311;

// ---- Start-up --------------------------------------------------------------------------------

// Start-up: registers the subsystem, the error lists, the parameter group
// "ehi" and the statistics, and creates the core's, the transporter's and
// the simulated head's kernel objects. Every failure is fatal.
void EHI_Initialize();
// The four error lists: 115 "EHI", 118 "THC", 119 "THC1", 120 "THC2".
void EHI_ErrorListsRegister();

// The error code, or a parameterized-error handle with its values, for the
// error number `number` a head reported with the argument byte `argument`.
u16 EHI_HeadErrorLog(u8 number, u8 argument);

// ---- Packets: any protocol -------------------------------------------------------------------
// Offsets are byte offsets into the data area (0 to 131). Writing above 131
// or reading at 132 or beyond stops the firmware. Reads check only the
// buffer, not the packet length: a reader checks the length first.

// An empty head message from the message pool; an empty pool is fatal.
void EHIUTIL_PacketNew(HeadPacket** packet);
// A new packet holding a copy of `packet`'s bytes and length.
HeadPacket* EHIUTIL_PacketCopyNew(const HeadPacket* packet);
void EHIUTIL_PacketBytePut(HeadPacket* packet, u16 offset, u8 value);
u8 EHIUTIL_PacketByteGet(const HeadPacket* packet, u16 offset);
void EHIUTIL_ByteSet(HeadPacket* packet, u16 offset, u8 value);
u8 EHIUTIL_ByteGet(const HeadPacket* packet, u16 offset);
void EHIUTIL_PacketWordPut(HeadPacket* packet, u16 offset, u16 value);
u16 EHIUTIL_PacketWordGet(const HeadPacket* packet, u16 offset);
void EHIUTIL_PacketLongPut(HeadPacket* packet, u16 offset, u32 value);
u32 EHIUTIL_PacketLongGet(const HeadPacket* packet, u16 offset);
// The text's characters and one zero byte.
void EHIUTIL_PacketStringPut(HeadPacket* packet, u16 offset, const char* text);
// Copies from `offset` until a zero byte or the packet length, at most
// `size` - 1 characters, and always ends with a zero. An offset at or
// beyond the packet length gives the empty string.
void EHIUTIL_PacketStringGet(const HeadPacket* packet, u16 offset, char* buffer, u16 size);
void EHIUTIL_PacketLengthSet(HeadPacket* packet, u16 length);
u16 EHIUTIL_PacketLengthGet(const HeadPacket* packet);
// Big-endian values of 1, 2 or 4 bytes; any other size answers 44525.
u16 EHIUTIL_ValueToBytes(u16 size, u32 value, u8* destination);
u16 EHIUTIL_BytesToValue(u16 size, const u8* source, u32* value);

// ---- Packets: protocol 1 and later -----------------------------------------------------------

// A new packet with `code` and transaction id 0xFFFF, payload length 0.
void EHI_PacketInit(HeadPacket** packet, u16 code);
// Bytes 0-1 (a reply's status, an unsolicited packet's code); 44507 when
// the packet is shorter than 4 bytes.
u16 EHI_CommandCodeGet(const HeadPacket* packet, u16* code);
void EHI_TransactionIdSet(HeadPacket* packet, u16 id);
u16 EHI_TransactionIdGet(const HeadPacket* packet, u16* id);
void EHI_PayloadByteSet(HeadPacket* packet, u16 offset, u8 value);
u8 EHI_PayloadByteGet(const HeadPacket* packet, u16 offset);
void EHI_PayloadWordSet(HeadPacket* packet, u16 offset, u16 value);
u16 EHI_PayloadWordGet(const HeadPacket* packet, u16 offset);
void EHI_PayloadLongSet(HeadPacket* packet, u16 offset, u32 value);
u32 EHI_PayloadLongGet(const HeadPacket* packet, u16 offset);
void EHI_PayloadStringSet(HeadPacket* packet, u16 offset, const char* text);
void EHI_PayloadStringGet(const HeadPacket* packet, u16 offset, char* buffer, u16 size);
void EHI_PayloadLengthSet(HeadPacket* packet, u16 length);
u16 EHI_PayloadLengthGet(const HeadPacket* packet);

// ---- Packets: protocol 0 ---------------------------------------------------------------------

// A new command packet with `code`, payload length 0.
void EHIAP0_PacketNew(HeadPacket** packet, u8 code);
// Byte 1 of a reply (status) or of an unsolicited packet (code); 44507 when
// the packet is shorter than 2 bytes or of another kind.
u16 EHIAP0_ReplyStatusGet(const HeadPacket* packet, u8* status);
u16 EHIAP0_UnsolicitedCodeGet(const HeadPacket* packet, u8* code);
void EHIAP0_PayloadByteSet(HeadPacket* packet, u16 offset, u8 value);
u8 EHIAP0_PayloadByteGet(const HeadPacket* packet, u16 offset);
void EHIAP0_PayloadWordSet(HeadPacket* packet, u16 offset, u16 value);
u16 EHIAP0_PayloadWordGet(const HeadPacket* packet, u16 offset);
void EHIAP0_PayloadLongSet(HeadPacket* packet, u16 offset, u32 value);
u32 EHIAP0_PayloadLongGet(const HeadPacket* packet, u16 offset);
void EHIAP0_PayloadStringGet(const HeadPacket* packet, u16 offset, char* buffer, u16 size);
void EHIAP0_PayloadLengthSet(HeadPacket* packet, u16 length);
u16 EHIAP0_PayloadLengthGet(const HeadPacket* packet);

// ---- Transporter -----------------------------------------------------------------------------
// Requests travel on channel 0 with transaction ids 1 to 65535 (reset at
// every open), at most one outstanding with protocol 0 and four with later
// protocols; replies are matched to their request and handed to the reply
// dispatcher, channel-1 packets to the unsolicited dispatcher.

inline constexpr u16 EHITRAN_SLOTS = 16;

// The completion and reply reader of a request: the transporter passes them
// back to the reply dispatcher untouched.
using EhiCompletion = void (*)();
using EhiReplyReader = void (*)();
using EhiBreakCallback = void (*)();
using EhiFailureCallback = void (*)(u16 code);
using EhiUnsolicitedDispatcher = void (*)(HeadPacket* packet);
// Status 0 with the reply, or the close code with the request packet (none
// when the link had already taken it). Records are valid during the call.
using EhiReplyDispatcher = void (*)(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                                    EhiCompletion completion, EhiReplyReader reader);

// Event bits of "EHIEVT" used by the transporter.
inline constexpr UNSIGNED EHIEVT_REPLY = 0x1;
inline constexpr UNSIGNED EHIEVT_ACK_ERROR_0 = 0x4;
inline constexpr UNSIGNED EHIEVT_TIMEOUT = 0x8;
inline constexpr UNSIGNED EHIEVT_SEND_NEXT = 0x10;
inline constexpr UNSIGNED EHIEVT_TX_FAILED_0 = 0x20;
inline constexpr UNSIGNED EHIEVT_ACK_ERROR_1 = 0x40;
inline constexpr UNSIGNED EHIEVT_TX_FAILED_1 = 0x200;
inline constexpr UNSIGNED EHIEVT_BREAK = 0x400;
inline constexpr UNSIGNED EHIEVT_UNSOLICITED = 0x1000;
inline constexpr UNSIGNED EHIEVT_FLUSH_1 = 0x2000;
inline constexpr UNSIGNED EHIEVT_FLUSHED_1 = 0x40000;

// The event group "EHIEVT", shared by the transporter and the core.
NU_EVENT_GROUP* EHI_EventGroupGet();

// Creates "EHIEVT", "EHITRQ", "EHITMR" and the tasks "EHITRT" and "EHIUSL".
void EHITRAN_Initialize();
u16 EHITRAN_Open(u32 port, u32 baud, u16 protocol, u8 first_open, EhiBreakCallback brk,
                 EhiFailureCallback failure, EhiUnsolicitedDispatcher unsolicited,
                 EhiReplyDispatcher reply);
// Closes the link; every request still held completes through the reply
// dispatcher with `code` (44526 when 0).
u16 EHITRAN_Close(u32 port, u16 code, u8 close_port);
// Takes a finished packet (and an extra message released with it) for
// sending; 0, or 44505 not open / 44541 no free slot with both released.
u16 EHITRAN_RequestSend(HeadPacket* packet, MsgRecord* extra, uword data, EhiCompletion completion,
                        EhiReplyReader reader, u16 timeout_seconds);

// ---- Head core: control modes, states and handlers -------------------------------------------

// Head control modes.
inline constexpr u32 EHI_MODE_BINARY = 0;
inline constexpr u32 EHI_MODE_RECOVER = 1;
inline constexpr u32 EHI_MODE_PROGRAM = 2;
inline constexpr u32 EHI_MODE_SIMULATE = 3;
inline constexpr u32 EHI_MODE_DISABLE = 4;

// Head states.
inline constexpr u32 EHI_STATE_OFFLINE = 0;
inline constexpr u32 EHI_STATE_INITIALIZE = 1;
inline constexpr u32 EHI_STATE_ONLINE = 2;
inline constexpr u32 EHI_STATE_FAILURE = 3;
inline constexpr u32 EHI_STATE_PROGRAM = 4;
inline constexpr u32 EHI_STATE_SIMULATE = 5;
inline constexpr u32 EHI_STATE_DISABLE = 6;

// Head types: 0 "Calvex 1.0", 1 "Calvex 1.7x", 2 "Adx", 3 "Calvex 2".
inline constexpr u32 EHI_TYPE_UNKNOWN = 254;
inline constexpr u32 EHI_TYPE_NONE = 255; // not applicable
inline constexpr u32 EHI_TYPE_LAST = 3;

// More event bits of "EHIEVT": the head's first unsolicited status, and the
// link closed after a disable or a failure.
inline constexpr UNSIGNED EHIEVT_INIT_STATUS = 0x10000;
inline constexpr UNSIGNED EHIEVT_LINK_CLOSED = 0x200000;

// Handlers installed by the callers of the head API (null: none).
using EhiHeadHandler = void (*)(u32 mode, u32 state, u32 type);
using EhiFaultHandler = void (*)(u16 code, u8 fatal);
using EhiSafetyLoopHandler = void (*)(u8 ok);
using EhiRedirectHandler = void (*)(const char* text, u16 length);
using EhiRedirectEventHandler = void (*)(u8 event);
// The completion handlers of write laser, stroke calibration and focus.
using EhiStatusHandler = void (*)(u16 status);

// Sets the head's serial port, once; a second call is fatal.
void EHICORE_CommunicationPort(u16 port);
// Changes the head control mode: 0, 44511 mode, 44512 type, 44513
// transition, or the error of opening the link.
u16 EHICORE_HeadMode(u32 mode, u32 type);
// Mode, state, head type and application protocol; always 0.
u16 EHICORE_HeadState(u32* mode, u32* state, u32* type, u16* protocol);
// The state check's error, else 0 in Simulate, else the compatibility code.
u16 EHICORE_HeadCompatible();
u16 EHICORE_HeadHandler(EhiHeadHandler handler);
u16 EHICORE_RedirectHandler(EhiRedirectHandler handler);
u16 EHICORE_RedirectEvent(EhiRedirectEventHandler handler);
u16 EHICORE_FaultHandler(EhiFaultHandler handler);
u16 EHICORE_SafetyLoopHandler(EhiSafetyLoopHandler handler);
// 0 when requests may go to the head now, else 44500-44504.
u16 EHICORE_StateCheck();

// Takes the head parameter lock "EHISEM" (at most 1200 ticks); 0, or 44543
// when another task keeps holding it.
u16 EHICORE_ParameterLock();
u16 EHICORE_ParameterUnlock();

// Resets the head values protocol 0 keeps until the head reports its own.
void EHI_HeadDefaultsSet();

// 1 while the head control output is active; switching it off.
u16 EHI_HeadControlBitTest();
void EHI_HeadControlBitClear();

// Preconditions of the head console's commands: 0 or 44532-44535.
u16 EHI_MonitorCheckOnline();
u16 EHI_MonitorCheckProtocol0();
u16 EHI_MonitorCheckHeadType01();
u16 EHI_MonitorCheckHeadType23();

// The core's values, for the other head modules.
u32 EHI_ModeGet();
u32 EHI_StateGet();
u32 EHI_HeadTypeGet();
u16 EHI_ProtocolGet();
u32 EHI_BaudRateGet();
void EHI_FirmwareVersionGet(u8* major, u8* minor);
u8 EHI_HeadModelGet();
// The flag of a head with firmware 1.95 or later.
u8 EHI_Firmware195Get();
// The feature flags the head's probe reported: stroke parameters in the
// media slots, image mode parameter, SCORR table by slot.
void EHI_FeatureFlagsGet(u8* stroke_in_hdm, u8* image_mode, u8* scorr_by_slot);
// The media data block version in use (0: none) and its block size.
u8 EHI_MediaDataBlockVersionGet();
u32 EHI_MediaDataBlockSizeGet();
// The last redirection mode the head accepted.
u32 EHI_RedirectModeGet();

// The installed handlers (null when none).
EhiHeadHandler EHI_HeadHandlerGet();
EhiFaultHandler EHI_FaultHandlerGet();
EhiSafetyLoopHandler EHI_SafetyLoopHandlerGet();
EhiRedirectHandler EHI_RedirectHandlerGet();
EhiRedirectEventHandler EHI_RedirectEventHandlerGet();
EhiStatusHandler EHI_WriteLaserHandlerGet();
EhiStatusHandler EHI_StrokeHandlerGet();
EhiStatusHandler EHI_FocusHandlerGet();

// ---- The current medium ----------------------------------------------------------------------

inline constexpr u16 EHI_MEDIA_SLOTS = 16;
inline constexpr u16 EHI_MEDIA_NAME_SIZE = 20;   // 19 characters and the zero
inline constexpr u16 EHI_MEDIA_COLOUR_SIZE = 12; // 11 characters and the zero

// The media slot, name, colour and image mode last set; name and colour
// may be null.
void EHI_CurrentMediaGet(u8* slot, char* name, char* colour, u8* image_mode);
// Values of the current medium's slot: the stroke width (HDM "swidth" when
// the head keeps its stroke parameters in the slots, else the head's
// "swidth"), the write laser power in mW ("wpowere", or "wpower" when
// "lsrmode" is 0 or 3 or "wpowere" is 0) and "wpowers" in mW.
u16 EHI_StrokeWidthGet(u16* value);
u16 EHI_MediaLaserPowerGet(u32* value);
u16 EHI_MediaLaserPowerSGet(u32* value);

// ---- Numbers in text -------------------------------------------------------------------------

// A decimal number ("12", "-0.875", "2.01", ".5") of `length` characters as
// thousandths, exactly from its digits: digits after the third decimal are
// cut, as "value x 1000, truncated" means. 44525 for anything that is not
// such a number or does not fit 32 bits.
u16 EHI_DecimalThousandthsParse(const char* text, u16 length, s32* value);
