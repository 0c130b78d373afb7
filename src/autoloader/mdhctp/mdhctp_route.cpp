// The product's media routes: the action arrays that carry out each media
// operation on this machine, the rules that choose them from the machine's
// options and the media arguments, and the further entry points that the
// media scheduler and its clients call.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"

namespace {

// The media types the routes handle.
constexpr u32 MDHCTP_TYPE_PLATE = 1;
// A second media type code that every check in this file treats exactly like MDHCTP_TYPE_PLATE,
// through MDHCTPROUTE_TypeHandled.
constexpr u32 MDHCTP_TYPE_PLATE_ALT = 9;

// Stack location 8: the plate lies across the stacks (no portrait pins).
constexpr u32 MDHCTP_LOCATION_8 = 0x80;
// Upper limit on mainscan_um for an automatic two-stack load on a cassette machine with the mcu
// option; MDH_MediaValidate refuses anything larger with MDH_ERR_STACKS_MAINSCAN.
constexpr u32 MDHCTP_TWO_STACK_MAINSCAN_MAX = 1524000;
// Largest subscan_um accepted for a rotated plate; anything larger gets MDH_ERR_ROTATE_TOO_LARGE.
constexpr u32 MDHCTP_ROTATE_SUBSCAN_MAX = 1601000;
// Pins 1..3 serve a plate that fits beside another or that may be rotated.
constexpr u8 MDHCTP_PIN_SHORT_MAX = 3;

// Setting addresses the processors 0..6 and the whole handler as 7; reading
// addresses the engine as 0 and the whole handler as 1.
constexpr u8 MDH_SELECT_WHOLE = 7;
constexpr u8 MDH_GET_ENGINE = 0;
constexpr u8 MDH_GET_WHOLE = 1;

// The options that choose the routes, read once at start.
struct MdhctpRouteOptions {
    // Each field is 0 when the option is unset or could not be read. Every use in this file only
    // tests a field for zero or nonzero.
    u8 autoloader;
    u8 mcu;
    u8 scu;
    u8 front_scu;
    u8 right_to_left;
    u8 rotator;
};
// As a namespace-scope object it starts zeroed, so until MDHCTPROUTE_OptionsRead runs, every query
// sees a manual machine with no options.
MdhctpRouteOptions g_options;

// ---- Action arrays ------------------------------------------------------------------------------

// clang-format off
constexpr MDS_ActionEntry MDHCTP_MANUAL_INIT[] = {
    {MDHCTPENGINE_InitSend, MDHCTP_ENGINE},
    {nullptr, 0},
};

// Each entry pairs a step with the processor that runs it. The {nullptr, 0} entry ends the array,
// so no length is stored and the terminator must stay last.
constexpr MDS_ActionEntry MDHCTP_MANUAL_LOAD[] = {
    {MDHCTPENGINE_LoadSend, MDHCTP_ENGINE},
    {nullptr, 0},
};

constexpr MDS_ActionEntry MDHCTP_MANUAL_UNLOAD[] = {
    {MDHCTPENGINE_UnloadSend, MDHCTP_ENGINE},
    {nullptr, 0},
};

constexpr MDS_ActionEntry MDHCTP_MANUAL_CALIBRATE[] = {
    {MDHCTPENGINE_CalibrateSend, MDHCTP_ENGINE},
    {nullptr, 0},
};

constexpr MDS_ActionEntry MDHCTP_ENGINE_RELEASE[] = {
    {MDHCTPENGINE_ReleaseSend, MDHCTP_ENGINE},
    {nullptr, 0},
};

// The load and unload tables and the engine start before the ejector, fetcher, picker and
// cassette. The fetcher gets a second step, InitCalibrate, after the cassette step.
constexpr MDS_ActionEntry MDHCTP_CASSETTE_INIT[] = {
    {MDHCTPLOADTABLE_InitSend, MDHCTP_LOAD_TABLE},
    {MDHCTPUNLOADTABLE_InitSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPENGINE_AutoInitSend, MDHCTP_ENGINE},
    {MDHCTPEJECTOR_InitSend, MDHCTP_EJECTOR},
    {MDHCTPFETCHER_InitSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_InitSend, MDHCTP_PICKER},
    {MDHCTPCASSETTE_InitSend, MDHCTP_CASSETTE},
    {MDHCTPFETCHER_InitCalibrateSend, MDHCTP_FETCHER},
    {nullptr, 0},
};

// Same first four steps as MDHCTP_CASSETTE_INIT, without the cassette-side processors. It is used
// when the autoloader option is set but none of mcu, scu and front_scu are.
constexpr MDS_ActionEntry MDHCTP_AUTOLOADER_INIT[] = {
    {MDHCTPLOADTABLE_InitSend, MDHCTP_LOAD_TABLE},
    {MDHCTPUNLOADTABLE_InitSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPENGINE_AutoInitSend, MDHCTP_ENGINE},
    {MDHCTPEJECTOR_InitSend, MDHCTP_EJECTOR},
    {nullptr, 0},
};

// Single-stack automatic load. The fetcher PlateCheck and picker ReGrab pair appears twice in a
// row before the grab. The tail from the load table GrabSend to RemoveSend matches
// MDHCTP_HAND_FED_LOAD, except that the hand-fed array starts with GrabManualSend.
constexpr MDS_ActionEntry MDHCTP_CASSETTE_LOAD[] = {
    {MDHCTPCASSETTE_PositionSend, MDHCTP_CASSETTE},
    {MDHCTPPICKER_PickSend, MDHCTP_PICKER},
    {MDHCTPPICKER_DummySend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PrepareSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsGrabSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_GrabSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_PickEndSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsDisposalSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_FetchSingleSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffPrepareSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchReleaseSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffCupsNeutralSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchEndSingleSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_RetraceSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_GrabSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_LoadStartSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_DummySend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadStartSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadRegisterSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadMiddleSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadEndSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_RemoveSend, MDHCTP_LOAD_TABLE},
    {nullptr, 0},
};

// Two pick-and-fetch passes. The first uses the Checked Pick and ReGrab steps plus PickNext and
// fetches to the home side; the second uses the plain steps and fetches to the away side. Unlike
// MDHCTP_CASSETTE_LOAD, there is no fetcher RetraceSend before the load table grab.
constexpr MDS_ActionEntry MDHCTP_TWO_STACK_LOAD_HOME_FIRST[] = {
    {MDHCTPCASSETTE_PositionSend, MDHCTP_CASSETTE},
    {MDHCTPPICKER_PickCheckedSend, MDHCTP_PICKER},
    {MDHCTPPICKER_DummySend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PrepareSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabCheckedSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabCheckedSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsGrabSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_GrabSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_PickEndSend, MDHCTP_PICKER},
    {MDHCTPPICKER_PickNextSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsDisposalSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_FetchHomeSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffPrepareSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchReleaseSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffCupsNeutralSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchEndHomeSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_PrepareSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsGrabSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_GrabSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_PickEndSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsDisposalSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_FetchAwaySend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffPrepareSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchReleaseSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffCupsNeutralSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchEndAwaySend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_GrabSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_LoadStartSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_DummySend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadStartSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadRegisterSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadMiddleSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadEndSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_RemoveSend, MDHCTP_LOAD_TABLE},
    {nullptr, 0},
};

// Identical to MDHCTP_TWO_STACK_LOAD_HOME_FIRST except that the first pass uses
// FetchAway/FetchEndAway and the second uses FetchHome/FetchEndHome. This array is chosen when
// right_to_left is zero.
constexpr MDS_ActionEntry MDHCTP_TWO_STACK_LOAD_AWAY_FIRST[] = {
    {MDHCTPCASSETTE_PositionSend, MDHCTP_CASSETTE},
    {MDHCTPPICKER_PickCheckedSend, MDHCTP_PICKER},
    {MDHCTPPICKER_DummySend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PrepareSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabCheckedSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabCheckedSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsGrabSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_GrabSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_PickEndSend, MDHCTP_PICKER},
    {MDHCTPPICKER_PickNextSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsDisposalSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_FetchAwaySend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffPrepareSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchReleaseSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffCupsNeutralSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchEndAwaySend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_PrepareSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_PlateCheckSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_ReGrabSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsGrabSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_GrabSend, MDHCTP_FETCHER},
    {MDHCTPPICKER_PickEndSend, MDHCTP_PICKER},
    {MDHCTPFETCHER_SsDisposalSend, MDHCTP_FETCHER},
    {MDHCTPFETCHER_FetchHomeSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffPrepareSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchReleaseSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffCupsNeutralSend, MDHCTP_LOAD_TABLE},
    {MDHCTPFETCHER_FetchEndHomeSend, MDHCTP_FETCHER},
    {MDHCTPLOADTABLE_HandoffEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_GrabSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_LoadStartSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_DummySend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadStartSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadRegisterSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadMiddleSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadEndSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_RemoveSend, MDHCTP_LOAD_TABLE},
    {nullptr, 0},
};

// Runs on the load table and engine only, starting with GrabManualSend. It is chosen for every
// manual load on a non-manual machine, and for any load on an autoloader without cassette options.
constexpr MDS_ActionEntry MDHCTP_HAND_FED_LOAD[] = {
    {MDHCTPLOADTABLE_GrabManualSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_LoadStartSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_DummySend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadStartSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadRegisterSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadMiddleSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadEndSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_RemoveSend, MDHCTP_LOAD_TABLE},
    {nullptr, 0},
};

// Default unload: used for one stack when rotate is zero, or when rotate is set but a registration
// pin is above MDHCTP_PIN_SHORT_MAX.
constexpr MDS_ActionEntry MDHCTP_UNLOAD[] = {
    {MDHCTPENGINE_AutoUnloadPrepareSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadStartSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPENGINE_AutoUnloadStartSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPEJECTOR_EjectSend, MDHCTP_EJECTOR},
    {nullptr, 0},
};

// Replaces the single UnloadSend with grab, handoff, ejector centering and rotate steps before the
// eject. It is chosen only for one stack with rotate set and both pins at most 3.
constexpr MDS_ActionEntry MDHCTP_ROTATING_UNLOAD[] = {
    {MDHCTPENGINE_AutoUnloadPrepareSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadStartSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPENGINE_AutoUnloadStartSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadGrabSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPUNLOADTABLE_UnloadHandoffSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPEJECTOR_CenterPlateSend, MDHCTP_EJECTOR},
    {MDHCTPUNLOADTABLE_UnloadRotateSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPEJECTOR_EjectSend, MDHCTP_EJECTOR},
    {nullptr, 0},
};

// Ejects the home side, then the away side; MDHCTP_TWO_STACK_UNLOAD_AWAY_FIRST swaps the two eject
// steps. A nonzero right_to_left selects the HOME_FIRST arrays for both load and unload.
constexpr MDS_ActionEntry MDHCTP_TWO_STACK_UNLOAD_HOME_FIRST[] = {
    {MDHCTPENGINE_AutoUnloadPrepareSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadStartSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPENGINE_AutoUnloadStartSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPEJECTOR_EjectHomeSend, MDHCTP_EJECTOR},
    {MDHCTPEJECTOR_EjectAwaySend, MDHCTP_EJECTOR},
    {nullptr, 0},
};

constexpr MDS_ActionEntry MDHCTP_TWO_STACK_UNLOAD_AWAY_FIRST[] = {
    {MDHCTPENGINE_AutoUnloadPrepareSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadStartSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPENGINE_AutoUnloadStartSend, MDHCTP_ENGINE},
    {MDHCTPUNLOADTABLE_UnloadSend, MDHCTP_UNLOAD_TABLE},
    {MDHCTPEJECTOR_EjectAwaySend, MDHCTP_EJECTOR},
    {MDHCTPEJECTOR_EjectHomeSend, MDHCTP_EJECTOR},
    {nullptr, 0},
};

// The bay load and unload arrays are returned whatever the arguments or machine options are.
constexpr MDS_ActionEntry MDHCTP_BAY_LOAD[] = {
    {MDHCTPCASSETTE_LoadSend, MDHCTP_CASSETTE},
    {nullptr, 0},
};

constexpr MDS_ActionEntry MDHCTP_BAY_UNLOAD[] = {
    {MDHCTPCASSETTE_UnloadSend, MDHCTP_CASSETTE},
    {nullptr, 0},
};

// Starts with an engine calibrate step. Unlike MDHCTP_HAND_FED_LOAD, it has no load table
// DummySend and no engine AutoLoadEnd. Instead of RemoveSend, it ends with sensor calibration,
// table calibration and a table release.
constexpr MDS_ActionEntry MDHCTP_LOAD_CALIBRATE[] = {
    {MDHCTPENGINE_AutoCalibrateSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_GrabManualSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_LoadStartSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadStartSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadRegisterSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_AutoLoadMiddleSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_LoadEndSend, MDHCTP_LOAD_TABLE},
    {MDHCTPENGINE_PlateLengthSensorCalibrateSend, MDHCTP_ENGINE},
    {MDHCTPLOADTABLE_CalibrateSend, MDHCTP_LOAD_TABLE},
    {MDHCTPLOADTABLE_ReleaseSend, MDHCTP_LOAD_TABLE},
    {nullptr, 0},
};
// clang-format on

// ---- Selection ----------------------------------------------------------------------------------

bool MDHCTPROUTE_ManualMachine() {
    // A zero autoloader option means manual. This includes the case where the option could not be
    // read, since MDHCTPROUTE_OptionRead then returns 0.
    return g_options.autoloader == 0;
}

bool MDHCTPROUTE_CassetteMachine() {
    // A cassette machine needs the autoloader option plus at least one of mcu, scu or front_scu.
    // An autoloader with none of these is neither manual nor cassette.
    return g_options.autoloader != 0 &&
           (g_options.mcu != 0 || g_options.scu != 0 || g_options.front_scu != 0);
}

bool MDHCTPROUTE_TypeHandled(u32 media_type) {
    // Any other type, including 0, is refused by every query that calls this.
    return media_type == MDHCTP_TYPE_PLATE || media_type == MDHCTP_TYPE_PLATE_ALT;
}

void MDHCTPROUTE_FlagSet(u8* flag, u8 value) {
    // Callers may pass a null offered pointer, in which case nothing is written.
    if (flag != nullptr)
        *flag = value;
}

// The flag the registration-pin query takes: a portrait plate that does not
// lie across the stacks.
u8 MDHCTPROUTE_PortraitPins(const MDS_Arguments* a) {
    // Example: with portrait set, stack_locations 0x81 has bit 0x80 set and gives 0, while
    // stack_locations 0x01 gives 1. A zero portrait always gives 0.
    return a->portrait != 0 && (a->stack_locations & MDHCTP_LOCATION_8) == 0 ? 1 : 0;
}

u16 MDHCTPROUTE_PinsGet(const MDS_Arguments* a, u8* home, u8* away) {
    // The first argument is always 1 here. home and away receive the pin numbers, and every caller
    // passes a nonzero status back unchanged.
    return MPCCTPGC_RegistrationPinsGet(1, a->media_stacks, a->subscan_um,
                                        MDHCTPROUTE_PortraitPins(a), home, away);
}

u16 MDHCTPROUTE_UnloadArrayGet(const MDS_Arguments* a, const MDS_ActionEntry** unload) {
    // More than one stack selects a two-stack unload at once, without a pin query.
    // MDH_MediaValidate separately refuses multiple stacks combined with rotation.
    if (a->media_stacks > 1) {
        *unload = g_options.right_to_left != 0 ? MDHCTP_TWO_STACK_UNLOAD_HOME_FIRST
                                               : MDHCTP_TWO_STACK_UNLOAD_AWAY_FIRST;
        return 0;
    }
    *unload = MDHCTP_UNLOAD;
    // Without rotation, the default array stands and no pin query is made.
    if (a->rotate == 0)
        return 0;
    u8 home = 0;
    u8 away = 0;
    const u16 status = MDHCTPROUTE_PinsGet(a, &home, &away);
    // On a failed pin query, *unload is left at MDHCTP_UNLOAD but the status is returned, and
    // MDH_SequenceArrayGet then clears all three arrays.
    if (status != 0)
        return status;
    // Example: pins 2 and 3 select MDHCTP_ROTATING_UNLOAD, while pins 2 and 4 keep MDHCTP_UNLOAD.
    if (home <= MDHCTP_PIN_SHORT_MAX && away <= MDHCTP_PIN_SHORT_MAX)
        *unload = MDHCTP_ROTATING_UNLOAD;
    return 0;
}

u16 MDHCTPROUTE_ArraysSelect(const MDS_Arguments* a, const MDS_ActionEntry** init,
                             const MDS_ActionEntry** load, const MDS_ActionEntry** unload) {
    // A manual machine accepts only manual loading of a handled type, and each of its three arrays
    // is a single engine step.
    if (MDHCTPROUTE_ManualMachine()) {
        if (a->load_method != MDS_LOAD_MANUAL || !MDHCTPROUTE_TypeHandled(a->media_type))
            return MDH_ERR_MEDIA_TYPE;
        *init = MDHCTP_MANUAL_INIT;
        *load = MDHCTP_MANUAL_LOAD;
        *unload = MDHCTP_MANUAL_UNLOAD;
        return 0;
    }
    // Returning 0 here leaves all three outputs unwritten, so through MDH_SequenceArrayGet they
    // arrive as nullptr with status 0.
    if (a->load_method != MDS_LOAD_MANUAL && a->load_method != MDS_LOAD_AUTOMATIC) {
        // A cassette machine offers no arrays for other load methods and
        // leaves the refusal to the scheduler.
        return MDHCTPROUTE_CassetteMachine() ? 0 : MDH_ERR_MEDIA_TYPE;
    }
    // The type is checked only after the load method, so an unknown method on a cassette machine
    // succeeds even for an unhandled type.
    if (!MDHCTPROUTE_TypeHandled(a->media_type))
        return MDH_ERR_MEDIA_TYPE;
    // An autoloader without cassette options uses AUTOLOADER_INIT with the hand-fed load for both
    // methods. A cassette machine uses CASSETTE_INIT with the hand-fed load for manual loading, a
    // two-stack load for automatic loading with more than one stack, and CASSETTE_LOAD otherwise.
    if (!MDHCTPROUTE_CassetteMachine()) {
        *init = MDHCTP_AUTOLOADER_INIT;
        *load = MDHCTP_HAND_FED_LOAD;
    } else if (a->load_method == MDS_LOAD_MANUAL) {
        *init = MDHCTP_CASSETTE_INIT;
        *load = MDHCTP_HAND_FED_LOAD;
    } else if (a->media_stacks > 1) {
        *init = MDHCTP_CASSETTE_INIT;
        *load = g_options.right_to_left != 0 ? MDHCTP_TWO_STACK_LOAD_HOME_FIRST
                                             : MDHCTP_TWO_STACK_LOAD_AWAY_FIRST;
    } else {
        *init = MDHCTP_CASSETTE_INIT;
        *load = MDHCTP_CASSETTE_LOAD;
    }
    // On non-manual machines, the unload choice depends only on stacks, rotation and pins, not on
    // the load method or machine kind.
    return MDHCTPROUTE_UnloadArrayGet(a, unload);
}

u8 MDHCTPROUTE_OptionRead(u16 key) {
    u8 set = 0;
    // Any nonzero status from PRD_OptionGet yields 0, whatever it may have written to set.
    if (PRD_OptionGet(key, &set) != 0)
        return 0;
    return set;
}

} // namespace

// Must run before the route queries. The results stay cached in g_options, so a later option
// change has no effect until this is called again.
void MDHCTPROUTE_OptionsRead() {
    g_options.autoloader = MDHCTPROUTE_OptionRead(PRD_OPT_AUTOLOADER);
    g_options.mcu = MDHCTPROUTE_OptionRead(PRD_OPT_MCU);
    g_options.scu = MDHCTPROUTE_OptionRead(PRD_OPT_SCU);
    g_options.front_scu = MDHCTPROUTE_OptionRead(PRD_OPT_FRONT_SCU);
    g_options.right_to_left = MDHCTPROUTE_OptionRead(PRD_OPT_RIGHT_TO_LEFT);
    g_options.rotator = MDHCTPROUTE_OptionRead(PRD_OPT_ROTATOR);
}

// ---- Action-array queries -----------------------------------------------------------------------

u16 MDH_SequenceArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** init,
                         const MDS_ActionEntry** load, const MDS_ActionEntry** unload,
                         u8* offered) {
    // offered is set to 1 before selection, so it reads 1 even when an error status is returned.
    MDHCTPROUTE_FlagSet(offered, 1);
    const MDS_ActionEntry* arrays[3] = {nullptr, nullptr, nullptr};
    const u16 status = MDHCTPROUTE_ArraysSelect(arguments, &arrays[0], &arrays[1], &arrays[2]);
    // No partial selection is passed out: for example, a failing pin query after init and load
    // were chosen still returns three nulls.
    if (status != 0)
        arrays[0] = arrays[1] = arrays[2] = nullptr;
    *init = arrays[0];
    *load = arrays[1];
    *unload = arrays[2];
    return status;
}

// Returns the one-step engine calibration on a manual machine and the full load-calibrate array
// otherwise. The load method is not checked.
u16 MDH_LoadCalibrateActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                                    u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 1);
    *array = nullptr;
    if (!MDHCTPROUTE_TypeHandled(arguments->media_type))
        return MDH_ERR_NO_CALIBRATION;
    *array = MDHCTPROUTE_ManualMachine() ? MDHCTP_MANUAL_CALIBRATE : MDHCTP_LOAD_CALIBRATE;
    return 0;
}

// Bay open is never offered: offered is 0, the array is null and the error is fixed.
u16 MDH_BayOpenActionArrayGet(const MDS_Arguments*, const MDS_ActionEntry** array, u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 0);
    *array = nullptr;
    return MDH_ERR_NO_BAY_OPEN;
}

// Offered on every machine, manual ones included, because neither the options nor the arguments
// are examined.
u16 MDH_BayLoadActionArrayGet(const MDS_Arguments*, const MDS_ActionEntry** array, u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 1);
    *array = MDHCTP_BAY_LOAD;
    return 0;
}

u16 MDH_BayUnloadActionArrayGet(const MDS_Arguments*, const MDS_ActionEntry** array, u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 1);
    *array = MDHCTP_BAY_UNLOAD;
    return 0;
}

u16 MDH_ReleaseActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                              u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 1);
    *array = nullptr;
    // The load method is checked before the type, so an unknown method yields MDH_ERR_MEDIA_TYPE
    // rather than MDH_ERR_NO_RELEASE.
    if (arguments->load_method != MDS_LOAD_MANUAL && arguments->load_method != MDS_LOAD_AUTOMATIC)
        return MDH_ERR_MEDIA_TYPE;
    if (!MDHCTPROUTE_TypeHandled(arguments->media_type))
        return MDH_ERR_NO_RELEASE;
    *array = MDHCTP_ENGINE_RELEASE;
    return 0;
}

// Not offered. This call leaves both the array output and the u32 output unwritten.
u16 MDH_AutoCalibrateActionArrayGet(const MDS_Arguments*, const MDS_ActionEntry**, u32*,
                                    u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 0);
    return MDH_ERR_NO_AUTO_CALIBRATION;
}

// Service actions are never offered and the array is always null.
u16 MDH_ServiceActionArrayGet(const MDS_Arguments*, const MDS_ActionEntry** array, u8* offered) {
    MDHCTPROUTE_FlagSet(offered, 0);
    *array = nullptr;
    return MDH_ERR_NO_SERVICE;
}

// ---- Other entry points -------------------------------------------------------------------------

u16 MDH_ProcessorCountGet(u16* count) {
    *count = MDH_PROCESSORS_MAX;
    // The count is the constant MDH_PROCESSORS_MAX, and the call always succeeds.
    return 0;
}

u16 MDH_ReleaseSend(u16 processor, void* callback_data, MDH_Callback callback,
                    MDS_Arguments* arguments) {
    // The processor index is passed to MDHCORE_CommandSend as given, and its status is returned.
    return MDHCORE_CommandSend(processor, MDH_CMD_RELEASE, callback_data, callback, arguments);
}

bool MDH_SequenceArrayCheck(const MDS_Arguments* arguments) {
    return MDHCORE_SequenceTasksInitialized(arguments);
}

bool MDH_AllProcessorsIdle() {
    return MDHCORE_AllProcessorsIdle();
}

// Each suspend call forwards the processor index to the matching MDHCORE operation and returns
// that operation's status.
u16 MDH_SuspendContinueSend(u16 processor) {
    return MDHCORE_SuspendResume(processor);
}

u16 MDH_SuspendCancelSend(u16 processor) {
    return MDHCORE_SuspendCancel(processor);
}

u16 MDH_SuspendReleaseSend(u16 processor) {
    return MDHCORE_SuspendRelease(processor);
}

u16 MDH_SuspendMediaRemovedSend(u16 processor) {
    return MDHCORE_SuspendMediaRemoved(processor);
}

u16 MDH_ProcessorTaskCancel(u16 processor) {
    return MDHCORE_TaskCancel(processor);
}

bool MDH_ProcessorIsIdle(u16 processor) {
    return MDHCORE_ProcessorIsIdle(processor);
}

u16 MDH_EngineMediaKindSet(u32 media_type) {
    // Refused while the engine processor is busy, before any mapping is done or anything is
    // written.
    if (!MDHCORE_ProcessorIsIdle(MDHCTP_ENGINE))
        return MDH_ERR_ENGINE_BUSY;
    // Unlisted types, the plate types included, mark media on the drum, and 0 marks none. Types
    // 10, 11 and 12 map to the stored values 8, 10 and 6.
    u8 value = MDHCTP_MEDIA_ON_DRUM;
    switch (media_type) {
    case 0:
        value = MDHCTP_MEDIA_NONE;
        break;
    case 10:
        value = 8;
        break;
    case 11:
        value = 10;
        break;
    case 12:
        value = 6;
        break;
    default:
        break;
    }
    // A false result from the setter becomes MDH_ERR_DRUM_MEDIA_SET.
    return MDHCTPUTIL_MediaInEngineSet(MDHCTP_ENGINE, value) ? 0 : MDH_ERR_DRUM_MEDIA_SET;
}

bool MDH_DrumPartiallyLoadedGet() {
    // Both drum queries read the same engine media value, so a partly loaded drum makes
    // MDH_DrumLoadedGet return false.
    return MDHCTPUTIL_MediaInEngineGet() == MDHCTP_MEDIA_PARTLY_ON_DRUM;
}

bool MDH_DrumLoadedGet() {
    return MDHCTPUTIL_MediaInEngineGet() == MDHCTP_MEDIA_ON_DRUM;
}

u16 MDH_SimulationSet(u8 selector, u8 on) {
    // Selectors below MDH_PROCESSORS_MAX set one processor's flag, and 7 sets only the global
    // MDH_Simulation. Any other selector returns 1 and changes nothing.
    if (selector < MDH_PROCESSORS_MAX)
        MDHCORE_FlagSet(selector, MDH_FLAG_SIMULATION, on != 0);
    else if (selector == MDH_SELECT_WHOLE)
        MDH_Simulation = on != 0 ? 1 : 0;
    else
        return 1;
    return 0;
}

u16 MDH_SimulationGet(u8 selector, u8* on) {
    // Reading uses a different numbering: 0 reads the engine processor's flag and 1 reads the
    // global. A flag set through selector 7 is therefore read back through selector 1.
    if (selector == MDH_GET_ENGINE)
        *on = MDHCORE_FlagGet(MDHCTP_ENGINE, MDH_FLAG_SIMULATION) ? 1 : 0;
    else if (selector == MDH_GET_WHOLE)
        *on = MDH_Simulation;
    else
        return 1;
    return 0;
}

u16 MDH_BayConfigSet(u8 bay, const MDH_BayRecord* record) {
    // The bay calls pass straight through to the cassette processor's bay functions.
    return MDHCTPCASSETTE_BayConfigSet(bay, record);
}

u16 MDH_BayRecordGet(u8 bay, MDH_BayRecord* record) {
    return MDHCTPCASSETTE_BayRecordGet(bay, record);
}

void MDH_BayStatusCallbackSet(MDH_BayStatusCallback callback) {
    MDHCTPCASSETTE_BayStatusCallbackSet(callback);
}

u16 MDH_CommandNotSupported() {
    // Always returns MDH_ERR_UNKNOWN_COMMAND and changes nothing.
    return MDH_ERR_UNKNOWN_COMMAND;
}

// The arguments are taken by value, so the pin queries below work on this function's own copy.
u16 MDH_MediaValidate(MDS_Arguments a) {
    u8 exits = 0;
    // An exit count that cannot be read counts as 0, which refuses any exit above 0. Example: with
    // 2 exits, exit 3 yields ERR_ParamErrorCreate(MDH_ERR_EXIT, 3).
    if (PRD_MachineExitsMaxCountGet(&exits) != 0)
        exits = 0;
    if (a.exit > exits)
        return ERR_ParamErrorCreate(MDH_ERR_EXIT, a.exit);
    u8 home = 0;
    u8 away = 0;
    // With more than one stack, both pins must be at most 3; for example, home 3 and away 4 yields
    // MDH_ERR_STACKS_SUBSCAN.
    if (a.media_stacks > 1) {
        const u16 status = MDHCTPROUTE_PinsGet(&a, &home, &away);
        if (status != 0)
            return status;
        if (home > MDHCTP_PIN_SHORT_MAX || away > MDHCTP_PIN_SHORT_MAX)
            return MDH_ERR_STACKS_SUBSCAN;
    }
    // The mainscan limit applies only to automatic two-stack loads on a cassette machine with the
    // mcu option.
    if (MDHCTPROUTE_CassetteMachine() && g_options.mcu != 0 &&
        a.load_method == MDS_LOAD_AUTOMATIC && a.media_stacks > 1 &&
        a.mainscan_um > MDHCTP_TWO_STACK_MAINSCAN_MAX)
        return MDH_ERR_STACKS_MAINSCAN;
    // The checks run in this order, so a two-stack rotated request reports MDH_ERR_STACKS_ROTATE
    // even on a machine without a rotator.
    if (a.media_stacks > 1 && a.rotate != 0)
        return MDH_ERR_STACKS_ROTATE;
    if (a.rotate != 0 && g_options.rotator == 0)
        return MDH_ERR_NO_ROTATOR;
    if (a.rotate != 0 && a.subscan_um > MDHCTP_ROTATE_SUBSCAN_MAX)
        return MDH_ERR_ROTATE_TOO_LARGE;
    // For portrait media, the pin query runs only for its status, and the pin values are not
    // checked. A portrait two-stack request queries the pins twice.
    if (a.portrait != 0) {
        const u16 status = MDHCTPROUTE_PinsGet(&a, &home, &away);
        if (status != 0)
            return status;
    }
    // With the mcu option, the status of the local media index lookup becomes the result of the
    // whole validation, and the local index itself is discarded.
    if (g_options.mcu != 0) {
        u8 local = 0;
        return MDHCTPUTIL_LocalMediaIndexGet(a.media_index, &local);
    }
    return 0;
}

u16 MDH_MediaDefaultsSet(MDS_Arguments* arguments) {
    // Defaults set only the exit, to 1, and always succeed. MDH_MediaValidate will still refuse
    // that exit if the machine reports 0 exits.
    arguments->exit = 1;
    return 0;
}
