// The scan: every tick the timer routine releases the scan task, which
// refreshes each due local group through its accessor, reports changed
// inputs to the event groups that asked for them and keeps the timing.

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "board/mce/mce.h"

namespace {

// Every serial link of the scanner runs at this rate.
constexpr u32 IOSSCAN_SERIAL_BAUD = 9600;

void IOSSCAN_GroupScan(const IosGroupRecord& g, IosGroupState& s) {
    switch (g.type) {
    case IOS_DIGITAL_OUTPUT: {
        u32 level = s.image ^ s.polarity;
        g.local(&level);
        break;
    }
    case IOS_DIGITAL_INPUT: {
        u32 raw = 0;
        g.local(&raw);
        const u32 value = raw ^ s.polarity;
        s.changed = value ^ s.image;
        s.image = value;
        break;
    }
    case IOS_ANALOG_INPUT_ALT:
    case IOS_ANALOG_INPUT:
        // The image is the state record's first word.
        g.local(&s.image);
        break;
    default:
        break;
    }
}

// Sets the flags of every event whose point changed in `bits_of(group)`.
template <class Bits> void IOSSCAN_EventsNotify(Bits bits_of) {
    for (IosInputEvent* e = g_ios.events; e != nullptr; e = e->next) {
        if ((IosPointTable[e->point].mask & bits_of(g_ios.group_states[e->group])) != 0) {
            NU_Set_Events(e->event_group, e->flags, NU_OR);
        }
    }
}

} // namespace

void IOS_ScanPass() {
    for (u16 i = 0; i < g_ios.groups; ++i) {
        const IosGroupRecord& g = IosGroupTable[i];
        IosGroupState& s = g_ios.group_states[i];
        if (IOSAPI_GroupIsSerial(g)) {
            continue;
        }
        if (s.countdown != 0) {
            --s.countdown;
            continue;
        }
        s.countdown = s.reload;
        if (s.present != 0 && g.local != nullptr) {
            IOSSCAN_GroupScan(g, s);
        }
    }
    for (u16 i = 0; i < g_ios.groups; ++i) {
        g_ios.group_states[i].reported = g_ios.group_states[i].changed;
    }
    IOSSCAN_EventsNotify([](const IosGroupState& s) { return s.reported; });
    for (u16 i = 0; i < g_ios.groups; ++i) {
        IosGroupState& s = g_ios.group_states[i];
        s.changed &= ~s.reported;
    }
}

void IOS_TimerExpire(UNSIGNED) {
    NU_Release_Semaphore(&g_ios.scan_semaphore);
    if (g_ios.serial_groups != 0) {
        NU_Release_Semaphore(&g_ios.serial_semaphore);
    }
}

void IOS_ScanTask(UNSIGNED, VOID*) {
    for (;;) {
        const u32 before_wait = MCE_TimeUsecGet();
        NU_Obtain_Semaphore(&g_ios.scan_semaphore, NU_SUSPEND);
        const u32 start = MCE_TimeUsecGet();
        IOS_ScanPass();
        const u32 end = MCE_TimeUsecGet();
        IosScanTimes& t = g_ios.times;
        t.holdoff = MCE_TimeElapsedCompute(before_wait, start, false);
        t.scan = MCE_TimeElapsedCompute(start, end, false);
        t.maximum = t.scan > t.maximum ? t.scan : t.maximum;
        t.average = (t.average * 31 + t.scan) >> 5;
        g_ios.values_ready = true;
    }
}

void IOS_SerialLinksOpen() {
    for (u16 i = 0; i < g_ios.groups; ++i) {
        const IosGroupRecord& g = IosGroupTable[i];
        if (!IOSAPI_GroupIsSerial(g)) {
            continue;
        }
        // An absent group's port was not registered (39108): its link stays
        // closed, and the transfer keeps no node.
        IosRemoteTransfer& t = g_ios.serial_transfers[g_ios.group_states[i].remote_index];
        SIF_SerialOpen(static_cast<UrtPortId>(g.remote->port), IOSSCAN_SERIAL_BAUD,
                       &t.message.node);
    }
}

// Serial groups are counted down only: no data moves over the links.
void IOS_SerialScanTask(UNSIGNED, VOID*) {
    IOS_SerialLinksOpen();
    for (;;) {
        NU_Obtain_Semaphore(&g_ios.serial_semaphore, NU_SUSPEND);
        for (u16 i = 0; i < g_ios.groups; ++i) {
            IosGroupState& s = g_ios.group_states[i];
            if (!IOSAPI_GroupIsSerial(IosGroupTable[i])) {
                continue;
            }
            s.countdown = s.countdown == 0 ? s.reload : s.countdown - 1;
        }
        IOSSCAN_EventsNotify([](const IosGroupState& s) { return s.changed; });
    }
}

void IOS_ScanTimesGet(IosScanTimes* times) {
    *times = g_ios.times;
}
