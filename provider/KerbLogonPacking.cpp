#include "KerbLogonPacking.h"

#include <algorithm>
#include <cstring>

#include "CountedStrings.h"

// With 8-byte pointers: message type and padding 8, three strings of 16 bytes each, LogonId 8. A
// build with 4-byte pointers stops here.
static_assert(sizeof(KERB_INTERACTIVE_UNLOCK_LOGON) == 64, "the packed header is 64 bytes");

HRESULT InitKerbUnlockLogon(PCWSTR pwzDomain, PCWSTR pwzUsername, PCWSTR pwzPassword,
                            CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, KERB_INTERACTIVE_UNLOCK_LOGON* pkiul)
{
    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    // Clears LogonId and the padding too, since the whole structure is copied out at the end.
    memset(&kiul, 0, sizeof kiul);
    KERB_INTERACTIVE_LOGON& kil = kiul.Logon;

    HRESULT hr = InitUnicodeString(pwzDomain, &kil.LogonDomainName);
    if (FAILED(hr))
        return hr;
    hr = InitUnicodeString(pwzUsername, &kil.UserName);
    if (FAILED(hr))
        return hr;
    hr = InitUnicodeString(pwzPassword, &kil.Password);
    if (FAILED(hr))
        return hr;

    switch (cpus) {
    case CPUS_LOGON: kil.MessageType = KerbInteractiveLogon; break;
    case CPUS_UNLOCK_WORKSTATION: kil.MessageType = KerbWorkstationUnlockLogon; break;
    case CPUS_CREDUI: kil.MessageType = static_cast<KERB_LOGON_SUBMIT_TYPE>(0); break;
    default: return E_FAIL;
    }

    memcpy(pkiul, &kiul, sizeof kiul);
    return S_OK;
}

// Lengths are in bytes and no terminator is copied, so readers must go by Length.
void CopyPackedUnicodeString(const UNICODE_STRING& usSource, PWSTR pwzPlace, UNICODE_STRING* pusTarget)
{
    pusTarget->Length = usSource.Length;
    pusTarget->MaximumLength = usSource.Length;
    pusTarget->Buffer = pwzPlace;
    // An empty string may have a NULL Buffer, which memcpy must not be given.
    if (usSource.Length)
        memcpy(pwzPlace, usSource.Buffer, usSource.Length);
}

HRESULT PackKerbUnlockLogon(const KERB_INTERACTIVE_UNLOCK_LOGON& kiulIn, BYTE** prgb, DWORD* pcb)
{
    const KERB_INTERACTIVE_LOGON& kilIn = kiulIn.Logon;
    // Three 16-bit lengths behind the header: well within 32 bits.
    DWORD cb = static_cast<DWORD>(sizeof(KERB_INTERACTIVE_UNLOCK_LOGON)) + kilIn.LogonDomainName.Length +
               kilIn.UserName.Length + kilIn.Password.Length;

    BYTE* rgb = static_cast<BYTE*>(CoTaskMemAlloc(cb));
    if (!rgb)
        return E_OUTOFMEMORY;

    // The header is written into zeroed memory, so its padding and LogonId stay zero.
    memset(rgb, 0, sizeof(KERB_INTERACTIVE_UNLOCK_LOGON));
    auto* pkiulOut = reinterpret_cast<KERB_INTERACTIVE_UNLOCK_LOGON*>(rgb);
    KERB_INTERACTIVE_LOGON& kilOut = pkiulOut->Logon;
    kilOut.MessageType = kilIn.MessageType;

    // Each string goes behind the previous one; its Buffer becomes its offset in the block.
    BYTE* pbPlace = rgb + sizeof(KERB_INTERACTIVE_UNLOCK_LOGON);
    auto place = [&](const UNICODE_STRING& usIn, UNICODE_STRING* pusOut) {
        CopyPackedUnicodeString(usIn, reinterpret_cast<PWSTR>(pbPlace), pusOut);
        pusOut->Buffer = reinterpret_cast<PWSTR>(static_cast<ULONG_PTR>(pbPlace - rgb));
        pbPlace += usIn.Length;
    };
    place(kilIn.LogonDomainName, &kilOut.LogonDomainName);
    place(kilIn.UserName, &kilOut.UserName);
    place(kilIn.Password, &kilOut.Password);

    *prgb = rgb;
    *pcb = cb;
    return S_OK;
}

void UnpackKerbUnlockLogonInPlace(KERB_INTERACTIVE_UNLOCK_LOGON* pkiul, DWORD cb)
{
    if (cb < sizeof(KERB_INTERACTIVE_UNLOCK_LOGON))
        return;
    KERB_INTERACTIVE_LOGON& kil = pkiul->Logon;
    UNICODE_STRING* strings[] = {&kil.LogonDomainName, &kil.UserName, &kil.Password};

    // Every string must lie inside the block, by both of its counts, before anything changes.
    for (const UNICODE_STRING* pus : strings) {
        ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(pus->Buffer);
        USHORT cbString = std::max(pus->Length, pus->MaximumLength);
        // The offset is tested first because cb - offset would wrap if it were larger. With cb 82,
        // a string of 8 bytes at offset 74 just fits.
        if (offset > cb || cbString > cb - offset)
            return;
    }
    BYTE* base = reinterpret_cast<BYTE*>(pkiul);
    // A second pass, so that a bad last string cannot leave the earlier ones already converted.
    for (UNICODE_STRING* pus : strings) {
        ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(pus->Buffer);
        pus->Buffer = offset ? reinterpret_cast<PWSTR>(base + offset) : nullptr;
    }
}
