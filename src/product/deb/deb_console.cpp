// The "debris" console commands. For now none is registered.

#include "product/deb/deb_private.h"

void DEB_MopRegister() {}
