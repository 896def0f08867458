// The store against a database that another process holds locked.
#include <windows.h>

#include <gtest/gtest.h>

#include "MoxSqlite.h"
#include "MoxSqliteTestFiles.h"
#include "TestPaths.h"

namespace {

// Closes its handle when the scope ends, including when a failed ASSERT leaves the test early. A
// null handle is skipped. A copy would close the same handle twice, so objects are built in place.
struct Handle {
    HANDLE h = nullptr;
    ~Handle()
    {
        if (h)
            CloseHandle(h);
    }
};

TEST(MoxSqliteLock, AnOperationWaitsForAnotherProcessesLockAndThenSucceeds)
{
    storetest::TempDbFile file;
    CMoxSqlite* store = CMoxSqlite::GetInstance();
    // This comes before the holder starts, because the holder opens the file without the create
    // flag and writes to the common table.
    ASSERT_EQ(store->InitDB(file.Path().c_str()), 0);

    const DWORD holdMs = 3000;
    // The process id keeps the event names of runs going on at the same time apart.
    const std::wstring eventName = L"mox_sqlite_locked_" + std::to_wstring(GetCurrentProcessId());
    // Created unset and before the process starts, since the holder only opens an existing event.
    Handle locked{CreateEventW(nullptr, TRUE, FALSE, eventName.c_str())};
    ASSERT_NE(locked.h, nullptr);
    std::wstring command = L"\"" + testsupport::ProgramDir() + L"mox_sqlite_lock_holder.exe\" \"" + file.Path() +
                           L"\" " + std::to_wstring(holdMs) + L" " + eventName;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    Handle process{pi.hProcess};
    Handle thread{pi.hThread};
    // The process is waited on too, so a holder that exits without locking ends the wait at once
    // with index 1 instead of using up the 60 seconds.
    HANDLE waits[] = {locked.h, process.h};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the holder never locked";

    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(store->SetValue("mine", "written", "common"), 0);
    const ULONGLONG waited = GetTickCount64() - start;
    // The holder's time starts when it sets the event, slightly before start is taken, so only
    // half of the 3000 ms is demanded.
    EXPECT_GE(waited, holdMs / 2) << "the write did not wait for the lock";

    CMoxSqlite::ValueMap all;
    EXPECT_EQ(store->GetAllValues(all, "common"), 0);
    EXPECT_EQ(all, (CMoxSqlite::ValueMap{{"holder", "held"}, {"mine", "written"}}));
    ASSERT_EQ(WaitForSingleObject(process.h, 60000), WAIT_OBJECT_0);
    // Starts as a failure, so an exit code that could not be read does not pass for 0.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.h, &exitCode);
    EXPECT_EQ(exitCode, 0u) << "the holder could not commit";
}

}  // namespace
