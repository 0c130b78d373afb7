// Head programming mode, on the "Datalink" task: the head link is down and
// the head's port carries raw bytes to and from the head's serial bootstrap
// loader, which this mode uploads ("head boot") and then drives: bank
// select, erase, write, binary write, read word and loopback. A firmware
// file comes from the console's file receiver through the download pipe.
//
// Loader replies are ACK, a length byte, that many data bytes and ENQ. The
// loader acknowledges a command as soon as it has taken it; the length byte
// may wait for the work (an erase), so every command's ACK has 100 ticks and
// the length byte 2400.

#include <array>
#include <cstdio>

#include "board/urt/urt.h"
#include "framework/mop/mop.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

namespace {

// Puts the head into programming mode and serves console commands until told to leave.
// HIFFLASH_Program opens the head port, then serves one queued message per pass through
// HIFFLASH_Serve. A boot command must come first: it uploads the loader and sets g_flash.loader,
// and erase, flash load, read and loopback all refuse with HIF_ERR_NO_LOADER until it is set.
// Every loader exchange sends command bytes and reads one reply through HIFFLASH_Response. A
// failing step records its code in g_flash.error, which Serve clears before each command. Firmware
// arrives as DLE-framed bytes in the download pipe, either as records (F_WriteFlash) or as a raw
// image (F_BinaryFlash).
constexpr const char* HIFFLASH_FILE = "Src\\HIFFLASH";
constexpr u32 PORT = HIF_HEAD_PORT;
constexpr u32 HIFFLASH_BAUD = 9600;
// Size of both the receive and the transmit buffer given to URT_PortOpen.
constexpr u32 HIFFLASH_BUFFER = 2100;

constexpr u8 ACK = 0x06;
constexpr u8 ENQ = 0x05;
constexpr u8 CMD_BANK = 0x0A;
constexpr u8 CMD_ERASE = 0x01;
constexpr u8 CMD_WRITE = 0x02;
constexpr u8 CMD_BINARY = 0x05;
constexpr u8 CMD_READ = 0x0B;
constexpr u8 CMD_LOOPBACK = 0x04;
// Most data bytes in one write command; also the size of F_WriteFlash's holding buffer.
constexpr u16 HIFFLASH_WRITE_MAX = 16;

constexpr UNSIGNED ACK_TICKS = 100;
constexpr UNSIGNED LENGTH_TICKS = 2400;
// Per-byte wait for every byte after the length byte, including the ENQ and the bytes drained
// after a wrong length.
constexpr UNSIGNED BYTE_TICKS = 20;
// One budget shared by all 11 version bytes in HIFFLASH_BootCalvex, not a wait per byte.
constexpr UNSIGNED VERSION_TICKS = 1800;
constexpr UNSIGNED SILENCE_TICKS = 100;
// Upper bound, in one-tick polls, on waiting for the transmit queue to empty before the baud
// change in HIFFLASH_BootAdx.
constexpr UNSIGNED TX_EMPTY_TICKS = 1200;

// The head maker's bootstrap loaders stand here as byte tables of their
// sizes: one for Calvex 1 heads and one for Adx and Calvex 2 heads.
constexpr std::size_t CALVEX_LOADER_SIZE = 6976;
constexpr std::size_t ADX_LOADER_SIZE = 66940;
// Fills N bytes at compile time, each taken from bits 16 to 23 of a 32-bit linear congruential
// step seeded by `seed`, so a seed always yields the same table.
template <std::size_t N> constexpr std::array<u8, N> HIFFLASH_LoaderImage(u8 seed) {
    std::array<u8, N> image{};
    u32 x = seed;
    for (std::size_t i = 0; i < N; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<u8>(x >> 16);
    }
    return image;
}
constexpr auto CALVEX_LOADER = HIFFLASH_LoaderImage<CALVEX_LOADER_SIZE>(1);
// Starts from the generated table and fixes its first two bytes; HIFFLASH_BootAdx sends those two
// bytes on their own, each followed by a one-tick pause.
constexpr auto ADX_LOADER = [] {
    auto image = HIFFLASH_LoaderImage<ADX_LOADER_SIZE>(2);
    image[0] = 0x10;
    image[1] = 0x55;
    return image;
}();

// Outcomes of F_WriteFlash.
constexpr u16 WF_BANK_FAILED = 2;
// These codes appear as "state=" in the failure message. WF_FORMAT and WF_INVALID are turned into
// HIF_ERR_DOWNLOAD_FAILED. A write failure keeps the error the write step stored.
constexpr u16 WF_FORMAT = 3;
constexpr u16 WF_INVALID = 4;
constexpr u16 WF_WRITE_FAILED = 5;

struct HifFlash {
    // Set by the end and recover commands; ends the loop in HIFFLASH_Program once the answer has
    // gone out.
    bool leave;
    // Cleared when a boot fails and when programming mode ends.
    bool loader; // the loader runs on the head
    u16 error;   // the error the last failing step stored
};

HifFlash g_flash;

// ---- Port ----

void HIFFLASH_Put(u8 byte) {
    // Any failure to queue a byte is fatal, not something the caller can report.
    if (URT_CharPut(PORT, static_cast<char>(byte)) != 0) {
        HIF_FatalError(HIF_ERR_SOFTWARE, HIFFLASH_FILE, __LINE__);
    }
}

void HIFFLASH_PutAll(const u8* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        HIFFLASH_Put(bytes[i]);
    }
}

// One byte from the head, polling every tick for at most `ticks`.
bool HIFFLASH_Get(u8* byte, UNSIGNED ticks) {
    // Elapsed time is taken as an unsigned difference, so a clock wraparound still gives the right
    // span. The port is polled at least once even when ticks is 0.
    const UNSIGNED start = NU_Retrieve_Clock();
    for (;;) {
        char c = 0;
        if (URT_CharGet(PORT, &c) == 0) {
            *byte = static_cast<u8>(c);
            return true;
        }
        if (NU_Retrieve_Clock() - start >= ticks) {
            return false;
        }
        NU_Sleep(1);
    }
}

// Reads and drops what the head sends until `ticks` of silence.
void HIFFLASH_Drain(UNSIGNED ticks) {
    // Returns only after a full `ticks` with no byte, so a head that keeps sending keeps this loop
    // running.
    u8 byte = 0;
    while (HIFFLASH_Get(&byte, ticks)) {
    }
}

void HIFFLASH_Modem(u32 set, u32 clear) {
    u16 lines = 0;
    // The returned line state is ignored.
    URT_ModemControl(PORT, set, clear, &lines);
}

void HIFFLASH_BreakClear() {
    u8 received = 0;
    // Only reports a pending break status at verbose level 3; it never fails the boot.
    URT_BreakControl(PORT, URT_BREAK_RECEIVED, &received);
    if (received != 0) {
        HIF_VbsPrintf(3, "ubreak_status 0x%x\n", static_cast<unsigned>(received));
    }
}

u16 HIFFLASH_Fail(u16 code) {
    // Returns the code it stores, so callers can write `return HIFFLASH_Fail(x)`.
    g_flash.error = code;
    return code;
}

// A loader reply of `expected` data bytes into `data`.
u16 HIFFLASH_Response(u8* data, u16 expected, UNSIGNED ack_ticks) {
    u8 byte = 0;
    // The order is fixed: ACK, length, data, ENQ. Each missing or wrong piece gives its own error
    // code.
    if (!HIFFLASH_Get(&byte, ack_ticks)) {
        return HIFFLASH_Fail(HIF_ERR_NO_RESPONSE);
    }
    if (byte != ACK) {
        return HIFFLASH_Fail(HIF_ERR_NO_ACK);
    }
    u8 length = 0;
    if (!HIFFLASH_Get(&length, LENGTH_TICKS)) {
        return HIFFLASH_Fail(HIF_ERR_RESPONSE_TIMEOUT);
    }
    if (length != expected) {
        // On a wrong length it reads and drops up to length+1 bytes (the data and the ENQ),
        // stopping at the first gap. Example: an expected 1 but a length of 3 discards 4 bytes.
        for (u16 i = 0; i <= length && HIFFLASH_Get(&byte, BYTE_TICKS); ++i) {
        }
        return HIFFLASH_Fail(HIF_ERR_RESPONSE_LENGTH);
    }
    for (u16 i = 0; i < expected; ++i) {
        if (!HIFFLASH_Get(&data[i], BYTE_TICKS)) {
            return HIFFLASH_Fail(HIF_ERR_RESPONSE_TIMEOUT);
        }
    }
    if (!HIFFLASH_Get(&byte, BYTE_TICKS)) {
        return HIFFLASH_Fail(HIF_ERR_RESPONSE_TIMEOUT);
    }
    if (byte != ENQ) {
        return HIFFLASH_Fail(HIF_ERR_NO_ENQ);
    }
    return 0;
}

// ---- Loader commands ----

u16 HIFFLASH_BankSelect(u32 section) {
    // The section is cut to its low byte, so section 257 selects bank 1. The reply carries one
    // byte, the bank number.
    const u8 command[] = {CMD_BANK, 0x01, static_cast<u8>(section)};
    HIFFLASH_PutAll(command, sizeof command);
    u8 bank = 0;
    const u16 status = HIFFLASH_Response(&bank, 1, ACK_TICKS);
    if (status == 0) {
        HIF_Printf("\tBank Selected: %d\n", static_cast<int>(bank));
    }
    return status;
}

u16 HIFFLASH_Erase(u32 section) {
    // Every erase selects the bank first, so a bank error is returned without sending the erase
    // command.
    u16 status = HIFFLASH_BankSelect(section);
    if (status != 0) {
        return status;
    }
    const u8 command[] = {CMD_ERASE, 0x01, 0x01};
    HIFFLASH_PutAll(command, sizeof command);
    u8 reply[5] = {};
    status = HIFFLASH_Response(reply, sizeof reply, ACK_TICKS);
    if (status == 0) {
        // The first four reply bytes form a big-endian address. Example: 00 01 00 00 FF prints
        // address 00010000 and data FF.
        const unsigned long address = static_cast<unsigned long>(reply[0]) << 24 |
                                      static_cast<unsigned long>(reply[1]) << 16 |
                                      static_cast<unsigned long>(reply[2]) << 8 | reply[3];
        HIF_Printf("\tErase command returned: address = %08lX, data = %02X\n", address,
                   static_cast<unsigned>(reply[4]));
    }
    return status;
}

u16 HIFFLASH_Write(const u8* data, u16 count) {
    HIFFLASH_Put(CMD_WRITE);
    // The count goes out as one byte; both callers pass at most HIFFLASH_WRITE_MAX.
    HIFFLASH_Put(static_cast<u8>(count));
    HIFFLASH_PutAll(data, count);
    u8 result = 0;
    const u16 status = HIFFLASH_Response(&result, 1, ACK_TICKS);
    if (status != 0) {
        return status;
    }
    // A clean reply whose result byte is not 0 still fails, as HIF_ERR_RESPONSE_DATA.
    if (result != 0) {
        HIF_Printf("ASCII write failed: loader=%u\n", static_cast<unsigned>(result));
        return HIFFLASH_Fail(HIF_ERR_RESPONSE_DATA);
    }
    return 0;
}

// ---- Download pipe ----

enum class PipeByte { Taken, Empty, Closed };

// The next byte of the download pipe. The pipe is closed when the receiver
// has gone (it deletes the pipe) or said it writes nothing more.
PipeByte HIFFLASH_PipeGet(u8* byte) {
    if (g_hif.pipe == nullptr) {
        return PipeByte::Closed;
    }
    u32 read = 0;
    // The closed flag is checked only after a read finds nothing, so bytes still in the pipe are
    // read before the close is seen.
    UTL_PipeRead(g_hif.pipe, byte, 1, &read);
    if (read == 1) {
        return PipeByte::Taken;
    }
    return g_hif.pipe_closed ? PipeByte::Closed : PipeByte::Empty;
}

// The input class of a pipe byte: 0x10, 0x01, 0x04, 0x18 or any other.
enum Stimulus : u8 { S_DLE, S_SOH, S_EOT, S_CAN, S_OTHER };

// Every byte that is not one of the four control bytes is S_OTHER, including data bytes.
Stimulus HIFFLASH_Stimulus(u8 byte) {
    switch (byte) {
    case HIF_DLE:
        return S_DLE;
    case HIF_SOH:
        return S_SOH;
    case HIF_EOT:
        return S_EOT;
    case HIF_CAN:
        return S_CAN;
    default:
        return S_OTHER;
    }
}

// S-record data in the pipe: records of two address bytes and data, each
// address continuing the data before it. Data go to the loader 16 bytes a
// write. A record out of place, or an abort, ends the download without
// writing what is still buffered, and the section is erased again so that
// no cut image stays in the flash.
u16 F_WriteFlash(u32 section) {
    // The bank stays selected for every write that follows. On failure the error from
    // HIFFLASH_Fail is returned as is.
    if (HIFFLASH_BankSelect(section) != 0) {
        HIF_Printf("ASCII download failed: state=%u\n", static_cast<unsigned>(WF_BANK_FAILED));
        return g_flash.error;
    }
    u8 buffer[HIFFLASH_WRITE_MAX];
    u16 held = 0;
    // States: 0 wants DLE, 1 wants SOH, 2 and 4 the address high and low bytes, 3 and 5 the second
    // DLE of a doubled address byte, 6 data, 7 the byte after a data DLE, and 8 the end.
    u8 state = 0;
    u8 byte = 0;
    u16 address = 0;
    // Address the next data byte would have: set by each record's address and advanced by every
    // stored byte.
    u16 next = 0;
    bool first = true;
    u16 outcome = 0;
    bool aborted = false;
    // Flushes to the loader each time 16 bytes are held. A failed write stops the loop on the next
    // pass through outcome.
    auto store = [&](u8 data) {
        buffer[held++] = data;
        ++next;
        if (held == HIFFLASH_WRITE_MAX) {
            const u16 status = HIFFLASH_Write(buffer, held);
            held = 0;
            if (status != 0) {
                outcome = WF_WRITE_FAILED;
            }
        }
    };
    // A record's address is taken whole once its low byte came.
    auto address_done = [&]() {
        // The first record sets the base without a check. Example: a record at 0x0100 with 20 data
        // bytes leaves next at 0x0114, so the next record must start at 0x0114 or the result is
        // WF_FORMAT.
        if (!first && address != next) {
            outcome = WF_FORMAT;
        }
        first = false;
        next = address;
    };
    // Leaves the loop when outcome is set, when EOT ends the stream (state 8), or when a CAN or a
    // closed pipe aborts it.
    while (outcome == 0) {
        const PipeByte got = HIFFLASH_PipeGet(&byte);
        if (got == PipeByte::Empty) {
            NU_Sleep(1);
            continue;
        }
        if (got == PipeByte::Closed) {
            aborted = true;
            break;
        }
        const Stimulus s = HIFFLASH_Stimulus(byte);
        const bool dle = s == S_DLE;
        switch (state) {
        case 0:
            state = dle ? 1 : 0;
            outcome = dle ? 0 : WF_FORMAT;
            break;
        case 1:
            if (s == S_SOH) {
                state = 2;
            } else {
                outcome = WF_FORMAT;
            }
            break;
        case 2:
        case 4:
            if (dle) {
                ++state;
            } else {
                // Any non-DLE byte, even SOH or EOT, is taken as an address byte here.
                address =
                    state == 2 ? static_cast<u16>(byte << 8) : static_cast<u16>(address | byte);
                if (state == 4) {
                    address_done();
                }
                state = static_cast<u8>(state + 2);
            }
            break;
        case 3:
        case 5:
            if (!dle) {
                outcome = WF_FORMAT;
                break;
            }
            address =
                state == 3 ? static_cast<u16>(HIF_DLE << 8) : static_cast<u16>(address | HIF_DLE);
            if (state == 5) {
                address_done();
            }
            ++state;
            break;
        case 6:
            if (dle) {
                state = 7;
            } else {
                store(byte);
            }
            break;
        case 7:
            // DLE DLE stores a literal 0x10. DLE SOH opens the next record. DLE EOT ends the
            // stream. DLE CAN aborts. Any other byte after a DLE is WF_INVALID.
            if (dle) {
                store(HIF_DLE);
                state = 6;
            } else if (s == S_SOH) {
                state = 2;
            } else if (s == S_EOT) {
                state = 8;
            } else if (s == S_CAN) {
                aborted = true;
            } else {
                outcome = WF_INVALID;
            }
            break;
        default:
            break;
        }
        if (state == 8 || aborted) {
            break;
        }
    }
    // Bytes still held are written only on a clean end. After an error or an abort they are
    // dropped.
    if (outcome == 0 && !aborted && held > 0 && HIFFLASH_Write(buffer, held) != 0) {
        outcome = WF_WRITE_FAILED;
    }
    if (outcome == 0 && !aborted) {
        return 0;
    }
    // An abort with no other outcome, whether from CAN or from a closed pipe, is reported as
    // WF_INVALID.
    if (outcome == 0) {
        outcome = WF_INVALID;
    }
    NU_Sleep(SILENCE_TICKS);
    HIF_Printf("ASCII download failed: state=%u\n", static_cast<unsigned>(outcome));
    HIF_VbsPrintf(3, "F_WriteFlash( ): rx_state=%u, rx_stimulus=%u, data=%d\n",
                  static_cast<unsigned>(state), static_cast<unsigned>(HIFFLASH_Stimulus(byte)),
                  static_cast<int>(byte));
    if (outcome == WF_FORMAT || outcome == WF_INVALID) {
        g_flash.error = HIF_ERR_DOWNLOAD_FAILED;
    }
    // The error is captured before the erase, because a failing erase would overwrite
    // g_flash.error. It is stored again on return.
    const u16 error = g_flash.error;
    // Part of the file may be in the flash: wipe it.
    if (HIFFLASH_Erase(section) == 0) {
        HIF_Printf("Head flash section %u erased: not programmed\n",
                   static_cast<unsigned>(section));
    }
    return HIFFLASH_Fail(error);
}

// A binary file in the pipe goes to the loader as one binary write: 0x05,
// then the file's bytes.
u16 F_BinaryFlash(u32 section) {
    // Unlike F_WriteFlash, a failure here does not erase the section again.
    if (HIFFLASH_BankSelect(section) != 0) {
        HIF_Printf("Binary download failed: state=%u loader=%u\n", 0u, 0u);
        return g_flash.error;
    }
    // States: 0 wants DLE, 1 SOH, 2 the first file byte, 3 a doubled first DLE, 4 data, 5 the byte
    // after a data DLE.
    u8 state = 0;
    u8 byte = 0;
    bool error = false;
    bool aborted = false;
    bool loader_gone = false;
    bool end = false;
    // Once the loader has answered early, the rest of the file is still read from the pipe but no
    // longer sent.
    auto send = [&](u8 data) {
        if (!loader_gone) {
            HIFFLASH_Put(data);
        }
    };
    while (!error && !aborted && !end) {
        const PipeByte got = HIFFLASH_PipeGet(&byte);
        if (got == PipeByte::Closed) {
            aborted = true;
            break;
        }
        if (got == PipeByte::Empty) {
            u32 waiting = 0;
            URT_RxCountGet(PORT, &waiting);
            // Once the binary write has started, any byte waiting from the head while the pipe is
            // idle means the loader has answered early.
            if (state >= 4 && waiting > 0 && !loader_gone) {
                HIF_Printf("Loader has aborted\n");
                loader_gone = true;
            }
            NU_Sleep(1);
            continue;
        }
        const Stimulus s = HIFFLASH_Stimulus(byte);
        switch (state) {
        case 0:
            state = s == S_DLE ? 1 : 0;
            error = s != S_DLE;
            break;
        case 1:
            if (s == S_SOH) {
                state = 2;
            } else {
                // CAN after DLE is an abort and any other byte is a format error. In state 0,
                // though, even CAN is a plain error.
                aborted = s == S_CAN;
                error = !aborted;
            }
            break;
        case 2:
            if (s == S_DLE) {
                state = 3;
            } else {
                // The binary command byte goes out just before the first data byte. An empty file
                // (DLE, SOH, DLE, EOT) therefore ends in state 3 as an error and sends nothing.
                send(CMD_BINARY);
                send(byte);
                state = 4;
            }
            break;
        case 3:
            if (s == S_DLE) {
                send(CMD_BINARY);
                send(HIF_DLE);
                state = 4;
            } else {
                aborted = s == S_CAN;
                error = !aborted;
            }
            break;
        case 4:
            if (s == S_DLE) {
                state = 5;
            } else {
                send(byte);
            }
            break;
        case 5:
            if (s == S_DLE) {
                send(HIF_DLE);
                state = 4;
            } else if (s == S_EOT) {
                end = true;
            } else {
                aborted = s == S_CAN;
                error = !aborted;
            }
            break;
        default:
            break;
        }
    }
    u8 result = 0xFF;
    u16 status = 0;
    // A reply is awaited only after a clean EOT with the loader still listening. A result byte of
    // 0 is success.
    if (end && !loader_gone) {
        status = HIFFLASH_Response(&result, 1, ACK_TICKS);
        if (status == 0 && result == 0) {
            return 0;
        }
    }
    if (aborted) {
        HIF_Printf("ICE has aborted\n");
    }
    HIFFLASH_Drain(SILENCE_TICKS);
    // Status stays 0 when no reply was read, or when a clean reply carried a nonzero result. In
    // those cases, and on an abort or a format error, the error is HIF_ERR_LOADER_FAILED.
    // Otherwise it is the error the reply step stored.
    if (status == 0 || aborted || error) {
        g_flash.error = HIF_ERR_LOADER_FAILED;
    }
    NU_Sleep(SILENCE_TICKS);
    // A result of 0xFF shows that no reply was read.
    HIF_Printf("Binary download failed: state=%u loader=%u\n", static_cast<unsigned>(state),
               static_cast<unsigned>(result));
    HIF_VbsPrintf(3, "F_BinaryFlash( ): rx_state=%u, rx_stimulus=%u, data=%d\n",
                  static_cast<unsigned>(state), static_cast<unsigned>(HIFFLASH_Stimulus(byte)),
                  static_cast<int>(byte));
    return g_flash.error;
}

// ---- Boot ----

void HIFFLASH_Progress(std::size_t sent, std::size_t step, std::size_t total) {
    // Callers call this only at multiples of step, so the test always passes. Example: Calvex
    // calls it every 348 bytes against a total of 6960, so it prints 5% up to 100%, with 16 bytes
    // still to send after the last line.
    if (sent % step == 0) {
        HIF_Printf("Completed %2i%%\n", static_cast<int>(sent * 100 / total));
    }
}

u16 HIFFLASH_BootCalvex() {
    // Raises boot select and drops reset in one call, waits, clears the break status, then raises
    // reset and flushes input before the upload.
    HIFFLASH_Modem(HIF_MODEM_BOOT_SELECT, HIF_MODEM_HEAD_RESET);
    NU_Sleep(2);
    HIFFLASH_BreakClear();
    HIFFLASH_Modem(HIF_MODEM_HEAD_RESET, 0);
    NU_Sleep(40);
    URT_RxFlush(PORT);
    constexpr std::size_t STEP = 348;
    for (std::size_t i = 0; i < CALVEX_LOADER_SIZE; ++i) {
        // Pauses one tick whenever the index reaches 255 modulo 256, as well as after every
        // progress line.
        if (i % 256 == 255) {
            NU_Sleep(1);
        }
        HIFFLASH_Put(CALVEX_LOADER[i]);
        if ((i + 1) % STEP == 0) {
            HIFFLASH_Progress(i + 1, STEP, STEP * 20);
            NU_Sleep(1);
        }
    }
    u8 version[11] = {};
    const UNSIGNED start = NU_Retrieve_Clock();
    for (u8& b : version) {
        const UNSIGNED spent = NU_Retrieve_Clock() - start;
        // The first byte missing gives HIF_ERR_NO_RESPONSE; a later missing byte gives
        // HIF_ERR_RESPONSE_TIMEOUT. The remaining budget shrinks with each byte read.
        if (spent >= VERSION_TICKS || !HIFFLASH_Get(&b, VERSION_TICKS - spent)) {
            return HIFFLASH_Fail(&b == version ? HIF_ERR_NO_RESPONSE : HIF_ERR_RESPONSE_TIMEOUT);
        }
    }
    const char* part = version[7] == 0x20   ? "AM29F010"
                       : version[7] == 0xA4 ? "AM29F040"
                                            : "Unknown";
    HIF_Printf(
        "\tPHC loader software build date: %02d/%02d/%02d\n\t                       Version: "
        "%2d.%02d\n\t                  Flash Memory: %s %s\n",
        version[0], version[2], version[1], version[3], version[4],
        version[8] == 1 ? "AMD" : "Unknown", part);
    // Only version bytes 8 == 1 and 9 == 8 are accepted. Anything else is HIF_ERR_VERSION, after
    // the version has been printed.
    if (version[8] != 1 || version[9] != 8) {
        return HIFFLASH_Fail(HIF_ERR_VERSION);
    }
    return 0;
}

u8 HIFFLASH_BitsReverse(u8 value) {
    u8 reversed = 0;
    for (int i = 0; i < 8; ++i) {
        // Reverses the bit order: bit 0 of value becomes bit 7 of the result.
        reversed = static_cast<u8>(reversed << 1 | ((value >> i) & 1));
    }
    return reversed;
}

u16 HIFFLASH_BootAdx() {
    // Unlike Calvex, reset is dropped first and boot select is raised in a separate step.
    HIFFLASH_Modem(0, HIF_MODEM_HEAD_RESET);
    NU_Sleep(2);
    HIFFLASH_Modem(HIF_MODEM_BOOT_SELECT, 0);
    NU_Sleep(2);
    HIFFLASH_BreakClear();
    HIFFLASH_Modem(HIF_MODEM_HEAD_RESET, 0);
    NU_Sleep(40);
    URT_RxFlush(PORT);
    HIFFLASH_Put(ADX_LOADER[0]);
    NU_Sleep(1);
    HIFFLASH_Put(ADX_LOADER[1]);
    NU_Sleep(1);
    // 3347 * 20 equals ADX_LOADER_SIZE, so the last progress line is exactly 100%.
    constexpr std::size_t STEP = 3347;
    for (std::size_t i = 2; i < ADX_LOADER_SIZE; ++i) {
        if (i % 256 == 255) {
            NU_Sleep(1);
        }
        HIFFLASH_Put(ADX_LOADER[i]);
        if ((i + 1) % STEP == 0) {
            HIFFLASH_Progress(i + 1, STEP, STEP * 20);
        }
    }
    u32 rate = HIF_BootRateGet();
    // A rate outside HIF_BOOT_RATES[0] to [5] falls back to 9600.
    if (rate < HIF_BOOT_RATES[0] || rate > HIF_BOOT_RATES[5]) {
        rate = HIFFLASH_BAUD;
    }
    // Example: at 9600 baud, 576000/9600 - 1 = 59 = 0x3B (00111011), which reversed gives 0xDC.
    const u8 config = HIFFLASH_BitsReverse(static_cast<u8>(576000 / rate - 1));
    HIFFLASH_Put(0x00);
    HIFFLASH_Put(config);
    HIF_VbsPrintf(3, "Bootloader configuration word %Xh\n", static_cast<unsigned>(config));
    HIFFLASH_Put(0x00);
    HIFFLASH_Put(0x00);
    // The configuration bytes must leave at 9600 before the port changes rate, so it waits for the
    // transmit count to reach zero, giving up after 1200 polls.
    for (UNSIGNED t = 0; t < TX_EMPTY_TICKS; ++t) {
        u32 waiting = 0;
        URT_TxCountGet(PORT, &waiting);
        if (waiting == 0) {
            break;
        }
        NU_Sleep(1);
    }
    NU_Sleep(60);
    if (rate != HIFFLASH_BAUD) {
        HIF_Printf("Set Thermal Head connection to %lu baud\n", static_cast<unsigned long>(rate));
        URT_BaudRateSet(PORT, rate);
    }
    URT_RxFlush(PORT);
    // There is no failure path here, so an Adx boot always reports success.
    return 0;
}

void HIFFLASH_Boot(MsgRecord* message) {
    uword requester = 0;
    // The requester is read before the message is released. It becomes the context that
    // HIFFLASH_Boot completes through MOP, not through HIFFLASH_Answer.
    MSG_CmdParamGet(message, 0, &requester);
    HIF_MessageRelease(message);
    HIF_Printf("Set Thermal Head connection to %lu baud\n",
               static_cast<unsigned long>(HIFFLASH_BAUD));
    // The port is set back to 9600 before each boot, because an earlier Adx boot may have left it
    // at another rate.
    URT_BaudRateSet(PORT, HIFFLASH_BAUD);
    HIF_Printf("Sending bootstrap loader (head type %i)...\n", static_cast<int>(g_hif.type));
    // Adx and Calvex 2 heads take the Adx loader. Every other type takes the Calvex one.
    const bool adx = g_hif.type == ZEH_TYPE_ADX || g_hif.type == ZEH_TYPE_CALVEX_2;
    const u16 status = adx ? HIFFLASH_BootAdx() : HIFFLASH_BootCalvex();
    const auto context = static_cast<MopCmdContext>(requester);
    if (status != 0) {
        g_flash.loader = false;
        MOP_CommandComplete(context, status);
        return;
    }
    HIF_Printf("*** State message: EH Boot command (3) Complete\n");
    g_flash.loader = true;
    MOP_Printf(context, 1, "*** Command Success ***\n");
    MOP_CommandComplete(context, 0);
}

// ---- Read and loopback ----

u16 HIFFLASH_Read(u32 offset, u32 size) {
    char line[96] = {};
    int used = 0;
    for (u32 i = 0; i < size; ++i) {
        const u32 address = offset + i;
        // One 16-bit word is read per address, with the address sent as four big-endian bytes. The
        // reply is a status byte, then the high and low bytes.
        const u8 command[] = {CMD_READ, static_cast<u8>(address >> 24),
                              static_cast<u8>(address >> 16), static_cast<u8>(address >> 8),
                              static_cast<u8>(address)};
        HIFFLASH_PutAll(command, sizeof command);
        u8 reply[3] = {};
        u16 status = HIFFLASH_Response(reply, sizeof reply, ACK_TICKS);
        // A nonzero loader status byte fails the read even when the framing is correct.
        if (status == 0 && reply[0] != 0) {
            status = HIFFLASH_Fail(HIF_ERR_LOADER_FAILED);
        }
        if (status != 0) {
            // On a failure the partial line is printed before returning.
            if (used > 0) {
                HIF_Printf("%s\n", line);
            }
            return status;
        }
        // Prints eight words a line. Example: offset 0x100, size 10 prints "00100:" with 8 words,
        // then "00108:" with 2 words.
        if (i % 8 == 0) {
            used = std::snprintf(line, sizeof line, "%05lX:", static_cast<unsigned long>(address));
        }
        used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %04X",
                              static_cast<unsigned>(reply[1] << 8 | reply[2]));
        if (i % 8 == 7 || i + 1 == size) {
            HIF_Printf("%s\n", line);
            used = 0;
        }
    }
    return 0;
}

u16 HIFFLASH_Loopback() {
    u16 status = 0;
    // Sends lengths 1 to 254 in turn, each carrying the bytes 0 to n-1, which must come back
    // unchanged. It stops at the first failure.
    for (u16 n = 1; n <= 254 && status == 0; ++n) {
        HIFFLASH_Put(CMD_LOOPBACK);
        HIFFLASH_Put(static_cast<u8>(n));
        for (u16 i = 0; i < n; ++i) {
            HIFFLASH_Put(static_cast<u8>(i));
        }
        u8 reply[254] = {};
        status = HIFFLASH_Response(reply, n, ACK_TICKS);
        if (status != 0) {
            HIF_Printf("\tLength = %d\n", static_cast<int>(n));
            break;
        }
        for (u16 i = 0; i < n; ++i) {
            if (reply[i] != i) {
                HIF_Printf("\tTX data = %02X, RX data = %02X, length = %d\n",
                           static_cast<unsigned>(i), static_cast<unsigned>(reply[i]),
                           static_cast<int>(n));
                status = HIFFLASH_Fail(HIF_ERR_RESPONSE_DATA);
                break;
            }
        }
    }
    HIF_Printf("Thermal Head Controller loopback test: %s\n", status == 0 ? "passed" : "failed");
    return status;
}

// ---- Messages ----

void HIFFLASH_Answer(MsgRecord* message, u16 status) {
    NU_QUEUE* reply = nullptr;
    MSG_ReplyQueueGet(message, &reply);
    if (status == 0) {
        // Success sets the message state to 1. A failure posts the error code instead. Either way
        // the same message goes back on its reply queue.
        MSG_StateSetup(message, 1, 0, 0);
    } else {
        HIF_ErrorPost(message, status);
    }
    HIF_MessageSend(reply, message);
}

u16 HIFFLASH_Download(MsgRecord* message, u32 format, u32 section) {
    // The section is erased before either format is written, and an erase failure stops the
    // download before the pipe is read.
    u16 status = HIFFLASH_Erase(section);
    if (status != 0) {
        return status;
    }
    NU_QUEUE* reply = nullptr;
    MSG_ReplyQueueGet(message, &reply);
    // Sends a new flash-load message with state 0 to the requester before the pipe is read. The
    // original message is answered only when HIFFLASH_Serve gets the result.
    MsgRecord* start = HIF_MessageNew();
    MSG_StateSetup(start, 0, 0, 0);
    start->cmd_code = HIF_CMD_FLASH_LOAD;
    HIF_MessageSend(reply, start);
    // Any format other than HIF_FORMAT_BINARY is treated as record data.
    return format == HIF_FORMAT_BINARY ? F_BinaryFlash(section) : F_WriteFlash(section);
}

void HIFFLASH_Serve(MsgRecord* message) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    if (type != MSG_TYPE_COMMAND) {
        MSG_Dump(message);
        HIFFLASH_Answer(message, HIF_ERR_UNEXPECTED_MESSAGE);
        return;
    }
    uword p0 = 0;
    uword p1 = 0;
    MSG_CmdParamGet(message, 0, &p0);
    MSG_CmdParamGet(message, 1, &p1);
    // Cleared for each command, so an error code never leaks into the next command.
    g_flash.error = 0;
    switch (message->cmd_code) {
    case HIF_CMD_PROGRAM:
        HIFFLASH_Answer(message, HIF_ERR_ALREADY_PROGRAMMING);
        return;
    case HIF_CMD_END:
        // End and recover are answered before leave is set, so the reply goes out while the mode
        // is still active.
        HIF_Printf("*** State message: EH Boot command (2) Complete\n");
        HIFFLASH_Answer(message, 0);
        g_flash.leave = true;
        return;
    case HIF_CMD_BOOT:
        HIFFLASH_Boot(message);
        return;
    case HIF_CMD_ERASE:
        HIFFLASH_Answer(message,
                        g_flash.loader ? HIFFLASH_Erase(static_cast<u32>(p0)) : HIF_ERR_NO_LOADER);
        return;
    case HIF_CMD_FLASH_LOAD:
        // Parameter 0 is the format and parameter 1 the section.
        HIFFLASH_Answer(message, g_flash.loader ? HIFFLASH_Download(message, static_cast<u32>(p0),
                                                                    static_cast<u32>(p1))
                                                : HIF_ERR_NO_LOADER);
        return;
    case HIF_CMD_READ:
        HIFFLASH_Answer(message, g_flash.loader
                                     ? HIFFLASH_Read(static_cast<u32>(p0), static_cast<u32>(p1))
                                     : HIF_ERR_NO_LOADER);
        return;
    case HIF_CMD_TEST:
        HIFFLASH_Answer(message, g_flash.loader ? HIFFLASH_Loopback() : HIF_ERR_NO_LOADER);
        return;
    case HIF_CMD_RECOVER:
        HIFFLASH_Answer(message, 0);
        g_flash.leave = true;
        return;
    default:
        MSG_Dump(message);
        HIFFLASH_Answer(message, HIF_ERR_UNEXPECTED_MESSAGE);
        return;
    }
}

} // namespace

void HIF_BootRateSet(u32 rate) {
    // Read back only by HIFFLASH_BootAdx, which falls back to 9600 when the stored value is out of
    // range.
    g_hif.boot_rate = rate;
}

u32 HIF_BootRateGet() {
    return g_hif.boot_rate;
}

void HIFFLASH_Program() {
    HIF_Printf("Datalink: exposure head coming online (programming mode)\n");
    // Opens at 9600. A failure to open is fatal.
    if (URT_PortOpen(PORT, HIFFLASH_BAUD, 0, HIFFLASH_BUFFER, HIFFLASH_BUFFER) != 0) {
        HIF_FatalError(HIF_ERR_SOFTWARE, HIFFLASH_FILE, __LINE__);
    }
    HIFFLASH_Modem(0, HIF_MODEM_HEAD_RESET);
    ZEHAPI_HeadMode(ZEH_MODE_PROGRAM, g_hif.type);
    // Resets leave, loader and error to false and 0 on each entry into the mode.
    g_flash = {};
    while (!g_flash.leave) {
        // Head input is flushed on every pass, so bytes the head sends between commands are
        // dropped.
        URT_RxFlush(PORT);
        MsgRecord* message = nullptr;
        if (MSG_ReceiveAny(&message, HIF_CommandQueueGet(0), 0, 0) == 0 && message != nullptr) {
            HIFFLASH_Serve(message);
        }
        NU_Sleep(1);
    }
    // On leaving: the loader flag is cleared, reset is dropped, the head is disabled and the port
    // is closed.
    g_flash.loader = false;
    HIFFLASH_Modem(0, HIF_MODEM_HEAD_RESET);
    ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    URT_PortClose(PORT);
}
