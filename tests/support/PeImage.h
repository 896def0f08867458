// Reads the section, export and import tables of a PE32+ file straight from its bytes.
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

struct PeSection {
    std::string name;            // long names resolved through the COFF string table
    std::vector<char> contents;  // as stored in the file, empty for a section without data
    uint32_t fileOffset = 0;     // where the stored bytes begin, 0 for a section without data
};

struct PeImage {
    std::vector<PeSection> sections;
    uint32_t fileAlignment = 0;
    std::string exportDirectoryName;
    uint32_t ordinalBase = 0;
    uint32_t functionCount = 0;
    std::vector<PeExport> exports;      // named exports
    std::vector<PeImport> imports;

    // False when the file cannot be read or is not a 64-bit PE image.
    bool Load(const std::wstring& path);
    // The section table only: for a file that keeps the headers but not the image's data, such
    // as a separate debug file.
    bool LoadSections(const std::wstring& path);

    // The section of that name, or null.
    const PeSection* Section(const std::string& name) const;
};
