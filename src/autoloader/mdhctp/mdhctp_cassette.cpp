// The cassette bays and the MCU lift's position: what is known about each
// bay's contents (its record, kept current by the bay parameters), the bay
// status updates of the plate checks, and the decoding of the MCU's
// position sensors.

#include "autoloader/mdhctp/mdhctp_cassette.h"

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"

namespace {

// Keeps each bay's contents record and decodes where the MCU lift stands. Records live in
// MDHCTP_Bays, each guarded by its own semaphore in MDHCTP_BaySemaphores; the functions here lock
// only around edits to the in-memory record and release before storing field values in the
// parameter store (keys 2101 to 2106, element bay-1). BayConfigSet validates every field before
// writing any, while BayStatusUpdate adjusts the plate count by update kind, stores it under key
// 2102 and then notifies the registered callback. McuPositionGet turns four level sensors and
// three position sensors into a level number and a position code, which the pick safety check
// builds on.
constexpr const char* MDHCAS_SOURCE = "Src\\MDH\\MDHCTPcassette.c";

// Set by MDHCTPCASSETTE_BayStatusCallbackSet and called with the bay number after each status
// update whose count was stored; it starts null, and while null no call is made.
MDH_BayStatusCallback g_bay_callback;

// Bays are numbered from 1. Returns 0 when bay lies in 1 up to the smaller of the product's bay
// count and MDH_BAYS_MAX, the product query's status if that query fails, or else a parameter
// error naming the bay; e.g. with the product reporting 3 bays, bay 3 passes and bay 4 is refused
// even if MDH_BAYS_MAX is larger.
u16 MDHCAS_BayCheck(u8 bay) {
    u8 bays = 0;
    const u16 status = PRD_CassetteBaysMaxCountGet(&bays);
    if (status != 0)
        return status;
    if (bay == 0 || bay > bays || bay > MDH_BAYS_MAX)
        return ERR_ParamErrorCreate(MDH_ERR_BAY, bay);
    return 0;
}

// Waits indefinitely (NU_SUSPEND) for the bay's semaphore at index bay-1, so bay must already have
// passed MDHCAS_BayCheck. A kernel failure is a fatal error with a warm restart, so callers never
// get an error return to handle.
void MDHCAS_BayObtain(u8 bay) {
    VBS_Printf(MDH_DEBUG, "Obtaining bay semaphore %u\n", static_cast<unsigned>(bay));
    if (NU_Obtain_Semaphore(&MDHCTP_BaySemaphores[bay - 1], NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "Could not access Bay semaphore",
                         MDHCAS_SOURCE, __LINE__);
}

// Gives back the semaphore taken by MDHCAS_BayObtain; every obtain in this file is paired with a
// release before any parameter store call or return.
void MDHCAS_BayRelease(u8 bay) {
    if (NU_Release_Semaphore(&MDHCTP_BaySemaphores[bay - 1]) != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "Could not access Bay semaphore",
                         MDHCAS_SOURCE, __LINE__);
}

// A value against a bay parameter's own limits: 0, or the store's range
// error naming the parameter and its key, so that nothing is written when
// one field of many is refused.
template <class T> u16 MDHCAS_InRange(u16 key, T value) {
    const PRM_ParameterDescriptor* d = nullptr;
    // A key with no descriptor is not range-checked at all and passes as 0.
    if (PRM_DescriptorGet(key, &d) != 0 || d == nullptr)
        return 0;
    // A null minimum or maximum leaves that side unbounded. The bounds are read through a T
    // pointer, so T has to be the parameter's stored type: u32 for keys 2101 and 2103, u16 for
    // 2102, 2104 and 2105 as called below.
    if ((d->minimum != nullptr && value < *static_cast<const T*>(d->minimum)) ||
        (d->maximum != nullptr && value > *static_cast<const T*>(d->maximum)))
        return ERR_ParamErrorCreate(PRM_RANGE_INVALID, d->name, static_cast<int>(d->key));
    return 0;
}

// Checks a contents record against the product's limits and the bay
// parameters' own; 0 when every field may be stored.
u16 MDHCAS_ContentsCheck(const MDH_BayRecord& r) {
    // The three product limits are queried first; the first failing query returns its status
    // before any field is compared.
    u16 sub_min = 0, main_min = 0, sub_max = 0, main_max = 0;
    u8 stacks = 0;
    u16 status = PRD_PlateSizeMinGet(&sub_min, &main_min);
    if (status == 0)
        status = PRD_PlateSizeMaxGet(&sub_max, &main_max);
    if (status == 0)
        status = PRD_MediaStacksMaxCountGet(&stacks);
    if (status != 0)
        return status;
    // Product limits are inclusive: a mainscan equal to main_max passes and one more gives
    // MDH_ERR_MAINSCAN. Mainscan is tested before subscan, so a record wrong in both reports
    // mainscan only.
    if (r.media.mainscan_mm < main_min || r.media.mainscan_mm > main_max)
        return MDH_ERR_MAINSCAN;
    if (r.media.subscan_mm < sub_min || r.media.subscan_mm > sub_max)
        return MDH_ERR_SUBSCAN;
    // Each field is then checked against its own parameter's limits in key order; the first
    // refusal is returned and the later keys are not examined.
    status = MDHCAS_InRange<u32>(2101, r.media.media_index);
    if (status == 0)
        status = MDHCAS_InRange<u16>(2102, r.plate_count);
    if (status == 0)
        status = MDHCAS_InRange<u32>(2103, r.media.thickness);
    if (status == 0)
        status = MDHCAS_InRange<u16>(2104, r.media.mainscan_mm);
    if (status == 0)
        status = MDHCAS_InRange<u16>(2105, r.media.subscan_mm);
    return status;
}

// Writes value into element bay-1 of parameter key, second index 0; callers pass a bay that has
// already passed MDHCAS_BayCheck so the element index matches the record index.
u16 MDHCAS_Store(u16 key, u8 bay, const void* value, u16 size) {
    return PRM_ElementSet(key, static_cast<u16>(bay - 1), 0, value, size);
}

// One pattern of the pick, lock/eject and load/unload sensors with the position code and debug
// text it yields; MDHCTPCASSETTE_McuPositionGet takes the first row matching all three readings.
struct MdhcasPositionRow {
    bool pick, lock, load;
    u32 code;
    const char* text;
};

// clang-format off
constexpr MdhcasPositionRow MDHCAS_POSITIONS[] = {
    {false, false, false, MDHCTP_MCU_UNKNOWN, "Cassette %u is in an unknown position\n"},
    {true, false, false, MDHCTP_MCU_PICK, "Cassette %u is in the pick position\n"},
    {false, true, false, MDHCTP_MCU_LOCK_EJECT, "Cassette %u is in the lock/eject position\n"},
    {false, false, true, MDHCTP_MCU_LOAD_UNLOAD, "Cassette %u is in the load/unload position\n"},
    {true, true, false, MDHCTP_MCU_UNKNOWN, "Cassette %u is in the lock/eject and pick position\n"},
    {true, false, true, MDHCTP_MCU_UNKNOWN, "Cassette %u is in the load/unload and pick position\n"},
};
// clang-format on

bool MDHCAS_Simulated() {
    // When true, the position functions below report fixed results without reading any sensor.
    return MDHCTPKIT_Simulated(MDHCTP_CASSETTE);
}

// Marks the current command's bay present or absent through MDHCTPUTIL_CassettePresentSet. A bay
// outside 1..MDH_BAYS_MAX, including 0 when the unit has no command arguments, records a bay
// parameter error on the cassette unit with all buttons and returns false without changing
// presence.
bool MDHCAS_PresentSet(bool present) {
    const u8 bay = MDHCTPCASSETTE_Bay();
    if (bay == 0 || bay > MDH_BAYS_MAX) {
        MDHCORE_ErrorSet(MDHCTP_CASSETTE, ERR_ParamErrorCreate(MDH_ERR_BAY, bay),
                         MDHCTP_BUTTONS_ALL);
        return false;
    }
    return MDHCTPUTIL_CassettePresentSet(static_cast<u8>(bay - 1), present);
}

} // namespace

u8 MDHCTPCASSETTE_Bay() {
    // Null arguments mean no current command and read as bay 0, which the range checks in this
    // file refuse.
    const MDS_Arguments* a = MDH_Processors[MDHCTP_CASSETTE].arguments;
    return a != nullptr ? a->bay : 0;
}

bool MDHCTPCASSETTE_ConsolePositionMarked(const MDS_Arguments* a) {
    // The mark is the value MDHCTP_CONSOLE_POSITION_MARK stored in the pointer field
    // motion_parameters in place of a real pointer; null arguments count as unmarked.
    return a != nullptr &&
           reinterpret_cast<uword>(a->motion_parameters) == MDHCTP_CONSOLE_POSITION_MARK;
}

void MDHCTPCASSETTE_ConsolePositionMark(MDS_Arguments* a) {
    // Overwrites motion_parameters, so a must be non-null and any pointer the field held is lost.
    a->motion_parameters = reinterpret_cast<void*>(MDHCTP_CONSOLE_POSITION_MARK);
}

// ---- MCU position -----------------------------------------------------------------------------

u16 MDHCTPCASSETTE_McuPositionGet(u32* cassette, u32* position) {
    // Simulation always reports cassette 1 at pick without touching the sensors.
    if (MDHCAS_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Cassette 1 is in the pick position ( simulation )\n");
        *cassette = 1;
        *position = MDHCTP_MCU_PICK;
        return 0;
    }
    const bool pos[4] = {MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos1),
                         MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos2),
                         MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos3),
                         MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos4)};
    // A thermometer code: the sensors on from Pos1 upwards count the level.
    u32 count = 0;
    // count is the run of sensors on starting from Pos1; e.g. Pos1 and Pos2 on with Pos3 and Pos4
    // off gives level 2.
    while (count < 4 && pos[count])
        ++count;
    // Any sensor on above the run breaks the code. E.g. Pos1 off with Pos2 on leaves count 0 and
    // then marks it invalid; both outcomes report cassette 0, so callers cannot tell an invalid
    // pattern from a lift below cassette 1.
    bool valid = true;
    for (u32 i = count; i < 4; ++i)
        valid = valid && !pos[i];
    if (!valid) {
        count = 0;
        VBS_Printf(MDH_DEBUG, "MCU in unknown (invalid) position\n");
    } else if (count == 0) {
        VBS_Printf(MDH_DEBUG, "MCU below cassette 1\n");
    }
    *cassette = count;
    // The position code comes from these three sensors alone, independent of the level found
    // above.
    const bool pick = MDHCTP_PointRead(MDHIO_MCU_SensorCassettePickPos);
    const bool lock = MDHCTP_PointRead(MDHIO_MCU_SensorLockEjectPos);
    const bool load = MDHCTP_PointRead(MDHIO_MCU_SensorLoadUnloadPos);
    *position = MDHCTP_MCU_INVALID;
    const char* text = "Cassette %u is in multiple positions (invalid)\n";
    for (const MdhcasPositionRow& row : MDHCAS_POSITIONS) {
        if (row.pick == pick && row.lock == lock && row.load == load) {
            *position = row.code;
            text = row.text;
            break;
        }
    }
    VBS_Printf(MDH_DEBUG, text, static_cast<unsigned>(count));
    // Returns 0 on every path; callers only read the outputs.
    return 0;
}

// 0 when the MCU counts as clear for picking: simulated, at the pick position, or at a level whose
// bay holds no cassette, including level 0. Otherwise MDHCTP_ERR_PICK_UNSAFE.
u16 MDHCTPCASSETTE_PickPositionSafeCheck() {
    if (MDHCAS_Simulated())
        return 0;
    // An invalid pattern says nothing about where the forks are: unsafe.
    const bool pos[4] = {MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos1),
                         MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos2),
                         MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos3),
                         MDHCTP_PointRead(MDHIO_MCU_SensorCassettePos4)};
    // A gap is any sensor on with the one below it off; e.g. Pos1 on, Pos2 off, Pos3 on fails at
    // i=2. Testing this first keeps such a pattern from being folded into level 0 by
    // MDHCTPCASSETTE_McuPositionGet and passing as safe.
    for (u32 i = 1; i < 4; ++i) {
        if (pos[i] && !pos[i - 1])
            return MDHCTP_ERR_PICK_UNSAFE;
    }
    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    if (position == MDHCTP_MCU_PICK)
        return 0;
    // Away from pick, a present cassette in the bay at the MCU's level makes it unsafe; level 0
    // never reaches the array index.
    if (cassette >= 1 && cassette <= MDH_BAYS_MAX && MDHCTP_CassettePresent[cassette - 1] != 0)
        return MDHCTP_ERR_PICK_UNSAFE;
    return 0;
}

// ---- Bay records ------------------------------------------------------------------------------

u16 MDHCTPCASSETTE_BayConfigSet(u8 bay, const MDH_BayRecord* record) {
    // Both the bay and the whole record are checked before anything changes, so a refused call
    // returns with the bay untouched.
    u16 status = MDHCAS_BayCheck(bay);
    if (status != 0)
        return status;
    // Every field is checked before anything is stored, so a refused
    // configuration leaves the bay as it was.
    status = MDHCAS_ContentsCheck(*record);
    if (status != 0)
        return status;

    // The counter bump, the cleared empty flag and the open state change under the lock first; the
    // parameter writes then run unlocked, and state follows in a second locked section.
    MDHCAS_BayObtain(bay);
    MDH_BayRecord& r = MDHCTP_Bays[bay - 1];
    ++r.change_counter;
    r.empty = 0;
    r.open_state = record->open_state;
    MDHCAS_BayRelease(bay);

    const u32 index = record->media.media_index;
    const u16 quantity = record->plate_count;
    const u32 thickness = record->media.thickness;
    const u16 mainscan = record->media.mainscan_mm;
    const u16 subscan = record->media.subscan_mm;
    // The stack count under key 2106 is always stored as 0; the record carries no value for it.
    const u16 stacks = 0;
    // Stores stop at the first failing key, but keys already written stay written and state below
    // is still copied; the failing status is what the caller gets back.
    status = MDHCAS_Store(2101, bay, &index, sizeof index);
    if (status == 0)
        status = MDHCAS_Store(2102, bay, &quantity, sizeof quantity);
    if (status == 0)
        status = MDHCAS_Store(2103, bay, &thickness, sizeof thickness);
    if (status == 0)
        status = MDHCAS_Store(2104, bay, &mainscan, sizeof mainscan);
    if (status == 0)
        status = MDHCAS_Store(2105, bay, &subscan, sizeof subscan);
    if (status == 0)
        status = MDHCAS_Store(2106, bay, &stacks, sizeof stacks);

    // r still refers to MDHCTP_Bays[bay-1]; the lock has to be taken again because it was released
    // across the parameter writes.
    MDHCAS_BayObtain(bay);
    r.state = record->state;
    MDHCAS_BayRelease(bay);
    return status;
}

u16 MDHCTPCASSETTE_BayRecordGet(u8 bay, MDH_BayRecord* record) {
    const u16 status = MDHCAS_BayCheck(bay);
    if (status != 0)
        return status;
    // The whole record is copied under the bay lock, so the caller never sees a record halfway
    // through one of this file's locked edits.
    MDHCAS_BayObtain(bay);
    *record = MDHCTP_Bays[bay - 1];
    MDHCAS_BayRelease(bay);
    return 0;
}

void MDHCTPCASSETTE_BayStatusCallbackSet(MDH_BayStatusCallback callback) {
    // Replaces any earlier callback; passing null stops the notifications.
    g_bay_callback = callback;
}

u16 MDHCTPCASSETTE_BayStatusUpdate(u8 bay, u8 kind) {
    // Changes plate_count and empty by kind under the lock, then stores the count under key 2102
    // and notifies. An unknown kind changes nothing but still stores and notifies.
    u16 status = MDHCAS_BayCheck(bay);
    if (status != 0)
        return status;
    MDHCAS_BayObtain(bay);
    MDH_BayRecord& r = MDHCTP_Bays[bay - 1];
    switch (kind) {
    case MDHCTP_BAY_FOUND_EMPTY:
        r.plate_count = 0;
        r.empty = 1;
        break;
    case MDHCTP_BAY_CLEARED:
        r.plate_count = 0;
        r.empty = 0;
        break;
    case MDHCTP_BAY_ONE_MORE:
        ++r.plate_count;
        r.empty = 0;
        break;
    case MDHCTP_BAY_ONE_PLATE:
        r.plate_count = 1;
        r.empty = 0;
        break;
    case MDHCTP_BAY_PLATE_TAKEN:
        // The count never goes below 0. On hardware the plate taken clears empty; in simulation
        // empty is set once the count reaches 0, e.g. a count of 1 drops to 0 and sets empty.
        if (r.plate_count > 0)
            --r.plate_count;
        if (!MDHCAS_Simulated())
            r.empty = 0;
        else if (r.plate_count == 0)
            r.empty = 1;
        break;
    case MDHCTP_BAY_EMPTY_OFF:
        r.empty = 0;
        break;
    default:
        break;
    }
    // The count is copied while still locked so the stored value is the one just computed even if
    // another update runs right after the release.
    const u16 count = r.plate_count;
    MDHCAS_BayRelease(bay);
    status = MDHCAS_Store(2102, bay, &count, sizeof count);
    // A failed store returns before the callback, so the callback only hears of counts that were
    // stored.
    if (status != 0)
        return status;
    VBS_Printf(MDH_DEBUG, "Updating bay status %u\n", static_cast<unsigned>(bay));
    if (g_bay_callback != nullptr)
        g_bay_callback(bay);
    return 0;
}

// ---- Installed steps --------------------------------------------------------------------------

bool MDHCTPCASSETTE_InstalledEnsure() {
    // A failed command check returns false without the error below; a bay out of range or not
    // marked present records MDHCTP_ERR_NOT_INSTALLED with all buttons.
    if (!MDHCTPCASSETTE_CommandCheck("Ensure a cassette is currently installed"))
        return false;
    const u8 bay = MDHCTPCASSETTE_Bay();
    if (bay >= 1 && bay <= MDH_BAYS_MAX && MDHCTP_CassettePresent[bay - 1] != 0)
        return true;
    MDHCORE_ErrorSet(MDHCTP_CASSETTE, MDHCTP_ERR_NOT_INSTALLED, MDHCTP_BUTTONS_ALL);
    return false;
}

bool MDHCTPCASSETTE_StackShiftReset() {
    // Sets the current bay's stack shift to 0 through MDHCTPUTIL_StackShiftSet, refusing an
    // out-of-range bay the same way as MDHCAS_PresentSet.
    if (!MDHCTPCASSETTE_CommandCheck("Reset the cassette stack shift"))
        return false;
    const u8 bay = MDHCTPCASSETTE_Bay();
    if (bay == 0 || bay > MDH_BAYS_MAX) {
        MDHCORE_ErrorSet(MDHCTP_CASSETTE, ERR_ParamErrorCreate(MDH_ERR_BAY, bay),
                         MDHCTP_BUTTONS_ALL);
        return false;
    }
    return MDHCTPUTIL_StackShiftSet(static_cast<u8>(bay - 1), 0);
}

bool MDHCTPCASSETTE_InstalledSet() {
    if (!MDHCTPCASSETTE_CommandCheck("Set a cassette to the installed state"))
        return false;
    // The stack shift is reset first and presence is set only if that succeeded; the command check
    // also runs a second time inside StackShiftReset.
    return MDHCTPCASSETTE_StackShiftReset() && MDHCAS_PresentSet(true);
}

bool MDHCTPCASSETTE_NotInstalledSet() {
    if (!MDHCTPCASSETTE_CommandCheck("Set a cassette to the NOT installed state"))
        return false;
    // Same order as InstalledSet, ending with the bay marked absent.
    return MDHCTPCASSETTE_StackShiftReset() && MDHCAS_PresentSet(false);
}

bool MDHCTPCASSETTE_AdaptiveThreshInit() {
    MDH_ProcessorData& d = MDH_Processors[MDHCTP_CASSETTE];
    const u8 bay = MDHCTPCASSETTE_Bay();
    // Copies the bay's media index into the command arguments, then writes that media's plenum
    // slipsheet sensor threshold into parameter 2110 for the bay.
    if (bay == 0 || bay > MDH_BAYS_MAX || d.arguments == nullptr)
        return false;
    MDH_BayRecord record{};
    // The status is ignored; if BayCheck refuses the bay against the product count, record stays
    // value-initialised and media index 0 is looked up.
    MDHCTPCASSETTE_BayRecordGet(bay, &record);
    d.arguments->media_index = record.media.media_index;
    u8 local = 0;
    // An index with no local media entry skips to the failure message, printing the lookup's
    // status.
    u16 status = MDHCTPUTIL_LocalMediaIndexGet(record.media.media_index, &local);
    if (status == 0) {
        // A bay threshold of 0 turns the feature off and returns true; it is tested only after the
        // media lookup, so an unknown index still fails.
        if (MDHCTP_AdaptiveThresh[bay - 1] == 0) {
            VBS_Printf(MDH_DEBUG,
                       "WARNING: 'bay %u SSSensorAdaptiveThresh' set to 0, Adaptive Slipsheet "
                       "Threshold disabled!\n",
                       static_cast<unsigned>(bay));
            return true;
        }
        // A simulating handler also returns true without writing the parameter.
        if (MDH_Simulation != 0) {
            VBS_Printf(MDH_DEBUG,
                       "Media handler is simulating, Adaptive Slipsheet Threshold disabled!\n");
            return true;
        }
        const u16 thresh = MDHCTPDATA_MediaData[local].plenum_ss_sensor_thresh;
        status = PRM_ElementSet(2110, static_cast<u16>(bay - 1), 0, &thresh, sizeof thresh);
        if (status == 0) {
            VBS_Printf(MDH_DEBUG, "'bay %u SSSensorAdaptiveThresh' set to: %u\n",
                       static_cast<unsigned>(bay), static_cast<unsigned>(thresh));
            return true;
        }
    }
    // Reached after a failed lookup or a failed parameter write; status holds whichever call
    // failed.
    VBS_Printf(MDH_DEBUG,
               "%s: Failed to initialize 'bay %u SSSensorAdaptiveThresh'! Error code = %u\n",
               "Error", static_cast<unsigned>(bay), static_cast<unsigned>(status));
    return false;
}
