#include "ProcessExit.h"

#include <atomic>

namespace quillet {
namespace logbook {

namespace {
std::atomic<bool> g_processEnding{false};
}

void NoteDetach(bool processEnding)
{
    g_processEnding.store(processEnding, std::memory_order_release);
}

bool ProcessEnding()
{
    return g_processEnding.load(std::memory_order_acquire);
}

}  // namespace logbook
}  // namespace quillet
