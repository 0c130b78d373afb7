// Utility component start-up. For now it only returns: the component is
// not registered yet.

#include "framework/utl/utl.h"

void UTL_Initialize() {}
