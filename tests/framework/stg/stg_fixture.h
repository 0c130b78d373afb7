// Shared set-up of STG's tests: an empty working directory of the test's own
// (the store files live there), record images built byte by byte, and a
// console booted with storage started as the start-up routine starts it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "framework/stg/stg.h"
#include "framework/stg/stg_private.h"
#include "support/console_harness.h"
#include "support/scratch_dir.h"

namespace stg_test {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;

constexpr u32 PARTITION = 16384;
constexpr u16 FLASH = STG_STORE_FLASH;
constexpr u16 BBRAM = STG_STORE_BBRAM;
constexpr u16 TEMP = STG_STORE_TEMP;

// A new empty working directory (see testsupport::ScratchDir), removed at exit.
inline std::string EnterDirectory() {
    const fs::path dir = testsupport::ScratchDir("ctpfw-stg");
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        std::abort();
    }
    return dir.string();
}

// One record as it lies on a medium: header, data, padding to 2 bytes.
inline Bytes Record(u16 key, const Bytes& data, u8 state = STG_STATE_LIVE) {
    u16 sum = 0;
    for (u8 b : data) {
        sum = static_cast<u16>(sum + b);
    }
    const u16 length = static_cast<u16>(data.size());
    Bytes r = {static_cast<u8>(key),    static_cast<u8>(key >> 8),
               static_cast<u8>(length), static_cast<u8>(length >> 8),
               static_cast<u8>(sum),    static_cast<u8>(sum >> 8),
               STG_STATE_LIVE,          0};
    u8 header_sum = 0;
    for (u8 b : r) {
        header_sum = static_cast<u8>(header_sum + b);
    }
    r[7] = static_cast<u8>(0x100 - header_sum);
    r[6] = state;
    r.insert(r.end(), data.begin(), data.end());
    if (r.size() % 2 != 0) {
        r.push_back(0xFF);
    }
    return r;
}

// A partition holding the records one after another, erased after them.
inline Bytes Partition(std::initializer_list<Bytes> records) {
    Bytes p;
    for (const Bytes& r : records) {
        p.insert(p.end(), r.begin(), r.end());
    }
    p.resize(PARTITION, 0xFF);
    return p;
}

// A store file: partition 1 then partition 2.
inline Bytes Image(const Bytes& p1, const Bytes& p2) {
    Bytes image = p1;
    image.insert(image.end(), p2.begin(), p2.end());
    return image;
}

inline void FileWrite(const char* name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline Bytes FileRead(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Enters a new directory, lets `files` put the store files there, then boots
// the console with storage started as the start-up routine does; returns
// what the start-up printed.
inline std::string Boot(void (*files)() = nullptr, u32 temp_bytes = 4096) {
    static u32 s_temp_bytes;
    s_temp_bytes = temp_bytes;
    EnterDirectory();
    if (files != nullptr) {
        files();
    }
    return console_test::Boot({}, [] {
        STG_Initialize(s_temp_bytes);
        const StgIndexConfig bbram = {BBRAM, 1200};
        const StgIndexConfig flash = {FLASH, 2000};
        STG_Configure(STG_CONFIG_INDEX, &bbram);
        STG_Configure(STG_CONFIG_INDEX, &flash);
    });
}

// Storage calls made from the console task, as a subsystem makes them.
inline u16 Write(u16 type, u16 key, const Bytes& data) {
    u16 status = 0;
    console_test::InTask([&] {
        status = STG_RecordWrite(STG_IdOf(type, key), data.data(), static_cast<u16>(data.size()));
    });
    return status;
}

inline u16 Delete(u16 type, u16 key) {
    u16 status = 0;
    console_test::InTask([&] { status = STG_RecordDelete(STG_IdOf(type, key)); });
    return status;
}

// The record's data, or the failure's code in `status`.
inline Bytes Read(u16 type, u16 key, u16* status = nullptr) {
    Bytes data;
    u16 result = 0;
    console_test::InTask([&] {
        u16 length = 0;
        result = STG_RecordSizeGet(STG_IdOf(type, key), &length);
        if (result == 0) {
            data.resize(length);
            result = STG_RecordRead(STG_IdOf(type, key), data.data(), length);
        }
    });
    if (status != nullptr) {
        *status = result;
    }
    return result == 0 ? data : Bytes{};
}

inline StgStoreStatus Status(u16 type) {
    StgStoreStatus s = {};
    console_test::InTask([&] { STG_StoreStatusGet(type, &s); });
    return s;
}

// The keys of the index, in its order.
inline std::vector<u16> IndexKeys(u16 type) {
    const StgStore* store = STGCORE_Store(type);
    const u32 base = store->base[store->role[0] - 1];
    std::vector<u16> keys;
    for (u16 i = 0; i < store->index.count; ++i) {
        const u8* header = store->image + base + store->index.offsets[i];
        keys.push_back(static_cast<u16>(header[0] | header[1] << 8));
    }
    return keys;
}

} // namespace stg_test
