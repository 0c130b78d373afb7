// The "rif" console commands: the RCON interface's version and its buffer use.

#include "framework/mop/mop.h"
#include "workstation/rif/rif.h"

namespace {

// Output class passed to every MOP_Printf of these commands.
constexpr u16 RIFMOP_CLASS = 2;
constexpr const char* RIFMOP_BANNER = "09-Mar-2004 Recorder Interface Subsystem";
constexpr int RIFMOP_MAJOR = 2;
constexpr int RIFMOP_MINOR = 62;

// Each handler passes its body to MOP_CommandRun under the command's name; here the body prints
// one line, the banner followed by " [2.62]".
u16 RIFMOP_Version(MopCmdContext context) {
    return MOP_CommandRun(context, "rif ver", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, RIFMOP_CLASS, "%s [%d.%d]\n", RIFMOP_BANNER, RIFMOP_MAJOR,
                   RIFMOP_MINOR);
        return 0;
    });
}

// Prints the pool totals from RIF_PoolInfoGet and the high-water mark from RIF_MaxUsedGet; the
// free count is fetched but not printed. A failed query prints an error line and still returns 0.
u16 RIFMOP_Resources(MopCmdContext context) {
    return MOP_CommandRun(context, "rif res", [](MopCmdContext context) -> u16 {
        u16 total = 0;
        u16 available = 0;
        u16 in_use = 0;
        if (RIF_PoolInfoGet(&total, &available, &in_use) != 0) {
            MOP_Printf(context, RIFMOP_CLASS, "Error: can't fetch RIF usage information...\n");
            return 0;
        }
        MOP_Printf(context, RIFMOP_CLASS, "RIF Buffer Usage information:\n");
        MOP_Printf(context, RIFMOP_CLASS, "  # Buffers: %10lu\n",
                   static_cast<unsigned long>(total));
        MOP_Printf(context, RIFMOP_CLASS, "     In Use: %10lu\n",
                   static_cast<unsigned long>(in_use));
        MOP_Printf(context, RIFMOP_CLASS, "   Max Used: %10lu\n",
                   static_cast<unsigned long>(RIF_MaxUsedGet()));
        return 0;
    });
}

// All three nodes need expert access.
constexpr u8 RIFMOP_EXPERT = MOP_ACCESS_EXPERT;

// clang-format off
const MopCmdNode RIFMOP_Commands[] = {
    MOP_KEY(1, "rif", RIFMOP_EXPERT, nullptr, "RCON interface commands"),
    MOP_KEY(2,   "ver", RIFMOP_EXPERT, RIFMOP_Version, "Display version information"),
    MOP_KEY(2,   "res", RIFMOP_EXPERT, RIFMOP_Resources, "Display resources"),
};
// clang-format on

} // namespace

// The size passed is the table's size in bytes, not its entry count.
void RIFMOP_CommandsRegister() {
    MOP_NodesRegister(RIFMOP_Commands, sizeof RIFMOP_Commands);
}
