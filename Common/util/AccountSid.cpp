/*
 * Looks up an account's SID by name and can turn it into text. GetAccountSidString builds on
 * GetAccountSid and frees the SID itself.
 */
#include "AccountSid.h"

#include "WinHandles.h"

#include <sddl.h>
#include <cstdlib>

int GetAccountSid(const wchar_t* accountName, PSID* sid)
{
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use;
    // This call only asks for the buffer sizes and is expected to fail; success without buffers
    // counts as an error.
    if (LookupAccountNameW(nullptr, accountName, nullptr, &sidSize, nullptr, &domainSize, &use)) return 0;
    if (sidSize == 0) return 0;

    util::UniqueMalloc<void> newSid(malloc(sidSize));
    util::UniqueMalloc<wchar_t> domain(static_cast<wchar_t*>(malloc((domainSize ? domainSize : 1) * sizeof(wchar_t))));
    if (!newSid || !domain) return 0;
    if (!LookupAccountNameW(nullptr, accountName, newSid.get(), &sidSize, domain.get(), &domainSize, &use)) return 0;
    *sid = newSid.release();
    return 1;
}

int GetAccountSidString(const wchar_t* accountName, std::wstring& text)
{
    if (!accountName) return 0;

    PSID rawSid = nullptr;
    // The result can be ignored because rawSid stays null on failure.
    GetAccountSid(accountName, &rawSid);
    util::UniqueMalloc<void> sid(rawSid);
    if (!sid) return 0;

    LPWSTR rawText = nullptr;
    if (!ConvertSidToStringSidW(sid.get(), &rawText)) return 0;
    // Windows allocates this text with LocalAlloc, unlike the SID, which came from malloc.
    util::UniqueLocal<wchar_t> converted(rawText);
    text = converted.get();
    return 1;
}
