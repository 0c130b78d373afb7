// Hooks of the plot engine and the exposure head that the product layer
// passes on: debris removal, the drum's commanded velocity, the thickness of
// the media on the drum and the carriage position.

#include "media/mds/mds.h"
#include "plot/crg/crg.h"
#include "plot/drs/drs.h"
#include "product/deb/deb.h"
#include "product/prdctp/prdctp.h"

u16 PRD_DebrisRemovalStart(PRD_DebrisCallback callback, void* context, u32 mask) {
    return DEB_OptionsOnRequest(context, callback, mask);
}

u16 PRD_DebrisRemovalStop(PRD_DebrisCallback callback, void* context, u32 mask, u32 main_pixels,
                          u32 sub_pixels, u16 main_dpi, u16 sub_dpi, u16 percent, s32 emissions) {
    return DEB_OptionsOffRequest(context, callback, mask, main_pixels, main_dpi, sub_pixels,
                                 sub_dpi, percent, emissions);
}

u16 PRD_DebrisRemovalStatusGet(bool* running) {
    return DEB_StatusGet(running);
}

u16 PRD_DrumTargetVelocityGet(u32* velocity) {
    return DRS_TargetVelocityGet(velocity);
}

// With no media on the drum the thickness is 0.
u16 PRD_DrumMediaThicknessGet(u16* microns) {
    MDS_Arguments arguments{};
    const bool loaded = MDS_DrumMediaArgumentsGet(&arguments);
    *microns = loaded ? static_cast<u16>(arguments.thickness & 0xFFFF) : 0;
    return 0;
}

u16 PRD_CarriagePositionGet(u32* position, const char** reference) {
    const u16 status = CRG_PositionGet(position);
    if (status == 0)
        *reference = "from HOME tab";
    return status;
}
