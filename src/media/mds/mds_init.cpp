// Media scheduler start-up. The scheduler task and its pools come later:
// until then every request is refused.

#include "media/mds/mds.h"

MDS_MediaStruct* MDS_ScheduledMedia = nullptr;
MDS_SequenceStruct* MDS_Sequences = nullptr;
MDS_UnloadLoadStatistics MDS_UnloadToLoad{};
u32 MDS_PlatesLoaded = 0;
u8 MDS_CycleTest = 0;
MDS_Arguments MDS_LastLoadArguments{};
u16 MDS_ImageTaskMaxCount = 0;
u8 MDS_ProofingOption = 0;
u8 MDS_SleeveOption = 0;

void MDSINIT_Initialize() {}

bool MDS_ReturnTrue() {
    return true;
}
