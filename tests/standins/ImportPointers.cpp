// The import pointers of ImportPointers.h. The linker takes these definitions in place of the
// import libraries' ones. The LSA's headers declare plain functions, called through a jump stub
// that the import library would bring along with its own pointer: those stubs are defined here.
#include "ImportPointers.h"

#include "CredPackingStandIn.h"
#include "CredProtectionStandIn.h"
#include "PlatformFunction.h"

namespace {

NTSTATUS NTAPI WineLsaConnectUntrusted(PHANDLE LsaHandle)
{
    static auto fn = standins::PlatformFunction<decltype(&LsaConnectUntrusted)>(L"secur32.dll", "LsaConnectUntrusted");
    return fn(LsaHandle);
}

NTSTATUS NTAPI WineLsaLookupAuthenticationPackage(HANDLE LsaHandle, PLSA_STRING PackageName, PULONG AuthenticationPackage)
{
    static auto fn = standins::PlatformFunction<decltype(&LsaLookupAuthenticationPackage)>(
        L"secur32.dll", "LsaLookupAuthenticationPackage");
    return fn(LsaHandle, PackageName, AuthenticationPackage);
}

NTSTATUS NTAPI WineLsaDeregisterLogonProcess(HANDLE LsaHandle)
{
    static auto fn = standins::PlatformFunction<decltype(&LsaDeregisterLogonProcess)>(
        L"secur32.dll", "LsaDeregisterLogonProcess");
    return fn(LsaHandle);
}

}  // namespace

extern "C" {

decltype(&CredIsProtectedW) __imp_CredIsProtectedW = standins::CredIsProtectedW;
decltype(&CredProtectW) __imp_CredProtectW = standins::CredProtectW;
decltype(&CredPackAuthenticationBufferW) __imp_CredPackAuthenticationBufferW = standins::CredPackAuthenticationBufferW;
decltype(&CredUnPackAuthenticationBufferW) __imp_CredUnPackAuthenticationBufferW =
    standins::CredUnPackAuthenticationBufferW;
decltype(&LsaConnectUntrusted) __imp_LsaConnectUntrusted = WineLsaConnectUntrusted;
decltype(&LsaLookupAuthenticationPackage) __imp_LsaLookupAuthenticationPackage = WineLsaLookupAuthenticationPackage;
decltype(&LsaDeregisterLogonProcess) __imp_LsaDeregisterLogonProcess = WineLsaDeregisterLogonProcess;

NTSTATUS NTAPI LsaConnectUntrusted(PHANDLE LsaHandle) { return __imp_LsaConnectUntrusted(LsaHandle); }

NTSTATUS NTAPI LsaLookupAuthenticationPackage(HANDLE LsaHandle, PLSA_STRING PackageName, PULONG AuthenticationPackage)
{
    return __imp_LsaLookupAuthenticationPackage(LsaHandle, PackageName, AuthenticationPackage);
}

NTSTATUS NTAPI LsaDeregisterLogonProcess(HANDLE LsaHandle) { return __imp_LsaDeregisterLogonProcess(LsaHandle); }

}  // extern "C"
