// The logging service under load from many threads at once, into size-limited files, with
// the producers held back by the queue's back-pressure.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "LogerManager.h"
#include "ServiceFixture.h"

using namespace quillet::logbook;

// Catches a queue swap or pool recycling that loses, repeats or reorders a line under
// contention, or a size roll-over that drops the lines around it.
TEST(LogBurst, EightThreadsOfOneHundredThousandLinesEachReachTheFilesExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 100000;
    logtest::TestFolder folder(logtest::TestTag());
    LogerManager service;
    logtest::WriteQuietlyInto(service, folder.path());
    service.setLoggerLimitsize(0, 4);  // some fifteen files
    ASSERT_TRUE(service.start());

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&service, t] {
            for (int n = 0; n < kLines; ++n) {
                if (!service.wouldAccept(0, LOG_DEBUG)) continue;
                LogRecord* record = service.newRecord(0, LOG_DEBUG);
                appendFormat(record, "burst %d %d|", t, n);
                service.submitRecord(record, __FILE__, __LINE__);
            }
        });
    for (std::thread& producer : producers) producer.join();
    ASSERT_TRUE(service.stop());

    EXPECT_GT(logtest::FilesIn(folder.path()).size(), 8u) << "the size limit rolled the files";
    std::vector<int> next(kThreads, 0);
    int lines = 0;
    for (const std::string& line : logtest::Lines(logtest::AllText(folder.path()))) {
        const size_t at = line.find(" LOG_DEBUG burst ");
        if (at == std::string::npos) continue;
        int t = -1, n = -1;
        ASSERT_EQ(2, sscanf(line.c_str() + at, " LOG_DEBUG burst %d %d|", &t, &n)) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(next[t], n) << "thread " << t << ": a line lost, repeated or out of order";
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(kThreads * kLines, lines);
    EXPECT_EQ(service.totalQueuedRecords(), service.totalWrittenRecords());
}
