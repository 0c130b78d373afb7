// What URT's own files share and no other component may use: the three serial
// back ends and the interface through which the layer reaches them.
#pragma once

#include "board/urt/urt.h"
#include "host/types.h"

// The operations of one back end, in the order of the layer's operations.
// Each takes the port id with bit 15 cleared and the caller's other
// arguments unchanged.
struct UrtBackEnd {
    u16 (*PortOpen)(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size);
    u16 (*PortClose)(u32 port);
    u16 (*CharPut)(u32 port, char c);
    u16 (*StringPut)(u32 port, const char* text);
    u16 (*BufferWrite)(u32 port, const u8* buffer, u32 length, u32* count);
    u16 (*CharGet)(u32 port, char* c);
    u16 (*BufferRead)(u32 port, u8* buffer, u32 length, u32* count);
    u16 (*RxCountGet)(u32 port, u32* count);
    u16 (*TxCountGet)(u32 port, u32* count);
    u16 (*RxFlush)(u32 port);
    u16 (*TxFlush)(u32 port);
    u16 (*BreakControl)(u32 port, u32 kind, u8* flag);
    u16 (*ModemControl)(u32 port, u32 set, u32 clear, u16* status);
    u16 (*PortControl)(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                       UrtControlFunction function);
    u16 (*StatisticsGet)(u32 port, UrtPortStatistics* statistics);
    u16 (*StatisticsClear)(u32 port);
    u16 (*BaudRateSet)(u32 port, u32 baud);
    u16 (*BaudRateGet)(u32 port, u32* baud);
};

// A port-control slot: a count callback (kinds 1 to 4) or a hook (kinds 5
// and 6, which use only argument 2 and the function).
struct UrtControl {
    u32 reload;
    u32 countdown;
    void* arg1;
    void* arg2;
    UrtControlFunction function;
};

inline void URT_ControlCall(const UrtControl& control) {
    reinterpret_cast<UrtCallback>(control.function)(control.arg1, control.arg2);
}

// Counts `moved` characters off a count callback's countdown, calling it
// and reloading the countdown at each 0; a pass that moved nothing runs the
// countdown straight down to 0.
inline void URT_ControlCount(UrtControl* control, u32 moved) {
    if (moved == 0) {
        control->countdown = 0;
    }
    for (u32 step = 0; step < moved || step == 0; ++step) {
        if (control->countdown > 0) {
            --control->countdown;
        }
        if (control->countdown == 0) {
            control->countdown = control->reload;
            URT_ControlCall(*control);
        }
    }
}

// ---- Board UART channels, ports 50 to 53 (urt_mce.cpp) ------------------------------------------
void URTMCE_Initialize();
u16 URTMCE_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size);
u16 URTMCE_PortClose(u32 port);
u16 URTMCE_CharPut(u32 port, char c);
u16 URTMCE_StringPut(u32 port, const char* text);
u16 URTMCE_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count);
u16 URTMCE_CharGet(u32 port, char* c);
u16 URTMCE_BufferRead(u32 port, u8* buffer, u32 length, u32* count);
u16 URTMCE_RxCountGet(u32 port, u32* count);
u16 URTMCE_TxCountGet(u32 port, u32* count);
u16 URTMCE_RxFlush(u32 port);
u16 URTMCE_TxFlush(u32 port);
u16 URTMCE_BreakControl(u32 port, u32 kind, u8* flag);
u16 URTMCE_ModemControl(u32 port, u32 set, u32 clear, u16* status);
u16 URTMCE_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                       UrtControlFunction function);
u16 URTMCE_StatisticsGet(u32 port, UrtPortStatistics* statistics);
u16 URTMCE_StatisticsClear(u32 port);
u16 URTMCE_BaudRateSet(u32 port, u32 baud);
u16 URTMCE_BaudRateGet(u32 port, u32* baud);

// ---- Host COM channels, ports 100 to 109 (urt_nt.cpp)
// --------------------------------------------
void URTNT_Init();
// A host call failed where it cannot: shows "Fatal Error: File=Src\URTNT
// Line=%u Error=%u" and the host's text for the error, and ends the process
// with status 1.
[[noreturn]] void URTNT_Fatal(u32 line, int error);
u16 URTNT_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size);
u16 URTNT_PortClose(u32 port);
u16 URTNT_CharPut(u32 port, char c);
u16 URTNT_StringPut(u32 port, const char* text);
u16 URTNT_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count);
u16 URTNT_CharGet(u32 port, char* c);
u16 URTNT_BufferRead(u32 port, u8* buffer, u32 length, u32* count);
u16 URTNT_RxCountGet(u32 port, u32* count);
u16 URTNT_TxCountGet(u32 port, u32* count);
u16 URTNT_RxFlush(u32 port);
u16 URTNT_TxFlush(u32 port);
u16 URTNT_BreakControl(u32 port, u32 kind, u8* flag);
u16 URTNT_ModemControl(u32 port, u32 set, u32 clear, u16* status);
u16 URTNT_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                      UrtControlFunction function);
u16 URTNT_StatisticsGet(u32 port, UrtPortStatistics* statistics);
u16 URTNT_StatisticsClear(u32 port);
u16 URTNT_BaudRateSet(u32 port, u32 baud);
u16 URTNT_BaudRateGet(u32 port, u32* baud);

// ---- CPU serial port, port 1 (urt_sci.cpp)
// -------------------------------------------------------
void URTSCI_Initialize();
u16 URTSCI_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size);
u16 URTSCI_PortClose(u32 port);
u16 URTSCI_CharPut(u32 port, char c);
u16 URTSCI_StringPut(u32 port, const char* text);
u16 URTSCI_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count);
u16 URTSCI_CharGet(u32 port, char* c);
u16 URTSCI_BufferRead(u32 port, u8* buffer, u32 length, u32* count);
u16 URTSCI_RxCountGet(u32 port, u32* count);
u16 URTSCI_TxCountGet(u32 port, u32* count);
u16 URTSCI_RxFlush(u32 port);
u16 URTSCI_TxFlush(u32 port);
u16 URTSCI_BreakControl(u32 port, u32 kind, u8* flag);
u16 URTSCI_ModemControl(u32 port, u32 set, u32 clear, u16* status);
u16 URTSCI_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                       UrtControlFunction function);
u16 URTSCI_StatisticsGet(u32 port, UrtPortStatistics* statistics);
u16 URTSCI_StatisticsClear(u32 port);
u16 URTSCI_BaudRateSet(u32 port, u32 baud);
u16 URTSCI_BaudRateGet(u32 port, u32* baud);
