// This product's "gc" console commands: the printout of the stored geometric
// corrections and the reset of the pin locations and sub-scan size maxima.

#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/prm/prm.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpc/mpcctp_gc_private.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 MPCCTPGC_CLASS = 2;
constexpr u16 MPCCTPGC_DISPLAY_TIMEOUT = 5;
constexpr u16 MPCCTPGC_QUESTION_SECONDS = 10;

// Rows of the track profile printout.
constexpr u16 MPCCTPGC_PER_ROW = 5;

// Prints the track profile under a header naming the bin size. When the profile pointer is null or
// all 42 bins are 0, it prints one summary line instead of the table. The asterisk footnote
// printed at the end belongs to the settings table that MPCCTPGC_ParametersPrint prints just
// before this.
void MPCCTPGC_TrackProfilePrint(MopCmdContext context) {
    const MPCGC_Data* gc = MPCGC_DataGet();
    MOP_Printf(context, MPCCTPGC_CLASS,
               "\nTrack profile (zone size = %y %s): ", static_cast<long>(MPCGC_TRACK_BIN_MICRONS),
               "mm");
    bool all_zero = true;
    // The null check sits in the loop condition, so a null profile leaves all_zero true. The else
    // branch, which indexes the profile without a check, is then never reached.
    for (u16 i = 0; gc->track_profile != nullptr && i < MPCCTPGC_TRACK_BINS; ++i) {
        all_zero = all_zero && gc->track_profile[i] == 0;
    }
    if (all_zero) {
        MOP_Printf(context, MPCCTPGC_CLASS, "All track profile values set to 0.\n");
    } else {
        MOP_Printf(context, MPCCTPGC_CLASS, "\n");
        for (u16 i = 0; i < MPCCTPGC_TRACK_BINS; ++i) {
            // Each row starts with the 1-based number of its first bin. For example, i = 0 prints
            // "01", i = 5 prints "06" and i = 40 prints "41".
            if (i % MPCCTPGC_PER_ROW == 0) {
                MOP_Printf(context, MPCCTPGC_CLASS,
                           "   %02u:         ", static_cast<unsigned>(i + 1));
            }
            MOP_Printf(context, MPCCTPGC_CLASS, "%-8ld", static_cast<long>(gc->track_profile[i]));
            // A row ends after every fifth value and after the last bin. With 42 bins the final
            // row holds only bins 41 and 42.
            if (i % MPCCTPGC_PER_ROW == MPCCTPGC_PER_ROW - 1 || i == MPCCTPGC_TRACK_BINS - 1) {
                MOP_Printf(context, MPCCTPGC_CLASS, "    %s\n", "microns");
            }
        }
    }
    // The footnote refers to the starred columns of the dual or single table printed before the
    // profile.
    MOP_Printf(context, MPCCTPGC_CLASS, " \n");
    MOP_Printf(context, MPCCTPGC_CLASS,
               "* Note: Values marked with an asterisks are the same as for the \n");
    MOP_Printf(context, MPCCTPGC_CLASS,
               "        previous plate size and cannot be modified.             \n \n");
}

// Prints five columns by pin pair: three on the home side and two on the away side. A value with
// one stored copy is repeated with an asterisk in the columns it also serves. The dual-head option
// adds the master/slave heading and the mshiftslave and headspacing rows, and it splits sshift by
// head. Without that option, sshift[0] fills all five columns.
void MPCCTPGC_DualPrint(MopCmdContext context, const MPCCTPGC_Stored& s, const MPCGC_Data& gc) {
    u8 dual_head = 0;
    // If the option read fails, dual_head stays 0 and the single-head rows are printed.
    PRD_OptionGet(PRD_OPT_DUAL_HEAD, &dual_head);
    s32 slave_shift = 0;
    s32 spacing = 0;
    // These two values come from the parameter store on each print, not from MPCCTPGC_Stored. Both
    // start at 0 before the reads.
    PRM_ParameterGet(MPCCTPGC_KEY_MSHIFT_SLAVE, &slave_shift, sizeof slave_shift);
    PRM_ParameterGet(MPCCTPGC_KEY_HEAD_SPACING, &spacing, sizeof spacing);
    // The arguments are forwarded to the variadic MOP_Printf unchanged. Each value must therefore
    // already have the type its conversion expects (int for %d, long for %ld), which is why the
    // rows below cast.
    const auto p = [context](const char* format, auto... values) {
        MOP_Printf(context, MPCCTPGC_CLASS, format, values...);
    };
    const int m1 = s.mscale[0];
    const int m2 = s.mscale[1];
    const long s1 = s.sshift[0];
    const long s2 = s.sshift[1];
    const int ss = gc.subscan_scale;
    const int oa = gc.ortho_adjust;
    p("\nCurrent GC NVS parameter settings:\n\n");
    p("               Home Side/Single Plate         Away Side\n");
    if (dual_head != 0) {
        p("                      (Master)                 (Slave)\n");
    }
    p("              ------------------------      -------------\n");
    p("pins:         2-3       1-3       3-4       4-5       4-6\n");
    p("              ---       ---       ---       ---       ---\n");
    // mscale[0] (plate 0) fills the three home columns, and mscale[1] (plate 1) fills the two away
    // columns.
    p("mscale:       %-8d *%-8d *%-8d  %-8d *%-8d %s\n", m1, m1, m1, m2, m2, "ppm");
    // mshift[3] is printed twice because mshift index 4 covers both 4-5 and 4-6, as the mapping at
    // the end shows.
    p("mshift:       %-8ld  %-8ld  %-8ld  %-8ld *%-8ld %s\n", long{s.mshift[0]}, long{s.mshift[1]},
      long{s.mshift[2]}, long{s.mshift[3]}, long{s.mshift[3]}, "microns");
    if (dual_head != 0) {
        p("mshiftslave:                                %-8ld           %s\n", long{slave_shift},
          "microns");
    }
    p("sscale:       %-8d *%-8d *%-8d *%-8d *%-8d %s\n", ss, ss, ss, ss, ss, "ppm");
    if (dual_head != 0) {
        // sshift[0] (head 0) fills the home columns, and sshift[1] (head 1) fills the away
        // columns.
        p("sshift:       %-8ld *%-8ld *%-8ld  %-8ld *%-8ld %s\n", s1, s1, s1, s2, s2, "microns");
        p("headspacing:                                %-8ld           %s\n", long{spacing},
          "microns");
    } else {
        p("sshift:       %-8ld *%-8ld *%-8ld *%-8ld *%-8ld %s\n", s1, s1, s1, s1, s1, "microns");
    }
    p("orthoadjust:  %-8d *%-8d *%-8d *%-8d *%-8d %s\n", oa, oa, oa, oa, oa, "uradians");
    p("rotation:     %-8d  %-8d  %-8d  %-8d  %-8d %s\n", int{s.rotation[0]}, int{s.rotation[1]},
      int{s.rotation[2]}, int{s.rotation[3]}, int{s.rotation[4]}, "uradians");
    p("p. rot. adj:  %-8d  %-8d  %-8d  %-8d  %-8d %s\n", int{s.portrait_adjust[0]},
      int{s.portrait_adjust[1]}, int{s.portrait_adjust[2]}, int{s.portrait_adjust[3]},
      int{s.portrait_adjust[4]}, "uradians");
    // Both sscan_max entries appear on each side, with the 3-4 column left blank.
    p("sscansizemax: %-8d  %-8d            %-8d  %-8d %s\n", int{s.sscan_max[0]},
      int{s.sscan_max[1]}, int{s.sscan_max[0]}, int{s.sscan_max[1]}, "mm");
    p(" \n");
    p("\npins:          1        2        3        4        5        6\n");
    p("              ---      ---      ---      ---      ---      ---\n");
    p("pinloc:       %-4d     %-4d     %-4d     %-4d     %-4d     %-4d    %s\n", int{s.pinloc[0]},
      int{s.pinloc[1]}, int{s.pinloc[2]}, int{s.pinloc[3]}, int{s.pinloc[4]}, int{s.pinloc[5]},
      "mm");
    p(" \n");
    p("\ndrum midpoint: %u mm\n", unsigned{gc.drum_midpoint});
    p(" \n");
    p("\nmax portrait rotation: %d urad\n", int{s.max_portrait_rotation});
    p(" \n");
    // The mapping indexes are 1-based. Index 1 is rotation[0], so index 5 is rotation[4].
    p("Rotation mapping (index [pins]): %u [2-3]\n", 1u);
    p("                                 %u [1-3]\n", 2u);
    p("                                 %u [3-4]\n", 3u);
    p("                                 %u [4-5]\n", 4u);
    p("                                 %u [4-6]\n", 5u);
    p(" \n");
    p("Mshift mapping (index [pins]):   %u [2-3]\n", 1u);
    p("                                 %u [1-3]\n", 2u);
    p("                                 %u [3-4]\n", 3u);
    p("                                 %u [4-5] and [4-6]\n", 4u);
}

// Prints the single-plate layout with three columns (2-3, 1-3, 1-4). It uses only the leading
// array entries: mscale[0], mshift[0..1], rotation[0..2] and pinloc[0..3]. It prints no portrait
// rotation adjustment row.
void MPCCTPGC_SinglePrint(MopCmdContext context, const MPCCTPGC_Stored& s, const MPCGC_Data& gc) {
    const auto p = [context](const char* format, auto... values) {
        MOP_Printf(context, MPCCTPGC_CLASS, format, values...);
    };
    const int m1 = s.mscale[0];
    const long s1 = s.sshift[0];
    const int ss = gc.subscan_scale;
    const int oa = gc.ortho_adjust;
    p("\nCurrent GC NVS parameter settings:\n\n");
    p("                    Single Plate      \n");
    p("              ------------------------\n");
    p("pins:         2-3       1-3       1-4   \n");
    p("              ---       ---       ---   \n");
    p("mscale:       %-8d *%-8d *%-8d %s\n", m1, m1, m1, "ppm");
    // mshift[1] is printed twice because index 2 covers both 1-3 and 1-4.
    p("mshift:       %-8ld  %-8ld *%-8ld %s\n", long{s.mshift[0]}, long{s.mshift[1]},
      long{s.mshift[1]}, "microns");
    p("sscale:       %-8d *%-8d *%-8d %s\n", ss, ss, ss, "ppm");
    p("sshift:       %-8ld *%-8ld *%-8ld %s\n", s1, s1, s1, "microns");
    p("orthoadjust:  %-8d *%-8d *%-8d %s\n", oa, oa, oa, "uradians");
    p("rotation:     %-8d  %-8d  %-8d %s\n", int{s.rotation[0]}, int{s.rotation[1]},
      int{s.rotation[2]}, "uradians");
    p("sscansizemax: %-8d  %-8d           %s\n", int{s.sscan_max[0]}, int{s.sscan_max[1]}, "mm");
    p(" \n");
    p("\npins:          1        2        3        4\n");
    p("              ---      ---      ---      ---\n");
    p("pinloc:       %-4d     %-4d     %-4d     %-4d    %s\n", int{s.pinloc[0]}, int{s.pinloc[1]},
      int{s.pinloc[2]}, int{s.pinloc[3]}, "mm");
    p("\n");
    p("\ndrum midpoint: %u mm\n", unsigned{gc.drum_midpoint});
    p(" \n");
    p("\nmax portrait rotation: %d urad\n", int{s.max_portrait_rotation});
    p(" \n");
    p("\nRotation mapping (index [pins]): %u [2-3]\n", 1u);
    p("                                 %u [1-3]\n", 2u);
    p("                                 %u [1-4]\n", 3u);
    p(" \n");
    p("\nMshift mapping (index [pins]):   %u [2-3]\n", 1u);
    p("                                 %u [1-3] and [1-4]\n", 2u);
}

// Always completes the command with status 0, since the printout returns no status.
u16 MPCCTPGC_Display(MopCmdContext context) {
    MOP_CommandBegin(context, "gc", MPCCTPGC_DISPLAY_TIMEOUT, 0);
    MPCCTPGC_ParametersPrint(context);
    return MOP_CommandComplete(context, 0);
}

// On a yes answer, writes the pin location defaults first. The scan size maxima are written only
// if that first step returned 0. Any other answer writes nothing and completes with 0. The first
// nonzero status is the one passed to MOP_CommandComplete.
u16 MPCCTPGC_Init(MopCmdContext context) {
    MOP_CommandBegin(context, "gc init", 30, 0);
    const u8 yes = MON_YesNoPrompt("This will set the \"gc PinLoc\" and \"gc ScanSizeMax\" "
                                   "parameters to defaults.\nDo you want to continue?",
                                   0, MPCCTPGC_QUESTION_SECONDS, 1);
    u16 status = 0;
    if (yes != 0) {
        status = MPCCTPGC_PinLocDefaultsSet();
        // After a pin location failure the maxima are left untouched, so the two groups can end up
        // out of step.
        if (status == 0) {
            status = MPCCTPGC_ScanSizeMaxDefaultsSet();
        }
    }
    return MOP_CommandComplete(context, status);
}

// clang-format off
constexpr MopCmdNode MPCCTPGC_Commands[] = {
    MOP_KEY(1, "gc", MOP_ACCESS_FIELD, MPCCTPGC_Display, "Display current gc settings"),
    MOP_KEY(2,   "init", MOP_ACCESS_EXPERT, MPCCTPGC_Init, "Set GC parameters to default values"),
};
// clang-format on

} // namespace

// Picks the layout by the dual-plate option. The dual layout then checks the dual-head option
// itself. A failed option read leaves dual at 0 and selects the single layout. The track profile
// follows either layout.
void MPCCTPGC_ParametersPrint(u32 context) {
    u8 dual = 0;
    PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    if (dual != 0) {
        MPCCTPGC_DualPrint(context, MPCCTPGC_StoredGet(), *MPCGC_DataGet());
    } else {
        MPCCTPGC_SinglePrint(context, MPCCTPGC_StoredGet(), *MPCGC_DataGet());
    }
    MOP_Printf(context, MPCCTPGC_CLASS, " \n");
    MPCCTPGC_TrackProfilePrint(context);
}

u16 MPCCTPGC_CommandsRegister() {
    // The table's size is passed in bytes, not as a count of its nodes.
    MOP_NodesRegister(MPCCTPGC_Commands, sizeof MPCCTPGC_Commands);
    return 0;
}
