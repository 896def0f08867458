// The controls of the session stand-ins, found in the modules that this process loaded.
// A missing control means the stand-in is not the module in use: the test fails at once.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "SessionStandins.h"

template <typename Fn>
Fn StandinControl(const wchar_t* pszModule, const char* pszName)
{
    HMODULE hModule = LoadLibraryW(pszModule);  // the same module the product loads
    auto fn = hModule ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName))) : nullptr;
    EXPECT_NE(nullptr, fn) << "stand-in control " << pszName << " missing: is the override in effect?";
    return fn;
}

inline void SetSessions(std::initializer_list<StandinSession> sessions)
{
    std::vector<StandinSession> list(sessions);
    if (auto fn = StandinControl<PFN_StandinWtsSetSessions>(L"wtsapi32.dll", "StandinWtsSetSessions"))
        fn(list.data(), static_cast<DWORD>(list.size()));
}

// What the program's redirected WTSGetActiveConsoleSessionId answers (see ConsoleSessionId).
inline void SetConsoleSession(DWORD dwSessionId)
{
    if (auto fn = StandinControl<PFN_StandinWtsSetConsoleSession>(L"wtsapi32.dll", "StandinWtsSetConsoleSession"))
        fn(dwSessionId);
}

// The stand-in's console session, for a program that points its import of kernel32's
// WTSGetActiveConsoleSessionId here; the stand-in's answer is 0xFFFFFFFF when it has none.
inline DWORD WINAPI ConsoleSessionId()
{
    static auto fn = StandinControl<PFN_StandinWtsConsoleSession>(L"wtsapi32.dll", "StandinWtsConsoleSession");
    return fn ? fn() : 0xFFFFFFFF;
}

inline DWORD EnumerateCalls()
{
    auto fn = StandinControl<PFN_StandinWtsEnumerateCalls>(L"wtsapi32.dll", "StandinWtsEnumerateCalls");
    return fn ? fn() : 0;
}

inline LONG OutstandingWtsBlocks()
{
    auto fn = StandinControl<PFN_StandinWtsOutstandingBlocks>(L"wtsapi32.dll", "StandinWtsOutstandingBlocks");
    return fn ? fn() : -1;
}

inline void FailConnects(DWORD dwError)
{
    if (auto fn = StandinControl<PFN_StandinWinstaFailConnects>(L"winsta.dll", "StandinWinstaFailConnects"))
        fn(dwError);
}

inline std::vector<StandinWinstaCall> WinstaCalls()
{
    std::vector<StandinWinstaCall> calls;
    auto count = StandinControl<PFN_StandinWinstaCallCount>(L"winsta.dll", "StandinWinstaCallCount");
    auto get = StandinControl<PFN_StandinWinstaGetCall>(L"winsta.dll", "StandinWinstaGetCall");
    if (!count || !get) return calls;
    for (DWORD i = 0; i < count(); ++i) {
        StandinWinstaCall call{};
        if (get(i, &call)) calls.push_back(call);
    }
    return calls;
}
