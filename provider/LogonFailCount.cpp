#include "LogonFailCount.h"

#include <windows.h>

#include "logbook"

namespace {

// Index n - 1 holds the name of failure n.
const wchar_t* const kFailAtoms[] = {
    L"autologonfailcount1",
    L"autologonfailcount2",
    L"autologonfailcount3",
};
const int kFailLimit = 3;

}  // namespace

// Adds the first missing name, so a gap left by someone else is filled before the count grows.
void AddLogonFailCount()
{
    for (int n = 1; n <= kFailLimit; ++n) {
        if (GlobalFindAtomW(kFailAtoms[n - 1]) != 0)
            continue;
        LOG_FORMAT(0, LOG_DEBUG, "add logon fail count %d", n);
        GlobalAddAtomW(kFailAtoms[n - 1]);
        return;
    }
}

// Only the last name decides: the count is full whatever happened to the others.
bool IsLogonFailCountFull()
{
    return GlobalFindAtomW(kFailAtoms[kFailLimit - 1]) != 0;
}

void ClearLogonFailCount()
{
    for (int n = 1; n <= kFailLimit; ++n) {
        ATOM atom = GlobalFindAtomW(kFailAtoms[n - 1]);
        if (atom == 0)
            continue;
        LOG_FORMAT(0, LOG_DEBUG, "delete logon fail count %d", n);
        GlobalDeleteAtom(atom);
    }
}
