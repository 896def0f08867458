// A small DLL that calls, through its import table, one function of each kind of import the
// provider uses: a plain kernel32 function, the credential API, and the LSA (called through a
// jump stub). The import-patch tests load it with LoadLibraryW.
#include <windows.h>
#include <ntsecapi.h>
#include <wincred.h>

extern "C" {

__declspec(dllexport) DWORD ProbeCurrentProcessId() { return GetCurrentProcessId(); }

__declspec(dllexport) BOOL ProbeIsProtected(LPWSTR text, CRED_PROTECTION_TYPE* type)
{
    return CredIsProtectedW(text, type);
}

__declspec(dllexport) NTSTATUS ProbeLookupPackage(HANDLE lsa, PLSA_STRING name, PULONG id)
{
    return LsaLookupAuthenticationPackage(lsa, name, id);
}

}  // extern "C"
