// The debris collection options: POC (particulate only collection) and the
// two PACC options (particulate and chemical collection, offset and flexo
// filter). Their handlers run in the debris task only; the monitors turn the
// pressures and flows of the sensors into the errors of group 100.

#include <cstdlib>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "product/deb/deb_private.h"

namespace {

// Implements the init, start, stop, monitor and show handlers of POC and of the two PACC options,
// using the blower, sensor, timer and filter services declared in deb_private.h. Init sets up the
// hardware and the lid lookup. Start checks the lid, cancels a pending blower-off, calibrates the
// sensors, switches the blower on, starts the flow holds and clears the once-per-run flags. Each
// monitor pass checks the lid and blower, waits up to DEBOPT_SETTLE_MS on the "DEBTO" time-out for
// unstable flows, then turns the readings into a group 100 code or 0. The file-scope handles and
// flags are shared between these handlers, so a monitor depends on a successful init and start
// before it.
constexpr u32 DEBOPT_SETTLE_MS = 35000;
constexpr u16 DEBOPT_WARNING = 4; // category of the warnings 43009, 43015, 43017

// Valid only while g_lid_found is true; DEBOPT_LidLookup sets both together.
IosPointHandle g_lid;
bool g_lid_found;
// Looked up only by DEB_PocInit, and only when the base hardware's nozzle sensor setup fails;
// monitor and show read it only when g_filter_full_found is true.
IosPointHandle g_filter_full;
bool g_filter_full_found;

// Once-per-run report flags; a start clears them.
bool g_poc_almost_full_reported;
bool g_pacc_almost_full_reported;
bool g_partial_blockage_reported;
bool g_emissions_reported;
// True while the nozzle's settling time-out runs; POC and PACC share it, and both starts clear it.
bool g_waiting_nozzle;
bool g_waiting_cabinet;

bool DEBOPT_Simulated() {
    return DEBDATA_RunningNTSimulator;
}

// A failed lookup reads as lid absent, so outside simulation every start and monitor then returns
// DEB_ERR_LID.
bool DEBOPT_LidPresent() {
    return g_lid_found && IOS_PointRead(g_lid);
}

// The lid check of starts and monitors; skipped in simulation, where the lid
// input is not wired.
bool DEBOPT_LidMissing() {
    return !DEBOPT_Simulated() && !DEBOPT_LidPresent();
}

bool DEBOPT_BlowerOn() {
    // A failing state read counts as blower off, the same as a blower that is really off.
    bool on = false;
    return DEB_BlowerStateGet(&on) == 0 && on;
}

u16 DEBOPT_LidLookup() {
    // The status is returned so that the init chains stop at a failed lookup.
    const u16 status = IOS_PointHandleGet("DEB_LidPresent", &g_lid, false);
    g_lid_found = status == 0;
    return status;
}

// 43009 once per run: a warning, and the operator is asked once per prompt
// period.
void DEBOPT_AlmostFullReport(bool* reported) {
    // The warning is reported on every call. The prompt is posted only when the token is taken, so
    // a call can report without prompting. The caller's flag keeps this to once per run for POC
    // and PACC separately.
    ERR_ErrorReport(DEB_ERR_FILTER_ALMOST_FULL, DEBOPT_WARNING);
    if (DEB_PromptTokenTake()) {
        DEB_OperatorPromptPost(DEB_ERR_FILTER_ALMOST_FULL);
    }
    *reported = true;
}

bool DEBOPT_LatchSet() {
    return DEBDATA_Parameters.PartFilterLatch != 0;
}

// |a - b| without overflow.
s64 DEBOPT_Distance(s32 a, s32 b) {
    // Widening before the subtraction matters: a = 2147483647 and b = -2147483648 give 4294967295,
    // which does not fit in s32.
    return std::llabs(static_cast<s64>(a) - b);
}

// ---- Show helpers -------------------------------------------------------------------------------

s32 DEBOPT_Scaled(s32 value, double factor) {
    // The cast truncates toward zero, so 1000 * 0.588578 = 588.578 prints as 588.
    return static_cast<s32>(value * factor);
}

void DEBOPT_PressureLine(const char* label, s32 pascal) {
    MON_Printf("%-29s: %y kPa ( %y inH2O )\n", label, pascal,
               DEBOPT_Scaled(pascal, DEB_INH2O_PER_KPA));
}

void DEBOPT_FlowLine(const char* label, s32 flow, const char* end) {
    MON_Printf("%-29s: %y SCMH ( %y SCFM )\n%s", label, flow,
               DEBOPT_Scaled(flow, DEB_SCFM_PER_SCMH), end);
}

void DEBOPT_InvalidPressureLine(const char* label) {
    MON_Printf("%-29s: xxx kPa ( xxx inH2O )\n", label);
}

void DEBOPT_InvalidFlowLine(const char* label) {
    MON_Printf("%-29s: xxx SCMH ( xxx SCFM )\n", label);
}

void DEBOPT_LidAndBlowerShow() {
    MON_Printf("Lid closed/filter present    : %s\n",
               DEBOPT_LidPresent() ? "present" : "not present");
    MON_Printf("Blower                       : %s\n\n", DEBOPT_BlowerOn() ? "on" : "off");
}

// Pressure and flow of one nozzle record.
void DEBOPT_NozzleShow(DEB_SensorRecord* record, const char* pressure_label, const char* flow_label,
                       const char* invalid_pressure, const char* invalid_flow) {
    s32 pascal = 0;
    s32 flow = 0;
    // When either read fails, both lines are printed as invalid. Because of the short-circuit, the
    // flow is not read at all after a pressure failure.
    if (DEB_SensorPressureGet(record, &pascal) != 0 || DEB_NozzleFlowGet(record, &flow) != 0) {
        DEBOPT_InvalidPressureLine(invalid_pressure);
        DEBOPT_InvalidFlowLine(invalid_flow);
        return;
    }
    DEBOPT_PressureLine(pressure_label, pascal);
    DEBOPT_FlowLine(flow_label, flow, "");
}

} // namespace

// ---- POC ----------------------------------------------------------------------------------------

u16 DEB_PocInit() {
    // POC needs at least one of the two hardware flags.
    if (!DEBDATA_UDRCBaseHardwareAvailable && !DEBDATA_UDRCPORTEKHardwareAvailable) {
        return DEB_ERR_POC_NOT_ENABLED;
    }
    // The blower is set up first and the lid lookup runs only if that succeeds; the first failure
    // is returned.
    u16 status = DEB_BlowerSetup();
    if (status == 0) {
        status = DEBOPT_LidLookup();
    }
    if (status != 0) {
        return status;
    }
    if (DEBDATA_UDRCPORTEKHardwareAvailable) {
        status = DEB_NozzleSensorSetup();
        if (status != 0) {
            return status;
        }
        DEBDATA_POCNozzleAvailable = true;
    }
    if (DEBDATA_UDRCBaseHardwareAvailable) {
        // On base hardware a failed nozzle setup is not an error. POC falls back to the
        // filter-full input, the second nozzle is not set up, and the result is the lookup's
        // status.
        if (DEB_NozzleSensorSetup() != 0) {
            // Without a usable nozzle sensor POC watches the filter-full input.
            DEBDATA_POCNozzleAvailable = false;
            status = IOS_PointHandleGet("DEB_FilterFull", &g_filter_full, false);
            g_filter_full_found = status == 0;
            return status;
        }
        DEBDATA_POCNozzleAvailable = true;
        if (DEBDATA_SecondHeadPresent) {
            status = DEB_Nozzle2SensorSetup();
            if (status != 0) {
                return status;
            }
            DEBDATA_Nozzle2Available = true;
        }
    }
    return 0;
}

u16 DEB_PocStart() {
    // The lid is checked before the cancel, so a start refused for the lid leaves a pending
    // delayed blower-off in place.
    if (DEBOPT_LidMissing()) {
        return DEB_ERR_LID;
    }
    // Cancels the previous stop's delayed blower-off, so it cannot switch the blower off during
    // this run.
    DEB_BlowerOffDelayCancel();
    u16 status = 0;
    // Calibrations run before this start switches the blower on. Each later step runs only while
    // status is still 0.
    if (DEBDATA_POCNozzleAvailable) {
        status = DEB_SensorCalibrate(&DEBDATA_Nozzle);
    }
    if (status == 0 && DEBDATA_Nozzle2Available) {
        status = DEB_SensorCalibrate(&DEBDATA_Nozzle2);
    }
    if (status == 0 && !DEBOPT_BlowerOn()) {
        status = DEB_BlowerOnAndSettle();
    }
    if (status != 0) {
        return status;
    }
    // The holds start, and the run flags are cleared, only after every step has succeeded.
    if (DEBDATA_POCNozzleAvailable) {
        DEB_NozzleHoldStart();
    }
    if (DEBDATA_Nozzle2Available) {
        DEB_Nozzle2HoldStart();
    }
    g_poc_almost_full_reported = false;
    g_waiting_nozzle = false;
    return 0;
}

u16 DEB_PocStop() {
    if (DEBDATA_POCNozzleAvailable) {
        DEB_NozzleHoldStop();
    }
    if (DEBDATA_Nozzle2Available) {
        DEB_Nozzle2HoldStop();
    }
    DEB_BlowerOffDelayed();
    return 0;
}

// The first matching band wins. With, for instance, FlowZero 10000, FlowLow 20000, FlowMin 30000
// and FlowMarginal 40000: a flow of 15000 gives 43006, and 28000 sets the latch and gives 43010.
// With the latch set, 35000 still gives 43010 and 45000 clears the latch.
u16 DEB_PocFlowCheck(s32 pascal, s32 flow) {
    const DebParameters& p = DEBDATA_Parameters;
    // A pressure below the negative zero band is taken as a sensor fault.
    if (pascal < -p.PressZero) {
        return DEB_ERR_NOZZLE_SENSOR;
    }
    if (pascal > p.PressMaxNozzle) {
        return DEB_ERR_NOZZLE_BLOCKED;
    }
    if (flow < p.FlowZero) {
        return DEB_ERR_NO_FLOW;
    }
    if (flow < p.FlowLow) {
        return DEB_ERR_FLOW_LOW;
    }
    if (flow < p.FlowMin) {
        DEB_PartFilterLatchSet(true);
        return DEB_ERR_FILTER_FULL;
    }
    if (DEBOPT_LatchSet()) {
        // Once found full, the filter counts as full until the flow is back
        // above the marginal level.
        return flow <= p.FlowMarginal ? DEB_ERR_FILTER_FULL : DEB_PartFilterLatchSet(false);
    }
    // Almost-full is warned only while no latch is set, and only once per run.
    if (flow <= p.FlowMarginal && !g_poc_almost_full_reported) {
        DEBOPT_AlmostFullReport(&g_poc_almost_full_reported);
    }
    return 0;
}

u16 DEB_PocNozzleCheck(DEB_SensorRecord* record) {
    s32 pascal = 0;
    s32 flow = 0;
    u16 status = DEB_SensorPressureGet(record, &pascal);
    if (status == 0) {
        status = DEB_NozzleFlowGet(record, &flow);
    }
    // A read failure is returned in place of the flow decision.
    return status != 0 ? status : DEB_PocFlowCheck(pascal, flow);
}

u16 DEB_PocMonitor() {
    if (DEBOPT_LidMissing()) {
        return DEB_ERR_LID;
    }
    if (!DEBOPT_BlowerOn()) {
        return DEB_ERR_BLOWER_OFF;
    }
    if (!DEBDATA_POCNozzleAvailable) {
        // Without a nozzle sensor, only the filter-full input is judged; an input that was never
        // found gives 0.
        return g_filter_full_found && IOS_PointRead(g_filter_full) ? DEB_ERR_FILTER_FULL : 0;
    }

    const bool stable = DEB_NozzleStableGet();
    // The first unstable pass starts the time-out. A later return to stable stops it and clears
    // the waiting flag.
    if (!stable && !g_waiting_nozzle) {
        DEB_TimeoutStart(DEBOPT_SETTLE_MS);
        g_waiting_nozzle = true;
        VBS_Printf(DEB_SERVICE, "Waiting for nozzle flow to stabilize\n");
    } else if (stable && g_waiting_nozzle) {
        DEB_TimeoutStop();
        g_waiting_nozzle = false;
        VBS_Printf(DEB_SERVICE, "Nozzle flow has stabilized\n");
    }

    // Counts only while still waiting. After expiry, the unstable nozzle is checked on every pass
    // until it settles.
    const bool timed_out = DEB_TimeoutExpiredGet() && g_waiting_nozzle;
    if (stable || timed_out) {
        if (!stable) {
            VBS_Printf(DEB_SERVICE, "Stability timer timed out\n");
        }
        // An error from the first nozzle returns before the second nozzle is looked at.
        const u16 status = DEB_PocNozzleCheck(&DEBDATA_Nozzle);
        if (status != 0) {
            return status;
        }
    }
    if (!DEBDATA_Nozzle2Available) {
        return 0;
    }
    // The second nozzle has no waiting flag or time-out of its own. It is checked when stable, or
    // after the first nozzle's time-out has run out; while the first nozzle is stable, an unstable
    // second nozzle is simply skipped.
    const bool stable2 = DEB_Nozzle2StableGet();
    if (!stable2 && !timed_out) {
        return 0;
    }
    if (!stable2) {
        VBS_Printf(DEB_SERVICE, "Stability timer timed out\n");
    }
    return DEB_PocNozzleCheck(&DEBDATA_Nozzle2);
}

u16 DEB_PocShow() {
    if (!DEBDATA_UDRCBaseHardwareAvailable && !DEBDATA_UDRCPORTEKHardwareAvailable) {
        MON_Printf("Neither UDRC-B or UDRC-L debris removal options are available\n");
        return 0;
    }
    DEBOPT_LidAndBlowerShow();
    if (!DEBDATA_POCNozzleAvailable) {
        // Read regardless of the blower; the line below warns the operator about this.
        const bool full = g_filter_full_found && IOS_PointRead(g_filter_full);
        MON_Printf("! Blower must be 'on' for filter full to be valid !\n");
        MON_Printf("Filter full                  : %s\n\n", full ? "full" : "not full");
        return 0;
    }
    DEBOPT_NozzleShow(&DEBDATA_Nozzle, "Nozzle Pressure", "Nozzle Flow",
                      "Nozzle Pressure (invalid)", "Nozzle Flow (invalid)");
    if (DEBDATA_Nozzle2Available) {
        DEBOPT_NozzleShow(&DEBDATA_Nozzle2, "Nozzle2 Pressure", "Nozzle2 Flow",
                          "Nozzle2 Pressure (invalid)", "Nozzle2 Flow (invalid)");
    }
    return 0;
}

// ---- PACC ---------------------------------------------------------------------------------------

namespace {

u16 DEBOPT_PaccInit(u8 filter_type) {
    // Runs before the hardware check, so even a refused init computes the site pressure.
    DEB_SitePressureCompute();
    if (!DEBDATA_UDRCPORTEKHardwareAvailable) {
        return DEB_ERR_PACC_NOT_ENABLED;
    }
    u16 status = DEB_IbuttonFilterSetup();
    if (status != 0) {
        return status;
    }
    // The filter read from the iButton must match the option; an unknown type also gives 43031.
    if (DEBDATA_ChemicalFilterType != filter_type) {
        return DEB_ERR_FILTER_UNSUITABLE;
    }
    // Runs in array order and stops at the first failure. Unlike POC, PACC has no fallback and no
    // second nozzle.
    u16 (*const steps[])() = {DEB_BlowerSetup, DEBOPT_LidLookup, DEB_NozzleSensorSetup,
                              DEB_BellmouthSensorSetup, DEB_DifferentialSensorSetup};
    for (auto step : steps) {
        status = step();
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

} // namespace

u16 DEB_OffsetPaccInit() {
    return DEBOPT_PaccInit(DEB_FILTER_OFFSET);
}

u16 DEB_FlexoPaccInit() {
    return DEBOPT_PaccInit(DEB_FILTER_FLEXO);
}

u16 DEB_PaccStart() {
    if (!DEBDATA_UDRCPORTEKHardwareAvailable) {
        return DEB_ERR_PACC_NOT_ENABLED;
    }
    // The filter check comes before the lid check: an expired filter refuses the start, and an
    // almost-expired one passes.
    u16 status = DEB_FilterStartCheck();
    if (status != 0) {
        return status;
    }
    if (DEBOPT_LidMissing()) {
        return DEB_ERR_LID;
    }
    DEB_BlowerOffDelayCancel();
    // Calibrated in this order. The first failure returns before the blower is switched on and
    // before the holds start.
    DEB_SensorRecord* const sensors[] = {&DEBDATA_Nozzle, &DEBDATA_Bellmouth,
                                         &DEBDATA_Differential};
    for (DEB_SensorRecord* sensor : sensors) {
        status = DEB_SensorCalibrate(sensor);
        if (status != 0) {
            return status;
        }
    }
    if (!DEBOPT_BlowerOn()) {
        status = DEB_BlowerOnAndSettle();
        if (status != 0) {
            return status;
        }
    }
    DEB_NozzleHoldStart();
    DEB_CabinetHoldStart();
    g_pacc_almost_full_reported = false;
    g_emissions_reported = false;
    g_partial_blockage_reported = false;
    g_waiting_nozzle = false;
    g_waiting_cabinet = false;
    return 0;
}

u16 DEB_PaccStop() {
    DEB_NozzleHoldStop();
    DEB_CabinetHoldStop();
    DEB_BlowerOffDelayed();
    // Holds and the delayed blower-off happen in every case; the result is the usage update's
    // status.
    return DEB_FilterUsageUpdate();
}

u16 DEB_PaccFlowCheck(const DEB_PaccReadings& r) {
    const DebParameters& p = DEBDATA_Parameters;
    // Computed once for the whole check. For example, cabinet 50000 and nozzle 42000 with
    // FlowMaxDiff 5000 differ by 8000, which counts as apart.
    const bool apart = DEBOPT_Distance(r.cabinet_flow, r.nozzle_flow) > p.FlowMaxDiff;
    // The cabinet sensor ranges are checked first; only the differential failure is logged with
    // its numbers.
    if (r.differential < -p.PressZero || r.differential > p.PressMaxDiffBell) {
        VBS_Printf(DEB_CUSTOMER, "Differential (%ld) pressure out of range (%ld to %ld)\n",
                   static_cast<long>(r.differential), static_cast<long>(-p.PressZero),
                   static_cast<long>(p.PressMaxDiffBell));
        return DEB_ERR_CABINET_SENSORS;
    }
    if (r.bellmouth < -p.PressZero || r.bellmouth > p.PressMaxBellmouth) {
        return DEB_ERR_CABINET_SENSORS;
    }
    if (r.nozzle < -p.PressZero) {
        return DEB_ERR_NOZZLE_SENSOR;
    }
    // A high nozzle pressure counts as a blockage only when the cabinet flow is also below
    // FlowMin.
    if (r.nozzle > p.PressMaxNozzle && r.cabinet_flow < p.FlowMin) {
        return DEB_ERR_NOZZLE_BLOCKED;
    }
    // While the flows are apart, the order is: nozzle flow near zero means 43012, either flow
    // below FlowMin means 43016, and otherwise a single 43015 warning per run and 0. The flow
    // bands below are not reached while apart.
    if (apart && r.nozzle_flow < p.FlowZero) {
        return DEB_ERR_HOSE_DISCONNECTED;
    }
    if (apart && (r.cabinet_flow < p.FlowMin || r.nozzle_flow < p.FlowMin)) {
        return DEB_ERR_PARTIAL_BLOCKAGE;
    }
    if (apart) {
        if (!g_partial_blockage_reported) {
            ERR_ErrorReport(DEB_ERR_PARTIAL_BLOCKAGE_WARNING, DEBOPT_WARNING);
            g_partial_blockage_reported = true;
        }
        return 0;
    }
    // Both flows near zero, and not apart, means 43007.
    if (r.nozzle_flow < p.FlowZero && r.cabinet_flow < p.FlowZero) {
        return DEB_ERR_CABINET_POWER;
    }
    // These comparisons use <=, unlike POC's <, so a flow exactly at FlowLow already counts as low
    // here.
    if (r.nozzle_flow <= p.FlowLow || r.cabinet_flow <= p.FlowLow) {
        return DEB_ERR_FLOW_LOW;
    }
    if (r.nozzle_flow <= p.FlowMin || r.cabinet_flow <= p.FlowMin) {
        const u16 status = DEB_PartFilterLatchSet(true);
        // A failure to store the latch is returned instead of 43010.
        return status != 0 ? status : DEB_ERR_FILTER_FULL;
    }
    // Only the nozzle flow holds a latched filter full. A cabinet flow at marginal with the latch
    // set falls through to the checks below.
    if (r.nozzle_flow <= p.FlowMarginal && DEBOPT_LatchSet()) {
        VBS_Printf(DEB_CUSTOMER, "Nozzle flow below marginal\n");
        return DEB_ERR_FILTER_FULL;
    }
    if ((r.nozzle_flow <= p.FlowMarginal || r.cabinet_flow <= p.FlowMarginal) &&
        !g_pacc_almost_full_reported) {
        DEBOPT_AlmostFullReport(&g_pacc_almost_full_reported);
        return 0;
    }
    // The latch is cleared only when both flows are above marginal, so one low flow keeps it set
    // and returns 0.
    if (r.nozzle_flow > p.FlowMarginal && r.cabinet_flow > p.FlowMarginal && DEBOPT_LatchSet()) {
        return DEB_PartFilterLatchSet(false);
    }
    return 0;
}

namespace {

// The settling of both flows: true while the checks wait for them.
bool DEBOPT_PaccSettling() {
    const bool nozzle = DEB_NozzleStableGet();
    const bool cabinet = DEB_CabinetStableGet();
    // Either flow becoming newly unstable restarts the single shared time-out, even when the other
    // flow is already waiting.
    if ((!nozzle && !g_waiting_nozzle) || (!cabinet && !g_waiting_cabinet)) {
        DEB_TimeoutStart(DEBOPT_SETTLE_MS);
    }
    if (!nozzle && !g_waiting_nozzle) {
        g_waiting_nozzle = true;
        VBS_Printf(DEB_CUSTOMER, "Waiting for nozzle flow to stabilize\n");
    }
    if (!cabinet && !g_waiting_cabinet) {
        g_waiting_cabinet = true;
        VBS_Printf(DEB_CUSTOMER, "Waiting for cabinet flow to stabilize\n");
    }
    // The time-out stops only once both flows are stable.
    if (nozzle && cabinet && (g_waiting_nozzle || g_waiting_cabinet)) {
        DEB_TimeoutStop();
    }
    if (nozzle && g_waiting_nozzle) {
        g_waiting_nozzle = false;
        VBS_Printf(DEB_CUSTOMER, "Nozzle flow has stabilized\n");
    }
    if (cabinet && g_waiting_cabinet) {
        g_waiting_cabinet = false;
        VBS_Printf(DEB_CUSTOMER, "Cabinet flow has stabilized\n");
    }
    // True while either flow is unstable and the time-out has not expired; after expiry, the
    // checks run on unsettled flows.
    return (!nozzle || !cabinet) && !DEB_TimeoutExpiredGet();
}

} // namespace

u16 DEB_PaccReadingsGet(DEB_PaccReadings* r) {
    // Reads in the monitor's order. After a failure the later fields are left untouched, which is
    // why the callers zero-initialise the struct.
    u16 status = DEB_SensorPressureGet(&DEBDATA_Nozzle, &r->nozzle);
    if (status == 0) {
        status = DEB_NozzleFlowGet(&DEBDATA_Nozzle, &r->nozzle_flow);
    }
    if (status == 0) {
        status = DEB_BellmouthPressureGet(&r->bellmouth);
    }
    if (status == 0) {
        status = DEB_DifferentialPressureGet(&r->differential);
    }
    if (status == 0) {
        status = DEB_CabinetFlowGet(&r->cabinet_flow);
    }
    return status;
}

u16 DEB_PaccMonitor() {
    // Runs on the first pass of each run, before the lid and blower checks, since PaccStart clears
    // the flag.
    if (!g_emissions_reported) {
        ERR_ErrorReport(DEB_ERR_EMISSIONS, DEBOPT_WARNING);
        g_emissions_reported = true;
    }
    if (DEBOPT_LidMissing()) {
        return DEB_ERR_LID;
    }
    if (!DEBOPT_BlowerOn()) {
        return DEB_ERR_BLOWER_OFF;
    }
    // Returns 0 while settling, so no flow error is raised during the wait.
    if (DEBOPT_PaccSettling()) {
        return 0;
    }
    DEB_PaccReadings readings = {};
    const u16 status = DEB_PaccReadingsGet(&readings);
    return status != 0 ? status : DEB_PaccFlowCheck(readings);
}

u16 DEB_FilterShow(bool in_udrc) {
    static const char* const KINDS[][2] = {
        {"Unknown filter type is installed:\n", "Unknown filter type is installed in UDRC:\n"},
        {"Currently an OFFSET filter is installed:\n",
         "Currently an OFFSET filter is installed in UDRC:\n"},
        {"Currently a FLEXO filter is installed:\n",
         "Currently a FLEXO filter is installed in UDRC:\n"},
    };
    // Any value above DEB_FILTER_FLEXO selects the unknown row. KINDS rows are indexed by the type
    // constants 0, 1 and 2.
    const u8 type = DEBDATA_ChemicalFilterType <= DEB_FILTER_FLEXO ? DEBDATA_ChemicalFilterType
                                                                   : DEB_FILTER_UNKNOWN;
    const char* indent = in_udrc ? "  " : "";
    MON_Printf("%s", KINDS[type][in_udrc ? 1 : 0]);
    s32 usage = 0;
    if (DEB_FilterUsageRead(&usage) == 0) {
        MON_Printf("%sFilterUsage: %y\n", indent, usage);
    } else {
        MON_Printf("%sFilterUsage: INVALID\n", indent);
    }
    s32 maximum = 0;
    const u16 status = DEB_FilterMaxUsageRead(&maximum);
    if (status == 0) {
        MON_Printf("%sMaxUsage:    %y\n\n", indent, maximum);
    } else {
        MON_Printf("%sMaxUsage:    INVALID\n\n", indent);
    }
    // A failed usage read is printed as INVALID but does not change the result.
    return status;
}

u16 DEB_PaccShow() {
    if (!DEBDATA_UDRCPORTEKHardwareAvailable) {
        MON_Printf("UDRC-L hardware debris removal option not available\n");
        return 0;
    }
    DEBOPT_LidAndBlowerShow();
    DEB_PaccReadings r = {};
    if (DEB_PaccReadingsGet(&r) == 0) {
        DEBOPT_PressureLine("Nozzle Pressure", r.nozzle);
        DEBOPT_FlowLine("Nozzle Flow", r.nozzle_flow, "");
        DEBOPT_PressureLine("Bellmouth Pressure", r.bellmouth);
        DEBOPT_PressureLine("Differential Pressure", r.differential);
        DEBOPT_FlowLine("Cabinet Flow", r.cabinet_flow, "\n");
    } else {
        DEBOPT_InvalidPressureLine("Nozzle Pressure (invalid)");
        DEBOPT_InvalidFlowLine("Nozzle Flow (invalid)");
        DEBOPT_InvalidPressureLine("Bellmouth Pressure (invalid)");
        DEBOPT_InvalidPressureLine("Differential Press. (invalid)");
        MON_Printf("Cabinet Flow Settled (invalid): xxx\n\n");
    }
    // The filter display's status is ignored, so the show handler always returns 0.
    DEB_FilterShow(false);
    return 0;
}
