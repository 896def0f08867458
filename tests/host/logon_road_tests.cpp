// The automatic logon road end to end: the LogonUI stand-in drives the real DLL on a product
// installation laid out for each case (the install folder in the registry, the configuration
// database written by the host's sqlite3 tool, a sibling library stand-in), and prints what
// LogonUI would see. The cases share the failure atoms and the install folder value.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ConfigDatabase.h"
#include "CredProtectionStandIn.h"
#include "FailAtoms.h"
#include "InstallFolder.h"
#include "StandInOutput.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "TextConv.h"
#include "WinHandles.h"

namespace {

using testsupport::ExpectInOrder;
using testsupport::Occurrences;
using testsupport::PresentFailAtoms;
using testsupport::ProgramRun;
using testsupport::SetFailAtoms;
using Lines = std::vector<std::string>;

// The stored accounts of the fixture database; "defaultuser" names the Internet, "desktoptype"
// the emergency command network.
const wchar_t kNetPassword[] = L"网络Pw-3c";
const wchar_t kEmerPassword[] = L"Emer-Pw-2b";
const wchar_t kElecPassword[] = L"Elec-Pw-1a";
const wchar_t kTypedPassword[] = L"Typed-Pw-9z";

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD cch = ARRAYSIZE(name);
    EXPECT_TRUE(GetComputerNameW(name, &cch));
    return name;
}

std::string Encoded(const std::wstring& text, UINT codePage)
{
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string Utf16(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// What the stand-in's protection makes of a typed password: a password too.
std::wstring Protected(const std::wstring& password)
{
    std::wstring copy = password;
    DWORD cch = 0;
    standins::CredProtectW(FALSE, &copy[0], static_cast<DWORD>(copy.size()), nullptr, &cch, nullptr);
    std::wstring out(cch, L'\0');
    EXPECT_TRUE(standins::CredProtectW(FALSE, &copy[0], static_cast<DWORD>(copy.size()), &out[0], &cch, nullptr));
    out.resize(wcslen(out.c_str()));
    return out;
}

// The contents of every log file that the process of the given id wrote under the temporary
// folder's "Log" (its files carry the id, six digits, in their names).
std::vector<std::string> LogFilesOf(unsigned long processId)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t id[16];
    swprintf(id, 16, L"_%06lu_", processId);
    std::vector<std::string> files;
    std::vector<std::wstring> folders = {std::wstring(temp) + L"Log"};
    while (!folders.empty()) {
        std::wstring folder = folders.back();
        folders.pop_back();
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                folders.push_back(folder + L"\\" + name);
            } else if (name.find(id) != std::wstring::npos) {
                std::ifstream in((folder + L"\\" + name).c_str(), std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                files.push_back(bytes.str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return files;
}

// The decoded logon line of the stand-in for a packed account.
std::string LogonLine(int messageType, const std::wstring& user, size_t passwordChars, bool isProtected = false)
{
    return "logon: message type " + std::to_string(messageType) + ", domain \"" + WStringToUtf8(ComputerName()) +
           "\", user \"" + WStringToUtf8(user) + "\", password " + std::to_string(passwordChars * 2) + " bytes" +
           (isProtected ? " (protected)" : "");
}

// A process that runs under a given image name while the object lives.
class RunningProgram {
public:
    explicit RunningProgram(const std::wstring& path)
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + path + L"\"";
        EXPECT_TRUE(CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << WStringToUtf8(path) << ": " << GetLastError();
        process_.reset(pi.hProcess);
        thread_.reset(pi.hThread);
    }
    ~RunningProgram()
    {
        if (!process_)
            return;
        TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), 10000);
    }

private:
    util::UniqueHandle process_, thread_;
};

class LogonRoad : public testing::Test {
protected:
    void SetUp() override
    {
        SetFailAtoms({});
        install = std::make_unique<InstallFolder>(CurrentTestName());
        ASSERT_TRUE(CopyFileW((testsupport::ProgramDir() + L"logon_road.uz").c_str(), install->DatabasePath().c_str(),
                              FALSE));
    }
    void TearDown() override
    {
        install.reset();
        SetFailAtoms({});
    }

    // The sibling library stand-in of a kind (wait, null, invalid, nostart) as Vanterel64.dll.
    void InstallSibling(const std::wstring& kind, const std::wstring& folder = L"")
    {
        std::wstring target = (folder.empty() ? install->ProductDir() : folder) + L"Vanterel64.dll";
        ASSERT_TRUE(CopyFileW((testsupport::ProgramDir() + L"siblings\\sibling_" + kind + L".dll").c_str(),
                              target.c_str(), FALSE));
        DeleteFileW((target + L".calls").c_str());
    }

    // What happened to the sibling library, one line each; "waited N" becomes "waited".
    Lines SiblingCalls(const std::wstring& folder = L"")
    {
        std::wstring path = (folder.empty() ? install->ProductDir() : folder) + L"Vanterel64.dll.calls";
        std::ifstream in(path.c_str());
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("waited ", 0) == 0) {
                waitedMs = std::stoul(line.substr(7));
                line = "waited";
            }
            lines.push_back(line);
        }
        return lines;
    }

    void ForgetSiblingCalls() { DeleteFileW((install->ProductDir() + L"Vanterel64.dll.calls").c_str()); }

    static ProgramRun Host(const std::wstring& arguments)
    {
        return testsupport::RunProgram(L"logonui_host.exe", L"--dll Quorlin64.dll " + arguments);
    }

    std::unique_ptr<InstallFolder> install;
    unsigned long waitedMs = 0;
};

TEST_F(LogonRoad, WithoutAutomaticLogonTheTypedAccountIsPackedWithItsPasswordProtected)
{
    SetFailAtoms({1, 2, 3});
    InstallSibling(L"wait");
    ProgramRun run = Host(std::wstring(L"--scenario logon --user typist --password ") + kTypedPassword +
                          L" --expect-password " + kTypedPassword + L" --submit");
    ExpectInOrder(run.output, {
        "stand-ins: 3 of 3 imports",
        "auto logon: 0",
        "SetStringValue(user): 0x00000000",
        "GetSerialization: 0x00000000",
        "response: 2",
    });
    // The protected text is longer than the typed one; it is what goes, never the clear text.
    size_t at = run.output.find("logon: message type 2, domain \"" + WStringToUtf8(ComputerName()) +
                                "\", user \"typist\", password ");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::string line = run.output.substr(at, run.output.find('\n', at) - at);
    EXPECT_NE(line.find(" (protected)"), std::string::npos) << line;
    EXPECT_NE(run.output.find("serialization: package 17, class {FF032558-38DA-4472-B969-31A636B7E5C7}, "),
              std::string::npos) << run.output;
    EXPECT_NE(run.output.find("password: not as expected\n"), std::string::npos) << run.output;
    // Nothing of the installation is asked for: no library, no stored account.
    EXPECT_EQ(SiblingCalls(), Lines{});
    EXPECT_EQ(run.output.find("user \"netuser\""), std::string::npos) << run.output;
    EXPECT_EQ(PresentFailAtoms(), std::set<int>{}) << "the successful logon clears the count";
    EXPECT_EQ(run.exitCode, 0u) << run.output;
}

TEST_F(LogonRoad, AnUnlockRunsTheSiblingLibraryAndWaitsForItUnlessItsEventExists)
{
    InstallSibling(L"wait");
    for (bool eventExists : {false, true}) {
        SCOPED_TRACE(eventExists ? "event exists" : "no event");
        ForgetSiblingCalls();
        util::UniqueHandle event(eventExists ? CreateEventW(nullptr, TRUE, FALSE, L"Global\\VanterelOK") : nullptr);
        ASSERT_EQ(event != nullptr, eventExists);
        ProgramRun run = Host(std::wstring(L"--scenario unlock --expect-password ") + kNetPassword);
        event.reset();

        ExpectInOrder(run.output, {"auto logon: 1", "GetSerialization: 0x00000000", "response: 2",
                                   LogonLine(7, L"netuser", wcslen(kNetPassword)), "password: as expected"});
        if (eventExists) {
            EXPECT_EQ(SiblingCalls(), Lines{});
        } else {
            // Unloaded only once the handle of "Start" was signalled, half a second later.
            EXPECT_EQ(SiblingCalls(), (Lines{"attach", "start", "waited", "detach"}));
            EXPECT_GE(waitedMs, 450u);
        }
        EXPECT_EQ(run.exitCode, 0u) << run.output;
    }
}

TEST_F(LogonRoad, OnlyALogonSkipsTheSiblingLibraryWhileAStoredAccountHasASession)
{
    InstallSibling(L"wait");
    const Lines ran = {"attach", "start", "waited", "detach"};
    struct Case { const wchar_t* arguments; Lines calls; int messageType; } cases[] = {
        {L"--scenario logon", ran, 2},
        {L"--scenario logon --session 1:someone --session 4:emeruser", {}, 2},
        // Session users are matched exactly.
        {L"--scenario logon --session 4:EMERUSER", ran, 2},
        // An unlock does not ask: the library runs all the same.
        {L"--scenario unlock --session 1:someone --session 4:emeruser", ran, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WStringToUtf8(c.arguments));
        ForgetSiblingCalls();
        ProgramRun run = Host(c.arguments);
        ExpectInOrder(run.output,
                      {"GetSerialization: 0x00000000", LogonLine(c.messageType, L"netuser", wcslen(kNetPassword))});
        EXPECT_EQ(SiblingCalls(), c.calls);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
    }
}

TEST_F(LogonRoad, TheSuspendWindowInCapitalLettersMakesTheDesktopTypeDecide)
{
    ProgramRun without = Host(L"--scenario logon");
    ExpectInOrder(without.output, {"GetSerialization: 0x00000000", LogonLine(2, L"netuser", wcslen(kNetPassword))});

    RunningProgram suspendWindow(testsupport::ProgramDir() + L"VURIDUDUVUZSUSPENWND.EXE");
    ProgramRun with = Host(std::wstring(L"--scenario logon --expect-password ") + kEmerPassword);
    ExpectInOrder(with.output, {"GetSerialization: 0x00000000", LogonLine(2, L"emeruser", wcslen(kEmerPassword)),
                                "password: as expected"});
}

// The stored account goes whatever was typed, and the block has exactly the packed layout:
// header, computer name, user name and the stored password unchanged, back to back.
TEST_F(LogonRoad, TheStoredAccountWinsOverTheTypedOneAndIsPackedByteForByte)
{
    ProgramRun run = Host(std::wstring(L"--scenario logon --dump --expect-password ") + kNetPassword +
                          L" --user typist --password " + kTypedPassword + L" --submit");

    const std::wstring domain = ComputerName(), user = L"netuser";
    const size_t d = domain.size() * 2, u = user.size() * 2, p = wcslen(kNetPassword) * 2;
    std::vector<BYTE> want(64, 0);
    auto put = [&](size_t at, unsigned long long value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            want[at + i] = static_cast<BYTE>(value >> (8 * i));
    };
    put(0, 2, 4);  // interactive logon
    put(8, d, 2), put(10, d, 2), put(16, 64, 8);
    put(24, u, 2), put(26, u, 2), put(32, 64 + d, 8);
    put(40, p, 2), put(42, p, 2), put(48, 64 + d + u, 8);
    for (const std::wstring* text : {&domain, &user})
        for (wchar_t c : *text)
            want.push_back(static_cast<BYTE>(c)), want.push_back(static_cast<BYTE>(c >> 8));
    std::string hex;
    for (BYTE b : want) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4], hex += digits[b & 15];
    }

    const Lines serialization = {
        "response: 2",
        "serialization: package 17, class {FF032558-38DA-4472-B969-31A636B7E5C7}, " + std::to_string(64 + d + u + p) +
            " bytes",
        LogonLine(2, user, wcslen(kNetPassword)),
        "password: as expected",
        "bytes: " + hex,
    };
    Lines want_lines = {"auto logon: 1"};
    want_lines.insert(want_lines.end(), serialization.begin(), serialization.end());
    want_lines.push_back("SetStringValue(password): 0x00000000");
    want_lines.insert(want_lines.end(), serialization.begin(), serialization.end());
    ExpectInOrder(run.output, want_lines);
    EXPECT_EQ(run.output.find("typist\", password"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 0u) << run.output;
}

// Without a stored account for the current desktop (its network unknown, or none stored for it)
// the automatic logon packs what was typed: nothing right after selection, then the typed user
// name and the typed password protected.
TEST_F(LogonRoad, AnAutomaticLogonWithoutAStoredAccountPacksWhatWasTyped)
{
    struct Case { const char* what; const char* table; const wchar_t* key; const wchar_t* value; } cases[] = {
        {"unknown network", "common", L"defaultuser", L"卫星网"},
        {"no account stored for the network", "userinfo_net", L"username", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CopyFileW((testsupport::ProgramDir() + L"logon_road.uz").c_str(), install->DatabasePath().c_str(),
                              FALSE));
        {
            ConfigDatabase db(install->DatabasePath());
            if (c.value)
                db.Put(c.table, c.key, c.value);
            else
                db.Remove(c.table, c.key);
        }
        ProgramRun run = Host(std::wstring(L"--scenario logon --user typist --password ") + kTypedPassword + L" --submit");
        ExpectInOrder(run.output, {"auto logon: 1", "GetSerialization: 0x00000000", "response: 2", LogonLine(2, L"", 0),
                                   "SetStringValue(password): 0x00000000", "GetSerialization: 0x00000000",
                                   "response: 2", LogonLine(2, L"typist", Protected(kTypedPassword).size(), true)});
        EXPECT_EQ(run.exitCode, 0u) << run.output;
    }
}

TEST_F(LogonRoad, ThreeReportedFailuresStopAutomaticLogonAndASuccessClearsTheCount)
{
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ProgramRun run = Host(L"--scenario logon --result logonfailure");
        ExpectInOrder(run.output, {"auto logon: 1", "GetSerialization: 0x00000000", "ReportResult: 0x00000000",
                                   "status: \"Incorrect password or username.\", icon 1"});
        std::set<int> want;
        for (int i = 1; i <= n; ++i)
            want.insert(i);
        EXPECT_EQ(PresentFailAtoms(), want);
    }

    ProgramRun stopped = Host(L"--scenario logon");
    EXPECT_NE(stopped.output.find("auto logon: 0\n"), std::string::npos) << stopped.output;
    EXPECT_EQ(stopped.output.find("GetSerialization"), std::string::npos) << stopped.output;

    // The user types and logs on: the count is gone and the tile submits itself again.
    ProgramRun typed = Host(std::wstring(L"--scenario logon --user typist --password ") + kTypedPassword +
                            L" --submit --result success");
    ExpectInOrder(typed.output, {"auto logon: 0", "GetSerialization: 0x00000000", "ReportResult: 0x00000000"});
    EXPECT_EQ(PresentFailAtoms(), std::set<int>{});
    ProgramRun again = Host(L"--scenario logon");
    EXPECT_EQ(Occurrences(again.output, "auto logon: 1\nGetSerialization: 0x00000000"), 1u) << again.output;
}

TEST_F(LogonRoad, ReportResultTurnsTheStatusIntoTextIconAndCount)
{
    struct Case {
        const wchar_t* result;
        std::string status;
        std::set<int> atomsAfter;
    } cases[] = {
        {L"--result logonfailure", "status: \"Incorrect password or username.\", icon 1", {1, 2}},
        {L"--result disabled", "status: \"The account is disabled.\", icon 2", {1, 2}},
        // No row for another substatus, nor for the disabled status on its own: the count all the same.
        {L"--result 0xC000006E --substatus 0xC000006D", "status: \"(null)\", icon 0", {1, 2}},
        {L"--result 0xC0000072", "status: \"(null)\", icon 0", {1, 2}},
        {L"--result 0x80000005", "status: \"(null)\", icon 0", {1, 2}},  // a warning counts too
        {L"--result success", "status: \"(null)\", icon 0", {}},
        {L"--result 0x40000000", "status: \"(null)\", icon 0", {}},  // informational: a success
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WStringToUtf8(c.result));
        SetFailAtoms({1});
        ProgramRun run = Host(std::wstring(L"--scenario logon ") + c.result);
        ExpectInOrder(run.output, {"GetSerialization: 0x00000000", "ReportResult: 0x00000000", c.status});
        EXPECT_EQ(PresentFailAtoms(), c.atomsAfter);
        // A failure empties the password box, then deselection does so once more.
        const bool failed = !c.atomsAfter.empty();
        EXPECT_EQ(Occurrences(run.output, "event: SetFieldString 2 (0 characters)"), failed ? 2u : 1u) << run.output;
    }
}

TEST_F(LogonRoad, AFailingComputerNameEndsTheSerializationWithItsError)
{
    InstallSibling(L"wait");
    ProgramRun run = Host(L"--scenario logon --fail-computer-name");
    ExpectInOrder(run.output,
                  {"stand-ins: 4 of 4 imports", "auto logon: 1", "GetSerialization: 0x80070005", "response: untouched"});
    EXPECT_EQ(run.output.find("serialization left behind"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ReportResult"), std::string::npos) << run.output;
    // The library had run before the computer name was asked for.
    EXPECT_EQ(SiblingCalls(), (Lines{"attach", "start", "waited", "detach"}));
}

TEST_F(LogonRoad, ASiblingLibraryThatCannotRunLeavesTheRoadGoing)
{
    struct Case { const wchar_t* kind; Lines calls; } cases[] = {
        {nullptr, {}},                                          // none installed
        {L"nostart", {"attach", "detach"}},                     // loaded, no "Start", freed again
        {L"null", {"attach", "start", "waited", "detach"}},     // no handle: no wait
        {L"invalid", {"attach", "start", "waited", "detach"}},  // INVALID_HANDLE_VALUE: no wait either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind ? WStringToUtf8(c.kind) : "none");
        DeleteFileW((install->ProductDir() + L"Vanterel64.dll").c_str());
        ForgetSiblingCalls();
        if (c.kind)
            InstallSibling(c.kind);
        ProgramRun run = Host(L"--scenario unlock");
        ExpectInOrder(run.output, {"GetSerialization: 0x00000000", "response: 2",
                                   LogonLine(7, L"netuser", wcslen(kNetPassword))});
        EXPECT_EQ(SiblingCalls(), c.calls);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
    }
}

// The sibling library's own imports come from its folder and the system folder only: with its
// helper beside it, it runs (also where the loader knows no LOAD_LIBRARY_SEARCH_ flag); with the
// helper only in the current folder or in a folder on PATH, where anyone may write, it is not
// loaded, the log says why, and the logon goes on with the stored account.
TEST_F(LogonRoad, TheSiblingLibrarysImportsComeFromItsFolderNeverFromPathOrTheCurrentFolder)
{
    const std::wstring elsewhere = MakeTestFolder(CurrentTestName()) + L"\\";
    const Lines ran = {"attach", "start", "waited", "detach"};
    enum Where { Beside, OnPath, CurrentFolder };
    struct Case { const char* name; Where where; const wchar_t* loader; Lines calls; } cases[] = {
        {"beside", Beside, L"", ran},
        {"beside, old loader", Beside, L" --old-loader", ran},
        {"on PATH", OnPath, L"", {}},
        {"in the current folder", CurrentFolder, L"", {}},
    };
    InstallSibling(L"imports");
    const std::wstring helper = L"sibling_helper.dll";
    wchar_t path[32767], folder[MAX_PATH];
    GetEnvironmentVariableW(L"PATH", path, ARRAYSIZE(path));
    GetCurrentDirectoryW(MAX_PATH, folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetSiblingCalls();
        const std::wstring target = (c.where == Beside ? install->ProductDir() : elsewhere) + helper;
        ASSERT_TRUE(CopyFileW((testsupport::ProgramDir() + L"siblings\\" + helper).c_str(), target.c_str(), FALSE));
        if (c.where == OnPath)
            SetEnvironmentVariableW(L"PATH", (elsewhere + L";" + path).c_str());
        if (c.where == CurrentFolder)
            SetCurrentDirectoryW(elsewhere.c_str());

        ProgramRun run = Host(std::wstring(L"--scenario unlock") + c.loader);
        SetEnvironmentVariableW(L"PATH", path);
        SetCurrentDirectoryW(folder);
        DeleteFileW(target.c_str());

        ExpectInOrder(run.output, {"GetSerialization: 0x00000000", "response: 2",
                                   LogonLine(7, L"netuser", wcslen(kNetPassword))});
        EXPECT_EQ(SiblingCalls(), c.calls);
        if (*c.loader)  // winsta.dll, then the sibling library
            ExpectInOrder(run.output, {"old loader: search flags 0x0800 refused", "old loader: search flags 0x0900 refused"});
        if (c.calls.empty()) {
            std::string logs;
            for (const auto& file : LogFilesOf(run.processId))
                logs += file;
            const std::string line = "load " + WStringToUtf8(install->ProductDir()) + "Vanterel64.dll failed, err = 126";
            EXPECT_NE(logs.find(line), std::string::npos) << logs;
        }
    }
    RemoveTree(elsewhere);
}

// With no install folder registered, no library named by its bare file name is loaded: not
// from the program's own folder (searched first), the current folder, or "\Mox\Brimwall\" at
// the root of the drive; what was typed is packed.
TEST_F(LogonRoad, WithoutAnInstallFolderNoSiblingLibraryIsLoaded)
{
    DeleteInstallDirValue();
    const std::wstring work = MakeTestFolder(CurrentTestName()) + L"\\";
    wchar_t root[4] = {work[0], L':', L'\\', 0};
    const std::wstring planted = std::wstring(root) + L"Mox\\Brimwall\\";
    CreateDirectoryW((std::wstring(root) + L"Mox").c_str(), nullptr);
    CreateDirectoryW(planted.c_str(), nullptr);
    const std::vector<std::wstring> folders = {testsupport::ProgramDir(), work, planted};
    for (const auto& folder : folders)
        InstallSibling(L"wait", folder);
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));

    ProgramRun run = Host(L"--scenario unlock");
    SetCurrentDirectoryW(before);
    ExpectInOrder(run.output, {"GetSerialization: 0x00000000", "response: 2", LogonLine(7, L"", 0)});
    for (const auto& folder : folders) {
        EXPECT_EQ(SiblingCalls(folder), Lines{}) << WStringToUtf8(folder);
        DeleteFileW((folder + L"Vanterel64.dll").c_str());
        DeleteFileW((folder + L"Vanterel64.dll.calls").c_str());
    }
    RemoveTree(std::wstring(root) + L"Mox");
    RemoveTree(work);
}

// The road's debug lines name user names only: no password, stored, typed or protected, reaches
// any log file, in UTF-16 or in the code page.
TEST_F(LogonRoad, TheLogFilesOfTheRoadNameUserNamesAndHoldNoPassword)
{
    const std::wstring typed = std::wstring(L" --user typist --password ") + kTypedPassword + L" --submit";
    struct Case { std::wstring arguments; Lines lines; } cases[] = {
        {L"--scenario unlock" + typed,
         {"CMoxCredential::GetSerialization", "IsAnyLogonNetUser result = 1, is lock action 1",
          "GetUserInfoBySwtType type = 3 username = netuser", "GetSerialization username = ",
          "CMoxCredential::ReportResult", "CMoxCredential::SetStringValue", "CMoxCredential::GetSerialization",
          "IsAnyLogonNetUser result = 1, is lock action 1", "GetUserInfoBySwtType type = 3 username = netuser",
          "GetSerialization username = typist", "CMoxCredential::ReportResult"}},
        {L"--scenario logon --session 4:emeruser --result logonfailure",
         {"CMoxCredential::GetSerialization", "IsAnyLogonNetUser result = 0, is lock action 0",
          "GetUserInfoBySwtType type = 3 username = netuser", "add logon fail count 1"}},
    };
    std::vector<unsigned long> processes;
    for (const auto& c : cases) {
        SCOPED_TRACE(WStringToUtf8(c.arguments));
        ProgramRun run = Host(c.arguments);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        std::vector<std::string> files = LogFilesOf(run.processId);
        ASSERT_FALSE(files.empty()) << "no log file of process " << run.processId;
        std::string all;
        for (const auto& file : files)
            all += file;
        Lines want;
        for (const auto& line : c.lines)
            want.push_back(" LOG_DEBUG " + line + " ");
        size_t at = 0;
        for (const auto& line : want) {
            size_t found = all.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing:" << line << "\n" << all;
            at = found + line.size();
        }
        processes.push_back(run.processId);
    }
    // Typed at last while the tile no longer logs on by itself: the typed password is protected.
    SetFailAtoms({1, 2, 3});
    ProgramRun run = Host(L"--scenario logon" + typed);
    ASSERT_NE(run.output.find("user \"typist\", password"), std::string::npos) << run.output;
    processes.push_back(run.processId);

    for (unsigned long process : processes) {
        for (const auto& file : LogFilesOf(process)) {
            for (const std::wstring& password : {std::wstring(kNetPassword), std::wstring(kEmerPassword),
                                                 std::wstring(kElecPassword), std::wstring(kTypedPassword),
                                                 Protected(kTypedPassword)}) {
                EXPECT_EQ(file.find(Utf16(password)), std::string::npos) << WStringToUtf8(password);
                EXPECT_EQ(file.find(Encoded(password, CP_ACP)), std::string::npos) << WStringToUtf8(password);
            }
        }
    }
}

// Every copy of a password that the road makes (the typed one, its protected form, the packed
// block) is overwritten before it is freed, also when the package look-up fails after packing or
// the typed password cannot be protected. A failed serialization gives its own code and leaves
// the response and the serialization as they were, even where a stored account would have gone.
// A failed check of whether the typed password is protected already only means it is not.
TEST_F(LogonRoad, APasswordIsOverwrittenBeforeItsMemoryIsFreedOnEveryPath)
{
    const std::wstring watch = std::wstring(L" --watch-secret ") + kNetPassword + L" --watch-secret " + kTypedPassword +
                               L" --user typist --password " + kTypedPassword + L" --submit";
    const std::string typedProtected = LogonLine(2, L"typist", Protected(kTypedPassword).size(), true);
    struct Case { std::set<int> atoms; std::wstring arguments; Lines lines; } cases[] = {
        {{}, L"--scenario logon --fail-package" + watch,
         {"auto logon: 1", "GetSerialization: 0xD00000FE", "response: untouched", "SetStringValue(password): 0x00000000",
          "GetSerialization: 0xD00000FE", "response: untouched"}},
        {{1, 2, 3}, L"--scenario unlock" + watch, {"auto logon: 0", "GetSerialization: 0x00000000", "response: 2"}},
        // Right after selection nothing typed needs protection; then the stored account waits in vain.
        {{}, L"--scenario logon --fail-protect" + watch,
         {"auto logon: 1", "GetSerialization: 0x00000000", "response: 2", LogonLine(2, L"netuser", wcslen(kNetPassword)),
          "SetStringValue(password): 0x00000000", "GetSerialization: 0x80070032", "response: untouched"}},
        {{1, 2, 3}, L"--scenario unlock --fail-protect" + watch,
         {"auto logon: 0", "GetSerialization: 0x80070032", "response: untouched"}},
        {{1, 2, 3}, L"--scenario logon --fail-is-protected" + watch,
         {"auto logon: 0", "GetSerialization: 0x00000000", "response: 2", typedProtected}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WStringToUtf8(c.arguments));
        SetFailAtoms(c.atoms);
        ProgramRun run = Host(c.arguments);
        Lines lines = c.lines;
        lines.insert(lines.end(), {"secrets freed without zeroing: 0", "heap blocks freed holding a secret: 0"});
        ExpectInOrder(run.output, lines);
        EXPECT_EQ(run.output.find("serialization left behind"), std::string::npos) << run.output;
    }
}

}  // namespace
