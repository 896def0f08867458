// The Kerberos interactive logon / workstation unlock that a serialization hands to the LSA:
// built over the caller's strings, then packed into one block in which the strings follow the
// 64-byte header and each Buffer holds its string's offset from the block's start.
#pragma once
#include <windows.h>
#include <ntsecapi.h>
#include <credentialprovider.h>

// Message type by scenario: logon 2, unlock 7, credential UI 0; any other scenario is E_FAIL.
// The target's strings point into the caller's texts; on failure the target is not touched.
HRESULT InitKerbUnlockLogon(PCWSTR pwzDomain, PCWSTR pwzUsername, PCWSTR pwzPassword,
                            CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, KERB_INTERACTIVE_UNLOCK_LOGON* pkiul);

// A new CoTaskMemAlloc block of 64 + the three string lengths, for the receiver to free.
// MaximumLength = Length, LogonId 0, padding zero. E_OUTOFMEMORY leaves both outs untouched.
HRESULT PackKerbUnlockLogon(const KERB_INTERACTIVE_UNLOCK_LOGON& kiulIn, BYTE** prgb, DWORD* pcb);

// Copies the source's characters to pwzPlace and points the target at them (MaximumLength = Length).
void CopyPackedUnicodeString(const UNICODE_STRING& usSource, PWSTR pwzPlace, UNICODE_STRING* pusTarget);

// Turns the offsets of a packed block back into pointers (offset 0 into NULL). A block shorter
// than its header, or with any string reaching beyond cb, is left exactly as it was.
void UnpackKerbUnlockLogonInPlace(KERB_INTERACTIVE_UNLOCK_LOGON* pkiul, DWORD cb);
