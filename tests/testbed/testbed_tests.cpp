// What every other test relies on in the Wine prefix.
#include <windows.h>
#include <gtest/gtest.h>

TEST(TestBed, AnsiCodePageIsGbk)
{
    EXPECT_EQ(GetACP(), 936u);
}

TEST(TestBed, ReportsWindows10)
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // Asked of ntdll because GetVersionEx answers according to the program's manifest.
    auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(fn, nullptr);
    OSVERSIONINFOW v{sizeof v};
    ASSERT_EQ(fn(&v), 0);
    EXPECT_EQ(v.dwMajorVersion, 10u);
}

TEST(TestBed, CrashesAreNotHandedToADebugger)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                            0, KEY_READ, &key), ERROR_SUCCESS);
    // Starts with a text other than the expected one, so the last check passes only on what the
    // query wrote.
    wchar_t value[64] = L"unset";
    DWORD size = sizeof value;
    LONG rc = RegQueryValueExW(key, L"Debugger", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    // Closed ahead of the ASSERT, which leaves the test at once when it fails.
    RegCloseKey(key);
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_STREQ(value, L"");
}
