// Costs of the record store, each against its goal:
//   - a battery-backed record write, which rewrites and syncs the store file,
//     against a bare "write a 32,768-byte temporary file, fsync, rename" loop
//     in the same directory (goal: at most 1.3 times the bare loop), and the
//     same loop with the directory synced after the rename, as the store's
//     atomic replace does;
//   - a record read by key from a store holding 1,000 records (goal: under
//     2 us median);
//   - the start-up of a full flash store and a full battery-backed store: file
//     load, verification of both partitions, the compaction check and the key
//     indexes (goal: under 20 ms for both).
//
// The firmware's storage is booted once in simulated time; each measured job
// runs in an interrupt context, as firmware code, and times itself.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_firmware.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/stg/stg.h"
#include "framework/stg/stg_private.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

using namespace bench_firmware;

constexpr u16 READ_RECORDS = 1000;

bool g_booted;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void IndexesCreate() {
    const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
    const StgIndexConfig flash = {STG_STORE_FLASH, 2000};
    STG_Configure(STG_CONFIG_INDEX, &bbram);
    STG_Configure(STG_CONFIG_INDEX, &flash);
}

void Boot() {
    if (g_booted) {
        return;
    }
    g_booted = true;
    EnterNewDirectory("/tmp", "ctpfw-stg-bench-");
    StorageBoot(IndexesCreate);
}

// The bare loop's one replace of a 32,768-byte file; with `directory` the
// directory is synced too, as the store does to make the rename durable.
bool BareReplace(const u8* bytes, bool directory) {
    const int fd = open("BARE.BIN.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, bytes, STGNT_BBRAM_BYTES) == static_cast<ssize_t>(STGNT_BBRAM_BYTES);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename("BARE.BIN.tmp", "BARE.BIN") == 0;
    if (ok && directory) {
        const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && fsync(dir) == 0;
        close(dir);
    }
    return ok;
}

void BM_BbramWriteAgainstBareReplace(benchmark::State& state) {
    Boot();
    std::vector<double> writes;
    std::vector<double> bares;
    std::vector<double> synced;
    const std::vector<u8> image(STGNT_BBRAM_BYTES, 0x5A);
    u8 data[16] = {};
    for (auto _ : state) {
        ++data[0];
        u16 status = 0;
        bool bare = false;
        InFirmware([&] {
            const auto start = Clock::now();
            status = STG_RecordWrite(STG_IdOf(STG_STORE_BBRAM, 100), data, sizeof data);
            const auto written = Clock::now();
            bare = BareReplace(image.data(), false);
            const auto replaced = Clock::now();
            bare = BareReplace(image.data(), true) && bare;
            const auto end = Clock::now();
            writes.push_back(Micros(written - start));
            bares.push_back(Micros(replaced - written));
            synced.push_back(Micros(end - replaced));
        });
        if (status != 0 || !bare) {
            state.SkipWithError("write failed");
            break;
        }
    }
    const double write = Median(writes);
    const double base = Median(bares);
    const double base_synced = Median(synced);
    state.counters["write_us"] = write;
    state.counters["bare_us"] = base;
    state.counters["ratio"] = base > 0 ? write / base : 0;
    state.counters["bare_dir_sync_us"] = base_synced;
    state.counters["ratio_dir_sync"] = base_synced > 0 ? write / base_synced : 0;
}
BENCHMARK(BM_BbramWriteAgainstBareReplace)->Iterations(300)->Unit(benchmark::kMicrosecond);

// Fills both stores in a directory in memory and restarts them from there.
void FullStoresMake() {
    static bool s_made;
    if (s_made) {
        return;
    }
    s_made = true;
    EnterNewDirectory(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", "ctpfw-stg-bench-");
    InFirmware([] {
        STGINIT_NvsStart();
        IndexesCreate();
        for (u16 key = 1; key <= READ_RECORDS; ++key) {
            const u8 data[4] = {static_cast<u8>(key), static_cast<u8>(key >> 8), 1, 2};
            STG_RecordWrite(STG_IdOf(STG_STORE_BBRAM, key), data, sizeof data);
            STG_RecordWrite(STG_IdOf(STG_STORE_FLASH, key), data, sizeof data);
        }
        const std::vector<u8> big(1000, 3);
        for (u16 key = 2001; key <= 2004; ++key) {
            STG_RecordWrite(STG_IdOf(STG_STORE_BBRAM, key), big.data(), 1000);
        }
        for (u16 key = 3001; key <= 3300; ++key) {
            const u8 data[4] = {1, 2, 3, 4};
            STG_RecordWrite(STG_IdOf(STG_STORE_FLASH, key), data, sizeof data);
        }
    });
}

void BM_ReadByKeyOf1000(benchmark::State& state) {
    Boot();
    FullStoresMake();
    u16 key = 1;
    u16 failures = 0;
    for (auto _ : state) {
        InFirmware([&] {
            u8 data[4];
            for (int i = 0; i < 1000; ++i) {
                key = static_cast<u16>(key * 7 % READ_RECORDS + 1);
                failures += STG_RecordRead(STG_IdOf(STG_STORE_BBRAM, key), data, 4) != 0;
                benchmark::DoNotOptimize(data);
            }
        });
    }
    if (failures != 0) {
        state.SkipWithError("read failed");
    }
    state.counters["seconds_per_read"] = benchmark::Counter(
        1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadByKeyOf1000)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_StartupOfFullStores(benchmark::State& state) {
    Boot();
    FullStoresMake();
    StgStoreStatus bbram = {};
    StgStoreStatus flash = {};
    InFirmware([&] {
        STG_StoreStatusGet(STG_STORE_BBRAM, &bbram);
        STG_StoreStatusGet(STG_STORE_FLASH, &flash);
    });
    for (auto _ : state) {
        InFirmware([] {
            STGINIT_NvsStart();
            IndexesCreate();
        });
    }
    state.counters["bbram_used"] = bbram.used;
    state.counters["flash_used"] = flash.used;
    state.counters["records"] = bbram.live + flash.live;
}
BENCHMARK(BM_StartupOfFullStores)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
