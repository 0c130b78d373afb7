// Product sizes of the message trace kept by the messaging component.

#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 PRDCTPTRACE_RECORDS = 20;
constexpr u16 PRDCTPTRACE_FILTER_CODES = 10;

} // namespace

u16 PRD_MsgTraceSizesGet(u16* trace_records, u16* filter_codes) {
    *trace_records = PRDCTPTRACE_RECORDS;
    *filter_codes = PRDCTPTRACE_FILTER_CODES;
    return 0;
}
