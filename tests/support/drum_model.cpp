/*
 * Plays the drum servo's closed loop from a kernel timer that fires every tick. Each Tick checks
 * whether the servo's current command record has changed. A new command starts a move toward a
 * goal, starts or ends a spin, or stops the drum. The model position then advances by a signed
 * per-tick step, the servo's motion countdown is kept armed while anything moves, and the position
 * is written back into g_drs. Position is held in encoder counts: it is left unwrapped while a
 * move runs and wrapped on stop. All state lives in one global Model shared by Tick and the public
 * calls, and Attach must run before any tick.
 */
#include "support/drum_model.h"

#include <cmath>

#include "host/kernel.h"
#include "plot/drs/drs_private.h"
#include "plot/msv/msv.h"

namespace drum_model {

namespace {

// A tick is taken as 50 ms when converting a velocity into a step per tick.
constexpr double TICK_SECONDS = 0.05;
constexpr u16 MOTION_COUNT = 2; // the servo's motion countdown, kept armed while moving

struct Model {
    NU_TIMER timer{};
    bool attached = false;
    double position = 0; // counts, unwrapped while a move runs
    double goal = 0;
    double step = 0; // counts per tick, signed
    bool moving = false;
    bool spinning = false;
    const MsgRecord* command = nullptr;
    double limit = 0;          // counts per tick, 0: none
    bool command_move = false; // the servo's current command is a move
    u32 moves = 0;
    u32 stops = 0;
    std::vector<s32> track;
    std::vector<s32> currents;
};
Model g_model;

// Falls back to 1 while the servo's derived count is not yet positive, so fmod and the divisions
// never use zero.
double Counts() {
    return g_drs.derived.counts > 0 ? g_drs.derived.counts : 1;
}

// fmod keeps the sign of its input, so negatives are shifted up. For example, with 1000 counts,
// -250 becomes 750.
double Wrap(double counts) {
    const double c = Counts();
    double p = std::fmod(counts, c);
    if (p < 0)
        p += c;
    return p;
}

// Converts milli-rpm to counts per tick. For example, 60000 milli-rpm with 1000 counts gives 60
// rpm, then 1000 counts/s, then 50 counts per tick. With a limit of 20 the step becomes ±20,
// keeping its sign.
double StepOf(s32 milli_rpm) {
    const double step = milli_rpm / 1000.0 * Counts() / 60.0 * TICK_SECONDS;
    const double limit = g_model.limit;
    if (limit > 0 && std::fabs(step) > limit)
        return step < 0 ? -limit : limit;
    return step;
}

// The servo's status block and its commanded position follow the drum, so
// that its next plan starts where the drum stands.
void Publish() {
    const double p = Wrap(g_model.position);
    // lround can round up to exactly Counts (999.6 becomes 1000 with 1000 counts), so the modulo
    // folds that back to 0. The commanded position is kept at 256 times the position.
    g_drs.servo.position = static_cast<s32>(std::lround(p)) % static_cast<s32>(Counts());
    g_drs.servo.commanded_position = g_drs.servo.position * 256;
}

void Stop() {
    g_model.moving = false;
    g_model.spinning = false;
    g_model.position = Wrap(g_model.position);
}

// A new command of the servo: a move starts, a stop ends the motion.
void CommandLook() {
    const MsgRecord* current = g_drs.server.current;
    // Commands are told apart by record pointer, so the same record seen again is not a new
    // command.
    if (current == g_model.command)
        return;
    g_model.command = current;
    // Read before it is overwritten, so a stop is counted only when it pre-empts a move.
    const bool after_move = g_model.command_move;
    g_model.command_move = current != nullptr && current->cmd_code == DRS_MSG_MOVE;
    if (current == nullptr)
        return;
    if (current->cmd_code == DRS_MSG_STOP && after_move)
        ++g_model.stops;
    if (current->cmd_code == DRS_MSG_STOP || current->cmd_code == DRS_MSG_IDLE) {
        Stop();
        return;
    }
    if (current->cmd_code == DRS_MSG_MOVE)
        ++g_model.moves;
    // A move acts only in position state. Its length comes from the planner's end minus start, and
    // its speed magnitude from parameter 3 of the message. The goal is unwrapped and may pass
    // Counts, and Publish wraps it. A zero-length move never sets moving.
    if (current->cmd_code == DRS_MSG_MOVE && g_drs.state == DRS_STATE_POSITION) {
        const double d = g_drs.planner.end_position - g_drs.planner.start_position;
        const double step = std::fabs(StepOf(MSV_ParamGet(current, 3)));
        g_model.position = Wrap(g_model.position);
        g_model.goal = g_model.position + d;
        g_model.step = d >= 0 ? step : -step;
        g_model.moving = d != 0;
        g_model.spinning = false;
        return;
    }
    // A spin or spin-down acts only in velocity state. A spin velocity of 0 clears spinning, which
    // is how a spin-down ends the turning.
    if ((current->cmd_code == DRS_MSG_SPIN || current->cmd_code == DRS_MSG_SPIN_DOWN) &&
        g_drs.state == DRS_STATE_VELOCITY) {
        g_model.moving = false;
        g_model.spinning = g_drs.spin_velocity != 0;
        g_model.step = StepOf(g_drs.spin_velocity);
    }
}

// A command waits for the idle servo: the motion flag goes up before the
// servo takes it, so that a move is not answered on the pass that starts it.
bool CommandQueued() {
    // Reads the servo queue's message count. The result is true only while no command is current
    // and at least one message waits.
    CHAR name[16] = {};
    VOID* start = nullptr;
    UNSIGNED size = 0, available = 0, messages = 0, message_size = 0, waiting = 0;
    OPTION type = 0, suspend = 0;
    NU_TASK* first = nullptr;
    NU_Queue_Information(&g_drs.server.cmd_queue, name, &start, &size, &available, &messages, &type,
                         &message_size, &suspend, &waiting, &first);
    return g_drs.server.current == nullptr && messages != 0;
}

void Tick(UNSIGNED) {
    Model& m = g_model;
    // The command is read first, so a move that starts this tick already turns the drum on this
    // tick.
    CommandLook();
    bool motion = CommandQueued();
    if (m.moving) {
        const double left = m.goal - m.position;
        // The last step snaps onto the goal. For example, 30 counts left with a step of 50 lands
        // on the goal and stops.
        if (std::fabs(left) <= std::fabs(m.step)) {
            m.position = m.goal;
            Stop();
        } else {
            m.position += m.step;
        }
        motion = true;
    } else if (m.spinning) {
        m.position += m.step;
        motion = true;
    }
    if (motion)
        DRSTEST_MotionSet(MOTION_COUNT);
    Publish();
    m.track.push_back(Position());
    // The current is recorded only when it differs from the last entry, so each change appears
    // once.
    if (m.currents.empty() || m.currents.back() != g_drs.params.Icts)
        m.currents.push_back(g_drs.params.Icts);
}

} // namespace

void Attach() {
    Model& m = g_model;
    m.track.clear();
    m.currents.assign(1, g_drs.params.Icts);
    m.moving = false;
    m.spinning = false;
    m.limit = 0;
    // The command current at Attach is treated as already seen, so it counts neither as a move nor
    // as a stop.
    m.command = g_drs.server.current;
    m.command_move = false;
    m.moves = 0;
    m.stops = 0;
    m.position = g_drs.servo.position;
    DRSTEST_InitializedSet(1);
    // The timer fires first after one tick and then every tick.
    NU_Create_Timer(&m.timer, "DRUMMDL", Tick, 0, 1, 1, NU_ENABLE_TIMER);
    m.attached = true;
}

void Detach() {
    Model& m = g_model;
    // Returns early when not attached, so a repeated Detach does nothing.
    if (!m.attached)
        return;
    NU_Control_Timer(&m.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&m.timer);
    m.attached = false;
}

void PositionSet(s32 millidegrees) {
    Model& m = g_model;
    m.moving = false;
    m.spinning = false;
    // For example, 90000 millidegrees with 1000 counts gives 250 counts.
    m.position = Wrap(std::round(millidegrees / 360000.0 * Counts()));
    Publish();
    // The servo plans its next move from here.
    g_drs.planner.move_target = Wrap(m.position);
    // Makes the servo pick up the new position.
    g_drs.resync = 1;
    m.track.clear();
}

s32 Position() {
    s32 position = 0;
    DRS_PositionGet(&position);
    return position;
}

bool Moving() {
    return g_model.moving || g_model.spinning;
}

void StepLimitSet(s32 millidegrees) {
    // For example, 3600 millidegrees with 1000 counts caps the step at 10 counts per tick.
    g_model.limit = millidegrees / 360000.0 * Counts();
}

const std::vector<s32>& Track() {
    return g_model.track;
}

void TrackClear() {
    g_model.track.clear();
}

const std::vector<s32>& CurrentRecord() {
    return g_model.currents;
}

u32 Moves() {
    return g_model.moves;
}

u32 Stops() {
    return g_model.stops;
}

void CountsClear() {
    g_model.moves = 0;
    g_model.stops = 0;
}

} // namespace drum_model
