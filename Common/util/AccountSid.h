// Security identifiers of accounts on the local system.
#pragma once
#include <windows.h>
#include <string>

// 1 and *sid set to a new SID, which the caller releases with free(); 0 on failure, *sid
// untouched.
int GetAccountSid(const wchar_t* accountName, PSID* sid);

// 1 and text set to the SID's standard form ("S-1-5-..."); 0 on failure, text untouched.
int GetAccountSidString(const wchar_t* accountName, std::wstring& text);
