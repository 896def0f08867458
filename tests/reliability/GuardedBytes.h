// Bytes that end right where an inaccessible page begins: code that reads or writes one byte
// beyond them crashes the test at once instead of reading whatever lies there.
#pragma once
#include <cstddef>

namespace fuzz {

class GuardedBytes {
public:
    explicit GuardedBytes(size_t capacity);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // size bytes (at most the capacity) whose last one is followed by the guard page.
    unsigned char* Place(size_t size) const { return m_end - size; }

private:
    void* m_base = nullptr;
    unsigned char* m_end = nullptr;
};

}  // namespace fuzz
