// A counting semaphore; the service uses one to learn that its writer thread has started.
#pragma once
#include <windows.h>

#include <cstdint>

namespace quillet {
namespace logbook {

class SemHelper {
public:
    SemHelper() : handle(nullptr) {}
    virtual ~SemHelper();
    SemHelper(const SemHelper&) = delete;
    SemHelper& operator=(const SemHelper&) = delete;

    // Initial count 0 to 64 (a negative one counts as 0); replaces any earlier semaphore.
    bool create(int32_t initial);
    // A time-out below 1 waits without one.
    bool wait(int32_t milliseconds);
    bool post();

private:
    HANDLE handle;
};

}  // namespace logbook
}  // namespace quillet
