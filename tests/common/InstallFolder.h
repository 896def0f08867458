// A product installation for one test: its own folder (with blanks in the path), the
// machine-wide "InstallDir" value pointing at it, and the product folder under it. Removed
// again, value and folder, when the test ends. The value is shared by every process of the
// prefix, so tests that use it hold the CTest resource lock "install_dir".
#pragma once
#include <string>

class InstallFolder {
public:
    // Creates <temp>\quorlin install <name> <pid>\Mox\Brimwall\ and points InstallDir at it.
    explicit InstallFolder(const std::wstring& strName);
    ~InstallFolder();
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    // The folder written into InstallDir (no trailing separator).
    const std::wstring& Root() const { return m_strRoot; }
    // The product folder: Root() + "\Mox\Brimwall\".
    std::wstring ProductDir() const { return m_strRoot + L"\\Mox\\Brimwall\\"; }
    std::wstring DatabasePath() const { return ProductDir() + L"vazorizudez.uz"; }

private:
    std::wstring m_strRoot;
};

// The machine-wide InstallDir value, in the 64-bit view.
void SetInstallDirValue(const std::wstring& strValue);
void DeleteInstallDirValue();

// A folder of the test's own under the temporary folder, and its removal with everything in it.
std::wstring MakeTestFolder(const std::wstring& strName);
void RemoveTree(const std::wstring& strPath);

// Name of the running test, for per-test folders and files.
std::wstring CurrentTestName();
