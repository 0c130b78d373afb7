// The autoloader's parameter groups "mh" (5), "mhauto" (45), "bay" (21),
// "exit" (23) and "mhmedia" (62), the cached values and records filled from
// them, the change callback that keeps them current, the value check that
// keeps motor settings a motor refuses out of the store, and the setters
// through which the processors store their state.
//
// The processors never read these parameters from the store: they read the
// caches. Real values are cached as counts of thousandths, except those
// kept as doubles in mm.

#include <cstring>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"

// Registers five parameter groups with the store, copies their stored values into process-wide
// caches and records at start-up, and keeps those copies current through the one change callback
// that every descriptor names. MDHCTPPRM_CACHE maps each mh and mhauto key to a cache field and a
// conversion. Bay, exit and media keys are routed by key range to per-record put functions, and
// bay keys 2101–2106 and every exit key are written under the bay's or the exit's semaphore. For
// the fifteen motor keys, the value check registered on mh and mhauto gives the motor the setting
// before it is stored, and the callback gives it again afterwards. The setters only write through
// the store and never touch a cache themselves.
MdhctpMhCache MDHCTP_Mh;
MdhctpMhAutoCache MDHCTP_MhAuto;
// Indexed by bay index from 0 and filled from keys 2107, 2108 and 2110 by MDHCTPPRM_BayPut; the
// callback writes these three arrays without taking the bay semaphore.
u8 MDHCTP_CassettePresent[MDH_BAYS_MAX];
s32 MDHCTP_StackShift[MDH_BAYS_MAX];
u16 MDHCTP_AdaptiveThresh[MDH_BAYS_MAX];
// One record per bay, filled from keys 2101–2106 plus fixed start values; after loading, the
// callback changes a record only while holding the matching entry of MDHCTP_BaySemaphores.
MDH_BayRecord MDHCTP_Bays[MDH_BAYS_MAX];
NU_SEMAPHORE MDHCTP_BaySemaphores[MDH_BAYS_MAX];
// The single exit record, written by the callback only while MDHCTP_ExitSemaphore is held.
MDH_ExitRecord MDHCTP_Exit;
NU_SEMAPHORE MDHCTP_ExitSemaphore;
// One record per store copy of the mhmedia keys, indexed by the copy number; the callback stores
// no copy at or beyond MDHCTP_MEDIA_RECORDS.
MDHCTP_MediaRecord MDHCTPDATA_MediaData[MDHCTP_MEDIA_RECORDS];

namespace {

// Source name given to ERR_FatalErrorAt for failures in the callback and its semaphore helpers;
// the next name is used by the bay and exit loaders.
constexpr const char* MDHCTPPRM_SOURCE = "Src/MDH/MDHCTPutil";
constexpr const char* MDHCTPPRM_INIT_SOURCE = "Src/MDH/MDHCTPinit";
// Buttons offered with every error that MDHCTPPRM_Failed raises, whichever setter fails.
constexpr u32 MDHCTPPRM_BUTTONS = MDH_BUTTON_RESUME | MDH_BUTTON_EJECT | MDH_BUTTON_RELEASE; // 13

// Group numbers handed to PRM_RegisterTable; only mh and mhauto also get MDHCTPUTIL_ValueCheck,
// because only they hold motor keys.
constexpr u16 MDHCTPPRM_GROUP_MH = 5;
constexpr u16 MDHCTPPRM_GROUP_MHAUTO = 45;
constexpr u16 MDHCTPPRM_GROUP_BAY = 21;
constexpr u16 MDHCTPPRM_GROUP_EXIT = 23;
constexpr u16 MDHCTPPRM_GROUP_MHMEDIA = 62;

// Processors named by the setters' errors.
constexpr u16 MDHCTPPRM_CASSETTE = 0;
constexpr u16 MDHCTPPRM_FETCHER = 2;
constexpr u16 MDHCTPPRM_LOAD_TABLE = 3;
constexpr u16 MDHCTPPRM_ENGINE = 4;

// The value a descriptor points to as its default or limit.
template <auto VALUE> inline constexpr decltype(VALUE) V = VALUE;
// A double limit or default, written in thousandths (clang takes no floating-point template
// arguments yet); the quotient is the nearest double to the value, as its literal would be.
template <long long THOUSANDTHS> inline constexpr double D = THOUSANDTHS / 1000.0;

// Every descriptor in this file points to this store byte and uses this access value.
constexpr u8 BB = PRM_STORE_BBRAM;
constexpr u32 F = PRM_ACCESS_NORMAL;

// clang-format off
constexpr PRM_ParameterDescriptor MDHCTPPRM_MH[] = {
    {501, &BB, PRM_TYPE_FIXED, 1, 1, &D<100000>, &D<360000>, &D<0>, "LoadPos", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {502, &BB, PRM_TYPE_FIXED, 1, 1, &D<85200>, &D<360000>, &D<0>, "TECParkPos", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {503, &BB, PRM_TYPE_FIXED, 1, 1, &D<-1000>, &D<360000>, &D<-1000>, "TEClampPos", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {504, &BB, PRM_TYPE_FIXED, 1, 1, &D<2000>, &D<30000>, &D<0>, "SensorAcc", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {505, &BB, PRM_TYPE_U16, 1, 1, &V<u16{0}>, &V<u16{12}>, &V<u16{0}>, "MediaInEngine", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {507, &BB, PRM_TYPE_U32, 1, 1, &V<u32{1000u}>, &V<u32{10000u}>, &V<u32{0u}>, "RegWaitDelay", "ms", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {508, &BB, PRM_TYPE_FIXED, 3, 1, &D<216838>, &D<1000000>, &D<0>, "DistSensorToLEC", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {509, &BB, PRM_TYPE_BOOL, 1, 1, &V<u8{0}>, &V<u8{1}>, &V<u8{0}>, "TEClampsOnDrum", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {510, &BB, PRM_TYPE_FIXED, 1, 1, &D<-18000>, &D<30000>, &D<-60000>, "BMHorizontalUnloadOffset", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {511, &BB, PRM_TYPE_FIXED, 1, 1, &D<3940>, &D<45000>, &D<-45000>, "BMTiltedUnloadOffset", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {512, &BB, PRM_TYPE_FIXED, 1, 1, &D<20200>, &D<60000>, &D<-30000>, "BMTiltedLoadOffset", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {513, &BB, PRM_TYPE_FIXED, 1, 1, &D<18000>, &D<30000>, &D<1000>, "LoadVel", "RPM", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {514, &BB, PRM_TYPE_FIXED, 1, 1, &D<18000>, &D<30000>, &D<1000>, "UnloadVel", "RPM", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {515, &BB, PRM_TYPE_FIXED, 1, 1, &D<-1480>, &D<360000000>, &D<-360000000>, "BalHomeCalib", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {516, &BB, PRM_TYPE_FIXED, 1, 1, &D<-1611>, &D<360000000>, &D<-360000000>, "BalAwayCalib", "degrees", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {517, &BB, PRM_TYPE_FIXED, 1, 1, &D<0>, &D<3000>, &D<-3000>, "TECAdjust", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {518, &BB, PRM_TYPE_FIXED, 1, 1, &D<10000>, &D<600000>, &D<5000>, "LoadButtonTimeout", "seconds", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {519, &BB, PRM_TYPE_U16, 1, 1, &V<u16{275}>, &V<u16{1023}>, &V<u16{210}>, "DrumVacOffThresh", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {520, &BB, PRM_TYPE_FIXED, 1, 1, &D<400>, &D<400>, &D<0>, "ZStageGain", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {521, &BB, PRM_TYPE_FIXED, 1, 1, &D<1127559>, &D<1500000>, &D<850000>, "ZStageSPM", "steps/mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {522, &BB, PRM_TYPE_U16, 1, 1, &V<u16{4}>, &V<u16{32}>, &V<u16{1}>, "ZStageMSR", "uteps/step", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {523, &BB, PRM_TYPE_FIXED, 1, 1, &D<0>, &D<150>, &D<-150>, "ZStageZero", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {526, &BB, PRM_TYPE_U16, 1, 1, &V<u16{6}>, &V<u16{7}>, &V<u16{0}>, "EnableRegCheck", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// Each row gives the key, store, type, an element count, a copy count, then default, maximum and
// minimum, name, unit and callback. For example, 4520's range runs from −10.0 to 0.0 with a
// default of 0.0. The element count is 3 for the two three-element distances and 20 for the texts.
// Each table ends with an all-zero row.
constexpr PRM_ParameterDescriptor MDHCTPPRM_MHAUTO[] = {
    {4501, &BB, PRM_TYPE_FIXED, 1, 1, &D<5000>, &D<5000>, &D<0>, "FetcherGain", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4502, &BB, PRM_TYPE_FIXED, 1, 1, &D<1250>, &D<10000>, &D<0>, "FetcherSPM", "steps/mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4503, &BB, PRM_TYPE_U16, 1, 1, &V<u16{4}>, &V<u16{32}>, &V<u16{1}>, "FetcherMSR", "uteps/step", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4504, &BB, PRM_TYPE_FIXED, 1, 1, &D<2800>, &D<3000>, &D<0>, "LoadTableGain", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4505, &BB, PRM_TYPE_FIXED, 1, 1, &D<1667>, &D<10000>, &D<0>, "LoadTableSPM", "steps/mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4506, &BB, PRM_TYPE_U16, 1, 1, &V<u16{4}>, &V<u16{32}>, &V<u16{1}>, "LoadTableMSR", "uteps/step", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4507, &BB, PRM_TYPE_FIXED, 1, 1, &D<2800>, &D<3000>, &D<0>, "UnloadTableGain", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4508, &BB, PRM_TYPE_FIXED, 1, 1, &D<1667>, &D<10000>, &D<0>, "UnloadTableSPM", "steps/mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4509, &BB, PRM_TYPE_U16, 1, 1, &V<u16{4}>, &V<u16{32}>, &V<u16{1}>, "UnloadTableMSR", "uteps/step", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4510, &BB, PRM_TYPE_FIXED, 1, 1, &D<5000>, &D<5000>, &D<0>, "EjectorGain", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4511, &BB, PRM_TYPE_FIXED, 1, 1, &D<1250>, &D<10000>, &D<0>, "EjectorSPM", "steps/mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4512, &BB, PRM_TYPE_U16, 1, 1, &V<u16{4}>, &V<u16{32}>, &V<u16{1}>, "EjectorMSR", "uteps/step", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4515, &BB, PRM_TYPE_U32, 1, 1, &V<u32{0u}>, &V<u32{1000000u}>, &V<u32{0u}>, "SSBinLevel", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4516, &BB, PRM_TYPE_FIXED, 3, 1, &D<216838>, &D<1000000>, &D<0>, "LTDistSensorToLEC", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4520, &BB, PRM_TYPE_FIXED, 1, 1, &D<0>, &D<0>, &D<-10000>, "LoadTablePreloadDistance", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4521, &BB, PRM_TYPE_FIXED, 1, 1, &D<1350000>, &D<2500000>, &D<500000>, "EjectorEngineCenterPos", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4522, &BB, PRM_TYPE_FIXED, 1, 1, &D<2613000>, &D<3500000>, &D<1500000>, "FetcherEngineCenterPos", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4524, &BB, PRM_TYPE_FIXED, 1, 1, &D<3822000>, &D<4800000>, &D<2800000>, "FetcherAwayParkPos", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4525, &BB, PRM_TYPE_U32, 1, 1, &V<u32{0u}>, &V<u32{4294967295u}>, &V<u32{0u}>, "TotalMCUMotorRunTime", "seconds", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4526, &BB, PRM_TYPE_U16, 1, 1, &V<u16{0}>, &V<u16{1}>, &V<u16{0}>, "MediaOnFetcher", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4527, &BB, PRM_TYPE_U16, 1, 1, &V<u16{0}>, &V<u16{1}>, &V<u16{0}>, "MediaOnLoadTable", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4528, &BB, PRM_TYPE_U16, 1, 1, &V<u16{0}>, &V<u16{1}>, &V<u16{0}>, "MediaOnUnloadTable", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4529, &BB, PRM_TYPE_U16, 1, 1, &V<u16{0}>, &V<u16{1}>, &V<u16{0}>, "MediaOnEjector", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4533, &BB, PRM_TYPE_FIXED, 1, 1, &D<370000>, &D<700000>, &D<0>, "SSDropOffPosition1", "mm/s", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4534, &BB, PRM_TYPE_FIXED, 1, 1, &D<460000>, &D<700000>, &D<0>, "SSDropOffPosition2", "mm/s", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4537, &BB, PRM_TYPE_U32, 1, 1, &V<u32{0u}>, &V<u32{4294967295u}>, &V<u32{0u}>, "HardwareConfig", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4539, &BB, PRM_TYPE_FIXED, 1, 1, &D<14000>, &D<50000>, &D<0>, "SSGrabDistance1", "mm/s", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4540, &BB, PRM_TYPE_FIXED, 1, 1, &D<-14000>, &D<0>, &D<-50000>, "SSGrabDistance2", "mm/s", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4541, &BB, PRM_TYPE_FIXED, 1, 1, &D<0>, &D<12000>, &D<-12000>, "AwayPlatePortraitAdjust", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {4543, &BB, PRM_TYPE_U32, 1, 1, &V<u32{210820u}>, &V<u32{210820u}>, &V<u32{0u}>, "SSBinFullLevel", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// Copy n of each key here belongs to bay index n, as MDHCTPINIT_BayDataLoad reads it and the
// callback routes it. 2110 has 16 copies, more than the bays hold.
constexpr PRM_ParameterDescriptor MDHCTPPRM_BAY[] = {
    {2101, &BB, PRM_TYPE_U32, 1, 4, &V<u32{1u}>, &V<u32{65535u}>, &V<u32{1u}>, "MediaIndex", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2102, &BB, PRM_TYPE_U16, 1, 4, &V<u16{0}>, &V<u16{500}>, &V<u16{0}>, "MediaQuantity", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2103, &BB, PRM_TYPE_U32, 1, 4, &V<u32{0u}>, &V<u32{1000u}>, &V<u32{0u}>, "MediaThickness", "microns", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2104, &BB, PRM_TYPE_U16, 1, 4, &V<u16{0}>, &V<u16{1601}>, &V<u16{0}>, "MediaMainScan", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2105, &BB, PRM_TYPE_U16, 1, 4, &V<u16{0}>, &V<u16{2109}>, &V<u16{0}>, "MediaSubScan", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2106, &BB, PRM_TYPE_U16, 1, 4, &V<u16{0}>, &V<u16{2}>, &V<u16{0}>, "MediaStacks", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2107, &BB, PRM_TYPE_U16, 1, 4, &V<u16{0}>, &V<u16{1}>, &V<u16{0}>, "CassettePresent", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2108, &BB, PRM_TYPE_FIXED, 1, 4, &D<0>, &D<100000>, &D<-100000>, "StackShift", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2110, &BB, PRM_TYPE_U16, 1, 16, &V<u16{0}>, &V<u16{1023}>, &V<u16{0}>, "SSSensorAdaptiveThresh", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// Each exit key has a single copy. Location can only ever hold 1, since its default, maximum and
// minimum are all 1.
constexpr PRM_ParameterDescriptor MDHCTPPRM_EXIT[] = {
    {2301, &BB, PRM_TYPE_TEXT, 20, 1, "", nullptr, nullptr, "Name", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2302, &BB, PRM_TYPE_U16, 1, 1, &V<u16{1}>, &V<u16{1}>, &V<u16{1}>, "Location", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2303, &BB, PRM_TYPE_FIXED, 1, 1, &D<40000>, &D<150000>, &D<0>, "Velocity", "mm/s", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2304, &BB, PRM_TYPE_FIXED, 1, 1, &D<3680000>, &D<4000000>, &D<0>, "TravelLimit", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2305, &BB, PRM_TYPE_FIXED, 1, 1, &D<3480000>, &D<4000000>, &D<0>, "FastDistance", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2306, &BB, PRM_TYPE_FIXED, 1, 1, &D<20000>, &D<1000000>, &D<0>, "SlowPush", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2307, &BB, PRM_TYPE_U16, 1, 1, &V<u16{0}>, &V<u16{600}>, &V<u16{0}>, "DualPlateEjectDelay", "seconds", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {2308, &BB, PRM_TYPE_FIXED, 1, 1, &D<0>, &D<50000>, &D<-50000>, "EjectOffset", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// The rows follow MDHCTPPRM_MEDIA_KEYS, with 6217–6219 placed after 6202. Keys 6214–6216 have no
// row, although the callback's media range covers them.
constexpr PRM_ParameterDescriptor MDHCTPPRM_MHMEDIA[] = {
    {6201, &BB, PRM_TYPE_TEXT, 20, 16, "", nullptr, nullptr, "Name", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6202, &BB, PRM_TYPE_U16, 1, 16, &V<u16{350}>, &V<u16{1023}>, &V<u16{0}>, "PlenumSSSensorThresh", "mm", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6217, &BB, PRM_TYPE_U16, 1, 16, &V<u16{30}>, &V<u16{1023}>, &V<u16{0}>, "SSSensorOffset", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6218, &BB, PRM_TYPE_FIXED, 1, 16, &D<750>, &D<1000>, &D<0>, "SSSensorK1", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6219, &BB, PRM_TYPE_FIXED, 1, 16, &D<250>, &D<1000>, &D<0>, "SSSensorK2", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6203, &BB, PRM_TYPE_U32, 1, 16, &V<u32{2000u}>, &V<u32{60000u}>, &V<u32{0u}>, "SeparatorOnTime", "ms", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6204, &BB, PRM_TYPE_U32, 1, 16, &V<u32{2000u}>, &V<u32{60000u}>, &V<u32{0u}>, "SeparatorOnTimeP", "ms", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6205, &BB, PRM_TYPE_U16, 1, 16, &V<u16{6}>, &V<u16{100}>, &V<u16{0}>, "PickerMotionCount", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6206, &BB, PRM_TYPE_U16, 1, 16, &V<u16{6}>, &V<u16{100}>, &V<u16{0}>, "PickerMotionCountP", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6207, &BB, PRM_TYPE_U16, 1, 16, &V<u16{1}>, &V<u16{10}>, &V<u16{1}>, "PickerLiftCycles", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6208, &BB, PRM_TYPE_U16, 1, 16, &V<u16{1}>, &V<u16{10}>, &V<u16{1}>, "PickerLiftCyclesP", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6209, &BB, PRM_TYPE_U16, 1, 16, &V<u16{0}>, &V<u16{60}>, &V<u16{0}>, "SSDropDelay", "seconds", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6210, &BB, PRM_TYPE_U16, 1, 16, &V<u16{0}>, &V<u16{60}>, &V<u16{0}>, "SSDropDelayP", "seconds", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6211, &BB, PRM_TYPE_U16, 1, 16, &V<u16{100}>, &V<u16{1023}>, &V<u16{0}>, "FetcherSSVacOnThresh", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6212, &BB, PRM_TYPE_U16, 1, 16, &V<u16{20}>, &V<u16{1023}>, &V<u16{0}>, "FetcherSSVacOffThresh", "", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {6213, &BB, PRM_TYPE_FIXED, 1, 16, &D<100000>, &D<700000>, &D<5000>, "SSHandlingVelocity", "mm/s", MDHCTPUTIL_NvsCallback, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// ---- The mh and mhauto caches -----------------------------------------------------------------

// How a stored element becomes its cached value.
enum MdhctpCacheKind : u8 {
    MDHCTPPRM_COUNT,   // s32 thousandths
    MDHCTPPRM_MM,      // s32 thousandths kept as a double (x 0.001)
    MDHCTPPRM_U16,     // u16
    MDHCTPPRM_U32,     // u32
    MDHCTPPRM_BYTE,    // u16 or boolean kept as a byte
    MDHCTPPRM_COUNTS3, // three s32 thousandths, by element
};

// Ties a key to the global field its value lands in. `field` points into MDHCTP_Mh or
// MDHCTP_MhAuto and MDHCTPPRM_CachePut casts it back by `kind`, so the kind must match the field's
// real type.
struct MdhctpCacheSlot {
    u16 key;
    MdhctpCacheKind kind;
    void* field;
};

// clang-format off
constexpr MdhctpCacheSlot MDHCTPPRM_CACHE[] = {
    {501, MDHCTPPRM_COUNT, &MDHCTP_Mh.load_pos},
    {502, MDHCTPPRM_COUNT, &MDHCTP_Mh.tec_park_pos},
    {503, MDHCTPPRM_COUNT, &MDHCTP_Mh.te_clamp_pos},
    {504, MDHCTPPRM_COUNT, &MDHCTP_Mh.sensor_acc},
    {505, MDHCTPPRM_U16, &MDHCTP_Mh.media_in_engine},
    {507, MDHCTPPRM_U32, &MDHCTP_Mh.reg_wait_delay},
    {508, MDHCTPPRM_COUNTS3, MDHCTP_Mh.dist_sensor_to_lec},
    {509, MDHCTPPRM_BYTE, &MDHCTP_Mh.te_clamps_on_drum},
    {510, MDHCTPPRM_COUNT, &MDHCTP_Mh.bm_horizontal_unload_offset},
    {511, MDHCTPPRM_COUNT, &MDHCTP_Mh.bm_tilted_unload_offset},
    {512, MDHCTPPRM_COUNT, &MDHCTP_Mh.bm_tilted_load_offset},
    {513, MDHCTPPRM_COUNT, &MDHCTP_Mh.load_vel},
    {514, MDHCTPPRM_COUNT, &MDHCTP_Mh.unload_vel},
    {515, MDHCTPPRM_COUNT, &MDHCTP_Mh.bal_home_calib},
    {516, MDHCTPPRM_COUNT, &MDHCTP_Mh.bal_away_calib},
    {517, MDHCTPPRM_COUNT, &MDHCTP_Mh.tec_adjust},
    {518, MDHCTPPRM_COUNT, &MDHCTP_Mh.load_button_timeout},
    {519, MDHCTPPRM_U16, &MDHCTP_Mh.drum_vac_off_thresh},
    {520, MDHCTPPRM_COUNT, &MDHCTP_Mh.zstage_gain},
    {521, MDHCTPPRM_COUNT, &MDHCTP_Mh.zstage_spm},
    {522, MDHCTPPRM_U16, &MDHCTP_Mh.zstage_msr},
    {523, MDHCTPPRM_MM, &MDHCTP_Mh.zstage_zero},
    {526, MDHCTPPRM_U16, &MDHCTP_Mh.enable_reg_check},
    {4501, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.fetcher_gain},
    {4502, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.fetcher_spm},
    {4503, MDHCTPPRM_U16, &MDHCTP_MhAuto.fetcher_msr},
    {4504, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.load_table_gain},
    {4505, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.load_table_spm},
    {4506, MDHCTPPRM_U16, &MDHCTP_MhAuto.load_table_msr},
    {4507, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.unload_table_gain},
    {4508, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.unload_table_spm},
    {4509, MDHCTPPRM_U16, &MDHCTP_MhAuto.unload_table_msr},
    {4510, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.ejector_gain},
    {4511, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.ejector_spm},
    {4512, MDHCTPPRM_U16, &MDHCTP_MhAuto.ejector_msr},
    {4515, MDHCTPPRM_U32, &MDHCTP_MhAuto.ss_bin_level},
    {4516, MDHCTPPRM_COUNTS3, MDHCTP_MhAuto.lt_dist_sensor_to_lec},
    {4520, MDHCTPPRM_COUNT, &MDHCTP_MhAuto.load_table_preload_distance},
    {4521, MDHCTPPRM_MM, &MDHCTP_MhAuto.ejector_engine_center_pos},
    {4522, MDHCTPPRM_MM, &MDHCTP_MhAuto.fetcher_engine_center_pos},
    {4524, MDHCTPPRM_MM, &MDHCTP_MhAuto.fetcher_away_park_pos},
    {4525, MDHCTPPRM_U32, &MDHCTP_MhAuto.total_mcu_motor_run_time},
    {4526, MDHCTPPRM_BYTE, &MDHCTP_MhAuto.media_on_fetcher},
    {4527, MDHCTPPRM_BYTE, &MDHCTP_MhAuto.media_on_load_table},
    {4528, MDHCTPPRM_BYTE, &MDHCTP_MhAuto.media_on_unload_table},
    {4529, MDHCTPPRM_BYTE, &MDHCTP_MhAuto.media_on_ejector},
    {4533, MDHCTPPRM_MM, &MDHCTP_MhAuto.ss_drop_off_position1},
    {4534, MDHCTPPRM_MM, &MDHCTP_MhAuto.ss_drop_off_position2},
    {4537, MDHCTPPRM_U32, &MDHCTP_MhAuto.hardware_config},
    {4539, MDHCTPPRM_MM, &MDHCTP_MhAuto.ss_grab_distance1},
    {4540, MDHCTPPRM_MM, &MDHCTP_MhAuto.ss_grab_distance2},
    {4541, MDHCTPPRM_MM, &MDHCTP_MhAuto.away_plate_portrait_adjust},
    {4543, MDHCTPPRM_U32, &MDHCTP_MhAuto.ss_bin_full_level},
};
// clang-format on

// A stored element in source form as its number: u16 keys give 2 bytes,
// booleans 1, the others 4 (the buffers are zero-filled beyond).
u16 MDHCTPPRM_Word(const void* value) {
    // memcpy reads the bytes without needing `value` to be aligned for a u16.
    u16 v = 0;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Reads four bytes, the width of U32 and FIXED elements; the element buffers used by the loaders
// are at least that long.
u32 MDHCTPPRM_Long(const void* value) {
    u32 v = 0;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The same four bytes taken as signed, so a FIXED value such as 503's default of −1.0, held as
// −1000, keeps its sign.
s32 MDHCTPPRM_Count(const void* value) {
    return static_cast<s32>(MDHCTPPRM_Long(value));
}

// Turns thousandths into a double: ZStageSPM's default of 1127559 becomes 1127.559.
double MDHCTPPRM_Mm(const void* value) {
    return MDHCTPPRM_Count(value) * 0.001;
}

// Linear search over the 53 slots. Every mh and mhauto key has one, so a nullptr here is how the
// callback tells those groups from the bay, exit and media keys.
const MdhctpCacheSlot* MDHCTPPRM_CacheFind(u16 key) {
    for (const MdhctpCacheSlot& slot : MDHCTPPRM_CACHE) {
        if (slot.key == key)
            return &slot;
    }
    return nullptr;
}

// Converts one stored element according to the slot's kind and writes it to the field. Only
// COUNTS3 uses `element`: indexes 0–2 land in the array and any higher one is dropped. Every other
// kind ignores `element` and overwrites its single field.
void MDHCTPPRM_CachePut(const MdhctpCacheSlot& slot, u16 element, const void* value) {
    switch (slot.kind) {
    case MDHCTPPRM_COUNT:
        *static_cast<s32*>(slot.field) = MDHCTPPRM_Count(value);
        break;
    case MDHCTPPRM_MM:
        *static_cast<double*>(slot.field) = MDHCTPPRM_Mm(value);
        break;
    case MDHCTPPRM_U16:
        *static_cast<u16*>(slot.field) = MDHCTPPRM_Word(value);
        break;
    case MDHCTPPRM_U32:
        *static_cast<u32*>(slot.field) = MDHCTPPRM_Long(value);
        break;
    case MDHCTPPRM_BYTE:
        *static_cast<u8*>(slot.field) = *static_cast<const u8*>(value);
        break;
    case MDHCTPPRM_COUNTS3:
        if (element < 3)
            static_cast<s32*>(slot.field)[element] = MDHCTPPRM_Count(value);
        break;
    }
}

// ---- Motor settings -------------------------------------------------------------------------

enum MdhctpMotorSetting : u8 {
    MDHCTPPRM_GAIN,      // thousandths (mA)
    MDHCTPPRM_SPM,       // steps per mm, thousandths
    MDHCTPPRM_MICROSTEP, // the low byte
};

// Names which motor and which of its settings a key drives; MDHCTPPRM_MotorKeyFind looks it up.
struct MdhctpMotorKey {
    u16 key;
    MdhctpMotor motor;
    MdhctpMotorSetting setting;
};

// clang-format off
constexpr MdhctpMotorKey MDHCTPPRM_MOTOR_KEYS[] = {
    {520, MDHCTP_MOTOR_ZSTAGE, MDHCTPPRM_GAIN},
    {521, MDHCTP_MOTOR_ZSTAGE, MDHCTPPRM_SPM},
    {522, MDHCTP_MOTOR_ZSTAGE, MDHCTPPRM_MICROSTEP},
    {4501, MDHCTP_MOTOR_FETCHER, MDHCTPPRM_GAIN},
    {4502, MDHCTP_MOTOR_FETCHER, MDHCTPPRM_SPM},
    {4503, MDHCTP_MOTOR_FETCHER, MDHCTPPRM_MICROSTEP},
    {4504, MDHCTP_MOTOR_LOAD_TABLE, MDHCTPPRM_GAIN},
    {4505, MDHCTP_MOTOR_LOAD_TABLE, MDHCTPPRM_SPM},
    {4506, MDHCTP_MOTOR_LOAD_TABLE, MDHCTPPRM_MICROSTEP},
    {4507, MDHCTP_MOTOR_UNLOAD_TABLE, MDHCTPPRM_GAIN},
    {4508, MDHCTP_MOTOR_UNLOAD_TABLE, MDHCTPPRM_SPM},
    {4509, MDHCTP_MOTOR_UNLOAD_TABLE, MDHCTPPRM_MICROSTEP},
    {4510, MDHCTP_MOTOR_EJECTOR, MDHCTPPRM_GAIN},
    {4511, MDHCTP_MOTOR_EJECTOR, MDHCTPPRM_SPM},
    {4512, MDHCTP_MOTOR_EJECTOR, MDHCTPPRM_MICROSTEP},
};
// clang-format on

const MdhctpMotorKey* MDHCTPPRM_MotorKeyFind(u16 key) {
    // Linear search of the fifteen motor keys, three per motor. Any other key gets nullptr and is
    // neither checked nor applied.
    for (const MdhctpMotorKey& k : MDHCTPPRM_MOTOR_KEYS) {
        if (k.key == key)
            return &k;
    }
    return nullptr;
}

// Gives a motor one setting: 0 or the motor's refusal. A motor that is not
// fitted on this machine (40005) has nothing to refuse.
u16 MDHCTPPRM_MotorApply(MdhctpMotor motor, MdhctpMotorSetting setting, const void* value) {
    // `motor` indexes MDHCTP_MotorHandles directly, so it must lie inside that table.
    const SmcMotorHandle* handle = &MDHCTP_MotorHandles[motor];
    u16 status = 0;
    switch (setting) {
    case MDHCTPPRM_GAIN:
        // Gain goes to the motor as raw thousandths: 400 for ZStageGain's default of 0.4.
        status = SMC_GainSet(handle, MDHCTPPRM_Long(value));
        break;
    case MDHCTPPRM_SPM:
        // Steps per mm go to the motor as a double: FetcherSPM's default of 1250 becomes 1.25.
        status = SMC_StepsPerUnitSet(handle, MDHCTPPRM_Mm(value));
        break;
    case MDHCTPPRM_MICROSTEP:
        // Only the low byte of the u16 reaches the motor; every microstep key's range is 1–32, so
        // nothing is lost.
        status = SMC_MicroStepSet(handle, static_cast<u8>(MDHCTPPRM_Word(value) & 0xFF));
        break;
    }
    // Any other nonzero status is passed up unchanged. The value check returns it as a refusal,
    // and the callback reports it as a warning.
    return status == SMC_BAD_MOTOR ? 0 : status;
}

// ---- Bay, exit and media records ------------------------------------------------------------

// Puts one stored element of a bay key into bay `index`'s record or arrays.
void MDHCTPPRM_BayPut(u16 index, u16 key, const void* value) {
    // `index` is not range-checked here; each caller keeps it below MDH_BAYS_MAX.
    MDH_BayRecord& bay = MDHCTP_Bays[index];
    switch (key) {
    case 2101:
        bay.media.media_index = MDHCTPPRM_Long(value);
        break;
    case 2102:
        bay.plate_count = MDHCTPPRM_Word(value);
        break;
    case 2103:
        bay.media.thickness = MDHCTPPRM_Long(value);
        break;
    case 2104:
        bay.media.mainscan_mm = MDHCTPPRM_Word(value);
        // Keeps a micron copy alongside the mm value: the maximum of 1601 mm gives 1601000.
        bay.media.mainscan_um = bay.media.mainscan_mm * 1000u;
        break;
    case 2105:
        bay.media.subscan_mm = MDHCTPPRM_Word(value);
        bay.media.subscan_um = bay.media.subscan_mm * 1000u;
        break;
    case 2106:
        // Only the low byte is kept, which holds the whole 0–2 range.
        bay.media.media_stacks = static_cast<u8>(MDHCTPPRM_Word(value) & 0xFF);
        break;
    case 2107:
        // Narrowed to a byte; the key's range is 0–1.
        MDHCTP_CassettePresent[index] = static_cast<u8>(MDHCTPPRM_Word(value));
        break;
    case 2108:
        // Signed thousandths of a mm: a shift of −2.5 mm is held as −2500.
        MDHCTP_StackShift[index] = MDHCTPPRM_Count(value);
        break;
    case 2110:
        MDHCTP_AdaptiveThresh[index] = MDHCTPPRM_Word(value);
        break;
    // Keys outside the bay set leave the record and arrays unchanged.
    default:
        break;
    }
}

// Copies exactly MDHCTP_NAME_BYTES and then forces the last byte to NUL, so the name is terminated
// even when the stored text fills every byte.
void MDHCTPPRM_TextCopy(char* target, const void* value) {
    std::memcpy(target, value, MDHCTP_NAME_BYTES);
    target[MDHCTP_NAME_BYTES - 1] = '\0';
}

void MDHCTPPRM_ExitPut(u16 key, const void* value) {
    MDH_ExitRecord& exit = MDHCTP_Exit;
    switch (key) {
    case 2301:
        MDHCTPPRM_TextCopy(exit.name, value);
        break;
    case 2302:
        exit.location = MDHCTPPRM_Word(value);
        break;
    case 2303:
        // Real exit values are kept as mm doubles: Velocity's default of 40000 becomes 40.0.
        exit.velocity = MDHCTPPRM_Mm(value);
        break;
    case 2304:
        exit.travel_limit = MDHCTPPRM_Mm(value);
        break;
    case 2305:
        exit.fast_distance = MDHCTPPRM_Mm(value);
        break;
    case 2306:
        exit.slow_push = MDHCTPPRM_Mm(value);
        break;
    case 2307:
        exit.dual_plate_eject_delay = MDHCTPPRM_Word(value);
        break;
    case 2308:
        exit.eject_offset = MDHCTPPRM_Mm(value);
        break;
    default:
        break;
    }
}

void MDHCTPPRM_MediaPut(u16 copy, u16 key, const void* value) {
    // `copy` is not range-checked here; the loader and the callback keep it below
    // MDHCTP_MEDIA_RECORDS.
    MDHCTP_MediaRecord& m = MDHCTPDATA_MediaData[copy];
    switch (key) {
    case 6201:
        MDHCTPPRM_TextCopy(m.name, value);
        break;
    case 6202:
        m.plenum_ss_sensor_thresh = MDHCTPPRM_Word(value);
        break;
    case 6203:
        m.separator_on_time = MDHCTPPRM_Long(value);
        break;
    case 6204:
        m.separator_on_time_p = MDHCTPPRM_Long(value);
        break;
    case 6205:
        m.picker_motion_count = MDHCTPPRM_Word(value);
        break;
    case 6206:
        m.picker_motion_count_p = MDHCTPPRM_Word(value);
        break;
    case 6207:
        m.picker_lift_cycles = MDHCTPPRM_Word(value);
        break;
    case 6208:
        m.picker_lift_cycles_p = MDHCTPPRM_Word(value);
        break;
    case 6209:
        m.ss_drop_delay = MDHCTPPRM_Word(value);
        break;
    case 6210:
        m.ss_drop_delay_p = MDHCTPPRM_Word(value);
        break;
    case 6211:
        m.fetcher_ss_vac_on_thresh = MDHCTPPRM_Word(value);
        break;
    case 6212:
        m.fetcher_ss_vac_off_thresh = MDHCTPPRM_Word(value);
        break;
    case 6213:
        // A FIXED value becomes a double, for example 100000 becomes 100.0, the default handling
        // velocity.
        m.ss_handling_velocity = MDHCTPPRM_Mm(value);
        break;
    case 6217:
        m.ss_sensor_offset = MDHCTPPRM_Word(value);
        break;
    case 6218:
        m.ss_sensor_k1 = MDHCTPPRM_Mm(value);
        break;
    case 6219:
        m.ss_sensor_k2 = MDHCTPPRM_Mm(value);
        break;
    default:
        break;
    }
}

// The keys a bay record is read from, in their order, and those of the
// exit and of a media record.
constexpr u16 MDHCTPPRM_BAY_KEYS[] = {2101, 2102, 2103, 2104, 2105, 2106, 2108, 2110, 2107};
constexpr u16 MDHCTPPRM_EXIT_KEYS[] = {2301, 2302, 2303, 2304, 2305, 2306, 2307, 2308};
constexpr u16 MDHCTPPRM_MEDIA_KEYS[] = {6201, 6202, 6217, 6218, 6219, 6203, 6204, 6205,
                                        6206, 6207, 6208, 6209, 6210, 6211, 6212, 6213};

// A stored element: room for the longest (a text), zero-filled beyond it.
struct MdhctpElement {
    // Each loader zero-initialises this with {} before every read. Bytes past a short element
    // therefore stay zero, and TextCopy's fixed-length copy stays inside the buffer.
    u8 bytes[MDHCTP_NAME_BYTES + 4];
};

// Ends in a warm restart; it is reached whenever obtaining or releasing a semaphore fails.
[[noreturn]] void MDHCTPPRM_SemaphoreFatal() {
    ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM,
                     "Could not access semaphore in MDH NVS callback", MDHCTPPRM_SOURCE, __LINE__);
}

void MDHCTPPRM_Obtain(NU_SEMAPHORE* semaphore) {
    // NU_SUSPEND waits until the semaphore is free, so the callback blocks for as long as the bay
    // or exit semaphore is held elsewhere.
    if (NU_Obtain_Semaphore(semaphore, NU_SUSPEND) != NU_SUCCESS)
        MDHCTPPRM_SemaphoreFatal();
}

void MDHCTPPRM_Release(NU_SEMAPHORE* semaphore) {
    if (NU_Release_Semaphore(semaphore) != NU_SUCCESS)
        MDHCTPPRM_SemaphoreFatal();
}

// ---- Setters ------------------------------------------------------------------------------

bool MDHCTPPRM_Failed(u16 processor, u16 status, const char* customer_text) {
    // Text is printed only when it is given, but the error is always raised with the same buttons.
    if (customer_text != nullptr)
        VBS_Printf(MDH_CUSTOMER, "%s", customer_text);
    MDHCORE_ErrorSet(processor, status, MDHCTPPRM_BUTTONS);
    // Always returns false, so callers can write `status == 0 || MDHCTPPRM_Failed(...)` and return
    // the setter's result in one expression.
    return false;
}

bool MDHCTPPRM_CountSet(u16 key, s32 count, u16 processor) {
    // Stores the four bytes of `count`; FIXED keys take thousandths, so 100000 sets 100.0.
    const u16 status = PRM_ParameterSet(key, &count, sizeof count);
    return status == 0 || MDHCTPPRM_Failed(processor, status, nullptr);
}

// A u16 flag; `what` completes "Media is %s ..." when given.
bool MDHCTPPRM_FlagSet(u16 key, u16 processor, bool on, const char* what, const char* error_text) {
    // Flags are stored as u16 because keys 4526–4529 are of type U16 in the mhauto table.
    const u16 value = on ? 1 : 0;
    const u16 status = PRM_ParameterSet(key, &value, sizeof value);
    if (status != 0)
        return MDHCTPPRM_Failed(processor, status, error_text);
    // `what` serves as the format string and takes one %s, filled with "on" or "NOT on".
    if (what != nullptr)
        VBS_Printf(MDH_DEBUG, what, on ? "on" : "NOT on");
    return true;
}

} // namespace

// ---- Start-up -------------------------------------------------------------------------------

void MDHCTPINIT_ParametersLoad() {
    // Each step runs only while every earlier one succeeded. The first nonzero status skips the
    // rest and ends in a boot restart.
    u16 status = PRM_RegisterTable(MDHCTPPRM_GROUP_MH, "mh", MDHCTPPRM_MH);
    if (status == 0)
        status = PRM_ValueCheckSet(MDHCTPPRM_GROUP_MH, MDHCTPUTIL_ValueCheck);
    if (status == 0)
        status = PRM_RegisterTable(MDHCTPPRM_GROUP_MHAUTO, "mhauto", MDHCTPPRM_MHAUTO);
    if (status == 0)
        status = PRM_ValueCheckSet(MDHCTPPRM_GROUP_MHAUTO, MDHCTPUTIL_ValueCheck);
    // Reads copy 0 of every cached key straight into its field through MDHCTPPRM_CachePut, not
    // through the callback, so no motor is given a setting here.
    for (const MdhctpCacheSlot& slot : MDHCTPPRM_CACHE) {
        // COUNTS3 slots (508 and 4516) read elements 0, 1 and 2; every other slot reads element 0
        // only.
        const u16 elements = slot.kind == MDHCTPPRM_COUNTS3 ? 3 : 1;
        // Once a read fails, the `status == 0` test stops all further reads, while the outer loop
        // runs on without doing anything.
        for (u16 e = 0; status == 0 && e < elements; ++e) {
            MdhctpElement value{};
            status = PRM_KeyRead(slot.key, 0, e, value.bytes);
            if (status == 0)
                MDHCTPPRM_CachePut(slot, e, value.bytes);
        }
    }
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, nullptr);
}

u16 MDHCTPINIT_BayDataLoad() {
    // If registration fails, the loop never runs and that status is returned.
    u16 status = PRM_RegisterTable(MDHCTPPRM_GROUP_BAY, "bay", MDHCTPPRM_BAY);
    for (u16 index = 0; status == 0 && index < MDH_BAYS_MAX; ++index) {
        MDH_BayRecord& bay = MDHCTP_Bays[index];
        // Reset to a zeroed record before the fixed fields and stored values are set, so any field
        // no key fills starts at zero.
        bay = MDH_BayRecord{};
        bay.state = 16;
        bay.second = 1;
        bay.third = 0;
        bay.media.media_type = MDS_MEDIA_PLATE;
        bay.media.load_method = MDS_LOAD_AUTOMATIC;
        // The record numbers bays from 1: index 0 is bay 1.
        bay.media.bay = static_cast<u8>(index + 1);
        bay.media.punch = 0;
        bay.media.exit = 1;
        // Reads copy `index`, element 0, of each bay key in MDHCTPPRM_BAY_KEYS order, so 2107 is
        // read last.
        for (u16 key : MDHCTPPRM_BAY_KEYS) {
            MdhctpElement value{};
            status = PRM_KeyRead(key, index, 0, value.bytes);
            // A failed read returns at once. This bay is left part-filled, and neither its
            // semaphore nor any later bay's is released or reset.
            if (status != 0)
                return status;
            MDHCTPPRM_BayPut(index, key, value.bytes);
        }
        // Released once per bay, after its record is complete; the callback takes this semaphore
        // before it writes keys 2101–2106.
        if (NU_Release_Semaphore(&MDHCTP_BaySemaphores[index]) != NU_SUCCESS)
            ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_BOOT,
                             "Could not properly setup bay semaphores", MDHCTPPRM_INIT_SOURCE,
                             __LINE__);
    }
    return status;
}

u16 MDHCTPINIT_ExitDataLoad() {
    u16 status = PRM_RegisterTable(MDHCTPPRM_GROUP_EXIT, "exit", MDHCTPPRM_EXIT);
    if (status != 0)
        return status;
    // Cleared first, so a key whose read fails leaves its field zero.
    MDHCTP_Exit = MDH_ExitRecord{};
    for (u16 key : MDHCTPPRM_EXIT_KEYS) {
        MdhctpElement value{};
        // Unlike the bay loader, a failed read does not stop the loop. The remaining keys are
        // still read, and only the first failing status is kept to return.
        const u16 read = PRM_KeyRead(key, 0, 0, value.bytes);
        if (read == 0)
            MDHCTPPRM_ExitPut(key, value.bytes);
        else if (status == 0)
            status = read;
    }
    // Released even when some reads failed, so the callback can always take it later.
    if (NU_Release_Semaphore(&MDHCTP_ExitSemaphore) != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_BOOT, "Could not properly setup exit semaphore",
                         MDHCTPPRM_INIT_SOURCE, __LINE__);
    return status;
}

u16 MDHCTPINIT_MediaDataLoad() {
    const u16 status = PRM_RegisterTable(MDHCTPPRM_GROUP_MHMEDIA, "mhmedia", MDHCTPPRM_MHMEDIA);
    if (status != 0)
        return status;
    // Reads every MDHCTP_MEDIA_RECORDS copy of all sixteen keys. The first failed read returns its
    // status and leaves the later records unread.
    for (u16 copy = 0; copy < MDHCTP_MEDIA_RECORDS; ++copy) {
        for (u16 key : MDHCTPPRM_MEDIA_KEYS) {
            MdhctpElement value{};
            const u16 read = PRM_KeyRead(key, copy, 0, value.bytes);
            if (read != 0)
                return read;
            MDHCTPPRM_MediaPut(copy, key, value.bytes);
        }
    }
    return 0;
}

// ---- Change callback and value check --------------------------------------------------------

u16 MDHCTPUTIL_NvsCallback(u16 key, void* value, u16, u16 copy, u16 element, u32) {
    // Logs the first four bytes of every change as hex, whatever the key's type.
    VBS_Printf(MDH_DEBUG, "MDH NVS Callback, NVS parameter %u has changed to %lX\n",
               static_cast<unsigned>(key), static_cast<unsigned long>(MDHCTPPRM_Long(value)));
    // Every mh and mhauto key has a cache slot, so those groups are handled entirely here; the
    // cache is written before the motor is given the setting.
    if (const MdhctpCacheSlot* slot = MDHCTPPRM_CacheFind(key)) {
        MDHCTPPRM_CachePut(*slot, element, value);
        // The value check has asked the motor before the value was stored;
        // a default restored or a motor that changed since is reported.
        if (const MdhctpMotorKey* motor = MDHCTPPRM_MotorKeyFind(key)) {
            // A nonzero status here cannot undo the store; it is only reported as a warning.
            const u16 status = MDHCTPPRM_MotorApply(motor->motor, motor->setting, value);
            if (status != 0)
                ERR_ErrorReport(status, ERR_CAT_WARNING);
        }
        return 0;
    }
    // Record keys of a bay are written under that bay's semaphore. A copy at or beyond
    // MDH_BAYS_MAX is accepted and changes nothing.
    if (key >= 2101 && key <= 2106) {
        if (copy < MDH_BAYS_MAX) {
            MDHCTPPRM_Obtain(&MDHCTP_BaySemaphores[copy]);
            MDHCTPPRM_BayPut(copy, key, value);
            MDHCTPPRM_Release(&MDHCTP_BaySemaphores[copy]);
        }
        return 0;
    }
    // These keys go to the per-bay arrays, which are written without the semaphore.
    if (key == 2107 || key == 2108 || key == 2110) {
        // Copies of 2110 beyond the bays are kept by the store only.
        if (copy < MDH_BAYS_MAX)
            MDHCTPPRM_BayPut(copy, key, value);
        return 0;
    }
    // The exit has one copy, so `copy` is not consulted.
    if (key >= 2301 && key <= 2308) {
        MDHCTPPRM_Obtain(&MDHCTP_ExitSemaphore);
        MDHCTPPRM_ExitPut(key, value);
        MDHCTPPRM_Release(&MDHCTP_ExitSemaphore);
        return 0;
    }
    // A media key whose copy is at or beyond MDHCTP_MEDIA_RECORDS fails this test and falls
    // through to the fatal error below. Keys 6214–6216 pass the test, but MDHCTPPRM_MediaPut
    // ignores them.
    if (key >= 6201 && key <= 6219 && copy < MDHCTP_MEDIA_RECORDS) {
        MDHCTPPRM_MediaPut(copy, key, value);
        return 0;
    }
    // Any key not matched above ends in a warm restart.
    ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "MDH NVS Callback failed, invalid key",
                     MDHCTPPRM_SOURCE, __LINE__);
}

// Registered as the check for mh and mhauto. A motor key's value is applied to its motor before it
// is stored, and the motor's nonzero status is returned; every other key passes with 0.
u16 MDHCTPUTIL_ValueCheck(u16 key, const void* value, u16, u16) {
    const MdhctpMotorKey* motor = MDHCTPPRM_MotorKeyFind(key);
    return motor != nullptr ? MDHCTPPRM_MotorApply(motor->motor, motor->setting, value) : 0;
}

// ---- Setters --------------------------------------------------------------------------------

bool MDHCTPUTIL_LoadPosSet(s32 count) {
    // Engine positions and offsets are stored as thousandths of a degree: 100000 is 100.0 degrees,
    // LoadPos's default.
    return MDHCTPPRM_CountSet(501, count, MDHCTPPRM_ENGINE);
}

bool MDHCTPUTIL_BMHorizontalUnloadOffsetSet(s32 count) {
    return MDHCTPPRM_CountSet(510, count, MDHCTPPRM_ENGINE);
}

bool MDHCTPUTIL_BMTiltedUnloadOffsetSet(s32 count) {
    return MDHCTPPRM_CountSet(511, count, MDHCTPPRM_ENGINE);
}

bool MDHCTPUTIL_BMTiltedLoadOffsetSet(s32 count) {
    return MDHCTPPRM_CountSet(512, count, MDHCTPPRM_ENGINE);
}

bool MDHCTPUTIL_TEClampPosSet(s32 count) {
    return MDHCTPPRM_CountSet(503, count, MDHCTPPRM_ENGINE);
}

bool MDHCTPUTIL_BalHomeCalibSet(s32 count) {
    return MDHCTPPRM_CountSet(515, count, MDHCTPPRM_ENGINE);
}

bool MDHCTPUTIL_BalAwayCalibSet(s32 count) {
    return MDHCTPPRM_CountSet(516, count, MDHCTPPRM_ENGINE);
}

// `element` picks one of the three entries (0–2) of copy 0 of key 508; the cache keeps only
// elements below 3.
bool MDHCTPUTIL_DistSensorToLECSet(s32 count, u16 element) {
    VBS_Printf(MDH_DEBUG, "Setting DistSensorToLEC[%u] to %y mm\n", static_cast<unsigned>(element),
               count);
    const u16 status = PRM_ElementSet(508, 0, element, &count, sizeof count);
    return status == 0 || MDHCTPPRM_Failed(MDHCTPPRM_ENGINE, status, nullptr);
}

bool MDHCTPUTIL_LTDistSensorToLECSet(s32 count, u16 element) {
    VBS_Printf(MDH_DEBUG, "Setting LTDistSensorToLEC[%u] to %y mm\n",
               static_cast<unsigned>(element), count);
    // Works like the setter above, for key 4516, but reports a failure against the load-table
    // processor.
    const u16 status = PRM_ElementSet(4516, 0, element, &count, sizeof count);
    return status == 0 || MDHCTPPRM_Failed(MDHCTPPRM_LOAD_TABLE, status, nullptr);
}

bool MDHCTPUTIL_TEClampsOnDrumSet(bool on_drum) {
    // Key 509 is of type BOOL, so a single byte is stored.
    const u8 value = on_drum ? 1 : 0;
    const u16 status = PRM_ParameterSet(509, &value, sizeof value);
    if (status != 0)
        return MDHCTPPRM_Failed(MDHCTPPRM_ENGINE, status,
                                "Error in setting the TE clamps on drum parameter\n");
    VBS_Printf(MDH_DEBUG, "TE Clamps are %s the drum\n", on_drum ? "on" : "off");
    return true;
}

bool MDHCTPUTIL_MediaInEngineSet(u16 processor, u8 value) {
    // Captured before the store, so MDHCORE_MediaOnDrumUpdate receives the value this call
    // replaces.
    const u16 old = MDHCTP_Mh.media_in_engine;
    // Widened to u16 to match key 505's U16 type, whose range is 0–12.
    const u16 stored = value;
    const u16 status = PRM_ParameterSet(505, &stored, sizeof stored);
    if (status != 0)
        return MDHCTPPRM_Failed(processor, status,
                                "Error in setting the media in engine parameter\n");
    return MDHCORE_MediaOnDrumUpdate(processor, value, old);
}

u8 MDHCTPUTIL_MediaInEngineGet() {
    // The cached u16 narrows to u8 without loss within key 505's range of 0–12.
    return static_cast<u8>(MDHCTP_Mh.media_in_engine);
}

bool MDHCTPUTIL_CassettePresentSet(u8 bay_index, bool present) {
    const u16 value = present ? 1 : 0;
    // Writes copy `bay_index`, element 0, of key 2107. The printed number adds 1, so index 0 shows
    // as cassette 1.
    const u16 status = PRM_ElementSet(2107, bay_index, 0, &value, sizeof value);
    if (status != 0)
        return MDHCTPPRM_Failed(MDHCTPPRM_CASSETTE, status,
                                "Error in setting the cassette present parameter\n");
    VBS_Printf(MDH_DEBUG, "Cassette %u is %spresent\n", static_cast<unsigned>(bay_index + 1),
               present ? "" : "NOT ");
    return true;
}

bool MDHCTPUTIL_StackShiftSet(u8 bay_index, s32 count) {
    // The shift is stored as signed thousandths of a mm in copy `bay_index`, so −2500 is −2.5 mm.
    const u16 status = PRM_ElementSet(2108, bay_index, 0, &count, sizeof count);
    if (status != 0)
        return MDHCTPPRM_Failed(MDHCTPPRM_LOAD_TABLE, status,
                                "Error in setting the stack shift parameter\n");
    VBS_Printf(MDH_DEBUG, "Set StackShift for bay %u to %y mm\n",
               static_cast<unsigned>(bay_index + 1), count);
    return true;
}

bool MDHCTPUTIL_SSBinLevelSet(u32 mm) {
    // Key 4515 is of type U32 in whole mm, with a range of 0–1000000.
    const u16 status = PRM_ParameterSet(4515, &mm, sizeof mm);
    if (status != 0)
        return MDHCTPPRM_Failed(MDHCTPPRM_FETCHER, status, nullptr);
    VBS_Printf(MDH_DEBUG, "Set slipsheet bin level to %lu mm\n", static_cast<unsigned long>(mm));
    return true;
}

bool MDHCTPUTIL_MediaOnFetcherSet(u16 processor, bool on) {
    // On success this prints either "Media is on fetcher" or "Media is NOT on fetcher".
    return MDHCTPPRM_FlagSet(4526, processor, on, "Media is %s fetcher\n",
                             "Error in setting the media on fetcher parameter\n");
}

bool MDHCTPUTIL_MediaOnLoadTableSet(u16 processor, bool on) {
    return MDHCTPPRM_FlagSet(4527, processor, on, "Media is %s load table\n",
                             "Error in setting the media on load table parameter\n");
}

bool MDHCTPUTIL_MediaOnUnloadTableSet(u16 processor, bool on) {
    return MDHCTPPRM_FlagSet(4528, processor, on, "Media is %s unload table\n",
                             "Error in setting the media on unload table parameter\n");
}

bool MDHCTPUTIL_MediaOnEjectorSet(u16 processor, bool on) {
    // With no `what` text, success prints nothing; only a failure is reported.
    return MDHCTPPRM_FlagSet(4529, processor, on, nullptr,
                             "Error in setting the media on ejector parameter\n");
}
