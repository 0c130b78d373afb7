// Feeds arbitrary bytes to the workstation link of the whole firmware, as a workstation on
// its TCP connection would send them: the frame decoder, the command dispatch and every
// registered command handler, with the answers and unsolicited messages going back.
//
// Left out are inputs that hold a "Reset" command (it ends the process by design): the fuzz
// program's own decoder finds them before the firmware sees the bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../tests/support/rcon_client.h"
#include "framework/app/app.h"
#include "fuzz_boot.h"
#include "host/host_main.h"
#include "host/kernel.h"
#include "host/tcp.h"

namespace {

// Long enough for the server's accept poll (20 ticks), its receive poll (2 ticks) and the link
// task to answer.
constexpr UNSIGNED FUZZ_ACCEPT_TICKS = 21;
constexpr UNSIGNED FUZZ_TICKS = 6;
constexpr std::size_t FUZZ_MAX_INPUT = 4096;
constexpr std::uint16_t FUZZ_RESET_CODE = 0x000A;

alignas(16) u8 g_memory[HOST_MEMORY_BYTES];

bool HoldsReset(const std::uint8_t* data, std::size_t size) {
    rcon_client::Decoder decoder;
    decoder.Feed(data, size);
    for (const rcon_client::Bytes& frame : decoder.frames) {
        const rcon_client::Message m = rcon_client::Parse(frame);
        if (m.code == FUZZ_RESET_CODE && m.type != rcon_client::kStream)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/ctpfw-rcon-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0)
        std::abort();
    FuzzBoot(APP_SubsystemsInitialize, g_memory);
    SIM_Advance(40);
    HOST_ConsoleCaptureTake();
    HOST_TcpSimTake();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > FUZZ_MAX_INPUT || HoldsReset(data, size))
        return 0;
    // Each input comes on a connection of its own, so that it starts with a fresh decoder.
    HOST_TcpSimConnect();
    SIM_Advance(FUZZ_ACCEPT_TICKS);
    HOST_TcpSimSend(data, size);
    SIM_Advance(FUZZ_TICKS);
    HOST_TcpSimClose();
    SIM_Advance(FUZZ_TICKS);
    HOST_ConsoleCaptureTake();
    HOST_TcpSimTake();
    return 0;
}
