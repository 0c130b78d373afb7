// The simulated stepper board: register store, controller status word and
// motion timing in simulated time.

#include "support/stepper_board.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "board/sif/sif.h"
#include "board/smc/smc.h"
#include "host/kernel.h"

namespace stepper_board {
namespace {

constexpr double RAW_TO_VELOCITY = 0.09155413138017854;
// Each motor owns a block of BLOCK_BYTES register addresses, and an address's offset within its
// block picks the register: 0x70A and 0x72A both have offset 10.
constexpr u16 BLOCK_BYTES = 0x20;

// State of one motor block, created with these defaults the first time a map lookup touches its
// key.
struct Motor {
    u16 board = 0;
    u16 base = 0;
    // The status word lives here, not in the register store; Read and Get of the status offset
    // return this field.
    u32 status = SMC_STATUS_ENABLED;
    u32 mode_word = SMC_WORD_NORMAL_MODE;
    u32 move_word = 0; // 18 relative, 19 absolute
    // Each relative move and each velocity-mode go reads this to choose its direction.
    bool away = true;
    // The timer is created on the first Arm only and then reused for every later move of this
    // motor.
    bool timer_made = false;
    NU_TIMER timer{};
    // Done copies end_position into the position register and ORs end_status_bits into the status
    // word.
    s32 end_position = 0;
    u32 end_status_bits = 0;
    std::string commands;
    s32 miss_steps = 0; // the next `misses` moves end this far past their target
    u32 misses = 0;
    // Tracked motors show their position during a move and stop where they
    // are.
    bool track = false;
    s32 start_position = 0;
    UNSIGNED start_tick = 0;
    // Zero means the move has no timed end, so Now shows the registered position.
    UNSIGNED duration = 0;
};

// Unwritten addresses read as 0, because operator[] inserts a zero entry.
std::map<std::pair<u16, u16>, u32> g_registers;
// 8-byte transfers are kept apart from the 4-byte store, so one address can hold a value in each.
std::map<std::pair<u16, u16>, std::pair<u32, u32>> g_wide;
std::map<UNSIGNED, Motor> g_motors; // by board << 16 | base
// When nonzero, every Read and Write returns this code before touching any store.
u16 g_failure = 0;

// Board in the high half, base in the low half: board 0x30, base 0x720 gives 0x300720.
UNSIGNED Key(u16 board, u16 base) {
    return static_cast<UNSIGNED>(board) << 16 | base;
}

// Little-endian: bytes {0x78, 0x56, 0x34, 0x12} give 0x12345678; Bytes is the inverse.
u32 Value(const u8* data) {
    return static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8 |
           static_cast<u32>(data[2]) << 16 | static_cast<u32>(data[3]) << 24;
}

void Bytes(u32 value, u8* data) {
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<u8>(value >> (8 * i));
    }
}

// Any address from 0x720 up belongs to the second block and any lower one to the first. The motor
// is created on first use, and its board and base are stamped so that Reg and Key can find it
// again.
Motor& MotorOf(u16 board, u16 address) {
    const u16 base = address >= 0x720 ? 0x720 : 0x700;
    Motor& motor = g_motors[Key(board, base)];
    motor.board = board;
    motor.base = base;
    return motor;
}

u32 Reg(const Motor& motor, u16 offset) {
    return g_registers[{motor.board, static_cast<u16>(motor.base + offset)}];
}

// The move is over: position, status, and the unsolicited status message.
void Done(UNSIGNED key) {
    // Looked up by key because the timer passes only the key; std::map references stay valid, so
    // the motor is the one Arm saw.
    Motor& motor = g_motors[key];
    g_registers[{motor.board, static_cast<u16>(motor.base + SMC_REG_POSITION)}] =
        static_cast<u32>(motor.end_position);
    // AT_HOME is cleared for every move and set again only by a home, which puts
    // SMC_STATUS_AT_HOME in end_status_bits.
    motor.status = (motor.status & ~(SMC_STATUS_RUNNING | SMC_STATUS_AT_HOME)) | SMC_STATUS_DONE |
                   motor.end_status_bits;
    u8 data[4];
    Bytes(motor.status, data);
    SconMessage message{motor.board, static_cast<u16>(motor.base + SMC_REG_STATUS), 4, data};
    // The status goes out as if the board had written it to its own status register.
    SIF_HooksGet()->unsolicited(&message, SIF_KIND_UNSOLICITED);
}

// Where a tracked motor stands now: on its way from the start to the end
// position in proportion to the time elapsed.
s32 Now(const Motor& motor) {
    const s32 registered = static_cast<s32>(Reg(motor, SMC_REG_POSITION));
    if (!motor.track || (motor.status & SMC_STATUS_RUNNING) == 0 || motor.duration == 0) {
        return registered;
    }
    // Example: start 0, end 1000, duration 200 ticks, 50 ticks elapsed gives part 0.25 and
    // position 250; past the duration, part stays at 1.
    const double elapsed = static_cast<double>(NU_Retrieve_Clock() - motor.start_tick);
    const double part = std::min(1.0, elapsed / static_cast<double>(motor.duration));
    return motor.start_position +
           static_cast<s32>(std::lround((motor.end_position - motor.start_position) * part));
}

// Timer expiration routine; the timer's id is the motor's key.
void Expired(UNSIGNED key) {
    Done(key);
}

void Arm(Motor& motor, UNSIGNED ticks) {
    const UNSIGNED key = Key(motor.board, motor.base);
    motor.start_tick = NU_Retrieve_Clock();
    // At least one tick, so Now never divides by zero for an armed move.
    motor.duration = std::max<UNSIGNED>(1, ticks);
    if (!motor.timer_made) {
        NU_Create_Timer(&motor.timer, "STPSIM", Expired, key, 1, 0, NU_DISABLE_TIMER);
        motor.timer_made = true;
    }
    // Disabling before the reset replaces any pending expiry, so a stop during a move ends it a
    // tick from now instead of at the move's old end.
    NU_Control_Timer(&motor.timer, NU_DISABLE_TIMER);
    NU_Reset_Timer(&motor.timer, Expired, std::max<UNSIGNED>(1, ticks), 0, NU_ENABLE_TIMER);
}

// Ticks for a move: steps divided by the scaled velocity, times 20, rounded up. Example: 1000
// steps at raw velocity 100 gives 1000 / 9.1554 × 20 ≈ 2184.5, so 2185 ticks. A zero raw velocity
// takes 1 tick.
UNSIGNED TicksFor(u32 steps, u32 raw_velocity) {
    const double velocity = raw_velocity * RAW_TO_VELOCITY;
    if (velocity <= 0) {
        return 1;
    }
    return static_cast<UNSIGNED>(std::ceil(steps / velocity * 20.0));
}

// The position register keeps the start until Done writes the end, so an untracked motor reads its
// old position for the whole move.
void Go(Motor& motor) {
    const s32 position = static_cast<s32>(Reg(motor, SMC_REG_POSITION));
    motor.start_position = position;
    motor.duration = 0;
    motor.status = (motor.status & ~SMC_STATUS_DONE) | SMC_STATUS_RUNNING;
    motor.end_status_bits = 0;
    // Only velocity mode is special; normal and follow modes both make the positional move below.
    if (motor.mode_word == SMC_WORD_VELOCITY_MODE) {
        if (!motor.away) { // a home: runs to the home sensor at position 0
            motor.end_position = 0;
            // A motor that lost steps finds the sensor off its zero.
            if (motor.misses > 0) {
                --motor.misses;
                motor.end_position = motor.miss_steps;
            }
            motor.end_status_bits = SMC_STATUS_AT_HOME;
            Arm(motor,
                TicksFor(static_cast<u32>(std::abs(position)), Reg(motor, SMC_REG_VELOCITY)));
        }
        // Without Arm, duration stays 0 and no Done comes, so the motor reports RUNNING until a
        // stop or halt.
        return; // a run away from home goes on until a stop
    }
    u32 steps = 0;
    // A move_word still 0 (neither word received) takes the relative branch.
    if (motor.move_word == SMC_WORD_ABSOLUTE) {
        motor.end_position = static_cast<s32>(Reg(motor, SMC_REG_TARGET));
        steps = static_cast<u32>(std::abs(motor.end_position - position));
    } else {
        steps = Reg(motor, SMC_REG_STEPS);
        // Example: position 100, 50 steps towards home gives end position 50.
        motor.end_position = position + (motor.away ? 1 : -1) * static_cast<s32>(steps);
    }
    // The miss is added after the steps are counted, so the move's time covers only the intended
    // distance.
    if (motor.misses > 0) {
        --motor.misses;
        motor.end_position += motor.miss_steps;
    }
    Arm(motor, TicksFor(steps, Reg(motor, SMC_REG_MAX_VELOCITY)));
}

void Command(Motor& motor, u32 word) {
    // Words are kept in decimal and separated by single spaces, for CommandsOf.
    motor.commands += (motor.commands.empty() ? "" : " ") + std::to_string(word);
    switch (word) {
    case SMC_WORD_GO:
        Go(motor);
        break;
    case SMC_WORD_STOP:
    case SMC_WORD_HALT:
        // An untracked motor's Now is its registered start, so a stop leaves it where the move
        // began. A velocity run has no timed end, so Now also gives its registered position. Done
        // then follows one tick later.
        if ((motor.status & SMC_STATUS_RUNNING) != 0) {
            motor.end_position = Now(motor);
            motor.start_position = motor.end_position;
            Arm(motor, 1);
        }
        break;
    case SMC_WORD_RELATIVE:
    case SMC_WORD_ABSOLUTE:
        motor.move_word = word;
        motor.status = (motor.status & ~SMC_STATUS_ABSOLUTE) |
                       (word == SMC_WORD_ABSOLUTE ? SMC_STATUS_ABSOLUTE : 0);
        break;
    case SMC_WORD_FULL_CURRENT:
    case SMC_WORD_HALF_CURRENT:
    case SMC_WORD_ZERO_CURRENT:
        // Clears the two-bit current field and stores the word's distance below
        // SMC_WORD_ZERO_CURRENT, so zero current stores 0.
        motor.status = (motor.status & ~(3u << SMC_STATUS_CURRENT_SHIFT)) |
                       ((SMC_WORD_ZERO_CURRENT - word) << SMC_STATUS_CURRENT_SHIFT);
        break;
    case SMC_WORD_TOWARDS_HOME:
    case SMC_WORD_AWAY_FROM_HOME:
        motor.away = word == SMC_WORD_AWAY_FROM_HOME;
        motor.status = (motor.status & ~SMC_STATUS_AWAY) | (motor.away ? SMC_STATUS_AWAY : 0);
        break;
    case SMC_WORD_NORMAL_MODE:
    case SMC_WORD_VELOCITY_MODE:
    case SMC_WORD_FOLLOW_MODE:
        motor.mode_word = word;
        motor.status = (motor.status & ~(SMC_STATUS_FOLLOW | SMC_STATUS_HOST_VELOCITY)) |
                       (word == SMC_WORD_FOLLOW_MODE ? SMC_STATUS_FOLLOW : 0) |
                       (word == SMC_WORD_VELOCITY_MODE ? SMC_STATUS_HOST_VELOCITY : 0);
        break;
    case SMC_WORD_DIRECTION_MODE_0:
    case SMC_WORD_DIRECTION_MODE_1:
        // Either word sets DIRECTION_SET; only mode 1 also sets DIRECTION_MODE.
        motor.status = (motor.status & ~SMC_STATUS_DIRECTION_MODE) | SMC_STATUS_DIRECTION_SET |
                       (word == SMC_WORD_DIRECTION_MODE_1 ? SMC_STATUS_DIRECTION_MODE : 0);
        break;
    case SMC_WORD_UNSOLICITED_MODE:
        motor.status |= SMC_STATUS_UNSOLICITED;
        break;
    case SMC_WORD_POLLED_MODE:
        motor.status &= ~SMC_STATUS_UNSOLICITED;
        break;
    default:
        break;
    }
}

u16 Write(const SconMessage* message) {
    if (g_failure != 0) {
        return g_failure;
    }
    const u16 offset = message->register_address % BLOCK_BYTES;
    // Wide writes never reach a motor, even at a command offset.
    if (message->length == 8) {
        g_wide[{message->board_id, message->register_address}] = {Value(message->data),
                                                                  Value(message->data + 4)};
        return 0;
    }
    const u32 value = Value(message->data);
    // A command word is acted on and not stored, so the store never holds it.
    if (message->register_address >= 0x700 && offset == SMC_REG_COMMAND) {
        Command(MotorOf(message->board_id, message->register_address), value);
        return 0;
    }
    if (message->register_address >= 0x700 && offset == SMC_REG_GAIN) {
        // The gain value is still stored below; the status only records that a gain arrived.
        MotorOf(message->board_id, message->register_address).status |= SMC_STATUS_GAIN_SET;
    }
    // A write to the status offset lands here, but Read and Get return the motor's status field
    // instead.
    g_registers[{message->board_id, message->register_address}] = value;
    return 0;
}

u16 Read(SconMessage* message) {
    if (g_failure != 0) {
        return g_failure;
    }
    const u16 offset = message->register_address % BLOCK_BYTES;
    if (message->length == 8) {
        // A wide address never written reads as two zero words.
        const auto entry = g_wide[{message->board_id, message->register_address}];
        Bytes(entry.first, message->data);
        Bytes(entry.second, message->data + 4);
        return 0;
    }
    u32 value = g_registers[{message->board_id, message->register_address}];
    if (message->register_address >= 0x700 && offset == SMC_REG_COMMAND) {
        value = 0;
    } else if (message->register_address >= 0x700 && offset == SMC_REG_STATUS) {
        value = MotorOf(message->board_id, message->register_address).status;
    } else if (message->register_address >= 0x700 && offset == SMC_REG_POSITION) {
        // A tracked motor in motion reads its interpolated position here, not the stored register.
        value = static_cast<u32>(Now(MotorOf(message->board_id, message->register_address)));
    }
    Bytes(value, message->data);
    return 0;
}

// Write and Read handed to the stepper component as its register access.
constexpr SmcRegisterAccess ACCESS = {Write, Read};

} // namespace

void Attach() {
    SMC_RegisterAccessSet(&ACCESS);
}

void Detach() {
    // nullptr removes the simulated board from the component's register access.
    SMC_RegisterAccessSet(nullptr);
}

// Only the status offset is redirected; the position comes from the register store, not from Now.
u32 Get(u16 board, u16 address) {
    if (address >= 0x700 && address % BLOCK_BYTES == SMC_REG_STATUS) {
        return MotorOf(board, address).status;
    }
    return g_registers[{board, address}];
}

void Set(u16 board, u16 address, u32 value) {
    if (address >= 0x700 && address % BLOCK_BYTES == SMC_REG_STATUS) {
        // Replaces the whole status word, including RUNNING and DONE.
        MotorOf(board, address).status = value;
        return;
    }
    g_registers[{board, address}] = value;
}

// Keyed directly, so register_base must be exactly 0x700 or 0x720; any other value makes an empty
// motor. The pointer stays valid only until that motor's next command word is appended.
const char* CommandsOf(u16 board, u16 register_base) {
    return g_motors[Key(board, register_base)].commands.c_str();
}

void FailureSet(u16 code) {
    g_failure = code;
}

void TrackSet(u16 board, u16 register_base, bool on) {
    MotorOf(board, register_base).track = on;
}

s32 PositionNow(u16 board, u16 register_base) {
    return Now(MotorOf(board, register_base));
}

s64 TravelNow(u16 board, u16 register_base) {
    const Motor& motor = MotorOf(board, register_base);
    const u32 divisor = Reg(motor, SMC_REG_MICRO_DIVISOR);
    // A divisor of 0 counts as 1. Example: position 250 at divisor 8 gives 2000.
    return static_cast<s64>(Now(motor)) * (divisor == 0 ? 1 : divisor);
}

// Each go decrements moves; a home uses steps as its end position rather than adding them.
void MissSet(u16 board, u16 register_base, s32 steps, u32 moves) {
    Motor& motor = MotorOf(board, register_base);
    motor.miss_steps = steps;
    motor.misses = moves;
}

} // namespace stepper_board
