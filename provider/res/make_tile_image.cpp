// Host tool: writes the tile image, a 128 x 128, 24-bit, uncompressed, bottom-up BMP.
// Usage: make_tile_image OUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 128;
constexpr int kRowBytes = kSide * 3;  // already a multiple of 4: no padding

void put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); }
void put32(std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff); }

// Coverage of a soft-edged disc, for smooth outlines without a drawing library.
double disc(double x, double y, double cx, double cy, double r)
{
    double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    return std::fmin(1.0, std::fmax(0.0, r - d + 0.5));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.bmp\n", argv[0]);
        return 2;
    }
    const uint32_t pixelBytes = kRowBytes * kSide;
    std::vector<uint8_t> out;
    out.push_back('B'); out.push_back('M');
    put32(out, 14 + 40 + pixelBytes); put16(out, 0); put16(out, 0); put32(out, 14 + 40);
    put32(out, 40); put32(out, kSide); put32(out, kSide);    // positive height: bottom-up
    put16(out, 1); put16(out, 24); put32(out, 0 /*BI_RGB*/); put32(out, pixelBytes);
    put32(out, 2835); put32(out, 2835); put32(out, 0); put32(out, 0);

    for (int row = 0; row < kSide; ++row) {
        double y = kSide - 1 - row + 0.5;  // bottom-up: the first row stored is the lowest
        for (int col = 0; col < kSide; ++col) {
            double x = col + 0.5;
            double t = y / kSide;
            // Deep blue to teal background, a light figure of head and shoulders.
            double r = 20 + 10 * t, g = 60 + 70 * t, b = 120 + 60 * t;
            double figure = std::fmax(disc(x, y, 64, 48, 22), disc(x, y, 64, 126, 44) * (y > 80 ? 1.0 : 0.0));
            r += (235 - r) * figure; g += (240 - g) * figure; b += (245 - b) * figure;
            out.push_back(static_cast<uint8_t>(b));
            out.push_back(static_cast<uint8_t>(g));
            out.push_back(static_cast<uint8_t>(r));
        }
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
