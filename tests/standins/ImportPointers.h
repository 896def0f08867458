// Import pointers of a statically linked test program (link the object library
// quorlin_standin_imports). The credential API points at the stand-ins; the LSA functions at
// Wine's own. A test swaps one for its scope with ScopedImport.
#pragma once
#include <windows.h>
#include <ntsecapi.h>
#include <wincred.h>

extern "C" {
extern decltype(&CredIsProtectedW) __imp_CredIsProtectedW;
extern decltype(&CredProtectW) __imp_CredProtectW;
extern decltype(&CredPackAuthenticationBufferW) __imp_CredPackAuthenticationBufferW;
extern decltype(&CredUnPackAuthenticationBufferW) __imp_CredUnPackAuthenticationBufferW;
extern decltype(&LsaConnectUntrusted) __imp_LsaConnectUntrusted;
extern decltype(&LsaLookupAuthenticationPackage) __imp_LsaLookupAuthenticationPackage;
extern decltype(&LsaDeregisterLogonProcess) __imp_LsaDeregisterLogonProcess;
}

namespace standins {

// Points an import pointer elsewhere for the scope.
template <class Fn>
class ScopedImport {
public:
    ScopedImport(Fn& slot, Fn replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
    ~ScopedImport() { slot_ = saved_; }
    ScopedImport(const ScopedImport&) = delete;
    ScopedImport& operator=(const ScopedImport&) = delete;

    // What the pointer held before: a wrapper calls through it.
    Fn Saved() const { return saved_; }

private:
    Fn& slot_;
    Fn saved_;
};

}  // namespace standins
