// RCON buffers and headers: taking and returning buffers, reading and writing the 8-byte header.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "host/kernel.h"
#include "workstation/rif/rif.h"
#include "workstation/rif/rif_private.h"
#include "workstation/wmd/wmd.h"

namespace {

// A message with n data bytes has length byte 7 + n and occupies 8 + n bytes, because the length
// byte counts every byte after itself.
constexpr u8 RIFAPI_LENGTH_EMPTY = 7; // length byte of a message without data
// Error blocks built into a fresh message may use every data byte after the 8-byte header: 255 - 8
// = 247.
constexpr u16 RIFAPI_ERROR_CAPACITY = RIF_BUFFER_DATA_BYTES;

// Counts one more buffer taken and raises the high-water mark that RIF_MaxUsedGet reports; it runs
// only after a successful allocation, so a failed one never changes the counts.
void RIFAPI_Counted() {
    ++g_rif.in_use;
    if (g_rif.in_use > g_rif.max_used)
        g_rif.max_used = g_rif.in_use;
}

// Writes all 8 header bytes with the empty-data length 7; builders that append data set the length
// afterwards through RIF_MsgDataLengthSet. The code goes big-endian, so 38802 (0x9792) is written
// as 0x97 then 0x92.
void RIFAPI_HeaderWrite(u8* message, u8 destination, u8 source, u8 sequence, u8 type, u16 code) {
    message[0] = RIFAPI_LENGTH_EMPTY;
    message[1] = 0;
    message[2] = destination;
    message[3] = source;
    message[4] = sequence;
    message[5] = type;
    message[6] = static_cast<u8>(code >> 8);
    message[7] = static_cast<u8>(code);
}

} // namespace

// Total is free plus allocated as the kernel reports them. A kernel failure returns its status
// negated and narrowed to 16 bits, and none of the outputs are written.
u16 RIF_PoolInfoGet(u16* total, u16* available, u16* use_count) {
    CHAR name[NU_MAX_NAME + 1] = {};
    VOID* start = nullptr;
    UNSIGNED pool_size = 0;
    UNSIGNED partition_size = 0;
    UNSIGNED free_count = 0;
    UNSIGNED allocated = 0;
    OPTION suspend_type = 0;
    UNSIGNED waiting = 0;
    NU_TASK* first = nullptr;
    const STATUS status =
        NU_Partition_Pool_Information(&g_rif.pool, name, &start, &pool_size, &partition_size,
                                      &free_count, &allocated, &suspend_type, &waiting, &first);
    if (status != NU_SUCCESS) {
        return static_cast<u16>(-status);
    }
    *total = static_cast<u16>(free_count + allocated);
    *available = static_cast<u16>(free_count);
    *use_count = static_cast<u16>(allocated);
    return 0;
}

u16 RIF_MaxUsedGet() {
    return g_rif.max_used;
}

// The first try never suspends. A caller that is not a task and finds the pool empty gets 38802 at
// once, with no warning; only a task is warned and makes the second try, bounded at 100 ticks.
u16 RIF_MsgMAlloc(void** buffer) {
    constexpr UNSIGNED wait_ticks = 100;
    STATUS status = NU_Allocate_Partition(&g_rif.pool, buffer, NU_NO_SUSPEND);
    // Only a task may wait for a buffer to come free.
    if (status == NU_NO_PARTITION && HOST_CallerKind() == HostCaller::Task) {
        MCE_TextPrint("Warning: empty buffer condition detected in RIF_MsgMAlloc()\n");
        status = NU_Allocate_Partition(&g_rif.pool, buffer, wait_ticks);
    }
    // No buffer came free: the caller answers or drops, and the link goes on. The kernel's
    // status never leaves here: callers pass the result on as a workstation error.
    if (status == NU_TIMEOUT || status == NU_NO_PARTITION) {
        return WMD_ERR_INTERNAL;
    }
    // Any status other than success, timeout or an empty pool goes to ERR_NucleusFatal instead of
    // being returned.
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    RIFAPI_Counted();
    return 0;
}

// Unlike RIF_MsgMAlloc, every failing kernel status becomes 38802, and it never prints or waits.
u16 RIF_MsgMAllocNoWait(void** buffer) {
    const STATUS status = NU_Allocate_Partition(&g_rif.pool, buffer, NU_NO_SUSPEND);
    if (status != NU_SUCCESS)
        return WMD_ERR_INTERNAL;
    RIFAPI_Counted();
    return 0;
}

// A kernel refusal returns the negated status and leaves the count unchanged; the guard keeps
// in_use from wrapping to 65535 when it is already 0.
u16 RIF_MsgMFree(void* buffer) {
    const STATUS status = NU_Deallocate_Partition(buffer);
    if (status != NU_SUCCESS)
        return static_cast<u16>(-status);
    if (g_rif.in_use > 0)
        --g_rif.in_use;
    return 0;
}

// The type byte is stored even when it is out of range, so a caller sees the bad value next to the
// result; 0 or 5 both give 34803.
u16 RIF_MsgTypeGet(const u8* message, u8* type) {
    *type = message[5];
    return *type >= RIF_TYPE_COMMAND && *type <= RIF_TYPE_STREAM ? 0 : RIF_ERR_TYPE_INVALID;
}

// Big-endian: bytes 0x88 0xF3 give 0x88F3 = 35059.
u16 RIF_MsgCodeGet(const u8* message, u16* code) {
    *code = static_cast<u16>(message[6] << 8 | message[7]);
    return 0;
}

u16 RIF_MsgDataPtrGet(u8* message, u8** data) {
    *data = message + RIF_BUFFER_HEADER_BYTES;
    return 0;
}

// Data longer than the 247 bytes a buffer holds is clamped, so the length byte tops out at 7 + 247
// = 254 and the message at 255 bytes, the buffer size.
u16 RIF_MsgDataLengthSet(u8* message, u16 data_length) {
    if (data_length > RIF_BUFFER_DATA_BYTES)
        data_length = RIF_BUFFER_DATA_BYTES;
    message[0] = static_cast<u8>(RIFAPI_LENGTH_EMPTY + data_length);
    return 0;
}

// The type is not checked here. The data length floors at 0, so a length byte of 5 reports 0 data
// bytes instead of wrapping, and the data pointer is always the byte after the header.
u16 RIF_MsgHeaderParse(u8* message, u8* destination, u8* source, u8* type, u8* sequence, u16* code,
                       u16* data_length, u8** data) {
    if (destination != nullptr)
        *destination = message[2];
    if (source != nullptr)
        *source = message[3];
    if (type != nullptr)
        *type = message[5];
    if (sequence != nullptr)
        *sequence = message[4];
    if (code != nullptr)
        RIF_MsgCodeGet(message, code);
    if (data_length != nullptr)
        *data_length = message[0] > RIFAPI_LENGTH_EMPTY ? message[0] - RIFAPI_LENGTH_EMPTY : 0;
    if (data != nullptr)
        *data = message + RIF_BUFFER_HEADER_BYTES;
    return 0;
}

u16 RIF_UnsolicitedHeaderInit(u8* message, u8 destination, u8 source, u16 code) {
    RIFAPI_HeaderWrite(message, destination, source, 0, RIF_TYPE_UNSOLICITED, code);
    return 0;
}

// Unsolicited errors carry code 0 in the header; the error itself travels in the data as an error
// block.
u16 RIF_UnsolicitedErrorHeaderInit(u8* message, u8 destination, u8 source) {
    RIFAPI_HeaderWrite(message, destination, source, 0, RIF_TYPE_UNSOLICITED, 0);
    return 0;
}

// Everything goes into one buffer: first the header, then the block right after it with all 247
// data bytes as capacity, then the length byte taken from what the block used. An unknown code
// yields the 5 fixed bytes, so the length byte is 12.
u16 RIF_UnsolicitedErrorMsgBuild(u8* message, u8 destination, u8 source, u16 error,
                                 const uword* words) {
    RIF_UnsolicitedErrorHeaderInit(message, destination, source);
    u16 length = RIFAPI_ERROR_CAPACITY;
    const u16 status = RIF_ErrorMsgBuild(message + RIF_BUFFER_HEADER_BYTES, error, words, &length);
    RIF_MsgDataLengthSet(message, length);
    return status;
}

// The header code is the error code itself. Code 0 leaves a bare 8-byte success response with
// length byte 7, and the words are not read.
u16 RIF_ErrorResponseBuild(u8* message, u8 destination, u8 source, u8 sequence, u16 code,
                           const uword* words) {
    RIFAPI_HeaderWrite(message, destination, source, sequence, RIF_TYPE_RESPONSE, code);
    if (code == 0)
        return 0;
    u16 length = RIFAPI_ERROR_CAPACITY;
    const u16 status = RIF_ErrorMsgBuild(message + RIF_BUFFER_HEADER_BYTES, code, words, &length);
    RIF_MsgDataLengthSet(message, length);
    return status;
}

// The arguments after the code are read only when the code is non-zero. They are read as uword
// values, as many as the description's conversions need and at most 8.
u16 RIF_ResponseHeaderBuild(u8* message, u8 destination, u8 source, u8 sequence, unsigned code_word,
                            ...) {
    const u16 code = static_cast<u16>(code_word);
    RIFAPI_HeaderWrite(message, destination, source, sequence, RIF_TYPE_RESPONSE, code);
    if (code == 0)
        return 0;
    va_list args;
    va_start(args, code_word);
    u16 length = RIFAPI_ERROR_CAPACITY;
    const u16 status = RIF_ErrorMsgBuildVa(message + RIF_BUFFER_HEADER_BYTES, code, args, &length);
    va_end(args);
    RIF_MsgDataLengthSet(message, length);
    return status;
}
