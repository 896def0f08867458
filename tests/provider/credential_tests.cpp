// The tile of the loaded DLL: its fields, typing, the events sink and the password's lifetime.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "CountingEvents.h"
#include "IatPatch.h"
#include "ProviderDll.h"
#include "SecretMallocSpy.h"

namespace {

// Gives each test a logon tile and the provider it came from. A test that releases either one
// early must set the pointer to null, or TearDown releases it again.
class Tile : public ProviderDll {
protected:
    void SetUp() override
    {
        ProviderDll::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // NewTile would run with a null factory.
        if (HasFatalFailure())
            return;
        tile = NewTile(CPUS_LOGON, &provider);
        ASSERT_NE(tile, nullptr);
    }
    void TearDown() override
    {
        // Both go before the base TearDown, which checks that the library's count is back at zero
        // and then unloads the code their Release runs in.
        if (tile)
            tile->Release();
        if (provider)
            provider->Release();
        ProviderDll::TearDown();
    }

    // The field's text as GetStringValue hands it out; the copy is the caller's to wipe and free.
    std::wstring Text(DWORD id)
    {
        PWSTR psz = nullptr;
        HRESULT hr = tile->GetStringValue(id, &psz);
        EXPECT_EQ(hr, S_OK) << id;
        // Reached when the call failed or gave no text; the marker makes the caller's comparison
        // fail too instead of constructing a string from null.
        if (!psz)
            return L"(null)";
        EXPECT_TRUE(IsTaskMemory(psz));
        std::wstring text = psz;
        SecureZeroMemory(psz, text.size() * sizeof(wchar_t));
        CoTaskMemFree(psz);
        return text;
    }

    ICredentialProvider* provider = nullptr;
    ICredentialProviderCredential* tile = nullptr;
};

TEST_F(Tile, AnswersOnlyForItsOwnInterface)
{
    // One reference is the test's and the other goes away with the provider, as the tests that
    // release the provider first show. A successful QueryInterface makes it three, so the Release
    // below returns 2.
    EXPECT_EQ(RefCount(tile), 2u);
    for (const IID* iid : {&IID_IUnknown, &IID_ICredentialProviderCredential}) {
        void* p = nullptr;
        ASSERT_EQ(tile->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(tile));
        EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 2u);
    }
    for (const IID* iid : {&IID_ICredentialProvider, &IID_ICredentialProviderFilter, &IID_IClassFactory}) {
        // A recognisable non-null start value shows that a refusal clears the pointer.
        void* p = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(tile->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
}

// Field ids used throughout these tests: 0 is the image, 1 the user name, 2 the password and 3 the
// submit button; 4 is the first id out of range.
TEST_F(Tile, StartsWithEmptyBoxesAndTheSubmitText)
{
    EXPECT_EQ(Text(1), L"");
    EXPECT_EQ(Text(2), L"");
    EXPECT_EQ(Text(3), L"Submit");

    // The image holds no text: the duplicator refuses the missing source.
    PWSTR psz = reinterpret_cast<PWSTR>(0x1234);
    EXPECT_TRUE(FAILED(tile->GetStringValue(0, &psz)));
    EXPECT_EQ(psz, nullptr);
    // Unlike the image field, an id out of range is turned away before the out pointer is touched.
    psz = reinterpret_cast<PWSTR>(0x1234);
    EXPECT_EQ(tile->GetStringValue(4, &psz), E_INVALIDARG);
    EXPECT_EQ(psz, reinterpret_cast<PWSTR>(0x1234));
    EXPECT_EQ(tile->GetStringValue(1, nullptr), E_INVALIDARG);
}

TEST_F(Tile, FieldStatesShowTheFormOnlyWhenSelected)
{
    struct Row { CREDENTIAL_PROVIDER_FIELD_STATE cpfs; CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE cpfis; } rows[] = {
        {CPFS_DISPLAY_IN_BOTH, CPFIS_NONE},
        {CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE},
        {CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_FOCUSED},
        {CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE},
    };
    for (DWORD id = 0; id < 4; ++id) {
        // Neither start value appears in the table, so a call that returns S_OK without writing is
        // caught.
        CREDENTIAL_PROVIDER_FIELD_STATE cpfs = CPFS_HIDDEN;
        CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE cpfis = CPFIS_DISABLED;
        ASSERT_EQ(tile->GetFieldState(id, &cpfs, &cpfis), S_OK) << id;
        EXPECT_EQ(cpfs, rows[id].cpfs) << id;
        EXPECT_EQ(cpfis, rows[id].cpfis) << id;
    }

    // 7 is no value of either enumeration. It must survive all three refusals, also when only the
    // other pointer is null.
    auto cpfs = static_cast<CREDENTIAL_PROVIDER_FIELD_STATE>(7);
    auto cpfis = static_cast<CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE>(7);
    EXPECT_EQ(tile->GetFieldState(4, &cpfs, &cpfis), E_INVALIDARG);
    EXPECT_EQ(tile->GetFieldState(0, nullptr, &cpfis), E_INVALIDARG);
    EXPECT_EQ(tile->GetFieldState(0, &cpfs, nullptr), E_INVALIDARG);
    EXPECT_EQ(cpfs, 7);
    EXPECT_EQ(cpfis, 7);
}

// The adjacent field is reported by id, 2 for the password box. Asking about a field that is not
// the button leaves the output alone.
TEST_F(Tile, SubmitButtonSitsBesideThePasswordBox)
{
    DWORD adjacent = 7;
    EXPECT_EQ(tile->GetSubmitButtonValue(3, &adjacent), S_OK);
    EXPECT_EQ(adjacent, 2u);
    adjacent = 7;
    EXPECT_EQ(tile->GetSubmitButtonValue(2, &adjacent), E_INVALIDARG);
    EXPECT_EQ(adjacent, 7u);
    EXPECT_EQ(tile->GetSubmitButtonValue(3, nullptr), E_INVALIDARG);
}

TEST_F(Tile, ImageIsTheLibrarysOwn128By128Bitmap)
{
    HBITMAP bmp = nullptr;
    ASSERT_EQ(tile->GetBitmapValue(0, &bmp), S_OK);
    ASSERT_NE(bmp, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(bmp, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 128);
    EXPECT_EQ(info.bmHeight, 128);
    EXPECT_TRUE(DeleteObject(bmp));  // the caller owns it

    // Covers a text box, the button and an id out of range; none may overwrite the caller's
    // handle.
    for (DWORD id : {1ul, 3ul, 4ul}) {
        HBITMAP untouched = reinterpret_cast<HBITMAP>(0x1234);
        EXPECT_EQ(tile->GetBitmapValue(id, &untouched), E_INVALIDARG) << id;
        EXPECT_EQ(untouched, reinterpret_cast<HBITMAP>(0x1234));
    }
    EXPECT_EQ(tile->GetBitmapValue(0, nullptr), E_INVALIDARG);
}

// LoadBitmapW as it fails for a missing resource, with the last error it leaves.
DWORD g_dwLoadBitmapError = ERROR_SUCCESS;
HBITMAP WINAPI FailingLoadBitmapW(HINSTANCE, LPCWSTR)
{
    SetLastError(g_dwLoadBitmapError);
    return nullptr;
}

// A load that fails is a failure whatever the last error says, and hands out no handle.
TEST_F(Tile, AnImageThatCannotBeLoadedIsAFailureEvenWithoutALastError)
{
    standins::ImportPatch patch(dll, "user32.dll", "LoadBitmapW", reinterpret_cast<const void*>(&FailingLoadBitmapW));
    ASSERT_TRUE(patch.Patched());
    // HRESULT_FROM_WIN32(ERROR_SUCCESS) is S_OK, so converting the last error alone would report
    // success without a bitmap; E_FAIL is wanted there. The second error, 1814, becomes
    // 0x80070716.
    struct Case { DWORD error; HRESULT hr; } cases[] = {
        {ERROR_SUCCESS, E_FAIL},
        {ERROR_RESOURCE_NAME_NOT_FOUND, HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        g_dwLoadBitmapError = c.error;
        HBITMAP untouched = reinterpret_cast<HBITMAP>(0x1234);
        EXPECT_EQ(tile->GetBitmapValue(0, &untouched), c.hr);
        EXPECT_EQ(untouched, reinterpret_cast<HBITMAP>(0x1234));
    }
}

TEST_F(Tile, OnlyTheUserNameAndPasswordBoxesTakeText)
{
    ASSERT_EQ(tile->SetStringValue(1, L"abc"), S_OK);
    ASSERT_EQ(tile->SetStringValue(2, L"pw"), S_OK);
    EXPECT_EQ(Text(1), L"abc");
    EXPECT_EQ(Text(2), L"pw");
    // Non-ASCII text shows that the characters come back unchanged and that a new value replaces
    // the old one.
    ASSERT_EQ(tile->SetStringValue(1, L"\u7535\u5b50"), S_OK);
    EXPECT_EQ(Text(1), L"\u7535\u5b50");

    // 0xFFFFFFFF is -1 when read as signed, so it would slip past a signed upper-bound check. The
    // texts are read again afterwards to show that refused calls changed nothing.
    for (DWORD id : {0ul, 3ul, 4ul, 0xFFFFFFFFul})
        EXPECT_EQ(tile->SetStringValue(id, L"x"), E_INVALIDARG) << id;
    EXPECT_EQ(Text(1), L"\u7535\u5b50");
    EXPECT_EQ(Text(2), L"pw");
    EXPECT_EQ(Text(3), L"Submit");
}

TEST_F(Tile, ControlsItDoesNotHaveAreNotImplemented)
{
    BOOL checked;
    PWSTR label = nullptr;
    DWORD items, selected;
    EXPECT_EQ(tile->GetCheckboxValue(0, &checked, &label), E_NOTIMPL);
    EXPECT_EQ(tile->GetComboBoxValueCount(0, &items, &selected), E_NOTIMPL);
    EXPECT_EQ(tile->GetComboBoxValueAt(0, 0, &label), E_NOTIMPL);
    EXPECT_EQ(tile->SetCheckboxValue(0, TRUE), E_NOTIMPL);
    EXPECT_EQ(tile->SetComboBoxSelectedValue(0, 0), E_NOTIMPL);
    EXPECT_EQ(tile->CommandLinkClicked(0), E_NOTIMPL);
    // label went into two of the refused calls and must still be null.
    EXPECT_EQ(label, nullptr);
}

// Deselecting must send exactly one event, an empty string for field 2 with the tile as sender,
// and keep the user name.
TEST_F(Tile, DeselectingEmptiesThePasswordAndTellsTheSinkOnce)
{
    CountingEvents events;
    ASSERT_EQ(tile->Advise(&events), S_OK);
    ASSERT_EQ(tile->SetStringValue(1, L"alice"), S_OK);
    ASSERT_EQ(tile->SetStringValue(2, L"secret"), S_OK);

    ASSERT_EQ(tile->SetDeselected(), S_OK);
    ASSERT_EQ(events.strings.size(), 1u);
    EXPECT_EQ(events.strings[0].first, 2u);
    EXPECT_EQ(events.strings[0].second, L"");
    EXPECT_EQ(events.sender, tile);
    EXPECT_EQ(events.otherEvents, 0);
    EXPECT_EQ(Text(2), L"");
    EXPECT_EQ(Text(1), L"alice");

    // Without a sink nothing is sent, and deselection still succeeds.
    ASSERT_EQ(tile->UnAdvise(), S_OK);
    ASSERT_EQ(tile->SetStringValue(2, L"again"), S_OK);
    EXPECT_EQ(tile->SetDeselected(), S_OK);
    // The count stays at 1 from the first deselection, although a new password was typed and
    // cleared after UnAdvise.
    EXPECT_EQ(events.strings.size(), 1u);
    EXPECT_EQ(Text(2), L"");
    // The sink is a local variable, so a reference still held here would dangle once the test
    // returns.
    EXPECT_EQ(events.refs, 0);
}

// Advise takes one reference on the new sink and drops the one on the old, so after the swap only
// second hears of the deselection.
TEST_F(Tile, ASecondAdviseLetsTheFirstSinkGoOnce)
{
    CountingEvents first, second;
    ASSERT_EQ(tile->Advise(&first), S_OK);
    EXPECT_EQ(first.refs, 1);
    ASSERT_EQ(tile->Advise(&second), S_OK);
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.refs, 1);

    ASSERT_EQ(tile->SetStringValue(2, L"x"), S_OK);
    ASSERT_EQ(tile->SetDeselected(), S_OK);
    EXPECT_TRUE(first.strings.empty());
    EXPECT_EQ(second.strings.size(), 1u);

    EXPECT_EQ(tile->UnAdvise(), S_OK);
    EXPECT_EQ(second.refs, 0);
    // A repeated UnAdvise still succeeds, but must not release the sink again: releases stays at
    // 1.
    EXPECT_EQ(tile->UnAdvise(), S_OK);
    EXPECT_EQ(second.releases, 1);
}

TEST_F(Tile, LettingGoOfTheTileGivesBackASinkStillHeld)
{
    CountingEvents events;
    ASSERT_EQ(tile->Advise(&events), S_OK);
    // The provider goes first because it holds a reference to the tile; only then can the tile's
    // own Release reach 0 and destroy it, which must let go of the sink.
    provider->Release();
    provider = nullptr;
    EXPECT_EQ(tile->Release(), 0u);
    tile = nullptr;
    EXPECT_EQ(events.refs, 0);
}

TEST_F(Tile, APasswordIsOverwrittenBeforeItsMemoryIsFreed)
{
    testsupport::SecretMallocSpy spy(L"Pa55-w0rd");
    // From here on the spy sees the process's task allocator calls. It is a local, so it has to be
    // revoked before the test returns.
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);

    // Replaced by typing, forgotten at deselection, and dropped with the tile.
    ASSERT_EQ(tile->SetStringValue(2, L"Pa55-w0rd"), S_OK);
    ASSERT_EQ(tile->SetStringValue(2, L"other"), S_OK);
    ASSERT_EQ(tile->SetStringValue(2, L"Pa55-w0rd"), S_OK);
    ASSERT_EQ(tile->SetDeselected(), S_OK);
    ASSERT_EQ(tile->SetStringValue(2, L"Pa55-w0rd"), S_OK);
    provider->Release();
    provider = nullptr;
    EXPECT_EQ(tile->Release(), 0u);
    tile = nullptr;

    // Revoking comes after the tile is gone: COM refuses it with E_ACCESSDENIED while blocks
    // allocated under the spy are still alive. S_OK therefore also shows that none were left over.
    EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
    EXPECT_EQ(spy.freedWithText, 0);
}

}  // namespace
