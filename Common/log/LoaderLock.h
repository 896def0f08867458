// Whether the calling thread runs inside a module's load or unload notification.
#pragma once

namespace quillet {
namespace logbook {

// True while the calling thread owns the loader lock, as it does for the whole of a
// module's static construction and destruction. A thread started then cannot run, and
// one that runs cannot end, until the notification is over.
bool OwnsLoaderLock();

}  // namespace logbook
}  // namespace quillet
