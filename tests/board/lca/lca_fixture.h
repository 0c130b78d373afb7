// Helpers shared by the data-path tests.
#pragma once

#include "board/lca/lca.h"
#include "host/board.h"
#include "support/console_harness.h"

namespace lca_test {

using Block = HostBoardBlock;

// A 16-bit register of the stripe group.
inline u16 Stripe16(u32 offset) {
    return HOST_BoardRead16(Block::LcaStripe, offset);
}

// Boots what a console needs and the data-path layer.
inline void BootLca() {
    console_test::Boot({}, LCA_Initialize);
}

} // namespace lca_test
