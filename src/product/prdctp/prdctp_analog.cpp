// Analog inputs as temperatures. For now no reading is converted.

#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 PRD_TEMPERATURE_INVALID = 35741;

} // namespace

u16 PRD_AnalogInputRead(u16, u16* tenths) {
    *tenths = 0;
    return PRD_TEMPERATURE_INVALID;
}
