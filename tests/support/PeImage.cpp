#include "PeImage.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

class Reader {
public:
    explicit Reader(std::vector<char> bytes) : _bytes(std::move(bytes)) {}

    template <class T>
    bool At(size_t offset, T* out) const
    {
        if (offset > _bytes.size() || _bytes.size() - offset < sizeof(T))
            return false;
        std::memcpy(out, _bytes.data() + offset, sizeof(T));
        return true;
    }

    bool Bytes(size_t offset, size_t count, std::vector<char>* out) const
    {
        if (offset > _bytes.size() || _bytes.size() - offset < count)
            return false;
        out->assign(_bytes.begin() + offset, _bytes.begin() + offset + count);
        return true;
    }

    bool String(size_t offset, std::string* out) const
    {
        if (offset >= _bytes.size())
            return false;
        const char* p = _bytes.data() + offset;
        size_t n = strnlen(p, _bytes.size() - offset);
        out->assign(p, n);
        return true;
    }

private:
    std::vector<char> _bytes;
};

struct Sections {
    std::vector<IMAGE_SECTION_HEADER> headers;

    // File offset of a relative virtual address, or 0 when no section holds it.
    size_t Offset(uint32_t rva) const
    {
        for (const auto& s : headers) {
            uint32_t size = s.Misc.VirtualSize ? s.Misc.VirtualSize : s.SizeOfRawData;
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return 0;
    }
};

bool ReadFile(const std::wstring& path, std::vector<char>* bytes)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The headers and the section table, with each section's name and stored bytes.
bool ReadSectionTable(const Reader& r, IMAGE_NT_HEADERS64* nt, Sections* sections, std::vector<PeSection>* out)
{
    IMAGE_DOS_HEADER dos;
    if (!r.At(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || !r.At(dos.e_lfanew, nt) ||
        nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return false;

    // Names longer than eight characters are "/offset" into the string table after the symbols.
    size_t strings = size_t(nt->FileHeader.PointerToSymbolTable) +
                     size_t(nt->FileHeader.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL;
    size_t first = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        if (!r.At(first + i * sizeof s, &s))
            return false;
        sections->headers.push_back(s);
        PeSection section;
        const char* shortName = reinterpret_cast<const char*>(s.Name);
        section.name.assign(shortName, strnlen(shortName, sizeof s.Name));
        if (section.name.size() > 1 && section.name[0] == '/' &&
            !r.String(strings + std::strtoul(section.name.c_str() + 1, nullptr, 10), &section.name))
            return false;
        // The stored bytes are padded to the file alignment; the virtual size is the real one.
        uint32_t size = s.Misc.VirtualSize && s.Misc.VirtualSize < s.SizeOfRawData ? s.Misc.VirtualSize
                                                                                  : s.SizeOfRawData;
        if (s.PointerToRawData && !r.Bytes(s.PointerToRawData, size, &section.contents))
            return false;
        section.fileOffset = s.PointerToRawData;
        out->push_back(std::move(section));
    }
    return true;
}

}  // namespace

bool PeImage::LoadSections(const std::wstring& path)
{
    std::vector<char> bytes;
    IMAGE_NT_HEADERS64 nt;
    Sections headers;
    return ReadFile(path, &bytes) && ReadSectionTable(Reader(std::move(bytes)), &nt, &headers, &sections);
}

const PeSection* PeImage::Section(const std::string& name) const
{
    for (const auto& s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool PeImage::Load(const std::wstring& path)
{
    std::vector<char> bytes;
    if (!ReadFile(path, &bytes))
        return false;
    Reader r(std::move(bytes));
    IMAGE_NT_HEADERS64 nt;
    Sections headers;
    if (!ReadSectionTable(r, &nt, &headers, &sections))
        return false;
    fileAlignment = nt.OptionalHeader.FileAlignment;

    const auto& exportDir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exportDir.VirtualAddress) {
        IMAGE_EXPORT_DIRECTORY ed;
        if (!r.At(headers.Offset(exportDir.VirtualAddress), &ed) ||
            !r.String(headers.Offset(ed.Name), &exportDirectoryName))
            return false;
        ordinalBase = ed.Base;
        functionCount = ed.NumberOfFunctions;
        for (DWORD i = 0; i < ed.NumberOfNames; ++i) {
            DWORD nameRva;
            WORD index;
            PeExport e;
            if (!r.At(headers.Offset(ed.AddressOfNames) + i * 4, &nameRva) ||
                !r.At(headers.Offset(ed.AddressOfNameOrdinals) + i * 2, &index) ||
                !r.String(headers.Offset(nameRva), &e.name))
                return false;
            e.ordinal = ed.Base + index;
            exports.push_back(e);
        }
    }

    const auto& importDir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t off = headers.Offset(importDir.VirtualAddress); importDir.VirtualAddress; off += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR d;
        if (!r.At(off, &d))
            return false;
        if (d.Name == 0)
            break;
        PeImport imp;
        if (!r.String(headers.Offset(d.Name), &imp.dll))
            return false;
        uint32_t thunks = d.OriginalFirstThunk ? d.OriginalFirstThunk : d.FirstThunk;
        for (size_t t = headers.Offset(thunks);; t += sizeof(uint64_t)) {
            uint64_t thunk;
            if (!r.At(t, &thunk))
                return false;
            if (thunk == 0)
                break;
            std::string fn;
            if (thunk & IMAGE_ORDINAL_FLAG64)
                imp.ordinals.push_back(static_cast<uint16_t>(thunk & 0xffff));
            else if (r.String(headers.Offset(static_cast<uint32_t>(thunk)) + 2, &fn))  // skip the hint
                imp.names.push_back(fn);
            else
                return false;
        }
        imports.push_back(imp);
    }
    return true;
}
