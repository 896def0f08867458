// The file-log object in a program of its own: the dated folder under the temporary folder,
// what happens without a usable one, and the three appenders.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "CFileLog.h"
#include "LogTestSupport.h"
#include "LogerManager.h"
#include "ServiceFixture.h"

using namespace quillet::logbook;

namespace {

// Each test redirects the temporary folder into a folder of its own, then constructs CFileLog,
// which sets up logger 0 of the process's single service. Results are read back through Service()
// and from the files on disk. The service outlives a test body, so the fixture stops it before the
// folders are released. Write is tested apart from the service, as are the two free appenders,
// which use a fixed file.
LogerManager& Service()
{
    return *static_cast<LogerManager*>(ILogbookManager::instance());
}

// The parameter must already end in a separator, because "Log" is joined to it directly. For 5
// March 2024 the result ends in Log\20240305.log, a name the service uses as a folder and Write as
// a file.
std::string Dated(const std::string& temp)
{
    SYSTEMTIME today;
    GetLocalTime(&today);
    char name[32];
    snprintf(name, sizeof name, "%4d%02d%02d.log", today.wYear, today.wMonth, today.wDay);
    return temp + "Log\\" + name;
}

// The process's temporary folder moved into the test's own folder.
class FileLogTest : public testing::Test {
protected:
    FileLogTest() : folder(logtest::TestTag()), movedTemp(folder.path()) {}
    ~FileLogTest() override { Service().stop(); }
    // Declared before movedTemp, which takes its path while being constructed, and therefore
    // destroyed after it.
    logtest::TestFolder folder;
    logtest::TempFolderMoved movedTemp;
};

}  // namespace

TEST_F(FileLogTest, MainLoggerWritesIntoTheDatedFolderAtTraceLevel)
{
    const std::string dated = Dated(folder.path());
    CFileLog fileLog;
    EXPECT_TRUE(logtest::Exists(folder.path() + "Log"));
    EXPECT_EQ(Service().loggerState(0).path, dated + "/");
    EXPECT_EQ(Service().loggerState(0).level, LOG_TRACE);
    EXPECT_TRUE(Service().wouldAccept(0, LOG_TRACE)) << "started";
    Service().setLoggerDisplay(0, false);
    LOG_FORMAT(0, LOG_TRACE, "traced");
    // The traced line is still on its way through the service, so the stop has to come before the
    // folder is read.
    Service().stop();
    EXPECT_EQ(logtest::CountOf(logtest::AllText(dated), " LOG_TRACE traced "), 1);
}

TEST_F(FileLogTest, WithoutAUsableTemporaryFolderNoFileIsWritten)
{
    // The second length gives 250 + 4 for the Log part + 12 for the dated name = 266 characters,
    // more than the 260 of MAX_PATH.
    for (size_t length : {300u, 250u}) {  // unreadable, and a dated path that would not fit
        LogerManager& service = Service();
        service.stop();
        // The first pass leaves this setting off. Without turning it on again, the second pass
        // would succeed whatever CFileLog did.
        service.setLoggerOutFile(0, true);
        service.enableLogger(0, true);
        const std::string temp = folder.path() + std::string(length - folder.path().size(), 't');
        SetEnvironmentVariableA("TMP", temp.c_str());
        CFileLog fileLog;
        EXPECT_FALSE(service.loggerState(0).outfile) << length;
        EXPECT_EQ(service.loggerState(0).path, "./log/") << length;
        EXPECT_TRUE(service.wouldAccept(0, LOG_TRACE)) << "logging still runs";
        fileLog.Write("goes nowhere");
    }
    EXPECT_TRUE(logtest::FilesIn(folder.path()).empty());
}

TEST_F(FileLogTest, WriteAppendsUpToTenMebibytesThenDeletes)
{
    // The dated path taken by a file: the service's folder cannot be made, Write's file can.
    const std::string dated = Dated(folder.path());
    CreateDirectoryA((folder.path() + "Log").c_str(), nullptr);
    logtest::WriteFile(dated, std::string(10485760, 'o'));
    CFileLog fileLog;

    fileLog.Write("at the limit %d", 1);
    std::string content = logtest::ReadFile(dated);
    // An assertion, because substr throws when its start lies past the end of the string.
    ASSERT_GT(content.size(), 10485760u);
    const std::string line = content.substr(10485760);
    EXPECT_EQ(line.size(), 19u + 4u + 14u + 2u) << line;
    EXPECT_EQ(line.substr(19), "    at the limit 1\r\n");

    // The file now holds 10485760 + 39 bytes, so this call finds it over the limit. The next call
    // starts a new file.
    fileLog.Write("over the limit");
    EXPECT_FALSE(logtest::Exists(dated)) << "deleted, the line not written";
    fileLog.Write("%s", std::string(3000, 'x').c_str());
    content = logtest::ReadFile(dated);
    EXPECT_EQ(content.size(), 19u + 4u + 1951u + 2u) << "cut at its room";
    EXPECT_EQ(content.substr(content.size() - 3), "x\r\n");
}

TEST(TestLog, AppendersWriteTimestampedLinesInTheSystemCodePage)
{
    const char* file = "c:\\Test.log";
    DeleteFileA(file);
    WriteTestLogA("narrow %d", 7);
    WriteTestLogW(L"wide %s %d", L"\x4e92\x8054\x7f51", 8);  // the Internet
    char wide[16] = {};
    WideCharToMultiByte(CP_ACP, 0, L"\x4e92\x8054\x7f51", -1, wide, sizeof wide, nullptr, nullptr);
    const std::vector<std::string> lines = logtest::Lines(logtest::ReadFile(file));
    DeleteFileA(file);
    // Both lines are indexed below, so a missing one must end the test here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(19), "    narrow 7");
    EXPECT_EQ(lines[1].substr(19), std::string("    wide ") + wide + " 8");
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[1].substr(0, 10), lines[0].substr(0, 10));
}
