// Records: the line header, the file-and-line suffix, cutting, the macros and back-pressure.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Seams.h"
#include "ServiceFixture.h"
#include "logbook"

using namespace quillet::logbook;
using logtest::CountOf;

namespace {

// A record is made by newRecord with its header already in place, filled by appendFormat, and
// handed to submitRecord, which queues it for the writer or refuses it. The tests follow it along
// that path and back into the pool, first on a service of the fixture's own and then through the
// logging macros on the process's one service. Seams replace the clock, the thread id and the
// random draws, and a gate holds the writer in its pause so that the queue and the pool stand
// still while they are examined. Text is checked only after the service has written it.
std::string Content(const LogRecord* record)
{
    return std::string(record->content, record->contentLength);
}

// A record of a logger made at a given local time by a given thread id.
LogRecord* RecordAt(LogerManager& service, int level, uint64_t unixMs, DWORD threadId, int id = 0)
{
    // The seams are needed only around newRecord, because the header is stamped there and not on
    // submission. Clearing them afterwards leaves the rest of the test on the real clock and
    // thread id.
    seams::SetClockMs(unixMs);
    seams::SetThreadId(threadId);
    LogRecord* record = service.newRecord(id, level);
    seams::ClearThreadId();
    seams::ClearClock();
    return record;
}

class RecordTest : public logtest::ServiceTest {};

// Blocks of a record's size held from the heap for the object's life. The heap answers with
// the blocks freed last, so a record the service freed goes to these, and a record made anew
// cannot pass for one that came back through the pool.
class HeapDecoys {
public:
    explicit HeapDecoys(int count)
    {
        for (int i = 0; i < count; ++i)
            blocks.push_back(malloc(sizeof(LogRecord)));
    }
    ~HeapDecoys()
    {
        for (void* block : blocks)
            free(block);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    HeapDecoys(const HeapDecoys&) = delete;
    HeapDecoys& operator=(const HeapDecoys&) = delete;

private:
    std::vector<void*> blocks;
};

}  // namespace

TEST_F(RecordTest, HeaderShowsLocalTimeThreadAndLevel)
{
    // The instant is built from local time, so the expected headers hold in any time zone. The
    // thread id is padded to four digits, while a longer one is printed whole and unsigned, up to
    // 4294967295.
    const uint64_t at = seams::LocalUnixMs(2024, 3, 5, 7, 9, 30, 42);
    struct Case {
        int level;
        DWORD thread;
        std::string header;
    } cases[] = {
        {LOG_TRACE, 56, "2024-03-05 07:09:30.042 [0056] LOG_TRACE "},
        {LOG_DEBUG, 7, "2024-03-05 07:09:30.042 [0007] LOG_DEBUG "},
        {LOG_INFO, 56, "2024-03-05 07:09:30.042 [0056] LOG_INFO "},
        {LOG_WARN, 123456, "2024-03-05 07:09:30.042 [123456] LOG_WARN "},
        {LOG_ERROR, 0, "2024-03-05 07:09:30.042 [0000] LOG_ERROR "},
        {LOG_ALARM, 56, "2024-03-05 07:09:30.042 [0056] LOG_ALARM "},
        {LOG_FATAL, 4294967295u, "2024-03-05 07:09:30.042 [4294967295] LOG_FATAL "},
    };
    for (const Case& c : cases) {
        LogRecord* record = RecordAt(service, c.level, at, c.thread);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Content(record), c.header);
        EXPECT_EQ(record->seconds, static_cast<int64_t>(at / 1000));
        EXPECT_EQ(record->milliseconds, 42u);
        EXPECT_EQ(record->threadId, c.thread);
        EXPECT_EQ(record->type, 0);
        // A record that is never submitted stays with the caller, who has to hand it back.
        service.recycleRecord(record);
    }
}

TEST_F(RecordTest, DayCacheFollowsTheDateAcrossMidnight)
{
    LogRecord* late = RecordAt(service, LOG_DEBUG, seams::LocalUnixMs(2024, 3, 5, 23, 59, 59, 999), 9);
    EXPECT_EQ(Content(late).substr(0, 23), "2024-03-05 23:59:59.999");
    // Two milliseconds after the first record, but on the next date. All three records are made on
    // one thread and so meet the same day cache.
    LogRecord* early = RecordAt(service, LOG_DEBUG, seams::LocalUnixMs(2024, 3, 6, 0, 0, 0, 1), 9);
    EXPECT_EQ(Content(early).substr(0, 23), "2024-03-06 00:00:00.001");
    // Back to an earlier day: the cache is renewed again, not reused.
    LogRecord* before = RecordAt(service, LOG_DEBUG, seams::LocalUnixMs(2023, 12, 31, 12, 0, 0, 0), 9);
    EXPECT_EQ(Content(before).substr(0, 23), "2023-12-31 12:00:00.000");
    service.recycleRecord(late);
    service.recycleRecord(early);
    service.recycleRecord(before);
}

TEST_F(RecordTest, LineCarriesSuffixAsTheLoggerAsks)
{
    // Logger 1 writes no file-and-line suffix.
    ASSERT_EQ(service.CreateLogger("plain"), 1);
    service.setLoggerPath(1, folder.path().c_str());
    service.setLoggerDisplay(1, false);
    service.setLoggerFileLine(1, false);
    ASSERT_TRUE(service.start());

    // The suffix keeps what follows the last separator of either kind, so C:/a\b/mixed.cpp gives
    // mixed.cpp. Without a file name the line ends right after the message, with no space left
    // over.
    struct Case {
        int id;
        const char* file;
        const char* message;
        std::string line;
    } cases[] = {
        {0, "..\\x\\unit.src", "hello", "2024-03-05 07:09:30.042 [0056] LOG_INFO hello unit.src:7\r\n"},
        {0, "unit.src", "bare", "2024-03-05 07:09:30.042 [0056] LOG_INFO bare unit.src:7\r\n"},
        {0, "C:/a\\b/mixed.cpp", "mixed", "2024-03-05 07:09:30.042 [0056] LOG_INFO mixed mixed.cpp:7\r\n"},
        {0, nullptr, "nofile", "2024-03-05 07:09:30.042 [0056] LOG_INFO nofile\r\n"},
        {1, "..\\x\\unit.src", "plain", "2024-03-05 07:09:30.042 [0056] LOG_INFO plain\r\n"},
    };
    const uint64_t at = seams::LocalUnixMs(2024, 3, 5, 7, 9, 30, 42);
    for (const Case& c : cases) {
        LogRecord* record = RecordAt(service, LOG_INFO, at, 56, c.id);
        appendFormat(record, "%s", c.message);
        EXPECT_TRUE(service.submitRecord(record, c.file, 7));
    }
    const std::string text = Written();
    for (const Case& c : cases)
        EXPECT_EQ(CountOf(text, c.line), 1) << c.line;
}

TEST_F(RecordTest, OverlongMessageIsCutAndStillEndsTheLine)
{
    ASSERT_TRUE(service.start());
    LogRecord* record = service.newRecord(0, LOG_DEBUG);
    // Both records come from the same thread at the same level, so this header length also holds
    // for the second one.
    const int header = record->contentLength;
    appendFormat(record, "%s", std::string(10000, 'x').c_str());
    EXPECT_EQ(record->contentLength, LOG_CONTENT_MAX);
    EXPECT_EQ(record->content[LOG_CONTENT_MAX - 1], '\0');
    ASSERT_TRUE(service.submitRecord(record, "cut.cpp", 1));

    // A message that fits exactly keeps every character and its suffix.
    LogRecord* fits = service.newRecord(0, LOG_DEBUG);
    appendFormat(fits, "%s", "fits");
    EXPECT_EQ(fits->contentLength, header + 4);
    ASSERT_TRUE(service.submitRecord(fits, "fits.cpp", 2));

    const std::string text = Written();
    const size_t start = text.find(std::string(100, 'x'));
    ASSERT_NE(start, std::string::npos);
    // The search backwards needs an earlier line in the text to find a line end. Adding 2 steps
    // over its CR and LF to the first character of the header.
    const size_t lineStart = text.rfind("\r\n", start) + 2;
    const size_t lineEnd = text.find("\r\n", start);
    // The header and the surviving x characters make 8189, and CR LF brings the line to 8191
    // bytes.
    EXPECT_EQ(lineEnd - lineStart, 8189u);
    EXPECT_EQ(text.substr(lineEnd - 3, 5), "xxx\r\n");
    // The message took all the room, so the suffix is dropped as a whole and only the line end is
    // kept.
    EXPECT_EQ(CountOf(text, "cut.cpp"), 0);
    EXPECT_EQ(CountOf(text, " fits fits.cpp:2\r\n"), 1);
}

// At the end of the room a line keeps LOG_CONTENT_MAX - 3 bytes: CR LF follow them and the
// NUL after them is still inside the content.
TEST_F(RecordTest, ALineAtTheEndOfTheRoomEndsWithCrLfAndItsNulInside)
{
    ASSERT_TRUE(service.start());
    // Held in its pause, the writer leaves every record as submitRecord made it.
    seams::CloseSleepGate();
    struct OpenGate {
        ~OpenGate() { seams::OpenSleepGate(); }
    } openOnExit;
    ASSERT_TRUE(seams::WaitUntilHeld(10000));

    const uint64_t at = seams::LocalUnixMs(2024, 3, 5, 7, 9, 30, 42);
    const std::string header = "2024-03-05 07:09:30.042 [0056] LOG_DEBUG ";
    const struct {
        int32_t length;  // before submitRecord
        char fill;
    } cases[] = {
        {LOG_CONTENT_MAX - 4, 'a'}, {LOG_CONTENT_MAX - 3, 'b'}, {LOG_CONTENT_MAX - 2, 'c'},
        {LOG_CONTENT_MAX - 1, 'd'}, {LOG_CONTENT_MAX, 'e'},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        LogRecord* record = RecordAt(service, LOG_DEBUG, at, 56);
        ASSERT_EQ(Content(record), header);
        memset(record->content + header.size(), c.fill, c.length - header.size());
        record->contentLength = c.length;
        ASSERT_TRUE(service.submitRecord(record, nullptr, 0));

        const int32_t kept = c.length < LOG_CONTENT_MAX - 3 ? c.length : LOG_CONTENT_MAX - 3;
        ASSERT_EQ(record->contentLength, kept + 2);
        EXPECT_EQ(std::string(record->content + kept, 3), std::string("\r\n\0", 3));
        lines.push_back(header + std::string(kept - header.size(), c.fill) + "\r\n");
    }
    seams::OpenSleepGate();
    const std::string text = Written();
    for (const std::string& line : lines)
        EXPECT_EQ(CountOf(text, line), 1) << line.size() << " bytes of " << line[header.size()];
}

TEST_F(RecordTest, RefusedRecordGoesBackToThePool)
{
    ASSERT_EQ(service.CreateLogger("off"), 1);
    service.enableLogger(1, false);
    ASSERT_TRUE(service.start());
    // Counted after start(), so that only the refused submission could change the number.
    const uint64_t queued = service.totalQueuedRecords();

    // The highest level is used so that the refusal can only come from the logger being disabled.
    // Making a record for such a logger still works.
    LogRecord* record = service.newRecord(1, LOG_FATAL);
    EXPECT_FALSE(service.submitRecord(record, "x.cpp", 1));
    EXPECT_EQ(service.totalQueuedRecords(), queued);
    // Placed after the refusal and before the next newRecord. Had the service freed the record, a
    // decoy would now hold its block and the pointers below would differ.
    const HeapDecoys decoys(8);
    LogRecord* again = service.newRecord(0, LOG_DEBUG);
    EXPECT_EQ(again, record);
    service.recycleRecord(again);

    EXPECT_FALSE(service.submitRecord(nullptr, "x.cpp", 1));
}

TEST_F(RecordTest, WrittenRecordsComeBackToThePool)
{
    // Without file output the writer still takes and counts the records, which is all this test
    // needs.
    service.setLoggerOutFile(0, false);
    ASSERT_TRUE(service.start());
    auto written = [&] {
        // Waits for at most 500 * 10 ms = 5 seconds, then reports whether the two totals have met.
        for (int i = 0; i < 500 && service.totalWrittenRecords() < service.totalQueuedRecords(); ++i)
            Sleep(10);
        return service.totalWrittenRecords() == service.totalQueuedRecords();
    };
    // Held in its pause, the writer hands no record back while the 50 are taken.
    seams::CloseSleepGate();
    ASSERT_TRUE(seams::WaitUntilHeld(10000));
    std::set<LogRecord*> used;
    for (int i = 0; i < 50; ++i) {
        LogRecord* record = service.newRecord(0, LOG_DEBUG);
        used.insert(record);
        ASSERT_TRUE(service.submitRecord(record, nullptr, 0));
    }
    // Fifty different addresses are the basis for the count of reused records below.
    ASSERT_EQ(used.size(), 50u);
    seams::OpenSleepGate();
    ASSERT_TRUE(written());
    // Once the writer pauses again, the pass that wrote them has ended.
    seams::CloseSleepGate();
    ASSERT_TRUE(seams::WaitUntilHeld(10000));

    const HeapDecoys decoys(50);
    std::vector<LogRecord*> taken;
    int reused = 0;
    for (int i = 0; i < 50; ++i) {
        taken.push_back(service.newRecord(0, LOG_DEBUG));
        // A set holds an address once at most, so each record adds 0 or 1.
        reused += static_cast<int>(used.count(taken.back()));
    }
    // The writer must be free to run again before the fixture takes the service down.
    seams::OpenSleepGate();
    for (LogRecord* record : taken)
        service.recycleRecord(record);
    EXPECT_GE(reused, 49) << "the records the writer finished are taken again, not made anew";
}

TEST_F(RecordTest, BackPressureSlowsProducersAsTheQueueGrows)
{
    service.setLoggerOutFile(0, false);
    // Closed before start(), so the writer is caught at its first pause and takes nothing while
    // the queue is filled.
    seams::CloseSleepGate();
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(seams::WaitUntilHeld(10000));

    auto fillTo = [&](size_t count) {
        // The count lasts across calls, which makes the argument a total: fillTo(20200) after
        // fillTo(20000) adds 200 records.
        static size_t queued = 0;
        for (; queued < count; ++queued)
            ASSERT_TRUE(service.submitRecord(service.newRecord(0, LOG_DEBUG), nullptr, 0));
    };
    // Makes one wouldAccept call for each scripted draw and returns the lengths of the sleeps. The
    // answers are stored and checked only after the recording has stopped.
    auto ask = [&](std::vector<int> draws) {
        seams::SetRandSequence(draws);
        seams::RecordSleeps();
        std::vector<bool> answers;
        for (size_t i = 0; i < draws.size(); ++i)
            answers.push_back(service.wouldAccept(0, LOG_DEBUG));
        seams::StopRecordingSleeps();
        for (bool answer : answers)
            EXPECT_TRUE(answer) << "a producer is slowed, never refused";
        return seams::RecordedSleeps();
    };

    fillTo(20000);
    // At 20000 records the slowing has not begun yet.
    EXPECT_TRUE(ask({0, 0, 0}).empty());
    EXPECT_EQ(seams::RandCalls(), 0) << "no number is drawn while the queue is calm";

    fillTo(20200);  // rate 1: only a draw of 0 sleeps, for 1 ms
    // The sizes used here fit a rate of (queued - 20000) / 200, so 200 extra records give 1. A
    // call sleeps when its draw is below the rate, for as many milliseconds as the rate: the two
    // zeros sleep, 1 and 99 do not.
    EXPECT_EQ(ask({0, 1, 99, 0}), (std::vector<DWORD>{1, 1}));

    fillTo(30000);  // rate 50
    // (30000 - 20000) / 200 = 50, so a draw of 49 sleeps for 50 ms and a draw of 50 goes straight
    // on.
    EXPECT_EQ(ask({49, 50}), (std::vector<DWORD>{50}));

    fillTo(40000);  // rate 100: every call sleeps 100 ms
    EXPECT_EQ(ask({99, 0}), (std::vector<DWORD>{100, 100}));

    seams::ClearRand();
    // A writer held in its pause could not empty the queue, so the gate opens before the stop.
    // Taken and queued totals then have to agree.
    seams::OpenSleepGate();
    ASSERT_TRUE(service.stop());
    EXPECT_EQ(service.totalTakenRecords(), service.totalQueuedRecords());
}

// The macros go to the process's one service; each test case runs in a process of its own.
class MacroTest : public testing::Test {
protected:
    MacroTest() : folder(logtest::TestTag()) { logtest::WriteQuietlyInto(*ILogbookManager::instance(), folder.path()); }
    // The body runs before the members are destroyed, so the service has stopped by the time the
    // folder goes.
    ~MacroTest() override { ILogbookManager::instance()->stop(); }
    std::string Written()
    {
        // Stopping brings the queued lines into the file first, so a test calls this after its
        // last log line.
        ILogbookManager::instance()->stop();
        return logtest::AllText(folder.path());
    }
    logtest::TestFolder folder;
};

namespace {
int evaluations = 0;
int Evaluated()
{
    // The running number ends up in the text, which shows both that an argument was evaluated and
    // in which order.
    return ++evaluations;
}
}  // namespace

TEST_F(MacroTest, RefusedLineEvaluatesNoArgument)
{
    // Even the highest level is refused while the service is not started.
    LOG_FORMAT(0, LOG_FATAL, "before start %d", Evaluated());
    EXPECT_EQ(evaluations, 0);

    ILogbookManager* service = ILogbookManager::instance();
    ASSERT_TRUE(service->start());
    service->setLoggerLevel(0, LOG_INFO);  // a raise: queued, so wait until it is in force
    // Gives the raised level up to 200 * 10 ms = 2 seconds to take effect. Until then a debug line
    // would be accepted and its argument evaluated.
    for (int i = 0; i < 200 && service->wouldAccept(0, LOG_DEBUG); ++i)
        Sleep(10);
    const uint64_t queued = service->totalQueuedRecords();

    LOG_FORMAT(0, LOG_DEBUG, "below the level %d", Evaluated());
    // Ids outside the range, above it here and below zero in the next line, must be refused before
    // the argument is looked at.
    LOG_FORMAT(20, LOG_FATAL, "no such logger %d", Evaluated());
    LOG_FORMAT(-1, LOG_FATAL, "no such logger %d", Evaluated());
    LOG_STREAM(0, LOG_DEBUG, "below the level " << Evaluated());
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(service->totalQueuedRecords(), queued);

    LOG_FORMAT(0, LOG_INFO, "taken %d", Evaluated());
    // The expected text has "true" and not 1, so the stream writes truth values as words.
    LOG_STREAM(0, LOG_WARN, "streamed " << Evaluated() << " " << true);
    EXPECT_EQ(evaluations, 2);
    const std::string text = Written();
    EXPECT_EQ(CountOf(text, "LOG_INFO taken 1 log_record_tests.cpp:"), 1);
    EXPECT_EQ(CountOf(text, "LOG_WARN streamed 2 true log_record_tests.cpp:"), 1);
}

TEST_F(MacroTest, IsOneStatementInAnUnbracedIf)
{
    ASSERT_TRUE(ILogbookManager::instance()->start());
    int elseTaken = 0;
    // Each pass logs through one macro and counts one else: true takes the first log and the
    // second else, false the reverse. A macro that expanded to an open if would capture the else
    // that follows it and change these counts.
    for (bool condition : {true, false}) {
        if (condition)
            LOG_FORMAT(0, LOG_DEBUG, "then branch");
        else
            ++elseTaken;
        if (!condition)
            LOG_STREAM(0, LOG_DEBUG, "stream then branch");
        else
            ++elseTaken;
    }
    EXPECT_EQ(elseTaken, 2);
    const std::string text = Written();
    EXPECT_EQ(CountOf(text, "LOG_DEBUG then branch"), 1);
    EXPECT_EQ(CountOf(text, "LOG_DEBUG stream then branch"), 1);
}

TEST_F(MacroTest, WideStringsAreWrittenInTheSystemCodePage)
{
    ASSERT_TRUE(ILogbookManager::instance()->start());
    const wchar_t* network = L"\x7535\x5b50\x653f\x52a1\x5916\x7f51";  // the e-government extranet
    LOG_FORMAT(0, LOG_DEBUG, "net=%ws user=%S n=%d", network, L"alice", 3);

    char expected[64] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, network, -1, expected, sizeof expected, nullptr, nullptr), 1);
    const std::string text = Written();
    EXPECT_EQ(CountOf(text, std::string("net=") + expected + " user=alice n=3"), 1);
}

// GetLastError() is an argument, so it runs after the macro has asked whether the line is
// accepted. Whatever the macro calls before that point has to leave the error value intact.
TEST_F(MacroTest, CallersCanLogTheirLastError)
{
    ASSERT_TRUE(ILogbookManager::instance()->start());
    // The first line of a thread sets up its day cache; that must not touch the error.
    std::thread([] {
        SetLastError(1234);
        LOG_FORMAT(0, LOG_DEBUG, "lasterr = %lu", GetLastError());
    }).join();
    // The error value belongs to the thread, so the 1234 set in the other thread has no effect
    // here.
    SetLastError(87);
    LOG_FORMAT(0, LOG_DEBUG, "lasterr = %lu", GetLastError());
    const std::string text = Written();
    // The space after the number keeps a longer number from matching.
    EXPECT_EQ(CountOf(text, "lasterr = 1234 "), 1);
    EXPECT_EQ(CountOf(text, "lasterr = 87 "), 1);
}

TEST_F(MacroTest, LeavesTheLastErrorAsItFoundIt)
{
    ASSERT_TRUE(ILogbookManager::instance()->start());
    const wchar_t* network = L"\x7535\x5b50\x653f\x52a1\x5916\x7f51";
    // Set once for all three lines, so each check also covers the lines before it. They take
    // different ways through the formatting: plain conversions with ASCII wide text, wide text
    // that needs the code page, and the stream.
    SetLastError(1234);
    LOG_FORMAT(0, LOG_DEBUG, "plain %d %s %ws", 1, "text", L"wide");
    EXPECT_EQ(GetLastError(), 1234u);
    LOG_FORMAT(0, LOG_DEBUG, "by the runtime %lu %ws", 2ul, network);
    EXPECT_EQ(GetLastError(), 1234u);
    LOG_STREAM(0, LOG_DEBUG, "streamed " << 3);
    EXPECT_EQ(GetLastError(), 1234u);
}
