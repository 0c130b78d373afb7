// WMD: the workstation link (subsystem id 58): the RCON server, command dispatch, responses,
// unsolicited status and errors, the operator prompts and the system status.
#pragma once

#include "host/types.h"

inline constexpr u16 WMD_SUBSYSTEM_ID = 58;

// Start-up: creates the link's tasks and tables and starts the RCON server; the start-up
// routine passes 0.
void WMD_Initialize(u32 reserved);

// ---- Error codes --------------------------------------------------------------------------------
inline constexpr u16 WMD_ERR_NO_HANDLES = 38800;
inline constexpr u16 WMD_ERR_INVALID_HANDLE = 38801;
inline constexpr u16 WMD_ERR_INTERNAL = 38802;
inline constexpr u16 WMD_ERR_TABLE_FULL = 38804;
inline constexpr u16 WMD_ERR_PROMPT_TABLE_FULL = 38805;
inline constexpr u16 WMD_ERR_TOO_MANY_BUTTONS = 38806;
inline constexpr u16 WMD_ERR_INVALID_BUTTON = 38807;
inline constexpr u16 WMD_ERR_INVALID_PROMPT_ID = 38808;
inline constexpr u16 WMD_ERR_PROMPT_ACTIVE = 38809;
inline constexpr u16 WMD_ERR_PROTOCOL = 38810;
inline constexpr u16 WMD_ERR_INVALID_COMMAND = 38812;
inline constexpr u16 WMD_ERR_SOCKET_CREATE = 38813;
inline constexpr u16 WMD_ERR_SOCKET_BIND = 38814;
inline constexpr u16 WMD_ERR_SOCKET_LISTEN = 38815;
inline constexpr u16 WMD_ERR_SOCKET_ACCEPT = 38816;
inline constexpr u16 WMD_ERR_SEND = 38818;
inline constexpr u16 WMD_ERR_WINSOCK = 38819;
inline constexpr u16 WMD_ERR_NON_BLOCKING = 38820;
inline constexpr u16 WMD_ERR_LOCKOUT_REJECT = 38821;
inline constexpr u16 WMD_ERR_LOCKOUT = 38822;
inline constexpr u16 WMD_ERR_NO_SOCKET = 38823;
// "Workstation is not detected": a response or error with nobody connected.
inline constexpr u16 WMD_ERR_NOT_DETECTED = 36814;

// ---- RCON addresses
// -------------------------------------------------------------------------------
inline constexpr u8 WMD_ADDRESS_WORKSTATION = 0x10;

// ---- Commands -----------------------------------------------------------------------------------
// A command handler reads its request through WMD_HandleGet during the call and answers
// exactly once, then or later, with WMD_CommandResponseSend or WMD_CommandErrorSend.
using WMD_CommandHandler = void (*)(u8 handle);

inline constexpr u8 WMD_COMMAND_HANDLES = 20;
inline constexpr u16 WMD_COMMAND_ENTRIES = 69;

// Registers (or replaces) the handler of a command code (38804 when the table is full).
u16 WMD_CommandRegister(u16 code, const char* name, WMD_CommandHandler handler);
// The request of a handle: any output may be null (38801 for a bad handle). The request is
// valid during the handler's call only; `data_length` counts its data bytes.
u16 WMD_HandleGet(u8 handle, u16* requester, u8* sequence, u8** request);
u16 WMD_RequestDataGet(u8 handle, u8** data, u16* data_length);
// Answers with data (a buffer from the pool "RIF", or none); the buffer is taken over.
u16 WMD_CommandResponseSend(u8 handle, void* data, u16 length);
// Answers with an error code or parameterized-error handle.
u16 WMD_CommandErrorSend(u8 handle, u16 error, u32 ignored = 0);
// Answers with a prepared error block as the data of a code-0 response (the buffer is
// taken over).
u16 WMD_ErrorQueryResponseSend(u8 handle, u16 code, void* data, u16 length);
// Sends unsolicited status (the data buffer from the pool "RIF" is taken over).
void WMD_UnsolicitedStatusSend(u16 status, void* data, u16 length);
// Reports an error with its own category: it reaches the workstation as an unsolicited error.
void WMD_ErrorRaise(u16 error);

// ---- System status
// --------------------------------------------------------------------------------- 0 Undefined, 1
// Ready, 2 Initializing, 3 Startup, 4 Active, 5 Suspended, 6 Warning, 7 Lockout, 21 Error.
inline constexpr u32 WMD_STATUS_UNDEFINED = 0;
inline constexpr u32 WMD_STATUS_READY = 1;
inline constexpr u32 WMD_STATUS_INITIALIZING = 2;
inline constexpr u32 WMD_STATUS_STARTUP = 3;
inline constexpr u32 WMD_STATUS_ACTIVE = 4;
inline constexpr u32 WMD_STATUS_SUSPENDED = 5;
inline constexpr u32 WMD_STATUS_WARNING = 6;
inline constexpr u32 WMD_STATUS_LOCKOUT = 7;
inline constexpr u32 WMD_STATUS_ERROR = 21;
// Stores the status and sends it as unsolicited status 1. Returns 0.
u16 WMD_SystemStatusSet(u32 status);
u16 WMD_SystemStatusGet(u32* status);
bool WMD_IsServiceLockout();
// *at_least = the negotiated protocol version >= version (false until negotiated).
u16 WMD_ProtocolVersionAtLeast(s16 version, bool* at_least);

// ---- Operator prompts --------------------------------------------------------------------------
inline constexpr u8 WMD_PROMPT_SLOTS = 6;
inline constexpr u8 WMD_PROMPT_BUTTONS = 4;
inline constexpr u8 WMD_PROMPT_NONE = 0xFF;
inline constexpr u32 WMD_PROMPT_IMAGE = 256;
inline constexpr u32 WMD_PROMPT_GENERAL = 260;
inline constexpr u32 WMD_PROMPT_MEDIA = 267;
// Unsolicited status code of the prompt status list.
inline constexpr u16 WMD_PROMPT_STATUS = 260;
inline constexpr u16 WMD_PROMPT_BAD_SLOT = WMD_ERR_INVALID_HANDLE;
inline constexpr u16 WMD_PROMPT_TABLE_FULL = WMD_ERR_PROMPT_TABLE_FULL;
inline constexpr u16 WMD_PROMPT_TOO_MANY_BUTTONS = WMD_ERR_TOO_MANY_BUTTONS;
inline constexpr u16 WMD_PROMPT_ACTIVE = WMD_ERR_PROMPT_ACTIVE;

using WMD_PromptCloseCallback = void (*)(u8 slot);
using WMD_PromptPressCallback = void (*)(u8 slot, u8 button);

// Takes a free slot (38805 when all six are taken).
u16 WMD_PromptAllocate(u8* slot);
// Fills a taken slot that is not active yet (38801 bad slot, 38809 active). The text shown is
// the error's own description; `text` is not used.
u16 WMD_PromptSetup(u8 slot, u32 suspend_list, u32 type, u16 error, const char* text,
                    WMD_PromptCloseCallback close);
// At most four buttons a prompt (38806).
u16 WMD_PromptButtonAdd(u8 slot, u8 button, const char* label, WMD_PromptPressCallback press);
u16 WMD_PromptDataSet(u8 slot, const void* data, u16 length);
u16 WMD_PromptActivate(u8 slot);
// Calls the close callback, frees the slot and sets *slot to 0xFF.
u16 WMD_PromptRemove(u8* slot);
u16 WMD_PromptFind(u8 prompt_id, u8* slot);
// The prompt status list: [0] n, [1] 10, then n prompt ids; returns its length (n + 2).
u16 WMD_PromptStatusGet(u8* buffer);
u16 WMD_PromptStatusSend();
// How many active prompts carry the error code (for the console and tests).
u16 WMD_PromptActiveCount(u16 error);
