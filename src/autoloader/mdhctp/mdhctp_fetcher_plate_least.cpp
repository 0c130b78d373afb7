// Least forms of the fetcher's plate-path steps that the slipsheet path
// calls, until the plate path itself is built.

#include "autoloader/mdhctp/mdhctp_fetcher.h"

bool MDHCTPFETCHER_PlatePickedVerify() {
    return true;
}

bool MDHCTPFETCHER_PlateHeldCheck() {
    return true;
}

bool MDHCTPFETCHER_PlateOnVerify() {
    return true;
}

bool MDHCTPFETCHER_PlateCountDecrement() {
    return true;
}

bool MDHCTPFETCHER_DisposalRequiredCheck() {
    return MDHCTP_FetcherSlipsheet.disposal != 0;
}

bool MDHCTPFETCHER_MediaOnSet() {
    return true;
}

bool MDHCTPFETCHER_MeasurePositionMoveStep() {
    return MDHCTPFETCHER_MeasurePositionMove();
}
