// Data-path device start-up. For now it only returns: the device is not
// reached yet.

#include "board/lca/lca.h"

void LCA_Initialize() {}
