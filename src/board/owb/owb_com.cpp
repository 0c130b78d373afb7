// The adapter's host COM ports: ports 100-107 are "COM1" to "COM8", each on
// the device named for it on the command line ("-serial<port>=<path>").
// Opened raw with 8 data bits, no parity, one stop bit and no flow control.

#include "board/owb/owb.h"
#include "board/owb/owb_private.h"
#include "host/kernel.h"
#include "host/serial.h"

namespace {

HostSerial* g_com[OWB_COM_PORTS];

// The slot of a port 100-107, or nullptr.
HostSerial** OWBCOM_Slot(u32 port) {
    if (port < OWB_COM_FIRST_PORT || port >= OWB_COM_FIRST_PORT + OWB_COM_PORTS) {
        return nullptr;
    }
    return &g_com[port - OWB_COM_FIRST_PORT];
}

// 0 with the device of an open port; else 36200.
u16 OWBCOM_Device(u32 port, HostSerial** device) {
    HostSerial** slot = OWBCOM_Slot(port);
    *device = slot != nullptr ? *slot : nullptr;
    return *device != nullptr ? 0 : OWB_COM_NOT_OPEN;
}

} // namespace

// Ports outside COM1-COM8 and ports without a device name are refused with
// 41512.
u16 OWBCOM_Open(u32 port, u32 baud, u32 tx_queue, u32 rx_queue) {
    HostSerial** slot = OWBCOM_Slot(port);
    const char* path = HOST_SerialPathOption(port);
    if (slot == nullptr || path == nullptr) {
        return OWB_COM_INVALID_PORT;
    }
    (void)tx_queue; // the host sizes the device's output queue itself
    if (*slot != nullptr) {
        HOST_SerialClose(*slot);
        *slot = nullptr;
    }
    int error = 0;
    HostSerial* device = HOST_SerialOpen(path, rx_queue, &error);
    if (device == nullptr) {
        return OWB_COM_OPEN_FAILED;
    }
    if (HOST_SerialBaudSet(device, baud) != 0) {
        HOST_SerialClose(device);
        return OWB_COM_SETTINGS_FAILED;
    }
    *slot = device;
    return 0;
}

u16 OWB_ComClose(u32 port) {
    HostSerial* device = nullptr;
    const u16 status = OWBCOM_Device(port, &device);
    if (status != 0) {
        return status;
    }
    HOST_SerialClose(device);
    *OWBCOM_Slot(port) = nullptr;
    return 0;
}

u16 OWBCOM_Flush(u32 port) {
    HostSerial* device = nullptr;
    const u16 status = OWBCOM_Device(port, &device);
    if (status == 0) {
        u8 byte = 0;
        while (HOST_SerialRead(device, &byte, 1) == 1) {
        }
    }
    return status;
}

u16 OWBCOM_ByteWrite(u32 port, u8 byte) {
    HostSerial* device = nullptr;
    const u16 status = OWBCOM_Device(port, &device);
    if (status != 0) {
        return status;
    }
    const int error = HOST_BlockingCall([&] { return HOST_SerialWrite(device, &byte, 1); });
    return error == 0 ? 0 : OWB_COM_PIPE_FAILED;
}

u16 OWBCOM_Waiting(u32 port, u32* count) {
    HostSerial* device = nullptr;
    const u16 status = OWBCOM_Device(port, &device);
    *count = status == 0 ? HOST_SerialAvailable(device) : 0;
    return status;
}

u16 OWBCOM_ByteRead(u32 port, u8* byte) {
    HostSerial* device = nullptr;
    const u16 status = OWBCOM_Device(port, &device);
    if (status != 0) {
        return status;
    }
    return HOST_SerialRead(device, byte, 1) == 1 ? 0 : OWB_COM_PIPE_FAILED;
}
