// Media data blocks, least form: the workstation commands "Media Data Write"
// and "Media Data Read" are registered with the media manager option, and
// each answers that the firmware does not support it yet.

#include "workstation/mpi/mpi_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

constexpr u16 MPICORE_DATA_WRITE = 0x0543;
constexpr u16 MPICORE_DATA_READ = 0x0542;

void MPICORE_DataBlockCommand(u8 handle) {
    WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
}

} // namespace

void MPICORE_Init() {}

u16 MPICORE_CommandsRegister() {
    u16 status =
        WMD_CommandRegister(MPICORE_DATA_WRITE, "Media Data Write", MPICORE_DataBlockCommand);
    if (status == 0)
        status =
            WMD_CommandRegister(MPICORE_DATA_READ, "Media Data Read", MPICORE_DataBlockCommand);
    return status;
}
