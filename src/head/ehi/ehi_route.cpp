// Head request dispatch: every routed head operation checks the head state
// and goes to the simulated head, to protocol 0 or to protocol 1 and later;
// a branch a protocol does not offer answers 44523.

#include "board/lca/lca.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

// The branches of a route: the implementation, not offered, or a plain
// success answered by the simulated head.
#define EHIROUTE_SIM(op, args) EHISIM_##op args
// EHIROUTE_AP0 and EHIROUTE_AP1 paste the operation name onto the protocol prefix. For example,
// EHIROUTE_AP0(FocusMode, (mode, user, done)) becomes EHIAP0_FocusMode(mode, user, done). Every
// table row that selects these branches therefore needs a function of exactly that name taking
// that argument list.
#define EHIROUTE_AP0(op, args) EHIAP0_##op args
#define EHIROUTE_AP1(op, args) EHIAP1_##op args
// EHIROUTE_NONE discards the argument list entirely, so the refusal is returned at once as the
// call's status. `done` is never handed on, so no completion comes from this branch.
#define EHIROUTE_NONE(op, args) EHI_ERR_NOT_SUPPORTED
// EHIROUTE_OK keeps the operation's own arguments but sends them all to the one function
// EHISIM_Success. That function must accept each argument list used by the OK rows: EdgeReset,
// FaultState, ParameterConfig and TestDataReset.
#define EHIROUTE_OK(op, args) EHISIM_Success args

// Which implementation mode Simulate, protocol 0 and protocol 1 reach.
enum EhirouteBranch { EHIROUTE_SIMULATE, EHIROUTE_PROTOCOL0, EHIROUTE_PROTOCOL1 };

// Simulate mode is tested first, so in that mode the simulated head answers whatever protocol is
// set. Otherwise only protocol number 0 selects EHIAP0; any other number, 1 or 2 alike, falls to
// the EHIAP1 branch.
EhirouteBranch EHIROUTE_Branch() {
    if (EHI_ModeGet() == EHI_MODE_SIMULATE) {
        return EHIROUTE_SIMULATE;
    }
    return EHI_ProtocolGet() == 0 ? EHIROUTE_PROTOCOL0 : EHIROUTE_PROTOCOL1;
}

} // namespace

// One row per operation: name, parameters, arguments, then the Simulate,
// protocol-0 and protocol-1 branches.
#define EHIROUTE(op, params, args, sim, ap0, ap1)                                                  \
    u16 EHICORE_##op params {                                                                      \
        const u16 status = EHICORE_StateCheck();                                                   \
        if (status != 0) {                                                                         \
            return status;                                                                         \
        }                                                                                          \
        switch (EHIROUTE_Branch()) {                                                               \
        case EHIROUTE_SIMULATE:                                                                    \
            return EHIROUTE_##sim(op, args);                                                       \
        case EHIROUTE_PROTOCOL0:                                                                   \
            return EHIROUTE_##ap0(op, args);                                                       \
        default:                                                                                   \
            return EHIROUTE_##ap1(op, args);                                                       \
        }                                                                                          \
    }

// clang-format off
EHIROUTE(HeadCommand, (u32 command, uword user, ZehDone done), (command, user, done), SIM, AP0, AP1)
EHIROUTE(HeadEnvironment, (uword user, ZehHeadEnvironmentDone done), (user, done), SIM, NONE, AP1)
EHIROUTE(HeadInfo, (uword user, ZehHeadInfoDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(PlotCommand, (u32 command, uword user, ZehDone done), (command, user, done), SIM, AP0, AP1)
EHIROUTE(WriteLaserState, (uword user, ZehDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(WriteLaserInfo, (uword user, ZehWriteLaserInfoDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(StrokeCalInitiate, (uword user, ZehDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(StrokeCalState, (uword user, ZehDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(StrokeCalRequired, (uword user, ZehFlagDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(FocusCalReflect, (uword user, ZehValueDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(FocusMode, (u32 mode, uword user, ZehDone done), (mode, user, done), SIM, AP0, AP1)
EHIROUTE(FocusLaserMode, (u32 mode, uword user, ZehDone done), (mode, user, done), SIM, AP0, AP1)
EHIROUTE(FocusState, (uword user, ZehDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(EdgeMode, (u32 mode, uword user, ZehDone done), (mode, user, done), SIM, AP0, AP1)
EHIROUTE(EdgeInfo, (uword user, ZehEdgeInfoDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(EdgeReset, (uword user, ZehDone done), (user, done), OK, AP0, AP1)
EHIROUTE(SwathAdjustment, (u16 skipped, uword user, ZehDone done), (skipped, user, done), SIM, AP0, AP1)
EHIROUTE(RegistrationMode, (u8 mode, u8 bits, const u16* pixels, uword user, ZehDone done), (mode, bits, pixels, user, done), SIM, NONE, AP1)
EHIROUTE(RedirectReceive, (const char* text, u16 length, uword user, ZehDone done), (text, length, user, done), SIM, AP0, AP1)
EHIROUTE(FaultState, (uword user, ZehDone done), (user, done), OK, NONE, AP1)
EHIROUTE(MediaQuery, (const char* specifier, uword user, ZehDone done), (specifier, user, done), SIM, AP0, AP1)
EHIROUTE(MediaSet, (const char* specifier, uword user, ZehDone done), (specifier, user, done), SIM, AP0, AP1)
EHIROUTE(MediaSlotSet, (u8 slot, const char* specifier, uword user, ZehDone done), (slot, specifier, user, done), SIM, AP0, AP1)
EHIROUTE(ParameterWrite, (u32 id, const void* value, u16 size, uword user, ZehDone done), (id, value, size, user, done), SIM, AP0, AP1)
EHIROUTE(ParameterRead, (u32 id, void* value, u16 size, uword user, ZehParameterReadDone done), (id, value, size, user, done), SIM, AP0, AP1)
EHIROUTE(ParameterConfig, (uword user, ZehDone done), (user, done), OK, AP0, AP1)
EHIROUTE(TestDataMode, (u32 mode, uword user, ZehDone done), (mode, user, done), SIM, AP0, AP1)
EHIROUTE(TestDataState, (uword user, ZehTestDataStateDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(TestCRCState, (uword user, ZehValueDone done), (user, done), SIM, AP0, AP1)
EHIROUTE(TestCRCReset, (u8 mask, uword user, ZehDone done), (mask, user, done), SIM, AP0, AP1)
EHIROUTE(TestDataReset, (uword user, ZehDone done), (user, done), OK, AP0, AP1)
EHIROUTE(SetupHeadPosition, (u32 mode, uword user, ZehHeadPositionDone done), (mode, user, done), SIM, AP0, AP1)
EHIROUTE(MediaDataBlockRead, (u8 slot, uword user, ZehMediaBlockDone done), (slot, user, done), SIM, AP0, NONE)
EHIROUTE(MediaDataBlockWrite, (u8 slot, const char* specifier, const u8* data, u16 length, uword user, ZehDone done), (slot, specifier, data, length, user, done), SIM, AP0, NONE)
EHIROUTE(MediaDataBlockUpdateRequired, (u8 slot, uword user, ZehFlagDone done), (slot, user, done), SIM, AP0, NONE)
EHIROUTE(PropertyRead, (u32 id, u16 index, char* buffer, u16 size, uword user, ZehPropertyReadDone done), (id, index, buffer, size, user, done), SIM, AP0, AP1)
EHIROUTE(PropertyWrite, (u32 id, u16 index, const char* text, u16 length, uword user, ZehDone done), (id, index, text, length, user, done), SIM, AP0, AP1)
EHIROUTE(LogPlot, (uword user, ZehDone done), (user, done), SIM, AP0, NONE)
EHIROUTE(LogFailedPlot, (uword user, ZehDone done), (user, done), SIM, AP0, NONE)
EHIROUTE(LogRetrace, (uword user, ZehDone done), (user, done), SIM, AP0, NONE)
EHIROUTE(LogEdgeDetect, (uword user, ZehDone done), (user, done), SIM, AP0, NONE)
EHIROUTE(LogFailedEdgeDetect, (uword user, ZehDone done), (user, done), SIM, AP0, NONE)
// clang-format on

#undef EHIROUTE

// The head control output goes off before anything else, even when the
// state check then refuses the request.
u16 EHICORE_WriteLaserMode(u32 mode, uword user, ZehDone done) {
    // The bit is tested first, so the clear is issued only when the bit is actually set. This
    // happens ahead of EHICORE_StateCheck, so a request the state check refuses with a nonzero
    // status still leaves the head control output off.
    if (EHI_HeadControlBitTest()) {
        EHI_HeadControlBitClear();
    }
    // From here on the steps are the same as in the table rows. The state check returns its
    // nonzero status unchanged, and no implementation branch is reached.
    const u16 status = EHICORE_StateCheck();
    if (status != 0) {
        return status;
    }
    // This is the same three-way choice the EHIROUTE macro generates. The function is written out
    // by hand only because of the control-bit step that comes before the state check.
    switch (EHIROUTE_Branch()) {
    case EHIROUTE_SIMULATE:
        return EHISIM_WriteLaserMode(mode, user, done);
    case EHIROUTE_PROTOCOL0:
        return EHIAP0_WriteLaserMode(mode, user, done);
    default:
        return EHIAP1_WriteLaserMode(mode, user, done);
    }
}

// Protocol 1 remembers the redirection mode the head accepted.
u16 EHICORE_RedirectMode(u32 mode, uword user, ZehDone done) {
    // A refusal by the state check returns before any branch runs, so no mode is recorded for a
    // refused request.
    const u16 status = EHICORE_StateCheck();
    if (status != 0) {
        return status;
    }
    switch (EHIROUTE_Branch()) {
    case EHIROUTE_SIMULATE:
        return EHISIM_RedirectMode(mode, user, done);
    case EHIROUTE_PROTOCOL0:
        return EHIAP0_RedirectMode(mode, user, done);
    default: {
        // The mode is stored only when the protocol-1 call returns 0. If that call returns a
        // nonzero status, the previously remembered mode is kept. The Simulate and protocol-0
        // branches never store the mode at all.
        const u16 result = EHIAP1_RedirectMode(mode, user, done);
        if (result == 0) {
            EHI_RedirectModeSet(mode);
        }
        return result;
    }
    }
}

// Closing the internal shutter switches the board's shutter output off first.
u16 EHICORE_ShutterControl(u32 type, u32 control, uword user, ZehDone done) {
    // Unlike WriteLaserMode, the state check runs first here. So a request refused by the state
    // check leaves the board's shutter output as it was.
    const u16 status = EHICORE_StateCheck();
    if (status != 0) {
        return status;
    }
    // Only the pair internal shutter plus close touches the board output. Opening a shutter, or
    // any request for another shutter type, goes straight to the branch. The output is switched
    // off before the request is passed on in all three branches, Simulate included.
    if (type == ZEH_SHUTTER_INTERNAL && control == ZEH_SHUTTER_CLOSE) {
        LCA_ShutterSet(false);
    }
    switch (EHIROUTE_Branch()) {
    case EHIROUTE_SIMULATE:
        return EHISIM_ShutterControl(type, control, user, done);
    case EHIROUTE_PROTOCOL0:
        return EHIAP0_ShutterControl(type, control, user, done);
    default:
        return EHIAP1_ShutterControl(type, control, user, done);
    }
}
