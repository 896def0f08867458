// Import-table patching of a DLL loaded with LoadLibraryW, as the LogonUI stand-in does it.
#include <windows.h>
#include <ntsecapi.h>
#include <wincred.h>
#include <gtest/gtest.h>

#include <string>

#include "CredProtectionStandIn.h"
#include "IatPatch.h"
#include "LsaPackageStandIn.h"
#include "TestPaths.h"

namespace {

using ProcessIdFn = DWORD (*)();
using IsProtectedFn = BOOL (*)(LPWSTR, CRED_PROTECTION_TYPE*);
using LookupFn = NTSTATUS (*)(HANDLE, PLSA_STRING, PULONG);

// Has the calling convention of GetCurrentProcessId, since the patched slot is called as that
// function. Its fixed result shows which of the two the probe reached.
DWORD WINAPI FakeProcessId() { return 4242; }

// Loads a fresh probe DLL for each test and looks up its exports. The probe's functions call
// through the DLL's own import table, so their results show what its slots hold at that moment.
// Patches are locals of the test body and therefore end before TearDown unloads the module they
// write to.
class ProbeDll : public testing::Test {
protected:
    void SetUp() override
    {
        // The full path makes loading independent of the current directory and the DLL search
        // order.
        dll = LoadLibraryW((testsupport::ProgramDir() + L"iat_probe.dll").c_str());
        ASSERT_NE(dll, nullptr) << GetLastError();
        processId = Proc<ProcessIdFn>("ProbeCurrentProcessId");
        isProtected = Proc<IsProtectedFn>("ProbeIsProtected");
        lookup = Proc<LookupFn>("ProbeLookupPackage");
        ASSERT_TRUE(processId && isProtected && lookup);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed load, in which case there is nothing
        // to free.
        if (dll)
            FreeLibrary(dll);
    }
    template <class Fn>
    Fn Proc(const char* name)
    {
        // The step through void* allows the cast between unrelated function types without a
        // compiler warning. A name that is not exported gives null, which SetUp checks for all
        // three.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }

    HMODULE dll = nullptr;
    ProcessIdFn processId = nullptr;
    IsProtectedFn isProtected = nullptr;
    LookupFn lookup = nullptr;
};

TEST_F(ProbeDll, PatchRedirectsTheModulesCallsAndRestoresThemAtTheEnd)
{
    {
        standins::ImportPatch patch(dll, "kernel32.dll", "GetCurrentProcessId", reinterpret_cast<void*>(FakeProcessId));
        ASSERT_TRUE(patch.Patched());
        EXPECT_NE(patch.Original(), nullptr);
        EXPECT_EQ(processId(), 4242u);
        // Only the patched module is affected.
        EXPECT_EQ(GetCurrentProcessId(), GetCurrentProcessId());
        // The test program calls through its own import table, which the patch of the probe leaves
        // alone.
        EXPECT_NE(GetCurrentProcessId(), 4242u);
    }
    // The patch object has gone out of scope, and the same export must reach the real function
    // again.
    EXPECT_EQ(processId(), GetCurrentProcessId());
}

TEST_F(ProbeDll, CredentialApiAndLsaImportsTakeTheStandIns)
{
    // Unpatched, Wine's CredIsProtectedW would abort the process and its lookup find no "Negotiate".
    standins::ImportPatch isProtectedPatch(dll, "advapi32.dll", "CredIsProtectedW",
                                           reinterpret_cast<void*>(standins::CredIsProtectedW));
    // A null DLL name accepts the function from whichever DLL the module imports it.
    standins::ImportPatch lookupPatch(dll, nullptr, "LsaLookupAuthenticationPackage",
                                      reinterpret_cast<void*>(standins::LsaLookupAuthenticationPackage));
    ASSERT_TRUE(isProtectedPatch.Patched());
    ASSERT_TRUE(lookupPatch.Patched());

    wchar_t text[] = L"plain";
    // Starts at the opposite of the expected type, so an unwritten result would fail.
    CRED_PROTECTION_TYPE type = CredUserProtection;
    EXPECT_TRUE(isProtected(text, &type));
    EXPECT_EQ(type, CredUnprotected);

    HANDLE lsa = nullptr;
    ASSERT_EQ(LsaConnectUntrusted(&lsa), 0);
    LSA_STRING name = {9, 10, const_cast<PCHAR>("Negotiate")};
    ULONG id = 0;
    EXPECT_EQ(lookup(lsa, &name, &id), 0);
    EXPECT_EQ(id, standins::kNegotiatePackageId);
    LsaDeregisterLogonProcess(lsa);
}

TEST_F(ProbeDll, OnlyImportsTheModuleHasAreFoundWhateverTheCaseOfTheDllName)
{
    // Names must match in full: one letter more or one less than GetCurrentProcessId finds
    // nothing. A real DLL with the wrong function fails too, and so does a kernel32 function the
    // probe does not import.
    struct Case {
        const char* dll;
        const char* function;
        bool found;
    } cases[] = {
        {"KERNEL32.DLL", "GetCurrentProcessId", true},
        {nullptr, "GetCurrentProcessId", true},
        {"advapi32.dll", "GetCurrentProcessId", false},
        {"nosuch.dll", "GetCurrentProcessId", false},
        {"kernel32.dll", "GetCurrentProcessIdX", false},
        {"kernel32.dll", "GetCurrentProcessI", false},
        {"kernel32.dll", "CreateMailslotW", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dll ? c.dll : "(any)") + "!" + c.function);
        EXPECT_EQ(standins::FindImportSlot(dll, c.dll, c.function) != nullptr, c.found);
        // The patch is also tried where no slot exists. It must then report that it is not in
        // place and leave the probe's calls as they were, so the fake id appears exactly in the
        // cases marked found.
        standins::ImportPatch patch(dll, c.dll, c.function, reinterpret_cast<void*>(FakeProcessId));
        EXPECT_EQ(patch.Patched(), c.found);
        EXPECT_EQ(processId() == 4242u, c.found);
    }
    // After all those patches came and went, the slot holds the real function again.
    EXPECT_EQ(processId(), GetCurrentProcessId());
    EXPECT_EQ(standins::FindImportSlot(nullptr, nullptr, "GetCurrentProcessId"), nullptr);
}

}  // namespace
