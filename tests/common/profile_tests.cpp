// The profile's program lists, run for real: profiles written by the test (UTF-16 with BOM
// or code page 936), processes of small test programs terminated by image name, and
// programs started from an install folder with blanks in its path, where a recorder shows
// exactly how each one was started. InstallDir is machine-wide: resource lock "install_dir".
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InstallFolder.h"
#include "LogCapture.h"
#include "SwitchMgr.h"
#include "SwtType.h"
#include "TestPaths.h"

namespace {

enum class Encoding { Utf16Bom, Ansi936 };

// Replaces the whole profile, so a test can call it again for its next case. If the file cannot be
// created, the ASSERT leaves only this function; the calling test goes on.
void WriteProfile(const std::wstring& strPath, const std::wstring& strText, Encoding encoding = Encoding::Utf16Bom)
{
    std::string bytes;
    if (encoding == Encoding::Utf16Bom) {
        // The mark is stored as the bytes FF FE, by which the Windows profile functions take the
        // file as UTF-16. The length is in bytes: "[A]" and its mark give 4 * 2 = 8.
        const std::wstring strWithBom = L"\xFEFF" + strText;
        bytes.assign(reinterpret_cast<const char*>(strWithBom.data()), strWithBom.size() * sizeof(wchar_t));
    } else {
        // Length -1 makes the count include the terminating zero, which must not reach the file.
        // For "应急" cb is 5, two bytes for each character and the zero, so 4 bytes are kept.
        const int cb = WideCharToMultiByte(936, 0, strText.c_str(), -1, nullptr, 0, nullptr, nullptr);
        bytes.assign(cb - 1, '\0');
        WideCharToMultiByte(936, 0, strText.c_str(), -1, &bytes[0], cb, nullptr, nullptr);
    }
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    DWORD dwWritten = 0;
    WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
    CloseHandle(hFile);
}

// Converts an expected name or command line to the system's ANSI code page, because the captured
// log messages are narrow strings. Empty text has cb 1 and gives an empty string.
std::string ToAnsi(const std::wstring& text)
{
    const int cb = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(cb - 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], cb, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    const int cch = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(cch - 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], cch);
    return out;
}

// A copy of the recorder program at a given path; it writes <path>.txt when started.
class Recorder {
public:
    // Creates only the last folder of the path, so its parent must exist. The call fails when the
    // folder is already there; that is ignored, since the copy is what gets checked.
    explicit Recorder(const std::wstring& strPath) : m_strPath(strPath)
    {
        const size_t cut = strPath.find_last_of(L'\\');
        CreateDirectoryW(strPath.substr(0, cut).c_str(), nullptr);
        EXPECT_TRUE(CopyFileW((testsupport::ProgramDir() + L"cmdline_recorder.exe").c_str(), strPath.c_str(), FALSE));
    }

    // The record's lines (command line, "hidden" or "shown", desktop); empty when the
    // program was not started within the wait.
    std::vector<std::wstring> Record(DWORD dwWaitMs = 10000) const
    {
        const std::wstring strRecord = m_strPath + L".txt";
        // Looks for the record every 50 ms. The counter adds up the sleeps, not the clock: a wait
        // of 1000 gives up after 20 of them. A record from an earlier start is found at once.
        for (DWORD waited = 0; GetFileAttributesW(strRecord.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) {
            if (waited >= dwWaitMs) return {};
            Sleep(50);
        }
        HANDLE hFile = CreateFileW(strRecord.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string bytes(8192, '\0');
        DWORD dwRead = 0;
        ReadFile(hFile, &bytes[0], static_cast<DWORD>(bytes.size()), &dwRead, nullptr);
        CloseHandle(hFile);
        bytes.resize(dwRead);
        std::vector<std::wstring> lines;
        size_t start = 0;
        // A line counts only once its newline is there: "a\nb\nc" gives two lines and drops "c".
        // An empty line still gives an entry.
        for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(FromUtf8(bytes.substr(start, end - start)));
        return lines;
    }

    bool Started(DWORD dwWaitMs) const { return !Record(dwWaitMs).empty(); }
    const std::wstring& Path() const { return m_strPath; }

private:
    std::wstring m_strPath;
};

// A running process under an image name of the test's own.
class IdleProcess {
public:
    // The program is copied under the wanted name because the kill list goes by image name; a name
    // shared with other processes would put those at risk too.
    IdleProcess(const std::wstring& strFolder, const std::wstring& strImageName) : m_strImage(strImageName)
    {
        const std::wstring strPath = strFolder + L"\\" + strImageName;
        EXPECT_TRUE(CopyFileW((testsupport::ProgramDir() + L"idle_process.exe").c_str(), strPath.c_str(), FALSE));
        STARTUPINFOW si = {sizeof(si)};
        PROCESS_INFORMATION pi = {};
        // The quotes keep a path with blanks together as one argument. CreateProcessW may write
        // into the command line, so it gets a modifiable string.
        std::wstring strCmd = L"\"" + strPath + L"\"";
        EXPECT_TRUE(CreateProcessW(strPath.c_str(), &strCmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        m_hProcess = pi.hProcess;
    }
    ~IdleProcess()
    {
        if (!m_hProcess) return;
        // Has no effect when the kill list has already ended the process. The wait matters because
        // the image file cannot be deleted while it runs, and the fixture removes its folder
        // afterwards.
        TerminateProcess(m_hProcess, 0);
        WaitForSingleObject(m_hProcess, 5000);
        CloseHandle(m_hProcess);
    }
    IdleProcess(const IdleProcess&) = delete;
    IdleProcess& operator=(const IdleProcess&) = delete;

    // The exit code once it ended within the wait, else STILL_ACTIVE.
    DWORD ExitCode(DWORD dwWaitMs) const
    {
        // The result of the wait is not needed: if it runs out, GetExitCodeProcess itself gives
        // STILL_ACTIVE. A wait of 0 just asks for the present state.
        WaitForSingleObject(m_hProcess, dwWaitMs);
        DWORD dwCode = STILL_ACTIVE;
        GetExitCodeProcess(m_hProcess, &dwCode);
        return dwCode;
    }
    const std::wstring& Image() const { return m_strImage; }

private:
    std::wstring m_strImage;
    HANDLE m_hProcess = nullptr;
};

// Gives each test an install folder for the profile and a separate folder for the processes to be
// terminated. m_install must stay declared before m_strProfile, whose path is made from it.
class Profile : public testing::Test {
protected:
    Profile()
        : m_install(CurrentTestName()),
          m_strProfile(m_install.ProductDir() + L"Corvasse.ini"),
          m_strProcessDir(MakeTestFolder(L"processes " + CurrentTestName()))
    {
    }
    ~Profile() override { RemoveTree(m_strProcessDir); }

    // An image name no other test uses.
    std::wstring UniqueImage(const wchar_t* pszTag) const
    {
        // The process id keeps test programs running side by side apart, the tag the processes
        // within one: id 1234 and tag "a" give qidle1234a.exe.
        return L"qidle" + std::to_wstring(GetCurrentProcessId()) + pszTag + L".exe";
    }

    CSwitchMgr* Switch() { return CSwitchMgr::GetInstance(); }

    InstallFolder m_install;
    const std::wstring m_strProfile;
    const std::wstring m_strProcessDir;
    LogCapture m_log;
};

// The start of the log line for one kill list entry, cut before the error number, which the tests
// leave open. nResult is 0 for a terminated process, -1 for an entry without a name and -2 when no
// process has that name.
std::string KillLine(int nResult, const std::wstring& strName)
{
    return "KillByIni::CProcessMgr::KillProcess result = " + std::to_string(nResult) + ", pname = " + ToAnsi(strName) +
           ", lasterr = ";
}

int CountPrefix(LogCapture& log, const std::string& strPrefix)
{
    int n = 0;
    for (const auto& message : log.Messages())
        if (message.rfind(strPrefix, 0) == 0) ++n;
    return n;
}

}  // namespace

// The count is 3 but pname2 is missing. The gap is logged with -1 and an empty name, does not end
// the list, and leaves the overall result at 0.
TEST_F(Profile, KillListTerminatesEachListedProcessAndLogsEveryEntry)
{
    IdleProcess first(m_strProcessDir, UniqueImage(L"a"));
    IdleProcess third(m_strProcessDir, UniqueImage(L"c"));
    WriteProfile(m_strProfile, L"[BlackProcess]\r\nnumber=3\r\npname1=" + first.Image() + L"\r\npname3=" +
                                   third.Image() + L"\r\n");

    EXPECT_EQ(0, Switch()->KillByIni(m_strProfile.c_str()));
    // The kill list terminates with exit code 4, which tells its work from that of ~IdleProcess,
    // where the code is 0.
    EXPECT_EQ(4u, first.ExitCode(5000));
    EXPECT_EQ(4u, third.ExitCode(5000));
    const auto& messages = m_log.Messages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(0u, messages[0].rfind(KillLine(0, first.Image()), 0)) << messages[0];
    EXPECT_EQ(0u, messages[1].rfind(KillLine(-1, L""), 0)) << messages[1];
    EXPECT_EQ(0u, messages[2].rfind(KillLine(0, third.Image()), 0)) << messages[2];
}

// The absent name stands first, so the second entry is reached only if a miss does not end the
// list. The log repeats the name as the profile spells it, here in capitals.
TEST_F(Profile, KillListMatchesImageNamesWithoutRegardToCaseAndReportsMisses)
{
    IdleProcess idle(m_strProcessDir, UniqueImage(L"case"));
    std::wstring strUpper = idle.Image();
    for (auto& c : strUpper) c = static_cast<wchar_t>(towupper(c));
    const std::wstring strAbsent = UniqueImage(L"absent");
    WriteProfile(m_strProfile, L"[BlackProcess]\r\nnumber=2\r\npname1=" + strAbsent + L"\r\npname2=" + strUpper + L"\r\n");

    EXPECT_EQ(0, Switch()->KillByIni(m_strProfile.c_str()));
    EXPECT_EQ(4u, idle.ExitCode(5000));
    EXPECT_EQ(1, CountPrefix(m_log, KillLine(-2, strAbsent)));
    EXPECT_EQ(1, CountPrefix(m_log, KillLine(0, strUpper)));
}

// A zero, negative, non-numeric, empty or missing count and a missing profile all mean an empty
// list and success. pname1 names a running process, which would end if a count were taken as 1.
TEST_F(Profile, CountsThatReadNoEntry)
{
    IdleProcess idle(m_strProcessDir, UniqueImage(L"count"));
    for (const wchar_t* pszNumber : {L"0", L"-2", L"abc", L""}) {
        WriteProfile(m_strProfile, std::wstring(L"[BlackProcess]\r\nnumber=") + pszNumber + L"\r\npname1=" +
                                       idle.Image() + L"\r\n[NETCEXECUTE]\r\nnumber=" + pszNumber +
                                       L"\r\nexecute1=rec.exe\r\n");
        EXPECT_EQ(0, Switch()->KillAndExecuteByIni(Swt_net)) << pszNumber;
    }
    WriteProfile(m_strProfile, L"[BlackProcess]\r\npname1=" + idle.Image() + L"\r\n");
    EXPECT_EQ(0, Switch()->KillAndExecuteByIni(Swt_net));
    DeleteFileW(m_strProfile.c_str());
    EXPECT_EQ(0, Switch()->KillAndExecuteByIni(Swt_net));

    // Asked once after all the cases, without waiting. The empty log shows that no kill entry was
    // read, since even an entry that finds no process leaves a line.
    EXPECT_EQ(STILL_ACTIVE, idle.ExitCode(0));
    EXPECT_TRUE(m_log.Messages().empty());
}

// 259 characters and the terminating zero fill a buffer of MAX_PATH. The cut name is still
// searched for, so the entry reports a miss (-2) and is not dropped.
TEST_F(Profile, LongValuesAreCutAt259Characters)
{
    const std::wstring strLong(300, L'n');
    WriteProfile(m_strProfile, L"[BlackProcess]\r\nnumber=1\r\npname1=" + strLong + L"\r\n");
    EXPECT_EQ(0, Switch()->KillByIni(m_strProfile.c_str()));
    EXPECT_EQ(1, CountPrefix(m_log, KillLine(-2, strLong.substr(0, 259))));
}

// The kill list runs before the type is refused, so the process ends although the call returns -3.
// The filled QUIT section shows that this type does not fall back to it, as types 0 and 4 do.
TEST_F(Profile, UnknownTypeRunsTheKillListOnlyAndIsRefused)
{
    IdleProcess idle(m_strProcessDir, UniqueImage(L"quit"));
    Recorder quit(m_install.ProductDir() + L"rec.exe");
    WriteProfile(m_strProfile, L"[BlackProcess]\r\nnumber=1\r\npname1=" + idle.Image() +
                                   L"\r\n[QUIT]\r\nnumber=1\r\nexecute1=rec.exe\r\n");

    EXPECT_EQ(-3, Switch()->KillAndExecuteByIni(Swt_unknow));
    EXPECT_EQ(4u, idle.ExitCode(5000));
    EXPECT_EQ(1, m_log.Count("ExecuteByIni failed"));
    EXPECT_FALSE(quit.Started(1000));
}

TEST_F(Profile, ProgramsStartHiddenFromTheInstallFolderWithTheirParameters)
{
    const std::wstring strDir = m_install.ProductDir();
    Recorder withParams(strDir + L"tool dir\\with params.exe");
    Recorder withoutParams(strDir + L"no params.exe");
    WriteProfile(m_strProfile, L"[NETCEXECUTE]\r\nnumber=2\r\nexecute1=tool dir\\with params.exe\r\n"
                               L"param1=-a \"quoted arg\" b\r\nexecute2=no params.exe\r\n");

    EXPECT_EQ(0, Switch()->KillAndExecuteByIni(Swt_net));
    const auto first = withParams.Record();
    ASSERT_EQ(3u, first.size());
    // The expected command line is the quoted full path, a blank and the parameters as written,
    // inner quotes included. Without parameters the blank stays, as the second program shows.
    EXPECT_EQ(L"\"" + withParams.Path() + L"\" -a \"quoted arg\" b", first[0]);
    EXPECT_EQ(L"hidden", first[1]);
    const auto second = withoutParams.Record();
    ASSERT_EQ(3u, second.size());
    EXPECT_EQ(L"\"" + withoutParams.Path() + L"\" ", second[0]);
    EXPECT_EQ(1, m_log.Count("execute zhunru " + ToAnsi(first[0])));
    EXPECT_EQ(1, m_log.Count("execute zhunru " + ToAnsi(second[0])));
}

TEST_F(Profile, OtherTypesRunTheQuitSection)
{
    for (int nType : {0, 4}) {
        // A record stays on disk, so each type needs a program name of its own; otherwise the
        // second pass could read the record of the first.
        const std::wstring strName = L"quit" + std::to_wstring(nType) + L".exe";
        Recorder quit(m_install.ProductDir() + strName);
        WriteProfile(m_strProfile, L"[QUIT]\r\nnumber=1\r\nexecute1=" + strName + L"\r\nparam1=t" +
                                       std::to_wstring(nType) + L"\r\n[NETCEXECUTE]\r\nnumber=1\r\nexecute1=net.exe\r\n");
        EXPECT_EQ(0, Switch()->ExecuteByIni(m_strProfile.c_str(), nType, m_install.ProductDir().c_str()));
        const auto record = quit.Record();
        ASSERT_FALSE(record.empty()) << nType;
        EXPECT_EQ(L"\"" + quit.Path() + L"\" t" + std::to_wstring(nType), record[0]);
    }
}

TEST_F(Profile, EmptyOrOverlongEntriesAreSkippedAndTheNextStillStarts)
{
    const std::wstring strDir = m_install.ProductDir();
    Recorder second(strDir + L"second.exe");
    Recorder fourth(strDir + L"fourth.exe");
    // Fills the command line to exactly 259 characters: a folder of 40 and the 13 for the quoted
    // name and blank leave 206. "second.exe" is as long as "fourth.exe", so the extra y brings the
    // third entry to 260.
    const std::wstring strFits(259 - (strDir.size() + std::wstring(L"\"fourth.exe\" ").size()), L'x');
    WriteProfile(m_strProfile, L"[ELECEXECUTE]\r\nnumber=4\r\nexecute1=\r\nparam1=ignored\r\nexecute2=second.exe\r\n"
                               L"execute3=second.exe\r\nparam3=" + strFits + L"y\r\n"
                               L"execute4=fourth.exe\r\nparam4=" + strFits + L"\r\n");

    EXPECT_EQ(0, Switch()->KillAndExecuteByIni(Swt_elec));
    // This is the first entry, which names no program; its param1 is not used and the list goes
    // on.
    EXPECT_EQ(1, m_log.Count("GetPrivateProfileString failed"));
    const auto record = second.Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(L"\"" + second.Path() + L"\" ", record[0]) << "the third entry must not start cut short";
    const auto longest = fourth.Record();
    ASSERT_FALSE(longest.empty());
    EXPECT_EQ(259u, longest[0].size());
    EXPECT_EQ(1, m_log.Count("execute3 skipped, command line of 260 characters is too long"));
}

// The file names stay ASCII: this Wine prefix cannot create others.
TEST_F(Profile, ProfilesInCodePage936AndUtf16AreReadAlike)
{
    const std::wstring strDir = m_install.ProductDir();
    for (Encoding encoding : {Encoding::Ansi936, Encoding::Utf16Bom}) {
        const std::wstring strName = encoding == Encoding::Ansi936 ? L"gbk.exe" : L"utf16.exe";
        Recorder program(strDir + L"apps\\" + strName);
        // The parameter must not begin with a quote: the profile functions strip a pair of quotes
        // that encloses a whole value, but keep these inner ones.
        WriteProfile(m_strProfile, L"[EMERCEXECUTE]\r\nnumber=1\r\nexecute1=apps\\" + strName +
                                       L"\r\nparam1=应急指挥网 \"电子政务外网\"\r\n", encoding);
        EXPECT_EQ(0, Switch()->KillAndExecuteByIni(Swt_emer));
        const auto record = program.Record();
        ASSERT_FALSE(record.empty()) << (encoding == Encoding::Ansi936 ? "code page 936" : "UTF-16");
        EXPECT_EQ(L"\"" + program.Path() + L"\" 应急指挥网 \"电子政务外网\"", record[0]);
    }
}

// Both a null and an empty folder are refused. Swt_unknow gives -1 here, where KillAndExecuteByIni
// answers -3 for it, so callers cannot treat the two results as one code.
TEST_F(Profile, RefusedArguments)
{
    const wchar_t* pszDir = m_install.ProductDir().c_str();
    EXPECT_EQ(-1, Switch()->KillByIni(nullptr));
    EXPECT_EQ(-1, Switch()->ExecuteByIni(nullptr, Swt_net, pszDir));
    EXPECT_EQ(-1, Switch()->ExecuteByIni(m_strProfile.c_str(), Swt_unknow, pszDir));
    EXPECT_EQ(-1, Switch()->ExecuteByIni(m_strProfile.c_str(), Swt_net, nullptr));
    EXPECT_EQ(-1, Switch()->ExecuteByIni(m_strProfile.c_str(), Swt_net, L""));
}

// Without an install folder a relative profile would be read from the Windows folder.
TEST(ProfileWithoutInstallFolder, NothingIsTerminatedOrStarted)
{
    DeleteInstallDirValue();
    LogCapture log;
    EXPECT_EQ(-1, CSwitchMgr::GetInstance()->KillAndExecuteByIni(Swt_net));
    EXPECT_EQ(1, log.Count("KillAndExecuteByIni failed, no install folder"));
}

// Wine hands the console user's token to any caller; Windows requires the TCB privilege.
TEST_F(Profile, ConsoleSessionUserStartsTheCommandHiddenOnTheDefaultDesktop)
{
    Recorder program(m_install.ProductDir() + L"as user\\session tool.exe");
    std::wstring strCmd = L"\"" + program.Path() + L"\" --from console";
    // Kept aside because the call receives a writable buffer, which process creation may change.
    const std::wstring strGiven = strCmd;
    EXPECT_EQ(0, Switch()->CreateProcessAsCurActiveSession(&strCmd[0]));
    const auto record = program.Record();
    ASSERT_EQ(3u, record.size());
    EXPECT_EQ(strGiven, record[0]);
    EXPECT_EQ(L"hidden", record[1]);
    EXPECT_EQ(L"WinSta0\\Default", record[2]);
    EXPECT_EQ(1, m_log.Count("CreateProcessAsCurActiveSession::CreateProcessAsUser success cmd = " + ToAnsi(strGiven)));
}

// The error code is itself the result, and the log must carry the same number, 2 for a missing
// file. Any later call that sets the last error could replace it if it were not saved at once.
TEST_F(Profile, ConsoleSessionStartReportsTheErrorOfTheStartItself)
{
    std::wstring strCmd = L"\"" + m_install.ProductDir() + L"missing.exe\"";
    const int nResult = Switch()->CreateProcessAsCurActiveSession(&strCmd[0]);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, nResult);
    EXPECT_EQ(1, m_log.Count("CreateProcessAsCurActiveSession::CreateProcessAsUser failed, sessionid = 1, err = " +
                             std::to_string(nResult)));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Switch()->CreateProcessAsCurActiveSession(nullptr));
}
