#include "RoadFloor.h"

#include <windows.h>
#include <ntsecapi.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <sqlite3.h>

#include <memory>
#include <utility>

#include "BenchSupport.h"
#include "LsaPackageStandIn.h"
#include "TextHelpers.h"
#include "WinHandles.h"
#include "WtsMemory.h"

namespace bench {

namespace {

// What the road reads: the desktop of "defaultuser", while no suspend window runs.
const char kStoreRead[] = "select [value] from common where [key]='defaultuser';";
// SQLite's own file layer: the store's codec layer, which this process may have registered as
// the default, is the store's cost, not the floor's.
const char kPlainFiles[] = "win32";

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

struct LsaDeregistration {
    void operator()(HANDLE lsa) const { LsaDeregisterLogonProcess(lsa); }
};

// The failure counter that SetSelected reads: the third failure's atom.
bool FailureCounter()
{
    GlobalFindAtomW(L"autologonfailcount3");
    return true;
}

// The session list as the network-type manager builds it: every session's user name.
bool SessionList()
{
    WTS_SESSION_INFOW* raw = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &raw, &count))
        return true;  // the manager takes a failure as no sessions, and so does its floor
    WtsMemory<WTS_SESSION_INFOW> sessions(raw);
    for (DWORD i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        DWORD bytes = 0;
        if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessions.get()[i].SessionId, WTSUserName, &name,
                                        &bytes))
            WtsMemory<WCHAR> owned(name);
    }
    return true;
}

// Opened and closed; the benchmark has made it, so the road does not start the sibling library.
bool SiblingEvent()
{
    const util::UniqueHandle event = util::MakeHandle(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\VanterelOK"));
    return event != nullptr;
}

// The walk for the suspend window: every process, to the end.
bool ProcessSnapshot()
{
    util::UniqueHandle snapshot = util::MakeHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        found |= EqualsAsciiNoCase(entry.szExeFile, L"vurIduduvuzSuspenWnd.exe");
    return !found;
}

// One store read: a connection of its own, opened read-write as the store opens it, the read,
// the close.
bool StoreRead(const std::string& database)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kPlainFiles);
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db.get(), 60000);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db.get(), kStoreRead, -1, &prepared, nullptr) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
    return sqlite3_step(statement.get()) == SQLITE_ROW && sqlite3_column_text(statement.get(), 0);
}

bool ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) != 0;
}

// The "Negotiate" look-up through an untrusted connection, by the stand-in the road's DLL is
// given (Wine's own finds no such package).
bool PackageLookUp()
{
    HANDLE raw = nullptr;
    if (LsaConnectUntrusted(&raw) != 0)
        return false;
    std::unique_ptr<void, LsaDeregistration> lsa(raw);
    char name[] = "Negotiate";
    LSA_STRING package = {sizeof name - 1, sizeof name, name};
    ULONG id = 0;
    return standins::LsaLookupAuthenticationPackage(lsa.get(), &package, &id) == 0;
}

}  // namespace

RoadFloor::RoadFloor(std::string databaseUtf8, int storedAccounts)
    : database_(std::move(databaseUtf8)), storedAccounts_(storedAccounts)
{
    steps_ = {
        {"failure counter (GlobalFindAtomW)", "failure_counter"},
        {"session lists, one per stored account (WTSEnumerateSessionsW, user names)", "session_lists"},
        {"sibling event (OpenEventW)", "event"},
        {"process snapshot walk (Toolhelp)", "process_snapshot"},
        {"store read (SQLite open, read, close)", "store_read"},
        {"computer name (GetComputerNameW)", "computer_name"},
        {"package look-up (LsaConnectUntrusted, look-up, deregister)", "package_lookup"},
    };
}

bool RoadFloor::Run()
{
    bool ok = true;
    const auto step = [&](size_t index, auto body) {
        const double t0 = WallSeconds();
        ok &= body();
        steps_[index].ms.push_back((WallSeconds() - t0) * 1e3);
    };
    const double start = WallSeconds();
    step(0, FailureCounter);
    // IsAnyLogonNetUser asks for each stored account's session, and each asking lists them anew.
    step(1, [this] {
        bool all = true;
        for (int account = 0; account < storedAccounts_; ++account)
            all &= SessionList();
        return all;
    });
    step(2, SiblingEvent);
    step(3, ProcessSnapshot);
    step(4, [this] { return StoreRead(database_); });
    step(5, ComputerName);
    step(6, PackageLookUp);
    sums_.push_back((WallSeconds() - start) * 1e3);
    return ok;
}

bool RoadFloor::ReadInstallFolder()
{
    const double t0 = WallSeconds();
    SYSTEM_INFO info = {};
    GetNativeSystemInfo(&info);
    const REGSAM view = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? KEY_WOW64_64KEY : 0;
    HKEY raw = nullptr;
    bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orlinth\\MOX\\TARVO", 0, KEY_READ | view, &raw) ==
              ERROR_SUCCESS;
    if (ok) {
        util::UniqueRegKey key(raw);
        BYTE data[260] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        ok = RegQueryValueExW(key.get(), L"InstallDir", nullptr, &type, data, &size) == ERROR_SUCCESS;
    }
    installFolder_.push_back((WallSeconds() - t0) * 1e3);
    return ok;
}

}  // namespace bench
