/*
 * Gives a registry test a key path of its own and raw access to what is stored there. SetUp only
 * composes the path from test name and process id; the key comes into being when SetRaw or the
 * tested code writes to it. TearDown deletes the tree under both roots and fails the test if one
 * remains.
 */
#include "RegistryFixture.h"

namespace utiltest {

void RegistryTest::SetUp()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes: "A/B.C/0" becomes "A_B.C_0". A backslash would
    // start a nested key.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    // Directly under Software: a parent shared by parallel tests could be deleted by one of them
    // while another is creating its key below it, one level at a time.
    sub_ = L"Software\\QuorlinUtilTest_" + std::wstring(name.begin(), name.end()) + L"_" +
           std::to_wstring(GetCurrentProcessId());
}

void RegistryTest::TearDown()
{
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // The result is ignored, since a test may not have created the key under this root; what
        // counts is that it is absent afterwards.
        RegDeleteTreeW(root, sub_.c_str());
        EXPECT_FALSE(KeyExists(root, sub_)) << "left behind";
    }
}

void RegistryTest::SetRaw(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type,
                          const void* data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG rc = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    ASSERT_EQ(rc, ERROR_SUCCESS);
}

RawValue RegistryTest::GetRaw(HKEY root, const std::wstring& subkey, const std::wstring& name)
{
    RawValue v;
    HKEY key;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    // The first query yields the size, the second the data. A missing key or value leaves found
    // false.
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.bytes.resize(size);
        v.found = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.bytes.data(), &size) == ERROR_SUCCESS;
        v.bytes.resize(size);
    }
    RegCloseKey(key);
    return v;
}

bool RegistryTest::KeyExists(HKEY root, const std::wstring& subkey)
{
    HKEY key;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::vector<BYTE> Bytes(std::initializer_list<int> bytes)
{
    std::vector<BYTE> out;
    for (int b : bytes) out.push_back(static_cast<BYTE>(b));
    return out;
}

std::vector<BYTE> WideBytes(const std::wstring& text)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    // The + 1 takes in the terminator: "ab" gives 6 bytes, at two per wchar_t.
    return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t));
}

}  // namespace utiltest
