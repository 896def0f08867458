// Direct access to the global atoms that count failed logons, for setting up and checking cases.
#pragma once
#include <set>

namespace testsupport {

// The failures n (1 to 3) whose atom is present.
std::set<int> PresentFailAtoms();

// Exactly the given failures recorded, whatever was there before.
void SetFailAtoms(const std::set<int>& wanted);

}  // namespace testsupport
