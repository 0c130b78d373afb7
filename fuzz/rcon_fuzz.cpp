// Feeds arbitrary bytes to the workstation link of the whole firmware, as a workstation on
// its TCP connection would send them: the frame decoder, the command dispatch and every
// registered command handler, with the answers and unsolicited messages going back.
//
// An input that starts with a frame flag (0x7E) is sent as it is. Any other input is a list of
// commands of the image, flush, latch, status, device-query, door, head, bay, property, media
// data block, media load and unload, plot, drum, carriage and surface reflectivity handlers, each
// {selector, data length, data}, which the fuzz program frames correctly so that the handlers see
// every kind of data. The firmware runs as an autoloader machine (the single cassette unit, so that
// the bay commands reach a bay) with the media manager option (so that the media data block
// commands are registered); it is flushed at start (when image control completes the flush) so that
// image commands get past the flush check.
//
// Left out are inputs that hold a "Reset" command (it ends the process by design): the fuzz
// program's own decoder finds them before the firmware sees the bytes.

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "../tests/support/rcon_client.h"
#include "framework/app/app.h"
#include "fuzz_boot.h"
#include "host/host_main.h"
#include "host/kernel.h"
#include "host/tcp.h"
#include "product/prdctp/prdctp.h"

namespace {

// Long enough for the server's accept poll (20 ticks), its receive poll (2 ticks) and the link
// task to answer.
constexpr UNSIGNED FUZZ_ACCEPT_TICKS = 21;
constexpr UNSIGNED FUZZ_TICKS = 6;
constexpr std::size_t FUZZ_MAX_INPUT = 4096;
// Data bytes of one command.
constexpr std::size_t FUZZ_DATA_MAX = 247;
constexpr std::uint16_t FUZZ_RESET_CODE = 0x000A;
constexpr std::size_t FUZZ_MAX_COMMANDS = 16;
constexpr std::size_t FUZZ_FLUSH_TICKS = 2000;

// The commands of the structured inputs, by selector (modulo the count).
constexpr std::uint16_t FUZZ_COMMANDS[] = {
    rcon_client::kQueryStatus,     rcon_client::kImgStart,
    rcon_client::kImgEnd,          rcon_client::kImgParams,
    rcon_client::kImgCancel,       rcon_client::kQueryImgErr,
    rcon_client::kQueryImgAvail,   rcon_client::kGroupStart,
    rcon_client::kGroupEnd,        0x0538 /* Query Group Avail */,
    rcon_client::kFlushStart,      rcon_client::kFlushEnd,
    rcon_client::kLatchInit,       rcon_client::kAbort,
    rcon_client::kQueryMedia2,     rcon_client::kQueryGeometry,
    rcon_client::kQueryResolution, rcon_client::kQueryStatDataTypes,
    rcon_client::kQueryError,      rcon_client::kQueryMultiple,
    rcon_client::kQueryStacks,     0x000F /* Protocol Version */,
    rcon_client::kQueryHead,       rcon_client::kQueryOptions,
    rcon_client::kUnlock,          rcon_client::kLock,
    rcon_client::kBayOpenStart,    rcon_client::kBayOpenEnd,
    rcon_client::kBayOnline,       rcon_client::kBayOffline,
    rcon_client::kBayConfigSet,    rcon_client::kBayConfigGet,
    rcon_client::kPropertySet,     rcon_client::kPropertyGet,
    rcon_client::kMediaDataRead,   rcon_client::kMediaDataWrite,
    rcon_client::kPromptPress,     rcon_client::kMediaLoadStart,
    rcon_client::kMediaLoadEnd,    rcon_client::kMediaUnloadStart,
    rcon_client::kMediaUnloadEnd,  rcon_client::kPlotStart,
    rcon_client::kPlotEnd,         rcon_client::kDrumInit,
    rcon_client::kDrumMove,        rcon_client::kDrumSpin,
    rcon_client::kDrumStop,        rcon_client::kDrumIdle,
    rcon_client::kDrumCmdEnd,      rcon_client::kCarMove,
    rcon_client::kCarHome,         rcon_client::kCarAway,
    rcon_client::kCarMoveEnd,      rcon_client::kSrMeasureStart,
    rcon_client::kSrMeasureEnd,
};

// Options stored before the firmware starts, as an earlier run would have left them.
constexpr u16 FUZZ_OPTIONS[] = {PRD_OPT_AUTOLOADER, PRD_OPT_SCU, PRD_OPT_MEDIA_MANAGER};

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

void Connect() {
    HOST_TcpSimConnect();
    SIM_Advance(FUZZ_ACCEPT_TICKS);
}

// Sends one command on the open connection and lets the link answer.
void CommandSend(std::uint16_t code, const rcon_client::Bytes& data) {
    static std::uint8_t sequence = 0;
    const rcon_client::Bytes frame =
        rcon_client::Frame(rcon_client::Build(rcon_client::kCommand, code, ++sequence, data));
    HOST_TcpSimSend(frame.data(), frame.size());
    SIM_Advance(FUZZ_TICKS);
}

// Flush Start, then Flush End once image control reports the flush complete; whether it ended.
bool Flush() {
    Connect();
    CommandSend(rcon_client::kFlushStart, {});
    for (std::size_t t = 0; t < FUZZ_FLUSH_TICKS; t += FUZZ_TICKS) {
        rcon_client::Decoder decoder;
        decoder.Feed(HOST_TcpSimTake());
        bool complete = false;
        for (const rcon_client::Bytes& frame : decoder.frames) {
            const rcon_client::Message m = rcon_client::Parse(frame);
            const auto flush = rcon_client::ParseFlushStatus(m.data);
            complete =
                complete || (m.type == rcon_client::kUnsolicited &&
                             m.code == rcon_client::kStatusFlush && flush && flush->status == 2);
        }
        if (complete) {
            CommandSend(rcon_client::kFlushEnd, {});
            break;
        }
        SIM_Advance(FUZZ_TICKS);
    }
    rcon_client::Decoder decoder;
    decoder.Feed(HOST_TcpSimTake());
    bool ended = false;
    for (const rcon_client::Bytes& frame : decoder.frames) {
        const rcon_client::Message m = rcon_client::Parse(frame);
        ended = ended || (m.type == rcon_client::kResponse && m.code == 0 && m.data.empty());
    }
    HOST_TcpSimClose();
    SIM_Advance(FUZZ_TICKS);
    return ended;
}

void Structured(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < FUZZ_MAX_COMMANDS && at + 2 <= size; ++n) {
        const std::uint16_t code = FUZZ_COMMANDS[data[at] % std::size(FUZZ_COMMANDS)];
        std::size_t length = data[at + 1] % (FUZZ_DATA_MAX + 1);
        at += 2;
        if (length > size - at)
            length = size - at;
        CommandSend(code, rcon_client::Bytes(data + at, data + at + length));
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/ctpfw-rcon-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0)
        std::abort();
    // A first life stores the options; the firmware reads them when it starts again here.
    const pid_t child = fork();
    if (child == 0) {
        FuzzBoot(APP_SubsystemsInitialize, g_memory);
        int failed = 0;
        for (u16 key : FUZZ_OPTIONS)
            failed |= PRDCTPUTIL_OptionNvsSet(key, true);
        SIM_Advance(40);
        _exit(failed == 0 ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
        std::abort();
    FuzzBoot(APP_SubsystemsInitialize, g_memory);
    SIM_Advance(40);
    HOST_ConsoleCaptureTake();
    HOST_TcpSimTake();
    if (!Flush())
        std::fprintf(stderr, "rcon_fuzz: the start-up flush did not end; image commands answer "
                             "38208\n");
    HOST_ConsoleCaptureTake();
    HOST_TcpSimTake();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool raw = size > 0 && data[0] == rcon_client::kFlag;
    if (size > FUZZ_MAX_INPUT || (raw && HoldsReset(data, size)))
        return 0;
    // Each input comes on a connection of its own, so that it starts with a fresh decoder.
    Connect();
    if (raw) {
        HOST_TcpSimSend(data, size);
        SIM_Advance(FUZZ_TICKS);
    } else {
        Structured(data, size);
    }
    HOST_TcpSimClose();
    SIM_Advance(FUZZ_TICKS);
    HOST_ConsoleCaptureTake();
    HOST_TcpSimTake();
    return 0;
}
