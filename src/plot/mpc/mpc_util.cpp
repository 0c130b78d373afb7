// Utilities shared by the plot modules: message parameters, elapsed time,
// the unit conversions and the equivalent drum circumference.
//
// The conversions keep the controller's arithmetic: the factors 1/25400,
// 8/25,400,000 and 1/25,400,000, the inch in microns and pi are the
// controller's single-precision constants, the products are formed in
// extended precision and the result is cut to 32 bits after its rounding.

#include "board/mce/mce.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr long double MPCUTIL_PER_INCH = 3.937007933143675e-05L;                // 1/25400
constexpr long double MPCUTIL_SUBPIXELS_PER_MICRON_DPI = 3.14960634651494e-07L; // 8/25,400,000
constexpr long double MPCUTIL_PER_INCH_MILLI = 3.937007933143675e-08L;          // 1/25,400,000
constexpr long double MPCUTIL_MICRONS_PER_INCH = 25399.999618530273L;           // 25400
constexpr long double MPCUTIL_PI = 3.1415925L;
constexpr long double MPCUTIL_MILLI = 0.001f;

// Pixel rows are aligned to 32 pixels.
constexpr s32 MPCUTIL_ALIGNMENT = 32;

// Media type of flexographic plates, whose neutral axis is not their middle.
constexpr u32 MPCUTIL_MEDIA_FLEXO = 6;

s32 MPCUTIL_Truncate(long double value) {
    return static_cast<s32>(static_cast<s64>(value));
}

// Half away from zero.
s32 MPCUTIL_Round(long double value) {
    return MPCUTIL_Truncate(value < 0 ? value - 0.5L : value + 0.5L);
}

// The low bits of a sequence's generation as a step data word carries them;
// 0 would read as untagged, so 1 stands in for it.
u32 MPCUTIL_StepGeneration(u32 tag) {
    const u32 generation = tag & MPCUTIL_STEP_GENERATION_MASK;
    return generation != 0 ? generation : 1;
}

u8 MPCUTIL_SclkDivisor() {
    const MPCPLL_Data* pll = MPCPLL_DataGet();
    return pll != nullptr ? pll->sclk_divisor : 0;
}

} // namespace

u32 MPCUTIL_StepData(u32 event) {
    return (event & MPCUTIL_STEP_EVENT_MASK) | MPCUTIL_StepGeneration(MPCCORE_SequenceTagGet())
                                                   << MPCUTIL_STEP_GENERATION_SHIFT;
}

bool MPCUTIL_StepDataIsCurrent(u32 data) {
    const u32 generation = data >> MPCUTIL_STEP_GENERATION_SHIFT;
    return generation == 0 || generation == MPCUTIL_StepGeneration(MPCCORE_SequenceTagGet());
}

void MPCUTIL_ClientStepCallback(MsgRecord* reply, u32 data) {
    const u32 event = data & MPCUTIL_STEP_EVENT_MASK;
    const u32 generation = data >> MPCUTIL_STEP_GENERATION_SHIFT;
    const u32 tag = MPCCORE_SequenceTagGet();
    if (!MPCUTIL_StepDataIsCurrent(data)) {
        // The sequence that asked for the work has ended: its completion
        // must not complete a step of another one.
        VBS_Printf(MPC_VBS_DEBUG, "Completion %s of an ended sequence ignored\n",
                   MPCCORE_EventNameGet(event));
        MSG_Release(reply);
        return;
    }
    u16 type = 0;
    MSG_TypeGet(reply, &type);
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(reply, &state);
        if (state == 0) {
            MSG_Release(reply);
            return;
        }
        // A tagged completion stays its sequence's while it waits in the
        // queue; an untagged one keeps what its server put there.
        if (generation != 0) {
            reply->body.state.argument = tag;
        }
    }
    if (type == MSG_TYPE_ERROR) {
        MPCCORE_AbortPostTagged(reply, 0, tag, "Src\\MPCUTIL", __LINE__);
    }
    if (type == MSG_TYPE_STATE || type == MSG_TYPE_ERROR) {
        MSG_CmdCodeSet(reply, static_cast<u16>(event));
    }
    if (MSG_SendNoWait(reply, &MPCCORE_Objects.queue) != 0) {
        MSG_Release(reply);
    }
}

u16 MPCUTIL_ServerCallback(MsgRecord* reply, void* context) {
    MPCUTIL_ClientStepCallback(reply, static_cast<u32>(reinterpret_cast<uword>(context)));
    return 0;
}

void* MPCUTIL_ServerContext(u32 event) {
    return reinterpret_cast<void*>(static_cast<uword>(MPCUTIL_StepData(event)));
}

u8 MPCUTIL_PlatesPerDrumGet() {
    u8 dual = 0;
    return PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual) == 0 && dual != 0 ? 2 : 1;
}

// The abort belongs to the sequence whose transfer reported it: once that
// sequence has ended it is dropped.
void MPCUTIL_ErrorAbortCallback(u16 code) {
    if (code != 0) {
        MPCCORE_AbortPostTagged(nullptr, code, MPCDP_TransferTagGet(), "Src\\MPCUTIL", __LINE__);
    }
}

uword MPCUTIL_StateParamGet(u16 index, const MsgRecord* msg) {
    uword value = 0;
    MSG_StateParamGet(msg, index, &value);
    return value;
}

uword MPCUTIL_CmdParamGet(u16 index, const MsgRecord* msg) {
    uword value = 0;
    MSG_CmdParamGet(msg, index, &value);
    return value;
}

u32 MPCUTIL_ElapsedMsGet(u32 start) {
    return MCE_TimeElapsedCompute(start, MCE_TimeUsecGet(), true);
}

s32 MPCUTIL_MicronsToSubpixels(s32 microns, u32 resolution) {
    const long double subpixels =
        static_cast<long double>(microns) * resolution * MPCUTIL_SUBPIXELS_PER_MICRON_DPI;
    return MPCUTIL_Truncate(microns > 0 ? subpixels + 0.5L : subpixels - 0.5L);
}

s32 MPCUTIL_PixelsToMicrons(s32 pixels, u32 dpi) {
    if (dpi == 0) {
        return 0;
    }
    return MPCUTIL_Truncate(static_cast<long double>(pixels) * MPCUTIL_MICRONS_PER_INCH / dpi);
}

s32 MPCUTIL_MicronsToPixels(s32 microns, u32 dpi) {
    return MPCUTIL_Truncate(static_cast<long double>(microns) * dpi * MPCUTIL_PER_INCH + 0.5L);
}

s32 MPCUTIL_MicronsToPixelsAligned(s32 microns, u32 dpi, u8 align) {
    const s32 pixels = MPCUTIL_MicronsToPixels(microns, dpi);
    if (align == 0) {
        return pixels;
    }
    return (pixels + MPCUTIL_ALIGNMENT - 1) / MPCUTIL_ALIGNMENT * MPCUTIL_ALIGNMENT;
}

s32 MPCUTIL_SclkScaledConvert(s32 value, u32 resolution) {
    return MPCUTIL_Round(static_cast<long double>(value) * resolution * MPCUTIL_SclkDivisor() *
                         MPCUTIL_PER_INCH_MILLI);
}

s32 MPCUTIL_SclkToSubpixels(s32 value) {
    const u8 divisor = MPCUTIL_SclkDivisor();
    // The divisor is known once the PLL module has started.
    if (divisor == 0) {
        return 0;
    }
    return MPCUTIL_Round(static_cast<long double>(value) * 8 / divisor);
}

u32 MPCUTIL_DrumCircumferenceCompute(u32 diameter, u32 resolution, u32 media_type, u16 thickness) {
    long double neutral = thickness / 2.0L;
    if (media_type == MPCUTIL_MEDIA_FLEXO) {
        const long double t = thickness * MPCUTIL_MILLI;
        neutral = (0.00029L * t * t - 0.01141L * t + 0.10369L) * 1000;
    }
    VBS_Printf(MPC_VBS_DEBUG, "Neutral axis: %luum\n", static_cast<u32>(MPCUTIL_Round(neutral)));
    const float equivalent = static_cast<float>(diameter + 2 * neutral);
    VBS_Printf(MPC_VBS_DEBUG, "Drum diameter: %luum (actual), %luum (equiv)\n", diameter,
               static_cast<u32>(equivalent));
    const long double pixels = equivalent * MPCUTIL_PI * resolution * MPCUTIL_PER_INCH_MILLI;
    return static_cast<u32>(static_cast<s64>(pixels + 0.5L));
}

void MPCUTIL_ActionTrace(const char* name) {
    VBS_Printf(MPC_VBS_DEBUG, "%s\n", name);
}

u16 MPCUTIL_EventPost(u32 event) {
    if (event == 0) {
        return 0;
    }
    MPCCORE_EventTimerStart(event);
    return MPCCORE_EventPost(event, 0);
}

u16 MPCUTIL_ActionComplete(const char* name, u32 event) {
    MPCUTIL_ActionTrace(name);
    return MPCUTIL_EventPost(event);
}
