/*
 * Finds, deletes and adds global atoms by name, where failure n belongs to kAtoms[n - 1].
 */
#include "FailAtoms.h"

#include <windows.h>

namespace testsupport {
namespace {
const wchar_t* const kAtoms[] = {L"autologonfailcount1", L"autologonfailcount2", L"autologonfailcount3"};
}

std::set<int> PresentFailAtoms()
{
    std::set<int> present;
    for (int n = 1; n <= 3; ++n)
        if (GlobalFindAtomW(kAtoms[n - 1]))
            present.insert(n);
    return present;
}

void SetFailAtoms(const std::set<int>& wanted)
{
    for (int n = 1; n <= 3; ++n) {
        // Global atoms are reference counted and one delete drops one reference, so it repeats
        // until the name is gone.
        while (ATOM atom = GlobalFindAtomW(kAtoms[n - 1]))
            GlobalDeleteAtom(atom);
        if (wanted.count(n))
            GlobalAddAtomW(kAtoms[n - 1]);
    }
}

}  // namespace testsupport
