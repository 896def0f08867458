// The failed-logon count in the global atom table, and what the tile makes of it. These cases
// share the machine's atoms and run one at a time.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CMoxCredential.h"
#include "CMoxProvider.h"
#include "FailAtoms.h"
#include "LogonFailCount.h"
#include "StandInOutput.h"
#include "TestProcess.h"

namespace {

using testsupport::Occurrences;
using testsupport::PresentFailAtoms;
using testsupport::SetFailAtoms;

class FailCount : public testing::Test {
protected:
    void SetUp() override { SetFailAtoms({}); }
    void TearDown() override { SetFailAtoms({}); }
};

TEST_F(FailCount, AddFillsTheFirstGapOnlyTheThirdNameMeansFullAndClearRemovesAll)
{
    struct Case { std::set<int> before; bool full; std::set<int> afterAdd; } cases[] = {
        {{}, false, {1}},
        {{1}, false, {1, 2}},
        {{1, 2}, false, {1, 2, 3}},
        {{1, 2, 3}, true, {1, 2, 3}},
        // Names removed from outside: the first missing one is added, only the third decides.
        {{2}, false, {1, 2}},
        {{1, 3}, true, {1, 2, 3}},
        {{3}, true, {1, 3}},
        {{2, 3}, true, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before));
        SetFailAtoms(c.before);
        EXPECT_EQ(IsLogonFailCountFull(), c.full);
        AddLogonFailCount();
        EXPECT_EQ(PresentFailAtoms(), c.afterAdd);

        SetFailAtoms(c.before);
        ClearLogonFailCount();
        EXPECT_EQ(PresentFailAtoms(), std::set<int>{});
        EXPECT_FALSE(IsLogonFailCountFull());
    }
}

TEST_F(FailCount, AddsStopAtThree)
{
    for (int i = 0; i < 5; ++i)
        AddLogonFailCount();
    EXPECT_EQ(PresentFailAtoms(), (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(IsLogonFailCountFull());
    // Each name was added once, so one clear removes it for good.
    ClearLogonFailCount();
    EXPECT_EQ(PresentFailAtoms(), std::set<int>{});
}

// The count lives outside the process: what one process leaves, the next one finds.
TEST_F(FailCount, TheCountLeftByOneProcessIsSeenByTheNext)
{
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(testsupport::RunProgram(L"failcount_step.exe", L"add").exitCode, 0u);
        EXPECT_EQ(PresentFailAtoms().count(n), 1u) << n;
    }
    EXPECT_EQ(testsupport::RunProgram(L"failcount_step.exe", L"full").exitCode, 1u);

    // A new LogonUI with a new provider keeps the tile from submitting itself.
    testsupport::ProgramRun host = testsupport::RunProgram(L"logonui_host.exe", L"--dll Quorlin64.dll --scenario logon");
    EXPECT_EQ(Occurrences(host.output, "auto logon: 0\n"), 1u) << host.output;
    EXPECT_EQ(host.output.find("GetSerialization"), std::string::npos) << host.output;
    EXPECT_EQ(host.exitCode, 0u) << host.output;

    ASSERT_EQ(testsupport::RunProgram(L"failcount_step.exe", L"clear").exitCode, 0u);
    EXPECT_EQ(PresentFailAtoms(), std::set<int>{});
    EXPECT_EQ(testsupport::RunProgram(L"failcount_step.exe", L"full").exitCode, 0u);
    host = testsupport::RunProgram(L"logonui_host.exe", L"--dll Quorlin64.dll --scenario logon");
    EXPECT_EQ(Occurrences(host.output, "auto logon: 1\nGetSerialization: "), 1u) << host.output;
}

TEST_F(FailCount, TheTileSubmitsItselfUntilThreeFailuresAreRecorded)
{
    struct Case { std::set<int> atoms; BOOL autoLogon; } cases[] = {
        {{}, TRUE}, {{1}, TRUE}, {{1, 2}, TRUE}, {{1, 2, 3}, FALSE}, {{3}, FALSE},
    };
    ICredentialProvider* provider = nullptr;
    ASSERT_EQ(CMox_CreateInstance(IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
    ASSERT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
    ICredentialProviderCredential* tile = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &tile), S_OK);
    auto* credential = static_cast<CMoxCredential*>(tile);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.atoms));
        SetFailAtoms(c.atoms);
        BOOL autoLogon = 7;
        EXPECT_EQ(tile->SetSelected(&autoLogon), S_OK);
        EXPECT_EQ(autoLogon, c.autoLogon);
        EXPECT_EQ(credential->IsAutoLogon(), c.autoLogon);
        // Selection only reads the count.
        EXPECT_EQ(PresentFailAtoms(), c.atoms);
    }
    tile->Release();
    provider->Release();
}

}  // namespace
