// Loads the firmware directory from an arbitrary "FWDrom.txt", then lists,
// reads and validates it.
//
// The input is the file's bytes; an input of another length than the file's
// is cut or padded with 0xFF to it, so most inputs reach the loader (and one
// byte of the input, the first, chooses whether to keep the length and so
// test the length check instead). The directory must never be walked for
// longer than it has slots, every entry read must fit its fields, and after
// a successful validation the directory must load without error.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/fwd/fwd.h"
#include "framework/nuc/nuc.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
std::vector<u8> g_file;

void FuzzCheck(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fwd fuzz: %s\n", what);
        std::abort();
    }
}

void FuzzWalk() {
    u32 address = 0;
    FwdEntry entry{};
    u16 status = FWD_EntryFirstGet(&address, &entry);
    for (u32 step = 0; status == 0 && step < FWD_SLOTS; ++step) {
        FuzzCheck(std::strlen(entry.name) <= FWD_NAME_MAX, "a name overruns its field");
        FuzzCheck(entry.suffix_length <= FWD_SUFFIX_MAX, "a suffix overruns its field");
        status = FWD_EntryNextGet(&address, &entry);
    }
    FwdInfo info{};
    if (FWD_InfoGet(&info) == 0) {
        FuzzCheck(info.valid_entries + info.deleted_entries <= FWD_SLOTS,
                  "more entries than slots");
    }
}

void FuzzRun() {
    FWD_ImagesSet(g_file.data(), static_cast<u32>(g_file.size()));
    FuzzWalk();
    if (FWD_DirectoryValidate() == 0) {
        FuzzCheck(FWD_DirectoryLoad() == 0, "a validated directory does not load");
        FuzzWalk();
    }
}

void FuzzStartup(VOID*) {
    NUC_Initialize(g_memory);
    NU_Register_LISR(
        FUZZ_VECTOR, [](INT) { FuzzRun(); }, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Validation saves the file at every change: in memory when the host has a memory file
    // system.
    char in_memory[] = "/dev/shm/ctpfw-fwd-fuzz-XXXXXX";
    char on_disk[] = "/tmp/ctpfw-fwd-fuzz-XXXXXX";
    const char* directory = mkdtemp(in_memory);
    if (directory == nullptr)
        directory = mkdtemp(on_disk);
    if (directory == nullptr || chdir(directory) != 0)
        std::abort();
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_file.assign(data, data + size);
    if (size == 0 || data[0] != 0x5A) {
        g_file.resize(FWD_FILE_BYTES, 0xFF);
    }
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
    HOST_ConsoleCaptureTake();
    return 0;
}
