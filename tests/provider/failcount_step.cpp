// One step on the failed-logon count, in a process of its own:
//   failcount_step add|clear|full
// Exit status: 0 done (for "full": not full), 1 full, 2 bad usage.
#include <cwchar>

#include "LogonFailCount.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    if (wcscmp(argv[1], L"add") == 0)
        AddLogonFailCount();
    else if (wcscmp(argv[1], L"clear") == 0)
        ClearLogonFailCount();
    else if (wcscmp(argv[1], L"full") == 0)
        return IsLogonFailCountFull() ? 1 : 0;
    else
        return 2;
    return 0;
}
