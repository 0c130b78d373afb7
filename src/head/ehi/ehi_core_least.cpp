// The core's routed operations until the dispatch is in: every request is
// refused with 44504, as while the head is disabled.

#include "head/ehi/ehi.h"
#include "head/zeh/zeh.h"

namespace {

// Being a variadic template, this one function fits every operation's argument list. It ignores
// whatever it is given and returns the disabled error, so no argument is ever read.
template <class... A> u16 EHICORELEAST_Answer(A...) {
    return EHI_ERR_DISABLED;
}

} // namespace

// The routed operations only: the state, mode and handler operations are
// the core's own already, and the media specifier builder lives with the
// forwarding layer.
// clang-format off
#define EHICORELEAST_HeadCommand(definition) definition
// Each selector in this group expands to its argument unchanged. The definition built by
// EHICORE_LEAST is therefore emitted, and that operation gets a refusing stub.
#define EHICORELEAST_HeadEnvironment(definition) definition
#define EHICORELEAST_HeadInfo(definition) definition
#define EHICORELEAST_PlotCommand(definition) definition
#define EHICORELEAST_SwathAdjustment(definition) definition
#define EHICORELEAST_WriteLaserMode(definition) definition
#define EHICORELEAST_WriteLaserState(definition) definition
#define EHICORELEAST_WriteLaserInfo(definition) definition
#define EHICORELEAST_StrokeCalInitiate(definition) definition
#define EHICORELEAST_StrokeCalState(definition) definition
#define EHICORELEAST_StrokeCalRequired(definition) definition
#define EHICORELEAST_FocusCalReflect(definition) definition
#define EHICORELEAST_FocusMode(definition) definition
#define EHICORELEAST_FocusLaserMode(definition) definition
#define EHICORELEAST_FocusState(definition) definition
#define EHICORELEAST_EdgeMode(definition) definition
#define EHICORELEAST_EdgeReset(definition) definition
#define EHICORELEAST_EdgeInfo(definition) definition
#define EHICORELEAST_RegistrationMode(definition) definition
#define EHICORELEAST_RedirectMode(definition) definition
#define EHICORELEAST_RedirectReceive(definition) definition
#define EHICORELEAST_ShutterControl(definition) definition
#define EHICORELEAST_FaultState(definition) definition
#define EHICORELEAST_MediaQuery(definition) definition
#define EHICORELEAST_MediaSet(definition) definition
#define EHICORELEAST_MediaSlotSet(definition) definition
#define EHICORELEAST_MediaDataBlockRead(definition) definition
#define EHICORELEAST_MediaDataBlockWrite(definition) definition
#define EHICORELEAST_MediaDataBlockUpdateRequired(definition) definition
#define EHICORELEAST_ParameterWrite(definition) definition
#define EHICORELEAST_ParameterRead(definition) definition
#define EHICORELEAST_ParameterConfig(definition) definition
#define EHICORELEAST_PropertyRead(definition) definition
#define EHICORELEAST_PropertyWrite(definition) definition
#define EHICORELEAST_TestDataMode(definition) definition
#define EHICORELEAST_TestDataState(definition) definition
#define EHICORELEAST_TestDataReset(definition) definition
#define EHICORELEAST_TestCRCState(definition) definition
#define EHICORELEAST_TestCRCReset(definition) definition
#define EHICORELEAST_SetupHeadPosition(definition) definition
#define EHICORELEAST_LogPlot(definition) definition
#define EHICORELEAST_LogFailedPlot(definition) definition
#define EHICORELEAST_LogRetrace(definition) definition
#define EHICORELEAST_LogEdgeDetect(definition) definition
#define EHICORELEAST_LogFailedEdgeDetect(definition) definition
// clang-format on
#define EHICORELEAST_CommunicationPort(definition)
// Each selector in this group expands to nothing, so no stub is emitted for these operations. That
// leaves the core's own definitions, or the forwarding layer's, as the only ones. Any operation
// passed in by ZEH_OPERATIONS needs a selector here. Without one, the pasted name is left as a
// bare call at namespace scope and the expansion does not compile.
#define EHICORELEAST_HeadMode(definition)
#define EHICORELEAST_HeadState(definition)
#define EHICORELEAST_HeadCompatible(definition)
#define EHICORELEAST_HeadHandler(definition)
#define EHICORELEAST_FaultHandler(definition)
#define EHICORELEAST_SafetyLoopHandler(definition)
#define EHICORELEAST_RedirectHandler(definition)
#define EHICORELEAST_RedirectEvent(definition)
#define EHICORELEAST_ParameterLock(definition)
#define EHICORELEAST_ParameterUnlock(definition)
#define EHICORELEAST_MediaSpecifierMake(definition)
// This callback runs once per operation. It pastes op onto the prefix to pick that operation's
// selector, then hands the selector a definition of EHICORE_<op> with the given result type and
// parameter list. The body passes args, which must be a parenthesized list, straight to the answer
// template. The next, core and trace arguments are unused. For example, op PlotCommand keeps its
// definition, while op HeadMode drops it.
#define EHICORE_LEAST(result, op, next, core, params, args, trace)                                 \
    EHICORELEAST_##op(result EHICORE_##op params {                                                 \
        return EHICORELEAST_Answer args;                                                           \
    })
// Expanding the list once stamps out every stub in one place. The #undef that follows stops the
// callback name from reaching later code.
ZEH_OPERATIONS(EHICORE_LEAST)
#undef EHICORE_LEAST
