// The logon road: SetSelected to the return of GetSerialization with a stored account, through
// Quorlin64.dll as LogonUI drives it, median of 200 runs in one process. Beside it the road's
// floor: the platform calls and the store read that a road makes, called directly in its order
// (RoadFloor.h), one pass after each road; then the road's own steps, timed at its platform
// calls (RoadSteps.h) in a pass of their own. And the road's read alone: with raw SQLite calls on
// one connection that stays open, and through the store, which opens a connection per operation.
//
// The program lays out a product installation of its own (the install folder in the registry,
// a database with the three accounts and "defaultuser", the event "Global\VanterelOK" that tells
// the sibling library has run) and puts back the registry value it found. Wine finds no
// "Negotiate" package, so the DLL's import of LsaLookupAuthenticationPackage is pointed at the
// stand-in the tests use. The DLL echoes its log lines on standard output, which LogonUI, a
// program without a console, does not have: so this program closes its own (the report goes to
// a copy). An open one, even NUL or a pipe, costs the writer a server call per line under Wine,
// and those calls hold up the road's own. Run it while no tests run in the same prefix.
#include <windows.h>
#include <credentialprovider.h>

#include <fcntl.h>
#include <io.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Guids.h"
#include "IatPatch.h"
#include "LsaPackageStandIn.h"
#include "MoxSqlite.h"
#include "RoadFloor.h"
#include "RoadSteps.h"
#include "TestPaths.h"

namespace {

constexpr int kRuns = 200;
// The accounts WriteDatabase stores, one per network.
constexpr int kStoredAccounts = 3;
const wchar_t kInstallKey[] = L"SOFTWARE\\Orlinth\\MOX\\TARVO";
// The key's parents below SOFTWARE, outermost first: the first missing one is removed again.
const wchar_t* const kInstallKeyChain[] = {L"Orlinth", L"Orlinth\\MOX", L"Orlinth\\MOX\\TARVO"};
const wchar_t kInstallValue[] = L"InstallDir";
// What the road reads from the database at each logon, once the managers exist.
const char kRoadQuery[] = "select value from common where key='defaultuser'";

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// InstallDir under HKLM (64-bit view) while the object lives; the value found before is put
// back, and keys that were not there are removed.
class InstallDirValue {
public:
    explicit InstallDirValue(const std::wstring& folder)
    {
        for (const wchar_t* part : kInstallKeyChain)
            if (!KeyExists(std::wstring(L"SOFTWARE\\") + part)) {
                createdTree = part;
                break;
            }
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            key = nullptr;
            return;
        }
        wchar_t old[MAX_PATH] = {};
        DWORD size = sizeof(old) - sizeof(wchar_t);
        DWORD type = 0;
        hadValue = RegQueryValueExW(key, kInstallValue, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
                       ERROR_SUCCESS && type == REG_SZ;
        if (hadValue)
            previous = old;
        set = RegSetValueExW(key, kInstallValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~InstallDirValue()
    {
        if (!key)
            return;
        if (hadValue)
            RegSetValueExW(key, kInstallValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous.c_str()),
                           static_cast<DWORD>((previous.size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, kInstallValue);
        RegCloseKey(key);
        HKEY software = nullptr;
        if (!createdTree.empty() &&
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &software) ==
                ERROR_SUCCESS) {
            RegDeleteTreeW(software, createdTree.c_str());
            RegCloseKey(software);
        }
    }
    InstallDirValue(const InstallDirValue&) = delete;
    InstallDirValue& operator=(const InstallDirValue&) = delete;
    bool ok() const { return set; }

private:
    HKEY key = nullptr;
    bool hadValue = false;
    bool set = false;
    std::wstring previous;
    std::wstring createdTree;
};

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteDb OpenDb(const std::string& pathUtf8)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(pathUtf8.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return SqliteDb(db);
}

// The product's database with an account on each network; "defaultuser" names the Internet.
bool WriteDatabase(const std::string& pathUtf8)
{
    SqliteDb db = OpenDb(pathUtf8);
    if (!db)
        return false;
    const char* script =
        "CREATE TABLE [userinfo_elec]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));"
        "CREATE TABLE [userinfo_emer]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));"
        "CREATE TABLE [userinfo_net]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));"
        "CREATE TABLE [common]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));"
        "CREATE TABLE [common_blob]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));"
        "INSERT INTO userinfo_elec VALUES('userinfo','\xE7\x94\xB5\xE5\xAD\x90\xE6\x94\xBF\xE5\x8A\xA1\xE5\xA4\x96\xE7\xBD\x91'),"
        "('username','elec.user'),('pwd','Elec-Bench-1');"
        "INSERT INTO userinfo_emer VALUES('userinfo','\xE5\xBA\x94\xE6\x80\xA5\xE6\x8C\x87\xE6\x8C\xA5\xE7\xBD\x91'),"
        "('username','emer.user'),('pwd','Emer-Bench-2');"
        "INSERT INTO userinfo_net VALUES('userinfo','\xE4\xBA\x92\xE8\x81\x94\xE7\xBD\x91'),"
        "('username','net.user'),('pwd','Net-Bench-3');"
        "INSERT INTO common VALUES('defaultuser','\xE4\xBA\x92\xE8\x81\x94\xE7\xBD\x91');";
    return sqlite3_exec(db.get(), script, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The floor: the road's read on one open connection, prepared and stepped each run.
bool RawSqliteFloor(const std::string& pathUtf8, std::vector<double>& ms)
{
    SqliteDb db = OpenDb(pathUtf8);
    if (!db)
        return false;
    sqlite3_busy_timeout(db.get(), 60000);
    for (int i = 0; i < kRuns; ++i) {
        const double t0 = bench::WallSeconds();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), kRoadQuery, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        const bool row = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0);
        sqlite3_finalize(statement);
        ms.push_back((bench::WallSeconds() - t0) * 1e3);
        if (!row)
            return false;
    }
    return true;
}

// The road's read through the store of this program (the DLL has its own).
bool StoreRead(const std::wstring& dbPath, std::vector<double>& ms)
{
    CMoxSqlite* store = CMoxSqlite::GetInstance();
    if (store->InitDB(dbPath.c_str()) != 0)
        return false;
    for (int i = 0; i < kRuns; ++i) {
        std::string value;
        const double t0 = bench::WallSeconds();
        const int rc = store->GetValue("defaultuser", value, "common");
        ms.push_back((bench::WallSeconds() - t0) * 1e3);
        if (rc != 0 || value.empty())
            return false;
    }
    return true;
}

template <class T>
struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

// One road: SetSelected, then GetSerialization; the packed logon is wiped before it is freed.
bool OneRoad(ICredentialProviderCredential* credential, double& ms)
{
    const double t0 = bench::WallSeconds();
    BOOL autoLogon = FALSE;
    HRESULT hr = credential->SetSelected(&autoLogon);
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization = {};
    PWSTR status = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    if (SUCCEEDED(hr) && autoLogon)
        hr = credential->GetSerialization(&response, &serialization, &status, &icon);
    ms = (bench::WallSeconds() - t0) * 1e3;
    if (serialization.rgbSerialization) {
        SecureZeroMemory(serialization.rgbSerialization, serialization.cbSerialization);
        CoTaskMemFree(serialization.rgbSerialization);
    }
    CoTaskMemFree(status);
    if (!autoLogon) {
        bench::Say("FAILED: SetSelected did not set automatic logon (failed logons recorded?)");
        return false;
    }
    if (FAILED(hr) || response != CPGSR_RETURN_CREDENTIAL_FINISHED || serialization.cbSerialization == 0) {
        bench::Say("FAILED: GetSerialization answered 0x%08lX, response %d", static_cast<unsigned long>(hr), response);
        return false;
    }
    return true;
}

// The road's steps: the same road again, its platform calls timed through the DLL's imports
// (a pass of its own, so that the timing wrappers stay out of the road's figures).
bool TimeRoadSteps(HMODULE module, ICredentialProviderCredential* credential, std::vector<bench::RoadFloorStep>& steps,
                   std::vector<double>& wholeRoads)
{
    bench::RoadSteps seams(module);
    if (!seams.ok()) {
        bench::Say("FAILED: the DLL does not import every call of the road's steps");
        return false;
    }
    for (int i = 0; i < kRuns; ++i) {
        double ignored = 0;
        seams.Begin();
        if (!OneRoad(credential, ignored))
            return false;
        if (!seams.End()) {
            bench::Say("FAILED: the road did not make its calls in the order of its steps");
            return false;
        }
    }
    steps = std::move(seams.steps());
    wholeRoads = std::move(seams.wholeRoads());
    return true;
}

// The roads, each followed by `between`, then `after` with the module and the credential; false
// when a road, `between` or `after` failed.
template <typename Between, typename After>
bool Road(std::vector<double>& ms, double& firstMs, Between between, After after)
{
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    HMODULE module = LoadLibraryW(testsupport::ProviderDllPath().c_str());
    if (!module)
        return false;
    standins::ImportPatch negotiate(module, "secur32.dll", "LsaLookupAuthenticationPackage",
                                    reinterpret_cast<const void*>(&standins::LsaLookupAuthenticationPackage));
    auto getClassObject = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    Released<IClassFactory> factory;
    Released<ICredentialProvider> provider;
    Released<ICredentialProviderCredential> credential;
    bool ok = getClassObject &&
              SUCCEEDED(getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory.p))) &&
              SUCCEEDED(factory.p->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider.p))) &&
              SUCCEEDED(provider.p->SetUsageScenario(CPUS_LOGON, 0)) &&
              SUCCEEDED(provider.p->GetCredentialAt(0, &credential.p));
    if (!ok) {
        bench::Say("FAILED: the provider gave no credential for a logon");
        return false;
    }
    // The first road also builds the managers, which load the accounts.
    ok = OneRoad(credential.p, firstMs);
    for (int i = 0; ok && i < kRuns; ++i) {
        double one = 0;
        ok = OneRoad(credential.p, one);
        ms.push_back(one);
        if (ok && !between()) {
            bench::Say("FAILED: a call of the road's floor failed");
            return false;
        }
    }
    return ok && after(module, credential.p);
}

}  // namespace

int main()
{
    fflush(stdout);
    FILE* report = _fdopen(_dup(_fileno(stdout)), "w");
    if (!report)
        return 1;
    _close(_fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    bench::ReportTo(report);

    bench::ScratchFolder install("install");
    const std::wstring installDir(install.path().begin(), install.path().end());
    const std::wstring productDir = installDir + L"Mox\\Brimwall\\";
    CreateDirectoryW((installDir + L"Mox").c_str(), nullptr);
    CreateDirectoryW(productDir.c_str(), nullptr);
    const std::string dbPath = Utf8(productDir + L"vazorizudez.uz");
    if (!WriteDatabase(dbPath)) {
        bench::Say("FAILED: could not write the database %s", dbPath.c_str());
        return 1;
    }
    InstallDirValue installValue(installDir);
    HANDLE siblingRan = CreateEventW(nullptr, TRUE, TRUE, L"Global\\VanterelOK");
    if (!installValue.ok() || !siblingRan) {
        bench::Say("FAILED: could not lay out the installation");
        return 1;
    }

    std::vector<double> raw, stored, road;
    double firstMs = 0;
    bench::RoadFloor floor(dbPath, kStoredAccounts);
    const bool floorOk = RawSqliteFloor(dbPath, raw);
    const bool storeOk = floorOk && StoreRead(productDir + L"vazorizudez.uz", stored);
    std::vector<bench::RoadFloorStep> roadSteps;
    std::vector<double> seamRoads;
    const bool roadOk =
        storeOk && Road(road, firstMs, [&] { return floor.Run() && floor.ReadInstallFolder(); },
                        [&](HMODULE module, ICredentialProviderCredential* credential) {
                            return TimeRoadSteps(module, credential, roadSteps, seamRoads);
                        });
    CloseHandle(siblingRan);
    if (!roadOk) {
        if (!floorOk || !storeOk)
            bench::Say("FAILED: the %s read", floorOk ? "store's" : "raw");
        return 1;
    }

    const bench::Distribution r = bench::ValueDistribution(raw);
    const bench::Distribution s = bench::ValueDistribution(stored);
    const bench::Distribution d = bench::ValueDistribution(road);
    bench::Say("raw SQLite, one connection, the road's read: median %.4f ms, p99 %.4f ms over %d runs", r.median,
               r.p99, kRuns);
    bench::Say("the same read through the store, a connection each: median %.4f ms, p99 %.4f ms", s.median, s.p99);
    bench::Say("logon road, SetSelected to GetSerialization with a stored account: median %.3f ms, p99 %.3f ms "
               "over %d runs; the first road of the process %.3f ms",
               d.median, d.p99, kRuns, firstMs);
    const bench::Distribution f = bench::ValueDistribution(floor.sums());
    bench::Say("the road's floor, its platform calls and store read called directly in its order, one pass after "
               "each road: median %.3f ms, p99 %.3f ms; the road takes %.2f times its floor",
               f.median, f.p99, d.median / f.median);
    for (bench::RoadFloorStep& step : floor.steps()) {
        const double median = bench::ValueDistribution(step.ms).median;
        bench::Say("  %-76s %8.4f ms", step.what, median);
        bench::Summary(std::string("logon.floor.") + step.summary + ".median_ms", median);
    }
    const bench::Distribution seams = bench::ValueDistribution(seamRoads);
    bench::Say("the road's steps, timed at the DLL's platform calls in a pass of their own (road median %.3f ms "
               "there), beside the floor's:", seams.median);
    for (size_t i = 0; i < roadSteps.size(); ++i) {
        const double median = bench::ValueDistribution(roadSteps[i].ms).median;
        std::vector<double>* floorStep = nullptr;
        for (bench::RoadFloorStep& step : floor.steps())
            if (std::string(step.summary) == roadSteps[i].summary)
                floorStep = &step.ms;
        if (floorStep)
            bench::Say("  %-76s %8.4f ms, floor %8.4f ms", roadSteps[i].what, median,
                       bench::ValueDistribution(*floorStep).median);
        else
            bench::Say("  %-76s %8.4f ms", roadSteps[i].what, median);
        bench::Summary(std::string("logon.road.step.") + roadSteps[i].summary + ".median_ms", median);
    }
    bench::Summary("logon.road.seams.median_ms", seams.median);
    const double installFolder = bench::ValueDistribution(floor.installFolder()).median;
    bench::Say("  not in this road's floor: the install folder's registry read (64-bit view), made only when the "
               "sibling library is to run, %.4f ms", installFolder);
    bench::Summary("logon.road.median_ms", d.median);
    bench::Summary("logon.road.p99_ms", d.p99);
    bench::Summary("logon.store_read.median_ms", s.median);
    bench::Summary("logon.raw_sqlite.median_ms", r.median);
    bench::Summary("logon.floor.median_ms", f.median);
    bench::Summary("logon.install_folder.median_ms", installFolder);
    return 0;
}
