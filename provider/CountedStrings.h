// Counted strings of the LSA (UNICODE_STRING, LSA_STRING) over a caller's text, which is
// referenced, not copied, and must outlive the counted string.
#pragma once
#include <windows.h>
#include <ntsecapi.h>

// Length = MaximumLength = the text's size in bytes without terminator. E_INVALIDARG for NULL,
// the arithmetic-overflow code for texts of 32768 characters or more; on failure the target is
// not touched.
HRESULT InitUnicodeString(PCWSTR pwz, UNICODE_STRING* pus);

// Length = the text's size in bytes, MaximumLength = Length + 1 (the terminator).
// E_INVALIDARG for NULL, the arithmetic-overflow code when MaximumLength would not fit;
// on failure the target is not touched.
HRESULT InitLsaString(LSA_STRING* pszDestinationString, PCSTR pszSourceString);
