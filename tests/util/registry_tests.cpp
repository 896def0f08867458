// Registry access against the real registry of the test prefix, once per view flag.
#include "Registry.h"
#include "RegistryFixture.h"

#include <sddl.h>

#include <string>

using utiltest::Bytes;
using utiltest::RawValue;
using utiltest::RegistryTest;
using utiltest::WideBytes;

// Each case writes through the helper, looks for the value under the expected root with the
// fixture's raw access, and reads it back through the helper. A prefix mapped to the wrong root
// would pass the read-back but fail the raw look.
TEST_P(RegistryTest, EachRootIsNamedByItsFourLettersInAnyCase)
{
    struct Case { const wchar_t* prefix; HKEY root; const wchar_t* below; } cases[] = {
        {L"HKCR\\", HKEY_CLASSES_ROOT, L""},
        {L"hkcc\\", HKEY_CURRENT_CONFIG, L""},
        {L"HkCu/", HKEY_CURRENT_USER, L""},   // the separator is not looked at
        {L"hklm\\", HKEY_LOCAL_MACHINE, L""},
        {L"HKUS\\", HKEY_USERS, L".DEFAULT\\"},
    };
    for (const auto& c : cases) {
        const std::wstring subkey = std::wstring(c.below) + Sub();
        const std::wstring path = c.prefix + subkey;
        EXPECT_TRUE(RegWriteString(path, L"name", REG_SZ, L"value", View64(), false)) << path;
        RawValue raw = GetRaw(c.root, subkey, L"name");
        EXPECT_TRUE(raw.found) << path;
        std::wstring read;
        EXPECT_TRUE(RegReadString(path, L"name", REG_SZ, read, View64())) << path;
        EXPECT_EQ(read, L"value");
        // Sub() is the same for every case, so the key is removed under this root before the next
        // case runs.
        RegDeleteTreeW(c.root, subkey.c_str());
    }
}

TEST_P(RegistryTest, PathsWithoutAKnownRootGiveFalse)
{
    // The value really exists, so a refusal below comes from the path and not from a missing
    // value. Its size is 4 bytes: one character and the terminator, two bytes each.
    SetRaw(HKEY_LOCAL_MACHINE, Sub(), L"name", REG_SZ, L"x", 4);
    // In order: the long root name, a root without separator, too few letters, nothing at all,
    // unknown letters, and a leading blank that must not be skipped.
    const std::wstring paths[] = {
        L"HKEY_LOCAL_MACHINE\\" + Sub(), L"HKLM", L"HKL", L"", L"HKXX\\" + Sub(), L" HKLM\\" + Sub(),
    };
    for (const auto& path : paths) {
        std::wstring value = L"unchanged";
        EXPECT_FALSE(RegReadString(path, L"name", REG_SZ, value, View64())) << path;
        EXPECT_EQ(value, L"unchanged");
        EXPECT_FALSE(RegWriteString(path, L"other", REG_SZ, L"y", View64(), false)) << path;
        const BYTE one = 1;
        EXPECT_FALSE(RegWriteData(path, L"other", REG_BINARY, &one, 1, View64(), false)) << path;
        EXPECT_FALSE(RegDeleteItem(path, L"name", View64())) << path;
    }
    // None of the refused deletions may have reached the value by another route.
    EXPECT_TRUE(GetRaw(HKEY_LOCAL_MACHINE, Sub(), L"name").found);
}

TEST_P(RegistryTest, RootWithSeparatorAloneAddressesTheRootKey)
{
    // This value lies directly in the root key and not below Sub(), so its name carries the
    // process id and the view to keep parallel runs and the two parameter values apart.
    const std::wstring name = L"QuorlinUtilTest_" + std::to_wstring(GetCurrentProcessId()) +
                              (View64() ? L"_64" : L"_default");
    EXPECT_TRUE(RegWriteString(L"HKLM\\", name, REG_SZ, L"at root", View64(), false));
    EXPECT_TRUE(GetRaw(HKEY_LOCAL_MACHINE, L"", name).found);
    std::wstring value;
    EXPECT_TRUE(RegReadString(L"HKLM\\", name, REG_SZ, value, View64()));
    EXPECT_EQ(value, L"at root");
    EXPECT_TRUE(RegDeleteItem(L"HKLM\\", name, View64()));
    EXPECT_FALSE(GetRaw(HKEY_LOCAL_MACHINE, L"", name).found);
    // Cleans up should RegDeleteItem have failed. Normally the value is already gone, so the
    // result is not checked.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, nullptr, name.c_str());
}

// All values are stored raw first, because the write helper could not produce the malformed ones,
// such as text without terminator or a DWORD of eight bytes. Then each is read back as text.
TEST_P(RegistryTest, ReadGivesTextByTheStoredType)
{
    struct Case { const wchar_t* name; DWORD type; std::vector<BYTE> data; bool ok; const wchar_t* text; };
    const std::wstring text129(129, L'x');
    // Strings end at the first NUL, so a multi-string gives its first entry. 200 characters need
    // 402 bytes with the terminator and are refused. A DWORD is printed as signed, so FF FF FF FF
    // gives -1. In an overlong DWORD the fifth byte decides: 1,0,0,0,0,9,0,0 gives 1, while
    // 1,0,0,0,1,0,0,0 is refused.
    const Case cases[] = {
        {L"sz", REG_SZ, WideBytes(L"abc"), true, L"abc"},
        {L"sz unterminated", REG_SZ, Bytes({'a', 0, 'b', 0}), true, L"ab"},
        {L"sz empty", REG_SZ, Bytes({0, 0}), true, L""},
        {L"multi", REG_MULTI_SZ, WideBytes(std::wstring(L"one\0two\0", 8)), true, L"one"},
        {L"sz 129", REG_SZ, WideBytes(text129), true, text129.c_str()},   // 260 bytes: fits
        {L"sz 200", REG_SZ, WideBytes(std::wstring(200, L'y')), false, nullptr},
        {L"dword ff", REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), true, L"-1"},
        {L"dword max", REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0x7F}), true, L"2147483647"},
        {L"dword 7", REG_DWORD, Bytes({7, 0, 0, 0}), true, L"7"},
        {L"dword long, fifth zero", REG_DWORD, Bytes({1, 0, 0, 0, 0, 9, 0, 0}), true, L"1"},
        {L"dword long", REG_DWORD, Bytes({1, 0, 0, 0, 1, 0, 0, 0}), false, nullptr},
        {L"expand", REG_EXPAND_SZ, WideBytes(L"%TEMP%"), false, nullptr},
        {L"binary", REG_BINARY, Bytes({'a', 0, 0, 0}), false, nullptr},
        {L"qword", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), false, nullptr},
    };
    for (const auto& c : cases) SetRaw(HKEY_CURRENT_USER, Sub(), c.name, c.type, c.data.data(), c.data.size());

    const std::wstring path = L"HKCU\\" + Sub();
    for (const auto& c : cases) {
        std::wstring value = L"unchanged";
        // The type argument only seeds the query: the stored type decides.
        EXPECT_EQ(RegReadString(path, c.name, REG_MULTI_SZ, value, View64()), c.ok) << c.name;
        // A failed read must leave the caller's string as it was, so callers can preset a default.
        EXPECT_EQ(value, c.ok ? c.text : L"unchanged") << c.name;
    }

    std::wstring value = L"unchanged";
    EXPECT_FALSE(RegReadString(path, L"missing", REG_SZ, value, View64()));
    EXPECT_FALSE(RegReadString(path + L"\\missing", L"sz", REG_SZ, value, View64()));
    EXPECT_EQ(value, L"unchanged");
}

// Covers the types the string writer accepts and the exact bytes it stores, checked through raw
// access so that a matching mistake in the reader cannot hide one in the writer.
TEST_P(RegistryTest, WriteStringStoresByType)
{
    struct Case { DWORD type; const wchar_t* data; bool ok; DWORD storedType; std::vector<BYTE> bytes; };
    // Text for a DWORD is read as a decimal number: leading blanks and a sign are accepted,
    // reading stops at the first other character, and no digits give 0. Values out of range are
    // clamped, so 99999999999 becomes 0x7FFFFFFF. Bytes are stored lowest first: -7 is 0xFFFFFFF9,
    // hence F9 FF FF FF.
    const Case cases[] = {
        {REG_SZ, L"hello", true, REG_SZ, WideBytes(L"hello")},
        {REG_SZ, L"", true, REG_SZ, Bytes({0, 0})},
        {REG_SZ, L"\x4E2D\x6587", true, REG_SZ, WideBytes(L"\x4E2D\x6587")},
        {REG_BINARY, L"ab", true, REG_BINARY, WideBytes(L"ab")},
        {REG_DWORD, L"12abc", true, REG_DWORD, Bytes({12, 0, 0, 0})},
        {REG_DWORD, L"-7", true, REG_DWORD, Bytes({0xF9, 0xFF, 0xFF, 0xFF})},
        {REG_DWORD, L"  +42", true, REG_DWORD, Bytes({42, 0, 0, 0})},
        {REG_DWORD, L"abc", true, REG_DWORD, Bytes({0, 0, 0, 0})},
        {REG_DWORD, L"99999999999", true, REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
        {REG_DWORD, L"-99999999999", true, REG_DWORD, Bytes({0, 0, 0, 0x80})},
        {REG_EXPAND_SZ, L"x", false, 0, {}},
        {REG_MULTI_SZ, L"x", false, 0, {}},
    };
    const std::wstring path = L"HKCU\\" + Sub();
    int i = 0;
    for (const auto& c : cases) {
        // Each case has a value name of its own (v0, v1, ...), so a refused type cannot appear to
        // be found because an earlier case wrote the same name.
        const std::wstring name = L"v" + std::to_wstring(i++);
        EXPECT_EQ(RegWriteString(path, name, c.type, c.data, View64(), false), c.ok) << c.data;
        RawValue raw = GetRaw(HKEY_CURRENT_USER, Sub(), name);
        EXPECT_EQ(raw.found, c.ok) << c.data;
        if (!c.ok) continue;
        EXPECT_EQ(raw.type, c.storedType) << c.data;
        EXPECT_EQ(raw.bytes, c.bytes) << c.data;
    }

    // An unhandled type still leaves the key created.
    EXPECT_FALSE(RegWriteString(path + L"\\created", L"v", REG_EXPAND_SZ, L"x", View64(), false));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Sub() + L"\\created"));
}

TEST_P(RegistryTest, WriteDataStoresTheBytesAsGiven)
{
    // The path goes two levels below Sub(), so the write also has to create the levels in between.
    const std::wstring path = L"HKCU\\" + Sub() + L"\\deeper\\still";
    const BYTE bytes[] = {1, 2, 0, 3};
    EXPECT_TRUE(RegWriteData(path, L"bin", REG_BINARY, bytes, sizeof bytes, View64(), false));
    // The same four bytes stored as a DWORD read lowest byte first: 1 + 2 * 256 + 3 * 16777216 =
    // 0x03000201, or 50332161 as text.
    EXPECT_TRUE(RegWriteData(path, L"dw", REG_DWORD, bytes, 4, View64(), false));
    RawValue bin = GetRaw(HKEY_CURRENT_USER, Sub() + L"\\deeper\\still", L"bin");
    EXPECT_EQ(bin.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bin.bytes, Bytes({1, 2, 0, 3}));
    std::wstring value;
    EXPECT_TRUE(RegReadString(path, L"dw", REG_SZ, value, View64()));
    EXPECT_EQ(value, std::to_wstring(0x03000201));
}

// The last argument chooses a volatile key. The registry refuses a lasting key below a volatile
// one, so the helper must pass the flag on and report that refusal.
TEST_P(RegistryTest, VolatileKeyTakesOnlyVolatileSubkeys)
{
    const std::wstring path = L"HKCU\\" + Sub();
    ASSERT_TRUE(RegWriteString(path + L"\\kept", L"v", REG_SZ, L"x", View64(), false));
    ASSERT_TRUE(RegWriteString(path + L"\\gone", L"v", REG_SZ, L"x", View64(), true));
    EXPECT_TRUE(RegWriteString(path + L"\\kept\\child", L"v", REG_SZ, L"x", View64(), false));
    EXPECT_FALSE(RegWriteString(path + L"\\gone\\child", L"v", REG_SZ, L"x", View64(), false));
    EXPECT_TRUE(RegWriteString(path + L"\\gone\\child", L"v", REG_SZ, L"x", View64(), true));
}

// The value name selects the operation: with a name just that value goes, with an empty name the
// whole key and everything below it.
TEST_P(RegistryTest, DeleteItemRemovesAValueOrAWholeKey)
{
    const std::wstring path = L"HKCU\\" + Sub();
    ASSERT_TRUE(RegWriteString(path, L"value", REG_SZ, L"x", View64(), false));
    ASSERT_TRUE(RegWriteString(path, L"other", REG_SZ, L"x", View64(), false));
    EXPECT_TRUE(RegDeleteItem(path, L"value", View64()));
    EXPECT_FALSE(GetRaw(HKEY_CURRENT_USER, Sub(), L"value").found);
    EXPECT_TRUE(GetRaw(HKEY_CURRENT_USER, Sub(), L"other").found);
    // Deleting what is already gone counts as failure, for a value here and for a key at the end
    // of the test.
    EXPECT_FALSE(RegDeleteItem(path, L"value", View64()));
    EXPECT_FALSE(RegDeleteItem(path + L"\\missing", L"value", View64()));

    // Writing the leaves creates the keys between them. The tree then has three children, one of
    // them with two children of its own, so deletion must handle siblings as well as depth.
    for (const wchar_t* leaf : {L"\\tree\\a\\a1\\a2", L"\\tree\\a\\b1", L"\\tree\\b", L"\\tree\\c\\c1"})
        ASSERT_TRUE(RegWriteString(path + leaf, L"v", REG_SZ, L"x", View64(), false));
    EXPECT_TRUE(RegDeleteItem(path + L"\\tree", L"", View64()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Sub() + L"\\tree"));
    // The deletion ends at the named key; its parent stays.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Sub()));
    EXPECT_FALSE(RegDeleteItem(path + L"\\tree", L"", View64()));
}

TEST_P(RegistryTest, DeleteKeyTreeRefusesAnEmptySubkey)
{
    // An empty name would otherwise empty the parent (for a root: a whole hive) and then fail.
    ASSERT_TRUE(RegWriteString(L"HKCU\\" + Sub() + L"\\child", L"v", REG_SZ, L"x", View64(), false));
    HKEY parent;
    // The handle has full rights, so a refusal below cannot come from lacking access.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Sub().c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    EXPECT_FALSE(RegDeleteKeyTree(parent, L"", View64()));
    RegCloseKey(parent);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Sub() + L"\\child"));
}

// A key with subkeys cannot be removed, so one child that resists deletion must make the whole
// call fail and leave the path down to it in place.
TEST_P(RegistryTest, DeleteKeyTreeStopsAtAnUndeletableSubkey)
{
    const std::wstring top = Sub() + L"\\top";
    ASSERT_TRUE(RegWriteString(L"HKCU\\" + top, L"v", REG_SZ, L"x", View64(), false));

    ASSERT_TRUE(RegWriteString(L"HKCU\\" + top + L"\\locked", L"v", REG_SZ, L"x", View64(), false));
    // Everyone may do anything with the key except delete it. (Wine ignores security
    // attributes at creation, so the list is set on the created key.)
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The first entry denies DELETE (SD) to everyone (WD), the second allows full key access (KA).
    // Entries are evaluated in order, so the denial has to come first.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;SD;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                     &sd, nullptr));
    HKEY locked;
    // WRITE_DAC is the right needed to replace the access list.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (top + L"\\locked").c_str(), 0, WRITE_DAC, &locked), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(locked, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    RegCloseKey(locked);
    // The conversion allocated the descriptor for the caller, who releases it with LocalFree once
    // it has been applied.
    LocalFree(sd);

    EXPECT_FALSE(RegDeleteKeyTree(HKEY_CURRENT_USER, top, View64()));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, top));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, top + L"\\locked"));
    EXPECT_FALSE(RegDeleteKeyTree(HKEY_CURRENT_USER, Sub() + L"\\missing", View64()));

    // Let the fixture remove it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (top + L"\\locked").c_str(), 0, WRITE_DAC, &locked), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    // TRUE with a null list means a list is present and grants everyone full access.
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    EXPECT_EQ(RegSetKeySecurity(locked, DACL_SECURITY_INFORMATION, &open), ERROR_SUCCESS);
    RegCloseKey(locked);
}

// Runs every test of the suite twice, with false and then true, and puts the view into the test's
// name so that a failure shows which run it came from.
INSTANTIATE_TEST_SUITE_P(Views, RegistryTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "View64" : "DefaultView";
                         });
