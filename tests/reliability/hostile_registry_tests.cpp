// Registry values of random types, sizes and bytes, read back as text. The values live in a
// key of this test's own under HKCU, removed afterwards.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RandomCases.h"
#include "Registry.h"

namespace {

using fuzz::Rng;

class RegistryValues : public testing::Test {
protected:
    RegistryValues()
        : m_sub(L"Software\\QuorlinReliability\\" +
                std::wstring(L"values_") + std::to_wstring(GetCurrentProcessId()))
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, m_sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    ~RegistryValues() override
    {
        RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_sub.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, m_sub.c_str());
    }

    std::wstring m_sub;
    HKEY m_key = nullptr;
};

DWORD HostileType(Rng& rng)
{
    const DWORD types[] = {REG_SZ, REG_MULTI_SZ, REG_DWORD, REG_EXPAND_SZ, REG_BINARY, REG_QWORD, REG_NONE,
                           REG_DWORD_BIG_ENDIAN, REG_LINK, 12, 0x7FFFFFFF, 0xFFFFFFFF};
    return rng.OneIn(4) ? types[rng.Below(3)] : types[rng.Below(sizeof types / sizeof types[0])];
}

// Sizes around the 260-byte buffer and the four bytes of a DWORD, odd ones included.
std::vector<BYTE> HostileData(Rng& rng)
{
    size_t size;
    switch (rng.Below(4)) {
    case 0: size = rng.Below(9); break;
    case 1: size = static_cast<size_t>(rng.Between(255, 265)); break;
    case 2: size = rng.Below(700); break;
    default: size = rng.Below(40); break;
    }
    std::vector<BYTE> data(size);
    for (BYTE& b : data) b = rng.OneIn(3) ? 0 : rng.Byte();
    return data;
}

// A path to the test's key with its root in random case and any separator (which is skipped
// unread).
std::wstring PathTo(Rng& rng, const std::wstring& sub)
{
    std::wstring root = L"HKCU";
    for (wchar_t& c : root)
        if (rng.OneIn(2)) c = static_cast<wchar_t>(c - L'A' + L'a');
    const wchar_t separators[] = {L'\\', L'/', L'x', L'\0'};
    std::wstring path = root + separators[rng.Below(4)] + sub;
    return path;
}

struct StoredValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// The value as the registry holds it, read straight through the API into ample room.
StoredValue Stored(HKEY key, const std::wstring& name)
{
    StoredValue stored;
    stored.data.resize(1024);
    DWORD size = static_cast<DWORD>(stored.data.size());
    stored.present = RegQueryValueExW(key, name.c_str(), nullptr, &stored.type, stored.data.data(), &size) == ERROR_SUCCESS;
    stored.data.resize(stored.present ? size : 0);
    return stored;
}

// What the text of a value must be, or false when it has none.
bool ExpectedText(DWORD type, const std::vector<BYTE>& data, std::wstring& text)
{
    if (data.size() > 260) return false;
    std::vector<BYTE> padded(data);
    padded.resize(264, 0);
    if (type == REG_SZ || type == REG_MULTI_SZ) {
        text.clear();
        for (size_t i = 0; i + 1 < data.size(); i += 2) {  // whole UTF-16 units only
            const wchar_t c = static_cast<wchar_t>(padded[i] | (padded[i + 1] << 8));
            if (!c) break;
            text += c;
        }
        return true;
    }
    if (type == REG_DWORD) {
        if (padded[4] != 0) return false;
        int32_t number;
        std::memcpy(&number, padded.data(), 4);
        text = std::to_wstring(number);
        return true;
    }
    return false;
}

}  // namespace

// Catches a reader that runs past the data it was given (a string without a terminator, an
// odd size), reads a DWORD from fewer bytes wrongly, accepts data over its 260-byte buffer,
// or writes the output although it answers false.
TEST_F(RegistryValues, RegReadStringGivesTextOnlyForStringsAndDwordsThatFit)
{
    ASSERT_NE(nullptr, m_key);
    const std::wstring names[] = {L"", L"v", L"InstallDir", L"\x4E2D\x6587 name"};
    fuzz::RunCases(15007, 10000, [&](Rng& rng, int) {
        const std::wstring& name = names[rng.Below(4)];
        const DWORD type = HostileType(rng);
        const std::vector<BYTE> data = HostileData(rng);
        const bool present = !rng.OneIn(20);
        if (present) {
            // Two spare zero bytes: the registry itself counts in a forgotten string terminator.
            std::vector<BYTE> spare(data);
            spare.resize(data.size() + 2, 0);
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(m_key, name.c_str(), 0, type, spare.data(),
                                                    static_cast<DWORD>(data.size())));
        } else {
            RegDeleteValueW(m_key, name.c_str());
        }
        const StoredValue stored = Stored(m_key, name);

        const std::wstring path = PathTo(rng, m_sub);
        std::wstring value = L"untouched";
        const bool read = RegReadString(path, name, rng.OneIn(2) ? REG_MULTI_SZ : rng.Next(), value, rng.OneIn(2));

        std::wstring expected;
        const bool readable = stored.present && ExpectedText(stored.type, stored.data, expected);
        ASSERT_EQ(readable, read) << "type " << stored.type << ", " << stored.data.size() << " bytes";
        EXPECT_EQ(read ? expected : L"untouched", value) << "type " << stored.type << ", " << stored.data.size() << " bytes";
    });
}
