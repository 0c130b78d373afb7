// The fake media scheduler and plot engine of the image control's tests.

#include "support/mic_fakes.h"

#include <cassert>
#include <functional>
#include <utility>

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "media/mdh/mdh.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic_peers.h"

namespace mic_fakes {

namespace {

// The final state that closes every request's answers; queuing it, or any error, marks the request
// ended so that nothing more is queued for it.
constexpr u16 STATE_DONE = 1;

// The progress states of each kind, in the order the real peer sends them.
const std::vector<u16>& F_Script(Kind kind) {
    // Kinds with no script (media init and plot shutdown) get this empty list, so F_QueueRest
    // sends them only STATE_DONE.
    static const std::vector<u16> none;
    static const std::vector<u16> load = {5306, 5307, 5309};
    static const std::vector<u16> unload = {5308};
    static const std::vector<u16> plot = {5101, 5104, 5105, 5106};
    static const std::vector<u16> plot_init = {5109};
    switch (kind) {
    case Kind::Load:
        return load;
    case Kind::Unload:
        return unload;
    case Kind::Plot:
        return plot;
    case Kind::PlotInit:
        return plot_init;
    default:
        return none;
    }
}

// Scheduler kinds are answered through mds_callback with their void* data and the plot kinds
// through mpc_callback with their uword data; F_Deliver and F_Outstanding both pick by this.
bool F_IsScheduler(Kind kind) {
    return kind == Kind::MediaInit || kind == Kind::Load || kind == Kind::Unload;
}

// One answer waiting for the fakes' task.
struct Delivery {
    // An index into g_state.requests, looked up again when the answer is handed over.
    std::size_t request;
    bool error;
    u16 code;
};

struct AnswerMode {
    Answer answer = Answer::AtOnce;
    u16 code = 0;
};

// The fakes' state lives on for the whole process: answers still queued
// when a guard ends are handed over all the same.
struct State {
    bool installed = false;
    // One mode per Kind, indexed by the enum's value, so the six entries match the six kinds.
    AnswerMode modes[6];
    u16 event_status = 0;
    // A deque, so references to earlier requests stay valid when F_Take appends a new one.
    std::deque<Request> requests;
    std::vector<Call> calls;
    // Filled by F_Queue and drained one entry per semaphore release by F_FakeTask, so callbacks
    // see answers in the order they were queued.
    std::deque<Delivery> deliveries;
    bool task_created = false;
    NU_TASK task;
    NU_SEMAPHORE go;
    // The fakes' task runs on this stack, which lives in g_state and so outlives every guard.
    alignas(16) char stack[4096];
};

State g_state;

AnswerMode& F_Mode(Kind kind) {
    return g_state.modes[static_cast<int>(kind)];
}

// Hands one answer to its request's callback, with the drum records changed
// first as the real scheduler does before it passes the state on.
void F_Deliver(const Delivery& d) {
    Request& r = g_state.requests[d.request];
    // The drum records change before the callback sees 5307, so a drum query made from inside the
    // callback already finds the medium.
    if (!d.error && r.kind == Kind::Load && d.code == 5307) {
        MDS_DrumMediaRecordSet(&r.arguments, r.instance);
        MDH_EngineMediaKindSet(r.arguments.media_type);
    }
    if (!d.error && r.kind == Kind::Unload && d.code == 5308)
        MDH_EngineMediaKindSet(0);
    if (!d.error && r.kind == Kind::Plot && d.code == 5106 && r.progress != nullptr)
        r.progress->percent = 100;

    MsgRecord* msg = nullptr;
    // Each answer takes one record from the message pool; the callback becomes its owner. The
    // asserts vanish under NDEBUG, which is why status is cast to void.
    u16 status = MSG_Request(&msg);
    assert(status == 0 && "the message pool has a record for the fake's answer");
    status = d.error ? MSG_ErrorSetup(msg, d.code, 0) : MSG_StateSetup(msg, d.code, 0, 0);
    assert(status == 0);
    (void)status;
    // Recorded before the callback runs, so a callback that queues or inspects more still finds
    // this answer in the request's history.
    r.sent.push_back({d.error, d.code});
    if (F_IsScheduler(r.kind))
        r.mds_callback(msg, r.mds_data);
    else
        r.mpc_callback(msg, r.mpc_data);
}

// Each release by F_Queue wakes the loop for one delivery; the empty check keeps a wake with
// nothing queued from reading an empty deque.
void F_FakeTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_state.go, NU_SUSPEND);
        if (g_state.deliveries.empty())
            continue;
        const Delivery d = g_state.deliveries.front();
        g_state.deliveries.pop_front();
        F_Deliver(d);
    }
}

// Queues an answer for the fakes' task; from a firmware context.
void F_Queue(std::size_t request, bool error, u16 code) {
    // The semaphore and task are created on the first queued answer and then kept for the rest of
    // the process; the guard's destructor does not stop them.
    if (!g_state.task_created) {
        g_state.task_created = true;
        NU_Create_Semaphore(&g_state.go, "MICFAKE", 0, NU_FIFO);
        NU_Create_Task(&g_state.task, "MICFAKE", F_FakeTask, 0, nullptr, g_state.stack,
                       sizeof g_state.stack, 100, 0, NU_PREEMPT, NU_START);
    }
    Request& r = g_state.requests[request];
    // Answers for an ended request are dropped: a cancel arriving after AtOnce already queued
    // STATE_DONE queues nothing.
    if (r.ended)
        return;
    // Ended is set at queue time, not at delivery, so F_Outstanding stops matching the request as
    // soon as its final answer is queued.
    if (error || code == STATE_DONE)
        r.ended = true;
    g_state.deliveries.push_back({request, error, code});
    NU_Release_Semaphore(&g_state.go);
}

void F_QueueRest(std::size_t request) {
    Request& r = g_state.requests[request];
    const std::vector<u16>& script = F_Script(r.kind);
    // Continues from next_state: after two Next calls on a plot, Run sends only 5105 and 5106,
    // then 1.
    while (r.next_state < script.size())
        F_Queue(request, false, script[r.next_state++]);
    F_Queue(request, false, STATE_DONE);
}

// Records a request and answers it as its kind's mode says; returns what
// the call returns.
u16 F_Take(Request r) {
    // The mode is copied when the call comes in, so a later Mode call does not change how requests
    // already taken are answered.
    const AnswerMode mode = F_Mode(r.kind);
    r.answer = mode.answer;
    r.answer_code = mode.code;
    r.next_state = 0;
    // A refused request starts out ended, so cancels and F_Outstanding pass over it.
    r.ended = mode.answer == Answer::Refuse;
    if (r.has_arguments && r.arguments_ != nullptr)
        r.arguments = *r.arguments_;
    g_state.requests.push_back(r);
    const std::size_t index = g_state.requests.size() - 1;
    // Hold and Never fall to the default case: the request is only recorded and the call returns
    // 0. Error queues the error alone, with no progress states before it.
    switch (mode.answer) {
    case Answer::AtOnce:
        F_QueueRest(index);
        break;
    case Answer::Error:
        F_Queue(index, true, mode.code);
        break;
    case Answer::Refuse:
        return mode.code;
    default:
        break;
    }
    return 0;
}

Request F_Scheduler(Kind kind, void* data, MDS_Callback callback, u16 instance,
                    MDS_Arguments* arguments) {
    Request r{};
    r.kind = kind;
    r.instance = instance;
    r.has_arguments = arguments != nullptr;
    r.arguments_ = arguments;
    r.mds_callback = callback;
    r.mds_data = data;
    return r;
}

Request F_Plot(Kind kind, uword data, MPC_ClientCallback callback) {
    Request r{};
    r.kind = kind;
    r.mpc_callback = callback;
    r.mpc_data = data;
    return r;
}

u16 F_MediaInit(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_Take(F_Scheduler(Kind::MediaInit, data, callback, instance, arguments));
}

u16 F_MediaLoad(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_Take(F_Scheduler(Kind::Load, data, callback, instance, arguments));
}

u16 F_MediaUnload(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_Take(F_Scheduler(Kind::Unload, data, callback, instance, arguments));
}

// The first unanswered request of a kind (all kinds when `any`) and instance.
std::size_t F_Outstanding(Kind kind, bool any_scheduler, u16 instance) {
    // Scans in request order, so the oldest unanswered match wins.
    for (std::size_t i = 0; i < g_state.requests.size(); ++i) {
        const Request& r = g_state.requests[i];
        if (r.ended || r.answer == Answer::Refuse)
            continue;
        // With any_scheduler, any of MediaInit, Load or Unload matches under the given instance
        // and the kind argument is ignored; otherwise only the kind matters and the instance is
        // ignored.
        if (any_scheduler ? (F_IsScheduler(r.kind) && r.instance == instance) : r.kind == kind)
            return i;
    }
    return NONE;
}

u16 F_MediaCancel(u16 instance) {
    // Instance 0 gives INSTANCE_ZERO; no outstanding request gives NOTHING_TO_CANCEL; an
    // outstanding init or unload gives its own code and stays unanswered; only a load gets 0 and a
    // queued MDS_ERR_CANCELLED.
    u16 status = MDS_ERR_NOTHING_TO_CANCEL;
    if (instance == 0) {
        status = MDS_ERR_INSTANCE_ZERO;
    } else {
        const std::size_t i = F_Outstanding(Kind::Load, true, instance);
        if (i != NONE) {
            const Request& r = g_state.requests[i];
            status = r.kind == Kind::MediaInit ? MDS_ERR_CANCEL_INIT
                     : r.kind == Kind::Unload  ? MDS_ERR_CANCEL_UNLOAD
                                               : 0;
            // A load in Never mode still returns 0 but receives no answer.
            if (status == 0 && r.answer != Answer::Never)
                F_Queue(i, true, MDS_ERR_CANCELLED);
        }
    }
    // Every cancel is logged with the status it returned, including the ones that cancelled
    // nothing.
    g_state.calls.push_back({CallKind::MediaCancel, instance, 0, 0, nullptr, status});
    return status;
}

u16 F_PlotStart(u8 head, void* image_params, MPC_ProgressRecord* progress, uword data,
                MPC_ClientCallback callback) {
    Request r = F_Plot(Kind::Plot, data, callback);
    r.head = head;
    r.image_params = image_params;
    r.progress = progress;
    return F_Take(r);
}

u16 F_PlotInit(uword data, MPC_ClientCallback callback) {
    return F_Take(F_Plot(Kind::PlotInit, data, callback));
}

u16 F_PlotShutdown(uword data, MPC_ClientCallback callback) {
    return F_Take(F_Plot(Kind::PlotShutdown, data, callback));
}

u16 F_PlotCancel(u8 head) {
    u16 status = MPC_ERR_CANCEL_IGNORED;
    // The head is only logged: the oldest unanswered plot start is the one cancelled.
    const std::size_t i = F_Outstanding(Kind::Plot, false, 0);
    if (i != NONE) {
        status = 0;
        if (g_state.requests[i].answer != Answer::Never)
            F_Queue(i, false, STATE_DONE);
    }
    g_state.calls.push_back({CallKind::PlotCancel, 0, head, 0, nullptr, status});
    return status;
}

u16 F_PlotEvent(u8 head, u32 outside_id, void* value) {
    g_state.calls.push_back(
        {CallKind::PlotEvent, 0, head, outside_id, value, g_state.event_status});
    return g_state.event_status;
}

// Aggregate initialisation is positional, so this order has to follow MIC_Peers' member order.
constexpr MIC_Peers FAKE_PEERS = {
    F_MediaInit, F_MediaLoad,    F_MediaUnload, F_MediaCancel, F_PlotStart,
    F_PlotInit,  F_PlotShutdown, F_PlotCancel,  F_PlotEvent,
};

// Runs `job` in a firmware task and lets the firmware settle.
void F_InFirmware(std::function<void()> job) {
    firmware_test::InTask(std::move(job));
}

} // namespace

Peers::Peers() {
    // Modes are reset to AtOnce, but requests and calls are never cleared, so they accumulate
    // across guards and indices keep growing within a process.
    assert(!g_state.installed && "one guard at a time");
    g_state.installed = true;
    for (AnswerMode& m : g_state.modes)
        m = AnswerMode{};
    g_mic_peers = FAKE_PEERS;
}

Peers::~Peers() {
    // Deliveries already queued still reach their callbacks after the real peers are back in
    // place.
    g_mic_peers = MIC_REAL_PEERS;
    g_state.installed = false;
}

void Peers::Mode(Kind kind, Answer answer, u16 code) {
    F_Mode(kind) = {answer, code};
}

void Peers::EventStatus(u16 status) {
    g_state.event_status = status;
}

const std::deque<Request>& Peers::Requests() const {
    return g_state.requests;
}

const std::vector<Call>& Peers::Calls() const {
    return g_state.calls;
}

std::size_t Peers::Find(Kind kind, bool last) const {
    std::size_t found = NONE;
    for (std::size_t i = 0; i < g_state.requests.size(); ++i) {
        if (g_state.requests[i].kind != kind)
            continue;
        // Without last the first match breaks the loop; with last, each match overwrites found,
        // which leaves the latest.
        found = i;
        if (!last)
            break;
    }
    return found;
}

std::size_t Peers::Count(Kind kind) const {
    std::size_t n = 0;
    for (const Request& r : g_state.requests)
        n += r.kind == kind ? 1 : 0;
    return n;
}

std::vector<u32> Peers::Events() const {
    std::vector<u32> events;
    for (const Call& c : g_state.calls)
        if (c.kind == CallKind::PlotEvent)
            events.push_back(c.event);
    return events;
}

void Peers::Next(std::size_t request) {
    assert(request < g_state.requests.size());
    // F_Queue runs inside a firmware task because it may create the task and semaphore, and it
    // releases the semaphore from firmware context.
    F_InFirmware([request] {
        Request& r = g_state.requests[request];
        const std::vector<u16>& script = F_Script(r.kind);
        assert(r.next_state < script.size() && "a scripted state is left");
        F_Queue(request, false, script[r.next_state++]);
    });
}

void Peers::Run(std::size_t request) {
    assert(request < g_state.requests.size());
    F_InFirmware([request] { F_QueueRest(request); });
}

void Peers::State(std::size_t request, u16 state) {
    assert(request < g_state.requests.size());
    F_InFirmware([request, state] { F_Queue(request, false, state); });
}

void Peers::Finish(std::size_t request, u16 error) {
    assert(request < g_state.requests.size());
    // An error of 0 means success: Finish(i) queues state 1, while Finish(i, 38321) queues error
    // message 38321.
    F_InFirmware(
        [request, error] { F_Queue(request, error != 0, error != 0 ? error : STATE_DONE); });
}

u16 Peers::DrumLoad(const MDS_Arguments& arguments) {
    // Stays 0 when allocation fails, so a returned 0 means no medium was put on the drum.
    u16 instance = 0;
    F_InFirmware([&] {
        if (MDS_MediaInstanceAllocate(&instance) != 0)
            return;
        // The same two updates a load's 5307 makes in F_Deliver, but with no request recorded.
        MDS_DrumMediaRecordSet(&arguments, instance);
        MDH_EngineMediaKindSet(arguments.media_type);
    });
    return instance;
}

MDS_Arguments PlateArguments(u32 media_type) {
    MDS_Arguments a{};
    // The defaults are set inside a firmware task; the fields below then override them on the test
    // thread.
    F_InFirmware([&] { MDS_ArgumentsDefaultsSet(&a); });
    a.media_type = media_type;
    a.media_stacks = 1;
    a.media_index = 1;
    a.bay = 0;
    a.load_method = 1;
    return a;
}

} // namespace mic_fakes
