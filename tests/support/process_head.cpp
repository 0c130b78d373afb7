// The scripted head for the firmware process: see process_head.h.

#include "support/process_head.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace scripted_head {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A tick of the firmware and some: what "later" means for the head.
constexpr auto kLater = 120ms;
// While the firmware has sent no data frame, a break and the first status are repeated at this
// interval.
constexpr auto kBreakRetry = 3s;

} // namespace

// The firmware's side is held open here so Loop can read and change its terminal settings; the
// callbacks give the P0Head its way to send frames, queue actions and send breaks.
ProcessHead::ProcessHead(P0Head& p0) : p0_(p0) {
    if (!pty_.path.empty()) {
        slave_ = open(pty_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    p0_.send = [this](u8 channel, const std::string& packet) { Send(channel, packet); };
    p0_.later = [this](std::function<void()> action) {
        later_.emplace_back(Clock::now() + kLater, std::move(action));
    };
    p0_.brk = [this] {
        // The break is written already marked, as the terminal itself would mark it with PARMRK.
        later_.emplace_back(Clock::now() + kLater,
                            [this] { Write(std::string("\xFF\x00\x00", 3)); });
    };
}

ProcessHead::~ProcessHead() {
    Stop();
    if (slave_ >= 0) {
        close(slave_);
    }
}

void ProcessHead::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void ProcessHead::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

// What the head sends, with the line's marking: a 0xFF byte goes twice.
void ProcessHead::Send(u8 channel, const std::string& data) {
    // The head's bit flips for each new frame, so starting from 1 the first frame on a channel
    // carries 0.
    my_seq_[channel] ^= 1;
    const std::string frame = Encode(channel, my_seq_[channel], last_seq_[channel], data);
    std::string marked;
    // A data 0xFF is doubled so the firmware's marking reader cannot take it as the start of a
    // break.
    for (char c : frame) {
        marked += c;
        if (c == '\xFF') {
            marked += c;
        }
    }
    Write(marked);
}

void ProcessHead::Write(const std::string& bytes) {
    std::size_t done = 0;
    // A write that takes nothing waits 1 ms and retries; Stop ends it with bytes left unsent.
    while (done < bytes.size() && !stop_) {
        const ssize_t n = write(pty_.master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
}

void ProcessHead::Decode() {
    Frame frame;
    while (TakeFrame(pending_, &frame)) {
        const u8 channel = frame.channel;
        // Frames without data are acknowledgements: they change no sequence bit and get no answer.
        if (frame.data.empty()) {
            continue;
        }
        // A frame with the last seen bit is a resend: acknowledged again, not counted or handed
        // on; as last_seq_ starts at 1, a first frame with bit 1 counts as a resend.
        const bool repeat = frame.seq == last_seq_[channel];
        last_seq_[channel] = frame.seq;
        // The acknowledgement alone, with the head's own sequence bit unchanged.
        Write(Encode(channel, my_seq_[channel], last_seq_[channel], ""));
        if (!repeat) {
            ++taken_;
            // Only channel 0 carries requests for the P0Head.
            if (channel == 0) {
                p0_.Request(frame.data);
            }
        }
    }
}

void ProcessHead::Loop() {
    // Wait for the firmware to set its side up, then take the marking over.
    while (!stop_) {
        termios t{};
        if (slave_ >= 0 && tcgetattr(slave_, &t) == 0 && (t.c_iflag & PARMRK) != 0) {
            t.c_iflag &= ~static_cast<tcflag_t>(PARMRK);
            tcsetattr(slave_, TCSANOW, &t);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    auto next_break = Clock::now();
    while (!stop_) {
        // next_break starts at now, so the first break goes out at once.
        if (taken_ == 0 && Clock::now() >= next_break) {
            Write(std::string("\xFF\x00\x00", 3));
            p0_.later([this] { p0_.Unsolicited(1, std::string(2, '\0')); });
            next_break = Clock::now() + kBreakRetry;
        }
        pollfd in = {pty_.master, POLLIN, 0};
        if (poll(&in, 1, 5) == 1 && (in.revents & POLLIN) != 0) {
            char buffer[512];
            const ssize_t n = read(pty_.master, buffer, sizeof buffer);
            if (n > 0) {
                pending_.append(buffer, static_cast<std::size_t>(n));
                Decode();
            }
        }
        const auto now = Clock::now();
        // Due actions are moved out first, since running one may queue another and grow later_
        // under the loop.
        std::vector<std::function<void()>> due;
        for (auto it = later_.begin(); it != later_.end();) {
            if (it->first <= now) {
                due.push_back(std::move(it->second));
                it = later_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& action : due) {
            action();
        }
    }
}

} // namespace scripted_head
