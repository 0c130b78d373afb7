// Serial port start-up. For now both stages only return: no port exists yet.

#include "board/urt/urt.h"

void URT_Initialize() {}

void URT_LateInitialize() {}
