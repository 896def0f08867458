// The coder's buffers hold the values it codes, passwords among them, raw or coded: none goes
// back to the heap before it is zeroed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "BinaryCoder.h"
#include "SecretHeapSpy.h"
#include "SqlBinary.h"

namespace {

// With the offset byte 1 every byte of this secret is coded one lower, so its coded text is
// plain text too and the spy can watch it.
const char kSecret[] = "Qx7-PassW0rd-uvw";
const char kCodedSecret[] = "Pw6,O`rrV/qc,tuv";

const unsigned char* Bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

void HoldSecret(SqlBinary& coder)
{
    coder.setBinary(Bytes(kSecret), sizeof kSecret - 1);
}

TEST(SqlBinaryWipe, NoBufferGoesBackToTheHeapHoldingTheValueRawOrCoded)
{
    unsigned char coded[64] = {};
    ASSERT_EQ(encodeBinary(Bytes(kSecret), sizeof kSecret - 1, coded), static_cast<int>(sizeof kCodedSecret));
    ASSERT_EQ(coded[0], 1);
    ASSERT_STREQ(reinterpret_cast<const char*>(coded + 1), kCodedSecret);

    testsupport::SecretHeapSpy spy;
    spy.Watch(std::wstring(kSecret, kSecret + sizeof kSecret - 1));
    spy.Watch(std::wstring(kCodedSecret, kCodedSecret + sizeof kCodedSecret - 1));
    ASSERT_TRUE(spy.Attach(GetModuleHandleW(nullptr)));
    // The spy sees this program's own frees.
    std::free(_strdup(kSecret));
    ASSERT_EQ(spy.FreedWithText(), 1);

    const struct {
        const char* what;
        std::function<void(SqlBinary&)> use;
    } cases[] = {
        {"raw, cleared", [](SqlBinary& b) { HoldSecret(b); b.clear(); }},
        {"raw, replaced by raw", [](SqlBinary& b) { HoldSecret(b); b.setBinary(Bytes("x"), 1); }},
        {"raw, replaced by a text", [](SqlBinary& b) { HoldSecret(b); b.setEncoded(Bytes("x")); }},
        {"raw, destroyed", [](SqlBinary& b) { HoldSecret(b); }},
        // Encoding copies the raw bytes to a buffer of its own and frees it.
        {"encoded, destroyed", [](SqlBinary& b) { HoldSecret(b); b.getEncoded(); }},
        {"encoded, replaced", [](SqlBinary& b) { HoldSecret(b); b.getEncoded(); b.setBinary(Bytes("x"), 1); }},
        {"a text, replaced", [&](SqlBinary& b) { b.setEncoded(coded); b.allocBuffer(1); }},
        // A decoded text's buffer is too small for encoding again, which moves the bytes.
        {"decoded, encoded again", [&](SqlBinary& b) { b.setEncoded(coded); b.getBinary(); b.getEncoded(); }},
        {"decoded, destroyed", [&](SqlBinary& b) { b.setEncoded(coded); b.getBinary(); }},
    };
    for (const auto& c : cases) {
        const long before = spy.FreedWithText();
        {
            SqlBinary coder;
            c.use(coder);
        }
        EXPECT_EQ(spy.FreedWithText(), before) << c.what;
    }
}

}  // namespace
