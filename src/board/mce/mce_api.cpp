// Main controller board: identity, time stamps, the on-board I/O accessors,
// the board lines, the heartbeat, the console port and the end of the
// firmware.

#include <cstdio>
#include <cstring>

#include "board/mce/mce.h"
#include "board/mce/mce_private.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "host/board.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/process.h"

namespace {

constexpr u16 MCEAPI_ADC_FULL_SCALE = 1024;
constexpr u16 MCEAPI_ANALOG_SHIFT = 6; // 10-bit conversions, left-justified in 16 bits

// Terminator plug sense voltage: below the first limit only the right plug
// is in (or none), below the second both, else only the left one.
constexpr u16 MCEAPI_TERM_RIGHT_LIMIT = 300;
constexpr u16 MCEAPI_TERM_BOTH_LIMIT = 500;

// Images kept in flash, and where the flash directory starts.
constexpr u16 MCEAPI_LCA_IMAGE = 258;
constexpr u16 MCEAPI_OVWR_IMAGE = 554;
constexpr u32 MCEAPI_FLASH_DIRECTORY = 0xA0000;

constexpr u16 MCEAPI_TEMP_STATUS_NORMAL = 1;
constexpr s16 MCEAPI_TEMP_NORMAL = 25;

// Low-pass filter of channel 4: new = (62340 x old + 3196 x raw + noise) / 65536,
// with a little noise from a linear congruential generator so that the
// reading does not stick one count short of a constant input.
constexpr u32 MCEAPI_FILTER_KEEP = 62340;
constexpr u32 MCEAPI_FILTER_TAKE = 3196;
constexpr u32 MCEAPI_NOISE_MULTIPLIER = 1664525;
constexpr u32 MCEAPI_NOISE_INCREMENT = 1013904223;

constexpr u8 MCEAPI_LED = 0x08;
constexpr u32 MCEAPI_CONSOLE_CHANNEL = 51; // the board UART channel behind the console port
constexpr u8 MCEAPI_CRASH_TEXT_BYTES = 255;

// Every write of the output port goes through this shadow.
u8 g_output_port;

bool g_temp_sensor_ready;

u16 g_filter_state;
u32 g_noise_state;
bool g_filter_started;

// Time-stamp origins (host milliseconds), set by the first call of each stamp.
bool g_time_origin_set;
u64 g_time_origin;
bool g_delay_origin_set;
u64 g_delay_origin;

NU_TIMER g_heartbeat;
bool g_heartbeat_created;
u8 g_led_state;

struct MceCrashRecord {
    u32 code;
    char text[MCEAPI_CRASH_TEXT_BYTES + 1];
};
MceCrashRecord g_crash;
bool g_fatal_shown; // the firmware ends because of a fatal error

u16 MCEAPI_QspiRxWord(u16 word) {
    return HOST_BoardRead16(HostBoardBlock::Qsm, MCE_QSPI_RX_RAM + 2u * word);
}

void MCEAPI_QspiTxWordSet(u16 word, u16 value) {
    HOST_BoardWrite16(HostBoardBlock::Qsm, MCE_QSPI_TX_RAM + 2u * word, value);
}

u64 MCEAPI_HostMilliseconds() {
    return HOST_TimeUsec() / 1000;
}

u32 MCEAPI_StampSince(bool* origin_set, u64* origin) {
    const u64 now = MCEAPI_HostMilliseconds();
    if (!*origin_set) {
        *origin = now;
        *origin_set = true;
    }
    return static_cast<u32>((now - *origin) * 1000);
}

void MCEAPI_HeartBeatExpire(UNSIGNED) {
    g_led_state ^= 1;
    if (g_led_state == 1) {
        MCE_OutputPortWrite(0xFF, MCEAPI_LED);
    } else {
        MCE_OutputPortWrite(static_cast<u8>(~MCEAPI_LED), 0x00);
    }
}

// A break on the console line may leave the far end at another rate: bring
// the console channel back to its own.
void MCEAPI_ConsoleBreak(void*, void*) {
    URT_BaudRateSet(MCEAPI_CONSOLE_CHANNEL, MCE_CONSOLE_BAUD);
}

} // namespace

void MCEAPI_TempSensorReadySet() {
    g_temp_sensor_ready = true;
}

// ---- Identity and time ------------------------------------------------------------------------

u16 MCE_BoardRevisionGet(u16* a, u16* b) {
    const u16 revision = MCEAPI_QspiRxWord(MCE_QSPI_REVISION_WORD);
    *a = revision >> 4;
    *b = revision & 0xF;
    return 0;
}

u16 MCE_TermTypeGet(u16* type) {
    const u16 sense = HOST_BoardRead16(HostBoardBlock::Qadc, MCE_QADC_RESULT0);
    if (sense < MCEAPI_TERM_RIGHT_LIMIT) {
        *type = 1;
    } else if (sense < MCEAPI_TERM_BOTH_LIMIT) {
        *type = 2;
    } else {
        *type = 3;
    }
    return 0;
}

u32 MCE_TimeUsecGet() {
    return MCEAPI_StampSince(&g_time_origin_set, &g_time_origin);
}

u32 MCE_DelayTimeUsecGet() {
    return MCEAPI_StampSince(&g_delay_origin_set, &g_delay_origin);
}

u32 MCE_TimeElapsedCompute(u32 start, u32 end, bool in_milliseconds) {
    const u32 elapsed = end - start;
    return in_milliseconds ? elapsed / 1000 : elapsed;
}

u16 MCE_LcaImageVersionGet(u16* major, u16* minor) {
    return MCE_FlashImageVersionRead(MCEAPI_LCA_IMAGE, MCEAPI_FLASH_DIRECTORY, major, minor)
               ? 0
               : MCE_LCA_IMAGE_NOT_FOUND;
}

u16 MCE_OvwrVersionGet(u16* major, u16* minor) {
    return MCE_FlashImageVersionRead(MCEAPI_OVWR_IMAGE, MCEAPI_FLASH_DIRECTORY, major, minor)
               ? 0
               : MCE_OVWR_IMAGE_NOT_FOUND;
}

bool MCE_FlashImageVersionRead(u16, u32, u16* major, u16* minor) {
    *major = 0;
    *minor = 0;
    return false;
}

u16 MCE_BoardTempStatusGet(u16* status, s16* temperature) {
    if (!g_temp_sensor_ready) {
        return MCE_TEMP_SENSOR_FAILED;
    }
    *status = MCEAPI_TEMP_STATUS_NORMAL;
    *temperature = MCEAPI_TEMP_NORMAL;
    return 0;
}

void MCE_TextPrint(const char* text) {
    if (text != nullptr) {
        HOST_ConsoleWrite(text, std::strlen(text));
    }
}

// ---- On-board I/O accessors ---------------------------------------------------------------------

u16 MCE_AdcFullScaleGet(u32* image) {
    *image = MCEAPI_ADC_FULL_SCALE;
    return 0;
}

u16 MCE_AnalogChannelGet(u16 channel) {
    return MCEAPI_QspiRxWord(channel) >> MCEAPI_ANALOG_SHIFT;
}

u16 MCE_AnalogChannel0Get(u32* image) {
    *image = MCE_AnalogChannelGet(0);
    return 0;
}

u16 MCE_AnalogChannel1Get(u32* image) {
    *image = MCE_AnalogChannelGet(1);
    return 0;
}

u16 MCE_AnalogChannel2Get(u32* image) {
    *image = MCE_AnalogChannelGet(2);
    return 0;
}

u16 MCE_AnalogChannel3Get(u32* image) {
    *image = MCE_AnalogChannelGet(3);
    return 0;
}

u16 MCE_AnalogChannel4Get(u32* image) {
    *image = MCE_AnalogChannelGet(4);
    return 0;
}

u16 MCE_AnalogChannel5Get(u32* image) {
    *image = MCE_AnalogChannelGet(5);
    return 0;
}

u16 MCE_AnalogChannel4FilteredGet(u32* image) {
    const u32 raw = static_cast<u16>(MCE_AnalogChannelGet(4) << MCEAPI_ANALOG_SHIFT);
    if (!g_filter_started) {
        g_filter_state = static_cast<u16>(raw);
        g_filter_started = true;
    }
    g_noise_state = g_noise_state * MCEAPI_NOISE_MULTIPLIER + MCEAPI_NOISE_INCREMENT;
    const u32 noise = g_noise_state & 0xFFFF;
    // At most 65537 x 65535, which still fits in 32 bits.
    g_filter_state = static_cast<u16>(
        (MCEAPI_FILTER_KEEP * g_filter_state + MCEAPI_FILTER_TAKE * raw + noise) >> 16);
    *image = g_filter_state;
    return 0;
}

u16 MCE_DigitalInput0Get(u32* image) {
    *image = MCEAPI_QspiRxWord(MCE_QSPI_INPUT0_WORD);
    return 0;
}

u16 MCE_DigitalInput1Get(u32* image) {
    *image = MCEAPI_QspiRxWord(MCE_QSPI_INPUT0_WORD + 1);
    return 0;
}

u16 MCE_DigitalInput2Get(u32* image) {
    *image = MCEAPI_QspiRxWord(MCE_QSPI_INPUT0_WORD + 2);
    return 0;
}

u16 MCE_DigitalInput3Get(u32* image) {
    *image = HOST_BoardRead16(HostBoardBlock::LcaCommon, MCE_GIO_INPUT3);
    return 0;
}

u16 MCE_DigitalInput4Get(u32* image) {
    *image = HOST_BoardRead16(HostBoardBlock::LcaCommon, MCE_GIO_INPUT4);
    return 0;
}

u16 MCE_DigitalOutput0Set(u32* image) {
    MCEAPI_QspiTxWordSet(MCE_QSPI_OUTPUT0_WORD, static_cast<u16>(*image));
    return 0;
}

u16 MCE_DigitalOutput1Set(u32* image) {
    MCEAPI_QspiTxWordSet(MCE_QSPI_OUTPUT1_WORD, static_cast<u16>(*image & 0xFF));
    return 0;
}

u16 MCE_DigitalOutput2Set(u32* image) {
    HOST_BoardWrite16(HostBoardBlock::LcaCommon, MCE_GIO_OUTPUT2, static_cast<u16>(*image));
    return 0;
}

// The sensor gives 91.654 degrees over the converter's full scale, offset
// by -11.256 degrees.
u16 MCE_MainBoardTempGet(s16* value) {
    const double raw = MCE_AnalogChannelGet(2);
    const double degrees = raw * 91.654 / MCEAPI_ADC_FULL_SCALE - 11.256;
    *value = static_cast<s16>(static_cast<int>(degrees * 10));
    return 0;
}

// ---- Board lines ------------------------------------------------------------------------------

void MCE_OutputPortWrite(u8 keep_mask, u8 set_bits) {
    g_output_port = static_cast<u8>((g_output_port & keep_mask) | set_bits);
    HOST_BoardWrite8(HostBoardBlock::Sim, MCE_SIM_PORTE, g_output_port);
}

u16 MCE_HeartBeatStart(u32 period) {
    if (!g_heartbeat_created) {
        if (NU_Create_Timer(&g_heartbeat, "HeartBeat", MCEAPI_HeartBeatExpire, 0, period, period,
                            NU_ENABLE_TIMER) != NU_SUCCESS) {
            return MCE_TIMER_CREATE_FAILED;
        }
        g_heartbeat_created = true;
        return 0;
    }
    if (NU_Control_Timer(&g_heartbeat, NU_DISABLE_TIMER) != NU_SUCCESS) {
        return MCE_TIMER_CONTROL_FAILED;
    }
    if (NU_Reset_Timer(&g_heartbeat, MCEAPI_HeartBeatExpire, period, period, NU_ENABLE_TIMER) !=
        NU_SUCCESS) {
        return MCE_TIMER_RESET_FAILED;
    }
    return 0;
}

u16 MCE_HeadControlBitGet() {
    const u8 port = HOST_BoardRead8(HostBoardBlock::Qadc, MCE_QADC_PORTQA);
    return (port & MCE_PORTQA_HEAD_CONTROL) == 0 ? 1 : 0;
}

void MCE_HeadControlBitSet(bool on) {
    const u8 port = HOST_BoardRead8(HostBoardBlock::Qadc, MCE_QADC_PORTQA);
    HOST_BoardWrite8(HostBoardBlock::Qadc, MCE_QADC_PORTQA,
                     on ? static_cast<u8>(port & ~MCE_PORTQA_HEAD_CONTROL)
                        : static_cast<u8>(port | MCE_PORTQA_HEAD_CONTROL));
}

void MCE_ScsiChipReset(bool release) {
    const u16 line = HOST_BoardRead16(HostBoardBlock::LcaLine, MCE_LINE_SCSI);
    HOST_BoardWrite16(HostBoardBlock::LcaLine, MCE_LINE_SCSI,
                      static_cast<u16>(line & ~MCE_LINE_SCSI_RESET));
    if (release) {
        HOST_BoardWrite16(HostBoardBlock::LcaLine, MCE_LINE_SCSI,
                          static_cast<u16>(line | MCE_LINE_SCSI_RESET));
    }
}

// ---- Console port -----------------------------------------------------------------------------

UrtPortId MCE_ConsolePortGet() {
    return MCE_CONSOLE_PORT;
}

u16 MCE_ConsoleOpen(u32 transmit_size, u32 receive_size) {
    const u16 status =
        URT_PortOpen(MCE_CONSOLE_PORT, MCE_CONSOLE_BAUD, 0, transmit_size, receive_size);
    if (status == 0) {
        URT_PortControl(MCE_CONSOLE_PORT, URT_BREAK_CALLBACK, 1, nullptr, nullptr,
                        reinterpret_cast<UrtControlFunction>(MCEAPI_ConsoleBreak));
    }
    return status;
}

u16 MCE_ConsoleClose() {
    return URT_PortClose(MCE_CONSOLE_PORT);
}

u16 MCE_ConsoleCharPut(char character) {
    return URT_CharPut(MCE_CONSOLE_PORT, character);
}

u16 MCE_ConsoleStringPut(const char* text) {
    return URT_StringPut(MCE_CONSOLE_PORT, text);
}

u16 MCE_ConsoleCharGet(char* character) {
    return URT_CharGet(MCE_CONSOLE_PORT, character);
}

u16 MCE_ConsoleRxCountGet(u32* count) {
    return URT_RxCountGet(MCE_CONSOLE_PORT, count);
}

u16 MCE_ConsoleControl(u32 kind, u32 count, void* argument1, void* argument2,
                       UrtControlFunction function) {
    return URT_PortControl(MCE_CONSOLE_PORT, kind, count, argument1, argument2, function);
}

// ---- Firmware end -----------------------------------------------------------------------------

void MCE_FirmwareErrorShow(s32 code, u16 restart_type, const char* text) {
    NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    g_crash.code = static_cast<u32>(code);
    std::snprintf(g_crash.text, sizeof g_crash.text, "%s", text != nullptr ? text : "");
    // The operator sees the text on the console as well as in the box.
    MCE_TextPrint(text);
    HOST_MessageBox("Firmware Error Detected", text);
    if (restart_type == ERR_RESTART_HANGING) {
        UTL_LogSave();
        HOST_ProcessHang(); // stands still for ever
    }
    g_fatal_shown = true;
    MCE_FirmwareTerminate(restart_type);
}

// The process ends here whatever the restart type. A requested restart or
// shut-down ends with status 0, the end of a fatal error with status 1, so
// whoever started the firmware can tell the two apart.
void MCE_FirmwareTerminate(u16) {
    UTL_LogSave(); // the event log outlives the restart
    HOST_ProcessExit(g_fatal_shown ? HOST_EXIT_FATAL : HOST_EXIT_NORMAL);
}

void MCE_RestartCodeSet(u16 code) {
    HOST_BoardWrite16(HostBoardBlock::Mrm, MCE_MRM_RESTART, code);
    HOST_BoardWrite16(HostBoardBlock::TpuRam, MCE_TPURAM_RESTART, code);
}
