// The statistics task "STATSK": formats and sends the reports, samples the
// analog sensors about once a second and flushes their summaries.

#include <cstdio>
#include <cstring>
#include <span>

#include "board/mce/mce.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"
#include "workstation/rif/rif.h"

namespace {

// Bytes available for the value entries of one report, after its 3-byte head.
constexpr u16 STATASK_VALUES_MAX = 244;
constexpr u32 STATASK_SAMPLE_MS = 1000;
constexpr u32 STATASK_FLUSH_MS = 5000;
// Kernel ticks that STA_Task waits for a command. Each timeout is the chance to sample the
// sensors.
constexpr s32 STATASK_WAIT_TICKS = 2;

// The text of value `i` of the report.
void STATASK_ValueText(const StaNode* node, const void* values, u16 i, char* text, u32 size) {
    const StaStatisticDef& def = *node->def;
    // A text statistic's values are one string, so every index i yields the same text.
    if (def.type == STA_TEXT) {
        std::snprintf(text, size, "%s", static_cast<const char*>(values));
        return;
    }
    s32 value = 0;
    // Other types read value i as a 4-byte s32 at offset 4·i. memcpy avoids any alignment demand
    // on `values`.
    std::memcpy(&value, static_cast<const u8*>(values) + 4u * i, sizeof value);
    if (def.type == STA_TIME) {
        const u32 ms = static_cast<u32>(value);
        // Formats milliseconds as hours:minutes:seconds.millis; for example, 3723004 ms prints
        // "1:02:03.004".
        std::snprintf(text, size, "%lu:%02lu:%02lu.%03lu", static_cast<unsigned long>(ms / 3600000),
                      static_cast<unsigned long>(ms / 60000 % 60),
                      static_cast<unsigned long>(ms / 1000 % 60),
                      static_cast<unsigned long>(ms % 1000));
    } else if (def.type == STA_VALUE && def.units != nullptr) {
        std::snprintf(text, size, "%ld %s", static_cast<long>(value), def.units);
    } else {
        std::snprintf(text, size, "%ld", static_cast<long>(value));
    }
}

// Reports `count` values of a sensor's summary.
void STATASK_SensorReport(StaSensorSlot& slot) {
    // Sends the integer average (sum divided by count, truncated), the minimum and the maximum.
    // The count is then reset, so the next sample reseeds the summary. Both callers only get here
    // with count above 0.
    const s32 values[3] = {slot.sum / slot.count, slot.minimum, slot.maximum};
    STA_EventReport(slot.node, values);
    slot.count = 0;
}

} // namespace

u16 STA_ReportFormat(const StaNode* node, const void* values, u8* data, u16* length) {
    // Report head: the id as two big-endian bytes, then the low byte of the value count.
    data[0] = static_cast<u8>(node->def->id >> 8);
    data[1] = static_cast<u8>(node->def->id);
    data[2] = static_cast<u8>(node->count);
    u16 used = 0;
    for (u16 i = 0; i < node->count; ++i) {
        // Each value needs a 3-byte entry head: the type index as two big-endian bytes and a
        // length byte. A value that cannot fit even its head fails the whole report.
        if (used + 3u >= STATASK_VALUES_MAX) {
            return STA_BAD_PARAMETER;
        }
        char text[256];
        STATASK_ValueText(node, values, i, text, sizeof text);
        u16 size = static_cast<u16>(std::strlen(text));
        const u16 room = static_cast<u16>(STATASK_VALUES_MAX - used - 3);
        // Truncates the text to the remaining room. For example, with used at 230, room is 11, so
        // a 15-character text is cut to 11 and used reaches 244; any further value then fails the
        // check above.
        size = size < room ? size : room;
        u8* value = data + 3 + used;
        value[0] = static_cast<u8>(node->types[i] >> 8);
        value[1] = static_cast<u8>(node->types[i]);
        value[2] = static_cast<u8>(size);
        std::memcpy(value + 3, text, size);
        used = static_cast<u16>(used + 3 + size);
    }
    *length = static_cast<u16>(3 + used);
    return 0;
}

void STA_EventReport(const StaNode* node, const void* values) {
    if (!g_sta.enabled) {
        return;
    }
    void* buffer = nullptr;
    // When no message buffer is available, the report is dropped silently.
    if (RIF_MsgMAlloc(&buffer) != 0 || buffer == nullptr) {
        return;
    }
    u16 length = 0;
    // The report is written after RIF_BUFFER_HEADER_BYTES, leaving the buffer's header area
    // untouched.
    const u16 status =
        STA_ReportFormat(node, values, static_cast<u8*>(buffer) + RIF_BUFFER_HEADER_BYTES, &length);
    if (status != 0) {
        VBS_Printf(STA_EXPERT, "Statistic ID=%lu report FAILED with status=%lu\n",
                   static_cast<unsigned long>(node->def->id), static_cast<unsigned long>(status));
        RIF_MsgMFree(buffer);
        return;
    }
    VBS_Printf(STA_DEBUG, "Statistic event report, ID=%lu\n",
               static_cast<unsigned long>(node->def->id));
    // Without a hook, the buffer is freed here. With one, the buffer is handed to the hook and not
    // freed in this function.
    if (g_sta.hook == nullptr) {
        RIF_MsgMFree(buffer);
        return;
    }
    g_sta.hook(STA_REPORT_CODE, buffer, length);
}

void STA_SensorsSample() {
    for (StaSensorSlot& slot : std::span(g_sta.sensors, STA_SENSOR_SLOTS)) {
        if (slot.node == nullptr) {
            continue;
        }
        const auto value = static_cast<s32>(IOS_GroupValueRead(slot.group));
        // The first sample of a summary seeds sum, minimum and maximum. After seeding, a value
        // cannot be both below the minimum and above the maximum, so else-if is enough.
        if (slot.count == 0) {
            slot.sum = value;
            slot.minimum = value;
            slot.maximum = value;
        } else {
            slot.sum += value;
            if (value < slot.minimum) {
                slot.minimum = value;
            } else if (value > slot.maximum) {
                slot.maximum = value;
            }
        }
        // The period counts samples. A period of 60 reports a summary of 60 samples, about one a
        // minute at the task's sampling rate; a period of 0 or 1 reports every sample.
        if (++slot.count >= slot.node->def->period) {
            STATASK_SensorReport(slot);
        }
    }
}

void STA_SensorsFlush() {
    const u32 now = MCE_TimeUsecGet();
    // Runs only when more than STATASK_FLUSH_MS has elapsed since the last flush, as
    // MCE_TimeElapsedCompute reports it. Calls that come sooner do nothing.
    if (MCE_TimeElapsedCompute(g_sta.last_flush_usec, now, true) <= STATASK_FLUSH_MS) {
        return;
    }
    for (StaSensorSlot& slot : std::span(g_sta.sensors, STA_SENSOR_SLOTS)) {
        // Flushes partial summaries, so sensors whose period has not been reached still report
        // what they have gathered.
        if (slot.node != nullptr && slot.count > 0) {
            STATASK_SensorReport(slot);
        }
    }
    // The flush time is updated only after a flush runs, so skipped calls do not push the next
    // flush later.
    g_sta.last_flush_usec = now;
}

void STA_Task(UNSIGNED, VOID*) {
    // The timer is enabled only once the task runs, so timer activity cannot begin before the task
    // can receive commands.
    NU_Control_Timer(&g_sta.timer, NU_ENABLE_TIMER);
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        const u16 status =
            MSG_CheckForCmd(&cmd, &answer, &g_sta.queue, STA_SUBSYSTEM_ID, STATASK_WAIT_TICKS);
        // A receive timeout is the idle path. It samples the sensors when more than
        // STATASK_SAMPLE_MS has elapsed since the last sample, so sampling pauses while commands
        // keep arriving within each wait.
        if (status == MSG_ERR_CMD_QUEUE_TIMEOUT) {
            const u32 now = MCE_TimeUsecGet();
            if (MCE_TimeElapsedCompute(g_sta.last_sample_usec, now, true) > STATASK_SAMPLE_MS) {
                g_sta.last_sample_usec = now;
                STA_SensorsSample();
            }
            continue;
        }
        // Any other receive error is logged and the loop keeps waiting. The task never exits.
        if (status != 0) {
            VBS_Printf(STA_SERVICE, "%s: waiting for message! Error code = %lu\n", "Error",
                       static_cast<unsigned long>(status));
            continue;
        }
        if (answer != nullptr) {
            // The task acts only on commands; any answer it receives is released unused.
            MSG_Release(answer);
        }
        if (cmd == nullptr) {
            continue;
        }
        u16 code = 0;
        MSG_CmdCodeGet(cmd, &code);
        if (code == STA_CMD_UPDATE) {
            // Parameter 0 carries the node and parameter 1 the MsgString record, both as uword
            // values. The string is released once the report has been built from it.
            uword node = 0;
            uword record = 0;
            MSG_CmdParamGet(cmd, 0, &node);
            MSG_CmdParamGet(cmd, 1, &record);
            auto* text = reinterpret_cast<MsgString*>(record);
            STA_EventReport(reinterpret_cast<const StaNode*>(node), text->text);
            MSG_ReleaseString(text);
        } else if (code == STA_CMD_FLUSH) {
            STA_SensorsFlush();
        }
        // Every received command is released here, including codes the task does not handle.
        MSG_Release(cmd);
    }
}
