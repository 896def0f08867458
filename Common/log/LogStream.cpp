#include "LogStream.h"

#include <cstring>

namespace quillet {
namespace logbook {

namespace {

// The pair for byte v starts at 2 * v. Its letters are capitals, so base 16 prints capitals while
// bases 11 to 15 take small letters from kDigits.
const char kHexPairs[] =
    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
    "404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
    "606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"
    "808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F"
    "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
    "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
    "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

const char kDigits[] = "0123456789abcdef";

}  // namespace

// Writes value with at least width digits; a base outside 2 to 16 writes nothing.
void LogStream::writeNumber(unsigned long long value, int32_t width, int32_t base)
{
    if (base < 2 || base > 16)
        return;

    char scratch[kNumberRoom];
    char* first = scratch + kNumberRoom;
    int count = 0;
    if (base == 16) {
        // Takes one byte per round, lowest first: 499 gives "F3", then "01", and the dropped zero
        // leaves "1F3". The loop runs at least once, so 0 still prints a digit.
        do {
            const unsigned pair = static_cast<unsigned>(value % 256) * 2;
            value /= 256;
            first -= 2;
            first[0] = kHexPairs[pair];
            first[1] = kHexPairs[pair + 1];
            count += 2;
        } while (value != 0 && kNumberRoom - count >= 2);
        // Pairs leave a leading zero behind odd digit counts (and 0 itself as "00").
        if (count >= 2 && *first == '0') {
            ++first;
            --count;
        }
    } else {
        do {
            *--first = kDigits[value % static_cast<unsigned>(base)];
            value /= static_cast<unsigned>(base);
            ++count;
        } while (value != 0 && count < kNumberRoom);
    }

    // Keeps the zero padding inside scratch.
    if (width > kNumberRoom)
        width = kNumberRoom;
    // Width is a minimum: 57 at width 4 becomes "0057", while 12345 keeps its five digits.
    while (count < width) {
        *--first = '0';
        ++count;
    }
    writeString(first, static_cast<size_t>(count));
}

LogStream& LogStream::operator<<(const char* text)
{
    writeCString(text);
    return *this;
}

LogStream& LogStream::operator<<(const std::string& text)
{
    writeString(text.data(), text.size());
    return *this;
}

LogStream& LogStream::operator<<(int32_t value)
{
    writeLongLong(value, 0, 10);
    return *this;
}

LogStream& LogStream::operator<<(bool value)
{
    if (value)
        writeString("true", 4);
    else
        writeString("false", 5);
    return *this;
}

}  // namespace logbook
}  // namespace quillet
