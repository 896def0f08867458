// Fixture: the real Quorlin64.dll, loaded by path, with its class factory at hand.
#pragma once
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include "Guids.h"
#include "TestPaths.h"

class ProviderDll : public testing::Test {
protected:
    using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

    void SetUp() override
    {
        dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
        ASSERT_NE(dll, nullptr) << GetLastError();
        auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
        ASSERT_TRUE(getClassObject && canUnloadNow);
        ASSERT_EQ(getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    }

    // Whatever a test made and let go, the library must be unloadable again afterwards.
    void TearDown() override
    {
        if (factory) {
            ExpectLibraryCountZero();
            factory->Release();
        }
        if (dll)
            FreeLibrary(dll);
    }

    ICredentialProvider* NewProvider()
    {
        ICredentialProvider* provider = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
        return provider;
    }

    // A provider in the given scenario and its tile; the caller releases both.
    ICredentialProviderCredential* NewTile(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, ICredentialProvider** provider)
    {
        *provider = NewProvider();
        if (!*provider)
            return nullptr;
        EXPECT_EQ((*provider)->SetUsageScenario(cpus, 0), S_OK);
        ICredentialProviderCredential* tile = nullptr;
        EXPECT_EQ((*provider)->GetCredentialAt(0, &tile), S_OK);
        return tile;
    }

    // DllCanUnloadNow only tells "above zero" from "not": zero is the count that answers S_OK
    // alone and S_FALSE with one lock added.
    void ExpectLibraryCountZero()
    {
        EXPECT_EQ(canUnloadNow(), S_OK);
        factory->LockServer(TRUE);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        factory->LockServer(FALSE);
    }

    HMODULE dll = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    IClassFactory* factory = nullptr;
};

// Reference count of a COM object as its own AddRef and Release report it.
inline ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// The task allocator knows the block: it was made with CoTaskMemAlloc (or SHStrDupW).
inline bool IsTaskMemory(void* p)
{
    IMalloc* malloc = nullptr;
    if (FAILED(CoGetMalloc(1, &malloc)))
        return false;
    bool mine = malloc->DidAlloc(p) == 1;
    malloc->Release();
    return mine;
}
