// The protocol-1 head for tests: see scripted_p1_head.h.

#include "support/scripted_p1_head.h"

namespace scripted_head {

namespace {

constexpr u16 kHeadUnknownParameter = 4100;
constexpr std::size_t kConsolePacket = 128;
// The firmware's port takes 16 bytes a tick: a full packet's frame in nine.
constexpr int kPacketTicks = 10;

} // namespace

std::string P1Unsolicited(u16 code, const std::string& data) {
    return Be16(code) + Be16(0) + data;
}

P1Head::P1Head() {
    p0.type = 3;
    p0.minor = 95;
    p0.protocol1 = true;
    p0.on_protocol1 = [this](const std::string& packet) { Request(packet); };
}

std::vector<u16> P1Head::Codes() const {
    std::vector<u16> codes;
    for (const std::string& request : requests) {
        codes.push_back(BeWord(request, 0));
    }
    return codes;
}

int P1Head::Count(u16 code) const {
    int n = 0;
    for (u16 c : Codes()) {
        n += c == code ? 1 : 0;
    }
    return n;
}

void P1Head::Attach(Head& head) {
    p0.Attach(head);
}

void P1Head::AttachSwitched(Head& head) {
    p0.Attach(head);
    head.on_frame = [this](Head&, const Frame& f) {
        if (f.channel == 0) {
            Request(f.data);
        }
    };
}

void P1Head::Answer(u16 status, u16 id, const std::string& data) {
    p0.send(0, P1Reply(status, id, data));
}

void P1Head::Unsolicited(u16 code, const std::string& data) {
    p0.send(1, P1Unsolicited(code, data));
}

// The head's line carries a packet in a few ticks: the packets of a long
// text go one after the other, as the line frees.
void P1Head::ConsoleText(const std::string& text) {
    int ticks = 0;
    for (std::size_t at = 0; at < text.size(); at += kConsolePacket, ticks += kPacketTicks) {
        const std::string packet = text.substr(at, kConsolePacket);
        After(ticks, [this, packet] { Unsolicited(0x40, packet); });
    }
}

void P1Head::After(int ticks, std::function<void()> action) {
    if (ticks <= 0) {
        action();
        return;
    }
    p0.later([this, ticks, action] { After(ticks - 1, action); });
}

// Whole lines of what was typed; "\n" is not part of a line.
void P1Head::Typed(const std::string& text) {
    input_ += text;
    for (std::size_t end = input_.find('\r'); end != std::string::npos; end = input_.find('\r')) {
        std::string line;
        for (char c : input_.substr(0, end)) {
            if (c != '\n') {
                line += c;
            }
        }
        input_.erase(0, end + 1);
        typed.push_back(line);
        if (redirect_mode != 0) {
            continue;
        }
        const auto scripted = console.find(line);
        const std::vector<std::string> answer = scripted != console.end()
                                                    ? scripted->second
                                                    : std::vector<std::string>{kCommandSuccess};
        std::string text;
        for (const std::string& part : answer) {
            text += part;
        }
        After(console_delay, [this, text] { ConsoleText(text); });
    }
}

void P1Head::Request(const std::string& packet) {
    if (packet.size() < 4) {
        return;
    }
    requests.push_back(packet);
    const u16 code = BeWord(packet, 0);
    const u16 id = BeWord(packet, 2);
    const std::string data = packet.substr(4);
    if (held.count(code) != 0) {
        return;
    }
    const auto scripted = replies.find(code);
    // The console takes typed text (and may print its answer) before the
    // head answers the request that carried it, whatever that answer is.
    if (code == 0x41) {
        Typed(data);
    }
    if (scripted != replies.end()) {
        Answer(scripted->second.status, id, scripted->second.data);
        return;
    }
    switch (code) {
    case 0x11: // environment
        Answer(0, id, Be32(cold_plate));
        break;
    case 0x12: // head information
        Answer(0, id,
               Be16(p0.type) + Be16(build) + Be16(p0.major) + Be16(p0.minor) + Be16(p0.revision) +
                   p0.serial + std::string(1, '\0') + Be16(p0.model));
        break;
    case 0x24: // write laser information
        Answer(0, id, Be16(laser_state) + Be32(setpoint) + Be32(actual));
        break;
    case 0x27: // stroke calibration required
        Answer(0, id, std::string(1, static_cast<char>(stroke_required)));
        break;
    case 0x2C: // edge information
        Answer(0, id,
               std::string(1, static_cast<char>(over_media)) + Be16(edges) + Be32(delta_time));
        break;
    case 0x40: // redirection mode
        redirect_mode = BeWord(data, 0);
        modes.push_back(redirect_mode);
        Answer(0, id);
        break;
    case 0x41: // console text, taken above
        Answer(0, id);
        break;
    case 0x80: // parameter write
        parameters[BeWord(data, 0)] = data.size() >= 6 ? BeLong(data, 2) : BeWord(data, 2);
        Answer(0, id);
        break;
    case 0x81: { // parameter read
        const auto value = parameters.find(BeWord(data, 0));
        if (value == parameters.end()) {
            Answer(kHeadUnknownParameter, id);
        } else {
            Answer(0, id,
                   BeWord(data, 2) == 2 ? Be16(static_cast<u16>(value->second))
                                        : Be32(value->second));
        }
        break;
    }
    case 0x91: // test data state
        Answer(0, id,
               Be16(data_state[0]) + Be16(data_state[1]) + Be16(data_state[2]) +
                   Be16(data_state[3]));
        break;
    case 0x93: // test CRC
        Answer(0, id, Be16(crc));
        break;
    case 0xA0: // head position
        Answer(0, id,
               Be16(position[0]) + Be16(position[1]) + Be16(position[2]) + Be16(position[3]));
        break;
    case 0xB0: { // the text of one of its statuses
        const u16 number = BeWord(data, 0);
        const auto text = error_texts.find(number);
        Answer(0, id,
               Be16(number) + (text != error_texts.end() ? text->second
                                                         : "head error " + std::to_string(number)));
        break;
    }
    default:
        Answer(0, id);
        break;
    }
}

} // namespace scripted_head
