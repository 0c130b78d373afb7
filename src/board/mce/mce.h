// MCE: the main controller board (subsystem id 39).
//
// What belongs to the board as a whole: identity and revision, the memory
// map, the on-board analog and digital I/O read and written by the I/O
// scanner, the output port with the heartbeat LED, the head-control and SCSI
// reset lines, the console serial port, the spurious-interrupt watch, the
// board time stamps, the fatal display and the end of the process.
#pragma once

#include "board/urt/urt.h"
#include "host/types.h"

inline constexpr u16 MCE_SUBSYSTEM_ID = 39;

// Error codes of group 35 ("BRD") and group 39 ("MCE").
inline constexpr u16 MCE_TIMER_CREATE_FAILED = 36501;
inline constexpr u16 MCE_TIMER_CONTROL_FAILED = 36502;
inline constexpr u16 MCE_TIMER_RESET_FAILED = 36503;
inline constexpr u16 MCE_FLASH_NOT_SUPPORTED = 36504;
inline constexpr u16 MCE_FLASH_PROGRAM_FAILED = 36505;
inline constexpr u16 MCE_FLASH_ERASE_FAILED = 36506;
inline constexpr u16 MCE_FLASH_DRIVER_MEMORY = 36507;
inline constexpr u16 MCE_FLASH_VERIFY_FAILED = 36508;
inline constexpr u16 MCE_FLASH_BAD_ADDRESS = 36509;
inline constexpr u16 MCE_LCA_IMAGE_NOT_FOUND = 36510;
inline constexpr u16 MCE_TEMP_SENSOR_FAILED = 36513;
inline constexpr u16 MCE_OVWR_IMAGE_NOT_FOUND = 36514;
inline constexpr u16 MCE_DF1_HEAP_MEMORY = 36900;
inline constexpr u16 MCE_WMD_REGISTER_FAILED = 36901;
inline constexpr u16 MCE_SDRAM_FAILED = 36902;

// ---- Start-up ---------------------------------------------------------------------------------

// First stage, among the early ones: hooks the counter-overflow routine.
void MCE_HardwareInitialize();
// Second stage ("MCEs"): registry, identity, errors, memory map, console
// records and the spurious-interrupt watch.
void MCE_Initialize();

// ---- Identity and time ------------------------------------------------------------------------

// a = revision word >> 4 (population option), b = revision word & 0xF (PCB version).
u16 MCE_BoardRevisionGet(u16* a, u16* b);
// CAN terminator plugs: 1 right only (or none), 2 both, 3 left only.
u16 MCE_TermTypeGet(u16* type);
// Microsecond time stamps; each has its own origin, set by its first call.
u32 MCE_TimeUsecGet();
u32 MCE_DelayTimeUsecGet();
// end - start (unsigned), in milliseconds when `in_milliseconds` is set.
u32 MCE_TimeElapsedCompute(u32 start, u32 end, bool in_milliseconds);
// Versions of the images kept in flash; this board's flash holds none.
u16 MCE_LcaImageVersionGet(u16* major, u16* minor);
u16 MCE_OvwrVersionGet(u16* major, u16* minor);
// true when the image was found; this board has none: both outs are 0.
bool MCE_FlashImageVersionRead(u16 image_id, u32 flash_offset, u16* major, u16* minor);
// 36513 until MCE_Initialize has run; then status 1 (normal) and 25 degrees.
u16 MCE_BoardTempStatusGet(u16* status, s16* temperature);
// Writes the text to the process's standard output.
void MCE_TextPrint(const char* text);

// ---- On-board I/O accessors (the I/O scanner's local groups) -------------------------------
// Each takes the group's 32-bit image: readers store into it, writers take
// their value from it. All return 0.

u16 MCE_AdcFullScaleGet(u32* image);
// Channel 0-5 of the board's converter, 0..1023.
u16 MCE_AnalogChannelGet(u16 channel);
u16 MCE_AnalogChannel0Get(u32* image);
u16 MCE_AnalogChannel1Get(u32* image);
u16 MCE_AnalogChannel2Get(u32* image);
u16 MCE_AnalogChannel3Get(u32* image);
u16 MCE_AnalogChannel4Get(u32* image);
u16 MCE_AnalogChannel5Get(u32* image);
u16 MCE_AnalogChannel4FilteredGet(u32* image);
u16 MCE_DigitalInput0Get(u32* image);
u16 MCE_DigitalInput1Get(u32* image);
u16 MCE_DigitalInput2Get(u32* image);
u16 MCE_DigitalInput3Get(u32* image);
u16 MCE_DigitalInput4Get(u32* image);
u16 MCE_DigitalOutput0Set(u32* image);
u16 MCE_DigitalOutput1Set(u32* image);
u16 MCE_DigitalOutput2Set(u32* image);
// Main board temperature in tenths of a degree Celsius.
u16 MCE_MainBoardTempGet(s16* value);

// ---- Board lines ------------------------------------------------------------------------------

// Output port = (shadow & keep_mask) | set_bits; bit 3 is the heartbeat LED.
void MCE_OutputPortWrite(u8 keep_mask, u8 set_bits);
// Arms (first call) or re-arms the "HeartBeat" timer; 36501, 36502, 36503.
u16 MCE_HeartBeatStart(u32 period);
// 1 while the head-control line (active low) is asserted.
u16 MCE_HeadControlBitGet();
void MCE_HeadControlBitSet(bool on);
// Asserts the SCSI controller reset; releases it again when `release` is set.
void MCE_ScsiChipReset(bool release);

// ---- Console port (serial port 0x8033) -----------------------------------------------------
// Each returns the serial port layer's status.

inline constexpr UrtPortId MCE_CONSOLE_PORT = URT_CONSOLE_PORT;
inline constexpr u32 MCE_CONSOLE_BAUD = 57600;

UrtPortId MCE_ConsolePortGet();
// Opens the console port at 57600 baud, interrupt-driven; a received break
// sets the console channel back to 57600 baud.
u16 MCE_ConsoleOpen(u32 transmit_size, u32 receive_size);
u16 MCE_ConsoleClose();
u16 MCE_ConsoleCharPut(char character);
u16 MCE_ConsoleStringPut(const char* text);
// 36202 when no character is waiting; never waits.
u16 MCE_ConsoleCharGet(char* character);
u16 MCE_ConsoleRxCountGet(u32* count);
// A port control of the console port (the kinds of URT_PortControl).
u16 MCE_ConsoleControl(u32 kind, u32 count, void* argument1, void* argument2,
                       UrtControlFunction function);

// ---- Firmware end -----------------------------------------------------------------------------

// The fatal display: prints the text on the console, keeps code and text in
// the crash record and shows the message box "Firmware Error Detected";
// restart type 3 then hangs, any other type ends the process.
[[noreturn]] void MCE_FirmwareErrorShow(s32 code, u16 restart_type, const char* text);
// Ends the process with a non-zero exit status: whoever started it is told
// that the firmware asks to be restarted.
[[noreturn]] void MCE_FirmwareTerminate(u16 restart_type);
// Writes the code into both restart-code cells.
void MCE_RestartCodeSet(u16 code);

// ---- Console commands -------------------------------------------------------------------------

// Registers the 29 records of "list map", "mce", "fw" and "board".
void MCEMOP_Initialize();
