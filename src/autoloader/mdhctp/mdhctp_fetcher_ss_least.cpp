// The least slipsheet path the fetcher's plate path runs with until the
// slipsheet remover and the slipsheet tables are in: every step succeeds at
// once and the two slipsheet tables end at their first row.

#include "autoloader/mdhctp/mdhctp_fetcher.h"

bool MDHCTPFETCHER_NoPlateCheck() {
    return true;
}

bool MDHCTPFETCHER_RollerOn() {
    return true;
}

bool MDHCTPFETCHER_RollerOff() {
    return true;
}

bool MDHCTPFETCHER_RollerOpenNoWait() {
    return true;
}

bool MDHCTPFETCHER_RollerOpen() {
    return true;
}

bool MDHCTPFETCHER_RollerClose() {
    return true;
}

bool MDHCTPFETCHER_CompactorOn() {
    return true;
}

bool MDHCTPFETCHER_CompactorOff() {
    return true;
}

bool MDHCTPFETCHER_RollersOn() {
    return true;
}

bool MDHCTPFETCHER_RollersOffWait() {
    return true;
}

bool MDHCTPFETCHER_RollersOffWaitInit() {
    return true;
}

bool MDHCTPFETCHER_RollersOffWaitRelease() {
    return true;
}

bool MDHCTPFETCHER_BinLevelUpdate() {
    return true;
}

bool MDHCTPFETCHER_BinLightsUpdate() {
    return true;
}

bool MDHCTPFETCHER_BinLightsOkToOpen() {
    return true;
}

// clang-format off
const MDH_SequenceStep MDHCTPFETCHER_SS_GRAB_TABLE[] = {
    {"Fetcher SS Grab: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};

const MDH_SequenceStep MDHCTPFETCHER_SS_DISPOSAL_TABLE[] = {
    {"Fetcher SS Disposal: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_BRANCH},
};
// clang-format on
