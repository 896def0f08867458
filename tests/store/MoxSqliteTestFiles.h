// Files and raw database access for the store's tests: each test works on its own file in
// the temporary folder and looks at it through the engine directly, not through the store.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace storetest {

// The bytes of the network names as the store receives them (code page 936).
extern const char* const kElecName;  // 电子政务外网
extern const char* const kEmerName;  // 应急指挥网
extern const char* const kNetName;   // 互联网

std::string ToUtf8(const std::wstring& text);

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// A database file of its own in the temporary folder, named after the running test and the
// process; removed with its journal and write-ahead-log files before and after the test.
// Remove() says whether the file itself could be deleted, which it cannot while a connection
// of the engine still holds it open.
class TempDbFile {
public:
    explicit TempDbFile(const wchar_t* suffix = L".uz");
    ~TempDbFile();
    TempDbFile(const TempDbFile&) = delete;
    TempDbFile& operator=(const TempDbFile&) = delete;

    const std::wstring& Path() const { return m_path; }
    const char* Utf8Path() const { return m_utf8Path.c_str(); }  // as the wrapper takes it
    bool Exists() const;
    bool Remove();
    // Copies a fixture database that the build put beside the test program.
    bool CopyFixture(const wchar_t* fixtureName) const;
    std::string ReadBytes() const;
    bool WriteBytes(const std::string& bytes) const;

private:
    void RemoveAll() const;

    std::wstring m_path;
    std::string m_utf8Path;
};

// Absolute path in the temporary folder of a folder that does not exist.
std::wstring MissingFolderPath(const wchar_t* fileName);

using Row = std::vector<std::optional<std::string>>;

// One connection of the engine itself on a test's file.
class RawDb {
public:
    explicit RawDb(const std::wstring& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool Exec(const std::string& sql);
    // Every row of a query, each column as its bytes or nullopt for SQL NULL.
    std::vector<Row> Rows(const std::string& sql);
    // The table names in the order they were created.
    std::vector<std::string> Tables();

private:
    sqlite3* m_db = nullptr;
};

}  // namespace storetest
