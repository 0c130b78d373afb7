// The scan task "SSTTSK": a full evaluation once IOS has values, then one
// pass per event (input classes, and the timer's periodic bit).

#include "board/mce/mce.h"
#include "framework/hlt/hlt.h"
#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"

namespace {

// Event bit set by the timer. Bits 0 to 30 stand for input classes.
constexpr UNSIGNED SSTSCAN_TIMER_BIT = 0x80000000u;
// Flag i belongs to class i % 31, so class bit b scans flags b, b+31, b+62 and so on.
constexpr u16 SSTSCAN_CLASSES = 31;
// During the first full pass the task yields after every 50 flags.
constexpr u16 SSTSCAN_YIELD_EVERY = 50;
constexpr UNSIGNED SSTSCAN_WAIT_TICKS = 2;
// No latency sample is taken during the first 10 s after the task starts.
constexpr u32 SSTSCAN_LATENCY_QUIET_USEC = 10000000;
// A health report is sent at most once per 2 s of scanning.
constexpr u32 SSTSCAN_REPORT_USEC = 2000000;

void SSTSCAN_Report() {
    HLT_SubsystemReport(SST_SUBSYSTEM_ID, 0);
}

void SSTSCAN_MinMax(u32 sample, u32* minimum, u32* maximum) {
    if (sample < *minimum) {
        *minimum = sample;
    }
    if (sample > *maximum) {
        *maximum = sample;
    }
}

// Re-reads a flag and its bypass state; runs member evaluation on a change.
void SSTSCAN_FlagCheck(u16 flag) {
    const SST_FlagEntry& f = g_sst.flags[flag];
    const u32 value = SST_FlagInputRead(flag);
    const u8 mask = SST_FlagBypassGet(flag);
    if (value != f.last_value || mask != f.mask) {
        SST_FlagStatesUpdate(flag, value, mask);
    }
}

} // namespace

// When the count is about to wrap or the sum would pass 32 bits, the sum restarts at the current
// average with count 1, so all earlier history weighs as one sample. Example: average 500 gives
// sum 500 and count 1; adding 700 then gives sum 1200, count 2, average 600.
void SSTSCAN_AverageAdd(u32 sample, u32* sum, u32* count, u32* average) {
    if (*count == 0xFFFFFFFFu || static_cast<u64>(*sum) + sample > 0xFFFFFFFFu) {
        // Restart from the current average so the figure stays meaningful.
        *sum = *average;
        *count = 1;
    }
    *sum += sample;
    ++*count;
    *average = *sum / *count;
}

void SST_ScanFlags(UNSIGNED events) {
    for (u16 bit = 0; bit < SSTSCAN_CLASSES; ++bit) {
        if ((events & (1u << bit)) == 0) {
            continue;
        }
        for (u16 flag = bit; flag < g_sst.flag_count; flag += SSTSCAN_CLASSES) {
            const SST_FlagEntry& f = g_sst.flags[flag];
            // Class bits reach only enabled input flags; other kinds are checked through the
            // periodic chain.
            if (f.enabled != 0 && f.descriptor->kind == SST_KIND_INPUT) {
                SSTSCAN_FlagCheck(flag);
            }
        }
    }
    if ((events & SSTSCAN_TIMER_BIT) == 0) {
        return;
    }
    // Walks next_periodic from periodic_head until SST_NONE. Each timer event counts a flag's
    // countdown down; at 0 the flag is checked and the countdown reloaded with period / 2. Period
    // 10 gives a check every 5 timer events, and period 1 reloads 0, so that flag is checked on
    // every timer event.
    for (u16 flag = g_sst.periodic_head; flag != SST_NONE; flag = g_sst.flags[flag].next_periodic) {
        SST_FlagEntry& f = g_sst.flags[flag];
        if (f.enabled == 0 || f.member_count == 0) {
            continue;
        }
        if (f.countdown > 0) {
            --f.countdown;
        }
        if (f.countdown == 0) {
            SSTSCAN_FlagCheck(flag);
            f.countdown = f.descriptor->period / 2;
        }
    }
}

void SST_ScanTimerExpire(UNSIGNED) {
    // Only the first expiry since the task last consumed events is stamped, so latency is measured
    // from the oldest pending expiry.
    if (g_sst.stamp_pending == 0) {
        g_sst.stamp_usec = MCE_TimeUsecGet();
        g_sst.stamp_pending = 1;
    }
    NU_Set_Events(&g_sst.events, SSTSCAN_TIMER_BIT, NU_OR);
}

void SST_ScanTask(UNSIGNED, VOID*) {
    const u32 start = MCE_TimeUsecGet();
    // Waits while IOS reports its values not ready (nonzero) or hold is set, reporting health to
    // HLT on every 2-tick wait.
    while (IOS_ValuesReadyCheck() != 0 || g_sst.hold) {
        NU_Sleep(SSTSCAN_WAIT_TICKS);
        SSTSCAN_Report();
    }
    // One full evaluation of every enabled flag runs before the timer is enabled, so later change
    // detection compares against real readings.
    for (u16 flag = 0; flag < g_sst.flag_count; ++flag) {
        if (g_sst.flags[flag].enabled != 0) {
            SST_FlagStatesUpdate(flag, SST_FlagInputRead(flag), SST_FlagBypassGet(flag));
        }
        if ((flag + 1) % SSTSCAN_YIELD_EVERY == 0) {
            NU_Relinquish();
        }
    }
    NU_Control_Timer(&g_sst.timer, NU_ENABLE_TIMER);
    u32 last_report = MCE_TimeUsecGet();
    SST_ScanStatistics& s = g_sst.statistics;
    for (;;) {
        UNSIGNED events = 0;
        // Takes and clears every pending bit at once, so several classes and the timer bit are
        // handled in one pass.
        if (NU_Retrieve_Events(&g_sst.events, 0xFFFFFFFFu, NU_OR_CONSUME, &events, NU_SUSPEND) !=
            NU_SUCCESS) {
            continue;
        }
        const u32 now = MCE_TimeUsecGet();
        if (g_sst.stamp_pending != 0) {
            g_sst.stamp_pending = 0;
            if (now - start > SSTSCAN_LATENCY_QUIET_USEC) {
                // Latency runs from the expiry stamp to the moment the task woke with the events.
                const u32 latency = now - g_sst.stamp_usec;
                SSTSCAN_MinMax(latency, &s.latency_minimum, &s.latency_maximum);
                SSTSCAN_AverageAdd(latency, &g_sst.latency_sum, &g_sst.latency_count,
                                   &s.latency_average);
            }
        }
        // The semaphore keeps a pass from overlapping other holders of g_sst.semaphore.
        NU_Obtain_Semaphore(&g_sst.semaphore, NU_SUSPEND);
        SST_ScanFlags(events);
        NU_Release_Semaphore(&g_sst.semaphore);
        const u32 done = MCE_TimeUsecGet();
        SSTSCAN_MinMax(done - now, &s.scan_minimum, &s.scan_maximum);
        // Scan time covers only the locked pass. s.scans doubles as the running average's count.
        SSTSCAN_AverageAdd(done - now, &g_sst.scan_sum, &s.scans, &s.scan_average);
        if (done - last_report > SSTSCAN_REPORT_USEC) {
            SSTSCAN_Report();
            last_report = done;
        }
    }
}
