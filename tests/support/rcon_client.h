// A small RCON workstation for tests, fuzzing and benchmarks: builds and frames messages,
// decodes frames, and talks to a firmware over TCP on the loopback address (or through the
// host port's simulated workstation in simulated time).
//
// Its encoder and decoder are written here from the framing rules, independently of the
// firmware's, so that a fault in one is not hidden by the same fault in the other:
//   frame = 0x7E, body with 0x7E and 0x7D sent as 0x7D, byte ^ 0x20, 0x7E
//   body  = [0] 7 + data bytes, [1] 0, [2] destination, [3] source, [4] sequence, [5] type,
//           [6..7] code (big-endian), [8..] data
//
//     rcon_client::Client ws;
//     ws.Connect(port);
//     auto answer = ws.Request(0x000B, {1, 2, 3});   // "Loopback"
//     EXPECT_EQ(answer->data, (Bytes{1, 2, 3}));
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace rcon_client {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFlag = 0x7E;
inline constexpr std::uint8_t kEscape = 0x7D;
inline constexpr std::uint8_t kDevice = 0x40;
inline constexpr std::uint8_t kWorkstation = 0x10;
inline constexpr std::uint8_t kCommand = 1;
inline constexpr std::uint8_t kResponse = 2;
inline constexpr std::uint8_t kUnsolicited = 3;
inline constexpr std::uint8_t kStream = 4;

struct Message {
    std::uint8_t length = 0;
    std::uint8_t destination = 0;
    std::uint8_t source = 0;
    std::uint8_t sequence = 0;
    std::uint8_t type = 0;
    std::uint16_t code = 0;
    Bytes data;
    Bytes body;
};

// A loopback port that nothing listens on right now.
inline std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A message body: the length byte says 7 + data bytes.
inline Bytes Build(std::uint8_t type, std::uint16_t code, std::uint8_t sequence, const Bytes& data,
                   std::uint8_t destination = kDevice, std::uint8_t source = kWorkstation) {
    Bytes body = {static_cast<std::uint8_t>(7 + data.size()),
                  0,
                  destination,
                  source,
                  sequence,
                  type,
                  static_cast<std::uint8_t>(code >> 8),
                  static_cast<std::uint8_t>(code & 0xFF)};
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

inline Bytes Frame(const Bytes& body) {
    Bytes frame = {kFlag};
    for (std::uint8_t b : body) {
        if (b == kFlag || b == kEscape) {
            frame.push_back(kEscape);
            frame.push_back(static_cast<std::uint8_t>(b ^ 0x20));
        } else {
            frame.push_back(b);
        }
    }
    frame.push_back(kFlag);
    return frame;
}

inline Message Parse(const Bytes& body) {
    Message m;
    m.body = body;
    if (body.size() < 8)
        return m;
    m.length = body[0];
    m.destination = body[2];
    m.source = body[3];
    m.sequence = body[4];
    m.type = body[5];
    m.code = static_cast<std::uint16_t>(body[6] << 8 | body[7]);
    m.data.assign(body.begin() + 8, body.end());
    return m;
}

// Frames from a byte stream: a frame lies between an opening and a closing flag; a frame of
// fewer than 8 bytes is no message and its closing flag opens the next one; a frame that grows
// past 255 bytes is dropped up to the next flag.
class Decoder {
  public:
    void Feed(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            Byte(bytes[i]);
    }
    void Feed(const std::string& bytes) {
        Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    void Reset() {
        inside_ = escaped_ = false;
        current_.clear();
    }
    std::deque<Bytes> frames;

  private:
    void Byte(std::uint8_t b) {
        if (!inside_) {
            if (b == kFlag) {
                inside_ = true;
                escaped_ = false;
                current_.clear();
            }
            return;
        }
        if (!escaped_ && b == kFlag) {
            if (current_.size() < 8) {
                current_.clear(); // the flag opens a new frame
                return;
            }
            frames.push_back(current_);
            inside_ = false;
            current_.clear();
            return;
        }
        if (!escaped_ && b == kEscape) {
            escaped_ = true;
            return;
        }
        const std::uint8_t stored = escaped_ ? static_cast<std::uint8_t>(b ^ 0x20) : b;
        escaped_ = false;
        if (current_.size() == 255) {
            inside_ = false; // too long: dropped
            current_.clear();
            return;
        }
        current_.push_back(stored);
    }
    bool inside_ = false;
    bool escaped_ = false;
    Bytes current_;
};

// A workstation on a TCP connection to the loopback address.
class Client {
  public:
    Client() = default;
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connect(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                const int one = 1;
                setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return true;
            }
            close(fd_);
            fd_ = -1;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            usleep(50000);
        }
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool SendRaw(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t r = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            sent += static_cast<std::size_t>(r);
        }
        return true;
    }
    bool Send(const Bytes& body) { return SendRaw(Frame(body)); }

    // The next message from the firmware, or none within the limit (or when it closed).
    std::optional<Message> Next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (decoder_.frames.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            decoder_.Feed(buffer, static_cast<std::size_t>(n));
        }
        Message m = Parse(decoder_.frames.front());
        decoder_.frames.pop_front();
        return m;
    }

    // Sends a command and waits for the response of its sequence number; unsolicited messages
    // that come meanwhile are kept in `unsolicited`.
    std::optional<Message> Request(std::uint16_t code, const Bytes& data = {},
                                   std::uint8_t type = kCommand,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const std::uint8_t sequence = ++sequence_;
        if (!Send(Build(type, code, sequence, data)))
            return std::nullopt;
        for (;;) {
            std::optional<Message> m = Next(limit);
            if (!m)
                return m;
            if (m->type == kUnsolicited) {
                unsolicited.push_back(*m);
                continue;
            }
            if (m->sequence == sequence)
                return m;
        }
    }

    std::deque<Message> unsolicited;

  private:
    int fd_ = -1;
    std::uint8_t sequence_ = 0;
    Decoder decoder_;
};

} // namespace rcon_client
