// The head media link, least form: no exposure head answers yet, so no head
// media is ever ready. Making a media current succeeds without the head (its
// media parameters stay zero), and head information and head-side media
// properties are not available.

#include "workstation/mpi/mpi_private.h"

void MPIHEAD_Init() {}

u16 MPIHEAD_HeadInfoGet(char*, u32*, u32*) {
    return MPI_ERR_NO_HEAD;
}

u16 MPIHEAD_MediaFind(u16, const char*, const char*, u8, MPI_HeadMediaParams*) {
    VBS_Printf(MPI_CUSTOMER, "Head is not ready.  Media settings are not available\n");
    return 0;
}

u16 MPIHEAD_ParamGet(u16, u16 slot, char*, u16*) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    return MPI_ERR_NO_HEAD;
}

u16 MPIHEAD_ParamSet(u16, u16 slot, const char*, u16) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    return MPI_ERR_NO_HEAD;
}
