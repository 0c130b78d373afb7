// Empty sequences: each step array holds only its end record until the
// sequences themselves are written.

#include "plot/mpc/mpc_private.h"

MPC_SequenceStep MPCSEQ_Init[] = {{nullptr, nullptr, 0, 0}};
MPC_SequenceStep MPCSEQ_Plot[] = {{nullptr, nullptr, 0, 0}};
MPC_SequenceStep MPCSEQ_EdgeTest[] = {{nullptr, nullptr, 0, 0}};
MPC_SequenceStep MPCSEQ_StrokeBalance[] = {{nullptr, nullptr, 0, 0}};
MPC_SequenceStep MPCSEQ_HeadTest[] = {{nullptr, nullptr, 0, 0}};
MPC_SequenceStep MPCSEQ_MediaSet[] = {{nullptr, nullptr, 0, 0}};
MPC_SequenceStep MPCSEQ_PositionHead[] = {{nullptr, nullptr, 0, 0}};
