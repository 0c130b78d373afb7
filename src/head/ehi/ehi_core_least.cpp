// The core's operations until the state machine and dispatch are in: the
// head is disabled, so every request is refused with 44504 and the state
// reads Disable.

#include "head/ehi/ehi.h"
#include "head/zeh/zeh.h"

namespace {

template <class... A> u16 EHICORELEAST_Answer(A...) {
    return EHI_ERR_DISABLED;
}

u16 EHICORELEAST_Answer(u32* mode, u32* state, u32* type, u16* protocol) {
    *mode = ZEH_MODE_DISABLE;
    *state = ZEH_STATE_DISABLE;
    *type = ZEH_TYPE_NOT_APPLICABLE;
    *protocol = 0;
    return 0;
}

} // namespace

// Only the EHICORE_ rows: the media specifier builder lives with the
// forwarding layer.
#define EHICORE_LEAST_EHICORE_(result, op, params, args)                                           \
    result EHICORE_##op params {                                                                   \
        return static_cast<result>(EHICORELEAST_Answer args);                                      \
    }
#define EHICORE_LEAST_EHI_(result, op, params, args)
#define EHICORE_LEAST(result, op, next, core, params, args, trace)                                 \
    EHICORE_LEAST_##core(result, op, params, args)
ZEH_OPERATIONS(EHICORE_LEAST)
#undef EHICORE_LEAST
#undef EHICORE_LEAST_EHI_
#undef EHICORE_LEAST_EHICORE_
