// Starts the record stores from an arbitrary pair of files and then reads,
// writes, deletes, lists, verifies, compacts and erases records.
//
// An input is: a mode byte (bit 0: no battery-backed file, bit 1: no flash
// file), an operation count n, n operations of 4 bytes (kind, store, key,
// length), a 16-bit length of the battery-backed file, its bytes, and the
// flash file's bytes (the rest). Files of any size and content are allowed.
// After start-up every store must work: a record written reads back as
// written, and no operation meets corruption (which would restart the
// firmware).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/stg/stg.h"
#include "framework/stg/stg_private.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;
// Room for every record a partition can hold (16,384 / 8), so that no file
// can overflow the key index.
constexpr u16 FUZZ_INDEX_CAPACITY = 2048;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
const u8* g_data;
std::size_t g_size;

struct Reader {
    const u8* at;
    std::size_t left;
    u8 Byte() {
        if (left == 0)
            return 0;
        --left;
        return *at++;
    }
};

void FuzzFileWrite(const char* name, const u8* bytes, std::size_t size, bool present) {
    std::remove(name);
    if (!present)
        return;
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr)
        return;
    if (size > 0)
        std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

void FuzzCheck(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "stg fuzz: %s\n", what);
        std::abort();
    }
}

void FuzzStart() {
    STG_StoreErase(STG_STORE_TEMP);
    STGINIT_NvsStart();
    for (u16 type : {STG_STORE_BBRAM, STG_STORE_FLASH}) {
        const StgIndexConfig index = {type, FUZZ_INDEX_CAPACITY};
        STG_Configure(STG_CONFIG_INDEX, &index);
    }
}

u16 FuzzType(u8 byte) {
    static const u16 TYPES[] = {STG_STORE_FLASH, STG_STORE_BBRAM, STG_STORE_TEMP, 3, 9};
    return TYPES[byte % 5];
}

void FuzzOperation(Reader& ops, std::map<StgRecordId, std::vector<u8>>& written) {
    const u8 kind = ops.Byte();
    const u16 type = FuzzType(ops.Byte());
    const u16 key = static_cast<u16>(ops.Byte() * 101 + 1);
    const u16 length = static_cast<u16>(ops.Byte() * 7 % 300 + 1);
    const StgRecordId id = STG_IdOf(type, key);
    std::vector<u8> data(length);
    switch (kind % 8) {
    case 0: {
        for (u16 i = 0; i < length; ++i)
            data[i] = static_cast<u8>(key + i);
        if (STG_RecordWrite(id, data.data(), length) == 0)
            written[id] = data;
        break;
    }
    case 1: {
        u16 size = 0;
        if (STG_RecordSizeGet(id, &size) == 0) {
            std::vector<u8> read(size);
            FuzzCheck(STG_RecordRead(id, read.data(), size) == 0, "a listed record cannot be read");
            const auto it = written.find(id);
            FuzzCheck(it == written.end() || it->second == read, "a record reads back changed");
        }
        break;
    }
    case 2:
        if (STG_RecordDelete(id) == 0)
            written.erase(id);
        break;
    case 3: {
        StgRecordId walk = type;
        u16 size = 0;
        u32 count = 0;
        while (STG_DirectoryNext(&walk, &size) == 0)
            FuzzCheck(++count <= FUZZ_INDEX_CAPACITY, "the directory does not end");
        break;
    }
    case 4: {
        StgStoreStatus status;
        if (STG_StoreStatusGet(type, &status) == 0)
            FuzzCheck(status.used + status.free <= status.size, "used and free exceed the size");
        break;
    }
    case 5: {
        u8 recovered = 0;
        FuzzCheck(STG_StoreVerify(type, &recovered) == 0 || STGCORE_TypeCheck(type) != 0,
                  "a started store fails verification");
        break;
    }
    case 6:
        STG_StoreOptimize(type);
        break;
    default:
        if (STG_StoreErase(type) == 0) {
            for (auto it = written.begin(); it != written.end();)
                it = STG_IdType(it->first) == type ? written.erase(it) : std::next(it);
        }
        break;
    }
}

void FuzzRun() {
    Reader in = {g_data, g_size};
    const u8 mode = in.Byte();
    const u8 count = in.Byte();
    Reader ops = {in.at, std::min<std::size_t>(in.left, 4u * count)};
    in.at += ops.left;
    in.left -= ops.left;
    const u16 bbram_size = static_cast<u16>(in.Byte() | in.Byte() << 8);
    const std::size_t bbram_bytes = std::min<std::size_t>(bbram_size, in.left);
    FuzzFileWrite(STGNT_BBRAM_FILE, in.at, bbram_bytes, (mode & 1) == 0);
    FuzzFileWrite(STGNT_FLASH_FILE, in.at + bbram_bytes, in.left - bbram_bytes, (mode & 2) == 0);

    FuzzStart();
    std::map<StgRecordId, std::vector<u8>> written;
    while (ops.left > 0)
        FuzzOperation(ops, written);
    for (const auto& [id, data] : written) {
        std::vector<u8> read(data.size());
        FuzzCheck(STG_RecordRead(id, read.data(), static_cast<u16>(read.size())) == 0 &&
                      read == data,
                  "a written record is lost");
    }
}

void FuzzStartup(VOID*) {
    NUC_Initialize(g_memory);
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
    MOP_Initialize();
    MON_MopOutputInit();
    STG_Initialize(4096);
    NU_Register_LISR(
        FUZZ_VECTOR, [](INT) { FuzzRun(); }, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The stores rewrite their files at every change: in memory when the host
    // has a memory file system.
    char in_memory[] = "/dev/shm/ctpfw-stg-fuzz-XXXXXX";
    char on_disk[] = "/tmp/ctpfw-stg-fuzz-XXXXXX";
    const char* directory = mkdtemp(in_memory);
    if (directory == nullptr)
        directory = mkdtemp(on_disk);
    if (directory == nullptr || chdir(directory) != 0)
        std::abort();
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_data = data;
    g_size = size;
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
    HOST_ConsoleCaptureTake();
    return 0;
}
