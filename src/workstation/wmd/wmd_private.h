// WMD internals shared by its source files.
#pragma once

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"
#include "workstation/wmd/wmd.h"

// Internal messages on "WMDCMDQ".
inline constexpr u16 WMD_MSG_COMMAND = 5800;
inline constexpr u16 WMD_MSG_SEND_FAILURE = 5801;
inline constexpr u16 WMD_MSG_UNSOLICITED = 5802;
inline constexpr u16 WMD_MSG_RESPONSE = 5803;
inline constexpr u16 WMD_MSG_ERROR_RESPONSE = 5804;
inline constexpr u16 WMD_MSG_UNSOLICITED_ERROR = 5805;
inline constexpr u16 WMD_MSG_RESPONSE_KEEP = 5806;

// Largest decoded frame, in bytes; `frame` in WmdState is sized by it.
inline constexpr u16 WMD_FRAME_BYTES = 255;
inline constexpr u16 WMD_FRAME_MIN = 8;
inline constexpr u8 WMD_FRAME_FLAG = 0x7E;
inline constexpr u8 WMD_FRAME_ESCAPE = 0x7D;
inline constexpr u8 WMD_FRAME_XOR = 0x20;
// 2 * 255 + 2 = 512 bytes: room for every byte of a full frame to take two bytes, plus two more.
inline constexpr u16 WMD_ENCODED_MAX = 2 * WMD_FRAME_BYTES + 2;
inline constexpr u16 WMD_HOST_TEXT = 256;
inline constexpr u8 WMD_HANDLE_END = 0xFF;
inline constexpr u8 WMD_STREAM_ENTRIES = 5;
inline constexpr u16 WMD_STREAM_NO_HANDLER = 259;

// One row of g_wmd.table; only the first command_count rows are in use, and WMD_CommandFind looks
// rows up by code.
struct WmdCommandEntry {
    u16 code;
    u8 verbose;
    const char* name;
    WMD_CommandHandler handler;
};

// One outstanding workstation request; request_length in WmdState is indexed by the same handle
// number.
struct WmdCommandHandle {
    u8 sequence; // while free: the next free record
    u16 requester;
    u16 code;
    u8* request;
    u8 in_use;
};

using WmdStreamHandler = u16 (*)(u8* request);
struct WmdStreamEntry {
    u8 used;
    u16 code;
    WmdStreamHandler handler;
};

struct WmdPromptButton {
    u8 id;
    const char* label;
    WMD_PromptPressCallback press;
};

// One slot of g_wmd.prompts: next chains active prompts on one of two lists ending in
// WMD_PROMPT_NONE, id is handed out on allocation, type sets the fixed size of the info answer,
// data holds up to four bytes from WMD_PromptDataSet, and error, words and text come from the
// error details at setup.
struct WmdPrompt {
    u8 next;
    u8 flags;
    u8 id;
    u32 type;
    u8 linked;
    u8 data[4];
    u16 error;
    uword words[8];
    const char* text;
    u16 buttons;
    WMD_PromptCloseCallback close;
    WmdPromptButton button[WMD_PROMPT_BUTTONS];
};

// ALLOCATED is set by WMD_PromptAllocate and cleared when WMD_PromptRemove zeroes the record;
// IS_ACTIVE marks a prompt linked on a list; SUSPEND_LIST picks which list that is.
inline constexpr u8 WMD_PROMPT_ALLOCATED = 1;
inline constexpr u8 WMD_PROMPT_IS_ACTIVE = 2;
inline constexpr u8 WMD_PROMPT_SUSPEND_LIST = 4;

// All module state lives in the single instance g_wmd, shared by the link, dispatch and prompt
// code.
struct WmdState {
    // Link (server task, decoder, poll).
    char host[WMD_HOST_TEXT];
    u16 port; // as asked for: 0 lets the host choose a free one
    int listener;
    int connection; // -1 while no workstation is connected
    u32 bound_address;
    u16 bound_port;
    u32 peer_address;
    u16 peer_port;
    u8 decoder_state;
    u16 decoder_count;
    u8 frame[WMD_FRAME_BYTES];
    bool connected;
    volatile bool poll_done;
    u32 frames_dropped;
    NU_SEMAPHORE frames_free; // received frames that may still wait for the link task
    NU_TASK server_task;
    NU_TASK poll_task;
    NU_SEMAPHORE poll_semaphore;
    NU_TIMER poll_timer;
    // Dispatch.
    NU_TASK task;
    NU_QUEUE queue;
    WmdCommandEntry table[WMD_COMMAND_ENTRIES];
    u16 command_count;
    WmdCommandHandle handles[WMD_COMMAND_HANDLES];
    // Head of the chain of free handle records, linked through their sequence field.
    u8 free_head;
    u16 handles_in_use;
    // High-water mark of handles_in_use.
    u16 handles_max;
    u16 request_length[WMD_COMMAND_HANDLES]; // received bytes of each handle's request
    WmdStreamEntry streams[WMD_STREAM_ENTRIES];
    u32 system_status;
    s16 protocol;
    bool unsolicited;
    bool dump_general;
    bool dump_command;
    bool dump_response;
    bool dump_unsolicited;
    bool dump_error;
    u8 device_address;
    // Prompts.
    WmdPrompt prompts[WMD_PROMPT_SLOTS];
    // Heads of the general and suspend lists; WMD_PROMPT_NONE while a list is empty.
    u8 general_head;
    u8 suspend_head;
    // Next id to give a prompt; it runs 1 to 255 and then back to 1, never 0, which WMD_PromptFind
    // rejects.
    u8 next_prompt_id;
    u16 prompts_allocated;
    // High-water mark of prompts_allocated.
    u16 prompts_max;
    u8 lockout_slot;
    // Set by WMD_PromptTableInit; until then each prompt call first clears the table.
    bool prompts_ready;
    bool started; // the task and its queue exist
};

extern WmdState g_wmd;

// wmd_link.cpp
u16 WMD_RconServerStart();
void WMD_RconServerTask(UNSIGNED argc, VOID* argv);
void WMD_RconFrameReceive(const u8* bytes, u16 count, bool reset);
void WMD_RconFramePost(const u8* frame, u16 length);
void WMD_RconFrameDone();
u16 WMD_RconFrameEncode(const u8* message, u8* frame, u16 length);
u16 WMD_RconFrameSend(u8* message);
void WMD_PollTimerExpired(UNSIGNED id);
void WMD_PollTrigger(bool wait);
void WMD_PollTimerRestart();
void WMD_PollTask(UNSIGNED argc, VOID* argv);
void WMD_ConnectionStateSet(bool connected);
u16 WMD_LinkCheck(bool* connected);

// wmd_core.cpp
void WMD_Task(UNSIGNED argc, VOID* argv);
void WMD_CommandDispatch(MsgRecord* msg);
u16 WMD_MessageSend(u8* message);
void WMD_MessageDump(const u8* message, u8 kind, u8 handle, u32 received);
u16 WMD_ResponseFrameSend(u8 handle, void* data, u16 length, u32 clock, bool free_handle);
void WMD_UnsolicitedErrorHook(u16 code, u16 category, const uword* words);
void WMD_UnsolicitedStatusHook(u16 code, void* buffer, u16 length);
void WMD_HandlesInit();
WmdCommandEntry* WMD_CommandFind(u16 code);
const char* WMD_StatusName(u32 status);

// wmd_func.cpp
void WMDFUNC_Register();
void WMDFUNC_NotSupportedReply(u8 handle);

// wmd_prompt.cpp
void WMD_PromptTableInit();
void WMD_PromptInfoQuery(u8 handle);
void WMD_PromptErrorQuery(u8 handle);
void WMD_PromptButtonPress(u8 handle);

// wmd_console.cpp
void WMDMOP_CommandsRegister();
