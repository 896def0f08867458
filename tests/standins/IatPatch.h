// Patching of a loaded module's import address table: how a host program puts a stand-in in
// place of a system function for a DLL it loaded with LoadLibraryW.
#pragma once
#include <windows.h>

namespace standins {

// The import address table slot through which the module calls `function` of `dll` (compared
// without regard to case; NULL: any DLL), or NULL when the module does not import it by name.
void** FindImportSlot(HMODULE module, const char* dll, const char* function);

// Points one import of a module at a replacement while it lives, then puts the original back.
class ImportPatch {
public:
    ImportPatch(HMODULE module, const char* dll, const char* function, const void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ImportPatch(ImportPatch&& other) noexcept;
    ImportPatch& operator=(ImportPatch&& other) = delete;

    // False when the module has no such import or its slot could not be written.
    bool Patched() const { return slot_ != nullptr; }
    // The function the slot held before.
    void* Original() const { return original_; }
    // For a module unloaded while patched: its slot is gone and is not written back.
    void Forget() { slot_ = nullptr; }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace standins
