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

#include <cerrno>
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

// A loopback socket bound to a port of the host's choosing, held until the caller closes it (no
// other process can take the port meanwhile); -1 when it cannot be had. The port in *port.
inline int BoundSocket(std::uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// A loopback port that nothing listens on right now.
inline std::uint16_t FreePort() {
    std::uint16_t port = 0;
    const int fd = BoundSocket(&port);
    if (fd >= 0)
        close(fd);
    return port;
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

// ---- Commands, parameter lists and status records -----------------------------------------------

// Command codes of the image, flush, latch and device-query commands.
inline constexpr std::uint16_t kAbort = 0x0002;
inline constexpr std::uint16_t kQueryStatus = 0x0004;
inline constexpr std::uint16_t kQueryMedia2 = 0x0005;
inline constexpr std::uint16_t kQueryGeometry = 0x0006;
inline constexpr std::uint16_t kQueryResolution = 0x0008;
inline constexpr std::uint16_t kFlushStart = 0x0011;
inline constexpr std::uint16_t kFlushEnd = 0x0012;
inline constexpr std::uint16_t kQueryStatDataTypes = 0x0018;
inline constexpr std::uint16_t kImgStart = 0x0500;
inline constexpr std::uint16_t kImgEnd = 0x0501;
inline constexpr std::uint16_t kImgParams = 0x0502;
inline constexpr std::uint16_t kImgCancel = 0x0503;
inline constexpr std::uint16_t kQueryImgErr = 0x0514;
inline constexpr std::uint16_t kQueryImgAvail = 0x0519;
inline constexpr std::uint16_t kLatchInit = 0x0525;
inline constexpr std::uint16_t kQueryError = 0x0526;
inline constexpr std::uint16_t kGroupStart = 0x0529;
inline constexpr std::uint16_t kGroupEnd = 0x052A;
inline constexpr std::uint16_t kQueryMultiple = 0x0536;
inline constexpr std::uint16_t kQueryGroupAvail = 0x0538;
inline constexpr std::uint16_t kQueryStacks = 0x0537;

// The product's commands: options, doors, head, plate bays, properties and media data blocks.
inline constexpr std::uint16_t kQueryHead = 0x0007;
inline constexpr std::uint16_t kQueryOptions = 0x0512;
inline constexpr std::uint16_t kUnlock = 0x0518;
inline constexpr std::uint16_t kLock = 0x054A;
inline constexpr std::uint16_t kBayOpenStart = 0x050C;
inline constexpr std::uint16_t kBayOpenEnd = 0x050D;
inline constexpr std::uint16_t kBayOnline = 0x050E;
inline constexpr std::uint16_t kBayOffline = 0x050F;
inline constexpr std::uint16_t kBayConfigSet = 0x0510;
inline constexpr std::uint16_t kBayConfigGet = 0x0511;
inline constexpr std::uint16_t kPropertySet = 0x0539;
inline constexpr std::uint16_t kPropertyGet = 0x053A;
inline constexpr std::uint16_t kMediaDataRead = 0x0542;
inline constexpr std::uint16_t kMediaDataWrite = 0x0543;
inline constexpr std::uint16_t kPromptPress = 0x0516;
inline constexpr std::uint16_t kDrumInit = 0x051D;
inline constexpr std::uint16_t kDrumMove = 0x051E;
inline constexpr std::uint16_t kDrumSpin = 0x051F;
inline constexpr std::uint16_t kDrumStop = 0x0520;
inline constexpr std::uint16_t kDrumIdle = 0x0521;
inline constexpr std::uint16_t kDrumCmdEnd = 0x0522;
inline constexpr std::uint16_t kCarMove = 0x0014;
inline constexpr std::uint16_t kCarHome = 0x0523;
inline constexpr std::uint16_t kCarAway = 0x0524;
inline constexpr std::uint16_t kCarMoveEnd = 0x0015;
inline constexpr std::uint16_t kMediaLoadStart = 0x053B;
inline constexpr std::uint16_t kMediaLoadEnd = 0x053C;
inline constexpr std::uint16_t kMediaUnloadStart = 0x053D;
inline constexpr std::uint16_t kMediaUnloadEnd = 0x053E;
inline constexpr std::uint16_t kPlotStart = 0x053F;
inline constexpr std::uint16_t kPlotEnd = 0x0540;
inline constexpr std::uint16_t kSrMeasureStart = 0x0548;
inline constexpr std::uint16_t kSrMeasureEnd = 0x0549;

// Unsolicited status codes.
inline constexpr std::uint16_t kStatusSystem = 1;
inline constexpr std::uint16_t kStatusImage = 256;
inline constexpr std::uint16_t kStatusFlush = 257;
inline constexpr std::uint16_t kStatusLatch = 261;
inline constexpr std::uint16_t kStatusBay = 259;
inline constexpr std::uint16_t kStatusPrompts = 260;
inline constexpr std::uint16_t kStatusCarriage = 4;
inline constexpr std::uint16_t kStatusDrum = 5;
inline constexpr std::uint16_t kStatusDrumPosition = 262;
inline constexpr std::uint16_t kStatusMedia = 267;
inline constexpr std::uint16_t kStatusService = 268;
inline constexpr std::uint16_t kStatusReflectivity = 269;

inline void PutBE(Bytes& out, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = bytes; i > 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

inline Bytes U16(std::uint16_t value) {
    Bytes out;
    PutBE(out, value, 2);
    return out;
}

// Reads big-endian fields from received data; a read past the end fails and leaves ok() false.
class Reader {
  public:
    explicit Reader(const Bytes& data) : data_(data) {}
    std::uint32_t Take(std::size_t bytes) {
        if (!ok_ || bytes > data_.size() - at_) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = value << 8 | data_[at_++];
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
    std::uint32_t U32() { return Take(4); }
    bool ok() const { return ok_; }
    bool end() const { return at_ == data_.size(); }

  private:
    const Bytes& data_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Format (a), the image parameter list: entries {u8 id, u8 length, value big-endian}. `length`
// may be any value (0 or 5 make malformed entries); the value takes `length` bytes.
struct ParamA {
    std::uint8_t id;
    std::uint8_t length;
    std::uint32_t value;
};

inline Bytes ParamListA(const std::vector<ParamA>& entries) {
    Bytes out;
    for (const ParamA& e : entries) {
        out.push_back(e.id);
        out.push_back(e.length);
        PutBE(out, e.length <= 4 ? e.value : 0, e.length);
    }
    return out;
}

// Format (b), the property, media, plot and SR lists: entries {u16 id, u8 length, value},
// ended by an entry with id 0 unless `terminated` is false.
struct ParamB {
    std::uint16_t id;
    Bytes value;
};

inline Bytes ParamListB(const std::vector<ParamB>& entries, bool terminated = true) {
    Bytes out;
    for (const ParamB& e : entries) {
        PutBE(out, e.id, 2);
        out.push_back(static_cast<std::uint8_t>(e.value.size()));
        out.insert(out.end(), e.value.begin(), e.value.end());
    }
    if (terminated)
        PutBE(out, 0, 2);
    return out;
}

// Reads a format-(b) list up to its end entry or the end of the data; none when an entry runs
// past the data.
inline std::optional<std::vector<ParamB>> ParseParamListB(const Bytes& data) {
    std::vector<ParamB> entries;
    std::size_t at = 0;
    while (at + 3 <= data.size()) {
        const std::uint16_t id = static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
        if (id == 0)
            return entries;
        const std::size_t length = data[at + 2];
        if (at + 3 + length > data.size())
            return std::nullopt;
        entries.push_back({id, Bytes(data.begin() + at + 3, data.begin() + at + 3 + length)});
        at += 3 + length;
    }
    return entries;
}

// The header before the data: the offsets of the lists count from the message's first byte.
inline constexpr std::uint8_t kHeaderBytes = 8;

// Places `list` at `offset` from the start of the message, after the fixed `fields`; a gap
// between them is zero-filled. An offset inside the fields puts the list right after them.
inline Bytes WithListAt(Bytes fields, const Bytes& list, std::size_t offset) {
    const std::size_t at = offset > kHeaderBytes ? offset - kHeaderBytes : 0;
    if (fields.size() < at)
        fields.resize(at, 0);
    fields.insert(fields.end(), list.begin(), list.end());
    return fields;
}

// "Img Start": image id, status interval (s), then `count` format-(a) entries at `offset` (by
// default right after the fixed fields, at 13).
inline Bytes ImgStartData(std::uint16_t image_id, std::uint8_t interval,
                          const std::vector<ParamA>& entries, int count = -1, int offset = -1) {
    const std::uint8_t n = static_cast<std::uint8_t>(count < 0 ? entries.size() : count);
    const std::uint8_t at = static_cast<std::uint8_t>(offset < 0 ? kHeaderBytes + 5 : offset);
    Bytes fields = U16(image_id);
    fields.push_back(interval);
    fields.push_back(n);
    fields.push_back(at);
    return WithListAt(fields, ParamListA(entries), at);
}

// "Img Params": image id, then `count` entries at `offset` (by default 12).
inline Bytes ImgParamsData(std::uint16_t image_id, const std::vector<ParamA>& entries,
                           int count = -1, int offset = -1) {
    const std::uint8_t n = static_cast<std::uint8_t>(count < 0 ? entries.size() : count);
    const std::uint8_t at = static_cast<std::uint8_t>(offset < 0 ? kHeaderBytes + 4 : offset);
    Bytes fields = U16(image_id);
    fields.push_back(n);
    fields.push_back(at);
    return WithListAt(fields, ParamListA(entries), at);
}

// "Group Start": group id, then entries {u16 image id, u8 head, u8 plate} of `entry_size` bytes
// (4, or padded) at `offset` (by default 13).
struct GroupEntry {
    std::uint16_t image_id;
    std::uint8_t head;
    std::uint8_t plate;
};

inline Bytes GroupStartData(std::uint16_t group_id, const std::vector<GroupEntry>& entries,
                            int count = -1, std::uint8_t entry_size = 4, int offset = -1) {
    const std::uint8_t n = static_cast<std::uint8_t>(count < 0 ? entries.size() : count);
    const std::uint8_t at = static_cast<std::uint8_t>(offset < 0 ? kHeaderBytes + 5 : offset);
    Bytes list;
    for (const GroupEntry& e : entries) {
        Bytes one = U16(e.image_id);
        one.push_back(e.head);
        one.push_back(e.plate);
        one.resize(entry_size, 0);
        list.insert(list.end(), one.begin(), one.end());
    }
    Bytes fields = U16(group_id);
    fields.push_back(n);
    fields.push_back(entry_size);
    fields.push_back(at);
    return WithListAt(fields, list, at);
}

// "Query Status" for a code, with the code's own arguments.
inline Bytes QueryStatusData(std::uint16_t code, const Bytes& arguments = {}) {
    Bytes out = U16(code);
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
}

// "Latch Init.": latch, sensor, position source (1 carriage, 2 drum), enable and edge flags.
inline Bytes LatchInitData(std::uint8_t latch, std::uint16_t sensor, std::uint8_t source,
                           bool enable, bool rising = false) {
    Bytes out = {latch};
    PutBE(out, sensor, 2);
    out.push_back(source);
    out.push_back(static_cast<std::uint8_t>((enable ? 1 : 0) | (rising ? 2 : 0)));
    return out;
}

// "Property Get" / "Property Set": entries 16 (id), 17 (index, when given) and 18 (value).
inline Bytes PropertyData(std::uint32_t id, std::optional<std::int32_t> index = std::nullopt,
                          std::optional<std::string> value = std::nullopt) {
    std::vector<ParamB> entries;
    Bytes id_bytes;
    PutBE(id_bytes, id, 4);
    entries.push_back({16, id_bytes});
    if (index) {
        Bytes index_bytes;
        PutBE(index_bytes, static_cast<std::uint32_t>(*index), 4);
        entries.push_back({17, index_bytes});
    }
    if (value)
        entries.push_back({18, Bytes(value->begin(), value->end())});
    return ParamListB(entries);
}

// The text of a "Property Get" answer (length byte, characters); none unless it is well formed.
inline std::optional<std::string> ParsePropertyText(const Bytes& data) {
    if (data.empty() || data[0] + 1u != data.size())
        return std::nullopt;
    return std::string(data.begin() + 1, data.end());
}

// "Media Data Read": MIMID, address.
inline Bytes MediaDataReadData(std::uint16_t mimid, std::uint32_t address) {
    Bytes out;
    PutBE(out, mimid, 2);
    PutBE(out, address, 4);
    return out;
}

struct MediaDataChunk {
    std::uint32_t chunk_length, block_length;
    Bytes chunk;
};

// A "Media Data Read" answer: chunk length, block length, 10, then the chunk.
inline std::optional<MediaDataChunk> ParseMediaDataChunk(const Bytes& data) {
    Reader r(data);
    MediaDataChunk c{r.U32(), r.U32(), {}};
    const std::uint16_t offset = r.U16();
    if (!r.ok() || offset != 10 || data.size() != 10u + c.chunk_length)
        return std::nullopt;
    c.chunk.assign(data.begin() + 10, data.end());
    return c;
}

// "Media Data Write": MIMID, address, chunk length, block length, the chunk's offset from the
// message's first byte (by default right after these fields, 24), then the chunk there.
inline Bytes MediaDataWriteData(std::uint16_t mimid, std::uint32_t address,
                                std::uint32_t block_length, const Bytes& chunk, int offset = -1,
                                int chunk_length = -1) {
    const std::size_t at = offset < 0 ? kHeaderBytes + 16 : static_cast<std::size_t>(offset);
    Bytes out;
    PutBE(out, mimid, 2);
    PutBE(out, address, 4);
    PutBE(out, chunk_length < 0 ? chunk.size() : static_cast<std::uint32_t>(chunk_length), 4);
    PutBE(out, block_length, 4);
    PutBE(out, at, 2);
    return WithListAt(out, chunk, at);
}

// Status records, unsolicited or answered to "Query Status"; none unless the size is exact.
struct ImageStatus {
    std::uint16_t image_id, status, gui;
    std::uint8_t percent, flags;
    std::uint32_t retrace;
};

inline std::optional<ImageStatus> ParseImageStatus(const Bytes& data) {
    Reader r(data);
    ImageStatus s{r.U16(), r.U16(), r.U16(), r.U8(), r.U8(), r.U32()};
    return r.ok() && r.end() ? std::optional(s) : std::nullopt;
}

struct FlushStatus {
    std::uint8_t status;
    std::uint16_t gui;
};

inline std::optional<FlushStatus> ParseFlushStatus(const Bytes& data) {
    Reader r(data);
    FlushStatus s{r.U8(), r.U16()};
    return r.ok() && r.end() ? std::optional(s) : std::nullopt;
}

struct LatchStatus {
    std::uint8_t latch, state;
    std::int32_t position;
};

inline std::optional<LatchStatus> ParseLatchStatus(const Bytes& data) {
    Reader r(data);
    LatchStatus s{r.U8(), r.U8(), static_cast<std::int32_t>(r.U32())};
    return r.ok() && r.end() ? std::optional(s) : std::nullopt;
}

// SR Measure Start: option bits (1: find the edge first) and the main- and sub-scan offsets in
// microns, each entry only when given.
inline Bytes SrMeasureStartData(std::optional<std::uint32_t> options,
                                std::optional<std::int32_t> mscan_offset = std::nullopt,
                                std::optional<std::int32_t> sscan_offset = std::nullopt) {
    std::vector<ParamB> entries;
    auto add = [&entries](std::uint16_t id, std::uint32_t value, std::size_t bytes) {
        Bytes b;
        PutBE(b, value, bytes);
        entries.push_back({id, b});
    };
    if (options)
        add(32, *options, 2);
    if (mscan_offset)
        add(8, static_cast<std::uint32_t>(*mscan_offset), 4);
    if (sscan_offset)
        add(9, static_cast<std::uint32_t>(*sscan_offset), 4);
    return ParamListB(entries);
}

// The reflectivity record: state 1 Ready .. 5 Complete, 6 Error; when complete, the value as
// text with three decimals ("0.451").
struct ReflectivityStatus {
    std::uint16_t state;
    std::string value;
};

inline std::optional<ReflectivityStatus> ParseReflectivityStatus(const Bytes& data) {
    Reader r(data);
    ReflectivityStatus s{r.U16(), {}};
    if (!r.ok())
        return std::nullopt;
    if (data.size() > 2) {
        const std::size_t length = r.U8();
        if (!r.ok() || data.size() != 3 + length)
            return std::nullopt;
        s.value.assign(data.begin() + 3, data.end());
        return s;
    }
    return r.end() ? std::optional(s) : std::nullopt;
}

// The service move record: the RCON service state, 1 READY .. 5 ERROR.
inline std::optional<std::uint16_t> ParseServiceStatus(const Bytes& data) {
    Reader r(data);
    const std::uint16_t state = r.U16();
    return r.ok() && r.end() ? std::optional(state) : std::nullopt;
}

inline std::optional<std::uint8_t> ParseSystemStatus(const Bytes& data) {
    return data.size() == 1 ? std::optional(data[0]) : std::nullopt;
}

// A workstation on a TCP connection, to the loopback address unless another is given.
class Client {
  public:
    Client() = default;
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Tries until `limit` has passed (a firmware just started may not listen yet); a limit of 0
    // tries once. `host` is an IPv4 address in host byte order (the loopback address unless
    // given).
    bool Connect(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10),
                 std::uint32_t host = INADDR_LOOPBACK) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        closed_ = false;
        connect_error_ = 0;
        for (;;) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(host);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                const int one = 1;
                setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return true;
            }
            connect_error_ = errno;
            close(fd_);
            fd_ = -1;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            usleep(50000);
        }
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // The error (errno) of the last attempt of a Connect that failed.
    int ConnectError() const { return connect_error_; }
    // Whether the firmware closed the connection (seen by Next).
    bool Closed() const { return closed_; }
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

    // The next message from the firmware, or none within the limit (or when it closed: then
    // Closed() says so).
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
            if (n <= 0) {
                closed_ = true;
                return std::nullopt;
            }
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
    int connect_error_ = 0;
    bool closed_ = false;
    std::uint8_t sequence_ = 0;
    Decoder decoder_;
};

} // namespace rcon_client
