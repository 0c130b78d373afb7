// One image job driven over the simulated workstation link, in simulated time, for system tests
// and benchmarks: every frame the workstation sends and every frame the firmware sends back is
// kept with the tick it crossed the link, and can be written out as a readable transcript.
//
//     image_job::Driver ws;
//     ws.Boot();                                     // the firmware, the workstation connected
//     ASSERT_TRUE(image_job::Run(ws, image_job::Job{}));
//     std::string text = ws.Transcript();            // one frame a line, with its tick
//
// The driver moves the clock a tick at a time while it waits, so each frame carries the tick
// at which the firmware sent it; it never waits on the host's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/rcon_client.h"

namespace image_job {

using rcon_client::Bytes;
using rcon_client::Message;

// A frame on the link: `sent` by the workstation, or received from the firmware.
struct Frame {
    std::uint32_t tick;
    bool sent;
    Message message;
};

class Driver {
  public:
    // Boots the firmware in simulated time (once per process), connects the simulated
    // workstation and lets the server accept it. The clock of the transcript starts there.
    void Boot();
    // Sends a framed message, records it and lets the link take it (no tick passes).
    void Send(std::uint8_t type, std::uint16_t code, const Bytes& data);
    // Sends raw bytes (garbage, part of a frame) without recording them as a frame.
    void SendRaw(const Bytes& bytes);
    // Sends a command and waits up to `ticks` for its answer (same sequence number); the
    // unsolicited frames that come meanwhile are recorded too.
    std::optional<Message> Request(std::uint16_t code, const Bytes& data = {}, int ticks = 200);
    // Moves the clock a tick at a time, recording what comes, until `done` holds for a received
    // message or `ticks` have passed; whether it held.
    bool RunUntil(const std::function<bool(const Message&)>& done, int ticks);
    // Moves the clock `ticks` ticks, recording what comes.
    void Run(int ticks);
    // The simulated workstation closes its connection; Connect opens a new one and lets the
    // server's accept poll take it.
    void Disconnect();
    void Connect();

    std::uint32_t Tick() const { return tick_; }
    // Every frame so far; `from` lets a caller look only at the frames after a mark.
    const std::vector<Frame>& Frames() const { return frames_; }
    // The frames from `from` on, one a line: tick, direction, type, code (with its name when
    // known), sequence and data in hex.
    std::string Transcript(std::size_t from = 0) const;

  private:
    void Collect();
    std::uint32_t tick_ = 0;
    std::uint8_t sequence_ = 0;
    std::vector<Frame> frames_;
    rcon_client::Decoder decoder_;
};

// The image of a job: a plate of the product's size range with a test pattern.
struct Job {
    std::uint16_t image_id = 0x0A0B;
    std::uint8_t interval = 1; // seconds between image status reports
    std::uint8_t pattern = 2;  // test pattern (image parameter 19)
    // A small image keeps the plot short (about 14 swaths), yet long enough for the status reports
    // to show its percent rise: main-scan pixels and sub-scan scan lines.
    std::uint32_t pixels = 1024;
    std::uint32_t scanlines = 2400;
    // A workstation raster instead of the test pattern (no parameter 19): the plot waits for
    // the workstation's data.
    bool raster = false;
};

// The "Img Start" data of a job: the plate's media type, size and thickness, the pattern and
// the image's size.
Bytes ImgStartData(const Job& job);
// The unsolicited image status (256) of an image, if `m` is one.
std::optional<rcon_client::ImageStatus> ImageStatusOf(const Message& m, std::uint16_t image_id);
bool IsImageStatus(const Message& m, std::uint16_t image_id, std::uint16_t status);

// Steps of the job; each says whether its answer came as expected.
bool ProtocolNegotiate(Driver& ws);
bool FlushRun(Driver& ws);                   // "Flush Start", to the flush COMPLETE, "Flush End"
bool ImageStart(Driver& ws, const Job& job); // "Img Start" and an empty "Img Params"
bool ImageWait(Driver& ws, const Job& job, std::uint16_t status, int ticks = 20000);
bool ImageEnd(Driver& ws, const Job& job); // "Img End" answered with the availability byte

// The whole job: protocol, flush, image to IMAGE_COMPLETE, "Img End".
bool Run(Driver& ws, const Job& job);

// What must be back where it started after every job.
struct Pools {
    std::uint16_t messages, texts;             // message and text records free
    std::uint16_t rcon_buffers;                // RCON buffers available
    std::uint16_t media, sequences, arguments; // the scheduler's pools free
    std::uint16_t handles;                     // command handles in use
    bool operator==(const Pools&) const = default;
};
// Read in a firmware task (PoolsNow) or from one (PoolsRead).
Pools PoolsNow();
Pools PoolsRead();
std::string ToString(const Pools& p);
inline void PrintTo(const Pools& p, std::ostream* out) {
    *out << ToString(p);
}

} // namespace image_job
