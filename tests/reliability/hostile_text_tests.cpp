// Hostile bytes through the text helpers and the binary coder: random and malformed input,
// laid right against an inaccessible page so that a read or write past the terminator or the
// output's end crashes, checked against models written from the stored format and the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BinaryCoder.h"
#include "GuardedBytes.h"
#include "RandomCases.h"
#include "SqlBinary.h"
#include "SqlException.h"
#include "TextHelpers.h"
#include "Utf8Detect.h"

namespace {

using fuzz::GuardedBytes;
using fuzz::Rng;

// The decoded bytes of a coded text, or false for a malformed one, straight from the format.
bool ModelDecode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.empty()) return true;
    const unsigned char e = static_cast<unsigned char>(text[0]);
    for (size_t i = 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x01) {
            if (++i == text.size()) return false;
            const unsigned char d = static_cast<unsigned char>(text[i]);
            if (d < 1 || d > 3) return false;
            c = d == 1 ? 0 : d == 2 ? 1 : 39;
        }
        bytes += static_cast<char>(static_cast<unsigned char>(c + e));
    }
    return true;
}

// A coded text as an attacker would write it: escape bytes and their seconds over-represented,
// sometimes a valid coding with one byte changed or cut after an escape.
std::string HostileCodedText(Rng& rng)
{
    std::string text;
    const int length = static_cast<int>(rng.Below(rng.OneIn(8) ? 600 : 40));
    if (rng.OneIn(3)) {
        std::string raw;
        for (int i = 0; i < length; ++i) raw += static_cast<char>(rng.ByteOf(std::string("\x00\x01\x02\x27\x28\xFF", 6)));
        std::vector<unsigned char> coded(raw.size() * 2 + 2);
        const int n = encodeBinary(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()),
                                   coded.data());
        text.assign(reinterpret_cast<const char*>(coded.data()), n);
        if (!text.empty() && rng.OneIn(2)) text[rng.Below(static_cast<uint32_t>(text.size()))] = '\x01';
        if (!text.empty() && rng.OneIn(3)) text.resize(rng.Below(static_cast<uint32_t>(text.size())) + 1);
    } else {
        for (int i = 0; i < length; ++i) {
            unsigned char b = rng.OneIn(4) ? 0x01 : rng.OneIn(3) ? static_cast<unsigned char>(rng.Between(1, 4)) : rng.Byte();
            text += static_cast<char>(b ? b : 0x02);
        }
    }
    for (char& c : text)
        if (c == '\0') c = '\x04';
    return text;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Copies text (no NUL inside) in front of the guard page, its terminator the last byte.
const char* Guarded(const GuardedBytes& guard, const std::string& text)
{
    unsigned char* place = guard.Place(text.size() + 1);
    std::copy(text.begin(), text.end(), place);
    place[text.size()] = 0;
    return reinterpret_cast<const char*>(place);
}

}  // namespace

// Catches a decoder that reads past the terminator after a lone escape, writes more bytes than
// the text holds, or accepts a malformed escape.
TEST(HostileInput, DecodeBinaryGivesTheFormatsBytesOrMinusOneForAnyText)
{
    GuardedBytes textGuard(1024), outGuard(1024);
    fuzz::RunCases(15001, 30000, [&](Rng& rng, int) {
        const std::string text = HostileCodedText(rng);
        std::string expected;
        const bool valid = ModelDecode(text, expected);

        // The output ends at the guard with room for exactly what a text of this length can hold.
        const size_t room = text.empty() ? 0 : text.size() - 1;
        unsigned char* out = outGuard.Place(room);
        const int n = decodeBinary(reinterpret_cast<const unsigned char*>(Guarded(textGuard, text)), out);
        if (!valid) {
            EXPECT_EQ(-1, n) << "malformed text of " << text.size() << " bytes decoded";
            return;
        }
        ASSERT_EQ(static_cast<int>(expected.size()), n);
        EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(out), n));

        // In place, as the store decodes.
        unsigned char* inPlace = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(Guarded(textGuard, text)));
        ASSERT_EQ(n, decodeBinary(inPlace, inPlace));
        EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(inPlace), n));
    });
}

// Catches a coding that loses bytes, lets a NUL or a quote into the text, or outgrows the
// room the coder's buffer is sized for.
TEST(HostileInput, EncodeBinaryRoundTripsAnyBytesWithinItsBound)
{
    GuardedBytes outGuard(4096);
    fuzz::RunCases(15002, 20000, [&](Rng& rng, int) {
        std::string raw(rng.Below(rng.OneIn(10) ? 2000 : 64), '\0');
        const uint32_t spread = rng.OneIn(2) ? 256 : rng.Between(1, 6);
        const unsigned char base = rng.Byte();
        for (char& c : raw) c = static_cast<char>(base + rng.Below(spread));
        const int n = static_cast<int>(raw.size());
        const size_t bound = static_cast<size_t>(n + 3 * n / 254 + 2);

        unsigned char* coded = outGuard.Place(bound);
        const int length = encodeBinary(reinterpret_cast<const unsigned char*>(raw.data()), n, coded);
        ASSERT_LE(static_cast<size_t>(length) + 1, bound);
        const std::string text(reinterpret_cast<const char*>(coded), length);
        EXPECT_EQ(std::string::npos, text.find_first_of(std::string("\0'", 2))) << "NUL or quote in the coded text";
        std::string decoded;
        ASSERT_TRUE(ModelDecode(text, decoded));
        EXPECT_EQ(raw, decoded);
    });
}

// Catches a coder object that crashes, leaks or reports anything but "Cannot decode binary"
// (code 1000) on a stored text that does not decode, or that is unusable after one.
TEST(HostileInput, SqlBinaryDecodesAnyStoredTextOrRefusesItWithItsOwnError)
{
    SqlBinary coder;
    fuzz::RunCases(15003, 20000, [&](Rng& rng, int) {
        const std::string text = HostileCodedText(rng);
        std::string expected;
        const bool valid = ModelDecode(text, expected);
        coder.setEncoded(reinterpret_cast<const unsigned char*>(text.c_str()));
        try {
            const int n = coder.getBinaryLength();
            EXPECT_TRUE(valid) << "a malformed text decoded";
            EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(coder.getBinary()), n));
        } catch (const SqlException& e) {
            EXPECT_FALSE(valid) << e.errorMessage();
            EXPECT_EQ(SQLDB_ERROR, e.errorCode());
            EXPECT_STREQ("SQLDB_ERROR[1000]: Cannot decode binary", e.errorMessage());
        }
    });
}

// Catches a detector that reads past the terminator inside an unfinished sequence, answers
// anything but 0 or 1, or gets wrong what its tables are for: UTF-8 text led by a Chinese
// character (or any three- or four-byte one) is UTF-8, text of ASCII and two-byte sequences
// alone reads as GBK, as does GBK text whose leads are 81 to DF, and a UTF-8 sequence cut
// by an ASCII byte is not UTF-8. Each family's answer is known from how it was made.
TEST(HostileInput, IsUtf8TextAnswersByItsTablesForAnyBytes)
{
    GuardedBytes guard(256);
    const std::vector<std::pair<int, int>> ranges = {{0x01, 0x7F}, {0x80, 0xBF}, {0xC0, 0xDF}, {0xE0, 0xEF},
                                                     {0xF0, 0xF7}, {0xF8, 0xFF}, {0x40, 0xFE}};
    const auto ascii = [](Rng& rng) { return static_cast<char>(rng.Between(0x01, 0x7F)); };
    const auto anyCharacter = [](Rng& rng) {
        const uint32_t cp = static_cast<uint32_t>(rng.Between(1, 0x10FFFF));
        return cp >= 0xD800 && cp <= 0xDFFF ? 0x4E2Du : cp;
    };
    fuzz::RunCases(15004, 50000, [&](Rng& rng, int) {
        std::string text;
        for (int i = rng.Below(4); i > 0; --i) text += ascii(rng);
        const uint32_t family = rng.Below(5);
        int expected = -1;  // either answer, for bytes of any kind
        if (family == 0 || family == 3) {
            AppendUtf8(text, static_cast<uint32_t>(rng.OneIn(2) ? rng.Between(0x4E00, 0x9FFF) : rng.Between(0x10000, 0x10FFFF)));
            for (int i = rng.Below(12); i > 0; --i) AppendUtf8(text, anyCharacter(rng));
            expected = 1;
            if (family == 3) {
                text += static_cast<char>(rng.Between(0xE0, 0xF7));
                if (rng.OneIn(2)) text += static_cast<char>(rng.Between(0x80, 0xBF));
                text += ascii(rng);
                expected = 0;
            }
        } else if (family == 1 || family == 2) {
            for (int i = rng.Between(1, 12); i > 0; --i) {
                if (family == 1) {
                    AppendUtf8(text, static_cast<uint32_t>(rng.Between(0x80, 0x7FF)));
                } else {
                    text += static_cast<char>(rng.Between(0x81, 0xDF));
                    const char trail = static_cast<char>(rng.Between(0x40, 0xFE));
                    text += trail == 0x7F ? '\x40' : trail;
                }
                if (rng.OneIn(3)) text += ascii(rng);
            }
            expected = 0;
        }
        // Bytes of any kind, alone or after the cut that already decided the answer.
        if (expected < 0 || (family == 3 && rng.OneIn(2))) {
            for (int i = rng.Below(48); i > 0; --i) {
                const auto& r = ranges[rng.Below(static_cast<uint32_t>(ranges.size()))];
                text += static_cast<char>(rng.Between(r.first, r.second));
            }
        }
        const int result = IsUtf8Text(Guarded(guard, text));
        if (expected < 0) {
            ASSERT_TRUE(result == 0 || result == 1) << result << " for a text of " << text.size() << " bytes";
        } else {
            ASSERT_EQ(expected, result) << "family " << family << ", text of " << text.size() << " bytes";
        }
    });
    EXPECT_EQ(1, IsUtf8Text(nullptr));
}

// Catches a splitter that drops or merges pieces, lets a delimiter (a NUL among them) into a
// piece, appends empty pieces, or disturbs what the vector held.
TEST(HostileInput, SplitStringGivesTheRunsBetweenDelimitersForAnyText)
{
    const std::string alphabet("ab,; \0\xFF", 7);
    fuzz::RunCases(15005, 50000, [&](Rng& rng, int) {
        std::string text, delimiters;
        for (int i = rng.Below(rng.OneIn(10) ? 300 : 24); i > 0; --i) text += static_cast<char>(rng.ByteOf(alphabet));
        for (int i = rng.Below(4); i > 0; --i) delimiters += static_cast<char>(rng.ByteOf(alphabet));

        std::vector<std::string> expected = {"kept"}, pieces = {"kept"};
        std::string run;
        for (char c : text) {
            if (delimiters.find(c) == std::string::npos) { run += c; continue; }
            if (!run.empty()) expected.push_back(run);
            run.clear();
        }
        if (!run.empty()) expected.push_back(run);

        SplitString(text, delimiters, pieces);
        ASSERT_EQ(expected, pieces) << "text of " << text.size() << " bytes, " << delimiters.size() << " delimiters";
    });
}
