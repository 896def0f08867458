// A thread that runs the virtual run() of the object that started it.
#pragma once
#include <windows.h>

namespace quillet {
namespace logbook {

class ThreadHelper {
public:
    ThreadHelper() : handle(nullptr) {}
    virtual ~ThreadHelper();
    ThreadHelper(const ThreadHelper&) = delete;
    ThreadHelper& operator=(const ThreadHelper&) = delete;

    virtual void run() = 0;

    bool start();
    static unsigned __stdcall entry(void* param);
    // Blocks until the thread has ended; never call it inside a load or unload notification.
    bool wait();

protected:
    HANDLE handle;
};

}  // namespace logbook
}  // namespace quillet
