// The event log's area kept in a host file of the working directory, so that
// the log outlives the process as the memory it stands for outlives a
// restart.
//
// The file holds the area followed by the build identity of the program that
// wrote it: the area's event descriptors are addresses in that program, so a
// file of another build is not loaded and the log starts afresh. The file is
// rewritten whole through the host port's atomic replace, so a kill at any
// moment leaves the old contents or the new ones. Events can come fast, so a
// change does not write the file itself: it arms a one-shot timer and the
// area is written a second later with every change made meanwhile, and once
// more when the firmware ends (UTL_LogSave).

#include <cstring>
#include <vector>

#include "framework/utl/utl.h"
#include "framework/utl/utl_private.h"
#include "host/build_id.h"
#include "host/files.h"
#include "host/kernel.h"

namespace {

constexpr UNSIGNED UTLLOGFILE_DELAY_TICKS = 20; // one second
constexpr u32 UTLLOGFILE_ID_BYTES = 32;

struct UtlLogFile {
    const char* file; // none: the log is not kept in a file
    const u8* area;
    u32 bytes;
    std::vector<u8> image; // the area and the build identity, as written
    bool dirty;
    bool armed;
    bool timer_created;
    NU_TIMER timer;
};

UtlLogFile g_file;

void UTLLOGFILE_Expire(UNSIGNED) {
    g_file.armed = false;
    UTL_LogSave();
}

} // namespace

void UTL_LogFileAttach(const char* file, void* area, u32 bytes) {
    g_file.file = file;
    g_file.area = static_cast<const u8*>(area);
    g_file.bytes = bytes;
    g_file.image.assign(bytes + UTLLOGFILE_ID_BYTES, 0);
    HOST_BuildIdGet(g_file.image.data() + bytes, UTLLOGFILE_ID_BYTES);
    g_file.dirty = false;
    g_file.armed = false;
    std::vector<u8> data;
    if (HOST_FileLoad(file, data) == HOST_FILE_OK && data.size() == g_file.image.size() &&
        std::memcmp(data.data() + bytes, g_file.image.data() + bytes, UTLLOGFILE_ID_BYTES) == 0) {
        std::memcpy(area, data.data(), bytes);
    }
    if (!g_file.timer_created) {
        g_file.timer_created = true;
        NU_Create_Timer(&g_file.timer, "UTLLOG", UTLLOGFILE_Expire, 0, UTLLOGFILE_DELAY_TICKS, 0,
                        NU_DISABLE_TIMER);
    }
}

void UTLLOG_Changed() {
    if (g_file.file == nullptr) {
        return;
    }
    g_file.dirty = true;
    if (!g_file.armed) {
        g_file.armed = true;
        NU_Control_Timer(&g_file.timer, NU_DISABLE_TIMER);
        NU_Reset_Timer(&g_file.timer, UTLLOGFILE_Expire, UTLLOGFILE_DELAY_TICKS, 0,
                       NU_ENABLE_TIMER);
    }
}

void UTL_LogSave() {
    if (g_file.file == nullptr || !g_file.dirty) {
        return;
    }
    g_file.dirty = false;
    std::memcpy(g_file.image.data(), g_file.area, g_file.bytes);
    if (HOST_FileSave(g_file.file, g_file.image.data(), g_file.image.size()) != HOST_FILE_OK) {
        g_file.dirty = true; // the next change or the end tries again
    }
}
