// Engine components start-up. For now it only returns: the status lights are
// not driven yet.

#include "product/ctp/ctp.h"

void CTP_Initialize() {}
