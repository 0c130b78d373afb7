// A plate imaged through the plot API of the booted firmware, as image
// control drives it: Init once, then a Plot answered state by state, every
// device simulated.

#include <gtest/gtest.h>

#include <string>

#include "framework/msg/msg.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_fixture.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "system/console_command.h"
#include "workstation/mic/mic.h"

namespace {

std::string g_heard; // the client states, and "error N" for a final error

MIC_ImageParams g_image_params = mpc_test::SmallImage();
MPC_ProgressRecord g_progress;

void Heard(const std::string& what) {
    g_heard += g_heard.empty() ? what : " " + what;
}

// Image control's side: the image parameters on 5101, media and data path
// ready on 5102, each answered from its own task.
void F_ImageControl(MsgRecord* msg, uword data) {
    u16 type = 0;
    u16 state = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_STATE) {
        MSG_StateGet(msg, &state);
        Heard(std::to_string(state));
    } else {
        Heard("error " + std::to_string(MSG_ErrorMessageToError(msg)));
    }
    if (data != 7) {
        Heard("(data " + std::to_string(data) + ")");
    }
    MSG_Release(msg);
    if (state == MPC_STATE_PARAMETERS_WANTED) {
        firmware_test::TaskWake(
            [] { MPC_EventProcess(1, MPC_EVENT_PLOT_PARAMETERS_READY, &g_image_params); });
    } else if (state == MPC_STATE_PLOT_INITIALIZED) {
        firmware_test::TaskWake([] {
            MPC_EventProcess(1, MPC_EVENT_MEDIA_READY, nullptr);
            MPC_EventProcess(1, MPC_EVENT_DATAPATH_READY, nullptr);
        });
    }
}

TEST(SystemPlot, InitThenAPlotRunToTheirEnd) {
    console_command::BootQuiet();

    static u16 s_status = 0xFFFF;
    firmware_test::InTask([] { s_status = MPC_InitSequenceStart(7, F_ImageControl); });
    EXPECT_EQ(s_status, 0);
    // The carriage is homed through its server first.
    for (int tick = 0; tick < 200 && g_heard != "5109 1"; ++tick) {
        firmware_test::Advance(1);
    }
    EXPECT_EQ(g_heard, "5109 1");

    g_heard.clear();
    firmware_test::InTask([] {
        const u8 master[] = {0, 1, 1, 0};
        MPC_HeadSelectionSet(1, master);
        s_status = MPC_PlotStart(1, &g_image_params, &g_progress, 7, F_ImageControl);
    });
    EXPECT_EQ(s_status, 0);
    for (int tick = 0; tick < 1200 && g_heard.find(" 1") == std::string::npos; ++tick) {
        firmware_test::Advance(1);
    }
    EXPECT_EQ(g_heard, "5101 5102 5103 5105 5106 1");
    EXPECT_EQ(g_progress.percent, 100);
}

} // namespace
