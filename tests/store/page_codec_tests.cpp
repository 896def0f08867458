// The page codec on real files: what keyed files, journals and WALs hold on disk, key
// changes, and that plain databases stay untouched by the codec's file layer.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "CodecVfs.h"
#include "MoxSqliteTestFiles.h"
#include "PageCodec.h"
#include "SqlDb.h"
#include "TestPaths.h"

using storetest::ReadFileBytes;
using storetest::TempDbFile;

namespace {

using Bytes = std::string;

// Flipping every bit is its own inverse, so one helper builds the expected keyed file from a plain
// one and also turns a keyed file back for inspection. The S of the header, 0x53, becomes 0xAC and
// then 0x53 again.
Bytes Complement(Bytes b)
{
    for (char& c : b)
        c = static_cast<char>(~c);
    return b;
}

// Compares the 16 header bytes, closing NUL included. An empty or shorter file does not count as
// plain.
bool LooksPlain(const Bytes& file)
{
    return file.compare(0, 16, Bytes("SQLite format 3\0", 16)) == 0;
}

// The header fields every commit of a copy advances: change counter, schema cookie and the
// change counter's copy beside the SQLite version.
Bytes WithoutCommitCounters(Bytes file)
{
    // The size test skips a field that the file is too short to hold. Four bytes are replaced by
    // four zeros, so nothing after them moves.
    for (size_t at : {24, 40, 92})
        if (file.size() >= at + 4)
            file.replace(at, 4, 4, '\0');
    return file;
}

// Owns one SQLite handle and closes it with the object. Copying is ruled out because two owners
// would close the same handle twice.
class Connection
{
public:
    // Through the codec's layer (the default VFS), or a stock connection without it.
    explicit Connection(const char* szPath, bool bStock = false)
    {
        // Registration has to come before the opening, because a null VFS name takes whatever is
        // the default at that moment. Naming win32 picks SQLite's own Windows file layer instead.
        codecRegisterVfs();
        // SQLite may hand back a handle even when opening fails, so the result code is kept apart
        // and the handle is closed in either case.
        m_rc = sqlite3_open_v2(szPath, &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, bStock ? "win32" : nullptr);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // sqlite3_close refuses with SQLITE_BUSY while a statement is unfinalised, so the check also
    // catches a leaked statement. Clearing the pointer lets the destructor run after an explicit
    // close().
    void close()
    {
        if (m_db) {
            EXPECT_EQ(sqlite3_close(m_db), SQLITE_OK);
        }
        m_db = nullptr;
    }
    sqlite3* get() const { return m_db; }
    int openResult() const { return m_rc; }

    int exec(const char* szSql) { return sqlite3_exec(m_db, szSql, nullptr, nullptr, nullptr); }
    const char* error() const { return sqlite3_errmsg(m_db); }

    // The first column of the first row as text; the error text on failure.
    std::string scalar(const char* szSql)
    {
        sqlite3_stmt* pStmt = nullptr;
        std::string out;
        int rc = sqlite3_prepare_v2(m_db, szSql, -1, &pStmt, nullptr);
        // No row and a NULL column both give an empty string. rc is carried out of the condition,
        // so a failure to prepare and a failure to step reach the same test below.
        if (rc == SQLITE_OK && (rc = sqlite3_step(pStmt)) == SQLITE_ROW && sqlite3_column_text(pStmt, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
        // The message is read before sqlite3_finalize, while it still belongs to this statement.
        if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
            out = "error " + std::to_string(rc) + ": " + sqlite3_errmsg(m_db);
        sqlite3_finalize(pStmt);
        return out;
    }

    // Index 0 is the main database. The result is null while it has no key, which is how the tests
    // see whether a codec is installed.
    CodecContext* context() { return codecGetPagerContext(codecDatabaseFile(m_db, 0)); }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Rows enough for some forty pages of 4096 bytes, the same on every run.
const char* kFill =
    "create table t(k integer primary key, v text);"
    "with recursive c(k) as (select 1 union all select k + 1 from c where k < 400) "
    "insert into t select k, replace(hex(zeroblob(200)), '0', char(65 + k % 26)) from c;";
// Row count, total length and sum of the first characters. The 400 rows hold 400 characters each,
// 160000 in all. The characters are 65 + k % 26: 400 x 65 = 26000, fifteen full cycles of 325 add
// 4875 and the last ten rows 55, together 30930.
const char* kDigest = "select count(*) || ':' || sum(length(v)) || ':' || sum(unicode(v)) from t;";
const char* kFilledDigest = "400:160000:30930";

// A fatal assertion returns from this helper alone: the test is marked as failed, but its caller
// runs on.
void Fill(Connection& c)
{
    ASSERT_EQ(c.exec(kFill), SQLITE_OK) << c.error();
    ASSERT_EQ(c.scalar(kDigest), kFilledDigest);
}

// Reading sqlite_master makes SQLite check the header. A plain file with one table gives 1, a
// keyed one the error text below.
std::string StockReadResult(const char* szPath)
{
    Connection stock(szPath, true);
    return stock.scalar("select count(*) from sqlite_master;");
}

// The text scalar() builds from SQLITE_NOTADB, code 26, and SQLite's message for it.
const char* kNotADatabase = "error 26: file is not a database";

}  // namespace

TEST(PageCodec, TransformFollowsTheKeyOfEachOperation)
{
    // The transform runs here without a database: the context takes its page size from this
    // struct, 8 bytes.
    CodecFile pager{};
    pager.nPageSize = 8;
    enum Expect { SAME, INVERTED_IN_PLACE, INVERTED_IN_SIDE_BUFFER };
    const struct {
        bool bRead, bWrite;
        // Operations 0, 2 and 3 decode in place under the read key. Operation 6 encodes under the
        // write key and 7 under the read key, both into the side buffer. For 1, 4, 5 and 8, or
        // without the key it needs, the page passes through as it is.
        int nOp;
        Expect expect;
    } cases[] = {
        {true, true, 0, INVERTED_IN_PLACE},   {true, true, 2, INVERTED_IN_PLACE},
        {true, true, 3, INVERTED_IN_PLACE},   {true, true, 6, INVERTED_IN_SIDE_BUFFER},
        {true, true, 7, INVERTED_IN_SIDE_BUFFER},
        {false, true, 3, SAME},               {false, true, 6, INVERTED_IN_SIDE_BUFFER},
        {false, true, 7, SAME},               // a journal follows the read key
        {true, false, 3, INVERTED_IN_PLACE},  {true, false, 6, SAME},
        {true, false, 7, INVERTED_IN_SIDE_BUFFER},
        {true, true, 1, SAME},                {true, true, 4, SAME},
        {true, true, 5, SAME},                {true, true, 8, SAME},
        {false, false, 0, SAME},              {false, false, 2, SAME},
        {false, false, 3, SAME},              {false, false, 6, SAME},
        {false, false, 7, SAME},
    };
    // The length is explicit because the first byte is zero. The inverse is ff fe 80 7f 01 00 d8
    // ef.
    const Bytes page("\x00\x01\x7f\x80\xfe\xff\x27\x10", 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bRead << c.bWrite << " op " << c.nOp);
        CodecContext* pCtx = codecCreateContext(codecDeriveKey("k", 1), &pager);
        ASSERT_NE(pCtx, nullptr);
        // The cases blank one or both key pointers, so the key is held here and put back before
        // codecFreeContext; otherwise the context would no longer lead to it.
        unsigned char* pKey = pCtx->pReadKey;
        pCtx->pReadKey = c.bRead ? pKey : nullptr;
        pCtx->pWriteKey = c.bWrite ? pKey : nullptr;

        Bytes data = page;
        void* pOut = codecTransformPage(pCtx, &data[0], 8, c.nOp);
        switch (c.expect) {
        case SAME:
            EXPECT_EQ(pOut, &data[0]);
            EXPECT_EQ(data, page);
            break;
        case INVERTED_IN_PLACE:
            EXPECT_EQ(pOut, &data[0]);
            EXPECT_EQ(data, Complement(page));
            break;
        case INVERTED_IN_SIDE_BUFFER:
            // The result starts 8 bytes into the side buffer, so a caller has to use the returned
            // pointer and not the buffer's start.
            EXPECT_EQ(pOut, pCtx->pSideBuffer + 8);
            EXPECT_EQ(Bytes(static_cast<char*>(pOut), 8), Complement(page));
            EXPECT_EQ(data, page);  // SQLite's own bytes stay as they were
            break;
        }
        pCtx->pReadKey = pCtx->pWriteKey = pKey;  // released once, with the context
        codecFreeContext(pCtx);
    }
    // With a null context the input pointer comes back and nothing is written through the
    // const_cast.
    EXPECT_EQ(codecTransformPage(nullptr, const_cast<char*>(page.data()), 8, 3), page.data());
}

TEST(PageCodec, ADecodedPageEncodesBackToTheBytesReadFromTheFile)
{
    CodecFile pager{};
    pager.nPageSize = 4;
    CodecContext* pCtx = codecCreateContext(codecDeriveKey("key", 3), &pager);
    ASSERT_NE(pCtx, nullptr);
    Bytes fromFile = "\x12\x34\x56\x78";
    Bytes page = fromFile;
    // Reading turns 12 34 56 78 into ed cb a9 87 in place.
    codecTransformPage(pCtx, &page[0], 4, CODEC_OP_READ);
    EXPECT_NE(page, fromFile);
    // Writing gives the file's bytes through the returned pointer, while page keeps the decoded
    // form that SQLite goes on using.
    auto pOut = static_cast<char*>(codecTransformPage(pCtx, &page[0], 4, CODEC_OP_WRITE_DB));
    EXPECT_EQ(Bytes(pOut, 4), fromFile);
    codecFreeContext(pCtx);
    codecFreeContext(nullptr);
}

TEST(PageCodec, KeysAreNormalisedToSixteenBytesAndAZero)
{
    const Bytes filler(1, static_cast<char>(CODEC_KEY_FILLER));
    const struct {
        const char* pKey;
        int nKey;
        bool bKey;
        // Each accepted key gives 17 bytes: hello takes 5, then come 11 fillers and the zero. With
        // an inner NUL, 3 bytes are followed by 13 fillers, because nKey and not the NUL sets the
        // length. Twenty bytes are cut to the first 16.
        Bytes normalised;
    } cases[] = {
        {nullptr, 5, false, ""},
        {"abc", 0, false, ""},
        {"abc", -1, false, ""},
        {"hello", 5, true, "hello" + Bytes(11, filler[0]) + Bytes(1, '\0')},
        {"0123456789abcdef", 16, true, Bytes("0123456789abcdef\0", 17)},
        {"0123456789abcdefGHIJ", 20, true, Bytes("0123456789abcdef\0", 17)},
        {"a\0b", 3, true, Bytes("a\0b", 3) + Bytes(13, filler[0]) + Bytes(1, '\0')},
    };
    for (const auto& c : cases) {
        unsigned char* pNorm = codecDeriveKey(c.pKey, c.nKey);
        // A null pointer, or a length of zero or less, gives no key even when the other argument
        // is usable.
        EXPECT_EQ(pNorm != nullptr, c.bKey) << c.nKey;
        if (pNorm) {
            EXPECT_EQ(Bytes(reinterpret_cast<char*>(pNorm), 17), c.normalised) << c.nKey;
        }
        // The key comes from SQLite's allocator and is the caller's to free here; sqlite3_free
        // accepts the null of a refused key.
        sqlite3_free(pNorm);
    }
    unsigned char bytes[] = {0xf0, 0x0f};
    EXPECT_EQ(codecInvertBuffer(bytes, 2), 0);
    EXPECT_EQ(bytes[0], 0x0f);
    EXPECT_EQ(bytes[1], 0xf0);
}

// Any two keys give the same file: the complement of the plain file, page for page.
TEST(PageCodec, AKeyedFileIsThePlainFileComplementedWhateverTheKey)
{
    TempDbFile plain(L"-plain.uz"), key5(L"-5.uz"), key16(L"-16.uz"), key20(L"-20.uz");
    const struct {
        TempDbFile* pFile;
        const char* pKey;
    } files[] = {{&plain, nullptr}, {&key5, "12345"}, {&key16, "0123456789abcdef"}, {&key20, "0123456789abcdefXYZW"}};
    for (const auto& f : files) {
        Connection c(f.pFile->Utf8Path());
        ASSERT_EQ(c.openResult(), SQLITE_OK);
        if (f.pKey) {
            // The key is set right after opening, before a statement touches the file, so that
            // page 1 already goes through the codec.
            ASSERT_EQ(sqlite3_key(c.get(), f.pKey, static_cast<int>(strlen(f.pKey))), SQLITE_OK);
        }
        Fill(c);
    }
    Bytes plainBytes = ReadFileBytes(plain.Path());
    ASSERT_TRUE(LooksPlain(plainBytes));
    // More than 122880 bytes, so the comparisons below cover many pages and not just the header.
    ASSERT_GT(plainBytes.size(), 30u * 4096);
    EXPECT_EQ(ReadFileBytes(key5.Path()), Complement(plainBytes));
    EXPECT_EQ(ReadFileBytes(key16.Path()), Complement(plainBytes));
    EXPECT_EQ(ReadFileBytes(key20.Path()), Complement(plainBytes));

    EXPECT_EQ(StockReadResult(key16.Utf8Path()), kNotADatabase);
    Connection again(key20.Utf8Path());
    // The key's bytes do not enter the transformation; having a key switches it on. So one that
    // never wrote this file still reads all 400 rows.
    ASSERT_EQ(sqlite3_key(again.get(), "any other key", 13), SQLITE_OK);
    EXPECT_EQ(again.scalar(kDigest), kFilledDigest);
    EXPECT_EQ(again.scalar("pragma integrity_check;"), "ok");
}

TEST(PageCodec, AKeyedDatabaseReadsAndWritesThroughTheCodecAcrossConnections)
{
    TempDbFile file;
    {
        Connection c(file.Utf8Path());
        ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
        Fill(c);
    }
    Connection c(file.Utf8Path());
    ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
    ASSERT_EQ(c.exec("pragma mmap_size = 1048576;"), SQLITE_OK);  // a keyed file is never mapped
    // Deleting k > 200 leaves 200 rows and the insert makes 201. Lower-case 'tail' sorts above the
    // upper-case fill and so is the maximum; without the rollback below it would be 'gone'.
    ASSERT_EQ(c.exec("begin; delete from t where k > 200; insert into t(v) values('tail'); commit;"), SQLITE_OK)
        << c.error();
    ASSERT_EQ(c.exec("begin; update t set v = 'gone'; rollback;"), SQLITE_OK) << c.error();
    EXPECT_EQ(c.scalar("select count(*) || ':' || max(v) from t;"), "201:tail");
    EXPECT_EQ(c.scalar("pragma integrity_check;"), "ok");
    EXPECT_FALSE(LooksPlain(ReadFileBytes(file.Path())));
    // Inverting the file must give a plain header, which shows that it is keyed and not merely
    // unreadable.
    EXPECT_TRUE(LooksPlain(Complement(ReadFileBytes(file.Path()))));
    EXPECT_EQ(StockReadResult(file.Utf8Path()), kNotADatabase);
}

TEST(PageCodec, RekeyScramblesEveryPageButThePendingBytePageAndUndoesIt)
{
    // The lock byte's page moved to page 17 (from 1 GiB), so a small file has one.
    sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, 0x10000);
    // 0x10000 is 65536, and 65536 / 4096 = 16, the zero-based index of page 17. The setting is
    // process-wide and decides which page SQLite leaves out, so it is made before the file is
    // opened.
    const size_t nPage = 4096, iPending = 16;
    TempDbFile file;
    Connection c(file.Utf8Path());
    Fill(c);
    Bytes plain = ReadFileBytes(file.Path());
    // More than 18 pages put page 17 inside the file, with data on both sides of it.
    ASSERT_GT(plain.size(), (iPending + 2) * nPage);
    ASSERT_EQ(plain.substr(iPending * nPage, nPage), Bytes(nPage, '\0'));  // never written

    // With so small a cache the rekey has to write pages out and read others in while it is under
    // way, not just at the commit.
    ASSERT_EQ(c.exec("pragma cache_size = 2;"), SQLITE_OK);  // far fewer pages than the file has
    ASSERT_EQ(sqlite3_rekey(c.get(), "secret", 6), SQLITE_OK) << c.error();
    ASSERT_NE(c.context(), nullptr);
    Bytes keyed = ReadFileBytes(file.Path());
    ASSERT_EQ(keyed.size(), plain.size());
    // The inverted file with page 17 put back from the plain one: SQLite stores no data there, so
    // the rekey has to pass over it.
    Bytes expected = Complement(plain);
    expected.replace(iPending * nPage, nPage, plain, iPending * nPage, nPage);
    // The rekey is itself a commit and moves the counters, so those fields are blanked on both
    // sides before comparing.
    EXPECT_EQ(WithoutCommitCounters(Complement(keyed)), WithoutCommitCounters(Complement(expected)));
    EXPECT_EQ(keyed.substr(iPending * nPage, nPage), Bytes(nPage, '\0'));
    EXPECT_EQ(c.scalar(kDigest), kFilledDigest);
    EXPECT_EQ(StockReadResult(file.Utf8Path()), kNotADatabase);

    // A null key of length 0 takes the codec off: the pages are written back plain, and the
    // context goes away with the key.
    ASSERT_EQ(sqlite3_rekey(c.get(), nullptr, 0), SQLITE_OK) << c.error();
    EXPECT_EQ(c.context(), nullptr);
    Bytes back = ReadFileBytes(file.Path());
    EXPECT_EQ(WithoutCommitCounters(back), WithoutCommitCounters(plain));
    EXPECT_EQ(StockReadResult(file.Utf8Path()), "1");
    EXPECT_EQ(c.scalar(kDigest), kFilledDigest);
}

// The whole file is compared, change counter included, so an empty rekey may not even commit
// unchanged pages.
TEST(PageCodec, RekeyWithoutAKeyOnAPlainDatabaseChangesNothing)
{
    TempDbFile file;
    Connection c(file.Utf8Path());
    Fill(c);
    Bytes before = ReadFileBytes(file.Path());
    EXPECT_EQ(sqlite3_rekey(c.get(), nullptr, 0), SQLITE_OK);
    EXPECT_EQ(sqlite3_rekey(c.get(), "", 0), SQLITE_OK);
    EXPECT_EQ(c.context(), nullptr);
    EXPECT_EQ(ReadFileBytes(file.Path()), before);
}

TEST(PageCodec, AFailedRekeyLeavesTheFileAndTheKeysAsTheyWere)
{
    TempDbFile file;
    Connection c(file.Utf8Path());
    ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
    Fill(c);
    Bytes before = ReadFileBytes(file.Path());

    // A reader in another connection keeps the commit from taking the file.
    Connection reader(file.Utf8Path());
    ASSERT_EQ(sqlite3_key(reader.get(), "secret", 6), SQLITE_OK);
    // The open transaction keeps its shared lock after the SELECT, so the other connection cannot
    // get the exclusive lock it needs to commit. The zero timeout makes it give up at once.
    ASSERT_EQ(reader.exec("begin; select count(*) from t;"), SQLITE_OK);
    sqlite3_busy_timeout(c.get(), 0);
    EXPECT_EQ(sqlite3_rekey(c.get(), nullptr, 0), SQLITE_BUSY);
    EXPECT_EQ(sqlite3_rekey(c.get(), "new key", 7), SQLITE_BUSY);
    ASSERT_NE(c.context(), nullptr);
    EXPECT_NE(c.context()->pReadKey, nullptr);
    // After a failed change both keys must be the same again; if they differed, later pages could
    // be written in another form than they are read.
    EXPECT_EQ(c.context()->pWriteKey, c.context()->pReadKey);
    EXPECT_EQ(ReadFileBytes(file.Path()), before);
    EXPECT_EQ(c.scalar(kDigest), kFilledDigest);

    // Nor does a statement of the connection itself that is still running.
    ASSERT_EQ(reader.exec("commit;"), SQLITE_OK);
    sqlite3_stmt* pStmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c.get(), "select k from t;", -1, &pStmt, nullptr), SQLITE_OK);
    // One step leaves the SELECT in the middle of the table, and the rekey must fail until
    // sqlite3_finalize ends it.
    ASSERT_EQ(sqlite3_step(pStmt), SQLITE_ROW);
    EXPECT_NE(sqlite3_rekey(c.get(), nullptr, 0), SQLITE_OK);
    sqlite3_finalize(pStmt);
    EXPECT_EQ(ReadFileBytes(file.Path()), before);

    // The call that failed before now succeeds, so the failures left no lock and no half-set key
    // behind.
    ASSERT_EQ(sqlite3_rekey(c.get(), nullptr, 0), SQLITE_OK);
    EXPECT_TRUE(LooksPlain(ReadFileBytes(file.Path())));
}

TEST(PageCodec, AJournalHoldsPagesAsTheFileDoesAndAnInterruptedTransactionRollsBack)
{
    TempDbFile file;
    {
        Connection c(file.Utf8Path());
        ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
        Fill(c);
    }
    Bytes before = ReadFileBytes(file.Path());

    // The program's folder is joined without a separator, so it has to end in one. Both paths are
    // quoted because they may contain spaces.
    std::wstring cmd = L"\"" + testsupport::ProgramDir() + L"codec_crash_writer.exe\" \"" + file.Path() + L"\" secret";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Should the wait run out after 60 seconds, the exit code reads as STILL_ACTIVE, 259, and the
    // comparison with 3 fails.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD dwExit = 0;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(dwExit, 3u);

    Bytes journal = ReadFileBytes(file.Path() + L"-journal");
    ASSERT_GT(journal.size(), 512u) << "no hot journal was left";
    EXPECT_NE(ReadFileBytes(file.Path()), before) << "no page reached the file before the commit";
    // The casts to uint8_t matter where char is signed: a byte such as 0xd9 would otherwise fill
    // the upper bits of the result.
    auto be32 = [&](size_t at) {
        return (unsigned(uint8_t(journal[at])) << 24) | (unsigned(uint8_t(journal[at + 1])) << 16) |
               (unsigned(uint8_t(journal[at + 2])) << 8) | unsigned(uint8_t(journal[at + 3]));
    };
    // Segments of a sector-sized header (magic, record count, ..., sector and page size)
    // and records (page number, page, checksum); a spill mid-transaction starts a segment.
    const Bytes magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    const size_t nSector = be32(20), nPage = be32(24);
    ASSERT_EQ(nPage, 4096u);
    size_t nRecords = 0;
    // The walk ends at the first place without the magic, or where no whole header is left.
    for (size_t at = 0; at + nSector <= journal.size() && journal.compare(at, 8, magic) == 0;) {
        size_t nInSegment = be32(at + 8);
        at += nSector;
        // A record is 4 + 4096 + 4 = 4104 bytes. The second condition stops at a record cut short
        // by the end of the file.
        for (size_t i = 0; i < nInSegment && at + 8 + nPage <= journal.size(); i++, at += 8 + nPage, nRecords++) {
            size_t nPgno = be32(at);
            // Pages count from 1, so a zero would underflow the offset below; page 2 starts at
            // byte 4096.
            ASSERT_GE(nPgno, 1u);
            // The journal must hold the page in the form the file had before the transaction,
            // because a rollback puts it back into a keyed file.
            EXPECT_EQ(journal.substr(at + 4, nPage), before.substr((nPgno - 1) * nPage, nPage)) << "page " << nPgno;
        }
        // The next header starts on a sector boundary. With 512-byte sectors and ten records, 512
        // + 41040 = 41552 is rounded up to 41984.
        at = (at + nSector - 1) / nSector * nSector;
    }
    // Guards against a walk that matched nothing and so compared nothing.
    EXPECT_GT(nRecords, 10u);

    Connection c(file.Utf8Path());
    ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
    // The first read finds the journal and plays it back, so the key has to be set before it.
    EXPECT_EQ(c.scalar(kDigest), kFilledDigest);
    EXPECT_EQ(c.scalar("pragma integrity_check;"), "ok");
    c.close();
    EXPECT_EQ(ReadFileBytes(file.Path()), before);
    EXPECT_EQ(GetFileAttributesW((file.Path() + L"-journal").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PageCodec, AttachingWithoutAKeyToAKeyedConnectionStaysPlain)
{
    TempDbFile mainFile(L"-main.uz"), other(L"-other.uz");
    Connection c(mainFile.Utf8Path());
    ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
    ASSERT_EQ(c.exec("create table m(x); insert into m values(1);"), SQLITE_OK);
    std::string attach = "attach database '" + std::string(other.Utf8Path()) + "' as o;";
    // SQLite numbers main 0, temp 1 and the first attached database 2, the index used below.
    ASSERT_EQ(c.exec(attach.c_str()), SQLITE_OK) << c.error();
    ASSERT_EQ(c.exec("create table o.x(y); insert into o.x values(2);"), SQLITE_OK) << c.error();
    // A null key is refused for the attached database and accepted for index 0, where it leaves
    // the main file keyed, as the stock read further down shows.
    EXPECT_EQ(sqlite3CodecAttach(c.get(), 2, nullptr, 0), SQLITE_ERROR);  // next to a keyed main database
    EXPECT_EQ(sqlite3CodecAttach(c.get(), 0, nullptr, 0), SQLITE_OK);
    EXPECT_EQ(codecGetPagerContext(codecDatabaseFile(c.get(), 2)), nullptr);
    ASSERT_EQ(c.exec("detach database o;"), SQLITE_OK);

    EXPECT_TRUE(LooksPlain(ReadFileBytes(other.Path())));
    EXPECT_EQ(StockReadResult(other.Utf8Path()), "1");
    EXPECT_EQ(StockReadResult(mainFile.Utf8Path()), kNotADatabase);

    Connection plainMain(other.Utf8Path());
    // Beside a plain main database the same call is accepted, though nothing is attached at index
    // 2.
    EXPECT_EQ(sqlite3CodecAttach(plainMain.get(), 2, nullptr, 0), SQLITE_OK);
}

TEST(PageCodec, TheContextFollowsThePageSize)
{
    TempDbFile file;
    {
        Connection c(file.Utf8Path());
        ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
        // The page size can be chosen freely until the first table is written; after that a change
        // waits for VACUUM, which rebuilds the file. The context has to follow both ways.
        ASSERT_EQ(c.exec("pragma page_size = 1024;"), SQLITE_OK);
        Fill(c);
        ASSERT_NE(c.context(), nullptr);
        EXPECT_EQ(c.context()->nPageSize, 1024);
        ASSERT_EQ(c.exec("pragma page_size = 8192; vacuum;"), SQLITE_OK) << c.error();
        EXPECT_EQ(c.context()->nPageSize, 8192);
        EXPECT_EQ(c.scalar(kDigest), kFilledDigest);
    }
    Bytes plain = Complement(ReadFileBytes(file.Path()));
    ASSERT_TRUE(LooksPlain(plain));
    // Header bytes 16 and 17 hold the page size, high byte first: 0x2000 = 8192.
    EXPECT_EQ(plain.substr(16, 2), Bytes("\x20\x00", 2));
    EXPECT_EQ(plain.size() % 8192, 0u);

    Connection c(file.Utf8Path());
    ASSERT_EQ(sqlite3_key(c.get(), "secret", 6), SQLITE_OK);
    EXPECT_EQ(c.scalar("pragma integrity_check;"), "ok");
    // Checked after a read, because SQLite learns the page size from the file's header on first
    // use.
    EXPECT_EQ(c.context()->nPageSize, 8192);
}

TEST(PageCodec, AWalDatabaseKeepsFrameHeadersPlainAndPagesScrambled)
{
    TempDbFile file;
    Connection writer(file.Utf8Path());
    ASSERT_EQ(sqlite3_key(writer.get(), "secret", 6), SQLITE_OK);
    ASSERT_EQ(writer.scalar("pragma journal_mode = wal;"), "wal");
    // Without automatic checkpoints the frames stay in the -wal file, where the test can look at
    // them.
    ASSERT_EQ(writer.exec("pragma wal_autocheckpoint = 0;"), SQLITE_OK);
    Fill(writer);

    Bytes wal = ReadFileBytes(file.Path() + L"-wal");
    // 32 bytes of WAL header, 24 of frame header and one page make 4152.
    ASSERT_GT(wal.size(), 32u + 24 + 4096);
    // The fourth magic byte is left out because it varies with the byte order of the checksums.
    EXPECT_EQ(wal.substr(0, 3), "\x37\x7f\x06");           // the WAL header's magic, plain
    EXPECT_EQ(wal.substr(32, 4), Bytes("\0\0\0\1", 4));    // the first frame holds page 1
    EXPECT_TRUE(LooksPlain(Complement(wal.substr(32 + 24, 4096))));

    // A second connection reads the frames through the shared index, without recovery.
    {
        // The block closes this reader again: leaving WAL mode further down needs the writer to be
        // the sole connection.
        Connection reader(file.Utf8Path());
        ASSERT_EQ(sqlite3_key(reader.get(), "secret", 6), SQLITE_OK);
        EXPECT_EQ(reader.scalar(kDigest), kFilledDigest);
    }

    ASSERT_EQ(sqlite3_rekey(writer.get(), nullptr, 0), SQLITE_OK) << writer.error();
    EXPECT_EQ(writer.context(), nullptr);
    ASSERT_EQ(writer.exec("pragma journal_mode = delete;"), SQLITE_OK) << writer.error();
    writer.close();
    EXPECT_TRUE(LooksPlain(ReadFileBytes(file.Path())));
    Connection stock(file.Utf8Path(), true);
    EXPECT_EQ(stock.scalar(kDigest), kFilledDigest);
    EXPECT_EQ(stock.scalar("pragma integrity_check;"), "ok");
}

// Out of memory: nothing half installed, no key left behind, the file as it was.
TEST(PageCodec, KeyingFailsCleanlyWhenMemoryRunsOut)
{
    TempDbFile plainFile(L"-plain.uz"), keyedFile(L"-keyed.uz");
    Connection plain(plainFile.Utf8Path());
    ASSERT_EQ(plain.exec("create table t(x); insert into t values(1);"), SQLITE_OK);
    Connection keyed(keyedFile.Utf8Path());
    ASSERT_EQ(sqlite3_key(keyed.get(), "secret", 6), SQLITE_OK);
    Fill(keyed);
    Bytes plainBefore = ReadFileBytes(plainFile.Path());
    Bytes keyedBefore = ReadFileBytes(keyedFile.Path());

    // Runs fn with the heap capped nRoom bytes above its present use, then lifts the cap with a
    // limit of 0. Memory use has to be back where it began, so a key or context left over from a
    // failed call shows up as a difference.
    auto withHeapRoom = [](sqlite3_int64 nRoom, auto fn) {
        sqlite3_int64 nUsed = sqlite3_memory_used();
        sqlite3_hard_heap_limit64(nUsed + nRoom);
        int rc = fn();
        sqlite3_hard_heap_limit64(0);
        EXPECT_EQ(sqlite3_memory_used(), nUsed);
        return rc;
    };
    // No room for the key itself.
    EXPECT_EQ(withHeapRoom(1, [&] { return sqlite3_key(plain.get(), "k", 1); }), SQLITE_ERROR);
    // The same shortage has two codes: sqlite3_key gives SQLITE_ERROR and sqlite3_rekey gives
    // SQLITE_NOMEM.
    EXPECT_EQ(withHeapRoom(1, [&] { return sqlite3_rekey(plain.get(), "k", 1); }), SQLITE_NOMEM);
    EXPECT_EQ(withHeapRoom(1, [&] { return sqlite3_rekey(keyed.get(), "other", 5); }), SQLITE_NOMEM);
    // Room for the key and the context, not for the side buffer.
    EXPECT_EQ(withHeapRoom(57, [&] { return sqlite3_key(plain.get(), "k", 1); }), SQLITE_NOMEM);
    EXPECT_EQ(plain.context(), nullptr);

    // A further insert shows that this connection still writes plain pages after the failed
    // attempts to key it.
    ASSERT_EQ(plain.exec("insert into t values(2);"), SQLITE_OK);
    EXPECT_TRUE(LooksPlain(ReadFileBytes(plainFile.Path())));
    EXPECT_EQ(ReadFileBytes(keyedFile.Path()), keyedBefore);
    EXPECT_EQ(keyed.scalar(kDigest), kFilledDigest);
    EXPECT_NE(keyed.context(), nullptr);
}

TEST(PageCodec, ConnectionKeysTakeZeroToSixteenBytesOfExactLength)
{
    const struct {
        // nKey has to match the text's own length: abc is refused with 2 or 4, and a text with an
        // inner NUL after two characters is refused with 5. Seventeen bytes are over the limit. A
        // zero or negative length leaves the database plain.
        const char* szKey;
        int nKey;
        bool bKeyed;
    } cases[] = {
        {nullptr, 3, false},  {"abc", 2, false},         {"abc", 4, false},
        {"ab\0cd", 5, false}, {"0123456789abcdefg", 17, false},
        {"", 0, false},       {"abc", -1, false},
        {"abc", 3, true},     {"0123456789abcdef", 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nKey);
        TempDbFile file;
        {
            SqlDb db;
            db.open(file.Utf8Path());
            // A refused key does not stop the work: the table is still created, and the form of
            // the file tells whether the key was taken.
            db.key(c.szKey, c.nKey);
            db.execDML("create table t(x); insert into t values(1);");
        }
        EXPECT_EQ(LooksPlain(ReadFileBytes(file.Path())), !c.bKeyed);
    }

    TempDbFile file;
    SqlDb db;
    db.open(file.Utf8Path());
    db.key("abc", 3);
    db.execDML("create table t(x); insert into t values(1);");
    // The zero-length row is left out because rekey takes it as a request to remove the key, which
    // follows the loop.
    for (const auto& c : cases)
        if (!c.bKeyed && c.nKey != 0)
            db.rekey(c.szKey, c.nKey);  // refused: the file stays keyed
    EXPECT_FALSE(LooksPlain(ReadFileBytes(file.Path())));
    db.rekey("", 0);
    EXPECT_TRUE(LooksPlain(ReadFileBytes(file.Path())));
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
    // From plain back to keyed on the same open connection; the count below is then read with the
    // new key in place.
    db.rekey("0123456789abcdef", 16);
    EXPECT_FALSE(LooksPlain(ReadFileBytes(file.Path())));
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
}

// The codec's layer exists for every connection the wrapper opens; unkeyed, it must not
// change a single byte of what SQLite writes.
TEST(PageCodec, UnkeyedFilesAreByteIdenticalWithAndWithoutTheCodecLayer)
{
    TempDbFile viaCodec(L"-codec.uz"), viaStock(L"-stock.uz");
    // The work covers a unique index, a 9000-byte value that spills over several 4096-byte pages,
    // a rollback, and a delete that frees pages.
    const char* szWork = "create table a(k text unique, v); begin; insert into a values('x', 1), ('y', zeroblob(9000));"
                         "commit; begin; update a set v = 2 where k = 'x'; rollback; delete from a where k = 'y';";
    {
        SqlDb db;
        db.open(viaCodec.Utf8Path());
        db.execDML(kFill);
        db.execDML(szWork);
    }
    {
        Connection stock(viaStock.Utf8Path(), true);
        ASSERT_EQ(stock.exec(kFill), SQLITE_OK);
        ASSERT_EQ(stock.exec(szWork), SQLITE_OK);
    }
    Bytes codecBytes = ReadFileBytes(viaCodec.Path());
    ASSERT_TRUE(LooksPlain(codecBytes));
    // No counters are blanked here: both files saw the same statements in the same order, so even
    // the change counter has to match.
    EXPECT_EQ(codecBytes, ReadFileBytes(viaStock.Path()));
}
