// The process's end while the DLL is loaded: the system ends the log writer first, wherever it
// is, and then the DLL's statics go. The exit must neither hang nor crash, and must keep the
// lines that can still be written. Each case runs the exit host in a temporary folder of its own.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "LogTestSupport.h"
#include "ServiceFixture.h"
#include "TestProcess.h"

namespace {

struct ExitCase {
    const char* mode;
    // Rounds of lines the files must hold (10 flushed before the exit, one queued at it).
    int rounds;
};

void PrintTo(const ExitCase& exit, std::ostream* out)
{
    *out << exit.mode;
}

const ExitCase kExits[] = {
    // The writer ended in its pause: the exit writes the round still queued.
    {"--resting", 11},
    // The writer ended inside the runtime's output lock, showing a line of the last round:
    // that pass is lost, the flushed rounds are kept, and the exit prints nothing.
    {"--died-in-stdout", 10},
    // The writer ended inside the console lock at its first line, before it wrote any.
    {"--died-in-console", 0},
    // The thread whose first line makes the writer ended in the making, holding the
    // service's life lock: the exit does not wait for it.
    {"--died-making-writer", 0},
    // The writer ended at rest with a round queued, and another thread ended inside the
    // service's queue or pool lock: that round stays unwritten rather than the exit wait.
    {"--queue-lock-held", 11},
    {"--pool-lock-held", 11},
};

class DllExit : public testing::TestWithParam<ExitCase> {
protected:
    DllExit() : folder(logtest::TestTag()), temp(folder.path()) {}

    logtest::TestFolder folder;
    logtest::TempFolderMoved temp;
};

}  // namespace

// Catches an exit that loses the lines a writer ended at rest had queued, one that prints or
// takes a lock that an ended thread may hold (Windows ends the process at such a wait; Wine
// lets the waiter in beside the dead owner), and one that touches what a writer ended inside
// a step held.
TEST_P(DllExit, EndsAtOnceAndKeepsTheLinesThatCanBeWritten)
{
    const ExitCase& exit = GetParam();
    const std::wstring mode(exit.mode, exit.mode + strlen(exit.mode));
    const testsupport::ProgramRun run = testsupport::RunProgram(L"log_dll_exit_host.exe", mode, 20000);

    ASSERT_FALSE(run.timedOut) << "the exit hung";
    EXPECT_EQ(0u, run.exitCode) << run.output.substr(0, 2000);
    // Nothing is printed at the exit, where an ended thread may hold the output's lock:
    // Windows ends the process at such a wait, before the rest is written.
    const size_t mark = run.output.find("exiting with the DLL loaded\n");
    ASSERT_NE(std::string::npos, mark) << run.output.substr(0, 2000);
    EXPECT_EQ("", run.output.substr(mark + 28)) << "printed at the exit";
    const std::string text = logtest::AllText(folder.path() + "Log\\");
    EXPECT_EQ(exit.rounds, logtest::CountOf(text, " LOG_DEBUG GetFieldDescriptorCount "));
    // Lines end whole: a pass cut short leaves no partial line behind.
    EXPECT_TRUE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0);
}

INSTANTIATE_TEST_SUITE_P(Writer, DllExit, testing::ValuesIn(kExits), [](const testing::TestParamInfo<ExitCase>& info) {
    std::string name;
    for (const char* c = info.param.mode + 2; *c; ++c)
        if (*c != '-')
            name += name.empty() || c[-1] == '-' ? static_cast<char>(toupper(*c)) : *c;
    return name;
});
