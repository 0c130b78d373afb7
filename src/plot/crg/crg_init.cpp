// Carriage start-up. For now it only returns: the carriage is not driven yet.

#include "plot/crg/crg.h"

void CRG_Initialize() {}
