// Head interface helpers shared with the workstation link.

#include "head/hif/hif.h"

u8 HIF_BitFieldsPack(u8 a, u8 b, u8 c) {
    return static_cast<u8>((a & 0x3) << 6 | (b & 0x7) << 3 | (c & 0x7));
}
