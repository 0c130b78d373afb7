// Boots the whole firmware in simulated time for the media slot tests, with
// product options on and slots stored by an earlier run.
//
// Options and stored slots are read once, at start-up: a first boot in a
// child process stores the options and runs `before` (its changes reach the
// battery-backed store), then this process boots in the same working
// directory, as the firmware does after a restart. Once per process.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "workstation/mpi/mpi_private.h"

namespace mpi_test {

inline void Boot(std::initializer_list<u16> options, std::function<void()> before = {}) {
    firmware_test::BootAfter([&] {
        int failed = 0;
        for (u16 key : options) {
            failed |= PRDCTPUTIL_OptionNvsSet(key, true);
        }
        if (before) {
            before();
        }
        return failed == 0;
    });
    firmware_test::ConsoleTake();
}

// The LRU table as its letters.
inline std::string Lru() {
    return std::string(reinterpret_cast<const char*>(MPIMEDIA_Lru), MPI_SLOTS);
}

// The stored copy of a slot's numeric parameter.
template <class T> T Stored(u16 key, u16 slot) {
    T value{};
    PRM_KeyRead(key, slot, 0, &value);
    return value;
}

// Names a slot through the workstation's property write.
inline u16 Name(u32 media, const std::string& name) {
    return MPI_MediaParamSet(1001, media, name.data(), static_cast<u16>(name.size()));
}

inline u16 Set(u16 property, u32 media, const std::string& text) {
    return ERR_ParamErrorCodeGet(
        MPI_MediaParamSet(property, media, text.data(), static_cast<u16>(text.size())));
}

inline std::string Get(u16 property, u32 media, u16* status = nullptr) {
    char text[MPI_PARAM_TEXT_BYTES] = {};
    u16 length = 0xFFFF;
    const u16 s = MPI_MediaParamGet(property, media, text, &length);
    if (status != nullptr) {
        *status = s;
    }
    return s == 0 ? std::string(text, length) : std::string("<error>");
}

} // namespace mpi_test
