// RIF: the RCON messages of the workstation link (subsystem id 18): the buffer pool, the
// 8-byte header and the error block.
//
// An RCON message on the wire (big-endian fields):
//   [0] length = 7 + data bytes (the message is length + 1 bytes), [1] reserved 0,
//   [2] destination, [3] source, [4] sequence, [5] type, [6..7] code, [8..] data.
#pragma once

#include <cstdarg>

#include "host/types.h"

inline constexpr u16 RIF_SUBSYSTEM_ID = 18;

// Bytes of one RCON message buffer: an 8-byte header and up to 247 data bytes.
inline constexpr u16 RIF_BUFFER_BYTES = 255;
inline constexpr u16 RIF_BUFFER_HEADER_BYTES = 8;
inline constexpr u16 RIF_BUFFER_DATA_BYTES = RIF_BUFFER_BYTES - RIF_BUFFER_HEADER_BYTES;

// Message types.
inline constexpr u8 RIF_TYPE_COMMAND = 1;
inline constexpr u8 RIF_TYPE_RESPONSE = 2;
inline constexpr u8 RIF_TYPE_UNSOLICITED = 3;
inline constexpr u8 RIF_TYPE_STREAM = 4;

// Error codes of the list "RCON Interface".
inline constexpr u16 RIF_ERR_TYPE_INVALID = 34803;
inline constexpr u16 RIF_ERR_INVALID_CODE = 34810;
inline constexpr u16 RIF_ERR_INVALID_PARAMETER = 34811;
inline constexpr u16 RIF_ERR_NOT_SUPPORTED = 34812;

// Category byte of an error block whose code is unknown.
inline constexpr u8 RIF_CATEGORY_UNKNOWN = 3;

// Start-up: creates the partition pool "RIF" of `buffer_count` buffers, the error list and the
// console records.
void RIF_Initialize(u16 buffer_count);

// The pool's number of buffers, free buffers and its use count.
u16 RIF_PoolInfoGet(u16* total, u16* available, u16* use_count);
// The most buffers that were in use at once.
u16 RIF_MaxUsedGet();

// Takes a buffer from the pool "RIF"; an empty pool warns and, in a task, waits up to 100 ticks.
// None came free: 38802 "Internal error detected" (WMD_ERR_INTERNAL), which callers may answer
// to the workstation as it is.
u16 RIF_MsgMAlloc(void** buffer);
// Takes a buffer only when one is free now (38802 otherwise), without a warning.
u16 RIF_MsgMAllocNoWait(void** buffer);
// Gives a buffer back to the pool "RIF".
u16 RIF_MsgMFree(void* buffer);

// ---- Header -------------------------------------------------------------------------------------
u16 RIF_MsgTypeGet(const u8* message, u8* type); // 34803 unless 1..4
u16 RIF_MsgCodeGet(const u8* message, u16* code);
u16 RIF_MsgDataPtrGet(u8* message, u8** data);
u16 RIF_MsgDataLengthSet(u8* message, u16 data_length);
// Any output may be null; the data length is length byte - 7 (0 below 7).
u16 RIF_MsgHeaderParse(u8* message, u8* destination, u8* source, u8* type, u8* sequence, u16* code,
                       u16* data_length, u8** data);
u16 RIF_UnsolicitedHeaderInit(u8* message, u8 destination, u8 source, u16 code);
u16 RIF_UnsolicitedErrorHeaderInit(u8* message, u8 destination, u8 source);
u16 RIF_UnsolicitedErrorMsgBuild(u8* message, u8 destination, u8 source, u16 error,
                                 const uword* words);
// Type 2; code 0 gives an empty response, another code appends its error block.
u16 RIF_ErrorResponseBuild(u8* message, u8 destination, u8 source, u8 sequence, u16 code,
                           const uword* words);
// The code is passed as an unsigned int: the last parameter before "..." must not be one that
// default argument promotion widens.
u16 RIF_ResponseHeaderBuild(u8* message, u8 destination, u8 source, u8 sequence, unsigned code,
                            ...);

// ---- Error block
// ---------------------------------------------------------------------------------- Builds the
// error block of `error` (a code or a parameterized-error handle) into `data`; on entry *length is
// the capacity, on return the block's length. `words`: the 8 argument words (none: the handle's
// own, or zeros).
u16 RIF_ErrorMsgBuild(u8* data, u16 error, const uword* words, u16* length);
// The same with the arguments from a variable argument list of uword values.
u16 RIF_ErrorMsgBuildVa(u8* data, u16 error, va_list args, u16* length);
// Copies `text` with every conversion replaced by "%1", "%2" ... ("%%" stays); `out` holds at
// least 2 x strlen(text) + 1 bytes. Returns the number of conversions.
u16 RIF_FormatPlaceholdersNumber(const char* text, char* out);

// The console records "rif ver" and "rif res".
void RIFMOP_CommandsRegister();
