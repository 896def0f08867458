// Packed logon blocks of random sizes with random lengths and offsets, turned back into
// pointers in place. The block ends at an inaccessible page, so reading a header that is not
// there, or past the size given, crashes the test.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "GuardedBytes.h"
#include "KerbLogonPacking.h"
#include "RandomCases.h"

namespace {

using fuzz::Rng;

constexpr size_t kHeader = sizeof(KERB_INTERACTIVE_UNLOCK_LOGON);
static_assert(kHeader == 64, "the packed block's header");

struct PackedString {
    USHORT length;
    USHORT maximumLength;
    uint64_t offset;
};

// Offsets near the edges that matter: none, the header's end, the block's end, just beyond
// it, and wild values that wrap around when added to a length.
uint64_t HostileOffset(Rng& rng, uint32_t cb, USHORT length)
{
    switch (rng.Below(8)) {
    case 0: return 0;
    case 1: return kHeader;
    case 2: return cb >= length ? cb - length : 0;
    case 3: return static_cast<uint64_t>(cb) - length + 1;
    case 4: return cb;
    case 5: return static_cast<uint64_t>(cb) + 1 + rng.Below(64);
    case 6: return rng.Next();
    default: return rng.Below(cb + 1);
    }
}

USHORT HostileLength(Rng& rng, uint32_t cb)
{
    switch (rng.Below(5)) {
    case 0: return 0;
    case 1: return 0xFFFF;
    case 2: return static_cast<USHORT>(rng.Below(0x10000));
    default: return static_cast<USHORT>(rng.Below(std::min<uint32_t>(cb, 0xFFFF) + 1));
    }
}

}  // namespace

// Catches an unpacking that reads a header beyond a short block, or that turns an offset into
// a pointer whose string (by Length or by MaximumLength) reaches past the block or wraps
// around, or changes a byte it should not.
TEST(HostileInput, UnpackKerbUnlockLogonInPlaceNeverPointsOutsideTheBlock)
{
    fuzz::GuardedBytes guard(1024);
    fuzz::RunCases(15006, 50000, [&](Rng& rng, int) {
        const uint32_t cb = rng.OneIn(6) ? rng.Below(kHeader) : static_cast<uint32_t>(rng.Between(kHeader, 700));
        unsigned char* block = guard.Place(cb);
        for (uint32_t i = 0; i < cb; ++i) block[i] = rng.Byte();

        PackedString strings[3] = {};
        if (cb >= kHeader) {
            const size_t at[3] = {8, 24, 40};
            for (int s = 0; s < 3; ++s) {
                PackedString& ps = strings[s];
                ps.length = HostileLength(rng, cb);
                ps.maximumLength = rng.OneIn(2) ? ps.length : HostileLength(rng, cb);
                ps.offset = HostileOffset(rng, cb, std::max(ps.length, ps.maximumLength));
                std::memcpy(block + at[s], &ps.length, 2);
                std::memcpy(block + at[s] + 2, &ps.maximumLength, 2);
                std::memcpy(block + at[s] + 8, &ps.offset, 8);
            }
        }
        const std::string before(reinterpret_cast<const char*>(block), cb);

        UnpackKerbUnlockLogonInPlace(reinterpret_cast<KERB_INTERACTIVE_UNLOCK_LOGON*>(block), cb);
        const std::string after(reinterpret_cast<const char*>(block), cb);

        bool inside = cb >= kHeader;
        for (const PackedString& ps : strings)
            inside = inside && ps.offset <= cb && std::max(ps.length, ps.maximumLength) <= cb - ps.offset;
        if (!inside) {
            ASSERT_EQ(before, after) << "a block of " << cb << " bytes with a string outside it was changed";
            return;
        }
        // Only the three Buffer fields change, each to the block's address plus its offset.
        std::string expected = before;
        const size_t bufferAt[3] = {16, 32, 48};
        for (int s = 0; s < 3; ++s) {
            const unsigned char* pointer = strings[s].offset ? block + strings[s].offset : nullptr;
            std::memcpy(&expected[bufferAt[s]], &pointer, 8);
        }
        ASSERT_EQ(expected, after) << "a block of " << cb << " bytes";
    });
}
