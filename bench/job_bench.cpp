// One image job of the workstation, run on the whole firmware in simulated time: a flush, an
// image start for a plate with a test pattern, its parameters, the job through IMAGE_COMPLETE,
// and its end, with frames injected through the host port's simulated workstation. Host time is
// measured against the simulated time the job spans, in the same run; "speedup" is how many
// times faster than the machine time it represents the job ran.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "../tests/support/rcon_client.h"
#include "bench_firmware.h"
#include "framework/app/app.h"
#include "host/host_main.h"
#include "host/tcp.h"

namespace {

using rcon_client::Bytes;
using rcon_client::Message;

constexpr double SECONDS_PER_TICK = 0.05;
constexpr u32 JOB_TICKS_MAX = 20000; // a guard: a job that never completes

alignas(16) u8 g_memory[HOST_MEMORY_BYTES];
u32 g_ticks;             // simulated ticks since the boot
std::uint8_t g_sequence; // of the last command
rcon_client::Decoder g_decoder;

void Advance(u32 ticks) {
    SIM_Advance(ticks);
    g_ticks += ticks;
    HOST_ConsoleCaptureTake();
}

// Boots the firmware once, in a directory of its own, with the workstation connected. The
// directory is in memory where it can be: every counted statistic rewrites a store file and
// syncs it, which on a disk measures the disk more than the firmware.
void BootOnce() {
    static bool booted = false;
    if (booted)
        return;
    booted = true;
    bench_firmware::EnterNewDirectory(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp",
                                      "ctpfw-job-bench-");
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, APP_SubsystemsInitialize, g_memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
    HOST_TcpSimConnect();
    Advance(21); // the server's accept poll
    HOST_TcpSimTake();
}

void Send(std::uint16_t code, const Bytes& data) {
    if (++g_sequence == 0)
        g_sequence = 1;
    const Bytes frame =
        rcon_client::Frame(rcon_client::Build(rcon_client::kCommand, code, g_sequence, data));
    HOST_TcpSimSend(frame.data(), frame.size());
}

// Lets the firmware run a tick at a time until it sends a message for which `done` holds.
template <class Done> bool RunUntil(Done done) {
    for (u32 tick = 0; tick < JOB_TICKS_MAX; ++tick) {
        Advance(1);
        g_decoder.Feed(HOST_TcpSimTake());
        while (!g_decoder.frames.empty()) {
            const Message m = rcon_client::Parse(g_decoder.frames.front());
            g_decoder.frames.pop_front();
            if (done(m))
                return true;
        }
    }
    return false;
}

// Sends a command and runs until its answer; true when it answered without error.
bool Ask(std::uint16_t code, const Bytes& data = {}) {
    Send(code, data);
    bool ok = false;
    const std::uint8_t sequence = g_sequence;
    return RunUntil([&](const Message& m) {
               ok = m.code == 0;
               return m.type == rcon_client::kResponse && m.sequence == sequence;
           }) &&
           ok;
}

bool Job(std::uint16_t image_id) {
    if (!Ask(rcon_client::kFlushStart) || !RunUntil([](const Message& m) {
            const auto s =
                m.type == rcon_client::kUnsolicited && m.code == rcon_client::kStatusFlush
                    ? rcon_client::ParseFlushStatus(m.data)
                    : std::nullopt;
            return s && s->status == 2; // COMPLETE
        }) ||
        !Ask(rcon_client::kFlushEnd))
        return false;
    const Bytes start = rcon_client::ImgStartData(
        image_id, 1, {{32, 1, 9}, {41, 2, 800}, {42, 2, 600}, {30, 1, 200}, {19, 1, 2}});
    if (!Ask(rcon_client::kImgStart, start) ||
        !Ask(rcon_client::kImgParams, rcon_client::ImgParamsData(image_id, {})) ||
        !RunUntil([&](const Message& m) {
            const auto s =
                m.type == rcon_client::kUnsolicited && m.code == rcon_client::kStatusImage
                    ? rcon_client::ParseImageStatus(m.data)
                    : std::nullopt;
            return s && s->image_id == image_id && s->status == 128; // IMAGE_COMPLETE
        }))
        return false;
    return Ask(rcon_client::kImgEnd, rcon_client::U16(image_id));
}

void BM_ImageJob(benchmark::State& state) {
    BootOnce();
    std::uint16_t image_id = 0x0100;
    u32 job_ticks = 0;
    double host_seconds = 0;
    for (auto _ : state) {
        const u32 before = g_ticks;
        const auto begun = std::chrono::steady_clock::now();
        if (!Job(++image_id)) {
            state.SkipWithError("the job did not complete");
            return;
        }
        host_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        job_ticks += g_ticks - before;
    }
    const double simulated_seconds = job_ticks * SECONDS_PER_TICK;
    const double jobs = static_cast<double>(state.iterations());
    state.counters["simulated_s_per_job"] = simulated_seconds / jobs;
    state.counters["host_s_per_job"] = host_seconds / jobs;
    state.counters["speedup"] = host_seconds > 0 ? simulated_seconds / host_seconds : 0;
}
BENCHMARK(BM_ImageJob)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
