// The provider object of the loaded DLL: its two faces, scenarios, filter, fields and credential.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <string>

#include "ProviderDll.h"

namespace {

const GUID kOtherProvider = {0x60b78e88, 0xead8, 0x445c, {0x9c, 0xfd, 0x0b, 0x87, 0xf7, 0x4e, 0xa6, 0xcd}};
// A scenario that must be refused with E_INVALIDARG, like CPUS_INVALID, and not with the E_NOTIMPL
// given to scenarios that are known but declined.
const auto kBadScenario = static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(5);

using Provider = ProviderDll;

// The count is traced through both pointers: creation gives 1, the query for the filter 2, the two
// AddRef calls 3 and 4, and the two releases bring it back to 3 and 2. Separate counts per
// interface would break this sequence.
TEST_F(Provider, BothFacesShareOneObjectAndOneCount)
{
    ICredentialProvider* provider = NewProvider();
    ASSERT_NE(provider, nullptr);

    ICredentialProviderFilter* filter = nullptr;
    ASSERT_EQ(provider->QueryInterface(IID_ICredentialProviderFilter, reinterpret_cast<void**>(&filter)), S_OK);
    // The two interfaces have different addresses within the object, so one pointer can't simply
    // be cast to the other; QueryInterface has to be used.
    EXPECT_NE(static_cast<void*>(filter), static_cast<void*>(provider));
    EXPECT_EQ(provider->AddRef(), 3u);
    EXPECT_EQ(filter->AddRef(), 4u);
    EXPECT_EQ(provider->Release(), 3u);
    EXPECT_EQ(filter->Release(), 2u);

    // Either face leads back to the primary one for IUnknown and ICredentialProvider.
    for (IUnknown* face : {static_cast<IUnknown*>(provider), static_cast<IUnknown*>(filter)}) {
        for (const IID* iid : {&IID_IUnknown, &IID_ICredentialProvider}) {
            void* p = nullptr;
            ASSERT_EQ(face->QueryInterface(*iid, &p), S_OK);
            // COM takes the IUnknown pointer as an object's identity, so the answer must be the
            // same whichever interface was asked.
            EXPECT_EQ(p, static_cast<void*>(provider));
            // Each successful query adds a reference. Giving it back here keeps the count at 2, on
            // which the last releases of the test depend.
            static_cast<IUnknown*>(p)->Release();
        }
        void* p = nullptr;
        ASSERT_EQ(face->QueryInterface(IID_ICredentialProviderFilter, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(filter));
        static_cast<IUnknown*>(p)->Release();
    }
    for (const IID* iid : {&IID_IClassFactory, &IID_ICredentialProviderCredential, &IID_IPersist}) {
        // COM wants the out pointer nulled when an interface is refused. The made-up address shows
        // that this write takes place.
        void* p = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(provider->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }

    // Two references are still held at this point, so the DLL must refuse to be unloaded.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(filter->Release(), 1u);
    EXPECT_EQ(provider->Release(), 0u);
}

TEST_F(Provider, CreateInstanceRefusesOtherInterfacesAndLeavesNothingAlive)
{
    void* p = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProviderFilter, &p), S_OK);
    // A count of 0 after one Release shows that creation left the caller with the single reference
    // and kept none for itself.
    EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 0u);
}

// Each scenario gets a new provider, so a tile made for one case can't be found by the next. A
// refusal shows up twice: in the code from SetUsageScenario and in the missing tile.
TEST_F(Provider, OnlyLogonAndUnlockMakeATile)
{
    struct Case { CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus; HRESULT hr; bool tile; } cases[] = {
        {CPUS_LOGON, S_OK, true},
        {CPUS_UNLOCK_WORKSTATION, S_OK, true},
        {CPUS_CHANGE_PASSWORD, E_NOTIMPL, false},
        {CPUS_CREDUI, E_NOTIMPL, false},
        {CPUS_INVALID, E_INVALIDARG, false},
        {kBadScenario, E_INVALIDARG, false},
        {static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(-1), E_INVALIDARG, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpus);
        ICredentialProvider* provider = NewProvider();
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->SetUsageScenario(c.cpus, 0), c.hr);

        // The address is made up so that the null expected in the refused cases is known to have
        // been written by GetCredentialAt.
        ICredentialProviderCredential* tile = reinterpret_cast<ICredentialProviderCredential*>(0x1234);
        HRESULT hr = provider->GetCredentialAt(0, &tile);
        if (c.tile) {
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(tile, nullptr);
            tile->Release();
        } else {
            // Without a tile the call fails cleanly instead of reaching through a NULL credential.
            EXPECT_EQ(hr, E_UNEXPECTED);
            EXPECT_EQ(tile, nullptr);
        }
        EXPECT_EQ(provider->Release(), 0u);
    }
}

TEST_F(Provider, FilterShowsOnlyItsOwnTileAtLogonAndUnlock)
{
    ICredentialProviderFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProviderFilter, reinterpret_cast<void**>(&filter)), S_OK);

    for (auto cpus : {CPUS_LOGON, CPUS_UNLOCK_WORKSTATION}) {
        // The provider's own id stands at both ends, so a filter that stopped at the first match
        // would leave the last entry wrong.
        GUID providers[] = {CLSID_CMoxProvider, kOtherProvider, CLSID_CMoxProvider};
        // 7 is neither TRUE nor FALSE, so an entry that was skipped can be told from one that was
        // decided.
        BOOL allow[] = {7, 7, 7};
        EXPECT_EQ(filter->Filter(cpus, 0, providers, allow, 3), S_OK);
        EXPECT_EQ(allow[0], TRUE);
        EXPECT_EQ(allow[1], FALSE);
        EXPECT_EQ(allow[2], TRUE);

        // Only the first cProviders entries are looked at.
        BOOL untouched[] = {7};
        EXPECT_EQ(filter->Filter(cpus, 0, providers, untouched, 0), S_OK);
        EXPECT_EQ(untouched[0], 7);
    }

    struct Case { CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus; HRESULT hr; } refused[] = {
        {CPUS_CHANGE_PASSWORD, E_NOTIMPL}, {CPUS_CREDUI, E_NOTIMPL},
        {CPUS_INVALID, E_INVALIDARG}, {kBadScenario, E_INVALIDARG},
    };
    for (const auto& c : refused) {
        GUID providers[] = {CLSID_CMoxProvider, kOtherProvider};
        BOOL allow[] = {7, 7};
        EXPECT_EQ(filter->Filter(c.cpus, 0, providers, allow, 2), c.hr) << c.cpus;
        // In a refused scenario the filter must not decide about anyone: both entries, its own
        // included, keep the 7.
        EXPECT_EQ(allow[0], 7);
        EXPECT_EQ(allow[1], 7);
    }

    // Empty structures will do, as the call is expected to decline whatever it is given.
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION in{}, out{};
    EXPECT_EQ(filter->UpdateRemoteCredential(&in, &out), E_NOTIMPL);
    filter->Release();
}

TEST_F(Provider, FieldDescriptorsAreTaskMemoryCopiesOfTheTable)
{
    ICredentialProvider* provider = NewProvider();
    ASSERT_NE(provider, nullptr);
    DWORD count = 0;
    ASSERT_EQ(provider->GetFieldDescriptorCount(&count), S_OK);
    EXPECT_EQ(count, 4u);

    struct Row { CREDENTIAL_PROVIDER_FIELD_TYPE type; const wchar_t* label; } rows[] = {
        {CPFT_TILE_IMAGE, L"Image"}, {CPFT_EDIT_TEXT, L"EditText"},
        {CPFT_PASSWORD_TEXT, L"Password"}, {CPFT_SUBMIT_BUTTON, L"Submit"},
    };
    // Each descriptor is fetched twice, because one copy alone could not show whether the provider
    // hands out shared memory.
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* first = nullptr;
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* second = nullptr;
        ASSERT_EQ(provider->GetFieldDescriptorAt(i, &first), S_OK);
        ASSERT_EQ(provider->GetFieldDescriptorAt(i, &second), S_OK);
        // This must be an ASSERT: the lines below go through all four pointers.
        ASSERT_TRUE(first && second && first->pszLabel && second->pszLabel);
        EXPECT_EQ(first->dwFieldID, i);
        EXPECT_EQ(first->cpft, rows[i].type);
        EXPECT_STREQ(first->pszLabel, rows[i].label);
        EXPECT_EQ(first->guidFieldType, GUID_NULL);

        // Each call hands out a descriptor and label of the caller's own, freed with CoTaskMemFree.
        EXPECT_NE(first, second);
        EXPECT_NE(first->pszLabel, second->pszLabel);
        EXPECT_TRUE(IsTaskMemory(first));
        EXPECT_TRUE(IsTaskMemory(first->pszLabel));
        // Writing into the first label and then reading the second one proves that they share no
        // storage, and that the label is not the table's own text.
        first->pszLabel[0] = L'X';
        EXPECT_STREQ(second->pszLabel, rows[i].label);
        for (auto* fd : {first, second}) {
            // The label goes first, because its address is stored in the descriptor freed on the
            // next line.
            CoTaskMemFree(fd->pszLabel);
            CoTaskMemFree(fd);
        }
    }

    // 4 is the first index past the table, and 0xFFFFFFFF would turn into -1 and slip under an
    // upper limit if it were compared as a signed number.
    for (DWORD index : {4ul, 0xFFFFFFFFul}) {
        auto* untouched = reinterpret_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(0x1234);
        EXPECT_EQ(provider->GetFieldDescriptorAt(index, &untouched), E_INVALIDARG);
        // A bad index leaves the caller's pointer alone, unlike a refused QueryInterface, which
        // nulls it.
        EXPECT_EQ(untouched, reinterpret_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(0x1234));
    }
    EXPECT_EQ(provider->GetFieldDescriptorAt(0, nullptr), E_INVALIDARG);
    provider->Release();
}

TEST_F(Provider, ReportsOneDefaultCredentialWithoutAutoLogonAndDeclinesTheRest)
{
    ICredentialProvider* provider = NewProvider();
    ASSERT_NE(provider, nullptr);
    // The answer must be the same before and after a scenario is set: one credential is reported
    // even while no tile exists yet.
    for (bool afterScenario : {false, true}) {
        if (afterScenario) {
            ASSERT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
        }
        // The starting value 7 differs from every expected answer, so each output must really be
        // written.
        DWORD count = 7, defaultIndex = 7;
        BOOL autoLogon = 7;
        EXPECT_EQ(provider->GetCredentialCount(&count, &defaultIndex, &autoLogon), S_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(defaultIndex, 0u);
        EXPECT_EQ(autoLogon, FALSE);
    }
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION cpcs{};
    EXPECT_EQ(provider->SetSerialization(&cpcs), E_NOTIMPL);
    EXPECT_EQ(provider->Advise(nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(provider->UnAdvise(), E_NOTIMPL);
    provider->Release();
}

TEST_F(Provider, GetCredentialAtHandsOutTheOneTileWithAReferenceOfItsOwn)
{
    ICredentialProvider* provider = nullptr;
    ICredentialProviderCredential* tile = NewTile(CPUS_LOGON, &provider);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(RefCount(tile), 2u);  // the provider's and ours
    ICredentialProviderCredential* again = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &again), S_OK);
    EXPECT_EQ(again, tile);
    EXPECT_EQ(RefCount(tile), 3u);
    // Brings the count back from 3 to 2: one reference for the provider and one for this test.
    again->Release();

    ICredentialProviderCredential* untouched = reinterpret_cast<ICredentialProviderCredential*>(0x1234);
    // There is one tile, so index 1 is already out of range, and the pointer must stay as it was.
    EXPECT_EQ(provider->GetCredentialAt(1, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, reinterpret_cast<ICredentialProviderCredential*>(0x1234));
    EXPECT_EQ(provider->GetCredentialAt(0, nullptr), E_INVALIDARG);

    // The tile outlives the provider while LogonUI still holds it.
    EXPECT_EQ(provider->Release(), 0u);
    // The provider is gone, but the tile's code lies in the same DLL, so a live tile alone must
    // keep it from being unloaded.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The provider gave up its reference when it was destroyed, which leaves the one held here.
    EXPECT_EQ(RefCount(tile), 1u);
    EXPECT_EQ(tile->Release(), 0u);
}

TEST_F(Provider, ASecondScenarioReplacesTheTileAndLetsTheFirstOneGo)
{
    ICredentialProvider* provider = nullptr;
    ICredentialProviderCredential* first = NewTile(CPUS_LOGON, &provider);
    ASSERT_NE(first, nullptr);

    // The provider lets go of the first tile when it makes the new one. The first tile lives on
    // through the reference held by this test.
    ASSERT_EQ(provider->SetUsageScenario(CPUS_UNLOCK_WORKSTATION, 0), S_OK);
    EXPECT_EQ(RefCount(first), 1u);  // only ours is left
    ICredentialProviderCredential* second = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &second), S_OK);
    // The first tile is still alive here, so its address can't have been reused and different
    // pointers do mean different tiles.
    EXPECT_NE(second, first);

    // A declined scenario leaves the tile in place.
    EXPECT_EQ(provider->SetUsageScenario(CPUS_CREDUI, 0), E_NOTIMPL);
    ICredentialProviderCredential* still = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &still), S_OK);
    EXPECT_EQ(still, second);
    still->Release();

    EXPECT_EQ(first->Release(), 0u);
    // One reference is left, the provider's. Had the declined scenario dropped the tile, this
    // would be 0.
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(provider->Release(), 0u);
}

}  // namespace
