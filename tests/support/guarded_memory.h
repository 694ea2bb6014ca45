// Memory with an unreadable page right after its last byte (or right before
// its first), so that a read past the end (or before the start) stops the
// process with SIGSEGV instead of going unnoticed (header only).
#ifndef TORMEL_TESTS_GUARDED_MEMORY_H
#define TORMEL_TESTS_GUARDED_MEMORY_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace tormel_test {

class GuardedMemory {
public:
    // Bytes readable and writable bytes, filled with Fill; the unreadable
    // page follows them (AtEnd) or precedes them.
    explicit GuardedMemory(size_t Bytes, bool AtEnd = true, uint8_t Fill = 0xA5) : bytes_(Bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t readable = (Bytes + page - 1) / page * page;
        size_ = readable + 2 * page;
        void *m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<uint8_t *>(m);
        if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(base_ + page + readable, page, PROT_NONE) != 0) {
            munmap(base_, size_);
            throw std::bad_alloc();
        }
        data_ = AtEnd ? base_ + page + readable - Bytes : base_ + page;
        std::memset(data_, Fill, Bytes);
    }
    ~GuardedMemory() { munmap(base_, size_); }
    GuardedMemory(const GuardedMemory &) = delete;
    GuardedMemory &operator=(const GuardedMemory &) = delete;

    uint8_t *data() { return data_; }
    size_t size() const { return bytes_; }

private:
    uint8_t *base_ = nullptr, *data_ = nullptr;
    size_t size_ = 0, bytes_ = 0;
};

// Rows evenly spaced in one mapping, each ending right before an unreadable
// page: the gap between two rows cannot be read.
class GuardedRowBlock {
public:
    GuardedRowBlock(size_t RowBytes, int Rows) : rows_(Rows), row_bytes_(RowBytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        stride_ = ((RowBytes + page - 1) / page + 1) * page;
        size_ = stride_ * static_cast<size_t>(Rows);
        void *m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<uint8_t *>(m);
        for (int r = 0; r < Rows; ++r)
            if (mprotect(base_ + stride_ * (r + 1) - page, page, PROT_NONE) != 0) {
                munmap(base_, size_);
                throw std::bad_alloc();
            }
    }
    ~GuardedRowBlock() { munmap(base_, size_); }
    GuardedRowBlock(const GuardedRowBlock &) = delete;
    GuardedRowBlock &operator=(const GuardedRowBlock &) = delete;

    uint8_t *row(int Row) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return base_ + stride_ * (Row + 1) - page - row_bytes_;
    }
    ptrdiff_t stride() const { return static_cast<ptrdiff_t>(stride_); }

private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0, stride_ = 0;
    int rows_;
    size_t row_bytes_;
};

}  // namespace tormel_test

#endif
