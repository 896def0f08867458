// The built Quorlin64.dll as a file: its sections, its export table, its imports and its tile image.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "PeImage.h"
#include "TestPaths.h"
#include "resource.h"

// ntdll's CRC-32, the one a debugger checks a debug link with.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

class DllImage : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(image.Load(testsupport::ProviderDllPath())); }
    PeImage image;
};

TEST_F(DllImage, ExportsExactlyTheThreeEntryPointsByNameAndOrdinal)
{
    EXPECT_EQ(image.exportDirectoryName, "Quorlin64.dll");
    EXPECT_EQ(image.ordinalBase, 1u);
    EXPECT_EQ(image.functionCount, 3u);
    ASSERT_EQ(image.exports.size(), 3u);
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const auto& e : image.exports)
        got.emplace_back(e.name, e.ordinal);
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, uint32_t>> want{{"Add", 1}, {"DllCanUnloadNow", 2}, {"DllGetClassObject", 3}};
    EXPECT_EQ(got, want);
}

TEST_F(DllImage, ImportsOnlySystemLibraries)
{
    ASSERT_FALSE(image.imports.empty());
    for (const auto& imp : image.imports) {
        std::string dll = Lower(imp.dll);
        // MinGW's runtime DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) must be linked in.
        EXPECT_NE(dll.rfind("lib", 0), 0u) << dll;
        EXPECT_EQ(dll.find("mingw"), std::string::npos) << dll;
        EXPECT_EQ(dll.substr(dll.size() - 4), ".dll") << dll;
        // And each is a library this Windows installation carries.
        HMODULE h = LoadLibraryExA(imp.dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(h, nullptr) << dll;
        if (h)
            FreeLibrary(h);
    }
}

TEST_F(DllImage, CarriesNoDebugInformationButLinksTheDebugFileBesideIt)
{
    for (const auto& section : image.sections)
        EXPECT_NE(section.name.rfind(".debug_", 0), 0u) << section.name;

    // The link: the file's name, a NUL, padding to four bytes, then the file's CRC-32.
    const PeSection* link = image.Section(".gnu_debuglink");
    ASSERT_NE(link, nullptr);
    const std::vector<char>& bytes = link->contents;
    std::string name(bytes.data(), strnlen(bytes.data(), bytes.size()));
    EXPECT_EQ(name, "Quorlin64.dll.debug");
    size_t crcAt = (name.size() + 4) & ~size_t(3);
    ASSERT_GE(bytes.size(), crcAt + 4);
    DWORD crc;
    std::memcpy(&crc, bytes.data() + crcAt, sizeof crc);

    std::wstring debugPath = testsupport::ProgramDir() + std::wstring(name.begin(), name.end());
    std::ifstream in(debugPath.c_str(), std::ios::binary);
    ASSERT_TRUE(in) << name << " is not beside the DLL";
    std::vector<char> debug((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(RtlComputeCrc32(0, reinterpret_cast<const BYTE*>(debug.data()), static_cast<INT>(debug.size())), crc);

    // And the debug information is there.
    PeImage debugImage;
    ASSERT_TRUE(debugImage.LoadSections(debugPath));
    const PeSection* info = debugImage.Section(".debug_info");
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->contents.empty());
}

// Catches a build that packs the sections at 512 bytes again: Wine then copies the whole image
// in at every load instead of mapping each section from the file (here 0.9 ms of a 2.2 ms load).
TEST_F(DllImage, SectionsArePageAlignedInTheFile)
{
    EXPECT_EQ(image.fileAlignment, 0x1000u);
    for (const auto& section : image.sections)
        EXPECT_EQ(section.fileOffset % 0x1000, 0u) << section.name;
}

TEST_F(DllImage, ImportsQISearchByOrdinal)
{
    // The by-name imports (SHStrDupW) may come in an import entry of their own for the same DLL.
    std::vector<uint16_t> ordinals;
    std::vector<std::string> names;
    for (const auto& imp : image.imports) {
        if (Lower(imp.dll) != "shlwapi.dll")
            continue;
        ordinals.insert(ordinals.end(), imp.ordinals.begin(), imp.ordinals.end());
        names.insert(names.end(), imp.names.begin(), imp.names.end());
    }
    EXPECT_NE(std::find(ordinals.begin(), ordinals.end(), 219), ordinals.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "QISearch"), names.end());
}

TEST(DllTileImage, IsA128By128TwentyFourBitBottomUpDibInChinese)
{
    HMODULE h = LoadLibraryExW(testsupport::ProviderDllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(h, nullptr);
    HRSRC res = FindResourceExW(h, RT_BITMAP, MAKEINTRESOURCEW(IDB_TILE_IMAGE),
                                MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(SizeofResource(h, res), 49192u);
    auto* bih = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(h, res)));
    ASSERT_NE(bih, nullptr);
    EXPECT_EQ(bih->biSize, 40u);
    EXPECT_EQ(bih->biWidth, 128);
    EXPECT_EQ(bih->biHeight, 128);  // positive: bottom-up
    EXPECT_EQ(bih->biPlanes, 1);
    EXPECT_EQ(bih->biBitCount, 24);
    EXPECT_EQ(bih->biCompression, static_cast<DWORD>(BI_RGB));
    FreeLibrary(h);
}

TEST(DllTileImage, LoadsAsABitmapFromTheLoadedLibrary)
{
    HMODULE h = LoadLibraryW(testsupport::ProviderDllPath().c_str());
    ASSERT_NE(h, nullptr);
    HBITMAP bmp = LoadBitmapW(h, MAKEINTRESOURCEW(IDB_TILE_IMAGE));
    ASSERT_NE(bmp, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(bmp, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 128);
    EXPECT_EQ(info.bmHeight, 128);
    DeleteObject(bmp);
    FreeLibrary(h);
}

}  // namespace
