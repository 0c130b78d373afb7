// Shared set-up of SIF's tests: the console harness with the CAN driver and
// SIF in master mode, as the start-up brings them up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board/can/can.h"
#include "board/df1/df1.h"
#include "board/sif/sif.h"
#include "board/urt/urt.h"
#include "framework/mop/mop.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg_fixture.h"
#include "host/board.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "support/console_harness.h"
#include "support/onewire_adapter.h"

namespace sif_test {

inline void BootSif(std::function<void()> more = {}) {
    console_test::Boot({}, [more] {
        CAN_Initialize(0x0E000000, CAN_ID_EXTENDED, 500);
        SIF_BoardIdSet(0);
        SIF_Initialize(25, SIF_MODE_MASTER);
        if (more) {
            more();
        }
    });
}

// SIF with the store, the parameters and the serial links (URT and DF1) of a board on COM
// port 1 at `path`; the debris sensor board's option decides which serial groups and items are
// there. `more` brings up the component under test.
inline void BootSerialLine(const std::string& path, bool udrcl, std::function<void()> more) {
    onewire::SerialPathSet(1, path);
    static bool g_udrcl;
    g_udrcl = udrcl;
    stg_test::EnterDirectory();
    BootSif([more] {
        STG_Initialize(4096);
        const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
        const StgIndexConfig flash = {STG_STORE_FLASH, 2000};
        STG_Configure(STG_CONFIG_INDEX, &bbram);
        STG_Configure(STG_CONFIG_INDEX, &flash);
        PRM_Initialize();
        PRDCTPUTIL_OptionBitSet(PRD_OPT_DEBRIS_UDRCL, g_udrcl);
        URT_Initialize();
        DF1_Initialize();
        more();
    });
}

inline u16 Call(std::function<u16()> call) {
    u16 status = 0xFFFF;
    console_test::InTask([&] { status = call(); });
    return status;
}

// A frame arrives on CAN buffer `buffer` from a board.
inline void CanArrive(u16 buffer, u16 board, u16 reg, u16 type, const std::string& data) {
    u16 high = 0;
    u16 low = 0;
    CAN_IdEncode(CAN_ID_EXTENDED, SIF_SconIdEncode(board, reg, type), &high, &low);
    const u32 mb = CAN_MB + buffer * CAN_MB_BYTES;
    HOST_BoardWrite16(HostBoardBlock::TouCan, mb + CAN_MB_ID_HIGH, high);
    HOST_BoardWrite16(HostBoardBlock::TouCan, mb + CAN_MB_ID_LOW, low);
    for (std::size_t i = 0; i < data.size() && i < 8; ++i) {
        HOST_BoardWrite8(HostBoardBlock::TouCan, mb + CAN_MB_DATA + static_cast<u32>(i),
                         static_cast<u8>(data[i]));
    }
    HOST_BoardWrite16(HostBoardBlock::TouCan, mb + CAN_MB_CONTROL,
                      static_cast<u16>(0x40 | data.size()));
    HOST_InterruptRaise(CAN_VECTOR_BASE + buffer);
    console_test::Advance(1);
}

inline SifDiagCounters Counters() {
    SifDiagCounters c{};
    SIF_DiagCountersGet(&c, 0);
    return c;
}

} // namespace sif_test
