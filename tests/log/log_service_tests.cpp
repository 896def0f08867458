// The service: start and stop, the writer's passes, counters, console and the logger table.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoaderLockHeld.h"
#include "Seams.h"
#include "ServiceFixture.h"

using namespace quillet::logbook;
using logtest::CountOf;
using logtest::Lines;

namespace {

class ServiceTest : public logtest::ServiceTest {
protected:
    void Log(int id, int level, const std::string& text)
    {
        LogRecord* record = service.newRecord(id, level);
        appendFormat(record, "%s", text.c_str());
        service.submitRecord(record, nullptr, 0);
    }
    // Waits until the writer has taken every line queued so far.
    bool Drained()
    {
        for (int i = 0; i < 500; ++i) {
            if (service.totalTakenRecords() == service.totalQueuedRecords())
                return true;
            Sleep(10);
        }
        return false;
    }
};

using Console = seams::ConsoleCapture;

using testsupport::LoaderLockHeld;

}  // namespace

TEST_F(ServiceTest, FreshServiceHasMainOnlyAndNothingToStop)
{
    EXPECT_EQ(service.totalQueuedRecords(), 0u);
    EXPECT_EQ(service.totalTakenRecords(), 0u);
    EXPECT_EQ(service.totalWrittenRecords(), 0u);
    EXPECT_EQ(service.totalWrittenBytes(), 0u);
    EXPECT_EQ(service.findLogger("Main"), 0);
    EXPECT_TRUE(service.isLoggerEnabled(0));
    EXPECT_FALSE(service.isLoggerEnabled(1));
    EXPECT_EQ(service.countEnabledLoggers(), 1u);
    Console console;
    EXPECT_FALSE(service.stop());
    EXPECT_EQ(console.out.text(), "");
    EXPECT_FALSE(service.wouldAccept(0, LOG_FATAL)) << "nothing is taken before start";
}

TEST_F(ServiceTest, StartWritesTheStartupLinesFirstAndStopDisablesLoggers)
{
    {
        Console console;
        ASSERT_TRUE(service.start());
        EXPECT_FALSE(service.start());
        EXPECT_EQ(console.out.text(), "logbook already start \r\n");
    }
    Log(0, LOG_DEBUG, "after start");
    {
        Console console;
        EXPECT_TRUE(service.stop());
        EXPECT_EQ(console.out.text(), "logbook stopping \r\n");
    }
    const std::vector<std::string> lines = Lines(logtest::AllText(folder.path()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" LOG_ALARM -----------------  logbook thread started!   ----------------------------"),
              std::string::npos);
    EXPECT_NE(lines[1].find(" LOG_ALARM logger id=0 key=Main name=Main path=" + folder.path() +
                            " level=0 display=false LogerManager.cpp:"),
              std::string::npos);
    EXPECT_NE(lines[2].find(" LOG_DEBUG after start"), std::string::npos);

    EXPECT_FALSE(service.isLoggerEnabled(0));
    EXPECT_EQ(service.countEnabledLoggers(), 0u);
    // A later start runs, but logs nothing until a logger is enabled again.
    ASSERT_TRUE(service.start());
    EXPECT_FALSE(service.wouldAccept(0, LOG_FATAL));
    EXPECT_TRUE(service.enableLogger(0, true));
    Log(0, LOG_DEBUG, "enabled again");
    EXPECT_EQ(CountOf(Written(), "enabled again"), 1);
}

TEST_F(ServiceTest, StopWritesEveryQueuedLine)
{
    ASSERT_TRUE(service.start());
    seams::CloseSleepGate();
    ASSERT_TRUE(seams::WaitUntilHeld(10000));
    for (int i = 0; i < 1000; ++i)
        Log(0, LOG_DEBUG, "queued " + std::to_string(i) + ";");
    // The writer wakes only after stop has cleared running.
    std::thread opener([] {
        SleepEx(200, FALSE);  // Sleep itself would wait at the gate
        seams::OpenSleepGate();
    });
    EXPECT_TRUE(service.stop());
    opener.join();
    const std::string text = logtest::AllText(folder.path());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(CountOf(text, "queued " + std::to_string(i) + ";"), 1) << i;
    EXPECT_FALSE(service.isLoggerEnabled(0));
}

TEST_F(ServiceTest, ManyProducersEachLineOnceInThreadOrder)
{
    ASSERT_TRUE(service.start());
    constexpr int kThreads = 8;
    constexpr int kLines = 3000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([this, t] {
            for (int n = 0; n < kLines; ++n)
                Log(0, LOG_INFO, "P" + std::to_string(t) + " " + std::to_string(n) + "|");
        });
    for (std::thread& producer : producers)
        producer.join();
    const std::string text = Written();

    std::map<int, int> next;
    int lines = 0;
    for (const std::string& line : Lines(text)) {
        size_t at = line.find(" LOG_INFO P");
        if (at == std::string::npos)
            continue;
        int t = 0, n = 0;
        ASSERT_EQ(sscanf(line.c_str() + at, " LOG_INFO P%d %d|", &t, &n), 2) << line;
        ASSERT_EQ(n, next[t]) << "thread " << t << " out of order or repeated";
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
    EXPECT_EQ(service.totalQueuedRecords(), service.totalWrittenRecords());
    EXPECT_EQ(service.totalTakenRecords(), service.totalWrittenRecords());
}

TEST_F(ServiceTest, QueuedChangeTakesEffectAfterTheLinesBeforeIt)
{
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(Drained());
    seams::CloseSleepGate();
    ASSERT_TRUE(seams::WaitUntilHeld(10000));
    const uint64_t taken = service.totalTakenRecords();
    const uint64_t written = service.totalWrittenRecords();

    Log(0, LOG_DEBUG, "before the raise");
    EXPECT_TRUE(service.setLoggerLevel(0, LOG_WARN));
    EXPECT_EQ(service.loggerState(0).level, LOG_TRACE) << "a raise waits for the writer";
    Log(0, LOG_DEBUG, "queued behind the raise");  // still taken by the producer's test
    EXPECT_TRUE(service.setLoggerLevel(0, LOG_TRACE - 0)) << "a lowering is made at once";
    EXPECT_EQ(service.loggerState(0).level, LOG_TRACE);

    seams::OpenSleepGate();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(service.loggerState(0).level, LOG_WARN);
    // Settings records count nowhere; the dropped line counts as taken, not as written.
    EXPECT_EQ(service.totalTakenRecords(), taken + 2);
    EXPECT_EQ(service.totalWrittenRecords(), written + 1);
    const std::string text = Written();
    EXPECT_EQ(CountOf(text, "before the raise"), 1);
    EXPECT_EQ(CountOf(text, "queued behind the raise"), 0);
}

// Catches a writer that keeps a logger's file open across a change of its settings: the
// lines after a new path or name would still go into the file opened under the old ones.
TEST_F(ServiceTest, LineAfterASettingsChangeGoesToAFileUnderTheNewSettings)
{
    const std::string moved = folder.path() + "moved\\";
    ASSERT_TRUE(service.start());
    Log(0, LOG_DEBUG, "under the first settings");
    ASSERT_TRUE(Drained());
    EXPECT_TRUE(service.setLoggerPath(0, moved.c_str()));
    Log(0, LOG_DEBUG, "under the new path");
    ASSERT_TRUE(Drained());
    EXPECT_TRUE(service.setLoggerName(0, "Renamed"));
    Log(0, LOG_DEBUG, "under the new name");
    ASSERT_TRUE(service.stop());

    struct Case {
        std::string folder;
        std::string namePrefix;
        const char* line;
    } cases[] = {
        {folder.path(), "log_tests_Main_", "under the first settings"},
        {moved, "log_tests_Main_", "under the new path"},
        {moved, "log_tests_Renamed_", "under the new name"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& name : logtest::FilesIn(c.folder))
            if (name.rfind(c.namePrefix, 0) == 0)
                text += logtest::ReadFile(c.folder + name);
        EXPECT_EQ(CountOf(text, " LOG_DEBUG under "), 1) << c.line << ":\n" << text;
        EXPECT_EQ(CountOf(text, c.line), 1) << c.line << ":\n" << text;
    }
}

// Catches a settings change that a stop leaves behind: made on a thread that found the
// service running, it reached the queue after the writer's last look at it, and was never
// applied. Here the change is held between its look at the service and its queueing.
TEST_F(ServiceTest, SettingsChangeMadeWhileStopRunsIsAppliedBeforeTheFilesClose)
{
    ASSERT_TRUE(service.start());
    Log(0, LOG_DEBUG, "before the stop");
    std::thread setter([this] {
        seams::CloseClockGateOnThisThread();  // its record's time stamp waits at the gate
        EXPECT_TRUE(service.setLoggerName(0, "Renamed"));
    });
    ASSERT_TRUE(seams::WaitUntilClockHeld(10000));
    std::atomic<bool> stopped{false};
    std::thread stopper([this, &stopped] {
        EXPECT_TRUE(service.stop());
        stopped = true;
    });
    // A stop that does not wait for the change ends within a writer's pause or two.
    for (int i = 0; i < 100 && !stopped; ++i)
        Sleep(10);
    seams::OpenClockGate();
    setter.join();
    stopper.join();
    EXPECT_EQ(service.loggerState(0).name, "Renamed");
    EXPECT_EQ(CountOf(Written(), "before the stop"), 1);
}

TEST_F(ServiceTest, SettersApplyAtOnceWhileStoppedAndQueueWhileRunning)
{
    auto setAll = [this](bool on) {
        EXPECT_TRUE(service.setLoggerDisplay(0, on));
        EXPECT_TRUE(service.setLoggerOutFile(0, on));
        EXPECT_TRUE(service.setLoggerMonthdir(0, on));
        EXPECT_TRUE(service.setLoggerFileLine(0, on));
        EXPECT_TRUE(service.setLoggerLimitsize(0, on ? 7 : 9));
        EXPECT_TRUE(service.setLoggerReserveTime(0, on ? 60 : 90));
        EXPECT_TRUE(service.setLoggerName(0, on ? "On" : "Off"));
    };
    auto expectAll = [this](bool on) {
        const LoggerState& st = service.loggerState(0);
        EXPECT_EQ(st.display, on);
        EXPECT_EQ(st.outfile, on);
        EXPECT_EQ(st.monthdir, on);
        EXPECT_EQ(st.fileline, on);
        EXPECT_EQ(st.limitsize, on ? 7u : 9u);
        EXPECT_EQ(st.reserve, on ? 60 : 90);
        EXPECT_EQ(st.name, on ? "On" : "Off");
    };
    setAll(true);
    expectAll(true);
    EXPECT_TRUE(service.enableLogger(0, false));
    EXPECT_FALSE(service.isLoggerEnabled(0));
    EXPECT_TRUE(service.enableLogger(0, true));
    setAll(false);
    expectAll(false);

    service.setLoggerDisplay(0, false);
    ASSERT_TRUE(service.start());
    seams::CloseSleepGate();
    ASSERT_TRUE(seams::WaitUntilHeld(10000));
    setAll(true);
    EXPECT_TRUE(service.enableLogger(0, false));
    expectAll(false);
    EXPECT_TRUE(service.isLoggerEnabled(0));
    seams::OpenSleepGate();
    for (int i = 0; i < 500 && service.isLoggerEnabled(0); ++i)
        Sleep(10);
    EXPECT_FALSE(service.isLoggerEnabled(0));
    // Display stays on only now that the writer has applied the queue.
    EXPECT_TRUE(service.loggerState(0).display);
    expectAll(true);
}

TEST_F(ServiceTest, SettersCheckTheirArguments)
{
    EXPECT_FALSE(service.setLoggerDisplay(5, false)) << "only ids up to the last one created";
    EXPECT_FALSE(service.setLoggerLevel(-1, 0));
    EXPECT_FALSE(service.enableLogger(1, true));

    EXPECT_TRUE(service.setLoggerPath(0, "D:\\logs"));
    EXPECT_EQ(service.loggerState(0).path, "D:\\logs/");
    EXPECT_TRUE(service.setLoggerPath(0, "D:\\logs\\"));
    EXPECT_EQ(service.loggerState(0).path, "D:\\logs\\");
    EXPECT_TRUE(service.setLoggerPath(0, "./x/"));
    EXPECT_EQ(service.loggerState(0).path, "./x/");
    EXPECT_FALSE(service.setLoggerPath(0, ""));
    EXPECT_FALSE(service.setLoggerPath(0, nullptr));
    EXPECT_FALSE(service.setLoggerName(0, ""));
    EXPECT_FALSE(service.setLoggerPath(0, std::string(8191, 'p').c_str())) << "measured with its separator";
    EXPECT_TRUE(service.setLoggerPath(0, (std::string(8190, 'p') + "/").c_str()));
    EXPECT_TRUE(service.setLoggerName(0, std::string(8191, 'n').c_str()));
    EXPECT_FALSE(service.setLoggerName(0, std::string(8192, 'n').c_str()));

    EXPECT_TRUE(service.setLoggerLimitsize(0, 0));
    EXPECT_EQ(service.loggerState(0).limitsize, 0xFFFFFFFFu);
    EXPECT_TRUE(service.setLoggerReserveTime(0, -5));
    EXPECT_EQ(service.loggerState(0).reserve, 0);
    EXPECT_TRUE(service.setLoggerReserveTime(0, 0x180000000LL));
    EXPECT_EQ(service.loggerState(0).reserve, 0);
    EXPECT_TRUE(service.setLoggerReserveTime(0, 0x100000E10LL));
    EXPECT_EQ(service.loggerState(0).reserve, 3600);
}

TEST_F(ServiceTest, CreateLoggerTrimsKeysAndStopsAtTheMaximum)
{
    EXPECT_EQ(service.CreateLogger(" \tnet\t "), 1);
    EXPECT_EQ(service.findLogger("net"), 1);
    EXPECT_EQ(service.findLogger(" \tnet\t "), -1);
    EXPECT_EQ(service.CreateLogger("net"), 1);
    EXPECT_EQ(service.CreateLogger("\xEF\xBB\xBFnet"), 1);
    EXPECT_EQ(service.loggerState(1).name, "net");
    EXPECT_TRUE(service.isLoggerEnabled(1));
    EXPECT_EQ(service.loggerState(1).path, "./log/");
    // An existing logger is not enabled again by being created again.
    EXPECT_TRUE(service.enableLogger(1, false));
    EXPECT_EQ(service.CreateLogger("net"), 1);
    EXPECT_FALSE(service.isLoggerEnabled(1));

    for (int id = 2; id < LOGGER_MAX; ++id)
        ASSERT_EQ(service.CreateLogger(("k" + std::to_string(id)).c_str()), id);
    Console console;
    EXPECT_EQ(service.CreateLogger(nullptr), -1);
    EXPECT_EQ(console.out.text(), "");
    EXPECT_EQ(service.CreateLogger("one too many"), -1);
    EXPECT_EQ(console.out.text(),
              "logbook: CreateLogger can not create|writeover, because loggerid need < LOGGER_MAX! \r\n");
    EXPECT_EQ(service.findLogger("one too many"), -1);
    EXPECT_EQ(service.countEnabledLoggers(), 19u);
}

TEST_F(ServiceTest, ConcurrentCreateLoggerHandsOutEachIdOnce)
{
    ASSERT_TRUE(service.start());
    std::vector<std::thread> creators;
    std::vector<int> ids(LOGGER_MAX - 1, -1);
    for (int i = 0; i < LOGGER_MAX - 1; ++i)
        creators.emplace_back([this, &ids, i] { ids[i] = service.CreateLogger(("c" + std::to_string(i)).c_str()); });
    for (std::thread& creator : creators)
        creator.join();
    std::vector<bool> seen(LOGGER_MAX, false);
    for (int i = 0; i < LOGGER_MAX - 1; ++i) {
        ASSERT_GE(ids[i], 1);
        ASSERT_LT(ids[i], LOGGER_MAX);
        EXPECT_FALSE(seen[ids[i]]);
        seen[ids[i]] = true;
        EXPECT_EQ(service.findLogger(("c" + std::to_string(i)).c_str()), ids[i]);
        EXPECT_EQ(service.loggerState(ids[i]).key, "c" + std::to_string(i));
    }
}

TEST_F(ServiceTest, DisplayOnlyLoggerPrintsAndCountsWithoutFiles)
{
    service.setLoggerDisplay(0, true);
    service.setLoggerOutFile(0, false);
    seams::StdoutCapture out;
    ASSERT_TRUE(service.start());
    Log(0, LOG_DEBUG, "shown only");
    ASSERT_TRUE(service.stop());
    EXPECT_EQ(CountOf(out.text(), " LOG_DEBUG shown only\r\n"), 1);
    EXPECT_TRUE(logtest::FilesIn(folder.path()).empty());
    EXPECT_EQ(service.totalWrittenRecords(), 3u);  // two start-up lines and ours
    EXPECT_EQ(service.totalWrittenRecords(), service.totalTakenRecords());
    EXPECT_GT(service.totalWrittenBytes(), 0u);
}

TEST_F(ServiceTest, LinesOfALoggerWhoseFileCannotOpenAreTakenNotWritten)
{
    logtest::WriteFile(folder.path() + "blocked", "a file where the folder should be");
    service.setLoggerPath(0, (folder.path() + "blocked\\inner").c_str());
    std::string printed;
    {
        Console console;
        ASSERT_TRUE(service.start());
        Log(0, LOG_DEBUG, "lost");
        ASSERT_TRUE(service.stop());
        printed = console.out.text();
    }
    EXPECT_EQ(CountOf(printed, "logbook: can not open log file "), 1) << "once: outfile is cleared";
    // The first line fails to open and is not counted; with outfile cleared the others are
    // handled (and counted) without a file.
    EXPECT_EQ(service.totalTakenRecords(), 3u);
    EXPECT_EQ(service.totalWrittenRecords(), 2u);
    EXPECT_FALSE(service.loggerState(0).outfile);
}

TEST_F(ServiceTest, ColouredLinesNeedAConsoleAndRestoreItsColour)
{
    struct Case {
        int level;
        std::vector<WORD> attributes;
    } cases[] = {
        {LOG_TRACE, {}}, {LOG_DEBUG, {}},  {LOG_INFO, {3, 0x1F}}, {LOG_WARN, {6, 0x1F}},
        {LOG_ERROR, {4, 0x1F}}, {LOG_ALARM, {2, 0x1F}}, {LOG_FATAL, {5, 0x1F}},
    };
    for (const Case& c : cases) {
        Console console(0x1F);
        service.printToConsole("text\r\n", c.level);
        EXPECT_EQ(seams::ConsoleAttributes(), c.attributes) << c.level;
        EXPECT_EQ(seams::CurrentConsoleAttribute(), 0x1F);
        EXPECT_EQ(console.out.text(), "text\r\n");
    }
    // Standard output that is no console: only the plain levels are printed.
    seams::StdoutCapture out;
    service.printToConsole("plain\r\n", LOG_DEBUG);
    service.printToConsole("coloured\r\n", LOG_ERROR);
    EXPECT_EQ(out.text(), "plain\r\n");
}

// Catches a start inside a load notification that makes its writer there (a thread the load
// pays for, and one that cannot run before the load is over), that waits for it, or that loses
// the lines queued before the writer runs: they come first, then the writer's own lines.
TEST_F(ServiceTest, StartedInsideALoadTheWriterIsMadeByTheFirstLineOutsideIt)
{
    const std::set<DWORD> before = logtest::ThreadsOfThisProcess();
    {
        LoaderLockHeld load;
        ASSERT_TRUE(load.Held());
        EXPECT_TRUE(service.start());
        Log(0, LOG_DEBUG, "queued inside the load");
        EXPECT_EQ(logtest::ThreadsSince(before), std::set<DWORD>{}) << "a writer was made inside the load";
    }
    const std::set<DWORD> beforeFirstLine = logtest::ThreadsOfThisProcess();
    Log(0, LOG_DEBUG, "first line outside");
    EXPECT_EQ(logtest::ThreadsSince(beforeFirstLine).size(), 1u) << "the writer";

    const std::vector<std::string> lines = Lines(Written());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(" LOG_DEBUG queued inside the load"), std::string::npos);
    EXPECT_NE(lines[1].find(" LOG_ALARM -----------------  logbook thread started!"), std::string::npos);
    EXPECT_NE(lines[2].find(" LOG_ALARM logger id=0 key=Main"), std::string::npos);
    EXPECT_NE(lines[3].find(" LOG_DEBUG first line outside"), std::string::npos);
}

// Catches an unload that loses the lines queued while the writer was still held back, or
// that makes a writer to write them: started and stopped inside notifications, as a DLL that
// is loaded and unloaded with no call in between, the service never has a thread.
TEST_F(ServiceTest, StoppedBeforeAnyLineOutsideALoadWritesTheQueueItselfWithoutAWriter)
{
    const std::set<DWORD> before = logtest::ThreadsOfThisProcess();
    {
        LoaderLockHeld load;
        ASSERT_TRUE(load.Held());
        ASSERT_TRUE(service.start());
        for (int i = 0; i < 3; ++i)
            Log(0, LOG_DEBUG, "queued inside the load " + std::to_string(i) + ";");
    }
    {
        LoaderLockHeld unload;
        ASSERT_TRUE(unload.Held());
        EXPECT_TRUE(service.stop());
    }
    EXPECT_EQ(logtest::ThreadsSince(before), std::set<DWORD>{});
    EXPECT_FALSE(service.isLoggerEnabled(0));
    const std::string text = logtest::AllText(folder.path());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CountOf(text, " LOG_DEBUG queued inside the load " + std::to_string(i) + ";"), 1) << text;
    EXPECT_EQ(CountOf(text, "logbook thread started!"), 0) << "no writer ran";
}

TEST_F(ServiceTest, ProcessTextsNameThisProgram)
{
    EXPECT_EQ(service.processFileName(), "log_tests");
    const std::string identity = service.processIdentity();
    EXPECT_EQ(identity.find_first_not_of("0123456789"), std::string::npos) << identity;
    EXPECT_GE(identity.size(), 6u) << identity;
    EXPECT_EQ(strtoul(identity.c_str(), nullptr, 10), GetCurrentProcessId()) << identity;
}

TEST_F(ServiceTest, StopWhileAnotherThreadStartsLeavesNoWriter)
{
    seams::StdoutCapture quiet;  // "already start" and "stopping" lines, when a console is there
    for (int round = 0; round < 20; ++round) {
        service.enableLogger(0, true);
        std::thread starter([this] { service.start(); });
        while (!service.stop())
            SwitchToThread();
        starter.join();
        // Had a writer been left running, or a second one started, this start would be refused.
        ASSERT_TRUE(service.enableLogger(0, true));
        ASSERT_TRUE(service.start()) << "round " << round;
        ASSERT_TRUE(service.stop());
        ASSERT_FALSE(service.start() && service.start()) << "one writer at a time";
        service.stop();
    }
}
