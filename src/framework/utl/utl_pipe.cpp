// Data pipes: byte ring buffers in the system pool. A producer and a consumer
// may work on one pipe from different contexts (a serial interrupt and a
// task), so every byte moves inside the interrupt lock: the held count is the
// only field both sides change.

#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"

namespace {

// A pipe counts as valid only while its record carries UTL_PIPE_MAGIC; UTL_PipeDelete clears it.
bool UTLPIPE_Valid(const UtlPipe* pipe) {
    return pipe != nullptr && pipe->magic == UTL_PIPE_MAGIC;
}

// The position after `at`, going round at the end of the data area.
u8* UTLPIPE_Advance(const UtlPipe* pipe, u8* at) {
    // Example with size 4: from start+3 the step reaches end and goes back to start.
    ++at;
    return at == pipe->end ? pipe->start : at;
}

} // namespace

u16 UTL_PipeCreate(UtlPipe** pipe, u32 size) {
    if (pipe == nullptr || size == 0) {
        return UTL_INVALID_PARAMETER;
    }
    void* area = nullptr;
    void* record = nullptr;
    // The data area and the record are two separate pool blocks, and UTL_PipeDelete frees each of
    // them.
    UTL_BufferAlloc(&area, size, 0);
    UTL_BufferAlloc(&record, sizeof(UtlPipe), 0);

    auto* created = static_cast<UtlPipe*>(record);
    created->size = size;
    // held is what tells a full pipe from an empty one, because read and write point at the same
    // byte in both cases.
    created->held = 0;
    created->start = static_cast<u8*>(area);
    // end is one past the last data byte; UTLPIPE_Advance wraps around there.
    created->end = created->start + size;
    created->write = created->start;
    created->read = created->start;
    created->magic = UTL_PIPE_MAGIC;
    *pipe = created;
    return 0;
}

u16 UTL_PipeDelete(UtlPipe* pipe) {
    if (!UTLPIPE_Valid(pipe)) {
        return UTL_PIPE_INVALID;
    }
    UTL_BufferFree(pipe->start);
    // The magic is cleared before the record goes back to the pool, so the record no longer passes
    // UTLPIPE_Valid.
    pipe->magic = 0;
    UTL_BufferFree(pipe);
    return 0;
}

u16 UTL_PipeWrite(UtlPipe* pipe, const void* data, u32 count, u32* written) {
    // *written is zeroed first, so every failure reports no bytes written.
    if (written != nullptr) {
        *written = 0;
    }
    if (!UTLPIPE_Valid(pipe)) {
        return UTL_PIPE_INVALID;
    }
    // A null data pointer is accepted only with a count of 0, which writes nothing and returns 0.
    if (written == nullptr || (data == nullptr && count != 0)) {
        return UTL_INVALID_PARAMETER;
    }
    const auto* from = static_cast<const u8*>(data);
    u32 done = 0;
    u16 status = 0;
    while (done < count) {
        // The lock is held for one byte at a time, so interrupts stay off only while that byte
        // moves.
        const u16 level = NUC_InterruptsDisable();
        // A full pipe ends the write early: *written holds the bytes stored and the result is
        // UTL_PIPE_FULL. Example: writing 3 bytes into a 4-byte pipe that already holds 2 stores 2
        // bytes and returns FULL.
        if (pipe->held == pipe->size) {
            NUC_InterruptsRestore(level);
            status = UTL_PIPE_FULL;
            break;
        }
        *pipe->write = from[done];
        pipe->write = UTLPIPE_Advance(pipe, pipe->write);
        ++pipe->held;
        NUC_InterruptsRestore(level);
        ++done;
    }
    *written = done;
    return status;
}

u16 UTL_PipeRead(UtlPipe* pipe, void* buffer, u32 count, u32* read) {
    if (read != nullptr) {
        *read = 0;
    }
    if (!UTLPIPE_Valid(pipe)) {
        return UTL_PIPE_INVALID;
    }
    if (read == nullptr || (buffer == nullptr && count != 0)) {
        return UTL_INVALID_PARAMETER;
    }
    auto* to = static_cast<u8*>(buffer);
    u32 done = 0;
    u16 status = 0;
    while (done < count) {
        const u16 level = NUC_InterruptsDisable();
        // An empty pipe ends the read early. Example: asking for 5 bytes when 3 are held gives
        // *read 3 and UTL_PIPE_EMPTY; asking for exactly 3 returns 0.
        if (pipe->held == 0) {
            NUC_InterruptsRestore(level);
            status = UTL_PIPE_EMPTY;
            break;
        }
        to[done] = *pipe->read;
        pipe->read = UTLPIPE_Advance(pipe, pipe->read);
        --pipe->held;
        NUC_InterruptsRestore(level);
        ++done;
    }
    *read = done;
    return status;
}

u16 UTL_PipeReset(UtlPipe* pipe) {
    if (!UTLPIPE_Valid(pipe)) {
        return UTL_PIPE_INVALID;
    }
    // Resetting discards every held byte. The interrupt lock keeps the other side from seeing the
    // pointers half reset.
    const u16 level = NUC_InterruptsDisable();
    pipe->held = 0;
    pipe->write = pipe->start;
    pipe->read = pipe->start;
    NUC_InterruptsRestore(level);
    return 0;
}

u16 UTL_PipeInfoGet(UtlPipe* pipe, u32* size, u32* held) {
    if (!UTLPIPE_Valid(pipe)) {
        return UTL_PIPE_INVALID;
    }
    // Either output pointer may be null and is then skipped.
    if (size != nullptr) {
        *size = pipe->size;
    }
    if (held != nullptr) {
        *held = pipe->held;
    }
    return 0;
}

u16 UTL_PipeCountGet(UtlPipe* pipe, u32* held) {
    if (!UTLPIPE_Valid(pipe)) {
        return UTL_PIPE_INVALID;
    }
    if (held == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    *held = pipe->held;
    return 0;
}
