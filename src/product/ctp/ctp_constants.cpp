// The engine's constants that other subsystems read.

#include "plot/mpc/mpc.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"

// The index is ignored; every call reports id 1.
u16 CTP_MasterHeadIdGet(u32, u8* id) {
    *id = 1;
    return 0;
}

u16 CTP_ResolutionDefaultGet(u16* mainscan, u16* subscan) {
    *mainscan = 2400;
    *subscan = 2400;
    return 0;
}

u16 CTP_HeadSettingDefaultGet(u8* learns) {
    *learns = 2;
    return 0;
}

u16 CTP_LaserOffDelayGet(u16* seconds) {
    *seconds = 120;
    return 0;
}

// The stack count and the media bytes are ignored; the limits are the product's.
u16 CTP_PlateSizeMinGet(u32, u8, u8, u8, u16* subscan, u16* mainscan) {
    return PRD_PlateSizeMinGet(subscan, mainscan);
}

// For polyester only the sub-scan maximum is replaced; the main-scan limit stays the product's. A
// failing product call returns its status untouched.
u16 CTP_PlateSizeMaxGet(u32, u8, u8 media1, u8, u16* subscan, u16* mainscan) {
    constexpr u8 CTP_MEDIA_POLYESTER = 2;
    const u16 status = PRD_PlateSizeMaxGet(subscan, mainscan);
    // Polyester images up to the geometric correction's sub-scan limit.
    if (status != 0 || media1 != CTP_MEDIA_POLYESTER)
        return status;
    return MPCCTPGC_SscanSizeMaxGet(0, subscan);
}

// The sum is done in double and then truncated. With 1000 encoder lines, for example, 1000 counts
// give 1000 × 360000 / 4000 = 90000 millidegrees, a quarter turn.
u16 CTP_DrumCountsToMillidegrees(u32, u32 counts, u32* millidegrees) {
    constexpr double CTP_MILLIDEGREES_PER_TURN = 360000.0;
    constexpr double CTP_COUNTS_PER_LINE = 4.0;
    u16 lines = 0;
    PRD_DrumEncoderLinesGet(&lines);
    *millidegrees =
        static_cast<u32>(counts * CTP_MILLIDEGREES_PER_TURN / (lines * CTP_COUNTS_PER_LINE));
    return 0;
}
