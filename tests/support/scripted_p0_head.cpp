// The protocol-0 head for tests: see scripted_p0_head.h.

#include "support/scripted_p0_head.h"

namespace scripted_head {

namespace {

// Packs the three bytes into one key, so (0, 1, 1) gives 0x000101.
u32 MemoryKey(u8 group, u8 area, u8 record) {
    return static_cast<u32>(group) << 16 | static_cast<u32>(area) << 8 | record;
}

// The bytes of each (group, area) record of the head's memory.
std::size_t MemorySize(u8 group, u8 area) {
    struct Row {
        u8 group;
        u8 area;
        std::size_t size;
    };
    // Record sizes by group and area. Any other pair has size 0, so its records stay empty.
    static constexpr Row ROWS[] = {{0, 0, 62},  {0, 1, 96},  {1, 0, 16}, {1, 1, 12},
                                   {2, 0, 116}, {7, 0, 288}, {8, 0, 10}};
    for (const Row& row : ROWS) {
        if (row.group == group && row.area == area) {
            return row.size;
        }
    }
    return 0;
}

// The data bytes a successful reply of each command carries at least (zeros
// unless scripted); a command not listed answers with its status alone.
std::size_t ReplyLength(u8 code) {
    struct Row {
        u8 code;
        u8 length;
    };
    static constexpr Row ROWS[] = {
        {0x23, 15}, {0x26, 2},  {0x27, 2},  {0x28, 2}, {0x29, 4}, {0x2A, 4}, {0x2B, 4}, {0x2C, 8},
        {0x2D, 2},  {0x2F, 2},  {0x33, 4},  {0x35, 2}, {0x36, 3}, {0x3A, 3}, {0x3E, 3}, {0x40, 4},
        {0x42, 2},  {0x47, 2},  {0x48, 12}, {0x4E, 2}, {0x51, 5}, {0x52, 1}, {0x5B, 8}, {0x5D, 1},
        {0x60, 5},  {0x62, 16}, {0x6D, 5},  {0x74, 7}, {0x76, 2}, {0x83, 2}, {0x85, 7},
    };
    for (const Row& row : ROWS) {
        if (row.code == code) {
            return row.length;
        }
    }
    return 0;
}

u16 Word(const std::string& data, std::size_t at) {
    return data.size() >= at + 2
               ? static_cast<u16>(static_cast<u8>(data[at]) << 8 | static_cast<u8>(data[at + 1]))
               : 0;
}

u32 Long(const std::string& data, std::size_t at) {
    return static_cast<u32>(Word(data, at)) << 16 | Word(data, at + 2);
}

} // namespace

P0Head::P0Head() = default;

// Byte 1 of a packet is its code. After the protocol switch the entries are protocol-1 packets,
// whose byte 1 is the low byte of their code.
std::vector<u8> P0Head::Codes() const {
    std::vector<u8> codes;
    for (const std::string& command : commands) {
        codes.push_back(command.size() >= 2 ? static_cast<u8>(command[1]) : 0);
    }
    return codes;
}

int P0Head::Count(u8 code) const {
    int n = 0;
    for (u8 c : Codes()) {
        n += c == code ? 1 : 0;
    }
    return n;
}

std::string& P0Head::Memory(u8 group, u8 area, u8 record) {
    std::string& bytes = memory_[MemoryKey(group, area, record)];
    // The record is created on first use and sized to MemorySize on every call. An unlisted pair
    // therefore yields an empty record, and Put16 or Put32 writes to it are dropped.
    bytes.resize(MemorySize(group, area), '\0');
    return bytes;
}

void P0Head::Put16(u8 group, u8 area, u8 record, u16 offset, u16 value) {
    std::string& bytes = Memory(group, area, record);
    // A field that would run past the record is ignored. In a 12-byte record, offset 10 fits and
    // offset 11 does not.
    if (offset + 2u <= bytes.size()) {
        bytes.replace(offset, 2, Be16(value));
    }
}

void P0Head::Put32(u8 group, u8 area, u8 record, u16 offset, u32 value) {
    std::string& bytes = Memory(group, area, record);
    if (offset + 4u <= bytes.size()) {
        bytes.replace(offset, 4, Be32(value));
    }
}

void P0Head::PutText(u8 group, u8 area, u8 record, u16 offset, const std::string& text,
                     u16 characters) {
    // Each character takes one 16-bit word, and zero words pad the text up to characters. Example:
    // "AB" with 3 characters gives 00 41 00 42 00 00.
    for (u16 i = 0; i < characters; ++i) {
        Put16(group, area, record, static_cast<u16>(offset + 2 * i),
              i < text.size() ? static_cast<u8>(text[i]) : 0);
    }
}

u16 P0Head::Get16(u8 group, u8 area, u8 record, u16 offset) {
    return Word(Memory(group, area, record), offset);
}

void P0Head::Attach(Head& head) {
    // Only channel-0 frames are requests. The lambdas hold this and head by reference, so both
    // must outlive the link. Breaks go through Later, one Pump after the data queued before them.
    head.on_frame = [this](Head&, const Frame& f) {
        if (f.channel == 0) {
            Request(f.data);
        }
    };
    send = [&head](u8 channel, const std::string& packet) { head.Send(channel, packet); };
    later = [&head](std::function<void()> action) { head.Later([action](Head&) { action(); }); };
    brk = [&head] { head.Later([](Head& h) { h.Break(); }); };
}

u8 P0Head::Unsupported() const {
    // Type 0 or 1 gives status 6; any other type gives 105.
    return type <= 1 ? 6 : 105;
}

void P0Head::Answer(u8 status, const std::string& data) {
    send(0, P0Reply(status, data));
}

void P0Head::StartUp() {
    brk();
    // The break and the outer action run at the next Pump. The outer action queues the status for
    // the Pump after, so the first status follows the break by one Pump.
    later([this] { later([this] { Unsolicited(1, std::string(2, '\0')); }); });
}

void P0Head::Unsolicited(u8 code, const std::string& data) {
    send(1, P0Unsolicited(code, data));
}

void P0Head::Request(const std::string& packet) {
    if (packet.size() < 2) {
        return;
    }
    // After the switch nothing is held or scripted: every packet gets success, with its id from
    // bytes 2-3 echoed back.
    if (switched_) {
        commands.push_back(packet);
        send(0, P1Reply(0, Word(packet, 2)));
        return;
    }
    commands.push_back(packet);
    const u8 code = static_cast<u8>(packet[1]);
    const std::string data = packet.substr(2);
    if (held.count(code) != 0) {
        return;
    }
    const auto scripted = replies.find(code);
    if (scripted != replies.end()) {
        Answer(scripted->second.status, scripted->second.data);
        return;
    }
    auto byte = [&data](std::size_t at) {
        return at < data.size() ? static_cast<u8>(data[at]) : u8{0};
    };
    switch (code) {
    case 0x21: { // version: build date and time, software, LCA and hardware versions, model
        std::string version = {5, 7, 15, 8, 44, 7};
        version += static_cast<char>(major);
        version += static_cast<char>(minor);
        version += std::string("\x21\x12\x02\x03", 4);
        version += static_cast<char>(model);
        Answer(0, version);
        break;
    }
    case 0x43: { // memory read; the head type is at 94 of group 0, area 1
        // The type is refreshed here before each read. The request carries group, area, record, a
        // count byte and a 16-bit offset at 4. The reply has exactly count bytes, with zeros past
        // the record's end. Example: record (0, 1, 1), count 2, offset 94 and type 3 read back 00
        // 03.
        Put16(0, 1, 1, 94, type);
        const std::string& bytes = Memory(byte(0), byte(1), byte(2));
        const std::size_t offset = Word(data, 4);
        std::string chunk(byte(3), '\0');
        for (std::size_t i = 0; i < chunk.size() && offset + i < bytes.size(); ++i) {
            chunk[i] = bytes[offset + i];
        }
        Answer(0, chunk);
        break;
    }
    case 0x44: { // memory write
        std::string& bytes = Memory(byte(0), byte(1), byte(2));
        // Here the offset sits at 3 and the value follows from 5. A write past the record is
        // ignored but still answered with success.
        const std::size_t offset = Word(data, 3);
        const std::string value = data.size() > 5 ? data.substr(5) : "";
        if (offset + value.size() <= bytes.size()) {
            bytes.replace(offset, value.size(), value);
        }
        Answer(0);
        break;
    }
    case 0x84: // feature probe
        Answer(features ? 0 : Unsupported());
        break;
    case 0x71: { // baud rate
        const u32 rate = Long(data, 0);
        // Baud 0 refuses the request as unsupported. A rate above baud gets status 120 with the
        // highest rate. Otherwise the rate is echoed back and a break is queued, so the reply goes
        // out first.
        if (baud == 0) {
            Answer(Unsupported());
        } else if (rate > baud) {
            Answer(120, Be32(baud));
        } else {
            Answer(0, Be32(rate));
            brk();
        }
        break;
    }
    case 0x80: { // application protocol
        const u16 asked = Word(data, 0);
        if (type <= 1) {
            Answer(Unsupported());
        } else if (asked == 0xFFFF) {
            Answer(123, Be16(protocol1 ? 1 : 0));
        } else {
            // The switch: the reply, then the break, then protocol 1.
            Answer(0, Be16(asked));
            brk();
            // Set at once, so the next request takes the protocol-1 path.
            switched_ = true;
        }
        break;
    }
    case 0x70: { // error text
        const u16 status = Word(data, 0);
        // Only the low byte of the status picks the text; a status not in error_texts reads
        // "error".
        const auto text = error_texts.find(static_cast<u8>(status));
        Answer(0, Be16(status) + (text != error_texts.end() ? text->second : "error"));
        break;
    }
    case 0x7F: { // head information
        std::string info;
        info += static_cast<char>(type);
        info += '\x03';
        info += Be16(major) + Be16(minor) + Be16(revision);
        info += serial + std::string(1, '\0') + Be16(model);
        Answer(0, info);
        break;
    }
    case 0x78: { // parameter write
        const u16 id = Word(data, 0);
        // Six or more data bytes carry a 32-bit value, otherwise 16 bits. Example: data 00 05 12
        // 34 stores 0x1234 under id 5.
        parameters[id] = data.size() >= 6 ? Long(data, 2) : Word(data, 2);
        Answer(0);
        break;
    }
    case 0x79: { // parameter read
        const u16 id = Word(data, 0);
        const u16 size = Word(data, 2);
        const auto value = parameters.find(id);
        if (value == parameters.end()) {
            Answer(57); // the head's "unknown parameter": it has a text for it
        } else {
            // Size 2 returns the low 16 bits; any other size returns all 32.
            Answer(0, size == 2 ? Be16(static_cast<u16>(value->second)) : Be32(value->second));
        }
        break;
    }
    default:
        // Code 0x23, for example, answers with 15 zero bytes; an unlisted code answers with its
        // status alone.
        Answer(0, std::string(ReplyLength(code), '\0'));
        break;
    }
}

} // namespace scripted_head
