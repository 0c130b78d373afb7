// The product's media routes: which action arrays each machine and media
// get, the other operations' queries, media validation and the small entry
// points the scheduler relies on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "media/mdh/mdh.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"

namespace {

using Array = std::vector<MDS_ActionSender>;

// ---- The arrays as the machine must run them -------------------------------------------------

const Array kManualInit = {MDHCTPENGINE_InitSend};
// The test compares the sender lists with whole-vector equality, so every array here checks both
// the order and the count of its senders, not just which senders appear.
const Array kManualLoad = {MDHCTPENGINE_LoadSend};
const Array kManualUnload = {MDHCTPENGINE_UnloadSend};
// A cassette machine's init is the autoloader's four inits followed by the fetcher, picker and
// cassette inits. The fetcher's calibration comes last, after the cassette init, rather than next
// to the fetcher's own init.
const Array kCassetteInit = {MDHCTPLOADTABLE_InitSend,  MDHCTPUNLOADTABLE_InitSend,
                             MDHCTPENGINE_AutoInitSend, MDHCTPEJECTOR_InitSend,
                             MDHCTPFETCHER_InitSend,    MDHCTPPICKER_InitSend,
                             MDHCTPCASSETTE_InitSend,   MDHCTPFETCHER_InitCalibrateSend};
// These are exactly the first four entries of kCassetteInit. An autoloader without a cassette unit
// starts the same way but stops there.
const Array kAutoloaderInit = {MDHCTPLOADTABLE_InitSend, MDHCTPUNLOADTABLE_InitSend,
                               MDHCTPENGINE_AutoInitSend, MDHCTPEJECTOR_InitSend};
// The load table's grab, the drum load and the table's clearing, which end
// every autoloader load.
const Array kLoadTail = {MDHCTPLOADTABLE_LoadStartSend,   MDHCTPLOADTABLE_DummySend,
                         MDHCTPENGINE_AutoLoadStartSend,  MDHCTPLOADTABLE_LoadRegisterSend,
                         MDHCTPENGINE_AutoLoadMiddleSend, MDHCTPLOADTABLE_LoadEndSend,
                         MDHCTPENGINE_AutoLoadEndSend,    MDHCTPLOADTABLE_RemoveSend};

// Joins the parts end to end in the order given. An empty part adds nothing, so shared heads and
// tails can be written once and reused.
Array Join(std::initializer_list<Array> parts) {
    Array all;
    for (const Array& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A hand-fed plate replaces the whole cassette path with the one manual grab, then runs the shared
// tail: nine senders in all.
const Array kHandFedLoad = Join({{MDHCTPLOADTABLE_GrabManualSend}, kLoadTail});
// Single-stack cassette fetch. The plate check and re-grab pair runs twice before the grabs, and
// the load table's own grab comes just before the shared tail.
const Array kCassetteLoad =
    Join({{MDHCTPCASSETTE_PositionSend,      MDHCTPPICKER_PickSend,
           MDHCTPPICKER_DummySend,           MDHCTPFETCHER_PrepareSend,
           MDHCTPFETCHER_PlateCheckSend,     MDHCTPPICKER_ReGrabSend,
           MDHCTPFETCHER_PlateCheckSend,     MDHCTPPICKER_ReGrabSend,
           MDHCTPFETCHER_SsGrabSend,         MDHCTPFETCHER_GrabSend,
           MDHCTPPICKER_PickEndSend,         MDHCTPFETCHER_SsDisposalSend,
           MDHCTPFETCHER_FetchSingleSend,    MDHCTPLOADTABLE_HandoffPrepareSend,
           MDHCTPFETCHER_FetchReleaseSend,   MDHCTPLOADTABLE_HandoffCupsNeutralSend,
           MDHCTPFETCHER_FetchEndSingleSend, MDHCTPLOADTABLE_HandoffEndSend,
           MDHCTPFETCHER_RetraceSend,        MDHCTPLOADTABLE_GrabSend},
          kLoadTail});

// A two-stack load: the first plate's fetch uses `first`/`first_end`, the
// second plate's `second`/`second_end`.
Array TwoStackLoad(MDS_ActionSender first, MDS_ActionSender first_end, MDS_ActionSender second,
                   MDS_ActionSender second_end) {
    // Builds four segments in order: the first plate's pick and handoff, the second plate's pick
    // and handoff, one load-table grab, then the tail. Only the first plate's segment uses the
    // checked pick and re-grab variants and PickNext. The second plate's segment uses the plain
    // re-grabs.
    return Join(
        {{MDHCTPCASSETTE_PositionSend, MDHCTPPICKER_PickCheckedSend, MDHCTPPICKER_DummySend,
          MDHCTPFETCHER_PrepareSend, MDHCTPFETCHER_PlateCheckSend, MDHCTPPICKER_ReGrabCheckedSend,
          MDHCTPFETCHER_PlateCheckSend, MDHCTPPICKER_ReGrabCheckedSend, MDHCTPFETCHER_SsGrabSend,
          MDHCTPFETCHER_GrabSend, MDHCTPPICKER_PickEndSend, MDHCTPPICKER_PickNextSend,
          MDHCTPFETCHER_SsDisposalSend, first, MDHCTPLOADTABLE_HandoffPrepareSend,
          MDHCTPFETCHER_FetchReleaseSend, MDHCTPLOADTABLE_HandoffCupsNeutralSend, first_end,
          MDHCTPLOADTABLE_HandoffEndSend},
         {MDHCTPFETCHER_PrepareSend, MDHCTPFETCHER_PlateCheckSend, MDHCTPPICKER_ReGrabSend,
          MDHCTPFETCHER_PlateCheckSend, MDHCTPPICKER_ReGrabSend, MDHCTPFETCHER_SsGrabSend,
          MDHCTPFETCHER_GrabSend, MDHCTPPICKER_PickEndSend, MDHCTPFETCHER_SsDisposalSend, second,
          MDHCTPLOADTABLE_HandoffPrepareSend, MDHCTPFETCHER_FetchReleaseSend,
          MDHCTPLOADTABLE_HandoffCupsNeutralSend, second_end, MDHCTPLOADTABLE_HandoffEndSend},
         {MDHCTPLOADTABLE_GrabSend},
         kLoadTail});
}

// Home stack fetched first, away stack second: right-to-left machines expect this order.
const Array kLoadHomeFirst =
    TwoStackLoad(MDHCTPFETCHER_FetchHomeSend, MDHCTPFETCHER_FetchEndHomeSend,
                 MDHCTPFETCHER_FetchAwaySend, MDHCTPFETCHER_FetchEndAwaySend);
// The same array with the two fetch pairs swapped, so the away stack is fetched first; the
// left-to-right case expects this one.
const Array kLoadAwayFirst =
    TwoStackLoad(MDHCTPFETCHER_FetchAwaySend, MDHCTPFETCHER_FetchEndAwaySend,
                 MDHCTPFETCHER_FetchHomeSend, MDHCTPFETCHER_FetchEndHomeSend);

// All four unload arrays start with this head; only what follows the head differs between them.
const Array kUnloadHead = {MDHCTPENGINE_AutoUnloadPrepareSend, MDHCTPUNLOADTABLE_UnloadStartSend,
                           MDHCTPENGINE_AutoUnloadStartSend};
const Array kUnload = Join({kUnloadHead, {MDHCTPUNLOADTABLE_UnloadSend, MDHCTPEJECTOR_EjectSend}});
// A rotated single plate replaces the one UnloadSend with grab, handoff, centre, rotate and only
// then the eject.
const Array kRotatingUnload = Join(
    {kUnloadHead,
     {MDHCTPUNLOADTABLE_UnloadGrabSend, MDHCTPUNLOADTABLE_UnloadHandoffSend,
      MDHCTPEJECTOR_CenterPlateSend, MDHCTPUNLOADTABLE_UnloadRotateSend, MDHCTPEJECTOR_EjectSend}});
// Two stacks leave through two ejects, home first here and away first in the next array, matching
// the load order.
const Array kUnloadHomeFirst = Join(
    {kUnloadHead,
     {MDHCTPUNLOADTABLE_UnloadSend, MDHCTPEJECTOR_EjectHomeSend, MDHCTPEJECTOR_EjectAwaySend}});
const Array kUnloadAwayFirst = Join(
    {kUnloadHead,
     {MDHCTPUNLOADTABLE_UnloadSend, MDHCTPEJECTOR_EjectAwaySend, MDHCTPEJECTOR_EjectHomeSend}});

// Not built from kLoadTail: the dummy, AutoLoadEnd and Remove steps are absent, and the array ends
// with the two calibrations and the load table's release.
const Array kLoadCalibrate = {
    MDHCTPENGINE_AutoCalibrateSend,   MDHCTPLOADTABLE_GrabManualSend,
    MDHCTPLOADTABLE_LoadStartSend,    MDHCTPENGINE_AutoLoadStartSend,
    MDHCTPLOADTABLE_LoadRegisterSend, MDHCTPENGINE_AutoLoadMiddleSend,
    MDHCTPLOADTABLE_LoadEndSend,      MDHCTPENGINE_PlateLengthSensorCalibrateSend,
    MDHCTPLOADTABLE_CalibrateSend,    MDHCTPLOADTABLE_ReleaseSend};

// The processor each sender addresses, as the scheduler's busy checks read it.
struct SenderProcessor {
    // Matched by pointer equality against each entry's sender.
    MDS_ActionSender sender;
    // 0 cassette, 1 picker, 2 fetcher, 3 load table, 4 engine, 5 unload table, 6 ejector, per the
    // table below.
    u8 processor;
};

// The senders of an array; each entry's processor must be its sender's.
Array Senders(const MDS_ActionEntry* array) {
    // Each sender appears once, so the scan below finds at most one match. A sender missing from
    // this table keeps processor -1 and fails the check.
    static const SenderProcessor kProcessors[] = {
        {MDHCTPCASSETTE_PositionSend, 0},
        {MDHCTPCASSETTE_InitSend, 0},
        {MDHCTPCASSETTE_LoadSend, 0},
        {MDHCTPCASSETTE_UnloadSend, 0},
        {MDHCTPPICKER_InitSend, 1},
        {MDHCTPPICKER_PickSend, 1},
        {MDHCTPPICKER_PickCheckedSend, 1},
        {MDHCTPPICKER_DummySend, 1},
        {MDHCTPPICKER_ReGrabSend, 1},
        {MDHCTPPICKER_ReGrabCheckedSend, 1},
        {MDHCTPPICKER_PickEndSend, 1},
        {MDHCTPPICKER_PickNextSend, 1},
        {MDHCTPFETCHER_InitSend, 2},
        {MDHCTPFETCHER_InitCalibrateSend, 2},
        {MDHCTPFETCHER_PrepareSend, 2},
        {MDHCTPFETCHER_PlateCheckSend, 2},
        {MDHCTPFETCHER_SsGrabSend, 2},
        {MDHCTPFETCHER_GrabSend, 2},
        {MDHCTPFETCHER_SsDisposalSend, 2},
        {MDHCTPFETCHER_FetchSingleSend, 2},
        {MDHCTPFETCHER_FetchHomeSend, 2},
        {MDHCTPFETCHER_FetchAwaySend, 2},
        {MDHCTPFETCHER_FetchReleaseSend, 2},
        {MDHCTPFETCHER_FetchEndSingleSend, 2},
        {MDHCTPFETCHER_FetchEndHomeSend, 2},
        {MDHCTPFETCHER_FetchEndAwaySend, 2},
        {MDHCTPFETCHER_RetraceSend, 2},
        {MDHCTPLOADTABLE_InitSend, 3},
        {MDHCTPLOADTABLE_DummySend, 3},
        {MDHCTPLOADTABLE_HandoffPrepareSend, 3},
        {MDHCTPLOADTABLE_HandoffCupsNeutralSend, 3},
        {MDHCTPLOADTABLE_HandoffEndSend, 3},
        {MDHCTPLOADTABLE_GrabSend, 3},
        {MDHCTPLOADTABLE_GrabManualSend, 3},
        {MDHCTPLOADTABLE_LoadStartSend, 3},
        {MDHCTPLOADTABLE_LoadRegisterSend, 3},
        {MDHCTPLOADTABLE_LoadEndSend, 3},
        {MDHCTPLOADTABLE_RemoveSend, 3},
        {MDHCTPLOADTABLE_CalibrateSend, 3},
        {MDHCTPLOADTABLE_ReleaseSend, 3},
        {MDHCTPENGINE_InitSend, 4},
        {MDHCTPENGINE_LoadSend, 4},
        {MDHCTPENGINE_UnloadSend, 4},
        {MDHCTPENGINE_CalibrateSend, 4},
        {MDHCTPENGINE_ReleaseSend, 4},
        {MDHCTPENGINE_AutoInitSend, 4},
        {MDHCTPENGINE_AutoLoadStartSend, 4},
        {MDHCTPENGINE_AutoLoadMiddleSend, 4},
        {MDHCTPENGINE_AutoLoadEndSend, 4},
        {MDHCTPENGINE_AutoUnloadPrepareSend, 4},
        {MDHCTPENGINE_AutoUnloadStartSend, 4},
        {MDHCTPENGINE_AutoCalibrateSend, 4},
        {MDHCTPENGINE_PlateLengthSensorCalibrateSend, 4},
        {MDHCTPUNLOADTABLE_InitSend, 5},
        {MDHCTPUNLOADTABLE_UnloadStartSend, 5},
        {MDHCTPUNLOADTABLE_UnloadGrabSend, 5},
        {MDHCTPUNLOADTABLE_UnloadSend, 5},
        {MDHCTPUNLOADTABLE_UnloadHandoffSend, 5},
        {MDHCTPUNLOADTABLE_UnloadRotateSend, 5},
        {MDHCTPEJECTOR_InitSend, 6},
        {MDHCTPEJECTOR_EjectSend, 6},
        {MDHCTPEJECTOR_CenterPlateSend, 6},
        {MDHCTPEJECTOR_EjectHomeSend, 6},
        {MDHCTPEJECTOR_EjectAwaySend, 6},
    };
    // Walks entries up to the first one with a null sender.
    Array senders;
    // A null array stops the walk at once and yields an empty vector, which is how the refused
    // cases compare equal to an empty Array.
    for (const MDS_ActionEntry* e = array; e != nullptr && e->sender != nullptr; ++e) {
        senders.push_back(e->sender);
        int processor = -1;
        for (const SenderProcessor& sp : kProcessors)
            if (sp.sender == e->sender)
                processor = sp.processor;
        // The reported index is the entry's position in the returned list, counted from 0.
        EXPECT_EQ(processor, e->processor) << "entry " << senders.size() - 1;
    }
    return senders;
}

// ---- Machines and media --------------------------------------------------------------------

enum Machine { kManual, kAutoloaderOnly, kMcu, kScu, kFrontScu };

// Every option bit is written on every call, so a previous case's machine never leaks into the
// next one. kAutoloaderOnly sets only the autoloader bit. MDHCTPROUTE_OptionsRead must come after
// the writes so the routes read the new bits.
void MachineSet(Machine m, bool right_to_left = false, bool rotator = false) {
    PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, m != kManual);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_MCU, m == kMcu);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_SCU, m == kScu);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_FRONT_SCU, m == kFrontScu);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_RIGHT_TO_LEFT, right_to_left);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_ROTATOR, rotator);
    MDHCTPROUTE_OptionsRead();
}

// Only the type, load method, stacks, rotate and sub-scan vary between cases. The main scan is
// fixed at 700 mm, and thickness, exit and media index are fixed too.
MDS_Arguments Plate(u32 type = 1, u32 method = 1, u8 stacks = 1, u8 rotate = 0,
                    u32 subscan = 500000) {
    MDS_Arguments a{};
    a.media_type = type;
    a.load_method = method;
    a.media_stacks = stacks;
    a.rotate = rotate;
    a.subscan_um = subscan;
    // Integer division: 500000 µm gives 500 mm and 1200001 µm gives 1200 mm.
    a.subscan_mm = static_cast<u16>(subscan / 1000);
    a.mainscan_um = 700000;
    a.mainscan_mm = 700;
    a.thickness = 300;
    a.exit = 1;
    a.media_index = 1;
    return a;
}

// The same plate lying in portrait orientation: only then do the
// registration pins refuse a length.
MDS_Arguments Portrait(MDS_Arguments a) {
    // Takes the plate by value and returns a changed copy, so Portrait(Plate(...)) leaves the
    // original untouched.
    a.portrait = 1;
    return a;
}

// Each case sets up the machine, asks for all three arrays at once and compares the status and
// every array.
TEST(MdhctpRoute, SequenceArraysFollowMachineAndMedia) {
    firmware_test::Boot();
    struct Case {
        const char* what;
        Machine machine;
        bool right_to_left;
        MDS_Arguments arguments;
        u16 status;
        const Array* init;
        const Array* load;
        const Array* unload;
    };
    // Expected both for refusals and for accepted cases that get no arrays, such as load method 0
    // on the front SCU, which returns status 0.
    const Array none;
    // Two of the cases contrast the same short 400 mm rotated plate. In portrait on one stack it
    // is refused with 38174; on two stacks, not portrait, it gets the full two-stack arrays, so
    // rotate plays no part there.
    const Case cases[] = {
        {"manual plate", kManual, false, Plate(1), 0, &kManualInit, &kManualLoad, &kManualUnload},
        {"manual type 9", kManual, false, Plate(9), 0, &kManualInit, &kManualLoad, &kManualUnload},
        {"manual machine, automatic load", kManual, false, Plate(1, 2), 40227, &none, &none, &none},
        {"manual film", kManual, false, Plate(3), 40227, &none, &none, &none},
        {"autoloader, manual load", kAutoloaderOnly, false, Plate(1, 1), 0, &kAutoloaderInit,
         &kHandFedLoad, &kUnload},
        {"autoloader, automatic load rotated", kAutoloaderOnly, false, Plate(9, 2, 1, 1), 0,
         &kAutoloaderInit, &kHandFedLoad, &kRotatingUnload},
        {"autoloader, load method 3", kAutoloaderOnly, false, Plate(1, 3), 40227, &none, &none,
         &none},
        {"autoloader film", kAutoloaderOnly, false, Plate(3, 2), 40227, &none, &none, &none},
        {"cassette, one stack", kMcu, false, Plate(1, 2), 0, &kCassetteInit, &kCassetteLoad,
         &kUnload},
        {"cassette, two stacks right to left", kMcu, true, Plate(1, 2, 2), 0, &kCassetteInit,
         &kLoadHomeFirst, &kUnloadHomeFirst},
        {"cassette, two stacks left to right", kScu, false, Plate(1, 2, 2), 0, &kCassetteInit,
         &kLoadAwayFirst, &kUnloadAwayFirst},
        {"cassette, manual load", kScu, false, Plate(1, 1), 0, &kCassetteInit, &kHandFedLoad,
         &kUnload},
        {"cassette, load method 0", kFrontScu, false, Plate(1, 0), 0, &none, &none, &none},
        {"cassette film", kFrontScu, false, Plate(3, 2), 40227, &none, &none, &none},
        {"rotated long plate", kMcu, false, Plate(1, 2, 1, 1, 800000), 0, &kCassetteInit,
         &kCassetteLoad, &kUnload},
        {"rotated plate too short for the pins", kMcu, false, Portrait(Plate(1, 2, 1, 1, 400000)),
         38174, &none, &none, &none},
        {"two stacks ignore rotate", kMcu, true, Plate(1, 2, 2, 1, 400000), 0, &kCassetteInit,
         &kLoadHomeFirst, &kUnloadHomeFirst},
    };
    for (const Case& c : cases) {
        // The rotator option is left at its default of false here, so every rotate case in this
        // table runs without it.
        MachineSet(c.machine, c.right_to_left);
        // Starting from null makes an array the query never writes read as empty.
        const MDS_ActionEntry* init = nullptr;
        const MDS_ActionEntry* load = nullptr;
        const MDS_ActionEntry* unload = nullptr;
        // Starts at 0, so the expected 1 shows the query writes it; every case, refusals included,
        // expects 1.
        u8 offered = 0;
        EXPECT_EQ(MDH_SequenceArrayGet(&c.arguments, &init, &load, &unload, &offered), c.status)
            << c.what;
        EXPECT_EQ(offered, 1) << c.what;
        EXPECT_EQ(Senders(init), *c.init) << c.what;
        EXPECT_EQ(Senders(load), *c.load) << c.what;
        EXPECT_EQ(Senders(unload), *c.unload) << c.what;
    }
}

// The same query is checked twice per case: once with offered and once with offered as null.
TEST(MdhctpRoute, OtherOperationsOfferTheirArraysOrRefuse) {
    firmware_test::Boot();
    const MDS_ActionEntry* array = nullptr;
    // 9 is neither expected value, so both the 0 and the 1 results show that the query wrote
    // offered.
    u8 offered = 9;
    const Array none;
    struct Case {
        const char* what;
        Machine machine;
        // All the queries share this signature except auto calibration, which also takes a period
        // and is tested separately.
        u16 (*query)(const MDS_Arguments*, const MDS_ActionEntry**, u8*);
        MDS_Arguments arguments;
        u16 status;
        u8 offered;
        Array array;
    };
    // Manual calibration offers only the engine's calibrate sender, while the MCU machine gets the
    // full kLoadCalibrate array.
    const Case cases[] = {
        {"manual calibrate",
         kManual,
         MDH_LoadCalibrateActionArrayGet,
         Plate(9),
         0,
         1,
         {MDHCTPENGINE_CalibrateSend}},
        {"autoloader calibrate", kMcu, MDH_LoadCalibrateActionArrayGet, Plate(1), 0, 1,
         kLoadCalibrate},
        {"calibrate film", kAutoloaderOnly, MDH_LoadCalibrateActionArrayGet, Plate(3), 40232, 1,
         none},
        {"release",
         kManual,
         MDH_ReleaseActionArrayGet,
         Plate(1, 2),
         0,
         1,
         {MDHCTPENGINE_ReleaseSend}},
        {"release film", kManual, MDH_ReleaseActionArrayGet, Plate(3, 1), 40233, 1, none},
        {"release, load method 0", kManual, MDH_ReleaseActionArrayGet, Plate(1, 0), 40227, 1, none},
        {"bay open", kMcu, MDH_BayOpenActionArrayGet, Plate(), 40235, 0, none},
        {"bay load", kMcu, MDH_BayLoadActionArrayGet, Plate(), 0, 1, {MDHCTPCASSETTE_LoadSend}},
        {"bay unload",
         kMcu,
         MDH_BayUnloadActionArrayGet,
         Plate(),
         0,
         1,
         {MDHCTPCASSETTE_UnloadSend}},
        {"service", kMcu, MDH_ServiceActionArrayGet, Plate(), 40250, 0, none},
    };
    // The array pointer carries over between cases. For example, the film calibration refusal
    // follows a case that returned kLoadCalibrate, so its empty result shows the refusal overwrote
    // the pointer.
    for (const Case& c : cases) {
        MachineSet(c.machine);
        EXPECT_EQ(c.query(&c.arguments, &array, &offered), c.status) << c.what;
        EXPECT_EQ(offered, c.offered) << c.what;
        EXPECT_EQ(Senders(array), c.array) << c.what;
        // A null offered pointer must be accepted and must not change the status.
        EXPECT_EQ(c.query(&c.arguments, &array, nullptr), c.status) << c.what;
    }

    // Auto calibration is never offered and leaves the array and period alone.
    const MDS_Arguments plate = Plate();
    // Used only as a recognisable pointer value to compare against; it is never dereferenced as an
    // entry.
    const MDS_ActionEntry* untouched = reinterpret_cast<const MDS_ActionEntry*>(&plate);
    array = untouched;
    u32 period = 77;
    offered = 1;
    // Status 40234 with offered cleared, while the array pointer and period keep their sentinel
    // values.
    EXPECT_EQ(MDH_AutoCalibrateActionArrayGet(&plate, &array, &period, &offered), 40234);
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(array, untouched);
    EXPECT_EQ(period, 77u);
}

// Each case's status is read from MDH_MediaValidate's result through ERR_ParamErrorCodeGet.
TEST(MdhctpRoute, ValidationRefusesWhatTheMachineCannotHandle) {
    firmware_test::Boot();
    struct Case {
        const char* what;
        Machine machine;
        bool rotator;
        MDS_Arguments arguments;
        u16 status;
    };
    // Copies the plate, applies the change to the copy and returns it, so a case can alter one
    // field without writing a new helper.
    auto with = [](MDS_Arguments a, void (*change)(MDS_Arguments*)) {
        change(&a);
        return a;
    };
    // Neighbouring cases mark the limits. For rotation, 1200000 µm passes and 1601001 fails. For
    // portrait, 1200001 µm fails, while landscape passes even at 1300000.
    const Case cases[] = {
        {"a plate this machine handles", kManual, false, Plate(), 0},
        {"exit beyond the machine's exits", kManual, false,
         with(Plate(), [](MDS_Arguments* a) { a->exit = 2; }), 40813},
        {"two stacks of a plate too long for them", kScu, false, Plate(1, 2, 2, 0, 800000), 40723},
        {"two stacks, the pin query refuses", kScu, false, Portrait(Plate(1, 2, 2, 0, 400000)),
         38174},
        {"two wide plates from the MCU", kMcu, false,
         with(Plate(1, 2, 2), [](MDS_Arguments* a) { a->mainscan_um = 1524001; }), 40739},
        {"two wide plates fed by hand", kMcu, false,
         with(Plate(1, 1, 2), [](MDS_Arguments* a) { a->mainscan_um = 1524001; }), 40738},
        {"two wide plates from the SCU", kScu, false,
         with(Plate(1, 2, 2), [](MDS_Arguments* a) { a->mainscan_um = 1524001; }), 0},
        {"two stacks rotated", kScu, true, Plate(1, 2, 2, 1), 40725},
        {"rotate without the rotator", kScu, false, Plate(1, 2, 1, 1), 40822},
        {"rotate too long", kScu, true, Plate(1, 2, 1, 1, 1601001), 40728},
        {"rotate at the longest", kScu, true, Plate(1, 2, 1, 1, 1200000), 0},
        {"portrait too long for the pins", kManual, false,
         with(Plate(1, 1, 1, 0, 1200001), [](MDS_Arguments* a) { a->portrait = 1; }), 38175},
        {"portrait across the stacks registers as landscape", kManual, false,
         with(Plate(1, 1, 1, 0, 1200001),
              [](MDS_Arguments* a) {
                  // Same length as the refused portrait case; only stack_locations differs, and
                  // this case expects 0.
                  a->portrait = 1;
                  a->stack_locations = 0x80;
              }),
         0},
        {"landscape of any length", kManual, false, Plate(1, 1, 1, 0, 1300000), 0},
        {"MCU media not configured for handling", kMcu, false, Plate(), 40738},
    };
    // The rotator is set per case; the right-to-left option is always off.
    for (const Case& c : cases) {
        MachineSet(c.machine, false, c.rotator);
        EXPECT_EQ(ERR_ParamErrorCodeGet(MDH_MediaValidate(c.arguments)), c.status) << c.what;
    }
}

// Every initialised flag is cleared first, so only the flags set below count.
TEST(MdhctpRoute, InitialisationCheckNamesTheArraysProcessors) {
    firmware_test::Boot();
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p)
        MDHCORE_FlagSet(p, MDH_FLAG_INITIALIZED, false);
    const MDS_Arguments plate = Plate(1, 1);

    // The manual machine needs only the engine.
    MachineSet(kManual);
    // The manual machine's check turns true as soon as processor 4, the engine, is marked
    // initialised.
    EXPECT_FALSE(MDH_SequenceArrayCheck(&plate));
    MDHCORE_FlagSet(4, MDH_FLAG_INITIALIZED, true);
    EXPECT_TRUE(MDH_SequenceArrayCheck(&plate));

    // A cassette machine needs every processor its arrays name.
    MachineSet(kMcu);
    // Before each pass's flag is set, the check must still fail. After the loop every processor is
    // initialised and the check must pass.
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        EXPECT_FALSE(MDH_SequenceArrayCheck(&plate)) << p;
        MDHCORE_FlagSet(p, MDH_FLAG_INITIALIZED, true);
    }
    EXPECT_TRUE(MDH_SequenceArrayCheck(&plate));

    // Media without arrays is never ready.
    const MDS_Arguments film = Plate(3, 1);
    // With every flag set, film still fails because it gets no arrays at all.
    EXPECT_FALSE(MDH_SequenceArrayCheck(&film));
}

TEST(MdhctpRoute, DrumMediaKindAndSimulationSelectors) {
    firmware_test::Boot();
    // Each pair is a media type and the value the engine then reports; types 1 and 9 both give 4.
    const std::pair<u32, u8> kinds[] = {{0, 0}, {10, 8}, {11, 10}, {12, 6}, {1, 4}, {9, 4}};
    for (const auto& [type, value] : kinds) {
        EXPECT_EQ(MDH_EngineMediaKindSet(type), 0);
        EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), value) << type;
    }
    EXPECT_TRUE(MDH_DrumLoadedGet());
    // While the engine runs, setting the kind is refused with 40692, and the drum stays loaded.
    MDH_Processors[4].state = MDH_STATE_RUNNING;
    EXPECT_EQ(MDH_EngineMediaKindSet(0), 40692);
    EXPECT_TRUE(MDH_DrumLoadedGet());
    // Put back to idle so the engine's state does not carry into later tests.
    MDH_Processors[4].state = MDH_STATE_IDLE;

    // Setting 7 and reading 1 address the whole handler; setting 4 and
    // reading 0 the engine.
    u8 on = 9;
    // Both switch-offs leave processor 3's simulation flag set, as checked below.
    EXPECT_EQ(MDH_SimulationSet(7, 0), 0);
    EXPECT_EQ(MDH_SimulationGet(1, &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(MDH_SimulationSet(4, 0), 0);
    EXPECT_EQ(MDH_SimulationGet(0, &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_TRUE(MDHCORE_FlagGet(3, MDH_FLAG_SIMULATION));
    // Selectors 8 and 2 both return 1, and on still reads the 0 from the previous get.
    EXPECT_EQ(MDH_SimulationSet(8, 1), 1);
    EXPECT_EQ(MDH_SimulationGet(2, &on), 1);
    EXPECT_EQ(on, 0);
}

// The bay tests run on the MCU machine, after a manual machine has answered PRD_NOT_APPLICABLE.
TEST(MdhctpRoute, BayRecordsTakeOverTheContentsThatFit) {
    firmware_test::Boot();
    MDH_BayRecord r{};
    MachineSet(kManual);
    EXPECT_EQ(MDH_BayRecordGet(1, &r), PRD_NOT_APPLICABLE);

    MachineSet(kMcu);
    // Bays 0 and 5 are refused with 40301 for both reading and configuring; bays 1 and 2 are
    // accepted below.
    EXPECT_EQ(ERR_ParamErrorCodeGet(MDH_BayRecordGet(5, &r)), 40301);
    EXPECT_EQ(ERR_ParamErrorCodeGet(MDH_BayConfigSet(0, &r)), 40301);

    // Only some fields are taken over: second comes back as 1, not 77, and media_stacks as 0, not
    // 2.
    MDH_BayRecord contents{};
    contents.state = 48;
    contents.open_state = 1;
    contents.plate_count = 20;
    contents.media = Plate();
    contents.media.media_index = 3;
    contents.media.media_stacks = 2;
    contents.second = 77;
    // The successful write counts as a change, so change_counter reads 1 afterwards.
    EXPECT_EQ(MDH_BayConfigSet(2, &contents), 0);
    ASSERT_EQ(MDH_BayRecordGet(2, &r), 0);
    EXPECT_EQ(r.state, 48u);
    EXPECT_EQ(r.second, 1u);
    EXPECT_EQ(r.open_state, 1u);
    EXPECT_EQ(r.plate_count, 20);
    EXPECT_EQ(r.media.media_index, 3u);
    // 500 mm is Plate()'s default sub-scan of 500000 µm.
    EXPECT_EQ(r.media.subscan_mm, 500);
    EXPECT_EQ(r.media.media_stacks, 0);
    EXPECT_EQ(r.change_counter, 1);

    // A length outside the plate sizes is refused before anything is
    // stored: the bay keeps its whole record.
    contents.media.subscan_mm = 2110;
    contents.media.media_index = 4;
    contents.state = 64;
    EXPECT_EQ(MDH_BayConfigSet(2, &contents), MDH_ERR_SUBSCAN);
    ASSERT_EQ(MDH_BayRecordGet(2, &r), 0);
    EXPECT_EQ(r.media.subscan_mm, 500);
    EXPECT_EQ(r.media.media_index, 3u);
    EXPECT_EQ(r.state, 48u);
    EXPECT_EQ(r.change_counter, 1);
    // Bay 1 keeps its own state of 16, unaffected by the writes to bay 2.
    EXPECT_EQ(MDH_BayRecordGet(1, &r), 0);
    EXPECT_EQ(r.state, 16u);
}

} // namespace
