// The cost of a parameter read against its goal: PRM_ParameterGet of a u32
// parameter of a group of 100 parameters, against a bare STG_RecordRead of
// the same record in the same run (goal: at most 1.5 times the bare read).
// Parameter reads always go to the store, so the store's lookup is most of
// the cost; what PRM adds is finding the descriptor and the range check.
//
// The firmware's storage and PRM are booted once in simulated time; each
// measured job runs in an interrupt context, as firmware code, and times
// itself.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_firmware.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

using namespace bench_firmware;

constexpr u16 GROUP = 21;
constexpr u16 PARAMETERS = 100;
constexpr u16 KEY = GROUP * 100 + 73;
constexpr int READS = 1000;
constexpr u8 BBRAM = PRM_STORE_BBRAM;
constexpr u32 MAXIMUM = 1000000;

std::vector<PRM_ParameterDescriptor> g_table;

// 100 u32 parameters n = 0..99 with a maximum, in the battery-backed store.
void TableMake() {
    g_table.assign(PARAMETERS + 1u, PRM_ParameterDescriptor{});
    for (u16 n = 0; n < PARAMETERS; ++n)
        g_table[n] = {static_cast<u16>(GROUP * 100 + n),
                      &BBRAM,
                      PRM_TYPE_U32,
                      1,
                      1,
                      nullptr,
                      &MAXIMUM,
                      nullptr,
                      "value",
                      nullptr,
                      nullptr,
                      PRM_ACCESS_NORMAL,
                      1,
                      nullptr};
}

void Boot() {
    static bool s_booted;
    if (s_booted)
        return;
    s_booted = true;
    EnterNewDirectory(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", "ctpfw-prm-bench-");
    TableMake();
    StorageBoot([] {
        const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
        STG_Configure(STG_CONFIG_INDEX, &bbram);
        PRM_Initialize();
        PRM_RegisterTable(GROUP, "bench", g_table.data());
    });
}

void BM_ParameterGetAgainstRecordRead(benchmark::State& state) {
    Boot();
    std::vector<double> gets;
    std::vector<double> reads;
    u32 failures = 0;
    StgRecordId id = 0;
    PRM_KeyMake(&id, KEY, STG_STORE_BBRAM);
    for (auto _ : state) {
        InFirmware([&] {
            u32 value = 0;
            const auto start = Clock::now();
            for (int i = 0; i < READS; ++i) {
                failures += PRM_ParameterGet(KEY, &value, sizeof value) != 0;
                benchmark::DoNotOptimize(value);
            }
            const auto middle = Clock::now();
            for (int i = 0; i < READS; ++i) {
                failures += STG_RecordRead(id, &value, sizeof value) != 0;
                benchmark::DoNotOptimize(value);
            }
            const auto end = Clock::now();
            gets.push_back(std::chrono::duration<double, std::nano>(middle - start).count() /
                           READS);
            reads.push_back(std::chrono::duration<double, std::nano>(end - middle).count() / READS);
        });
    }
    if (failures != 0)
        state.SkipWithError("read failed");
    const double get = Median(gets);
    const double read = Median(reads);
    state.counters["prm_get_ns"] = get;
    state.counters["stg_read_ns"] = read;
    state.counters["ratio"] = read > 0 ? get / read : 0;
}
BENCHMARK(BM_ParameterGetAgainstRecordRead)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
