// Media data blocks over RCON with the media manager option, and the head media link behind
// them: a block read and written back, every refusal, the MIMID rules, and head calls against
// a head that answers late or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "host/tcp.h"
#include "mpi_fixture.h"
#include "support/firmware_task.h"
#include "workstation/gim/gim.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace rcon_client;
using wmd_test::InFirmware;

constexpr u16 kMimid = 100;

// Sends a command and lets the firmware run until it is answered (at most `ticks`).
Message Await(std::uint16_t code, const Bytes& data, UNSIGNED ticks = 100) {
    wmd_test::Take();
    wmd_test::Send(Build(kCommand, code, 7, data));
    for (UNSIGNED t = 0; t < ticks; ++t) {
        for (const Message& m : wmd_test::Take())
            if (m.type != kUnsolicited)
                return m;
        firmware_test::Advance(1);
    }
    ADD_FAILURE() << "no answer to " << code;
    return {};
}

// Media manager on; slot 1 "Plate A" / "Blue" MIMID 100, slot 4 "Film" MIMID 140, slot 6
// "Proof" MIMID 160.
void BootSlots() {
    mpi_test::Boot({PRD_OPT_MEDIA_MANAGER});
    HOST_TcpSimConnect();
    firmware_test::Advance(21);
    wmd_test::TakeRaw();
    InFirmware([] {
        const struct {
            u32 media;
            const char* name;
            const char* mimid;
        } slots[] = {{1, "Plate A", "100"}, {4, "Film", "140"}, {6, "Proof", "160"}};
        for (const auto& s : slots) {
            mpi_test::Set(1011, s.media, s.mimid);
            mpi_test::Name(s.media, s.name);
        }
        mpi_test::Set(1006, 1, "Blue");
    });
    firmware_test::ConsoleTake();
}

// A write request whose offset field says `offset` (the chunk stays where it is).
Bytes WithOffset(Bytes data, std::uint16_t offset) {
    data[14] = static_cast<std::uint8_t>(offset >> 8);
    data[15] = static_cast<std::uint8_t>(offset);
    return data;
}

// Reads a whole block chunk by chunk.
Bytes ReadBlock(u16 mimid, std::vector<std::uint32_t>* chunks = nullptr) {
    Bytes block;
    std::uint32_t length = 1;
    while (block.size() < length) {
        const Message m = Await(kMediaDataRead, MediaDataReadData(mimid, block.size()));
        EXPECT_EQ(m.code, 0);
        const auto chunk = ParseMediaDataChunk(m.data);
        if (m.code != 0 || !chunk || chunk->chunk.empty())
            return {};
        length = chunk->block_length;
        block.insert(block.end(), chunk->chunk.begin(), chunk->chunk.end());
        if (chunks != nullptr)
            chunks->push_back(chunk->chunk_length);
    }
    return block;
}

// Writes a whole block in chunks of at most `size`; the answer to the last chunk.
Message WriteBlock(u16 mimid, const Bytes& block, std::size_t size = 200) {
    Message m;
    for (std::size_t at = 0; at < block.size(); at += size) {
        const std::size_t n = std::min(size, block.size() - at);
        m = Await(kMediaDataWrite,
                  MediaDataWriteData(mimid, at, block.size(),
                                     Bytes(block.begin() + at, block.begin() + at + n)));
        if (m.code != 0)
            return m;
    }
    return m;
}

TEST(MpiBlock, ABlockReadsInChunksAndWritesBackToANewSlot) {
    BootSlots();
    std::vector<std::uint32_t> chunks;
    const Bytes block = ReadBlock(kMimid, &chunks);
    ASSERT_GE(block.size(), 70u);
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i], 235u);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ((block[1] << 8 | block[2]), 49);
    EXPECT_EQ((block[3] << 8 | block[4]), 70);
    EXPECT_EQ((block[6] << 8 | block[7]), kMimid);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[18])), "Plate A");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[38])), "Blue");
    EXPECT_EQ(block[49], 4);

    // The same block back: done at once (or written again), answered 1.
    Message m = WriteBlock(kMimid, block);
    EXPECT_EQ(m.code, 0);
    EXPECT_EQ(m.data, (Bytes{1}));

    // Under a new MIMID and name it takes the first empty slot, 2.
    Bytes renamed = block;
    renamed[6] = 0;
    renamed[7] = 222;
    std::memset(&renamed[18], 0, 20);
    std::memcpy(&renamed[18], "Plate B", 7);
    renamed[49 + 2] = 1; // invert
    m = WriteBlock(222, renamed, 100);
    EXPECT_EQ(m.code, 0);
    EXPECT_EQ(m.data, (Bytes{1}));
    EXPECT_EQ(MPIMEDIA_Slots[1].mimid, 222u);
    EXPECT_STREQ(MPIMEDIA_Slots[1].name, "Plate B");
    EXPECT_STREQ(MPIMEDIA_Slots[1].colour, "Blue");
    EXPECT_EQ(MPIMEDIA_Slots[1].invert, 1);
    EXPECT_EQ(MPIMEDIA_Slots[1].airjet_margin_home, 0);
}

TEST(MpiBlock, RefusalsLeaveTheSlotsAlone) {
    BootSlots();
    const Bytes block = ReadBlock(kMimid);
    ASSERT_GE(block.size(), 70u);
    const MPI_MediaSlot before = MPIMEDIA_Slots[1];
    const std::uint32_t n = block.size();
    const Bytes first(block.begin(), block.begin() + 60);
    // The largest block: 70 bytes and the head's own block size.
    const auto text = ParsePropertyText(Await(kPropertyGet, PropertyData(34)).data);
    ASSERT_TRUE(text);
    const std::uint32_t largest = static_cast<std::uint32_t>(std::stoul(*text));
    EXPECT_GE(largest, n);
    struct Case {
        const char* what;
        std::uint16_t command;
        Bytes data;
        u16 code;
    };
    const Case cases[] = {
        {"read MIMID 0", kMediaDataRead, MediaDataReadData(0, 0), MPI_ERR_MIMID_RANGE},
        {"read past the end", kMediaDataRead, MediaDataReadData(kMimid, n), MPI_ERR_BAD_BLOCK},
        {"read far past", kMediaDataRead, MediaDataReadData(kMimid, 0xFFFFFFF0u),
         MPI_ERR_BAD_BLOCK},
        {"read unknown MIMID", kMediaDataRead, MediaDataReadData(999, 0), MPI_ERR_MIMID_NOT_FOUND},
        {"short read", kMediaDataRead, {0, 100}, 34811},
        {"write MIMID 20", kMediaDataWrite, MediaDataWriteData(20, 0, n, first),
         MPI_ERR_MIMID_RANGE},
        {"offset past 255", kMediaDataWrite,
         WithOffset(MediaDataWriteData(kMimid, 0, n, first), 300), MPI_ERR_BAD_BLOCK},
        {"chunk past the message", kMediaDataWrite,
         MediaDataWriteData(kMimid, 0, n, first, -1, 120), MPI_ERR_BAD_BLOCK},
        {"chunk inside the fields", kMediaDataWrite, MediaDataWriteData(kMimid, 0, n, first, 10),
         MPI_ERR_BAD_BLOCK},
        {"chunk past the block", kMediaDataWrite, MediaDataWriteData(kMimid, n - 10, n, first),
         MPI_ERR_BAD_BLOCK},
        {"block shorter than its header", kMediaDataWrite, MediaDataWriteData(kMimid, 0, 60, first),
         MPI_ERR_BAD_BLOCK},
        {"block too large", kMediaDataWrite, MediaDataWriteData(kMimid, 0, 0x7FFFFFFF, first),
         MPI_ERR_BAD_BLOCK},
        {"block larger than the head's", kMediaDataWrite, MediaDataWriteData(222, 0, n + 1, first),
         MPI_ERR_BAD_BLOCK},
        {"continuation of nothing", kMediaDataWrite,
         MediaDataWriteData(kMimid, 60, n, Bytes(block.begin() + 60, block.begin() + 100)),
         MPI_ERR_MIMID_NOT_FOUND},
        {"short write", kMediaDataWrite, Bytes(10, 0), 34811},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Await(c.command, c.data).code, c.code);
    }
    // Out of order: after a first chunk of 60 bytes, one at 200.
    Bytes changed = block;
    changed[7] = 222;
    EXPECT_EQ(Await(kMediaDataWrite, MediaDataWriteData(222, 0, n, first)).data, (Bytes{0}));
    EXPECT_EQ(
        Await(kMediaDataWrite,
              MediaDataWriteData(222, 200, n, Bytes(block.begin() + 200, block.begin() + 240)))
            .code,
        MPI_ERR_BAD_BLOCK);
    // Another MIMID continuing a sequence.
    EXPECT_EQ(Await(kMediaDataWrite, MediaDataWriteData(222, 0, n, first)).data, (Bytes{0}));
    EXPECT_EQ(Await(kMediaDataWrite,
                    MediaDataWriteData(223, 60, n, Bytes(block.begin() + 60, block.begin() + 100)))
                  .code,
              MPI_ERR_MIMID_NOT_FOUND);

    // Whole blocks that are refused after their last chunk.
    struct Bad {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Bad bads[] = {
        {"version 3", 0, 3},          {"serial number", 8, 'Z'}, {"head type", 5, 77},
        {"device id", 49, 5},         {"device offset", 2, 250}, {"head offset", 3, 0x7F},
        {"device offset low", 2, 10},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.what);
        Bytes bad = block;
        bad[7] = 222;
        bad[b.at] = b.value;
        EXPECT_EQ(WriteBlock(222, bad).code, MPI_ERR_BAD_BLOCK);
    }
    EXPECT_EQ(std::memcmp(&before, &MPIMEDIA_Slots[1], sizeof before), 0);
}

// 44615: a block whose MIMID is media 4's while its name, colour and mode are media 6's; naming
// an empty slot that holds a MIMID a named slot uses; a parameter change of key 1320.
TEST(MpiBlock, AMimidIsNeverHeldByTwoNamedSlots) {
    BootSlots();
    Bytes block = ReadBlock(160); // "Proof", media 6
    ASSERT_GE(block.size(), 70u);
    block[6] = 0;
    block[7] = 140; // media 4's MIMID
    const Message m = WriteBlock(140, block);
    EXPECT_EQ(m.code, MPI_ERR_MIMID_IN_USE);
    // The error names the MIMID and the media number of the slot that holds it.
    const std::string text(m.data.begin(), m.data.end());
    EXPECT_NE(text.find("already in use by slot %2\x03"
                        "140\x01"
                        "4"),
              std::string::npos)
        << text;

    u16 named = 0;
    u16 changed = 0;
    InFirmware([&] {
        // Slot 8 is empty; give it media 4's MIMID behind the slot checks, then name it.
        u32 taken = 140;
        PRM_ElementStore(MPI_KEY_MIMID, 7, 0, &taken, sizeof taken);
        MPIMEDIA_Slots[7].mimid = taken;
        named = ERR_ParamErrorCodeGet(mpi_test::Name(8, "Other"));
        u32 mimid = 160;
        changed = ERR_ParamErrorCodeGet(PRM_ElementSet(MPI_KEY_MIMID, 0, 0, &mimid, sizeof mimid));
    });
    EXPECT_EQ(named, MPI_ERR_MIMID_IN_USE);
    EXPECT_EQ(changed, MPI_ERR_MIMID_IN_USE);
    EXPECT_EQ(MPIMEDIA_Slots[0].mimid, kMimid);
    EXPECT_STREQ(MPIMEDIA_Slots[7].name, "");
}

// A colour longer than the block's ten characters: the block read and written back still
// finds its own slot (no 44615), and the slot keeps its whole colour. The head itself holds
// colours of at most ten characters and refuses its part.
TEST(MpiBlock, ALongColourFindsItsOwnSlot) {
    BootSlots();
    InFirmware([] { mpi_test::Set(1006, 1, "Ultramarine Blue"); });
    InFirmware([] { MPIMEDIA_Changed[0] = 1; });
    const Bytes block = ReadBlock(kMimid);
    ASSERT_GE(block.size(), 70u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[38]), 10), "Ultramarin");
    const Message m = WriteBlock(kMimid, block);
    EXPECT_EQ(m.code, 44525) << firmware_test::ConsoleTake();
    EXPECT_STREQ(MPIMEDIA_Slots[0].colour, "Ultramarine Blue");
    EXPECT_EQ(MPIMEDIA_Slots[0].mimid, kMimid);
    EXPECT_STREQ(MPIMEDIA_Slots[0].name, "Plate A");
}

NU_TASK* TaskNamed(const char* wanted) {
    NU_TASK* tasks[64] = {};
    const UNSIGNED n = NU_Task_Pointers(tasks, 64);
    for (UNSIGNED i = 0; i < n; ++i) {
        CHAR name[16] = {};
        DATA_ELEMENT status = 0;
        UNSIGNED scheduled = 0;
        OPTION priority = 0;
        OPTION preempt = 0;
        UNSIGNED slice = 0;
        VOID* stack = nullptr;
        UNSIGNED size = 0;
        UNSIGNED minimum = 0;
        NU_Task_Information(tasks[i], name, &status, &scheduled, &priority, &preempt, &slice,
                            &stack, &size, &minimum);
        if (std::strncmp(name, wanted, 8) == 0)
            return tasks[i];
    }
    return nullptr;
}

// The simulated head's task stops answering: every head call gives 44611 after 600 ticks, the
// link keeps serving frames meanwhile, and the late answers that come once the head runs again
// land in records that are still alive.
TEST(MpiBlock, AHeadThatDoesNotAnswerTimesOutAndItsLateAnswersAreHarmless) {
    BootSlots();
    NU_TASK* head = nullptr;
    InFirmware([&] { head = TaskNamed("EHISMT"); });
    ASSERT_NE(head, nullptr);
    InFirmware([&] { NU_Suspend_Task(head); });

    // A data block read waits on its own task: the link still answers.
    wmd_test::Take();
    wmd_test::Send(Build(kCommand, kMediaDataRead, 1, MediaDataReadData(kMimid, 0)));
    for (int i = 0; i < 40; ++i)
        wmd_test::SendRaw(
            Frame(Build(kCommand, 0x000B, static_cast<std::uint8_t>(100 + i), {1, 2, 3})), 1);
    int loopbacks = 0;
    for (const Message& m : wmd_test::Take())
        loopbacks += m.code == 0 && m.data == Bytes{1, 2, 3} ? 1 : 0;
    EXPECT_GT(loopbacks, 30);
    Message read;
    for (int t = 0; t < 700 && read.type == 0; ++t) {
        firmware_test::Advance(1);
        for (const Message& m : wmd_test::Take())
            if (m.type == kResponse && m.sequence == 1)
                read = m;
    }
    EXPECT_EQ(read.code, MPI_ERR_HEAD_TIMEOUT);

    // A head property read holds the link task itself; frames that come meanwhile wait (or
    // are dropped when no buffer is left), and its answer does not wait on the full queue.
    wmd_test::Send(Build(kCommand, kPropertyGet, 3, PropertyData(1002, 1)));
    for (int i = 0; i < 40; ++i)
        wmd_test::SendRaw(
            Frame(Build(kCommand, 0x000B, static_cast<std::uint8_t>(150 + i), {4, 5, 6})), 1);
    Message property;
    int echoed = 0;
    for (int t = 0; t < 800; ++t) {
        firmware_test::Advance(1);
        for (const Message& m : wmd_test::Take()) {
            if (m.type == kResponse && m.sequence == 3)
                property = m;
            echoed += m.code == 0 && m.data == Bytes{4, 5, 6} ? 1 : 0;
        }
    }
    EXPECT_EQ(property.code, MPI_ERR_HEAD_TIMEOUT);
    EXPECT_GT(echoed, 0);
    EXPECT_EQ(Await(0x000B, {7}).data, (Bytes{7}));

    // The head answers again: the late answers are dropped and the next read works.
    InFirmware([&] { NU_Resume_Task(head); });
    firmware_test::Advance(50);
    const Bytes block = ReadBlock(kMimid);
    EXPECT_GE(block.size(), 70u);
}

} // namespace

namespace {

// Two reports of the head coming online before the link's task runs select media 1 once; with
// slot 1 unnamed the selection fails and says so.
TEST(MpiHead, AHeadComingOnlineSelectsMediaOneOnce) {
    mpi_test::Boot({});
    firmware_test::ConsoleTake();
    firmware_test::InTask([] {
        MPIHEAD_HeadStatusCallback(ZEH_MODE_BINARY, ZEH_STATE_INITIALIZE, ZEH_TYPE_CALVEX_2);
        MPIHEAD_HeadStatusCallback(ZEH_MODE_BINARY, ZEH_STATE_ONLINE, ZEH_TYPE_CALVEX_2);
        MPIHEAD_HeadStatusCallback(ZEH_MODE_BINARY, ZEH_STATE_ONLINE, ZEH_TYPE_CALVEX_2);
    });
    firmware_test::Advance(20);
    const std::string shown = firmware_test::ConsoleTake();
    const std::string line = "Could not select media, error code = 44610\n";
    const std::size_t first = shown.find(line);
    EXPECT_NE(first, std::string::npos) << shown;
    EXPECT_EQ(shown.find(line, first + 1), std::string::npos) << shown;
}

} // namespace

namespace {

UNSIGNED SystemPoolFree() {
    CHAR name[16] = {};
    VOID* start = nullptr;
    UNSIGNED size = 0, min = 0, available = 0, tasks = 0;
    OPTION type = 0;
    NU_TASK* first = nullptr;
    NU_Memory_Pool_Information(NUC_SystemPoolGet(), name, &start, &size, &min, &available, &type,
                               &tasks, &first);
    return available;
}

// Head calls, block reads and writes give back every byte they take from the system pool
// (the two block buffers stay, at the size of the largest block seen).
TEST(MpiBlock, HeadCallsAndBlocksGiveTheirMemoryBack) {
    BootSlots();
    const Bytes block = ReadBlock(kMimid);
    ASSERT_GE(block.size(), 70u);
    Bytes renamed = block;
    renamed[7] = 222;
    std::memset(&renamed[18], 0, 20);
    std::memcpy(&renamed[18], "Plate B", 7);
    ASSERT_EQ(WriteBlock(222, renamed).code, 0);
    firmware_test::Advance(10);
    const UNSIGNED before = SystemPoolFree();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ReadBlock(kMimid).size(), block.size());
        renamed[49 + 2] = static_cast<std::uint8_t>(i % 2);
        InFirmware([] { MPIMEDIA_Changed[1] = 1; });
        EXPECT_EQ(WriteBlock(222, renamed).code, 0);
        EXPECT_EQ(Await(kPropertyGet, PropertyData(1002, 1)).code, 0);
        EXPECT_EQ(Await(kPropertyGet, PropertyData(6)).code, 0);
    }
    firmware_test::Advance(10);
    EXPECT_EQ(SystemPoolFree(), before);
}

} // namespace
