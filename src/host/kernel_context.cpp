// Task contexts of the host kernel: every task runs on a stack of its own, on the CPU thread,
// and the switch between a task and the scheduler is a user-level context switch
// (Boost.Context's fcontext: the callee-saved registers, the stack pointer and a jump).
//
// A context's stack is an anonymous mapping with guard pages below it. A task that runs past
// the bottom of its stack faults in the guard pages, and the CPU thread's fault handler (on a
// signal stack of its own) writes a line naming the task before the process ends.
//
// What the C++ runtime and the C library keep per thread and a task expects to keep as its own
// (the exceptions being handled, errno) is kept per context and swapped at every switch.
//
// The sanitisers are told of every switch: AddressSanitizer (which stack is current, so that
// its stack checks and exceptions follow the switch; each stack is a root of the leak check),
// ThreadSanitizer (each context is a fiber of its own).

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cerrno>
#include <cstring>
#include <cxxabi.h>

#include "host/kernel_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define KER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KER_TSAN 1
#endif
#endif

#if KER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif
#if KER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace fctx = boost::context::detail;

namespace {

// A task's stack. The firmware gives each task a small block of its own pool (reported by the
// information services, as the pool figures need); the code runs on this stack instead, sized
// for 64-bit host code (the sanitisers' frames are larger). Untouched pages cost nothing.
#if KER_ASAN || KER_TSAN
constexpr std::size_t KER_STACK_BYTES = 2u << 20;
#else
constexpr std::size_t KER_STACK_BYTES = 1u << 20;
#endif
// Below the stack: wide enough that a frame with a large local array still lands in it.
constexpr std::size_t KER_GUARD_BYTES = 64u << 10;
constexpr std::size_t KER_SIGNAL_STACK_BYTES = 64u << 10;

// The C++ runtime's per-thread exception state (the Itanium ABI's __cxa_eh_globals): the
// exceptions caught and not yet finished with, and the count of those thrown and not yet caught.
struct KerEhState {
    void* caught = nullptr;
    unsigned int uncaught = 0;
};

bool operator==(const KerEhState& a, const KerEhState& b) {
    return a.caught == b.caught && a.uncaught == b.uncaught;
}

// Per-thread state a context keeps as its own.
struct KerThreadState {
    KerEhState eh;
    int error_number = 0;
};

// Where the calling thread keeps that state. Looked up once per thread: the runtime's own
// look-up goes through the dynamic linker's thread-local access at every call.
struct KerThreadSlots {
    KerEhState* eh = nullptr;
    int* error_number = nullptr;
};

KerThreadSlots& thread_slots() {
    thread_local KerThreadSlots slots;
    if (slots.eh == nullptr) {
        slots.eh = reinterpret_cast<KerEhState*>(abi::__cxa_get_globals());
        slots.error_number = &errno;
    }
    return slots;
}

} // namespace

struct KerContext {
    KerTask* task = nullptr;
    u8* map = nullptr; // the guard pages, then the stack
    std::size_t map_bytes = 0;
    u8* stack = nullptr; // lowest byte of the stack
    std::size_t stack_bytes = 0;
    fctx::fcontext_t saved = nullptr; // where the context resumes
    bool started = false;
    bool ended = false;
    KerThreadState own; // the task's, while it does not run
#if KER_ASAN
    void* fake_stack = nullptr;
    u8* root = nullptr; // the part of the stack the leak check scans, up to the top; null: none
#endif
#if KER_TSAN
    void* fiber = nullptr;
#endif
};

namespace {

// The scheduler's side of the switch, on the CPU thread.
fctx::fcontext_t g_cpu_saved = nullptr; // the scheduler, while a task runs
// The context running on this thread, or null: read by the fault handler.
thread_local KerContext* tl_running = nullptr;
#if KER_ASAN
void* g_cpu_fake_stack = nullptr;
const void* g_cpu_stack = nullptr;
std::size_t g_cpu_stack_bytes = 0;
#endif
#if KER_TSAN
void* g_cpu_fiber = nullptr;
#endif

#if KER_ASAN
// A suspended task's locals may hold the only pointer to a heap block, so the leak check scans
// its stack, but only from where the task stopped to the top: the rest holds nothing live, and
// scanning every task's whole stack (faulting in each untouched page) made the leak check most
// of a sanitised test's time.
void context_root_set(KerContext* c, u8* live) {
    u8* const top = c->stack + c->stack_bytes;
    if (c->root != nullptr)
        __lsan_unregister_root_region(c->root, static_cast<std::size_t>(top - c->root));
    c->root = nullptr;
    if (live != nullptr && live >= c->stack && live < top) {
        __lsan_register_root_region(live, static_cast<std::size_t>(top - live));
        c->root = live;
    }
}
#endif

void context_free(KerContext* c) {
#if KER_TSAN
    __tsan_destroy_fiber(c->fiber);
#endif
#if KER_ASAN
    context_root_set(c, nullptr);
    ASAN_UNPOISON_MEMORY_REGION(c->stack, c->stack_bytes);
#endif
    munmap(c->map, c->map_bytes);
    delete c;
}

// The first function on a new context's stack. It never returns: its last act is the jump
// back to the scheduler, which then frees the stack it stood on.
[[noreturn]] void context_main(fctx::transfer_t from) {
#if KER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &g_cpu_stack, &g_cpu_stack_bytes);
#endif
    g_cpu_saved = from.fctx;
    auto* t = static_cast<KerTask*>(from.data);
    KerContext* c = t->context;
    ker_task_body(t);
    c->ended = true;
#if KER_ASAN
    __sanitizer_start_switch_fiber(nullptr, g_cpu_stack, g_cpu_stack_bytes);
#endif
#if KER_TSAN
    __tsan_switch_to_fiber(g_cpu_fiber, 0);
#endif
    fctx::jump_fcontext(g_cpu_saved, nullptr);
    __builtin_unreachable();
}

// ---- Stack overflow ---------------------------------------------------------------------------

struct sigaction g_previous_segv;

void write_text(const char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = write(STDERR_FILENO, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Whether a fault at `address` with the stack pointer at `sp` is `c` running past its stack.
bool overflowed(const KerContext* c, const u8* address, const u8* sp) {
    const bool in_guard = address >= c->map && address < c->stack;
    const bool sp_below = sp != nullptr && sp >= c->map && sp < c->stack + 256;
    return in_guard || sp_below;
}

void fault_handler(int sig, siginfo_t* info, void* ucontext) {
    const KerContext* c = tl_running;
    const u8* sp = nullptr;
#if defined(__x86_64__)
    sp =
        reinterpret_cast<const u8*>(static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RSP]);
#else
    (void)ucontext;
#endif
    if (c != nullptr && overflowed(c, static_cast<const u8*>(info->si_addr), sp)) {
        // Async-signal-safe: the name is copied by hand, the line goes out in one write.
        char line[96] = "ctpfw: task \"";
        std::size_t n = std::strlen(line);
        for (std::size_t i = 0; i < NU_MAX_NAME && c->task->name[i] != '\0'; ++i)
            line[n++] = c->task->name[i];
        const char tail[] = "\" overflowed its stack\n";
        std::memcpy(line + n, tail, sizeof tail);
        write_text(line);
    }
    // Whatever it was, the previous handling (the default: the process ends) takes the fault,
    // which comes again as soon as this handler returns.
    sigaction(sig, &g_previous_segv, nullptr);
}

} // namespace

bool ker_context_create(KerTask* t) {
    const std::size_t map_bytes = KER_GUARD_BYTES + KER_STACK_BYTES;
    void* map = mmap(nullptr, map_bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (map == MAP_FAILED)
        return false;
    if (mprotect(map, KER_GUARD_BYTES, PROT_NONE) != 0) {
        munmap(map, map_bytes);
        return false;
    }
    auto* c = new KerContext;
    c->task = t;
    c->map = static_cast<u8*>(map);
    c->map_bytes = map_bytes;
    c->stack = c->map + KER_GUARD_BYTES;
    c->stack_bytes = KER_STACK_BYTES;
    c->saved = fctx::make_fcontext(c->stack + c->stack_bytes, c->stack_bytes, context_main);
#if KER_TSAN
    c->fiber = __tsan_create_fiber(0);
    __tsan_set_fiber_name(c->fiber, t->name);
#endif
    t->context = c;
    return true;
}

bool ker_context_run(KerTask* t) {
    KerContext* c = t->context;
    c->started = true;
    tl_running = c;
    // The exceptions being handled are swapped only when a side has some: the scheduler
    // handles none, and a task hardly ever waits inside a handler.
    const KerThreadSlots& slots = thread_slots();
    KerEhState& eh = *slots.eh;
    int& error_number = *slots.error_number;
    const KerThreadState scheduler{eh, error_number};
    constexpr KerEhState none{};
    if (!(c->own.eh == none && scheduler.eh == none))
        eh = c->own.eh;
    error_number = c->own.error_number;
#if KER_ASAN
    __sanitizer_start_switch_fiber(&g_cpu_fake_stack, c->stack, c->stack_bytes);
#endif
#if KER_TSAN
    __tsan_switch_to_fiber(c->fiber, 0);
#endif
    const fctx::transfer_t back = fctx::jump_fcontext(c->saved, t);
#if KER_ASAN
    __sanitizer_finish_switch_fiber(g_cpu_fake_stack, nullptr, nullptr);
#endif
    tl_running = nullptr;
    c->own = KerThreadState{eh, error_number};
    if (!(c->own.eh == none && scheduler.eh == none))
        eh = scheduler.eh;
    error_number = scheduler.error_number;
    if (c->ended) {
        t->context = nullptr;
        context_free(c);
        return true;
    }
    c->saved = back.fctx;
#if KER_ASAN
    context_root_set(c, static_cast<u8*>(back.fctx));
#endif
    return false;
}

void ker_context_yield([[maybe_unused]] KerTask* self) {
#if KER_ASAN
    KerContext* c = self->context;
    __sanitizer_start_switch_fiber(&c->fake_stack, g_cpu_stack, g_cpu_stack_bytes);
#endif
#if KER_TSAN
    __tsan_switch_to_fiber(g_cpu_fiber, 0);
#endif
    const fctx::transfer_t back = fctx::jump_fcontext(g_cpu_saved, nullptr);
#if KER_ASAN
    __sanitizer_finish_switch_fiber(c->fake_stack, nullptr, nullptr);
#endif
    g_cpu_saved = back.fctx;
}

void ker_context_free(KerTask* t) {
    if (t->context == nullptr)
        return;
    context_free(t->context);
    t->context = nullptr;
}

bool ker_context_started(const KerTask* t) {
    return t->context != nullptr && t->context->started;
}

void ker_context_cpu_setup() {
#if KER_TSAN
    g_cpu_fiber = __tsan_get_current_fiber();
#endif
    void* stack = mmap(nullptr, KER_SIGNAL_STACK_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return; // no line naming the task, the process still ends on an overflow
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = KER_SIGNAL_STACK_BYTES;
    if (sigaltstack(&alt, nullptr) != 0)
        return;
    struct sigaction action {};
    action.sa_sigaction = fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous_segv);
}
