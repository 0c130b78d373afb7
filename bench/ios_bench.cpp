// One scan tick of the I/O scanner with every main-board group due, against
// the bare accessor calls of the same groups in the same run (goal: under
// 20 us per tick, under 0.05 % of the 50 ms tick). What the scan adds to the
// register accesses is the walk over all 65 groups, the polarity and change
// bits, and the walk over the input-event list (here ten events).
//
// The whole firmware is booted once in simulated time; each measured job runs
// in an interrupt context, as firmware code, and times itself.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <vector>

#include "bench_firmware.h"
#include "board/ios/ios.h"
#include "framework/app/app.h"
#include "host/console.h"
#include "host/host_main.h"
#include "host/kernel.h"

namespace {

using namespace bench_firmware;

constexpr int TICKS = 1000;
constexpr int EVENTS = 10;
const char* const EVENT_POINTS[EVENTS] = {
    "TEC_SensorClamp", "RLR_SensorOn", "SAF_DrumPower", "PS_Flyoff",     "REG_Sensor0",
    "DA_Fault",        "EH_Emission",  "PS_LoadTable2", "PD_SensorOpen", "UI_StartButton1",
};

alignas(16) u8 g_firmware_memory[HOST_MEMORY_BYTES];
NU_EVENT_GROUP g_events;
IosInputEvent g_nodes[EVENTS];

void Boot() {
    static bool s_booted;
    if (s_booted)
        return;
    s_booted = true;
    EnterNewDirectory(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", "ctpfw-ios-bench-");
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, APP_SubsystemsInitialize, g_firmware_memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
    JobVectorRegister();
    InFirmware([] {
        NU_Create_Event_Group(&g_events, "IOSBENCH");
        for (int i = 0; i < EVENTS; ++i)
            IOS_InputEventRegister(EVENT_POINTS[i], &g_nodes[i], &g_events, 1u << i, false);
    });
}

// Makes every group due at the next pass.
void AllDue() {
    for (u16 i = 0; i < IOS_GroupCountGet(); ++i)
        IOS_GroupStateGet(i)->countdown = 0;
}

void BM_ScanTickAgainstBareAccessors(benchmark::State& state) {
    Boot();
    std::vector<double> scans;
    std::vector<double> bare;
    for (auto _ : state) {
        InFirmware([&] {
            double scan_ns = 0;
            for (int i = 0; i < TICKS; ++i) {
                AllDue();
                const auto start = Clock::now();
                IOS_ScanPass();
                scan_ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            }
            const auto middle = Clock::now();
            for (int i = 0; i < TICKS; ++i) {
                for (const IosGroupRecord* g = IosGroupTable; g->name != nullptr; ++g) {
                    if (g->local != nullptr) {
                        u32 word = 0;
                        g->local(&word);
                        benchmark::DoNotOptimize(word);
                    }
                }
            }
            const auto end = Clock::now();
            scans.push_back(scan_ns / TICKS);
            bare.push_back(std::chrono::duration<double, std::nano>(end - middle).count() / TICKS);
        });
    }
    const double scan = Median(scans);
    const double accessors = Median(bare);
    state.counters["scan_tick_us"] = scan / 1000;
    state.counters["accessors_us"] = accessors / 1000;
    state.counters["ratio"] = accessors > 0 ? scan / accessors : 0;
    state.counters["tick_share_pct"] = scan / 1000 / 50000 * 100;
}
BENCHMARK(BM_ScanTickAgainstBareAccessors)->Iterations(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
