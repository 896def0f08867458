// Each registry test owns one key, named after the test and the process, under HKCU and HKLM,
// and removes both afterwards. Run once per view flag.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace utiltest {

struct RawValue {
    bool found = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

class RegistryTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool View64() const { return GetParam(); }
    // "Software\QuorlinUtilTest_<test>_<pid>", without a root.
    const std::wstring& Sub() const { return sub_; }

    // Straight through the registry API, independent of the code under test.
    static void SetRaw(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type,
                       const void* data, DWORD size);
    static RawValue GetRaw(HKEY root, const std::wstring& subkey, const std::wstring& name);
    static bool KeyExists(HKEY root, const std::wstring& subkey);

private:
    std::wstring sub_;
};

std::vector<BYTE> Bytes(std::initializer_list<int> bytes);
std::vector<BYTE> WideBytes(const std::wstring& text);  // with its terminator

}  // namespace utiltest
