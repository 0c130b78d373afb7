#!/usr/bin/env python3
"""Makes the head firmware files of the programming tests, beside this script.

head_code.s19   S0 header, S1 data records from 0x1000 (an address byte 0x10)
                whose data hold 0x10 bytes too, an S9 end; lines end CR LF.
head_code.bin   the binary form for Calvex 1 heads: u32 unit count, the
                bytes, u16 sum of the units, all big-endian.
head_words.bin  the same for Adx and Calvex 2 heads: u16 units.
head_code.img   the bytes the loader must receive from head_code.s19.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = bytes((i * 7 + 0x10) & 0xFF if i % 5 else 0x10 for i in range(100))


def record(kind, address, address_bytes, data):
    body = address.to_bytes(address_bytes, "big") + data
    count = len(body) + 1
    checksum = 0xFF - ((count + sum(body)) & 0xFF)
    return "S%d%02X%s%02X\r\n" % (kind, count, body.hex().upper(), checksum)


def srecord():
    lines = [record(0, 0, 2, b"HEAD")]
    for at in range(0, len(DATA), 16):
        lines.append(record(1, 0x1000 + at, 2, DATA[at:at + 16]))
    lines.append(record(9, 0x1000, 2, b""))
    return "".join(lines)


def binary(units, width):
    fmt = ">%d%s" % (len(units), "B" if width == 1 else "H")
    return struct.pack(">I", len(units)) + struct.pack(fmt, *units) + \
        struct.pack(">H", sum(units) & 0xFFFF)


def main():
    with open(os.path.join(HERE, "head_code.s19"), "w", newline="") as f:
        f.write(srecord())
    with open(os.path.join(HERE, "head_code.img"), "wb") as f:
        f.write(DATA)
    with open(os.path.join(HERE, "head_code.bin"), "wb") as f:
        f.write(binary(list(DATA), 1))
    words = [DATA[i] << 8 | DATA[i + 1] for i in range(0, len(DATA), 2)]
    with open(os.path.join(HERE, "head_words.bin"), "wb") as f:
        f.write(binary(words, 2))


if __name__ == "__main__":
    main()
