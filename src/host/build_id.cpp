// The running program's build identity, taken once: the GNU build id note
// the linker writes into the program, else an FNV-1a hash of the program
// file itself.

#include "host/build_id.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kNoteAlign = 4;

std::size_t Aligned(std::size_t n) {
    return (n + kNoteAlign - 1) / kNoteAlign * kNoteAlign;
}

// The build id note among the main program's PT_NOTE segments.
int FindBuildId(dl_phdr_info* info, std::size_t, void* data) {
    auto* id = static_cast<std::vector<u8>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* at = reinterpret_cast<const u8*>(info->dlpi_addr + segment.p_vaddr);
        const u8* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const u8* name = at + sizeof note;
            const u8* desc = name + Aligned(note.n_namesz);
            if (desc + note.n_descsz > end)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
                id->assign(desc, desc + note.n_descsz);
                return 1;
            }
            at = desc + Aligned(note.n_descsz);
        }
    }
    return 1; // the first object is the main program: look no further
}

std::vector<u8> ProgramFileHash() {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    if (!file)
        return {};
    u64 hash = 0xcbf29ce484222325ull;
    char block[65536];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
            hash ^= static_cast<u8>(block[i]);
            hash *= 0x100000001b3ull;
        }
    }
    std::vector<u8> id(sizeof hash);
    std::memcpy(id.data(), &hash, sizeof hash);
    return id;
}

const std::vector<u8>& BuildId() {
    static std::once_flag once;
    static std::vector<u8> id;
    std::call_once(once, [] {
        dl_iterate_phdr(FindBuildId, &id);
        if (id.empty())
            id = ProgramFileHash();
    });
    return id;
}

} // namespace

u32 HOST_BuildIdGet(u8* id, u32 capacity) {
    const std::vector<u8>& own = BuildId();
    const u32 n = static_cast<u32>(std::min<std::size_t>(own.size(), capacity));
    std::copy_n(own.begin(), n, id);
    return n;
}
