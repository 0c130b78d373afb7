// The chemical filter's usage, kept in the filter's iButton: finding the
// filter's items, reading and writing usage and maximum with their check
// words, the usage of a plot, and the checks of a PACC start and stop.
// Usage values are thousandths of a usage unit (emissions intensity times
// square metres).

#include <cstring>
#include <limits>

#include "board/ibm/ibm.h"
#include "framework/err/err.h"
#include "product/deb/deb_private.h"

u8 DEBDATA_ChemicalFilterType = DEB_FILTER_UNKNOWN;

namespace {

// The filter's items, in the order they are looked up.
constexpr u16 DEBFILTER_USAGE = 0;
constexpr u16 DEBFILTER_USAGE_CRC = 1;
constexpr u16 DEBFILTER_MAX = 2;
constexpr u16 DEBFILTER_MAX_CRC = 3;
constexpr u16 DEBFILTER_USAGE_WR = 4;
constexpr u16 DEBFILTER_USAGE_CRC_WR = 5;
constexpr u16 DEBFILTER_ITEMS = 8;

// clang-format off
constexpr const char* DEBFILTER_OFFSET_ITEMS[DEBFILTER_ITEMS] = {
    "FDH_FilterUsage",
    "FDH_FilterUsageCRC",
    "FDH_MaxUsage",
    "FDH_MaxUsageCRC",
    "FDH_FilterUsageWr",
    "FDH_FilterUsageCRCWr",
    "FDH_MaxUsageWr",
    "FDH_MaxUsageCRCWr",
};
constexpr const char* DEBFILTER_FLEXO_ITEMS[DEBFILTER_ITEMS] = {
    "Flexo_FilterUsage",
    "Flexo_FilterUsageCRC",
    "Flexo_MaxUsage",
    "Flexo_MaxUsageCRC",
    "Flexo_FilterUsageWr",
    "Flexo_FilterUsageCRCWr",
    "Flexo_MaxUsageWr",
    "Flexo_MaxUsageCRCWr",
};
// clang-format on

// No item found yet: every access is refused by the item layer.
constexpr u16 DEBFILTER_NO_ITEM = 0xFFFF;
u16 s_items[DEBFILTER_ITEMS] = {DEBFILTER_NO_ITEM, DEBFILTER_NO_ITEM, DEBFILTER_NO_ITEM,
                                DEBFILTER_NO_ITEM, DEBFILTER_NO_ITEM, DEBFILTER_NO_ITEM,
                                DEBFILTER_NO_ITEM, DEBFILTER_NO_ITEM};

constexpr UNSIGNED DEBFILTER_POLL_TICKS = 2;
constexpr u32 DEBFILTER_VERIFY_MS = 5000;
constexpr u16 DEBFILTER_WARNING_CATEGORY = 4;

// The usage item of a filter kind, when its iButton is there (in
// simulation, where `simulated` allows, also when it is not).
bool DEBFILTER_UsagePresent(const char* name, bool simulated, u16* id) {
    bool present = false;
    return IBM_ItemIdGet(name, id) == 0 && IBM_ItemPresentGet(*id, &present) == 0 &&
           (present || simulated);
}

// Finds the other items of the filter kind whose usage item is `usage`;
// the first that is missing is the result.
u16 DEBFILTER_ItemsFind(const char* const names[DEBFILTER_ITEMS], u16 usage, u8 type) {
    u16 ids[DEBFILTER_ITEMS] = {usage};
    for (u16 i = 1; i < DEBFILTER_ITEMS; ++i) {
        const u16 status = IBM_ItemIdGet(names[i], &ids[i]);
        if (status != 0) {
            return status;
        }
    }
    std::memcpy(s_items, ids, sizeof s_items);
    DEBDATA_ChemicalFilterType = type;
    return 0;
}

u16 DEBFILTER_Crc(const u8* bytes) {
    u16 crc = 0xFFFF;
    for (u16 i = 0; i < 4; ++i) {
        IBM_Crc16(&crc, bytes[i]);
    }
    return crc;
}

void DEBFILTER_Bytes(s32 value, u8* bytes) {
    const u32 word = static_cast<u32>(value);
    for (u16 i = 0; i < 4; ++i) {
        bytes[i] = static_cast<u8>(word >> (8 * i));
    }
}

// Reads a value and its check word; outside simulation they must agree.
u16 DEBFILTER_ValueRead(u16 value_item, u16 crc_item, s32* value) {
    u8 bytes[IBM_CACHE_BYTES] = {};
    u8 crc[IBM_CACHE_BYTES] = {};
    u16 status = IBM_ItemRead(s_items[value_item], bytes);
    if (status == 0) {
        status = IBM_ItemRead(s_items[crc_item], crc);
    }
    if (status != 0) {
        return status;
    }
    const u16 stored = static_cast<u16>(crc[0] | crc[1] << 8);
    if (!DEBDATA_RunningNTSimulator && DEBFILTER_Crc(bytes) != stored) {
        return DEB_ERR_CHEMICAL_CORRUPT;
    }
    *value = static_cast<s32>(static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                              static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24);
    return 0;
}

// Polls a read item every 2 ticks until it holds `expected`, for at most
// the verification time.
u16 DEBFILTER_WaitFor(u16 item, const u8* expected, u16 length) {
    DEB_TimeoutStart(DEBFILTER_VERIFY_MS);
    for (;;) {
        u8 bytes[IBM_CACHE_BYTES] = {};
        const u16 status = IBM_ItemRead(s_items[item], bytes);
        if (status != 0) {
            return status;
        }
        if (std::memcmp(bytes, expected, length) == 0) {
            return 0;
        }
        if (DEB_TimeoutExpiredGet()) {
            return DEB_ERR_CHEMICAL_NO_ANSWER;
        }
        NU_Sleep(DEBFILTER_POLL_TICKS);
    }
}

// A usage in thousandths, rounded half up; held at the ends of the range.
s32 DEBFILTER_Round(double value) {
    const double rounded = value + 0.5;
    if (!(rounded < static_cast<double>(std::numeric_limits<s32>::max()))) {
        return std::numeric_limits<s32>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<s32>::min())) {
        return std::numeric_limits<s32>::min();
    }
    return static_cast<s32>(rounded);
}

} // namespace

u16 DEB_IbuttonFilterSetup() {
    // Wait until the item scan has searched the buses once.
    bool done = false;
    for (;;) {
        const u16 status = IBM_ScanDoneGet(&done);
        if (status != 0) {
            return status;
        }
        if (done) {
            break;
        }
        NU_Sleep(DEBFILTER_POLL_TICKS);
        if (DEBDATA_RunningNTSimulator) {
            break;
        }
    }
    if (DEBDATA_ChemicalFilterType != DEB_FILTER_UNKNOWN) {
        return 0;
    }
    u16 usage = 0;
    if (DEBFILTER_UsagePresent(DEBFILTER_OFFSET_ITEMS[0], DEBDATA_RunningNTSimulator, &usage)) {
        return DEBFILTER_ItemsFind(DEBFILTER_OFFSET_ITEMS, usage, DEB_FILTER_OFFSET);
    }
    if (DEBFILTER_UsagePresent(DEBFILTER_FLEXO_ITEMS[0], false, &usage)) {
        return DEBFILTER_ItemsFind(DEBFILTER_FLEXO_ITEMS, usage, DEB_FILTER_FLEXO);
    }
    return DEB_ERR_CHEMICAL_SETUP;
}

u16 DEB_FilterUsageRead(s32* usage) {
    return DEBFILTER_ValueRead(DEBFILTER_USAGE, DEBFILTER_USAGE_CRC, usage);
}

u16 DEB_FilterMaxUsageRead(s32* maximum) {
    return DEBFILTER_ValueRead(DEBFILTER_MAX, DEBFILTER_MAX_CRC, maximum);
}

u16 DEB_FilterUsageWrite(s32 usage) {
    u8 bytes[4] = {};
    DEBFILTER_Bytes(usage, bytes);
    const u16 crc = DEBFILTER_Crc(bytes);
    const u8 crc_bytes[2] = {static_cast<u8>(crc), static_cast<u8>(crc >> 8)};
    u16 status = IBM_ItemWrite(s_items[DEBFILTER_USAGE_WR], bytes);
    if (status == 0) {
        status = IBM_ItemWrite(s_items[DEBFILTER_USAGE_CRC_WR], crc_bytes);
    }
    // The item scan writes both out on its next period; in simulation there
    // is no iButton to take them, so nothing comes back to verify.
    if (status != 0 || DEBDATA_RunningNTSimulator) {
        return status;
    }
    status = DEBFILTER_WaitFor(DEBFILTER_USAGE, bytes, sizeof bytes);
    if (status == 0) {
        status = DEBFILTER_WaitFor(DEBFILTER_USAGE_CRC, crc_bytes, sizeof crc_bytes);
    }
    s32 stored = 0;
    if (status == 0) {
        status = DEB_FilterUsageRead(&stored);
    }
    if (status == 0 && stored != usage) {
        status = DEB_ERR_CHEMICAL_NO_ANSWER;
    }
    return status;
}

u16 DEBUTIL_CalculateFilterUsage(s32* usage) {
    const DebGlobals& g = DEBDATA_Globals;
    if (g.PlottedArea != 0) {
        *usage =
            DEBFILTER_Round(static_cast<double>(g.EmissionsIntensity) * g.PlottedArea * 0.0001);
        VBS_Printf(DEB_DEBUG, "PixelCounting Calculated usage: %y sq m\n",
                   static_cast<int>(*usage));
        return 0;
    }
    VBS_Printf(DEB_DEBUG, "SubScanImageSizePixels: %lu (at %uDPI)\n",
               static_cast<unsigned long>(g.SubScanImageSizePixels),
               static_cast<unsigned>(g.ImageDPISubScan));
    VBS_Printf(DEB_DEBUG, "MainScanImageSizePixels: %lu (at %uDPI)\n",
               static_cast<unsigned long>(g.MainScanImageSizePixels),
               static_cast<unsigned>(g.ImageDPIMainScan));
    VBS_Printf(DEB_DEBUG, "PlotPercentComplete %u (at EmissionsIntensity %lu)\n",
               static_cast<unsigned>(g.PlotPercentageComplete),
               static_cast<unsigned long>(static_cast<u32>(g.EmissionsIntensity)));
    // Without a resolution nothing measurable was plotted (the console's
    // all-off sends none): the plot adds no usage.
    *usage = 0;
    if (g.ImageDPISubScan != 0 && g.ImageDPIMainScan != 0) {
        const double sub_metres =
            static_cast<double>(g.SubScanImageSizePixels) / g.ImageDPISubScan * 0.0254;
        const double main_metres =
            static_cast<double>(g.MainScanImageSizePixels) / g.ImageDPIMainScan * 0.0254;
        *usage = DEBFILTER_Round(sub_metres * g.PlotPercentageComplete * 0.01 * main_metres *
                                 g.EmissionsIntensity * 0.001 * 1000);
    }
    VBS_Printf(DEB_DEBUG, "Calculated usage: %y\n", static_cast<int>(*usage));
    return 0;
}

u16 DEB_FilterStartCheck() {
    s32 usage = 0;
    s32 maximum = 0;
    u16 status = DEB_FilterUsageRead(&usage);
    if (status == 0) {
        status = DEB_FilterMaxUsageRead(&maximum);
    }
    if (status != 0) {
        return status;
    }
    if (usage >= maximum) {
        return DEB_ERR_CHEMICAL_EXPIRED;
    }
    if (static_cast<double>(usage) >= DEB_FILTER_WARNING_FRACTION * static_cast<double>(maximum)) {
        ERR_ErrorReport(DEB_ERR_CHEMICAL_ALMOST_EXPIRED, DEBFILTER_WARNING_CATEGORY);
        if (DEB_PromptTokenTake()) {
            DEB_OperatorPromptPost(DEB_ERR_CHEMICAL_ALMOST_EXPIRED);
        }
    }
    return 0;
}

u16 DEB_FilterUsageUpdate() {
    s32 usage = 0;
    DEBUTIL_CalculateFilterUsage(&usage);
    if (usage < 0) {
        return DEB_ERR_USAGE_NEGATIVE;
    }
    s32 stored = 0;
    const u16 status = DEB_FilterUsageRead(&stored);
    if (status != 0) {
        return status;
    }
    const s64 sum = static_cast<s64>(stored) + usage;
    return DEB_FilterUsageWrite(sum > std::numeric_limits<s32>::max()
                                    ? std::numeric_limits<s32>::max()
                                    : static_cast<s32>(sum));
}
