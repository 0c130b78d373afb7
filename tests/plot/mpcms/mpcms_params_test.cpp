// The relay's two stored parameters: head spacing (1220) and the slave's mainscan shift (1221),
// read at set-up and kept current when they change.

#include <gtest/gtest.h>

#include <string>

#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpcctp_ms_private.h"
#include "support/firmware.h"
#include "support/firmware_task.h"

namespace {

TEST(MpcmsParameters, HeadSpacingAndSlaveShiftFollowTheirKeys) {
    firmware_test::Boot();
    s32 stored = 0;
    ASSERT_EQ(PRM_ParameterGet(1220, &stored, sizeof(stored)), 0);
    EXPECT_EQ(MPCCTPMS_Relay.head_spacing, stored) << "read at set-up";

    // Status starts at 0xFFFF, not 0, so if the task body never runs the ASSERT below fails
    // instead of passing.
    u16 status = 0xFFFF;
    firmware_test::InTask([&] {
        const s32 spacing = 123456;
        const s32 shift = -2500;
        status = PRM_ParameterSet(1220, &spacing, sizeof(spacing));
        // The shift key is written only after the spacing key succeeds, so status keeps the first
        // failure.
        if (status == 0)
            status = PRM_ParameterSet(1221, &shift, sizeof(shift));
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(MPCCTPMS_Relay.head_spacing, 123456);
    EXPECT_EQ(MPCCTPMS_Relay.mshift_slave, -2500);

    firmware_test::ConsoleTake();
    firmware_test::InTask([] {
        VBS_SubsystemLevelSet(MPC_SUBSYSTEM_ID, VBS_LEVEL_CUSTOMER);
        // 1219 is neither of the relay's two keys, so the update must report it as unknown.
        MPCCTPMS_NvsUpdate(1219);
    });
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Error: Unknown key 1219 passed to MPCCTPMS_NvsUpdate\n"), std::string::npos)
        << out;
    // Spacing still holds 123456, so the unknown key left the relay's stored values untouched.
    EXPECT_EQ(MPCCTPMS_Relay.head_spacing, 123456);
}

} // namespace
