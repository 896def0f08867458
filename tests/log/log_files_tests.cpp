// Log files: names, daily and size-limited files, month folders, the reserve purge, folders.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogFileHandler.h"
#include "LogFiles.h"
#include "Seams.h"
#include "ServiceFixture.h"

using namespace quillet::logbook;
using logtest::Exists;
using logtest::FilesIn;

namespace {

// The tests call openLogger directly with records of a chosen local time, then compare logger 0's
// state and the folder's content with what that time should give. The record's time decides the
// day and the file name, while the faked clock decides how old a file counts for the reserve
// purge. The current file, its index and the history carry over from one OpenAt to the next, so
// the order of calls within a test matters. The last tests exercise the folder helpers and
// LogFileHandler without a service.
class LogFileTest : public logtest::ServiceTest {
protected:
    // Opens logger 0's file for a line made at a local time (the writer's step before writing).
    bool OpenAt(int year, int month, int day, int hour, int minute, int second)
    {
        LogRecord record = {};
        record.id = 0;
        // The level has to pass the logger's own, since openLogger refuses a record below it.
        record.level = LOG_DEBUG;
        record.seconds = static_cast<int64_t>(seams::LocalUnixMs(year, month, day, hour, minute, second, 0) / 1000);
        return service.openLogger(&record);
    }
    std::string Name(const std::string& stamp, int index)
    {
        char name[300];
        // The stamp stops at the minute and the index has three digits: 07:09:30 on 5 March 2024
        // gives 202403050709 and, for the first file, _000.
        snprintf(name, sizeof name, "log_tests_Main_%s_%s_%03d.log", stamp.c_str(), service.processIdentity().c_str(),
                 index);
        return name;
    }
    const LoggerState& Main() { return service.loggerState(0); }
};

using Console = seams::ConsoleCapture;

}  // namespace

TEST_F(LogFileTest, FileIsNamedAfterProcessLoggerTimeAndIndex)
{
    ASSERT_TRUE(OpenAt(2024, 3, 5, 7, 9, 30));
    EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{Name("202403050709", 0)});

    service.setLoggerMonthdir(0, true);
    ASSERT_TRUE(OpenAt(2024, 4, 1, 0, 0, 5));  // a new day starts a new file
    EXPECT_EQ(FilesIn(folder.path() + "2024_04"), std::vector<std::string>{Name("202404010000", 0)});
}

TEST_F(LogFileTest, NewFilePastTheSizeLimitAndOnEachNewDay)
{
    // The limit is given in mebibytes, so 1 means 1048576 bytes. The five files below are one byte
    // over it and the sixth is exactly at it.
    service.setLoggerLimitsize(0, 1);
    // Files of earlier runs in the same minute are continued, their bytes counted.
    for (int index = 0; index < 5; ++index)
        logtest::WriteFile(folder.path() + Name("202403052359", index), std::string(1048577, 'o'));
    logtest::WriteFile(folder.path() + Name("202403052359", 5), std::string(1048576, 'e'));

    for (uint32_t index = 0; index <= 5; ++index) {
        // Each call moves on by one index at most. The first opens file 0 and counts its 1048577
        // bytes, the second finds that over the limit and opens file 1, and so on up to file 5.
        ASSERT_TRUE(OpenAt(2024, 3, 5, 23, 59, 59));
        EXPECT_EQ(Main().fileIndex, index);
    }
    EXPECT_EQ(Main().fileBytes, 1048576u);
    ASSERT_TRUE(OpenAt(2024, 3, 5, 23, 59, 59));
    EXPECT_EQ(Main().fileIndex, 5u) << "exactly at the limit is not over it";

    // The new day alone forces this change, as file 5 is not over its limit. Index and byte count
    // start again from zero.
    ASSERT_TRUE(OpenAt(2024, 3, 6, 0, 0, 1));
    EXPECT_EQ(Main().fileIndex, 0u);
    EXPECT_EQ(Main().fileBytes, 0u);
    EXPECT_TRUE(Exists(folder.path() + Name("202403060000", 0)));

    // A clock set back before the day's start counts as a new day too.
    ASSERT_TRUE(OpenAt(2024, 3, 5, 12, 0, 0));
    EXPECT_EQ(Main().fileIndex, 0u);
    EXPECT_TRUE(Exists(folder.path() + Name("202403051200", 0)));
}

TEST_F(LogFileTest, ReservePurgesOldFilesOnlyBeyondSevenEntries)
{
    service.setLoggerReserveTime(0, 3600);
    const uint64_t now = seams::LocalUnixMs(2024, 6, 1, 12, 0, 0, 0);
    // The first two files are opened with the clock two hours back, which makes them 7200 seconds
    // old against a reserve of 3600 once the clock moves to now. Their May dates play no part in
    // that age.
    seams::SetClockMs(now - 7200 * 1000);
    ASSERT_TRUE(OpenAt(2024, 5, 1, 10, 0, 0));
    ASSERT_TRUE(OpenAt(2024, 5, 2, 10, 0, 0));
    // Re-opening the file that is the last entry adds none.
    service.closeLogger(0);
    ASSERT_TRUE(OpenAt(2024, 5, 2, 10, 0, 0));
    EXPECT_EQ(Main().history.size(), 2u);

    seams::SetClockMs(now);
    for (int day = 3; day <= 8; ++day)
        ASSERT_TRUE(OpenAt(2024, 5, day, 10, 0, 0));
    // Two old entries and six new ones. The eighth opening found only seven entries, so the
    // expired two stayed.
    EXPECT_EQ(Main().history.size(), 8u);
    EXPECT_TRUE(Exists(folder.path() + Name("202405011000", 0)));

    // This opening finds eight entries, drops both expired ones with their files and adds its own:
    // 8 - 2 + 1 = 7.
    ASSERT_TRUE(OpenAt(2024, 5, 9, 10, 0, 0));
    seams::ClearClock();
    EXPECT_EQ(Main().history.size(), 7u);
    EXPECT_FALSE(Exists(folder.path() + Name("202405011000", 0)));
    EXPECT_FALSE(Exists(folder.path() + Name("202405021000", 0)));
    for (int day = 3; day <= 9; ++day)
        EXPECT_TRUE(Exists(folder.path() + Name("2024050" + std::to_string(day) + "1000", 0))) << day;
}

TEST_F(LogFileTest, SevenEntriesAreKeptHoweverOld)
{
    service.setLoggerReserveTime(0, 60);
    const uint64_t now = seams::LocalUnixMs(2024, 6, 1, 12, 0, 0, 0);
    seams::SetClockMs(now - 3600 * 1000);
    for (int day = 1; day <= 7; ++day)
        ASSERT_TRUE(OpenAt(2024, 5, day, 10, 0, 0));
    seams::SetClockMs(now);
    // All seven entries are 3600 seconds old against a reserve of 60, yet seven are not enough to
    // start a purge, so the history grows to eight.
    ASSERT_TRUE(OpenAt(2024, 5, 8, 10, 0, 0));
    seams::ClearClock();
    EXPECT_EQ(Main().history.size(), 8u);
    EXPECT_EQ(FilesIn(folder.path()).size(), 8u);
}

TEST_F(LogFileTest, UnopenableFileIsReportedOnceAndClearsOutfile)
{
    // A plain file stands where the path needs a folder, so the folder below it cannot be made and
    // the open must fail.
    logtest::WriteFile(folder.path() + "taken", "");
    service.setLoggerPath(0, (folder.path() + "taken\\log").c_str());
    std::string printed;
    // Starts as true so that the false checked below can only come from openLogger.
    bool opened = true;
    {
        Console console;
        opened = OpenAt(2024, 3, 5, 7, 9, 30);
        printed = console.out.text();
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(printed, "!!!!!!!!!!!!!!!!!!!!!!!!!! \r\nlogbook: can not open log file " + folder.path() +
                           "taken\\log/" + Name("202403050709", 0) + ". \r\n!!!!!!!!!!!!!!!!!!!!!!!!!! \r\n");
    EXPECT_FALSE(Main().outfile);
    // The failure switched the logger's file output off, so a later record is refused too.
    EXPECT_FALSE(OpenAt(2024, 3, 5, 7, 9, 31));
}

TEST_F(LogFileTest, RefusalsAndInvalidIds)
{
    Console console;
    LogRecord record = {};
    record.id = 20;
    EXPECT_FALSE(service.openLogger(&record));
    EXPECT_FALSE(service.closeLogger(20));
    // The expected text below holds a message for each of the two invalid ids and none for this
    // call.
    EXPECT_FALSE(service.closeLogger(0)) << "no file open: false, silently";
    record.id = 0;
    record.level = LOG_TRACE;
    service.setLoggerLevel(0, LOG_DEBUG);
    service.setLoggerLevel(0, LOG_INFO);
    EXPECT_FALSE(service.openLogger(&record)) << "below the logger's level";
    EXPECT_EQ(console.out.text(),
              "logbook: openLogger can not open, invalide logger id! \r\n"
              "logbook: closeLogger can not close, invalide logger id! \r\n");
    EXPECT_TRUE(FilesIn(folder.path()).empty());
}

TEST(LogFolders, MakeDirectoryTreeCreatesEachMissingFolder)
{
    logtest::TestFolder folder(logtest::TestTag());
    // An empty path leaves nothing to create and counts as success.
    EXPECT_TRUE(makeDirectoryTree(""));
    EXPECT_TRUE(makeDirectoryTree(folder.path() + "a\\b/c"));
    EXPECT_TRUE(isExistingDirectory(folder.path() + "a/b/c"));
    // The whole tree exists by now, and neither that nor the closing separator makes the call
    // fail.
    EXPECT_TRUE(makeDirectoryTree(folder.path() + "a\\b\\c\\"));

    logtest::WriteFile(folder.path() + "a\\file", "");
    // A file in the middle of the path stops the walk, and nothing is created beneath it.
    EXPECT_FALSE(makeDirectoryTree(folder.path() + "a\\file\\d\\e"));
    EXPECT_FALSE(isExistingDirectory(folder.path() + "a\\file"));
    EXPECT_FALSE(Exists(folder.path() + "a\\file\\d"));
}

TEST(LogFolders, FolderPathsGetForwardSlashesAndEndInOneUnlessEmpty)
{
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""}, {"D:\\a\\b", "D:/a/b/"}, {"D:/a/", "D:/a/"}, {"x", "x/"}, {"\\\\s\\", "//s/"}};
    for (Case c : cases) {
        normalizeDirPath(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(LogFileHandler, OpensForAppendingAndReadsInChunks)
{
    logtest::TestFolder folder(logtest::TestTag());
    const std::string path = folder.path() + "f.txt";
    // The sizes lie around multiples of 512: nothing, one byte short, exactly one, exactly two,
    // and 1500 = 2 * 512 + 476.
    for (size_t size : {0u, 511u, 512u, 1024u, 1500u}) {
        const std::string content(size, 'c');
        logtest::WriteFile(path, content);
        LogFileHandler reader;
        // A successful open answers with the file's size, so 0 means an empty file and only the -1
        // below means failure.
        EXPECT_EQ(reader.open(path.c_str(), "rb"), static_cast<int32_t>(size));
        EXPECT_EQ(reader.readContent(), content) << size;
    }

    LogFileHandler file;
    EXPECT_EQ(file.readContent(), "") << "no file open";
    // The last pass of the loop left 1500 bytes in the file. Append mode keeps them, and the four
    // new bytes follow.
    EXPECT_EQ(file.open(path.c_str(), "ab"), 1500);
    file.write("tail", 4);
    // The file is still open when it is read back, so the bytes must have left the handler's
    // buffer first.
    file.flush();
    EXPECT_EQ(logtest::ReadFile(path).substr(1500), "tail");
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.open((folder.path() + "missing\\f.txt").c_str(), "ab"), -1);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(LogFileHandler::removeFile(path.c_str()));
    EXPECT_FALSE(LogFileHandler::removeFile(path.c_str()));
}
