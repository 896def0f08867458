// Reads the export and import tables of a PE32+ file straight from its bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PeExport {
    std::string name;
    uint32_t ordinal;
};

struct PeImport {
    std::string dll;
    std::vector<std::string> names;
    std::vector<uint16_t> ordinals;   // functions imported by ordinal only
};

struct PeImage {
    std::string exportDirectoryName;
    uint32_t ordinalBase = 0;
    uint32_t functionCount = 0;
    std::vector<PeExport> exports;      // named exports
    std::vector<PeImport> imports;

    // False when the file cannot be read or is not a 64-bit PE image.
    bool Load(const std::wstring& path);
};
