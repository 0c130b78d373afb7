// The "stg" console commands: erase a store, read, write and delete one
// record by key, list a store's records, show its status, and verify or
// optimize it on demand. The store is the third word: "flash", "ram"
// (battery-backed RAM) or "temp" (temporary RAM).

#include <iterator>

#include "framework/mop/mop.h"
#include "framework/stg/stg_private.h"
#include "framework/utl/utl.h"

namespace {

// Handlers here sit at the leaves of the node table registered by STGMOP_CommandsRegister. Most of
// them hand a lambda to STGMOP_Run, which names the command from its verb and store words and runs
// the lambda through MOP_CommandRun. Inside the lambda, STGMOP_Store maps the store word to a row
// of STGMOP_STORES. That row supplies both the type passed to the STG service and the texts
// printed about that store. Read, write and delete also turn the typed key into a record id
// through STGMOP_KeyId, and handlers return the STG status, with 0 meaning success.
constexpr u16 STGMOP_CLASS = 2;
// Passed as the timeout of each command run in this file, help included.
constexpr u16 STGMOP_TIMEOUT = 5;
// Largest record in bytes that read and list will fetch and write will build; read and list keep a
// stack array of this size.
constexpr u32 STGMOP_BUFFER = 256;
// Size of the hex dump line: 26 bytes at three characters each ("%02X ") make 78 characters, plus
// the terminator gives 79, which fits in 80.
constexpr u32 STGMOP_LINE_BYTES = 80;
// Bytes shown per dump line; together with STGMOP_LINE_BYTES it must satisfy 3 * n + 1 <= 80.
constexpr u32 STGMOP_BYTES_PER_LINE = 26;

// The texts of one store.
struct StgmopStore {
    // Compared without regard to case against the third command word, so it must match the level-3
    // keywords of the node table.
    const char* keyword;
    // Store type handed to the STG service calls and packed into record ids.
    u16 type;
    // Format with a single %s, which receives "OK\n" or "FAILED\n".
    const char* erase;
    const char* list_title;
    const char* list_rule;
    const char* status_title;
    // Format taking the status code as an unsigned number.
    const char* status_failure;
    // Inserted into the %s of the verify message.
    const char* verify_name;
    // Inserted into the %s of the optimize message.
    const char* optimize_name;
};

// One row per store, looked up by keyword; the first row also serves when no keyword matches.
constexpr StgmopStore STGMOP_STORES[] = {
    {"flash", STG_STORE_FLASH, "Erase Flash Nvs ... %s", "\nFlash NVS Directory\n",
     "-------------------\n", "FLASH NVS Status:\n",
     "\nFailure obtaining Flash NVS Status. Code: %u \n", "FLASH Nvs", "FLASH Nvs"},
    {"ram", STG_STORE_BBRAM, "Erase BBRam Nvs ... %s", "\nBBRam NVS Directory:\n",
     "-------------------\n", "\nBBRam NVS Status:\n",
     "\nFailure obtaining BBRam NVS Status. Code: %u \n", "BBRam Nvs", "BBRam Nvs"},
    {"temp", STG_STORE_TEMP, "Erase Ram Nvs ... %s", "\nTemp RAM VS Directory:\n",
     "----------------------\n", "\nRAM VS Status:\n",
     "\nFailure obtaining RAM VS Status. Code: %u \n", "Temp RAM vs", "Temp RAM Vs"},
};

// The store named by the command's third word.
const StgmopStore& STGMOP_Store() {
    // Token 3 is the node matched at level 3 of the table, the store word, e.g. "ram" in "stg read
    // ram 1203".
    const char* keyword = MOP_NodeKeyword(MOP_TokenNode(3));
    for (const StgmopStore& store : STGMOP_STORES) {
        if (UTL_StrCaseCompare(keyword, store.keyword) == 0) {
            return store;
        }
    }
    // Falls back to the flash row when the word matches no row.
    return STGMOP_STORES[0];
}

// Begins "stg <verb> <store>" (the name stays valid while the command runs),
// runs `work` and completes with its result.
u16 STGMOP_Run(MopCmdContext context, MopHandler work) {
    static char name[32];
    // The precisions cap the verb at 8 characters ("optimize") and the store at 5 ("flash"), so
    // the longest name, "stg optimize flash", takes 18 characters plus the terminator, well within
    // 32.
    UTL_Sprintf(name, "stg %.8s %.5s", MOP_NodeKeyword(MOP_TokenNode(2)), STGMOP_Store().keyword);
    return MOP_CommandRun(context, name, work, STGMOP_TIMEOUT);
}

// The record id of the typed key (subsystem = key / 100, index = key % 100).
u16 STGMOP_KeyId(MopCmdContext context, StgRecordId* id, u32* key) {
    uword value = 0;
    MOP_ArgGet("key", &value);
    *key = static_cast<u32>(value);
    // Example: key 1203 gives subsystem 12 and index 3; key 42 gives subsystem 0 and index 42.
    const u32 subsystem = *key / 100;
    // A subsystem above 0xFFFF is clamped rather than wrapped: key 7000000 gives 70000, which
    // becomes 0xFFFF. The index is always key % 100, so it is 0 to 99; STG_RecordIdMake decides
    // whether the pair is accepted.
    const u16 status =
        STG_RecordIdMake(id, subsystem > 0xFFFF ? 0xFFFF : static_cast<u16>(subsystem),
                         static_cast<u16>(*key % 100), STGMOP_Store().type);
    // A rejected key is reported here and its status returned, so callers stop before touching the
    // store.
    if (status != 0) {
        MOP_Printf(context, STGMOP_CLASS, "\nError in <KEY> input parameter: (range?) %lu\n",
                   static_cast<unsigned long>(*key));
    }
    return status;
}

u16 STGMOP_Help(MopCmdContext context) {
    // Help calls MOP_CommandRun directly because the bare "stg" command has no verb or store word
    // for STGMOP_Run to put in the name.
    return MOP_CommandRun(
        context, "stg",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, STGMOP_CLASS,
                       "STG subsystem commands:\n"
                       "stg erase    [flash|ram|temp]\n"
                       "stg read     [flash|ram|temp] <KEY>\n"
                       "stg write    [flash|ram|temp] <KEY> Data1 Data2 ...\n"
                       "stg delete   [flash|ram|temp] <KEY>\n"
                       "stg list     [flash|ram|temp]\n"
                       "stg status   [flash|ram|temp]\n"
                       "stg verify   [flash|ram|temp]\n"
                       "stg optimize [flash|ram|temp]\n");
            return 0;
        },
        STGMOP_TIMEOUT);
}

u16 STGMOP_Erase(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        const StgmopStore& store = STGMOP_Store();
        // The erase result is printed and then returned unchanged, so the command completes with
        // the same status.
        const u16 status = STG_StoreErase(store.type);
        MOP_Printf(context, STGMOP_CLASS, store.erase, status == 0 ? "OK\n" : "FAILED\n");
        return status;
    });
}

// The data, 26 bytes a line, through a line buffer from the system pool.
void STGMOP_DataPrint(MopCmdContext context, const u8* data, u16 length) {
    void* block = nullptr;
    // The line buffer comes from the pool rather than the stack; a failed allocation leaves block
    // null and prints an error instead of any data.
    UTL_BufferAlloc(&block, STGMOP_LINE_BYTES, 0);
    char* line = static_cast<char*>(block);
    if (line == nullptr) {
        MOP_Printf(context, STGMOP_CLASS,
                   "\nError: Failure allocating internal memory for print buffer\n");
        return;
    }
    // Example: 60 bytes print as lines of 26, 26 and 8 bytes; a length of 0 prints nothing.
    for (u32 first = 0; first < length; first += STGMOP_BYTES_PER_LINE) {
        // Each line restarts at the buffer start, and `at` advances by the characters UTL_Sprintf
        // reports, 3 per byte.
        char* at = line;
        for (u32 i = first; i < length && i < first + STGMOP_BYTES_PER_LINE; ++i) {
            at += UTL_Sprintf(at, "%02X ", static_cast<u32>(data[i]));
        }
        MOP_Printf(context, STGMOP_CLASS, "%s\n", line);
    }
    // The buffer goes back to the pool once every line has been printed.
    UTL_BufferFree(block);
}

// A record longer than the buffer is refused with an error rather than
// completing as if it had been read.
u16 STGMOP_Read(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        StgRecordId id = 0;
        u32 key = 0;
        // The size is fetched first, and STG_RecordRead is then asked for exactly that many bytes.
        u16 status = STGMOP_KeyId(context, &id, &key);
        u16 length = 0;
        if (status == 0) {
            status = STG_RecordSizeGet(id, &length);
        }
        if (status != 0) {
            return status;
        }
        if (length > STGMOP_BUFFER) {
            return MOP_Fail("Internal buffer too small to hold Key Data");
        }
        // Left uninitialized; only the first length bytes, which the read fills, are printed.
        u8 data[STGMOP_BUFFER];
        status = STG_RecordRead(id, data, length);
        if (status == 0) {
            MOP_Printf(context, STGMOP_CLASS, "\nKey %u successfully read from Nvs - Data:\n", key);
            STGMOP_DataPrint(context, data, length);
        }
        return status;
    });
}

// Every data item must fit a byte: a larger one is refused, not cut.
u16 STGMOP_Write(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        StgRecordId id = 0;
        u32 key = 0;
        const u16 status = STGMOP_KeyId(context, &id, &key);
        if (status != 0) {
            return status;
        }
        // count is the number of data items typed after the key; above 256 the surplus is reported
        // and dropped, so only the first 256 items are written.
        u32 count = MOP_ArgCount("data");
        if (count > STGMOP_BUFFER) {
            MOP_Printf(context, STGMOP_CLASS, "\nToo many data items. Max is %u items [bytes]\n",
                       STGMOP_BUFFER);
            count = STGMOP_BUFFER;
        }
        // Zero-filled, though only the first count bytes are passed to the write.
        u8 data[STGMOP_BUFFER] = {};
        for (u32 i = 0; i < count; ++i) {
            uword value = 0;
            // Items are fetched by position; the u16 cast is exact because count is at most 256
            // here.
            MOP_ArgGetN("data", &value, static_cast<u16>(i));
            if (value > 0xFF) {
                return MOP_Fail("Hexadecimal integer out of range");
            }
            data[i] = static_cast<u8>(value);
        }
        // The write status is returned as the command result; the success message prints only for
        // 0.
        const u16 written = STG_RecordWrite(id, data, static_cast<u16>(count));
        if (written == 0) {
            MOP_Printf(context, STGMOP_CLASS, "\nKey %d successfully written to nvs.\n", key);
        }
        return written;
    });
}

u16 STGMOP_Delete(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        StgRecordId id = 0;
        u32 key = 0;
        // A rejected key skips the delete and its status becomes the command result.
        u16 status = STGMOP_KeyId(context, &id, &key);
        if (status == 0) {
            status = STG_RecordDelete(id);
        }
        if (status == 0) {
            MOP_Printf(context, STGMOP_CLASS, "\nKey %u successfully deleted from Nvs.\n", key);
        }
        return status;
    });
}

// One listed record: its data, or a note; false when it could not be read.
bool STGMOP_ListRecord(MopCmdContext context, StgRecordId id, u16 length, bool first, u16* status) {
    // Each row starts with the key part of the id and the record size, each right-aligned in 5
    // columns.
    MOP_Printf(context, STGMOP_CLASS, "%5u %5u  ", static_cast<u32>(STG_IdKey(id)),
               static_cast<u32>(length));
    // A record too big for the buffer gets a note but returns true, so the listing goes on with
    // the next record.
    if (length > STGMOP_BUFFER) {
        MOP_Printf(context, STGMOP_CLASS, " ** data block too big to retrieve **\n");
        return true;
    }
    u8 data[STGMOP_BUFFER];
    *status = STG_RecordRead(id, data, length);
    // A failed read ends the listing: *status carries the code back to STGMOP_List, and `first`
    // selects the wording used when the very first record fails.
    if (*status != 0) {
        MOP_Printf(context, STGMOP_CLASS,
                   first ? " NVS is corrupt (%lu)\n" : " ** Nvs is corrupt **(%lu)\n",
                   static_cast<unsigned long>(*status));
        return false;
    }
    // Data goes on the same row as hex pairs with no separators.
    for (u32 i = 0; i < length; ++i) {
        MOP_Printf(context, STGMOP_CLASS, "%02X", static_cast<u32>(data[i]));
    }
    MOP_Printf(context, STGMOP_CLASS, "\n");
    return true;
}

u16 STGMOP_List(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        const StgmopStore& store = STGMOP_Store();
        MOP_Printf(context, STGMOP_CLASS, "%s", store.list_title);
        MOP_Printf(context, STGMOP_CLASS, "%s", store.list_rule);
        // The walk starts from an id that holds only the store type; each STG_DirectoryNext call
        // replaces id and length with those of the next record.
        StgRecordId id = store.type;
        u16 length = 0;
        u16 status = STG_DirectoryNext(&id, &length);
        // END_OF_STORE on the first call means the store has no records; this is shown as empty
        // and completes with success.
        if (status == STG_END_OF_STORE) {
            MOP_Printf(context, STGMOP_CLASS, "** empty **\n");
            return 0;
        }
        if (status != 0) {
            MOP_Printf(context, STGMOP_CLASS, "STG Directory (start) service failure (%lu)\n",
                       static_cast<unsigned long>(status));
            return status;
        }
        MOP_Printf(context, STGMOP_CLASS, "Key:   Size: Data:\n");
        // first is true only while the first record is printed. The loop runs while DirectoryNext
        // returns 0; END_OF_STORE is the normal end and becomes 0 at the return.
        for (bool first = true; status == 0; first = false) {
            if (!STGMOP_ListRecord(context, id, length, first, &status)) {
                return status;
            }
            status = STG_DirectoryNext(&id, &length);
        }
        return status == STG_END_OF_STORE ? 0 : status;
    });
}

u16 STGMOP_Status(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        const StgmopStore& store = STGMOP_Store();
        // s is read only after the status call has succeeded.
        StgStoreStatus s;
        const u16 status = STG_StoreStatusGet(store.type, &s);
        if (status != 0) {
            MOP_Printf(context, STGMOP_CLASS, store.status_failure, static_cast<u32>(status));
            return status;
        }
        // Widens each u32 to unsigned long so that it matches the %lu conversions.
        const auto lu = [](u32 value) { return static_cast<unsigned long>(value); };
        MOP_Printf(context, STGMOP_CLASS, "%s", store.status_title);
        MOP_Printf(context, STGMOP_CLASS, "Storage Size:      %8lu bytes\n", lu(s.size));
        MOP_Printf(context, STGMOP_CLASS, "Used Storage:      %8lu bytes\n", lu(s.used));
        MOP_Printf(context, STGMOP_CLASS, "Free Storage:      %8lu bytes\n", lu(s.free));
        MOP_Printf(context, STGMOP_CLASS, "Active Keys:       %8lu\n", lu(s.live));
        MOP_Printf(context, STGMOP_CLASS, "Deleted Keys:      %8lu\n", lu(s.deleted));
        MOP_Printf(context, STGMOP_CLASS, "RAM Table Size:    %8lu\n", lu(s.index_capacity));
        MOP_Printf(context, STGMOP_CLASS, "RAM Table Entries: %8lu\n", lu(s.index_count));
        // The two partition states are printed as raw numbers.
        MOP_Printf(context, STGMOP_CLASS, "Primary Status:    %8u\n", static_cast<u32>(s.state1));
        MOP_Printf(context, STGMOP_CLASS, "Secondary Status:  %8u\n", static_cast<u32>(s.state2));
        return 0;
    });
}

u16 STGMOP_Verify(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        const StgmopStore& store = STGMOP_Store();
        u8 recovered = 0;
        // recovered only changes the wording when the status is 0; a failure prints FAILED
        // whatever it holds.
        const u16 status = STG_StoreVerify(store.type, &recovered);
        const char* format = status != 0 ? "\nVerify %s ... FAILED\n"
                             : recovered ? "\nVerify %s ... OK (Recovered from Backup NVS)\n"
                                         : "\nVerify %s ... OK\n";
        MOP_Printf(context, STGMOP_CLASS, format, store.verify_name);
        return status;
    });
}

u16 STGMOP_Optimize(MopCmdContext context) {
    return STGMOP_Run(context, [](MopCmdContext context) -> u16 {
        const StgmopStore& store = STGMOP_Store();
        // The optimize result is printed and then returned unchanged.
        const u16 status = STG_StoreOptimize(store.type);
        MOP_Printf(context, STGMOP_CLASS,
                   status == 0 ? "\nOptimize %s ... OK\n" : "\nOptimize %s ... FAILED\n",
                   store.optimize_name);
        return status;
    });
}

// Access levels: help, status, verify and optimize are open at field level, while erase, read,
// write, delete and list need developer access.
constexpr u8 DEV = MOP_ACCESS_DEVELOPER;
constexpr u8 FIELD = MOP_ACCESS_FIELD;
constexpr char STGMOP_KEY_HELP[] = "STG Key value (decimal)";
// In the table below, the first argument is the nesting level: 2 is the verb, 3 the store word
// read back by STGMOP_Store, 4 the key and 5 the data items. Handlers sit only on the nodes that
// end a command, and write's handler sits on the data node rather than the key node. The
// static_assert pins the node count at 45, so it must be updated along with the table.
constexpr char STGMOP_DATA_HELP[] = "Data bytes to write, in hex";

// clang-format off
constexpr MopCmdNode STGMOP_Commands[] = {
    MOP_KEY(1, "stg", FIELD, STGMOP_Help, "Non-Volatile Storage (STG) Command Help"),
    MOP_KEY(2,   "erase", DEV, nullptr, "Erase non-volatile storage"),
    MOP_KEY(3,     "flash", DEV, STGMOP_Erase, "Erase flash non-volatile storage"),
    MOP_KEY(3,     "ram", DEV, STGMOP_Erase, "Erase battery-backed ram non-volatile storage"),
    MOP_KEY(3,     "temp", DEV, STGMOP_Erase, "Erase temporary ram volatile storage"),
    MOP_KEY(2,   "read", DEV, nullptr, "Read item from non-volatile storage"),
    MOP_KEY(3,     "flash", DEV, nullptr, "Read item from flash NVS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, STGMOP_Read, STGMOP_KEY_HELP),
    MOP_KEY(3,     "ram", DEV, nullptr, "Read item from battery-backed RAM NVS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, STGMOP_Read, STGMOP_KEY_HELP),
    MOP_KEY(3,     "temp", DEV, nullptr, "Read item from temporary RAM VS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, STGMOP_Read, STGMOP_KEY_HELP),
    MOP_KEY(2,   "write", DEV, nullptr, "Write item to NVS"),
    MOP_KEY(3,     "flash", DEV, nullptr, "Write item to flash NVS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, nullptr, STGMOP_KEY_HELP),
    MOP_ARG(5,         "data", MOP_HEXADECIMAL, DEV, STGMOP_Write, STGMOP_DATA_HELP, MOP_CONTINUATION),
    MOP_KEY(3,     "ram", DEV, nullptr, "Write item to battery-backed RAM NVS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, nullptr, STGMOP_KEY_HELP),
    MOP_ARG(5,         "data", MOP_HEXADECIMAL, DEV, STGMOP_Write, STGMOP_DATA_HELP, MOP_CONTINUATION),
    MOP_KEY(3,     "temp", DEV, nullptr, "Write item to temporary RAM VS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, nullptr, STGMOP_KEY_HELP),
    MOP_ARG(5,         "data", MOP_HEXADECIMAL, DEV, STGMOP_Write, STGMOP_DATA_HELP, MOP_CONTINUATION),
    MOP_KEY(2,   "delete", DEV, nullptr, "Delete item from NVS"),
    MOP_KEY(3,     "flash", DEV, nullptr, "Delete item from flash NVS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, STGMOP_Delete, STGMOP_KEY_HELP),
    MOP_KEY(3,     "ram", DEV, nullptr, "Delete item from battery-backed RAM NVS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, STGMOP_Delete, STGMOP_KEY_HELP),
    MOP_KEY(3,     "temp", DEV, nullptr, "Delete item from temporary RAM VS"),
    MOP_ARG(4,       "key", MOP_INTEGER, DEV, STGMOP_Delete, STGMOP_KEY_HELP),
    MOP_KEY(2,   "list", DEV, nullptr, "Display items in NVS"),
    MOP_KEY(3,     "flash", DEV, STGMOP_List, "Display items from flash NVS"),
    MOP_KEY(3,     "ram", DEV, STGMOP_List, "Display items from battery-backed RAM NVS"),
    MOP_KEY(3,     "temp", DEV, STGMOP_List, "Display items from temporary RAM VS"),
    MOP_KEY(2,   "status", FIELD, nullptr, "Display status of NVS"),
    MOP_KEY(3,     "flash", FIELD, STGMOP_Status, "Display status of flash NVS"),
    MOP_KEY(3,     "ram", FIELD, STGMOP_Status, "Display status of battery-backed RAM NVS"),
    MOP_KEY(3,     "temp", FIELD, STGMOP_Status, "Display status of temporary RAM VS"),
    MOP_KEY(2,   "verify", FIELD, nullptr, "Verify NVS"),
    MOP_KEY(3,     "flash", FIELD, STGMOP_Verify, "Verify flash NVS"),
    MOP_KEY(3,     "ram", FIELD, STGMOP_Verify, "Verify battery-backed RAM NVS"),
    MOP_KEY(3,     "temp", FIELD, STGMOP_Verify, "Verify temporary RAM VS"),
    MOP_KEY(2,   "optimize", FIELD, nullptr, "Optimize NVS"),
    MOP_KEY(3,     "flash", FIELD, STGMOP_Optimize, "Optimize flash NVS"),
    MOP_KEY(3,     "ram", FIELD, STGMOP_Optimize, "Optimize battery-backed RAM NVS"),
    MOP_KEY(3,     "temp", FIELD, STGMOP_Optimize, "Optimize temporary RAM VS"),
};
// clang-format on
static_assert(std::size(STGMOP_Commands) == 45);

} // namespace

// Registers the whole node table at once.
void STGMOP_CommandsRegister() {
    // The table's size is passed in bytes, not as an entry count.
    MOP_NodesRegister(STGMOP_Commands, sizeof STGMOP_Commands);
}
