/*
 * Drives the workstation side of the link in simulated time: Driver frames and sends commands,
 * moves the firmware one tick at a time and decodes whatever comes back into one ordered list of
 * Frames, each tagged with its tick and direction. Request pairs a command with the answer that
 * carries the same sequence number, and RunUntil lets a caller wait on any received message. The
 * free functions build the job's steps on these: protocol negotiation, flush, image start, waiting
 * for an image status and image end, each saying whether its answer matched. Pools snapshots
 * firmware pool counters so tests can compare them before and after a job.
 */
#include "support/image_job.h"

#include <cstdio>

#include "framework/msg/msg.h"
#include "host/tcp.h"
#include "media/mds/mds.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd_private.h"

namespace image_job {

namespace {

// Same value as the "Protocol Version" command code in kCommands.
constexpr std::uint16_t kProtocolVersion = 0x000F;

// A code paired with the name Transcript prints for it.
struct CodeName {
    std::uint16_t code;
    const char* name;
};

// Command names, and the unsolicited status codes of the road.
constexpr CodeName kCommands[] = {
    {0x0004, "Query Status"},      {0x000F, "Protocol Version"},    {0x0011, "Flush Start"},
    {0x0012, "Flush End"},         {0x0500, "Img Start"},           {0x0501, "Img End"},
    {0x0502, "Img Params"},        {0x0503, "Img Cancel"},          {0x0514, "Query Img Err"},
    {0x0515, "Query Prompt Info"}, {0x0516, "Prompt Button Press"}, {0x0519, "Query Img Avail"},
};
// Codes of unsolicited frames. They are looked up apart from kCommands because the two tables
// share a code space.
constexpr CodeName kStatuses[] = {
    {1, "system"}, {8, "statistic"}, {256, "image"}, {257, "flush"}, {260, "prompts"},
};

// Linear search over a small table. Returns nullptr for an unknown code, and Transcript then
// prints an empty name column.
const char* NameOf(const CodeName* table, std::size_t n, std::uint16_t code) {
    for (std::size_t i = 0; i < n; ++i)
        if (table[i].code == code)
            return table[i].name;
    return nullptr;
}

} // namespace

// Connect's 21 ticks advance tick_ and may record frames, so the clear and the reset to zero come
// last. The transcript and Tick() then count from a connected workstation.
void Driver::Boot() {
    firmware_test::Boot();
    Connect();
    firmware_test::ConsoleTake();
    frames_.clear();
    tick_ = 0;
}

void Driver::Connect() {
    HOST_TcpSimConnect();
    // A new connection starts with an empty decoder, so bytes left from a previous connection's
    // partial frame cannot prefix the new stream.
    decoder_.Reset();
    Run(21); // the server's accept poll
}

// The four ticks let the firmware run after the close. Any frames it sends in them are recorded.
void Driver::Disconnect() {
    HOST_TcpSimClose();
    Run(4);
}

// Every complete frame decoded so far is stamped with the current tick_ as received. A partial
// frame stays in the decoder until its remaining bytes arrive.
void Driver::Collect() {
    decoder_.Feed(HOST_TcpSimTake());
    while (!decoder_.frames.empty()) {
        frames_.push_back({tick_, false, rcon_client::Parse(decoder_.frames.front())});
        decoder_.frames.pop_front();
    }
}

// Collects first, so frames that arrived before this send sit ahead of it in frames_ and the
// transcript keeps link order. sequence_ is pre-incremented, so the first command carries 1 and
// the value wraps from 255 to 0. The recorded copy is parsed from the same body that is framed and
// sent.
void Driver::Send(std::uint8_t type, std::uint16_t code, const Bytes& data) {
    Collect();
    const Bytes body = rcon_client::Build(type, code, ++sequence_, data);
    frames_.push_back({tick_, true, rcon_client::Parse(body)});
    const Bytes frame = rcon_client::Frame(body);
    HOST_TcpSimSend(frame.data(), frame.size());
}

// Collects first for the same ordering reason as Send. No Frame is added and the sequence number
// is not used.
void Driver::SendRaw(const Bytes& bytes) {
    Collect();
    HOST_TcpSimSend(bytes.data(), bytes.size());
}

// Send advanced sequence_, so this reads back the number the command carried. Any non-unsolicited
// frame with that sequence counts as the answer. Returns nullopt when none arrives within `ticks`,
// and the frames seen meanwhile stay recorded.
std::optional<Message> Driver::Request(std::uint16_t code, const Bytes& data, int ticks) {
    Send(rcon_client::kCommand, code, data);
    const std::uint8_t sequence = sequence_;
    std::optional<Message> answer;
    RunUntil(
        [&](const Message& m) {
            if (m.type == rcon_client::kUnsolicited || m.sequence != sequence)
                return false;
            answer = m;
            return true;
        },
        ticks);
    return answer;
}

// Each iteration advances the firmware exactly one tick and then checks only the frames collected
// in that tick, starting at `from`. Frames recorded earlier, including sent ones, are never passed
// to `done`. The call returns at the first match, so later frames of the same tick stay undecoded
// until the next Collect.
bool Driver::RunUntil(const std::function<bool(const Message&)>& done, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        firmware_test::Advance(1);
        ++tick_;
        const std::size_t from = frames_.size();
        Collect();
        for (std::size_t f = from; f < frames_.size(); ++f)
            if (done(frames_[f].message))
                return true;
    }
    return false;
}

// A predicate that never holds, so all `ticks` pass.
void Driver::Run(int ticks) {
    RunUntil([](const Message&) { return false; }, ticks);
}

// One line per frame, for example tick 42, sent, command 000F "Protocol Version", seq 1, then its
// data bytes as " 03 00 3C". Any type other than the three known ones is labelled "stream".
// Answers get no name because their code is a result, not a command.
std::string Driver::Transcript(std::size_t from) const {
    std::string out;
    for (std::size_t i = from; i < frames_.size(); ++i) {
        const Frame& f = frames_[i];
        const Message& m = f.message;
        const char* type = m.type == rcon_client::kCommand       ? "command"
                           : m.type == rcon_client::kResponse    ? "answer"
                           : m.type == rcon_client::kUnsolicited ? "status"
                                                                 : "stream";
        const char* name =
            m.type == rcon_client::kUnsolicited ? NameOf(kStatuses, std::size(kStatuses), m.code)
            : m.type == rcon_client::kCommand   ? NameOf(kCommands, std::size(kCommands), m.code)
                                                : nullptr;
        // 96 bytes hold the fixed-width header. snprintf truncates rather than overflows if a name
        // were longer.
        char head[96];
        std::snprintf(head, sizeof head, "%6u %s %-7s %04X %-19s seq %3u :", f.tick,
                      f.sent ? ">" : "<", type, m.code, name != nullptr ? name : "", m.sequence);
        out += head;
        for (std::uint8_t b : m.data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", b);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

Bytes ImgStartData(const Job& job) {
    // Media type 9 (plate), 800 x 600 mm, 200 µm thick; the pattern as parameter 19 (none for a
    // raster); the image's main-scan length (7) and scan lines (36).
    std::vector<rcon_client::ParamA> params = {
        {32, 1, 9}, {41, 2, 800}, {42, 2, 600}, {30, 1, 200}};
    // A raster job omits the pattern parameter, so the image waits for workstation data.
    if (!job.raster)
        params.push_back({19, 1, job.pattern});
    params.push_back({7, 4, job.pixels});
    params.push_back({36, 4, job.scanlines});
    return rcon_client::ImgStartData(job.image_id, job.interval, params);
}

// Returns nullopt when the message is not an unsolicited image status, when its data fails to
// parse, or when it belongs to another image id.
std::optional<rcon_client::ImageStatus> ImageStatusOf(const Message& m, std::uint16_t image_id) {
    if (m.type != rcon_client::kUnsolicited || m.code != rcon_client::kStatusImage)
        return std::nullopt;
    const auto status = rcon_client::ParseImageStatus(m.data);
    return status && status->image_id == image_id ? status : std::nullopt;
}

bool IsImageStatus(const Message& m, std::uint16_t image_id, std::uint16_t status) {
    const auto s = ImageStatusOf(m, image_id);
    return s && s->status == status;
}

bool ProtocolNegotiate(Driver& ws) {
    // Compares the whole answer data with the exact bytes expected, not just the result code.
    const auto answer = ws.Request(kProtocolVersion, {3, 0x00, 0x3C});
    return answer && answer->code == 0 && answer->data == (Bytes{0, 0x00, 0x3C});
}

bool FlushRun(Driver& ws) {
    // Marks the frame count before the request, because the flush COMPLETE status can arrive while
    // Request is still waiting for its answer.
    const std::size_t from = ws.Frames().size();
    const auto start = ws.Request(rcon_client::kFlushStart);
    if (!start || start->code != 0)
        return false;
    const auto complete = [](const Message& m) {
        if (m.type != rcon_client::kUnsolicited || m.code != rcon_client::kStatusFlush)
            return false;
        const auto s = rcon_client::ParseFlushStatus(m.data);
        return s && s->status == MIC_FLUSH_COMPLETE;
    };
    bool done = false;
    // Looks through frames already recorded since the mark. Without this, a COMPLETE that came
    // during Request would be missed and RunUntil would wait out its 3000 ticks.
    for (std::size_t i = from; i < ws.Frames().size(); ++i)
        done = done || complete(ws.Frames()[i].message);
    if (!done && !ws.RunUntil(complete, 3000))
        return false;
    const auto end = ws.Request(rcon_client::kFlushEnd);
    return end && end->code == 0;
}

bool ImageStart(Driver& ws, const Job& job) {
    const auto start = ws.Request(rcon_client::kImgStart, ImgStartData(job));
    if (!start || start->code != 0)
        return false;
    // The Img Params request carries no parameters and only has to be accepted.
    const auto params =
        ws.Request(rcon_client::kImgParams, rcon_client::ImgParamsData(job.image_id, {}));
    return params && params->code == 0;
}

bool ImageWait(Driver& ws, const Job& job, std::uint16_t status, int ticks) {
    // Walks back from the newest frame to the latest image status of this job. If that status is
    // the one wanted the wait is already over. Any other latest status stops the search, so an
    // older matching status does not count.
    for (std::size_t i = ws.Frames().size(); i > 0; --i) {
        const auto s = ImageStatusOf(ws.Frames()[i - 1].message, job.image_id);
        if (s)
            if (s->status == status)
                return true;
        if (s)
            break;
    }
    return ws.RunUntil([&](const Message& m) { return IsImageStatus(m, job.image_id, status); },
                       ticks);
}

bool ImageEnd(Driver& ws, const Job& job) {
    // The answer must carry result 0 and exactly one data byte of 1.
    const auto end = ws.Request(rcon_client::kImgEnd, rcon_client::U16(job.image_id));
    return end && end->code == 0 && end->data == Bytes{1};
}

// The steps short-circuit, so the first failure ends the job. Frames up to that point remain for
// the transcript.
bool Run(Driver& ws, const Job& job) {
    return ProtocolNegotiate(ws) && FlushRun(ws) && ImageStart(ws, job) &&
           ImageWait(ws, job, MIC_IMAGE_IMAGE_COMPLETE) && ImageEnd(ws, job);
}

// Runs PoolsRead inside a firmware task through InTask and copies its result out by reference.
Pools PoolsNow() {
    Pools p{};
    firmware_test::InTask([&] { p = PoolsRead(); });
    return p;
}

Pools PoolsRead() {
    Pools p{};
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    p.messages = info.msg_free;
    p.texts = info.str_free;
    std::uint16_t total = 0, in_use = 0;
    // Only the middle output is kept. `total` and `in_use` are read and discarded.
    RIF_PoolInfoGet(&total, &p.rcon_buffers, &in_use);
    MDSCORE_PoolFreeCountGet(&p.media, &p.sequences, &p.arguments);
    p.handles = g_wmd.handles_in_use;
    return p;
}

std::string ToString(const Pools& p) {
    // 160 bytes hold the line with every field; snprintf would truncate a longer one.
    char text[160];
    std::snprintf(text, sizeof text,
                  "messages %u, texts %u, rcon buffers %u, scheduler %u/%u/%u, handles in use %u",
                  p.messages, p.texts, p.rcon_buffers, p.media, p.sequences, p.arguments,
                  p.handles);
    return text;
}

} // namespace image_job
