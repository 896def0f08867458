// Protection of a typed password with the platform's credential protection before it is packed.
// Every string handed out is a new CoTaskMemAlloc copy of a password (protected or not): the
// receiver overwrites it with zeros before CoTaskMemFree.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

// NULL or empty: a new empty string, without asking for protection. Credential UI, or a password
// that is already protected: a plain copy. Otherwise: the protected form. The out is NULL on failure.
HRESULT ProtectPasswordIfNeeded(PCWSTR pwzPassword, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, PWSTR* ppwzProtectedPassword);

// The protected form of a text (CredProtectW), nul-terminated. The out is NULL on failure.
HRESULT ProtectAndCopyString(PCWSTR pwzToProtect, PWSTR* ppwzProtected);
