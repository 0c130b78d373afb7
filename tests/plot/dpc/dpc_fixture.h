// Helpers shared by the data path control tests: a console with the data
// path layer and data path control started in simulated time.
#pragma once

#include <string>

#include "board/lca/lca.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/prd/prd.h"
#include "plot/dpc/dpc.h"
#include "support/console_harness.h"

namespace dpc_test {

inline const std::string kDone = "*** Command Complete\n";

// The board's identity record; its code "MCE" selects pattern table 1.
inline PRD_HardwareInfo g_mce_board = {"MCE", 0, "Master Control Electronics Hardware Board",
                                       0,     0, 0};

// Boots the console with messaging, the data-path layer and data path
// control, at expert access; `mce` says whether the board identifies itself.
inline void BootDpc(bool mce = true) {
    static bool s_mce;
    s_mce = mce;
    console_test::Boot({}, [] {
        MSG_Initialize();
        if (s_mce) {
            PRD_HardwareInfoSet(&g_mce_board);
        }
        LCA_Initialize();
        DPC_Initialize("CTP");
        MOP_AccessLevelSet(MOP_ACCESS_EXPERT);
    });
}

// The record of the console's own transfers.
inline DPC_TransferRecord ConsoleRecord() {
    DPC_TransferRecord record{};
    record.MainScanLength = 43200;
    record.DataScanLines = 2800;
    record.InputMainscanResolution = 2400;
    record.InputSubscanResolution = 2400;
    record.PixelsPerStroke = 192;
    record.SubscanDuplicate = 1;
    record.MainscanDuplicate = 1;
    record.OrthoDisable = 1;
    record.OrthoParameterC = 258772;
    return record;
}

} // namespace dpc_test
