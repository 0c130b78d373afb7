// rconjob: a workstation for developers. It connects to a running firmware over RCON, runs one
// image job (protocol version, flush, image start with a test pattern, image parameters, image
// end) and prints every frame it sends and receives, decoded, with the seconds since it
// connected. It ends after the answer to "Img End", or when the job has waited suspended (for an
// operator's answer to a prompt) longer than -wait, or has made no progress for -wait seconds
// while another image stays suspended ahead of it: then it prints the prompts and leaves the job
// waiting. The firmware serves one workstation at a time; while another holds the link, rconjob
// says so and waits for it.
//
//     build/rconjob [-host=<IPv4 address>] [-port=<n>] [-id=<image id>] [-interval=<s>]
//                   [-size=<mainscan mm>x<subscan mm>] [-image=<pixels>x<scanlines>]
//                   [-pattern=<n>] [-wait=<s>]
//
// Exit status: 0 when the image completed and "Img End" was answered without error, 1 when
// the job failed, no firmware listens on the port, or the firmware went quiet or away, 2 for a
// bad option, 3 when the job stayed suspended, or waited behind a suspended image, longer than
// -wait.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/rcon_client.h"

namespace {

using rcon_client::Bytes;
using rcon_client::Message;
using Clock = std::chrono::steady_clock;

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SUSPENDED = 3;

// The firmware answers a command within milliseconds; a first answer that takes longer most
// likely means it serves another workstation and has not taken this connection yet (its listen
// queue accepted it): the only sign there is, so the note says "may".
constexpr auto LINK_BUSY_NOTE = std::chrono::seconds(2);

constexpr std::uint16_t QUERY_PROMPT_INFO = 0x0515;
constexpr std::uint16_t QUERY_PROMPT_ERROR = 0x0517;

struct Options {
    std::uint32_t host = INADDR_LOOPBACK;
    std::uint16_t port = 5000;
    std::uint16_t image_id = 1;
    std::uint8_t interval = 1;
    std::uint32_t mainscan_mm = 800;
    std::uint32_t subscan_mm = 600;
    std::uint32_t pixels = 0;    // 0: not sent
    std::uint32_t scanlines = 0; // 0: not sent
    std::uint32_t pattern = 2;
    int wait_s = 120;
};

struct Name {
    std::uint32_t value;
    const char* text;
};

constexpr Name COMMAND_NAMES[] = {
    {0x0004, "Query Status"},       {0x000F, "Protocol Version"}, {0x0011, "Flush Start"},
    {0x0012, "Flush End"},          {0x0500, "Img Start"},        {0x0501, "Img End"},
    {0x0502, "Img Params"},         {0x0503, "Img Cancel"},       {0x0515, "Query Prompt Info"},
    {0x0517, "Query Prompt Error"},
};

constexpr Name STATUS_NAMES[] = {
    {0, "error"},
    {1, "system status"},
    {4, "carriage status"},
    {5, "drum status"},
    {8, "statistic event report"},
    {256, "image status"},
    {257, "flush status"},
    {259, "bay status"},
    {260, "prompt status list"},
    {261, "latch status"},
    {267, "media state"},
    {268, "service move status"},
    {269, "reflectivity measurement"},
};

constexpr Name SYSTEM_STATES[] = {
    {0, "Undefined"}, {1, "Ready"},   {2, "Initializing"}, {3, "Startup"}, {4, "Active"},
    {5, "Suspended"}, {6, "Warning"}, {7, "Lockout"},      {21, "Error"},
};

constexpr Name IMAGE_STATES[] = {
    {0, "UNDEFINED"},
    {1, "INACTIVE"},
    {48, "IMAGE_STARTING"},
    {64, "READY_FOR_SCSI_DATA"},
    {80, "IMAGING"},
    {96, "EXPOSURE_COMPLETE"},
    {112, "CANCEL_IN_PROGRESS"},
    {128, "IMAGE_COMPLETE"},
    {4096, "SUSPENDED"},
    {4112, "ERROR"},
};

constexpr Name FLUSH_STATES[] = {
    {0, "UNDEFINED"}, {1, "ACTIVE"}, {2, "COMPLETE"}, {3, "INACTIVE"}, {4, "SUSPENDED"},
};

constexpr Name GUI_STATES[] = {
    {0, "UNDEFINED"},
    {16, "UNKNOWN"},
    {32, "PICK_STARTED"},
    {48, "MEDIA_GRABBED"},
    {64, "LOAD_STARTED"},
    {80, "UNLOAD_STARTED"},
    {96, "PLATE_ON_CONVEYOR"},
    {112, "PLATE_IN_PROCESSOR"},
    {128, "LOADING_CARRIER"},
    {144, "LOADING_RECEIVER"},
    {160, "LOADING_DONOR"},
    {176, "UNLOADING_CARRIER"},
    {192, "UNLOADING_RECEIVER"},
    {208, "UNLOADING_DONOR"},
    {224, "FETCH_STARTED"},
    {240, "HANDLING_SLIPSHEETS"},
    {256, "EJECT_STARTED"},
    {272, "BEAM_BALANCE"},
    {288, "EDGE_DETECT"},
    {304, "IMAGING"},
    {320, "EXPOSURE_COMPLETE"},
    {336, "SUSPENDED"},
    {352, "FLUSH_COMPLETE"},
    {368, "WAITING_FOR_PARAMETERS"},
};

constexpr std::uint16_t IMAGE_COMPLETE = 128;
constexpr std::uint16_t IMAGE_SUSPENDED = 4096;
constexpr std::uint16_t IMAGE_ERROR = 4112;
constexpr std::uint8_t FLUSH_COMPLETE = 2;
constexpr std::uint8_t FLUSH_SUSPENDED = 4;

template <std::size_t N> const char* NameOf(const Name (&names)[N], std::uint32_t value) {
    for (const Name& n : names)
        if (n.value == value)
            return n.text;
    return "?";
}

std::string Hex(const Bytes& data) {
    std::string text;
    char one[4];
    for (std::uint8_t b : data) {
        std::snprintf(one, sizeof one, " %.2X", b);
        text += one;
    }
    return text;
}

// The error block: code, 0xFF 0xFF, category (| 0x80), description and arguments as texts with
// a length byte each.
std::string ErrorBlock(const Bytes& data) {
    rcon_client::Reader r(data);
    const std::uint16_t code = r.U16();
    r.U16();
    const std::uint8_t category = r.U8();
    if (!r.ok())
        return "malformed error block:" + Hex(data);
    char head[48];
    std::snprintf(head, sizeof head, "error %u, category %u", code, category & 0x7F);
    std::string text = head;
    std::size_t at = 5;
    for (int field = 0; at < data.size(); ++field) {
        const std::size_t length = data[at];
        if (at + 1 + length > data.size())
            return text + ", malformed text:" + Hex(Bytes(data.begin() + at, data.end()));
        const std::string s(data.begin() + at + 1, data.begin() + at + 1 + length);
        text += field == 0 ? ", \"" + s + "\"" : ", argument \"" + s + "\"";
        at += 1 + length;
    }
    return text;
}

std::string StatusText(const Message& m) {
    char text[160];
    if (m.code == 0)
        return ErrorBlock(m.data);
    if (m.code == rcon_client::kStatusSystem) {
        if (const auto s = rcon_client::ParseSystemStatus(m.data)) {
            std::snprintf(text, sizeof text, "%s (%u)", NameOf(SYSTEM_STATES, *s), *s);
            return text;
        }
    } else if (m.code == rcon_client::kStatusImage) {
        if (const auto s = rcon_client::ParseImageStatus(m.data)) {
            std::snprintf(text, sizeof text,
                          "image %.4X %s (%u), GUI %s (%u), %u%%, flags %.2X, retraces %u",
                          s->image_id, NameOf(IMAGE_STATES, s->status), s->status,
                          NameOf(GUI_STATES, s->gui), s->gui, s->percent, s->flags, s->retrace);
            return text;
        }
    } else if (m.code == rcon_client::kStatusFlush) {
        if (const auto s = rcon_client::ParseFlushStatus(m.data)) {
            std::snprintf(text, sizeof text, "%s (%u), GUI %s (%u)",
                          NameOf(FLUSH_STATES, s->status), s->status, NameOf(GUI_STATES, s->gui),
                          s->gui);
            return text;
        }
    }
    return "data" + Hex(m.data);
}

struct Link;
[[noreturn]] void SuspendedEnd(Link& link, std::optional<std::uint16_t> behind);

// The link with everything it prints.
struct Link {
    rcon_client::Client client;
    Clock::time_point start = Clock::now();
    std::uint8_t sequence = 0;
    std::map<std::uint8_t, std::uint16_t> asked; // sequence -> command code
    std::chrono::seconds wait{120};
    std::uint16_t image_id = 1;
    bool heard = false;     // a frame came: the firmware serves this connection
    bool told_busy = false; // the line that another workstation holds the link is out
    bool watch_suspend = true;
    std::optional<Clock::time_point> suspended_since; // the job's last status said SUSPENDED
    // The job's last progress: an answer to a command of its own, or a flush or image status of
    // its own that differs from the one before (a status repeated at the interval is none).
    Clock::time_point moved = Clock::now();
    std::optional<std::array<std::uint16_t, 3>> image_seen; // status, GUI status, percent
    std::optional<std::array<std::uint16_t, 2>> flush_seen; // status, GUI status
    // Other images whose last status said SUSPENDED, and since when.
    std::map<std::uint16_t, Clock::time_point> others_suspended;

    void Stamp() const {
        const std::chrono::duration<double> t = Clock::now() - start;
        std::printf("[%8.3f] ", t.count());
    }

    std::uint8_t Send(std::uint16_t code, const Bytes& data) {
        if (++sequence == 0)
            sequence = 1;
        asked[sequence] = code;
        Stamp();
        std::printf("-> #%u %s (%.4X):%s\n", sequence, NameOf(COMMAND_NAMES, code), code,
                    data.empty() ? " no data" : Hex(data).c_str());
        std::fflush(stdout);
        if (!client.Send(rcon_client::Build(rcon_client::kCommand, code, sequence, data))) {
            std::printf("the firmware closed the connection\n");
            std::exit(EXIT_FAILED);
        }
        return sequence;
    }

    // Follows the job's answers and its flush and image statuses (how long the job has waited
    // suspended, when it last made progress) and which other images are suspended.
    void Watch(const Message& m) {
        const Clock::time_point now = Clock::now();
        if (m.type != rcon_client::kUnsolicited) {
            moved = now;
            return;
        }
        std::optional<bool> suspended;
        if (m.code == rcon_client::kStatusImage) {
            const auto s = rcon_client::ParseImageStatus(m.data);
            if (!s)
                return;
            if (s->image_id != image_id) {
                if (s->status == IMAGE_SUSPENDED)
                    others_suspended.try_emplace(s->image_id, now);
                else
                    others_suspended.erase(s->image_id);
                return;
            }
            const std::array<std::uint16_t, 3> seen = {s->status, s->gui, s->percent};
            if (image_seen != seen)
                moved = now;
            image_seen = seen;
            suspended = s->status == IMAGE_SUSPENDED;
        } else if (m.code == rcon_client::kStatusFlush) {
            const auto s = rcon_client::ParseFlushStatus(m.data);
            if (!s)
                return;
            const std::array<std::uint16_t, 2> seen = {s->status, s->gui};
            if (flush_seen != seen)
                moved = now;
            flush_seen = seen;
            // A completed flush has ended every image before it.
            if (s->status == FLUSH_COMPLETE)
                others_suspended.clear();
            suspended = s->status == FLUSH_SUSPENDED;
        }
        if (suspended && !*suspended)
            suspended_since.reset();
        else if (suspended && !suspended_since)
            suspended_since = now;
    }

    // The next frame, printed. Ends the program when none comes within -wait, when the
    // connection closes, when the job has waited suspended longer than -wait, and when it has
    // made no progress for -wait seconds while another image stayed suspended (the firmware
    // holds the job behind it, and that image's status reports keep the link busy).
    Message Receive() {
        enum class Until { Quiet, Busy, Suspended, Behind };
        const Clock::time_point quiet = Clock::now() + wait;
        for (;;) {
            Until why = Until::Quiet;
            Clock::time_point until = quiet;
            std::uint16_t behind = 0;
            if (!heard && !told_busy && start + LINK_BUSY_NOTE < until) {
                until = start + LINK_BUSY_NOTE;
                why = Until::Busy;
            }
            if (watch_suspend && suspended_since && *suspended_since + wait <= until) {
                until = *suspended_since + wait;
                why = Until::Suspended;
            }
            // The job's own suspend comes first; else the image suspended longest.
            if (watch_suspend && !suspended_since && !others_suspended.empty()) {
                const auto other = std::min_element(
                    others_suspended.begin(), others_suspended.end(),
                    [](const auto& a, const auto& b) { return a.second < b.second; });
                const Clock::time_point stalled = std::max(other->second, moved) + wait;
                if (stalled <= until) {
                    until = stalled;
                    why = Until::Behind;
                    behind = other->first;
                }
            }
            const auto left =
                std::max(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()),
                         std::chrono::milliseconds(0));
            const auto m = client.Next(left);
            if (m) {
                heard = true;
                Print(*m);
                Watch(*m);
                return *m;
            }
            Stamp();
            if (client.Closed()) {
                std::printf("the firmware closed the connection\n");
                std::exit(EXIT_FAILED);
            }
            if (why == Until::Busy) {
                told_busy = true;
                std::printf(
                    "no answer yet: the firmware serves one workstation at a time and may be "
                    "serving another; waiting for the link (up to %lld s)\n",
                    static_cast<long long>(wait.count()));
                std::fflush(stdout);
                continue;
            }
            if (why == Until::Suspended)
                SuspendedEnd(*this, std::nullopt);
            if (why == Until::Behind)
                SuspendedEnd(*this, behind);
            std::printf("no frame for %lld s\n", static_cast<long long>(wait.count()));
            std::exit(EXIT_FAILED);
        }
    }

    void Print(const Message& m) const {
        Stamp();
        if (m.type == rcon_client::kUnsolicited) {
            std::printf("<- status %u %s: %s\n", m.code, NameOf(STATUS_NAMES, m.code),
                        StatusText(m).c_str());
        } else {
            const auto a = asked.find(m.sequence);
            const std::uint16_t code = a != asked.end() ? a->second : 0xFFFF;
            // An answer may carry an error block as its data ("Img End" after an error).
            const bool block = m.data.size() >= 5 && m.data[2] == 0xFF && m.data[3] == 0xFF;
            const std::string what = m.code != 0
                                         ? ErrorBlock(m.data)
                                         : "ok" + (block ? ", " + ErrorBlock(m.data) : Hex(m.data));
            std::printf("<- #%u %s answer (type %u): %s\n", m.sequence, NameOf(COMMAND_NAMES, code),
                        m.type, what.c_str());
        }
        std::fflush(stdout);
    }
};

bool Answers(const Message& m, std::uint8_t sequence) {
    return m.type != rcon_client::kUnsolicited && m.sequence == sequence;
}

// Sends a command and prints frames up to its answer.
Message Ask(Link& link, std::uint16_t code, const Bytes& data) {
    const std::uint8_t sequence = link.Send(code, data);
    for (;;) {
        const Message m = link.Receive();
        if (Answers(m, sequence))
            return m;
    }
}

// The button labels of a "Query Prompt Info" answer: the buttons start at the offset in byte 5
// (counted from the message's first byte, before the data's 8 header bytes), each an id, 0, the
// label's length and the label.
std::string PromptButtons(const Bytes& info) {
    if (info.size() < 7 || info[1] == 0 || info[5] < rcon_client::kHeaderBytes)
        return "none";
    std::string text;
    std::size_t at = info[5] - rcon_client::kHeaderBytes;
    for (int i = 0; i < info[1] && at + 3 <= info.size(); ++i) {
        const std::size_t length = info[at + 2];
        if (at + 3 + length > info.size())
            break;
        text += (text.empty() ? "" : ", ") +
                std::string(info.begin() + at + 3, info.begin() + at + 3 + length);
        at += 3 + length;
    }
    return text.empty() ? "none" : text;
}

// The job has waited suspended longer than -wait, or, with `behind`, has made no progress for
// -wait seconds while that image stayed suspended: prints each active prompt with its error and
// buttons (the prompt list puts the suspends first), and ends. The suspended job stays waiting
// for the operator's answer at the firmware's console or another workstation.
void SuspendedEnd(Link& link, std::optional<std::uint16_t> behind) {
    link.watch_suspend = false;
    if (behind)
        std::printf("the job has made no progress for %lld s: it waits behind image %.4X, "
                    "suspended for an operator's answer to a prompt\n",
                    static_cast<long long>(link.wait.count()), *behind);
    else
        std::printf(
            "the job has waited suspended for %lld s, for an operator's answer to a prompt\n",
            static_cast<long long>(link.wait.count()));
    std::fflush(stdout);
    const Message list = Ask(link, rcon_client::kQueryStatus,
                             rcon_client::QueryStatusData(rcon_client::kStatusPrompts));
    // The prompt list: the number of prompts, 10, then their ids.
    std::vector<std::uint8_t> ids;
    if (list.code == 0 && list.data.size() >= 2)
        ids.assign(list.data.begin() + 2,
                   list.data.begin() + 2 +
                       std::min<std::size_t>(list.data[0], list.data.size() - 2));
    std::vector<std::string> prompts;
    for (const std::uint8_t id : ids) {
        const Message info = Ask(link, QUERY_PROMPT_INFO, {id});
        const Message error = Ask(link, QUERY_PROMPT_ERROR, {id});
        char head[32];
        std::snprintf(head, sizeof head, "prompt %u: ", id);
        prompts.push_back(head + (error.code == 0 ? ErrorBlock(error.data) : "no error text") +
                          "; buttons: " + (info.code == 0 ? PromptButtons(info.data) : "none"));
    }
    if (prompts.empty())
        prompts.push_back("no prompt is active");
    for (const std::string& p : prompts) {
        link.Stamp();
        std::printf("%s\n", p.c_str());
    }
    link.Stamp();
    if (behind)
        std::printf("job waits behind image %.4X, suspended: left waiting for the operator\n",
                    *behind);
    else
        std::printf("job suspended: left waiting for the operator\n");
    std::fflush(stdout);
    std::exit(EXIT_SUSPENDED);
}

bool Number(const char* text, std::uint32_t max, std::uint32_t* value) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > max || text[0] == '-')
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

bool Pair(const char* text, std::uint32_t* a, std::uint32_t* b) {
    const char* x = std::strchr(text, 'x');
    if (x == nullptr)
        return false;
    const std::string first(text, x);
    return Number(first.c_str(), 0xFFFFFFFF, a) && Number(x + 1, 0xFFFFFFFF, b);
}

bool OptionsParse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        const char* value = eq == std::string::npos ? "" : argv[i] + eq + 1;
        std::uint32_t v = 0;
        bool ok = true;
        if (key == "-host") {
            in_addr address{};
            ok = inet_pton(AF_INET, value, &address) == 1;
            o->host = ntohl(address.s_addr);
        } else if (key == "-port") {
            ok = Number(value, 65535, &v) && v != 0;
            o->port = static_cast<std::uint16_t>(v);
        } else if (key == "-id") {
            ok = Number(value, 65535, &v) && v != 0;
            o->image_id = static_cast<std::uint16_t>(v);
        } else if (key == "-interval") {
            ok = Number(value, 255, &v);
            o->interval = static_cast<std::uint8_t>(v);
        } else if (key == "-size") {
            ok = Pair(value, &o->mainscan_mm, &o->subscan_mm) && o->mainscan_mm <= 65535 &&
                 o->subscan_mm <= 65535;
        } else if (key == "-image") {
            ok = Pair(value, &o->pixels, &o->scanlines);
        } else if (key == "-pattern") {
            ok = Number(value, 255, &o->pattern);
        } else if (key == "-wait") {
            ok = Number(value, 86400, &v) && v != 0;
            o->wait_s = static_cast<int>(v);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "rconjob: bad option \"%s\"\n", argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!OptionsParse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: rconjob [-host=<IPv4 address>] [-port=<n>] [-id=<image id>] "
                     "[-interval=<s>] [-size=<mm>x<mm>] [-image=<pixels>x<scanlines>] "
                     "[-pattern=<n>] [-wait=<s>]\n"
                     "exit status: 0 job done, 1 job failed or the firmware absent, quiet or "
                     "gone,\n"
                     "             2 bad option, 3 job suspended, or waiting behind a suspended "
                     "image,\n"
                     "             longer than -wait (the prompts printed)\n");
        return EXIT_USAGE;
    }
    Link link;
    link.wait = std::chrono::seconds(o.wait_s);
    link.image_id = o.image_id;
    // One attempt: a refused connection means no firmware runs on that port (or it has not
    // opened it yet), and retrying would only keep the user waiting for that answer.
    if (!link.client.Connect(o.port, std::chrono::milliseconds(0), o.host)) {
        char host[INET_ADDRSTRLEN] = "?";
        const in_addr address{htonl(o.host)};
        inet_ntop(AF_INET, &address, host, sizeof host);
        const int error = link.client.ConnectError();
        if (error == ECONNREFUSED)
            std::printf("no firmware listens on %s port %u (connection refused)\n", host, o.port);
        else
            std::printf("cannot connect to %s port %u: %s\n", host, o.port, std::strerror(error));
        return EXIT_FAILED;
    }
    link.start = Clock::now();
    link.Stamp();
    std::printf("connected to port %u\n", o.port);

    Ask(link, 0x000F, {3, 0x00, 60}); // "Protocol Version" 60

    const Message flush = Ask(link, rcon_client::kFlushStart, {});
    if (flush.code != 0)
        return EXIT_FAILED;
    bool flushed = flush.data.size() == 1 && flush.data[0] == FLUSH_COMPLETE;
    while (!flushed) {
        const Message m = link.Receive();
        const auto s = m.code == rcon_client::kStatusFlush && m.type == rcon_client::kUnsolicited
                           ? rcon_client::ParseFlushStatus(m.data)
                           : std::nullopt;
        flushed = s && s->status == FLUSH_COMPLETE;
    }
    if (Ask(link, rcon_client::kFlushEnd, {}).code != 0)
        return EXIT_FAILED;

    // A plate (media type 9) of the given size, 200 µm thick, with the test pattern.
    std::vector<rcon_client::ParamA> entries = {
        {32, 1, 9}, {41, 2, o.mainscan_mm}, {42, 2, o.subscan_mm}, {30, 1, 200}, {19, 1, o.pattern},
    };
    if (o.pixels != 0)
        entries.push_back({7, 4, o.pixels});
    if (o.scanlines != 0)
        entries.push_back({36, 4, o.scanlines});
    const Message start = Ask(link, rcon_client::kImgStart,
                              rcon_client::ImgStartData(o.image_id, o.interval, entries));
    if (start.code != 0)
        return EXIT_FAILED;
    if (Ask(link, rcon_client::kImgParams, rcon_client::ImgParamsData(o.image_id, {})).code != 0)
        return EXIT_FAILED;

    // Followed to IMAGE_COMPLETE; an image in ERROR is cancelled, which also ends there.
    bool cancelled = false;
    std::uint16_t last = 0;
    for (;;) {
        const Message m = link.Receive();
        if (m.type != rcon_client::kUnsolicited || m.code != rcon_client::kStatusImage)
            continue;
        const auto s = rcon_client::ParseImageStatus(m.data);
        if (!s || s->image_id != o.image_id)
            continue;
        last = s->status;
        if (last == IMAGE_COMPLETE)
            break;
        if (last == IMAGE_ERROR && !cancelled) {
            cancelled = true;
            link.Send(rcon_client::kImgCancel, rcon_client::U16(o.image_id));
        }
    }
    const Message end = Ask(link, rcon_client::kImgEnd, rcon_client::U16(o.image_id));
    link.Stamp();
    std::printf("job %s\n", end.code == 0 && !cancelled ? "done" : "failed");
    return end.code == 0 && !cancelled ? EXIT_DONE : EXIT_FAILED;
}
