// UTL: the firmware's general utilities (component id 11).
//
// Everything other components may call in UTL is declared here, one section
// per role: the text formatter with its string and number helpers, and, next
// to them, buffers, data pipes, linked lists and the event log.
#pragma once

#include <cstdarg>

#include "host/kernel.h"
#include "host/types.h"

// ---------------------------------------------------------------------------
// Status codes of group 11
// ---------------------------------------------------------------------------

// "Conversion failed, software error": a pressure unit that has no conversion.
inline constexpr u16 UTL_CONVERSION_FAILED = 34121;

// What the data pipes and linked lists return.
inline constexpr u16 UTL_INVALID_PARAMETER = 34102; // "invalid parameter"
inline constexpr u16 UTL_PIPE_INVALID = 34103;      // "pipe handle is invalid"
inline constexpr u16 UTL_PIPE_FULL = 34104;         // "pipe is now full"
inline constexpr u16 UTL_PIPE_EMPTY = 34105;        // "pipe is now empty"
inline constexpr u16 UTL_LIST_END = 34108;          // "Reached the end of a linear link list"
// An index search on a list locked by the interrupt lock.
inline constexpr u16 UTL_LIST_SEARCH_NOT_ALLOWED = 34120;

// ---------------------------------------------------------------------------
// Text formatter and string helpers
// ---------------------------------------------------------------------------
//
// The firmware formats all of its text with its own formatter. Conversions:
// c d i n o p s u x X and y; flags "-", "0", "+", " ", "#"; width and
// precision as digits or "*" (each at most 149); size letters "h" and "l".
// Values are 32-bit words: "l" changes nothing but the C type read from an
// argument list, and "h" keeps the low 16 bits and widens them with their
// sign. %y prints a value in thousandths as integer part, "." and three
// digits; a null %s prints "<null>"; any other conversion character prints
// itself and takes no argument. The "0" flag only sets the minimum number of
// digits; a field is padded with blanks, never with zeros.

// Receives each formatted character with the caller's data; a negative
// result stops the formatting.
using UtlFormatOutput = s32 (*)(char ch, void* user);

// Formats `format` to `output`. The arguments come from `words` (one word per
// argument, whatever the conversion) when given, else from the argument list
// `args` (the address of a local va_list, which it advances: va_copy a va_list
// parameter first); with neither, every argument reads as 0. Returns the
// number of characters written, or -1 when the output stopped it.
s32 UTL_Format(UtlFormatOutput output, void* user, const char* format, va_list* args,
               const uword* words);

// Format into `buffer` (which the caller makes large enough), add a NUL and
// return the number of characters before it.
s32 UTL_Sprintf(char* buffer, const char* format, ...);
s32 UTL_Vsprintf(char* buffer, const char* format, va_list args);
s32 UTL_SprintfArgs(char* buffer, const char* format, const uword* words);

// Number of conversions in `text`: every "%" not followed by "%" counts one,
// "%%" counts none. 0 for no text.
u32 UTL_FormatArgCount(const char* text);

// Writes `value` in `base` (2..36; digits 0-9 then A-Z), at least one digit,
// left-filled with "0" to `digits`, NUL-terminated. Returns `buffer`; an
// unsupported base gives an empty text.
char* UTL_NumberToText(u32 value, char* buffer, u32 base, u32 digits);

// 0 when both texts have the same length and are equal ignoring letter case,
// else 1.
s32 UTL_StrCaseCompare(const char* a, const char* b);

// Orders two texts ignoring letter case: 0 when equal, 1 when `a` sorts after
// `b` (a longer text sorts after its own beginning), -1 when before.
s32 UTL_StrCmpNoCase(const char* a, const char* b);

// Writes a length byte (the text's length, at most 255) and that many
// characters, without terminator. Returns the position after the last one.
u8* UTL_PStrCopy(u8* destination, const char* text);

double UTL_Fabs(double x);
double UTL_Sign(double x); // 1.0 for x >= 0, else -1.0
double UTL_Fmin(double a, double b);
double UTL_Fmax(double a, double b);

// Pressure units of UTL_PressureConvert.
inline constexpr u16 UTL_PRESSURE_KPA = 0;
inline constexpr u16 UTL_PRESSURE_PSI = 1;
inline constexpr u16 UTL_PRESSURE_MMHG = 2;
inline constexpr u16 UTL_PRESSURE_INHG = 3;
inline constexpr u16 UTL_PRESSURE_RAW = 5;

// Converts a raw pressure-sensor count to `unit`; a negative pressure reads
// as 0.0. Returns 0, or UTL_CONVERSION_FAILED (pressure untouched) for an
// unknown unit.
u16 UTL_PressureConvert(u16 unit, u16 count, double* pressure);

// ---------------------------------------------------------------------------
// Memory from the system pool "SYSMEM"
// ---------------------------------------------------------------------------
//
// suspension: -1 waits for ever, 0 does not wait, n waits at most n ticks.
// Any failure (an exhausted pool included) stops the firmware; they return 0.
u16 UTL_BufferAlloc(void** pointer, u32 size, s32 suspension);
u16 UTL_BufferFalloc(void** pointer, u32 size, s32 suspension, u8 fill);
u16 UTL_BufferFree(void* pointer);

// ---------------------------------------------------------------------------
// Data pipes: byte ring buffers between one producer and one consumer
// ---------------------------------------------------------------------------
//
// A pipe's record and its data area are blocks of the system pool. Each byte
// moves inside the interrupt lock, so a producer and a consumer may work on
// the same pipe from different contexts. Every function but UTL_PipeCreate
// returns UTL_PIPE_INVALID for a handle that is not a live pipe (null, or
// deleted and not yet reused).

inline constexpr u16 UTL_PIPE_MAGIC = 0xA559;

struct UtlPipe {
    u32 size; // bytes the data area holds
    u32 held; // bytes written and not yet read
    u8* write;
    u8* read;
    u8* start; // the data area
    u8* end;   // start + size
    u16 magic; // UTL_PIPE_MAGIC while the pipe exists, 0 after deletion
};

// Creates an empty pipe of `size` bytes (at least 1) in `*pipe`. An exhausted
// system pool stops the firmware. Returns 0, or UTL_INVALID_PARAMETER for no
// `pipe` or a size of 0.
u16 UTL_PipeCreate(UtlPipe** pipe, u32 size);
// Returns the data area and the record to the system pool.
u16 UTL_PipeDelete(UtlPipe* pipe);
// Appends up to `count` bytes of `data` and tells in `*written` how many went
// in: 0 when all did, UTL_PIPE_FULL when the pipe filled up first. No
// `written` (or no `data` for a count above 0) gives UTL_INVALID_PARAMETER.
u16 UTL_PipeWrite(UtlPipe* pipe, const void* data, u32 count, u32* written);
// Takes up to `count` bytes into `buffer` and tells in `*read` how many came
// out: 0 when all did, UTL_PIPE_EMPTY when the pipe ran empty first.
u16 UTL_PipeRead(UtlPipe* pipe, void* buffer, u32 count, u32* read);
// Drops every byte held.
u16 UTL_PipeReset(UtlPipe* pipe);
// The pipe's size and the bytes it holds; either output may be null.
u16 UTL_PipeInfoGet(UtlPipe* pipe, u32* size, u32* held);
// The bytes the pipe holds (`held` is required).
u16 UTL_PipeCountGet(UtlPipe* pipe, u32* held);

// ---------------------------------------------------------------------------
// Linked lists with a cursor
// ---------------------------------------------------------------------------
//
// The nodes are the caller's own records: the list links them but never
// allocates or frees one. A node's first word is its link to the next node;
// in a doubly linked list its second word is the link to the previous node
// (a node of a singly linked list needs only the first). UtlListNode shows
// that layout; a record may start with one.
//
// Every function returns UTL_INVALID_PARAMETER for a missing list, node or
// output pointer, and runs under the list's lock.

struct UtlListNode {
    void* next;
    void* prev; // doubly linked shapes only
};

// Shapes.
inline constexpr u32 UTL_LIST_SINGLE_LINEAR = 0;
inline constexpr u32 UTL_LIST_DOUBLE_LINEAR = 1;
inline constexpr u32 UTL_LIST_SINGLE_CIRCULAR = 2;
inline constexpr u32 UTL_LIST_DOUBLE_CIRCULAR = 3;

// Lock kinds: what keeps two contexts out of one list at the same time.
inline constexpr u32 UTL_LOCK_NONE = 0;      // the caller keeps them apart
inline constexpr u32 UTL_LOCK_CRITICAL = 1;  // a critical section (here the interrupt lock pair)
inline constexpr u32 UTL_LOCK_SEMAPHORE = 2; // a kernel semaphore "UTL0000", "UTL0001" ...
inline constexpr u32 UTL_LOCK_INTERRUPT = 3; // the interrupt lock; no index search

// Where UTL_ListInsert puts a node.
inline constexpr u32 UTL_LIST_BEFORE = 0;
inline constexpr u32 UTL_LIST_BEHIND = 1;

struct UtlList {
    u32 shape;
    void* first;
    void* previous; // the node before the cursor (singly linked shapes; null before
                    // the first node of a linear list)
    void* current;  // the cursor
    void* last;     // the last node: in a circular list, the one that links back to the first
    u32 index;      // the cursor's position, 0 for the first node
    u32 count;
    u32 lock_kind;
    NU_SEMAPHORE semaphore; // lock kind 2 only
};

// Creates an empty list of `shape` (0-3) with `lock_kind` (0-3) in `*list`;
// lock kind 2 creates the list's semaphore. Anything else gives
// UTL_INVALID_PARAMETER.
u16 UTL_ListCreate(u32 shape, u32 lock_kind, UtlList** list);
// The shape, the node count and the cursor's index; any output may be null.
u16 UTL_ListInfoGet(UtlList* list, u32* shape, u32* count, u32* index);
// Links `node` in before (UTL_LIST_BEFORE) or behind (UTL_LIST_BEHIND) the
// cursor and moves the cursor onto it. A node put before the first node
// becomes the first.
u16 UTL_ListInsert(UtlList* list, void* node, u32 where);
// Moves the cursor one node forward and hands that node out. A linear list
// gives UTL_LIST_END (and no node) at its last node; a circular one goes
// round to the first node (index 0). An empty list gives UTL_LIST_END.
u16 UTL_ListNext(UtlList* list, void** node);
// Moves the cursor one node back (doubly linked shapes only, else
// UTL_INVALID_PARAMETER). A linear list gives UTL_LIST_END at its first node;
// a circular one goes round to the last (index count - 1).
u16 UTL_ListPrev(UtlList* list, void** node);
// The cursor's node; UTL_LIST_END for an empty list.
u16 UTL_ListCurrentGet(UtlList* list, void** node);
// Moves the cursor to the node at `index` by the shortest walk the shape
// allows and hands it out. A circular list takes the index modulo its count;
// a linear list gives UTL_LIST_END for an index past its end. On a list with
// the interrupt lock only index 0 is allowed (UTL_LIST_SEARCH_NOT_ALLOWED
// for any other): a long walk must not run with interrupts off.
u16 UTL_ListIndexGet(UtlList* list, u32 index, void** node);

// ---------------------------------------------------------------------------
// Check sums
// ---------------------------------------------------------------------------
//
// The system's CRCs, all reflected (least significant bit first), computed
// bit by bit. A caller that checks a stream byte by byte keeps the running
// value and feeds each byte to the Update form.
//
// CRC-16, polynomial 0x1021 reflected (0x8408): the DF1 links use it with the
// initial value 0xFFFF and no final inversion ("123456789" gives 0x6F91).
inline constexpr u16 UTL_CRC16_INITIAL = 0xFFFF;
u16 UTL_Crc16Update(u16 crc, u8 byte);
u16 UTL_Crc16(u16 crc, const u8* data, u32 length);
// CRC-8, polynomial 0x31 reflected (0x8C), initial value 0, no final
// inversion: the 1-Wire ROM and scratchpad check ("123456789" gives 0xA1).
u8 UTL_Crc8Update(u8 crc, u8 byte);
u8 UTL_Crc8(u8 crc, const u8* data, u32 length);

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Registers the utility component and its error list and creates its
// semaphore "UTLSEM".
void UTL_Initialize();

// ---------------------------------------------------------------------------
// Event log
// ---------------------------------------------------------------------------
//
// A small timestamped trace in one memory area: a header, `labels` source
// labels of 15 bytes, `entries` entries of 26 bytes (a power of two) and a
// trailer with the build stamp. Entry n since the last clear goes to
// position n modulo the entry count, so the newest entries are kept. Events
// may be recorded from any task or HISR: nothing allocates or waits.

// Area bytes for a log of `labels` labels and `entries` entries.
constexpr u32 UTL_LogAreaBytes(u16 labels, u16 entries) {
    return 6 + 15u * labels + 26u * entries + 28;
}

struct UtlLogFamily {
    const char* name;
    u32 bits;
};

// What an event is: its name, family, event bits and up to four formats, one
// per data word (none: the word is not shown). Descriptors are constants: an
// entry refers to its descriptor.
struct UtlLogEvent {
    const char* name;
    const UtlLogFamily* family;
    u32 bits;
    const char* formats[4];
};

// Time modes and units of UTL_LogDisplay.
inline constexpr u16 UTL_LOG_ABSOLUTE = 0;
inline constexpr u16 UTL_LOG_RELATIVE = 1;
inline constexpr u16 UTL_LOG_DIFFERENTIAL = 2;

// Prints one piece of a listing.
using UtlLogPrint = void (*)(const char* text);

// Sets the event log up in `area` with room for `labels` source labels and
// `entries` entries. The log's contents are kept when the area already holds
// a log written by the build named `build_stamp` (24 characters compared);
// otherwise the area is cleared. Registers the labels " " and "User", stops
// logging and installs the log's console back end.
void UTL_LogInit(void* area, u16 labels, u16 entries, const char* build_stamp);
// Keeps the log's area (`bytes` long) in `file` in the working directory:
// loads a file written by this same build into the area, to be called
// before UTL_LogInit; from then on every change is written to the file
// within a second, through an atomic replace.
void UTL_LogFileAttach(const char* file, void* area, u32 bytes);
// Writes pending changes of the log's area to its file now (the firmware's
// end does, so that a restart finds every entry).
void UTL_LogSave();
// The index of the label (14 characters compared); a new text takes the
// first free label, enabled. An empty text gives 0. No free label is fatal.
u16 UTL_LogLabelRegister(const char* label, u16* index);
// Records the event when logging is on, its bits meet both masks and the
// label is enabled. A running countdown that reaches 0 records STOP and
// switches logging off.
void UTL_LogEventAdd(const UtlLogEvent* event, u16 label, u32 d0, u32 d1, u32 d2, u32 d3);
// Switches logging on and records START; then a countdown of n stops it
// after n more events (0: until stopped).
void UTL_LogStart(u32 countdown, u16 label);
// Records STOP; logging stops after `countdown` more events (0: now). A
// running countdown that is shorter wins.
void UTL_LogStop(u32 countdown, u16 label);
void UTL_LogMark(u32 id, u16 label);
// A 0 argument leaves that mask as it is.
void UTL_LogMaskSet(u32 family_mask, u32 event_mask);
void UTL_LogMaskGet(u32* family_mask, u32* event_mask);
// The first label after "User" with that text; false when none.
bool UTL_LogLabelEnableByName(const char* label, u8 on);
// A used label after "User"; false for any other index.
bool UTL_LogLabelEnableByIndex(u16 index, u8 on);
void UTL_LogClear();
// Entries held: the capacity once the log has gone round, else the count.
u16 UTL_LogCountGet();
// The console listings.
void UTL_LogStatusPrint(UtlLogPrint print);
void UTL_LogSourcesPrint(UtlLogPrint print);
// Stops logging, then lists the kept entries that meet the masks, oldest
// first, with times in `unit` (0 us, 1 ms, 2 s, 3 m) by `mode`.
void UTL_LogDisplay(u32 family_mask, u32 event_mask, UtlLogPrint print, u16 mode, u16 unit);

// ---------------------------------------------------------------------------
// Named-pipe links
// ---------------------------------------------------------------------------
//
// A link to another program on this computer, known by three names: the
// peer's (destination), the computer's and our own (source). It connects as
// a client when the peer serves its pipe, else serves its own; here a pipe is
// a Unix-domain socket in the working directory, "<destination>_<source>"
// for the peer's and "<source>_<destination>" for ours. A link is never
// closed; its host receive thread reconnects by itself.

inline constexpr u16 UTL_NTPIPE_NOT_REGISTERED = 34110; // "The pipe information has not registered"
inline constexpr u16 UTL_NTPIPE_OPENED = 34111;         // "Pipe is opened"
inline constexpr u16 UTL_NTPIPE_CONNECTING_CODE = 34112;    // "Connecting NT pipe"
inline constexpr u16 UTL_NTPIPE_NOT_CONNECTED_CODE = 34113; // "Pipe not connected, ..."
inline constexpr u16 UTL_NTPIPE_CREATE_FAILED = 34114;  // "Failed to create and connect NT Pipe"
inline constexpr u16 UTL_NTPIPE_SOURCE_INVALID = 34116; // "The source pipe id is invalid"
inline constexpr u16 UTL_NTPIPE_NAME_TOO_SMALL =
    34117;                                         // "The buffer to hold PipeName is too small"
inline constexpr u16 UTL_NTPIPE_IO_FAILED = 34118; // "Failed to read from NT pipe"
inline constexpr u16 UTL_NTPIPE_TOO_MUCH = 34119;  // "Sending too much data through an NT pipe"

// Link states.
inline constexpr u8 UTL_NTPIPE_CONNECTED = 1;
inline constexpr u8 UTL_NTPIPE_CONNECTING = 2; // serving, no client yet
inline constexpr u8 UTL_NTPIPE_NOT_CONNECTED = 3;

// Gets each received byte with the link's callback value. It runs on a host
// thread outside the kernel: it must not call kernel services or wait.
using UtlNtPipeCallback = void (*)(u32 value, u8 byte);

struct UtlNtPipe {
    UtlNtPipe* next;
    u8 state; // at open; UTL_NtPipeStateGet gives the state now
    u8 role;  // 1 server, 2 client
    int host_link;
    char destination[200];
    char computer[200];
    char source[56];
    char pipe_name[256];
    u32 timeout_ms;
    u32 buffer_size;
    UtlNtPipeCallback callback;
    u32 callback_value;
};

// Opens a link. No destination, computer, source or handle gives
// UTL_INVALID_PARAMETER, and so do a missing callback and a log prefix
// (received bytes always go to the callback, and links keep no log files);
// the same three names again UTL_NTPIPE_OPENED; a source with a path
// separator UTL_NTPIPE_SOURCE_INVALID; a failure to connect or serve
// UTL_NTPIPE_CREATE_FAILED (the link stays registered, not connected).
u16 UTL_NtPipeOpen(const char* destination, const char* computer, const char* source,
                   u32 timeout_ms, u32 buffer_size, UtlNtPipeCallback callback, u32 callback_value,
                   const char* log_prefix, UtlNtPipe** handle);
// Writes the bytes without waiting long for the peer: a peer that stops
// reading is dropped. UTL_INVALID_PARAMETER for no link or no bytes,
// UTL_NTPIPE_TOO_MUCH above 65,535 bytes, UTL_NTPIPE_CONNECTING_CODE or
// UTL_NTPIPE_NOT_CONNECTED_CODE without a peer, UTL_NTPIPE_IO_FAILED when
// the bytes could not be written.
u16 UTL_NtPipeWrite(UtlNtPipe* link, const void* bytes, u32 count);
// 0 connected, UTL_NTPIPE_CONNECTING_CODE, UTL_NTPIPE_NOT_CONNECTED_CODE.
u16 UTL_NtPipeStateGet(const UtlNtPipe* link);
// Walk the links, newest first; UTL_LIST_END at the end.
u16 UTL_NtPipeFirstGet(UtlNtPipe** link);
u16 UTL_NtPipeNextGet(UtlNtPipe** link);
u16 UTL_NtPipeNamesGet(const UtlNtPipe* link, const char** destination, const char** computer,
                       const char** source);

// ---------------------------------------------------------------------------
// The utility console block ("ntpipe" and "log")
// ---------------------------------------------------------------------------

// Handler of a console command: gets the requester and completes the command.
using UtlConsoleHandler = u16 (*)(u32 context);

// Installs the handler of "ntpipe status" (the named-pipe links do).
void UTL_NtPipeStatusHookSet(UtlConsoleHandler handler);

// The event log's console back end: one handler per "log" command.
struct UtlEventLogHooks {
    UtlConsoleHandler clear;
    UtlConsoleHandler display;
    UtlConsoleHandler mark;
    UtlConsoleHandler mask_show;
    UtlConsoleHandler mask_set;
    UtlConsoleHandler sources;
    UtlConsoleHandler source_disable;
    UtlConsoleHandler source_enable;
    UtlConsoleHandler source_disable_all;
    UtlConsoleHandler source_enable_all;
    UtlConsoleHandler start;
    UtlConsoleHandler status;
    UtlConsoleHandler stop;
};
void UTL_EventLogHookSet(const UtlEventLogHooks* hooks);

// Registers the block's 27 records (UTL_Initialize does).
void UTLMOP_CommandsRegister();
