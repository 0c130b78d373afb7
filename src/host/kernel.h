// Kernel services of the host port.
//
// The firmware was written for a small real-time kernel on one CPU. This
// header offers the services it calls, under the names it calls them, with
// these rules:
//   - One CPU: exactly one firmware context (the start-up routine, a task, a
//     HISR, a timer routine or an interrupt's LISR) runs at any moment.
//   - Priorities 0 (highest) to 255; the highest-priority ready task runs;
//     equal priorities run first come, first served; no time slicing. A
//     service call that readies a task of higher priority than the calling
//     task preempts the caller at that call.
//   - HISRs (priority 0 to 2) run before any task, once per activation, and
//     are not preempted. Timer expiry routines run in HISR context.
//   - Suspension: NU_NO_SUSPEND never waits, NU_SUSPEND waits for ever, any
//     other value waits at most that many ticks and then gives NU_TIMEOUT.
//   - Control blocks are caller-owned storage; the kernel keeps its own
//     state behind the `impl` pointer.
//   - Object names are kept exactly as given, up to 8 characters (trailing
//     blanks included). Information services write the name NUL-terminated
//     into a buffer of at least NU_MAX_NAME + 1 bytes.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "host/types.h"

using STATUS = int;
using UNSIGNED = unsigned long; // one word: wide enough for a pointer
using SIGNED = long;
using OPTION = unsigned char;
using DATA_ELEMENT = unsigned char;
using CHAR = char;
using INT = int;
using VOID = void;

static_assert(sizeof(UNSIGNED) == sizeof(void*), "queue words carry pointers");

inline constexpr int NU_MAX_NAME = 8;

// Status codes. Ours, small and negative; success is 0.
inline constexpr STATUS NU_SUCCESS = 0;
inline constexpr STATUS NU_END_OF_LOG = -1;
inline constexpr STATUS NU_GROUP_DELETED = -2;
inline constexpr STATUS NU_INVALID_DELETE = -3;
inline constexpr STATUS NU_INVALID_DRIVER = -4;
inline constexpr STATUS NU_INVALID_ENABLE = -5;
inline constexpr STATUS NU_INVALID_ENTRY = -6;
inline constexpr STATUS NU_INVALID_FUNCTION = -7;
inline constexpr STATUS NU_INVALID_GROUP = -8;
inline constexpr STATUS NU_INVALID_HISR = -9;
inline constexpr STATUS NU_INVALID_MAILBOX = -10;
inline constexpr STATUS NU_INVALID_MEMORY = -11;
inline constexpr STATUS NU_INVALID_MESSAGE = -12;
inline constexpr STATUS NU_INVALID_OPERATION = -13;
inline constexpr STATUS NU_INVALID_PIPE = -14;
inline constexpr STATUS NU_INVALID_POINTER = -15;
inline constexpr STATUS NU_INVALID_POOL = -16;
inline constexpr STATUS NU_INVALID_PREEMPT = -17;
inline constexpr STATUS NU_INVALID_PRIORITY = -18;
inline constexpr STATUS NU_INVALID_QUEUE = -19;
inline constexpr STATUS NU_INVALID_RESUME = -20;
inline constexpr STATUS NU_INVALID_SEMAPHORE = -21;
inline constexpr STATUS NU_INVALID_SIZE = -22;
inline constexpr STATUS NU_INVALID_START = -23;
inline constexpr STATUS NU_INVALID_SUSPEND = -24;
inline constexpr STATUS NU_INVALID_TASK = -25;
inline constexpr STATUS NU_INVALID_TIMER = -26;
inline constexpr STATUS NU_INVALID_VECTOR = -27;
inline constexpr STATUS NU_NO_MEMORY = -28;
inline constexpr STATUS NU_NO_PARTITION = -29;
inline constexpr STATUS NU_NOT_DISABLED = -30;
inline constexpr STATUS NU_NOT_PRESENT = -31;
inline constexpr STATUS NU_NOT_REGISTERED = -32;
inline constexpr STATUS NU_NOT_TERMINATED = -33;
inline constexpr STATUS NU_POOL_DELETED = -34;
inline constexpr STATUS NU_QUEUE_DELETED = -35;
inline constexpr STATUS NU_QUEUE_EMPTY = -36;
inline constexpr STATUS NU_QUEUE_FULL = -37;
inline constexpr STATUS NU_QUEUE_RESET = -38;
inline constexpr STATUS NU_SEMAPHORE_DELETED = -39;
inline constexpr STATUS NU_SEMAPHORE_RESET = -40;
inline constexpr STATUS NU_TIMEOUT = -41;
inline constexpr STATUS NU_UNAVAILABLE = -42;
inline constexpr STATUS NU_INVALID_NAME = -43;

// Suspension values.
inline constexpr UNSIGNED NU_NO_SUSPEND = 0;
inline constexpr UNSIGNED NU_SUSPEND = ~UNSIGNED{0};

// Options.
inline constexpr OPTION NU_FIFO = 6;
inline constexpr OPTION NU_PRIORITY = 11;
inline constexpr OPTION NU_FIXED_SIZE = 7;
inline constexpr OPTION NU_VARIABLE_SIZE = 13;
inline constexpr OPTION NU_OR = 0;
inline constexpr OPTION NU_OR_CONSUME = 1;
inline constexpr OPTION NU_AND = 2;
inline constexpr OPTION NU_AND_CONSUME = 3;
inline constexpr OPTION NU_PREEMPT = 10;
inline constexpr OPTION NU_NO_PREEMPT = 8;
inline constexpr OPTION NU_START = 12;
inline constexpr OPTION NU_NO_START = 9;
inline constexpr OPTION NU_ENABLE_TIMER = 4;
inline constexpr OPTION NU_DISABLE_TIMER = 5;

// Interrupt levels for NU_Control_Interrupts.
inline constexpr INT NU_ENABLE_INTERRUPTS = 0;
inline constexpr INT NU_DISABLE_INTERRUPTS = 1;

// Task states reported by NU_Task_Information.
enum : DATA_ELEMENT {
    NU_READY = 0,
    NU_PURE_SUSPEND = 1,
    NU_SLEEP_SUSPEND = 2,
    NU_QUEUE_SUSPEND = 3,
    NU_SEMAPHORE_SUSPEND = 4,
    NU_EVENT_SUSPEND = 5,
    NU_PARTITION_SUSPEND = 6,
    NU_MEMORY_SUSPEND = 7,
    NU_FINISHED = 8,
    NU_TERMINATED = 9,
    NU_HOST_SUSPEND = 10, // waiting in a blocking host call
};

// Partition pools: each partition takes its size rounded up to a multiple of
// NU_PARTITION_ALIGN plus NU_PARTITION_OVERHEAD bytes of the pool's area.
inline constexpr UNSIGNED NU_PARTITION_ALIGN = 8;
inline constexpr UNSIGNED NU_PARTITION_OVERHEAD = 8;
constexpr UNSIGNED NU_PartitionFootprint(UNSIGNED partition_size) {
    return (partition_size + NU_PARTITION_ALIGN - 1) / NU_PARTITION_ALIGN * NU_PARTITION_ALIGN +
           NU_PARTITION_OVERHEAD;
}

// Memory pools hand out blocks aligned to 16 bytes; each block takes
// NU_MEMORY_OVERHEAD bytes of the pool for its header.
inline constexpr UNSIGNED NU_MEMORY_ALIGN = 16;
inline constexpr UNSIGNED NU_MEMORY_OVERHEAD = 32;

struct KerObject;

// Caller-owned control blocks.
struct NU_TASK {
    KerObject* impl;
};
struct NU_HISR {
    KerObject* impl;
};
struct NU_QUEUE {
    KerObject* impl;
};
struct NU_SEMAPHORE {
    KerObject* impl;
};
struct NU_EVENT_GROUP {
    KerObject* impl;
};
struct NU_TIMER {
    KerObject* impl;
};
struct NU_MEMORY_POOL {
    KerObject* impl;
};
struct NU_PARTITION_POOL {
    KerObject* impl;
};
struct NU_PIPE {
    KerObject* impl;
};

using NU_TASK_ENTRY = void (*)(UNSIGNED argc, VOID* argv);
using NU_HISR_ENTRY = void (*)();
using NU_TIMER_ROUTINE = void (*)(UNSIGNED id);
using NU_LISR = void (*)(INT vector);

inline constexpr INT NU_MAX_VECTORS = 256;

// ---- Tasks ------------------------------------------------------------------
STATUS NU_Create_Task(NU_TASK* task, const CHAR* name, NU_TASK_ENTRY entry, UNSIGNED argc,
                      VOID* argv, VOID* stack_address, UNSIGNED stack_size, OPTION priority,
                      UNSIGNED time_slice, OPTION preempt, OPTION auto_start);
STATUS NU_Delete_Task(NU_TASK* task); // only a finished or terminated task
STATUS NU_Reset_Task(NU_TASK* task, UNSIGNED argc, VOID* argv); // restart, left suspended
STATUS NU_Terminate_Task(NU_TASK* task);
STATUS NU_Suspend_Task(NU_TASK* task);                         // unconditional (pure) suspension
STATUS NU_Resume_Task(NU_TASK* task);                          // ends a pure suspension
OPTION NU_Change_Priority(NU_TASK* task, OPTION new_priority); // returns the old one
OPTION NU_Change_Preemption(OPTION preempt);
VOID NU_Sleep(UNSIGNED ticks);
VOID NU_Relinquish();
NU_TASK* NU_Current_Task_Pointer(); // null outside a task
UNSIGNED NU_Established_Tasks();
UNSIGNED NU_Task_Pointers(NU_TASK** list, UNSIGNED maximum);
STATUS NU_Task_Information(NU_TASK* task, CHAR* name, DATA_ELEMENT* status,
                           UNSIGNED* scheduled_count, OPTION* priority, OPTION* preempt,
                           UNSIGNED* time_slice, VOID** stack_base, UNSIGNED* stack_size,
                           UNSIGNED* minimum_stack);

// ---- HISRs ------------------------------------------------------------------
STATUS NU_Create_HISR(NU_HISR* hisr, const CHAR* name, NU_HISR_ENTRY entry, OPTION priority,
                      VOID* stack_address, UNSIGNED stack_size);
STATUS NU_Delete_HISR(NU_HISR* hisr);
STATUS NU_Activate_HISR(NU_HISR* hisr); // activations are counted
NU_HISR* NU_Current_HISR_Pointer();     // null outside a HISR
UNSIGNED NU_Established_HISRs();
UNSIGNED NU_HISR_Pointers(NU_HISR** list, UNSIGNED maximum);
STATUS NU_HISR_Information(NU_HISR* hisr, CHAR* name, UNSIGNED* scheduled_count,
                           DATA_ELEMENT* priority, VOID** stack_base, UNSIGNED* stack_size,
                           UNSIGNED* minimum_stack);

// ---- Queues (messages of UNSIGNED words) ---------------------------------------
// queue_size is the area's size in words. A fixed-size message takes
// message_size words; a variable-size message takes its size plus one word.
STATUS NU_Create_Queue(NU_QUEUE* queue, const CHAR* name, VOID* start_address, UNSIGNED queue_size,
                       OPTION message_type, UNSIGNED message_size, OPTION suspend_type);
STATUS NU_Delete_Queue(NU_QUEUE* queue);
STATUS NU_Send_To_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend);
STATUS NU_Send_To_Front_Of_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend);
STATUS NU_Broadcast_To_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend);
STATUS NU_Receive_From_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED* actual_size,
                             UNSIGNED suspend);
STATUS NU_Reset_Queue(NU_QUEUE* queue);
UNSIGNED NU_Established_Queues();
UNSIGNED NU_Queue_Pointers(NU_QUEUE** list, UNSIGNED maximum);
STATUS NU_Queue_Information(NU_QUEUE* queue, CHAR* name, VOID** start_address, UNSIGNED* queue_size,
                            UNSIGNED* available, UNSIGNED* messages, OPTION* message_type,
                            UNSIGNED* message_size, OPTION* suspend_type, UNSIGNED* tasks_waiting,
                            NU_TASK** first_task);

// ---- Pipes (none are created by this firmware; the lists stay empty) -------------
UNSIGNED NU_Established_Pipes();
UNSIGNED NU_Pipe_Pointers(NU_PIPE** list, UNSIGNED maximum);
STATUS NU_Pipe_Information(NU_PIPE* pipe, CHAR* name, VOID** start_address, UNSIGNED* pipe_size,
                           UNSIGNED* available, UNSIGNED* messages, OPTION* message_type,
                           UNSIGNED* message_size, OPTION* suspend_type, UNSIGNED* tasks_waiting,
                           NU_TASK** first_task);

// ---- Semaphores ---------------------------------------------------------------
STATUS NU_Create_Semaphore(NU_SEMAPHORE* semaphore, const CHAR* name, UNSIGNED initial_count,
                           OPTION suspend_type);
STATUS NU_Delete_Semaphore(NU_SEMAPHORE* semaphore);
STATUS NU_Obtain_Semaphore(NU_SEMAPHORE* semaphore, UNSIGNED suspend);
STATUS NU_Release_Semaphore(NU_SEMAPHORE* semaphore);
STATUS NU_Reset_Semaphore(NU_SEMAPHORE* semaphore, UNSIGNED initial_count);
UNSIGNED NU_Established_Semaphores();
UNSIGNED NU_Semaphore_Pointers(NU_SEMAPHORE** list, UNSIGNED maximum);
STATUS NU_Semaphore_Information(NU_SEMAPHORE* semaphore, CHAR* name, UNSIGNED* current_count,
                                OPTION* suspend_type, UNSIGNED* tasks_waiting,
                                NU_TASK** first_task);

// ---- Event groups ---------------------------------------------------------------
STATUS NU_Create_Event_Group(NU_EVENT_GROUP* group, const CHAR* name);
STATUS NU_Delete_Event_Group(NU_EVENT_GROUP* group);
// operation NU_OR sets the flags, NU_AND keeps only the given flags.
STATUS NU_Set_Events(NU_EVENT_GROUP* group, UNSIGNED events, OPTION operation);
// operation NU_AND, NU_AND_CONSUME, NU_OR or NU_OR_CONSUME; NU_NOT_PRESENT
// when the request is not met and the caller does not wait.
STATUS NU_Retrieve_Events(NU_EVENT_GROUP* group, UNSIGNED requested, OPTION operation,
                          UNSIGNED* retrieved, UNSIGNED suspend);
UNSIGNED NU_Established_Event_Groups();
UNSIGNED NU_Event_Group_Pointers(NU_EVENT_GROUP** list, UNSIGNED maximum);
STATUS NU_Event_Group_Information(NU_EVENT_GROUP* group, CHAR* name, UNSIGNED* event_flags,
                                  UNSIGNED* tasks_waiting, NU_TASK** first_task);

// ---- Timers ------------------------------------------------------------------------
// An initial time of 0 fires on the next tick. A reschedule time of 0 makes
// a one-shot timer. The routine runs in HISR context with the timer's id.
STATUS NU_Create_Timer(NU_TIMER* timer, const CHAR* name, NU_TIMER_ROUTINE routine, UNSIGNED id,
                       UNSIGNED initial_time, UNSIGNED reschedule_time, OPTION enable);
STATUS NU_Delete_Timer(NU_TIMER* timer); // the timer must be disabled
STATUS NU_Control_Timer(NU_TIMER* timer, OPTION enable);
STATUS NU_Reset_Timer(NU_TIMER* timer, NU_TIMER_ROUTINE routine, UNSIGNED initial_time,
                      UNSIGNED reschedule_time, OPTION enable); // the timer must be disabled
STATUS NU_Get_Remaining_Time(NU_TIMER* timer, UNSIGNED* remaining_time);
UNSIGNED NU_Established_Timers();
UNSIGNED NU_Timer_Pointers(NU_TIMER** list, UNSIGNED maximum);
STATUS NU_Timer_Information(NU_TIMER* timer, CHAR* name, OPTION* enable, UNSIGNED* expirations,
                            UNSIGNED* id, UNSIGNED* initial_time, UNSIGNED* reschedule_time);

// ---- Memory pools (first fit) ----------------------------------------------------------
STATUS NU_Create_Memory_Pool(NU_MEMORY_POOL* pool, const CHAR* name, VOID* start_address,
                             UNSIGNED pool_size, UNSIGNED min_allocation, OPTION suspend_type);
STATUS NU_Delete_Memory_Pool(NU_MEMORY_POOL* pool);
STATUS NU_Allocate_Memory(NU_MEMORY_POOL* pool, VOID** return_pointer, UNSIGNED size,
                          UNSIGNED suspend);
STATUS NU_Deallocate_Memory(VOID* memory);
UNSIGNED NU_Established_Memory_Pools();
UNSIGNED NU_Memory_Pool_Pointers(NU_MEMORY_POOL** list, UNSIGNED maximum);
STATUS NU_Memory_Pool_Information(NU_MEMORY_POOL* pool, CHAR* name, VOID** start_address,
                                  UNSIGNED* pool_size, UNSIGNED* min_allocation,
                                  UNSIGNED* available, OPTION* suspend_type,
                                  UNSIGNED* tasks_waiting, NU_TASK** first_task);

// ---- Partition pools ---------------------------------------------------------------------
STATUS NU_Create_Partition_Pool(NU_PARTITION_POOL* pool, const CHAR* name, VOID* start_address,
                                UNSIGNED pool_size, UNSIGNED partition_size, OPTION suspend_type);
STATUS NU_Delete_Partition_Pool(NU_PARTITION_POOL* pool);
STATUS NU_Allocate_Partition(NU_PARTITION_POOL* pool, VOID** return_pointer, UNSIGNED suspend);
STATUS NU_Deallocate_Partition(VOID* partition);
UNSIGNED NU_Established_Partition_Pools();
UNSIGNED NU_Partition_Pool_Pointers(NU_PARTITION_POOL** list, UNSIGNED maximum);
STATUS NU_Partition_Pool_Information(NU_PARTITION_POOL* pool, CHAR* name, VOID** start_address,
                                     UNSIGNED* pool_size, UNSIGNED* partition_size,
                                     UNSIGNED* available, UNSIGNED* allocated, OPTION* suspend_type,
                                     UNSIGNED* tasks_waiting, NU_TASK** first_task);

// ---- Clock and interrupts -----------------------------------------------------------------
UNSIGNED NU_Retrieve_Clock();
VOID NU_Set_Clock(UNSIGNED new_value);
// Registers the LISR of a vector (0..NU_MAX_VECTORS-1); a null LISR removes it.
STATUS NU_Register_LISR(INT vector, NU_LISR lisr, NU_LISR* old_lisr);
// Returns the previous level. While interrupts are disabled, interrupts raised
// from host threads wait until they are enabled or the calling context blocks.
INT NU_Control_Interrupts(INT new_level);
// The kernel's release text.
const CHAR* NU_Release_Information();

// ---- Host port ------------------------------------------------------------------------------
// These are not kernel services: they are how the process's main routine,
// host threads and tests drive the kernel.

inline constexpr UNSIGNED HOST_TICK_MS = 50;

enum class HostTime {
    Real,      // a host thread raises the tick every 50 ms on an absolute schedule
    Simulated, // the clock moves only when every context is blocked, up to a limit
};

using HOST_AppInit = void (*)(VOID* first_free);

// Runs `init(first_free)` on the calling thread as the start-up context: it may
// create objects, and nothing else runs until HOST_KernelStart.
void HOST_KernelInitialize(HostTime time, HOST_AppInit init, VOID* first_free);
// Real time: starts the tick. Both: hands the CPU to the highest-priority
// ready context. The calling thread then is an ordinary host thread.
void HOST_KernelStart();
// Stops the real-time tick (Ctrl-C path). Idempotent.
void HOST_TickStop();
HostTime HOST_TimeMode();
// Microseconds since the kernel was initialised: host time in real time,
// the clock times 50,000 in simulated time.
u64 HOST_TimeUsec();

// Raises an interrupt from a host thread (never from a firmware context):
// waits for the CPU, runs the vector's LISR in interrupt context, then
// schedules, so an interrupt that readies a higher-priority task preempts
// the interrupted one. Returns once the LISR has run.
void HOST_InterruptRaise(INT vector);
// Who is calling: a firmware task, another firmware context holding the CPU (start-up, a
// HISR or timer routine, an interrupt), or a host thread without the CPU. Not a kernel
// service: it takes no pending interrupt.
enum class HostCaller : u8 { Task, OtherContext, HostThread };
HostCaller HOST_CallerKind();
// How many raised interrupts wait for the CPU now. Not a kernel service: it takes no pending
// interrupt, so a context that holds the CPU can watch its interrupts queue up.
UNSIGNED HOST_InterruptsPending();
// How many tasks are inside a blocking host call now. In simulated time the clock may move on
// while a task waits in the host, so a test that drives a device waits for this to fall to
// zero before it moves the clock. Not a kernel service.
UNSIGNED HOST_TasksInHost();

// A task that must wait in the host (a device read, a socket, a slow peer)
// makes the call through HOST_BlockingCall: the call runs on a host helper
// thread while the task waits, blocked (NU_HOST_SUSPEND), and the other
// contexts run; once the call has returned, the task is readied like any
// other and gets the call's result back (or its exception, and errno as the
// call left it). From any other caller (the start-up routine, a HISR or
// LISR, a host thread) the call runs in place.
void HOST_BlockingRun(void (*run)(void* call), void* call);
template <class F> auto HOST_BlockingCall(F&& call) {
    using Result = decltype(call());
    struct Call {
        std::remove_reference_t<F>* call;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
        std::exception_ptr error;
    } made{&call, {}, {}};
    HOST_BlockingRun(
        [](void* p) {
            auto* c = static_cast<Call*>(p);
            try {
                if constexpr (std::is_void_v<Result>) {
                    (*c->call)();
                } else {
                    c->result.emplace((*c->call)());
                }
            } catch (...) {
                c->error = std::current_exception();
            }
        },
        &made);
    if (made.error)
        std::rethrow_exception(made.error);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*made.result);
}

// Simulated time, for tests and the driver of a simulated run. Call from a
// host thread, never from a firmware context.
// Lets the firmware run, without moving the clock, until every context is blocked.
void SIM_RunUntilIdle();
// Lets the firmware run while the clock moves up to `ticks` ticks ahead,
// jumping from one expiry or time-out to the next whenever every context is
// blocked; returns when the clock has reached the target and all is idle.
void SIM_Advance(UNSIGNED ticks);

// A periodic host source (a device model standing in for hardware that
// interrupts by itself), driven by the kernel's clock in real and in
// simulated time alike: every `period` ticks, from now on, `poll` runs on the
// CPU in the kernel's timer work; when it answers a vector, that vector's
// LISR runs there as its interrupt. It costs no host thread and no wake-up of
// its own, and a simulated run stays a function of its inputs. The source is
// no application timer: the information services do not list it.
using HOST_TickSourcePoll = INT (*)();
void HOST_TickSourceStart(UNSIGNED period, HOST_TickSourcePoll poll);
