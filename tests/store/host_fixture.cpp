// Writes a configuration database in the Wine temp folder and prints its path, so that the
// host's own sqlite3 tool can check what it holds (host_sqlite_check.sh).
#include <windows.h>

#include <cstdio>
#include <string>

#include "ConfigDbFormat.h"
#include "SqlDb.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_host_fixture NAME\n");
        return 2;
    }
    wchar_t dir[MAX_PATH];
    // The folder comes back with a trailing backslash, so the file name can be appended directly.
    GetTempPathW(MAX_PATH, dir);
    // One UTF-16 unit takes at most three bytes in UTF-8, hence the factor.
    char szDir[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, dir, -1, szDir, sizeof szDir, nullptr, nullptr);
    std::string path = std::string(szDir) + argv[1] + ".db";
    DeleteFileA(path.c_str());

    try {
        SqlDb db;
        db.open(path.c_str());
        SqlBuffer sql;
        for (const configdb::TableInfo& table : configdb::g_tables)
            db.execDML(sql.format(configdb::g_szCreateTableFormat, table.szName));

        // Texts are UTF-8 in the file.
        db.execDML(sql.format("replace into common values(%Q, %Q);", "defaultuser", u8"电子政务外网"));
        db.execDML(sql.format("replace into userinfo_elec values(%Q, %Q);", "username", u8"张三"));
        // The format has no quotes around %Q because it writes them itself and doubles the one
        // inside: it's becomes 'it''s'.
        db.execDML(sql.format("replace into userinfo_elec values(%Q, %Q);", "password", "it's"));

        // A zero byte would end the statement's C string and 0x27 is the quote that would close
        // the literal, so these bytes can only go in encoded.
        const unsigned char bytes[] = {0x00, 0x27, 0x01, 0xff};
        SqlBinary coder;
        coder.setBinary(bytes, sizeof bytes);
        // Plain %s escapes nothing, so the statement relies on the encoded text holding no bare
        // quote.
        db.execDML(sql.format("replace into common_blob values(%Q, '%s');", "blob",
                              reinterpret_cast<const char*>(coder.getEncoded())));
        // The same coder is reused for an empty value, given as a null pointer with length zero.
        coder.setBinary(nullptr, 0);
        db.execDML(sql.format("replace into common_blob values(%Q, '%s');", "empty",
                              reinterpret_cast<const char*>(coder.getEncoded())));
        // Closing inside the try block turns a failure to close into exit code 1, and the path is
        // printed only once the database is closed.
        db.close();
    } catch (const SqlException& e) {
        std::fprintf(stderr, "%s\n", e.errorMessage() ? e.errorMessage() : "no message");
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
