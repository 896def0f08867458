// Whether the process is ending, as the module's detach notification tells it.
#pragma once

namespace quillet {
namespace logbook {

// Called by the module's detach notification, whose reserved argument is not null when the
// whole process ends (and null for an unload). By then the system has ended every other
// thread wherever it stood, maybe inside a lock: nothing after this may wait for one or print.
void NoteDetach(bool processEnding);

// True from a detach notification for the process's end on.
bool ProcessEnding();

}  // namespace logbook
}  // namespace quillet
