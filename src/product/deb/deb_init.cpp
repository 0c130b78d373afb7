// Debris removal start-up. For now it only returns: no debris option runs yet.

#include "product/deb/deb.h"

void DEB_Initialize() {}
