/*
 * Wraps a caller's text in a counted string without copying it. Both functions measure first,
 * refuse a text whose byte counts would not fit in 16 bits, and write the target only after the
 * last check.
 */
#include "CountedStrings.h"

#include <cwchar>

namespace {
const size_t kMaxCount = 0xFFFF;  // lengths are 16-bit byte counts
}

HRESULT InitUnicodeString(PCWSTR pwz, UNICODE_STRING* pus)
{
    if (!pwz)
        return E_INVALIDARG;
    size_t cch = wcslen(pwz);
    // Testing the character count first keeps the multiplication from wrapping. With two-byte
    // characters, 32767 of them give 65534 bytes and pass, while 32768 give 65536 and fail.
    if (cch > kMaxCount || cch * sizeof(wchar_t) > kMaxCount)
        return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    pus->Length = static_cast<USHORT>(cch * sizeof(wchar_t));
    pus->MaximumLength = pus->Length;
    pus->Buffer = const_cast<PWSTR>(pwz);
    return S_OK;
}

HRESULT InitLsaString(LSA_STRING* pszDestinationString, PCSTR pszSourceString)
{
    if (!pszSourceString)
        return E_INVALIDARG;
    size_t cb = static_cast<size_t>(lstrlenA(pszSourceString));
    // MaximumLength counts the terminator, so it too must fit in 16 bits.
    if (cb + 1 > kMaxCount)
        return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    pszDestinationString->Buffer = const_cast<PCHAR>(pszSourceString);
    pszDestinationString->Length = static_cast<USHORT>(cb);
    pszDestinationString->MaximumLength = static_cast<USHORT>(cb + 1);
    return S_OK;
}
