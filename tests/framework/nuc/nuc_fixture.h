// Shared set-up of NUC's tests: every case boots the kernel in simulated time
// with NUC_Initialize first in the start-up routine, as the firmware does.
#pragma once

#include <functional>
#include <string>

#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "host/console.h"
#include "host/kernel_fixture.h"

namespace nuc_test {

using namespace kernel_test;

// The first free memory handed to the start-up routine, with room after the
// pool to see that nothing beyond it is touched.
alignas(16) inline u8 g_memory[NUC_SYSMEM_BYTES + 64];

// Boots with NUC_Initialize followed by `more`, in the start-up context. The
// console is the requester of the listings.
inline void BootNuc(std::function<void()> more = [] {}) {
    static std::function<void()> s_more;
    s_more = std::move(more);
    Boot([] {
        MON_MopOutputInit();
        NUC_Initialize(g_memory);
        s_more();
    });
}

// What `print` writes to the console (call with the capture on).
inline std::string Printed(const std::function<void()>& print) {
    HOST_ConsoleCaptureTake();
    print();
    return HOST_ConsoleCaptureTake();
}

} // namespace nuc_test
