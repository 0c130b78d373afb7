// A protocol-1 head online for the core's tests: the scripted protocol-1
// head brought up in mode Binary with the protocol negotiation (the baud
// rate stays at 9600), or served on a link the test opens itself in
// protocol 1 while the core simulates a head of some type. Completions are
// recorded as for protocol 0 (ehi_p0_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"
#include "support/scripted_p1_head.h"

namespace ehi_p1 {

using scripted_head::Be16;
using scripted_head::Be32;
using scripted_head::Head;
using scripted_head::P1Head;

inline void BaudOff() {
    const u32 baud = 9600;
    PRM_ParameterSet(EHI_KEY_BAUD, &baud, sizeof baud);
}

// Boots with the head on the port and brings it online in `protocol`; what
// the bring-up sent and printed is dropped.
inline void BringUp(Head& head, P1Head& p1, u16 protocol = 1) {
    p1.p0.offer = protocol;
    p1.Attach(head);
    ehi_test::Boot(&head, BaudOff);
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_BINARY, EHI_TYPE_NONE));
    p1.p0.StartUp();
    ASSERT_TRUE(head.RunUntil(ehi_p0::Online, ehi_test::kBringUpTicks)) << console_test::Output();
    ASSERT_EQ(protocol, EHI_ProtocolGet());
    head.Run(2);
    p1.requests.clear();
    ehi_p0::Reset();
    console_test::Output();
}

// The link opened by the test in protocol 1 with the protocol-1
// dispatchers, while the core simulates a head of `type`: the replies are
// mapped for that type.
inline void LinkOpen(Head& head, P1Head& p1, u32 type) {
    p1.AttachSwitched(head);
    ehi_test::Boot(&head);
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_SIMULATE, type));
    ASSERT_EQ(0, ehi_test::Call([] {
                  return EHITRAN_Open(
                      scripted_head::PORT, 9600, 1, 1, [] {}, [](u16) {}, EHIUNS1_Dispatch,
                      EHIRSP1_ReplyDispatch);
              }));
    ehi_p0::Reset();
    console_test::Output();
}

} // namespace ehi_p1
