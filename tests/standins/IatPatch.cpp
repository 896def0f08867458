/*
 * Redirects a loaded module's named import by overwriting its entry in the import address table.
 * FindImportSlot walks the module's PE headers in memory to find the entry, WriteSlot changes it,
 * and ImportPatch ties the change to an object's lifetime by keeping the slot and its former
 * value.
 */
#include "IatPatch.h"

#include <cstring>

namespace standins {

namespace {

bool SameAsciiName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (ca != cb)
            return false;
    }
    // True only if both names ended together; a name that is merely a prefix of the other does not
    // match.
    return *a == *b;
}

bool WriteSlot(void** slot, void* value)
{
    // The table's page may be read-only, so it is made writable for the store and then given its
    // former protection back.
    DWORD oldProtect = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtect))
        return false;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, oldProtect, &oldProtect);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
    return true;
}

}  // namespace

void** FindImportSlot(HMODULE module, const char* dll, const char* function)
{
    if (!module || !function)
        return nullptr;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // The magic must match this build's bitness, otherwise the optional header's fields would be
    // read at the wrong offsets.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC)
        return nullptr;
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return nullptr;

    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); desc->Name; ++desc) {
        if (dll && !SameAsciiName(reinterpret_cast<const char*>(base + desc->Name), dll))
            continue;
        // The names live in the lookup table; the address table holds the resolved functions.
        if (!desc->OriginalFirstThunk)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        // Both tables run in parallel, so they must advance together, even past skipped entries; a
        // zero entry ends the list.
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, const void* replacement)
{
    void** slot = FindImportSlot(module, dll, function);
    if (!slot)
        return;
    void* original = *slot;
    if (!WriteSlot(slot, const_cast<void*>(replacement)))
        return;
    // Set only once the write has succeeded, so a failed patch reports false from Patched() and
    // its destructor touches nothing.
    slot_ = slot;
    original_ = original;
}

ImportPatch::ImportPatch(ImportPatch&& other) noexcept : slot_(other.slot_), original_(other.original_)
{
    // Only the new owner may restore the slot.
    other.slot_ = nullptr;
    other.original_ = nullptr;
}

// Writes back whatever the slot held at construction, so patches stacked on one slot must end in
// reverse order.
ImportPatch::~ImportPatch()
{
    if (slot_)
        WriteSlot(slot_, original_);
}

}  // namespace standins
