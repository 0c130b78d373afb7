// The processors' command senders: each sends its command code to its
// processor with the requester's callback data, callback and arguments.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"

// Wraps MDHCORE_CommandSend once per command. Each function names a target processor (engine, load
// table, unload table, ejector, fetcher, picker or cassette) and a fixed command code. It passes
// the caller's data, callback and arguments through unchanged and returns whatever the core send
// returns. No function keeps state or checks its inputs. The unload table's dispatcher looks a
// code up in the receiving processor's own COMMANDS table, so a number here must match an entry in
// that table.
u16 MDHCTPENGINE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    // The engine's codes run from 7665 to 7679 with no gap, and each is sent by exactly one engine
    // sender in this file; 7669 sits in the middle of that run, so the numbers do not follow the
    // order of the functions.
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7669, data, callback, arguments);
}

u16 MDHCTPENGINE_LoadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7670, data, callback, arguments);
}

// 7672 skips 7671, which the engine's ReleaseSend below uses.
u16 MDHCTPENGINE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7672, data, callback, arguments);
}

u16 MDHCTPENGINE_CalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7666, data, callback, arguments);
}

// 7671 is also the number MDHCTPLOADTABLE_ReleaseSend sends, to the load table instead of the
// engine.
u16 MDHCTPENGINE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7671, data, callback, arguments);
}

// The automatic codes continue upward from here: AutoInit is 7673, then load start, middle and end
// take 7674, 7675 and 7676, one command each.
u16 MDHCTPENGINE_AutoInitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7673, data, callback, arguments);
}

u16 MDHCTPENGINE_AutoLoadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7674, data, callback, arguments);
}

u16 MDHCTPENGINE_AutoLoadMiddleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7675, data, callback, arguments);
}

u16 MDHCTPENGINE_AutoLoadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7676, data, callback, arguments);
}

// The automatic unload uses 7677 and 7678 here and 7679 in MDHCTPENGINE_AutoUnloadEndSend at the
// end of the file.
u16 MDHCTPENGINE_AutoUnloadPrepareSend(void* data, MDH_Callback callback,
                                       MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7677, data, callback, arguments);
}

u16 MDHCTPENGINE_AutoUnloadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7678, data, callback, arguments);
}

// The calibration codes sit below Init: AutoCalibrateDummy 7665, Calibrate 7666, AutoCalibrate
// 7667 and plate length sensor calibration 7668.
u16 MDHCTPENGINE_AutoCalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7667, data, callback, arguments);
}

u16 MDHCTPENGINE_PlateLengthSensorCalibrateSend(void* data, MDH_Callback callback,
                                                MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7668, data, callback, arguments);
}

// The load table's codes run from 7501 to 7512; Init takes 7502 and the dummy command takes 7501,
// the lowest.
u16 MDHCTPLOADTABLE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7502, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_DummySend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7501, data, callback, arguments);
}

// The three handoff steps (prepare, cups neutral and end) are 7503, 7504 and 7505.
u16 MDHCTPLOADTABLE_HandoffPrepareSend(void* data, MDH_Callback callback,
                                       MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7503, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_HandoffCupsNeutralSend(void* data, MDH_Callback callback,
                                           MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7504, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_HandoffEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7505, data, callback, arguments);
}

// Grab and manual grab are 7506 and 7507; the load steps that follow are 7508 to 7510.
u16 MDHCTPLOADTABLE_GrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7506, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_GrabManualSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7507, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_LoadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7508, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_LoadRegisterSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7509, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_LoadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7510, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_RemoveSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7511, data, callback, arguments);
}

// Calibrate, 7512, closes the load table's run of twelve consecutive codes.
u16 MDHCTPLOADTABLE_CalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7512, data, callback, arguments);
}

u16 MDHCTPLOADTABLE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_LOAD_TABLE, 7671, data, callback, arguments);
}

// The unload table's handler maps 7801 to its init table and sets its initialized flag from the
// result; it refuses the codes 7802 to 7807 sent below until that flag is set.
u16 MDHCTPUNLOADTABLE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, 7801, data, callback, arguments);
}

// 7802 to 7804 select the handler's start, grab and unload tables, in that order.
u16 MDHCTPUNLOADTABLE_UnloadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, 7802, data, callback, arguments);
}

u16 MDHCTPUNLOADTABLE_UnloadGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, 7803, data, callback, arguments);
}

u16 MDHCTPUNLOADTABLE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, 7804, data, callback, arguments);
}

// The code after 7804 is 7806, because the handler's table has no 7805 entry; handoff and rotate
// take 7806 and 7807.
u16 MDHCTPUNLOADTABLE_UnloadHandoffSend(void* data, MDH_Callback callback,
                                        MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, 7806, data, callback, arguments);
}

u16 MDHCTPUNLOADTABLE_UnloadRotateSend(void* data, MDH_Callback callback,
                                       MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, 7807, data, callback, arguments);
}

// The handler runs its release table for this constant, the same table it runs for
// MDH_CMD_CONTROL_ABORT, and does not require the initialized flag first.
u16 MDHCTPUNLOADTABLE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, MDH_CMD_RELEASE, data, callback, arguments);
}

// The ejector's codes are 12901 to 12905; its release, like the unload table's, uses
// MDH_CMD_RELEASE.
u16 MDHCTPEJECTOR_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, 12901, data, callback, arguments);
}

u16 MDHCTPEJECTOR_EjectSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, 12902, data, callback, arguments);
}

u16 MDHCTPEJECTOR_CenterPlateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, 12903, data, callback, arguments);
}

u16 MDHCTPEJECTOR_EjectHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, 12904, data, callback, arguments);
}

u16 MDHCTPEJECTOR_EjectAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, 12905, data, callback, arguments);
}

u16 MDHCTPEJECTOR_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, MDH_CMD_RELEASE, data, callback, arguments);
}

// The fetcher's fifteen codes run from 12801 to 12815 without a gap, one for each sender below.
u16 MDHCTPFETCHER_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12801, data, callback, arguments);
}

u16 MDHCTPFETCHER_InitCalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12802, data, callback, arguments);
}

u16 MDHCTPFETCHER_PrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12803, data, callback, arguments);
}

u16 MDHCTPFETCHER_PlateCheckSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12804, data, callback, arguments);
}

u16 MDHCTPFETCHER_GrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12805, data, callback, arguments);
}

// The two Ss commands, grab and disposal, follow the plain grab as 12806 and 12807.
u16 MDHCTPFETCHER_SsGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12806, data, callback, arguments);
}

u16 MDHCTPFETCHER_SsDisposalSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12807, data, callback, arguments);
}

// The fetch commands come in single, home and away forms, each with a start and an end code: 12808
// to 12810 start them, 12812 to 12814 end them, and 12811 between the two groups is the fetch
// release.
u16 MDHCTPFETCHER_FetchSingleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12808, data, callback, arguments);
}

u16 MDHCTPFETCHER_FetchHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12809, data, callback, arguments);
}

u16 MDHCTPFETCHER_FetchAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12810, data, callback, arguments);
}

u16 MDHCTPFETCHER_FetchReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12811, data, callback, arguments);
}

u16 MDHCTPFETCHER_FetchEndSingleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12812, data, callback, arguments);
}

u16 MDHCTPFETCHER_FetchEndHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12813, data, callback, arguments);
}

u16 MDHCTPFETCHER_FetchEndAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12814, data, callback, arguments);
}

// Retrace, 12815, closes the fetcher's run; no fetcher sender here passes MDH_CMD_RELEASE.
u16 MDHCTPFETCHER_RetraceSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_FETCHER, 12815, data, callback, arguments);
}

// The picker's codes are 7401 to 7408; as on the load table, the dummy command has the lowest code
// and Init the next.
u16 MDHCTPPICKER_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7402, data, callback, arguments);
}

u16 MDHCTPPICKER_DummySend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7401, data, callback, arguments);
}

u16 MDHCTPPICKER_PickSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7403, data, callback, arguments);
}

u16 MDHCTPPICKER_PickCheckedSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7404, data, callback, arguments);
}

u16 MDHCTPPICKER_PickNextSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7405, data, callback, arguments);
}

u16 MDHCTPPICKER_ReGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7406, data, callback, arguments);
}

u16 MDHCTPPICKER_ReGrabCheckedSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7407, data, callback, arguments);
}

u16 MDHCTPPICKER_PickEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_PICKER, 7408, data, callback, arguments);
}

// Cassette Init is 7301, the only cassette code outside the 74xx numbers the picker also uses.
u16 MDHCTPCASSETTE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_CASSETTE, 7301, data, callback, arguments);
}

// Position, Load and Unload send 7403, 7405 and 7406, the same numbers the picker's Pick, PickNext
// and ReGrab send; the calls differ only in the target processor passed to MDHCORE_CommandSend.
u16 MDHCTPCASSETTE_PositionSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_CASSETTE, 7403, data, callback, arguments);
}

u16 MDHCTPCASSETTE_LoadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_CASSETTE, 7405, data, callback, arguments);
}

u16 MDHCTPCASSETTE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_CASSETTE, 7406, data, callback, arguments);
}

// This engine sender sits after the cassette senders; its 7665 is the lowest engine code.
u16 MDHCTPENGINE_AutoCalibrateDummySend(void* data, MDH_Callback callback,
                                        MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7665, data, callback, arguments);
}

// 7679 is the highest engine code and follows AutoUnloadStart's 7678.
u16 MDHCTPENGINE_AutoUnloadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_ENGINE, 7679, data, callback, arguments);
}
