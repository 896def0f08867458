// Stand-in for LsaLookupAuthenticationPackage, whose Wine version finds no "Negotiate".
#pragma once
#include <windows.h>
#include <ntsecapi.h>

namespace standins {

// The id the stand-in gives the "Negotiate" package.
constexpr ULONG kNegotiatePackageId = 17;

// As Windows for "Negotiate": STATUS_SUCCESS and its id; every other name goes to Wine's own
// function. NULL arguments give STATUS_INVALID_PARAMETER, a NULL handle STATUS_INVALID_HANDLE.
NTSTATUS NTAPI LsaLookupAuthenticationPackage(HANDLE LsaHandle, PLSA_STRING PackageName, PULONG AuthenticationPackage);

}  // namespace standins
