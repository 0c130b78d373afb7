// Linked lists: insertion and cursor moves for every shape and lock kind,
// the index search and the walk it takes, the list semaphores, and the
// refused arguments.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/utl/utl_fixture.h"

namespace {

using namespace utl_test;

struct Node {
    UtlListNode links;
    int id;
};

int Id(void* node) {
    return node == nullptr ? -1 : static_cast<Node*>(node)->id;
}

bool Doubly(u32 shape) {
    return shape == UTL_LIST_DOUBLE_LINEAR || shape == UTL_LIST_DOUBLE_CIRCULAR;
}

bool Circular(u32 shape) {
    return shape == UTL_LIST_SINGLE_CIRCULAR || shape == UTL_LIST_DOUBLE_CIRCULAR;
}

u32 IndexOf(UtlList* list) {
    u32 index = 99;
    UTL_ListInfoGet(list, nullptr, nullptr, &index);
    return index;
}

// Puts the cursor on `index`: by the index search, or, on an interrupt-locked
// list, which allows only index 0, by stepping from the first node.
void MoveTo(UtlList* list, u32 lock_kind, u32 index) {
    void* node = nullptr;
    if (lock_kind != UTL_LOCK_INTERRUPT) {
        ASSERT_EQ(0, UTL_ListIndexGet(list, index, &node));
        return;
    }
    ASSERT_EQ(0, UTL_ListIndexGet(list, 0, &node));
    for (u32 i = 0; i < index; ++i)
        ASSERT_EQ(0, UTL_ListNext(list, &node));
}

// Walks the list with the cursor from the first node to the last, past the
// last, and (doubly linked) back to the first and past it, checking the node
// order both ways and what each end gives.
void CheckOrder(UtlList* list, u32 shape, const std::vector<int>& expected) {
    const u32 n = static_cast<u32>(expected.size());
    void* node = nullptr;
    std::vector<int> forward;
    ASSERT_EQ(0, UTL_ListIndexGet(list, 0, &node));
    forward.push_back(Id(node));
    for (u32 i = 1; i < n; ++i) {
        ASSERT_EQ(0, UTL_ListNext(list, &node));
        forward.push_back(Id(node));
    }
    EXPECT_EQ(expected, forward);
    EXPECT_EQ(n - 1, IndexOf(list));

    if (Circular(shape)) {
        EXPECT_EQ(0, UTL_ListNext(list, &node)); // round to the first node
        EXPECT_EQ(expected.front(), Id(node));
        EXPECT_EQ(0u, IndexOf(list));
    } else {
        EXPECT_EQ(UTL_LIST_END, UTL_ListNext(list, &node));
        EXPECT_EQ(nullptr, node);
        EXPECT_EQ(n - 1, IndexOf(list));
    }

    if (!Doubly(shape)) {
        EXPECT_EQ(UTL_INVALID_PARAMETER, UTL_ListPrev(list, &node));
        return;
    }
    std::vector<int> backward;
    if (Circular(shape)) {
        EXPECT_EQ(0, UTL_ListPrev(list, &node)); // from the first round to the last
        EXPECT_EQ(n - 1, IndexOf(list));
    } else {
        UTL_ListCurrentGet(list, &node);
    }
    backward.push_back(Id(node));
    for (u32 i = 1; i < n; ++i) {
        ASSERT_EQ(0, UTL_ListPrev(list, &node));
        backward.push_back(Id(node));
    }
    EXPECT_EQ(std::vector<int>(expected.rbegin(), expected.rend()), backward);
    EXPECT_EQ(0u, IndexOf(list));
    if (!Circular(shape)) {
        EXPECT_EQ(UTL_LIST_END, UTL_ListPrev(list, &node));
        EXPECT_EQ(nullptr, node);
        EXPECT_EQ(0u, IndexOf(list));
    }
}

// A list of `count` nodes 0, 1, ... in order, built by insertions behind the
// cursor; the cursor is left on `cursor`.
UtlList* Build(u32 shape, u32 lock_kind, Node* nodes, u32 count, u32 cursor) {
    UtlList* list = nullptr;
    EXPECT_EQ(0, UTL_ListCreate(shape, lock_kind, &list));
    for (u32 i = 0; i < count; ++i) {
        nodes[i].id = static_cast<int>(i);
        EXPECT_EQ(0, UTL_ListInsert(list, &nodes[i], UTL_LIST_BEHIND));
    }
    MoveTo(list, lock_kind, cursor);
    return list;
}

// Every shape with every lock kind: an empty list, then insertions before
// and behind the cursor at the first node, in the middle and at the last,
// each checked by walking the whole list both ways.
TEST(UtlList, InsertAndStepEveryShapeAndLock) {
    BootUtl();
    InTask([] {
        const struct {
            u32 move_to; // cursor index before the insertion
            u32 where;
            int id;
            u32 index; // the new node's index
            std::vector<int> order;
        } steps[] = {
            {0, UTL_LIST_BEFORE, 0, 0, {0}},
            {0, UTL_LIST_BEHIND, 1, 1, {0, 1}},
            {1, UTL_LIST_BEFORE, 2, 1, {0, 2, 1}},
            {0, UTL_LIST_BEFORE, 3, 0, {3, 0, 2, 1}},
            {3, UTL_LIST_BEHIND, 4, 4, {3, 0, 2, 1, 4}},
            {2, UTL_LIST_BEHIND, 5, 3, {3, 0, 2, 5, 1, 4}},
            {5, UTL_LIST_BEFORE, 6, 5, {3, 0, 2, 5, 1, 6, 4}},
            {6, UTL_LIST_BEHIND, 7, 7, {3, 0, 2, 5, 1, 6, 4, 7}},
            {0, UTL_LIST_BEFORE, 8, 0, {8, 3, 0, 2, 5, 1, 6, 4, 7}},
        };
        for (u32 shape = 0; shape <= 3; ++shape) {
            for (u32 lock = 0; lock <= 3; ++lock) {
                SCOPED_TRACE("shape " + std::to_string(shape) + " lock " + std::to_string(lock));
                UtlList* list = nullptr;
                ASSERT_EQ(0, UTL_ListCreate(shape, lock, &list));
                void* node = &list; // anything but null
                EXPECT_EQ(UTL_LIST_END, UTL_ListNext(list, &node));
                EXPECT_EQ(nullptr, node);
                EXPECT_EQ(UTL_LIST_END, UTL_ListCurrentGet(list, &node));
                EXPECT_EQ(UTL_LIST_END, UTL_ListIndexGet(list, 0, &node));
                EXPECT_EQ(Doubly(shape) ? UTL_LIST_END : UTL_INVALID_PARAMETER,
                          UTL_ListPrev(list, &node));

                Node nodes[9] = {};
                for (const auto& step : steps) {
                    SCOPED_TRACE("node " + std::to_string(step.id));
                    if (step.id != 0) {
                        // From the last node, so that the cursor comes back
                        // to the first through the list's record.
                        MoveTo(list, lock, static_cast<u32>(step.order.size()) - 2);
                        MoveTo(list, lock, step.move_to);
                    }
                    nodes[step.id].id = step.id;
                    ASSERT_EQ(0, UTL_ListInsert(list, &nodes[step.id], step.where));
                    if (step.id == 0) {
                        // A lone node: linear links to nothing, circular to itself.
                        void* self = Circular(shape) ? &nodes[0] : nullptr;
                        EXPECT_EQ(self, nodes[0].links.next);
                        if (Doubly(shape)) {
                            EXPECT_EQ(self, nodes[0].links.prev);
                        }
                    }
                    ASSERT_EQ(0, UTL_ListCurrentGet(list, &node));
                    EXPECT_EQ(step.id, Id(node));
                    u32 got_shape = 99;
                    u32 count = 0;
                    u32 index = 99;
                    EXPECT_EQ(0, UTL_ListInfoGet(list, &got_shape, &count, &index));
                    EXPECT_EQ(shape, got_shape);
                    EXPECT_EQ(step.order.size(), count);
                    EXPECT_EQ(step.index, index);
                    CheckOrder(list, shape, step.order);
                }
            }
        }
    });
}

TEST(UtlList, IndexSearchLimits) {
    BootUtl();
    InTask([] {
        const struct {
            u32 shape;
            u32 lock;
            u32 count;
            u32 cursor;
            u32 index;
            u16 status;
            int node; // -1: none
            u32 cursor_after;
        } cases[] = {
            // A linear list has no node past its end; the cursor stays.
            {UTL_LIST_SINGLE_LINEAR, UTL_LOCK_NONE, 3, 1, 3, UTL_LIST_END, -1, 1},
            {UTL_LIST_DOUBLE_LINEAR, UTL_LOCK_SEMAPHORE, 3, 1, 7, UTL_LIST_END, -1, 1},
            // A circular one counts round: 7 of 5 is 2.
            {UTL_LIST_SINGLE_CIRCULAR, UTL_LOCK_NONE, 5, 4, 7, 0, 2, 2},
            {UTL_LIST_DOUBLE_CIRCULAR, UTL_LOCK_CRITICAL, 5, 1, 7, 0, 2, 2},
            // The interrupt lock allows index 0 only, whatever the shape.
            {UTL_LIST_SINGLE_CIRCULAR, UTL_LOCK_INTERRUPT, 5, 4, 1, UTL_LIST_SEARCH_NOT_ALLOWED, -1,
             4},
            {UTL_LIST_DOUBLE_CIRCULAR, UTL_LOCK_INTERRUPT, 5, 3, 5, UTL_LIST_SEARCH_NOT_ALLOWED, -1,
             3},
            {UTL_LIST_SINGLE_LINEAR, UTL_LOCK_INTERRUPT, 5, 4, 0, 0, 0, 0},
            {UTL_LIST_DOUBLE_LINEAR, UTL_LOCK_INTERRUPT, 5, 2, 0, 0, 0, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE("shape " + std::to_string(c.shape) + " lock " + std::to_string(c.lock) +
                         " index " + std::to_string(c.index));
            Node nodes[5] = {};
            UtlList* list = Build(c.shape, c.lock, nodes, c.count, c.cursor);
            void* node = &list;
            EXPECT_EQ(c.status, UTL_ListIndexGet(list, c.index, &node));
            EXPECT_EQ(c.node, Id(node));
            EXPECT_EQ(c.cursor_after, IndexOf(list));
        }
    });
}

// The index search takes the shortest walk the shape allows. Each case cuts
// every link the expected walk does not use (it points at a trap node), so a
// search that walks another way ends on the trap.
TEST(UtlList, IndexSearchWalksTheShortestWay) {
    BootUtl();
    InTask([] {
        enum From { CURSOR, FIRST };
        const struct {
            u32 shape;
            u32 cursor;
            u32 index;
            From from;
            bool forward;
            u32 steps;
        } cases[] = {
            {UTL_LIST_SINGLE_LINEAR, 3, 7, CURSOR, true, 4},
            {UTL_LIST_SINGLE_LINEAR, 7, 2, FIRST, true, 2},
            {UTL_LIST_SINGLE_LINEAR, 7, 7, CURSOR, true, 0},
            {UTL_LIST_DOUBLE_LINEAR, 2, 7, CURSOR, true, 5},
            {UTL_LIST_DOUBLE_LINEAR, 8, 6, CURSOR, false, 2},
            {UTL_LIST_DOUBLE_LINEAR, 8, 3, FIRST, true, 3},
            {UTL_LIST_DOUBLE_LINEAR, 8, 4, FIRST, true, 4}, // back only when fewer steps
            {UTL_LIST_SINGLE_CIRCULAR, 3, 8, CURSOR, true, 5},
            {UTL_LIST_SINGLE_CIRCULAR, 8, 1, FIRST, true, 1},
            {UTL_LIST_SINGLE_CIRCULAR, 8, 13, FIRST, true, 3},
            {UTL_LIST_DOUBLE_CIRCULAR, 5, 1, FIRST, true, 1},
            {UTL_LIST_DOUBLE_CIRCULAR, 5, 9, FIRST, false, 1},
            {UTL_LIST_DOUBLE_CIRCULAR, 5, 7, CURSOR, true, 2},
            {UTL_LIST_DOUBLE_CIRCULAR, 5, 3, CURSOR, false, 2},
            {UTL_LIST_DOUBLE_CIRCULAR, 5, 17, CURSOR, true, 2},
            {UTL_LIST_DOUBLE_CIRCULAR, 1, 8, FIRST, false, 2},
        };
        constexpr u32 N = 10;
        for (const auto& c : cases) {
            SCOPED_TRACE("shape " + std::to_string(c.shape) + " cursor " +
                         std::to_string(c.cursor) + " index " + std::to_string(c.index));
            Node nodes[N] = {};
            UtlList* list = Build(c.shape, UTL_LOCK_NONE, nodes, N, c.cursor);

            Node trap{{nullptr, nullptr}, -1};
            trap.links = {&trap, &trap};
            bool keep_next[N] = {};
            bool keep_prev[N] = {};
            u32 at = c.from == CURSOR ? c.cursor : 0;
            for (u32 i = 0; i < c.steps; ++i) {
                if (c.forward) {
                    keep_next[at] = true;
                    at = (at + 1) % N;
                } else {
                    keep_prev[at] = true;
                    at = (at + N - 1) % N;
                }
            }
            for (u32 i = 0; i < N; ++i) {
                if (!keep_next[i])
                    nodes[i].links.next = &trap;
                if (!keep_prev[i])
                    nodes[i].links.prev = &trap;
            }

            void* node = nullptr;
            EXPECT_EQ(0, UTL_ListIndexGet(list, c.index, &node));
            EXPECT_EQ(static_cast<int>(c.index % N), Id(node));
            EXPECT_EQ(c.index % N, IndexOf(list));
        }
    });
}

TEST(UtlList, SemaphoresAreNumberedInCreationOrder) {
    BootUtl();
    InTask([] {
        const u32 kinds[] = {UTL_LOCK_SEMAPHORE, UTL_LOCK_NONE,      UTL_LOCK_SEMAPHORE,
                             UTL_LOCK_CRITICAL,  UTL_LOCK_INTERRUPT, UTL_LOCK_SEMAPHORE};
        std::vector<std::string> names;
        for (u32 kind : kinds) {
            UtlList* list = nullptr;
            ASSERT_EQ(0, UTL_ListCreate(UTL_LIST_SINGLE_LINEAR, kind, &list));
            if (kind != UTL_LOCK_SEMAPHORE)
                continue;
            names.push_back(NameOf(&list->semaphore));
            UNSIGNED count = 0;
            OPTION order = 0;
            NU_Semaphore_Information(&list->semaphore, nullptr, &count, &order, nullptr, nullptr);
            EXPECT_EQ(1u, count);
            EXPECT_EQ(NU_FIFO, order);
        }
        EXPECT_EQ((std::vector<std::string>{"UTL0000", "UTL0001", "UTL0002"}), names);
    });
}

// While another task holds a list's semaphore, an operation on the list
// waits for it.
TEST(UtlList, SemaphoreKeepsOtherTasksOut) {
    static UtlList* list = nullptr;
    static Node node{};
    static NU_TASK user;
    BootUtl([] {
        UTL_ListCreate(UTL_LIST_DOUBLE_LINEAR, UTL_LOCK_SEMAPHORE, &list);
        Spawn(
            &user, "USER", 10,
            [] {
                Log("user inserts");
                EXPECT_EQ(0, UTL_ListInsert(list, &node, UTL_LIST_BEHIND));
                Log("user inserted");
            },
            NU_NO_START);
    });
    InTask([] {
        ASSERT_EQ(NU_SUCCESS, NU_Obtain_Semaphore(&list->semaphore, NU_SUSPEND));
        NU_Resume_Task(&user); // runs at once: it has the higher priority
        Log("tester releases");
        NU_Release_Semaphore(&list->semaphore);
    });
    EXPECT_EQ((std::vector<std::string>{"user inserts", "tester releases", "user inserted"}),
              g_log);
    InTask([] {
        u32 count = 0;
        UTL_ListInfoGet(list, nullptr, &count, nullptr);
        EXPECT_EQ(1u, count);
    });
}

// During the start-up phase the list's semaphore is neither taken nor
// released: the start-up routine could not wait for it.
TEST(UtlList, SemaphoreIsLeftAloneDuringStartUp) {
    static UtlList* list = nullptr;
    static Node nodes[2] = {};
    static STATUS held = -1;
    BootUtl([] {
        UTL_ListCreate(UTL_LIST_SINGLE_LINEAR, UTL_LOCK_SEMAPHORE, &list);
        held = NU_Obtain_Semaphore(&list->semaphore, NU_NO_SUSPEND);
        UTL_ListInsert(list, &nodes[0], UTL_LIST_BEHIND); // would fail to wait
        NU_Release_Semaphore(&list->semaphore);
        UTL_ListInsert(list, &nodes[1], UTL_LIST_BEHIND); // would release once too often
    });
    EXPECT_EQ(NU_SUCCESS, held);
    InTask([] {
        u32 count = 0;
        EXPECT_EQ(0, UTL_ListInfoGet(list, nullptr, &count, nullptr));
        EXPECT_EQ(2u, count);
        EXPECT_EQ(1u, CountOf(&list->semaphore));
    });
}

TEST(UtlList, MissingOrWrongArgumentsAreRefused) {
    BootUtl();
    InTask([] {
        UtlList* single = nullptr;
        UtlList* doubly = nullptr;
        ASSERT_EQ(0, UTL_ListCreate(UTL_LIST_SINGLE_CIRCULAR, UTL_LOCK_NONE, &single));
        ASSERT_EQ(0, UTL_ListCreate(UTL_LIST_DOUBLE_LINEAR, UTL_LOCK_NONE, &doubly));
        Node node{};
        void* out = nullptr;
        const std::function<u16()> calls[] = {
            [&] { return UTL_ListCreate(4, UTL_LOCK_NONE, &single); },
            [&] { return UTL_ListCreate(UTL_LIST_SINGLE_LINEAR, 4, &single); },
            [&] { return UTL_ListCreate(UTL_LIST_SINGLE_LINEAR, UTL_LOCK_NONE, nullptr); },
            [&] { return UTL_ListInfoGet(nullptr, nullptr, nullptr, nullptr); },
            [&] { return UTL_ListInsert(nullptr, &node, UTL_LIST_BEHIND); },
            [&] { return UTL_ListInsert(doubly, nullptr, UTL_LIST_BEHIND); },
            [&] { return UTL_ListInsert(doubly, &node, 2); },
            [&] { return UTL_ListNext(nullptr, &out); },
            [&] { return UTL_ListNext(doubly, nullptr); },
            [&] { return UTL_ListPrev(nullptr, &out); },
            [&] { return UTL_ListPrev(doubly, nullptr); },
            [&] { return UTL_ListPrev(single, &out); }, // singly linked
            [&] { return UTL_ListCurrentGet(nullptr, &out); },
            [&] { return UTL_ListCurrentGet(doubly, nullptr); },
            [&] { return UTL_ListIndexGet(nullptr, 0, &out); },
            [&] { return UTL_ListIndexGet(doubly, 0, nullptr); },
        };
        for (size_t i = 0; i < std::size(calls); ++i)
            EXPECT_EQ(UTL_INVALID_PARAMETER, calls[i]()) << "call " << i;
        u32 count = 99;
        UTL_ListInfoGet(doubly, nullptr, &count, nullptr);
        EXPECT_EQ(0u, count); // the refused insertion left the list alone
    });
}

} // namespace
