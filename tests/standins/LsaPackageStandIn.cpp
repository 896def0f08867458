/*
 * Answers the lookup of one package name with a fixed id and forwards other names to the
 * platform's function, after checking the arguments for both routes.
 */
#include "LsaPackageStandIn.h"

#include <cstring>

#include "PlatformFunction.h"

namespace standins {

NTSTATUS NTAPI LsaLookupAuthenticationPackage(HANDLE LsaHandle, PLSA_STRING PackageName, PULONG AuthenticationPackage)
{
    if (!PackageName || !AuthenticationPackage)
        return static_cast<NTSTATUS>(0xC000000D);  // STATUS_INVALID_PARAMETER
    if (!LsaHandle)
        return static_cast<NTSTATUS>(0xC0000008);  // STATUS_INVALID_HANDLE
    static const char kNegotiate[] = "Negotiate";
    // An LSA_STRING is counted and need not be terminated, so the length is compared first and
    // then exactly that many bytes, with case significant.
    if (PackageName->Buffer && PackageName->Length == sizeof kNegotiate - 1 &&
        memcmp(PackageName->Buffer, kNegotiate, PackageName->Length) == 0) {
        *AuthenticationPackage = kNegotiatePackageId;
        return 0;
    }
    static auto platform = PlatformFunction<decltype(&::LsaLookupAuthenticationPackage)>(
        L"secur32.dll", "LsaLookupAuthenticationPackage");
    return platform ? platform(LsaHandle, PackageName, AuthenticationPackage)
                    : static_cast<NTSTATUS>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
}

}  // namespace standins
