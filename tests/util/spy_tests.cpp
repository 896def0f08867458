// What the helpers ask of the system, seen by redirecting this program's import pointers to
// recorders that pass every call on to the real function.
#include "Registry.h"
#include "RegistryFixture.h"
#include "SystemInfo.h"

#include <windows.h>
#include <winternl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// GetProcAddress itself is redirected below, so the real functions are found through the loader.
extern "C" NTSTATUS NTAPI LdrGetProcedureAddress(HMODULE module, const STRING* name, ULONG ordinal, void** address);

namespace {

// STRING carries a length in bytes without the terminator. Ordinal 0 goes with a lookup by name,
// and a status of 0 means success; a name that is not exported gives null.
void* RealProc(HMODULE module, const char* name)
{
    STRING text;
    text.Buffer = const_cast<char*>(name);
    text.Length = static_cast<USHORT>(strlen(name));
    text.MaximumLength = text.Length;
    void* address = nullptr;
    return LdrGetProcedureAddress(module, &text, 0, &address) == 0 ? address : nullptr;
}

// The module reference taken by LoadLibraryW is never released, so the address stays valid for the
// static pointer in which each recorder keeps it.
template <typename Fn>
Fn Real(const wchar_t* dll, const char* name)
{
    return reinterpret_cast<Fn>(RealProc(LoadLibraryW(dll), name));
}

// One record serves all three kinds of call. For a deletion, rights holds the view argument and
// options the reserved one.
struct KeyCall {
    REGSAM rights;
    DWORD options;
    LPSECURITY_ATTRIBUTES securityAttributes;
};
// These lists grow with every redirected call in the program, whichever test makes it. A test must
// clear a list right before the operation it wants to count.
std::vector<KeyCall> g_opens, g_creates, g_deletes;

// The call is recorded before it is passed on, so a failing open is counted too. The real function
// is looked up once, on the first call.
LSTATUS WINAPI SpyRegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM rights, PHKEY result)
{
    g_opens.push_back({rights, options, nullptr});
    static auto real = Real<decltype(&RegOpenKeyExW)>(L"advapi32.dll", "RegOpenKeyExW");
    return real(key, subkey, options, rights, result);
}

LSTATUS WINAPI SpyRegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR cls, DWORD options,
                                  REGSAM rights, LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition)
{
    g_creates.push_back({rights, options, sa});
    static auto real = Real<decltype(&RegCreateKeyExW)>(L"advapi32.dll", "RegCreateKeyExW");
    return real(key, subkey, reserved, cls, options, rights, sa, result, disposition);
}

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
LONG WINAPI SpyRegDeleteKeyExW(HKEY key, LPCWSTR subkey, REGSAM view, DWORD reserved)
{
    g_deletes.push_back({view, reserved, nullptr});
    static auto real = Real<RegDeleteKeyExFn>(L"advapi32.dll", "RegDeleteKeyExW");
    return real(key, subkey, view, reserved);
}

// RegDeleteKeyExW is looked up at run time.
FARPROC WINAPI SpyGetProcAddress(HMODULE module, LPCSTR name)
{
    static auto real = Real<decltype(&GetProcAddress)>(L"kernel32.dll", "GetProcAddress");
    // A name of 0xFFFF or less is an ordinal and not a pointer, so that is checked before a string
    // is built from it. The recorder is handed out only when the module really exports the
    // function; otherwise the caller gets the same null as without the redirection.
    if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::string(name) == "RegDeleteKeyExW" &&
        RealProc(module, name) != nullptr)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SpyRegDeleteKeyExW));
    return real(module, name);
}

int g_architecture = -1;   // -1: the real one
void WINAPI SpyGetNativeSystemInfo(LPSYSTEM_INFO info)
{
    static auto real = Real<decltype(&GetNativeSystemInfo)>(L"kernel32.dll", "GetNativeSystemInfo");
    real(info);
    // The real call has filled the structure already, so the other fields stay true and just the
    // architecture is replaced.
    if (g_architecture >= 0) info->wProcessorArchitecture = static_cast<WORD>(g_architecture);
}

int g_majorVersion = -1;   // -1: the real one; 0: the query fails
BOOL WINAPI SpyGetVersionExW(LPOSVERSIONINFOW info)
{
    static auto real = Real<decltype(&GetVersionExW)>(L"kernel32.dll", "GetVersionExW");
    // Returns before the real call, so the caller's structure stays unfilled as well.
    if (g_majorVersion == 0) return FALSE;
    const BOOL ok = real(info);
    if (ok && g_majorVersion > 0) info->dwMajorVersion = static_cast<DWORD>(g_majorVersion);
    return ok;
}

}  // namespace

extern "C" {
// Calls to imported functions go through pointers with these names. Defining them here makes the
// linker take these in place of those from the import library. C linkage keeps the names
// undecorated, and constant initialisers put the recorders in place before any code runs.
decltype(&RegOpenKeyExW) __imp_RegOpenKeyExW = SpyRegOpenKeyExW;
decltype(&RegCreateKeyExW) __imp_RegCreateKeyExW = SpyRegCreateKeyExW;
decltype(&GetProcAddress) __imp_GetProcAddress = SpyGetProcAddress;
decltype(&GetNativeSystemInfo) __imp_GetNativeSystemInfo = SpyGetNativeSystemInfo;
decltype(&GetVersionExW) __imp_GetVersionExW = SpyGetVersionExW;
}

// A suite name of its own lets these tests be instantiated separately from those of RegistryTest,
// with the same fixture behaviour.
class RegistryRights : public utiltest::RegistryTest {};

// Each step clears the list, runs one operation and checks both how many calls it made and what
// they asked for. A change that opens a key more often, or with broader rights, fails here even
// though the stored data is right.
TEST_P(RegistryRights, AskedForByEachOperation)
{
    const std::wstring path = L"HKCU\\" + Sub();
    const REGSAM view = View64() ? KEY_WOW64_64KEY : 0;
    ASSERT_EQ(view == 0 ? 0x20019u : 0x20119u, KEY_READ | view);   // the numbers the registry defines

    g_creates.clear();
    ASSERT_TRUE(RegWriteString(path, L"s", REG_SZ, L"x", View64(), false));
    ASSERT_EQ(g_creates.size(), 1u);
    // Writing a string asks for read and write access, while writing raw data further down asks
    // for write access alone.
    EXPECT_EQ(g_creates[0].rights, static_cast<REGSAM>(KEY_READ | KEY_WRITE | view));
    EXPECT_EQ(g_creates[0].options, static_cast<DWORD>(REG_OPTION_NON_VOLATILE));
    EXPECT_EQ(g_creates[0].securityAttributes, nullptr);

    g_creates.clear();
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    ASSERT_TRUE(RegWriteStringSa(path + L"\\v", L"s", REG_SZ, L"x", &sa, View64(), true));
    ASSERT_EQ(g_creates.size(), 1u);
    EXPECT_EQ(g_creates[0].options, static_cast<DWORD>(REG_OPTION_VOLATILE));
    // Comparing addresses shows that the caller's own structure is passed through and not replaced
    // by a default.
    EXPECT_EQ(g_creates[0].securityAttributes, &sa);

    g_creates.clear();
    const BYTE byte = 1;
    ASSERT_TRUE(RegWriteDataSa(path + L"\\v", L"b", REG_BINARY, &byte, 1, &sa, View64(), true));
    ASSERT_EQ(g_creates.size(), 1u);
    // The key exists by now, created by the string write above, yet the writer still goes through
    // the create call and not through an open.
    EXPECT_EQ(g_creates[0].rights, static_cast<REGSAM>(KEY_WRITE | view));
    EXPECT_EQ(g_creates[0].options, static_cast<DWORD>(REG_OPTION_VOLATILE));
    EXPECT_EQ(g_creates[0].securityAttributes, &sa);

    g_opens.clear();
    std::wstring value;
    ASSERT_TRUE(RegReadString(path, L"s", REG_SZ, value, View64()));
    ASSERT_EQ(g_opens.size(), 1u);
    EXPECT_EQ(g_opens[0].rights, static_cast<REGSAM>(KEY_READ | view));

    g_opens.clear();
    ASSERT_TRUE(RegDeleteItem(path, L"s", View64()));
    ASSERT_EQ(g_opens.size(), 1u);
    EXPECT_EQ(g_opens[0].rights, static_cast<REGSAM>(KEY_WRITE | view));

    ASSERT_TRUE(RegWriteString(path + L"\\tree\\a\\b", L"s", REG_SZ, L"x", View64(), false));
    g_opens.clear();
    g_deletes.clear();
    ASSERT_TRUE(RegDeleteItem(path + L"\\tree", L"", View64()));
    // The tree consists of three keys: tree, a and b. Each is opened once, with full access
    // because its subkeys are listed and deleted, and each is deleted once.
    EXPECT_EQ(g_opens.size(), 3u);
    for (const auto& open : g_opens) EXPECT_EQ(open.rights, static_cast<REGSAM>(KEY_ALL_ACCESS | view));
    ASSERT_EQ(g_deletes.size(), 3u);
    for (const auto& deletion : g_deletes) {
        // The view has to accompany the deletion too, or a key of the other view could be meant.
        EXPECT_EQ(deletion.rights, view);
        EXPECT_EQ(deletion.options, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Views, RegistryRights, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "View64" : "DefaultView";
                         });

TEST(SystemInfoSpy, SixtyFourBitOnlyForAmd64AndIa64)
{
    struct Case { int architecture; bool is64; } cases[] = {
        {PROCESSOR_ARCHITECTURE_INTEL, false}, {PROCESSOR_ARCHITECTURE_ARM, false},
        {PROCESSOR_ARCHITECTURE_IA64, true}, {PROCESSOR_ARCHITECTURE_AMD64, true},
        {12 /* ARM64 */, false}, {PROCESSOR_ARCHITECTURE_UNKNOWN, false},
    };
    // The checks do not end the test on failure, so the loop always reaches the reset below.
    for (const auto& c : cases) {
        g_architecture = c.architecture;
        EXPECT_EQ(IsOs64Bit(), c.is64) << c.architecture;
    }
    // The override is global; left in place it would falsify the answer for later tests in this
    // program.
    g_architecture = -1;
}

TEST(SystemInfoSpy, MajorVersion5)
{
    // Major version 0 makes the query itself fail, and the helper must then answer false.
    struct Case { int major; bool is5; } cases[] = {{5, true}, {6, false}, {10, false}, {4, false}, {0, false}};
    for (const auto& c : cases) {
        g_majorVersion = c.major;
        EXPECT_EQ(IsOsMajorVersion5(), c.is5) << c.major;
    }
    g_majorVersion = -1;
}
