// Data pipes: filling, draining, going round the end of the data area,
// reset, and what a bad handle or a missing argument gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "framework/utl/utl_fixture.h"

namespace {

using namespace utl_test;

// The count of bytes copied is set even when the pipe reports UTL_PIPE_FULL or UTL_PIPE_EMPTY, so
// a short move is a result to check, not a failure to retry blindly.
TEST(UtlPipe, FillsUpThenRunsEmpty) {
    BootUtl();
    InTask([] {
        UtlPipe* pipe = nullptr;
        ASSERT_EQ(0, UTL_PipeCreate(&pipe, 8));
        const u8 in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // Set to 99 so that a call which left the count untouched would fail the check.
        u32 moved = 99;
        // An 8-byte pipe takes the first 8 of 10 bytes and reports full.
        EXPECT_EQ(UTL_PIPE_FULL, UTL_PipeWrite(pipe, in, 10, &moved));
        EXPECT_EQ(8u, moved);
        u32 size = 0;
        u32 held = 0;
        EXPECT_EQ(0, UTL_PipeInfoGet(pipe, &size, &held));
        EXPECT_EQ(8u, size);
        EXPECT_EQ(8u, held);
        EXPECT_EQ(UTL_PIPE_FULL, UTL_PipeWrite(pipe, in, 1, &moved));
        EXPECT_EQ(0u, moved);

        u8 out[10] = {};
        // A read asking for more than is held returns what there is, 8 bytes, and reports empty.
        EXPECT_EQ(UTL_PIPE_EMPTY, UTL_PipeRead(pipe, out, 10, &moved));
        EXPECT_EQ(8u, moved);
        EXPECT_EQ(std::vector<u8>(in, in + 8), std::vector<u8>(out, out + 8));
        EXPECT_EQ(0, UTL_PipeCountGet(pipe, &held));
        EXPECT_EQ(0u, held);
        EXPECT_EQ(UTL_PIPE_EMPTY, UTL_PipeRead(pipe, out, 1, &moved));
        EXPECT_EQ(0u, moved);
    });
}

// Writes and reads of mixed sizes on a pipe of 5 bytes, against a queue of
// the bytes that should be in it: the positions go round the end of the data
// area many times, from every offset.
TEST(UtlPipe, KeepsOrderAcrossTheEnd) {
    // Every step's result is predicted from the model queue, so a wrong wrap would show as a wrong
    // count, a wrong status or bytes out of order.
    BootUtl();
    InTask([] {
        // Kept small so the positions pass the end of the data area after only a few steps.
        constexpr u32 SIZE = 5;
        UtlPipe* pipe = nullptr;
        ASSERT_EQ(0, UTL_PipeCreate(&pipe, SIZE));
        // Counts larger than the room or the bytes held (7, 9, 6) check partial moves, and the
        // zero counts check that moving nothing returns 0.
        const struct {
            bool write;
            u32 count;
        } steps[] = {
            {true, 3},  {false, 2}, {true, 4},  {false, 5}, {true, 5},  {false, 1}, {true, 2},
            {false, 3}, {true, 1},  {false, 4}, {true, 7},  {false, 2}, {true, 2},  {false, 9},
            {true, 4},  {false, 4}, {true, 0},  {false, 0}, {true, 5},  {false, 6},
        };
        std::deque<u8> model;
        u8 next = 0;
        for (const auto& step : steps) {
            u32 moved = 99;
            if (step.write) {
                std::vector<u8> bytes;
                for (u32 i = 0; i < step.count; ++i)
                    bytes.push_back(static_cast<u8>(next + i));
                // Example: after the step that reads 4 the model is empty, so writing 7 fits 5,
                // moves 5 and must return UTL_PIPE_FULL.
                const u32 room = SIZE - static_cast<u32>(model.size());
                const u32 fits = std::min(step.count, room);
                EXPECT_EQ(fits < step.count ? UTL_PIPE_FULL : 0,
                          UTL_PipeWrite(pipe, bytes.data(), step.count, &moved));
                EXPECT_EQ(fits, moved);
                model.insert(model.end(), bytes.begin(), bytes.begin() + fits);
                // Advanced only by the bytes the pipe took, so the next write goes on from the
                // first byte it refused and the sequence stays unbroken.
                next = static_cast<u8>(next + fits);
            } else {
                // One byte longer than asked and filled with 0xEE, so a read that wrote past its
                // count would be seen.
                std::vector<u8> out(step.count + 1, 0xEE);
                const u32 there = std::min(step.count, static_cast<u32>(model.size()));
                EXPECT_EQ(there < step.count ? UTL_PIPE_EMPTY : 0,
                          UTL_PipeRead(pipe, out.data(), step.count, &moved));
                EXPECT_EQ(there, moved);
                EXPECT_EQ(std::vector<u8>(model.begin(), model.begin() + there),
                          std::vector<u8>(out.begin(), out.begin() + there));
                EXPECT_EQ(0xEE, out[there]); // nothing written past what was read
                model.erase(model.begin(), model.begin() + there);
            }
            u32 held = 99;
            // The held count is checked after every step, not only at the end.
            UTL_PipeCountGet(pipe, &held);
            EXPECT_EQ(model.size(), held);
            // Both positions stay inside the data area.
            EXPECT_TRUE(pipe->write >= pipe->start && pipe->write < pipe->end);
            EXPECT_TRUE(pipe->read >= pipe->start && pipe->read < pipe->end);
        }
    });
}

// Both positions are left away from the start before the reset, so the full-capacity write and
// read after it show that all four bytes of room are free again and order starts afresh.
TEST(UtlPipe, ResetDropsWhatIsHeld) {
    BootUtl();
    InTask([] {
        UtlPipe* pipe = nullptr;
        ASSERT_EQ(0, UTL_PipeCreate(&pipe, 4));
        const u8 in[4] = {'a', 'b', 'c', 'd'};
        u32 moved = 0;
        UTL_PipeWrite(pipe, in, 3, &moved);
        u8 out[4] = {};
        UTL_PipeRead(pipe, out, 1, &moved); // both positions away from the start

        EXPECT_EQ(0, UTL_PipeReset(pipe));
        u32 held = 99;
        UTL_PipeCountGet(pipe, &held);
        EXPECT_EQ(0u, held);
        EXPECT_EQ(0, UTL_PipeWrite(pipe, in, 4, &moved));
        EXPECT_EQ(0, UTL_PipeRead(pipe, out, 4, &moved));
        EXPECT_EQ(std::vector<u8>(in, in + 4), std::vector<u8>(out, out + 4));
    });
}

// After delete the same handle value and a null handle get UTL_PIPE_INVALID from every call, and
// the count of moved bytes is set to 0 even when refused.
TEST(UtlPipe, DeletedOrNullHandleIsRefused) {
    BootUtl();
    InTask([] {
        // The system pool's free space before creating, to compare with after the delete.
        const UNSIGNED before = AvailableIn(NUC_SystemPoolGet());
        UtlPipe* pipe = nullptr;
        ASSERT_EQ(0, UTL_PipeCreate(&pipe, 100));
        EXPECT_EQ(0, UTL_PipeDelete(pipe));
        EXPECT_EQ(before, AvailableIn(NUC_SystemPoolGet())); // record and data area are back

        for (UtlPipe* handle : {pipe, static_cast<UtlPipe*>(nullptr)}) {
            u8 bytes[4] = {};
            u32 moved = 99;
            u32 size = 0;
            EXPECT_EQ(UTL_PIPE_INVALID, UTL_PipeWrite(handle, bytes, 4, &moved));
            // Reset to 99 before the read so this check is not satisfied by the write's 0.
            EXPECT_EQ(0u, moved);
            moved = 99;
            EXPECT_EQ(UTL_PIPE_INVALID, UTL_PipeRead(handle, bytes, 4, &moved));
            EXPECT_EQ(0u, moved);
            EXPECT_EQ(UTL_PIPE_INVALID, UTL_PipeReset(handle));
            EXPECT_EQ(UTL_PIPE_INVALID, UTL_PipeInfoGet(handle, &size, &moved));
            EXPECT_EQ(UTL_PIPE_INVALID, UTL_PipeCountGet(handle, &moved));
            EXPECT_EQ(UTL_PIPE_INVALID, UTL_PipeDelete(handle));
        }
    });
}

// A missing size or output pointer is refused, yet UTL_PipeInfoGet accepts null outputs and
// returns 0.
TEST(UtlPipe, MissingArgumentsAreRefused) {
    BootUtl();
    InTask([] {
        UtlPipe* pipe = nullptr;
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeCreate(nullptr, 8));
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeCreate(&pipe, 0));
        ASSERT_EQ(0, UTL_PipeCreate(&pipe, 8));
        u8 bytes[2] = {};
        u32 moved = 0;
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeWrite(pipe, bytes, 2, nullptr));
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeWrite(pipe, nullptr, 2, &moved));
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeRead(pipe, bytes, 2, nullptr));
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeRead(pipe, nullptr, 2, &moved));
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_PipeCountGet(pipe, nullptr));
        EXPECT_EQ(0, UTL_PipeInfoGet(pipe, nullptr, nullptr));
        u32 held = 99;
        // The refused write and read moved no bytes into the pipe.
        UTL_PipeCountGet(pipe, &held);
        EXPECT_EQ(0u, held); // nothing moved
    });
}

} // namespace
