// A fake media scheduler and a fake plot engine for the image control's tests.
//
// Installed into the image control's table of peer calls (`g_mic_peers`) for
// the life of a `mic_fakes::Peers` guard, which puts the real calls back:
//
//     firmware_test::Boot();
//     mic_fakes::Peers peers;                        // after Boot
//     peers.Mode(mic_fakes::Kind::Plot, mic_fakes::Answer::Hold);
//     ... start a job ...
//     peers.Run(peers.Find(mic_fakes::Kind::Plot));  // the plot's states, then its end
//
// Every request is recorded (kind, instance or head, a copy of its media
// arguments, its callback and callback data) and answered the way the real
// peer answers: a state message per progress state, then state 1 or an error
// message, each built from the message pool and handed to the request's
// callback, which owns it. Answers come from the fakes' own firmware task
// ("MICFAKE", priority 100 like the scheduler's and the plot engine's tasks),
// so the caller's task has moved on before its callback runs, and the order
// of answers is the order in which they were asked for.
//
// What each request answers, in order, before its final state 1:
//   media init       -
//   load             5306 load started, 5307 loaded on drum, 5309 loaded, start plot
//   unload           5308 unloaded off drum
//   plot start       5101, 5104, 5105, 5106 (the percent byte becomes 100)
//   plot init        5109 init started
//   plot shutdown    -
// A load's 5307 records the medium in the scheduler's drum records and the
// engine's media-in-engine value, as a real load does; an unload's 5308 takes
// it off, so the image control's drum queries see what a machine would.
//
// A load cancel (`MDS_Cancel`) ends an unanswered load with error 38321 and
// answers 38324 for an unload, 38325 for an init and 38315 when nothing runs
// under that instance; a plot cancel ends an unanswered plot with state 1 and
// answers 38139 when no plot runs. The test-side calls below are made from
// the test thread while the firmware is idle; each lets the firmware run
// until idle again before it returns.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "host/types.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"

namespace mic_fakes {

// Requests that are answered through a callback.
enum class Kind { MediaInit, Load, Unload, Plot, PlotInit, PlotShutdown };

// How the requests of a kind are answered.
enum class Answer {
    AtOnce, // every state in order and the final state 1
    Hold,   // taken; answered when the test says so (Next, Run, State, Finish)
    Never,  // taken and never answered, not even by a cancel
    Error,  // taken, then answered with an error message of the given code
    Refuse, // not taken: the call returns the given code
};

// Final answers and progress states as a request received them.
struct Sent {
    bool error; // an error message (code = its error code)
    u16 code;
};

struct Request {
    Kind kind;
    u16 instance;              // scheduler requests
    u8 head;                   // plot start
    bool has_arguments;        // the scheduler request carried arguments
    MDS_Arguments arguments;   // a copy, as they were when asked
    MDS_Arguments* arguments_; // the caller's record (not to be read after the end)
    void* image_params;
    MPC_ProgressRecord* progress;
    MDS_Callback mds_callback; // scheduler requests
    void* mds_data;
    MPC_ClientCallback mpc_callback; // plot engine requests
    uword mpc_data;
    Answer answer;
    u16 answer_code;        // of Error and Refuse
    std::size_t next_state; // the next scripted state Next sends
    bool ended;             // its final answer has been handed over (or queued)
    std::vector<Sent> sent; // what the callback was handed, in order
};

// Calls without a callback.
enum class CallKind { MediaCancel, PlotCancel, PlotEvent };
struct Call {
    CallKind kind;
    u16 instance; // media cancel
    u8 head;      // plot cancel and event
    u32 event;    // plot event: 1 parameters ready, 2 media ready, 3 data path ready
    void* value;  // plot event's data
    u16 status;   // what the call returned
};

inline constexpr std::size_t NONE = static_cast<std::size_t>(-1);

class Peers {
  public:
    // Installs the fakes; after Boot. Every kind answers at once.
    Peers();
    // Puts the real scheduler and plot engine calls back.
    ~Peers();
    Peers(const Peers&) = delete;
    Peers& operator=(const Peers&) = delete;

    // How later requests of a kind are answered (code: of Error and Refuse).
    void Mode(Kind kind, Answer answer, u16 code = 0);
    // What `MPC_EventProcess` returns from now on.
    void EventStatus(u16 status);

    const std::deque<Request>& Requests() const;
    const std::vector<Call>& Calls() const;
    // Index of the first (or, with `last`, the latest) request of a kind; NONE when there is none.
    std::size_t Find(Kind kind, bool last = false) const;
    std::size_t Count(Kind kind) const;
    // The plot events sent so far, in order (1, 2, 3 ...).
    std::vector<u32> Events() const;

    // Answers to a held request, from the fakes' task.
    // The next scripted progress state of the request.
    void Next(std::size_t request);
    // Every remaining scripted state and the final state 1.
    void Run(std::size_t request);
    // Any progress state (a GUI state of the scheduler, a suspend 5314 ...).
    void State(std::size_t request, u16 state);
    // The final answer: state 1, or an error message with `error`.
    void Finish(std::size_t request, u16 error = 0);

    // Puts a medium on the drum as a finished load would (an unclaimed
    // plate, left from an earlier run); returns its media instance.
    u16 DrumLoad(const MDS_Arguments& arguments);
};

// A plate's media arguments as the scheduler's own defaults set them.
MDS_Arguments PlateArguments(u32 media_type = MDS_MEDIA_ALUMINUM);

} // namespace mic_fakes
