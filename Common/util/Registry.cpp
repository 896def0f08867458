/*
 * Reads, writes and deletes registry values through a textual path. Each function that takes such
 * a path first splits it into a predefined root handle and a subkey. It then opens or creates that
 * key with the rights the operation needs plus the requested view, and an owner object closes the
 * handle on return. Deleting with an empty value name turns into a recursive removal of the key
 * itself. No mutable state is shared between calls, and a failure comes back as plain false,
 * without the system's error code.
 */
#include "Registry.h"

#include "LibraryLoad.h"
#include "WinHandles.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

// prefix must be exactly four capital letters: SplitKeyPath raises only the path's side to upper
// case and compares four characters.
struct RootName {
    const wchar_t* prefix;
    HKEY key;
};

const RootName kRoots[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKCC", HKEY_CURRENT_CONFIG},
    {L"HKCU", HKEY_CURRENT_USER},
    {L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKUS", HKEY_USERS},
};

// Changes only a to z, so the result does not depend on the locale; digits and other letters pass
// through.
wchar_t AsciiUpper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The fifth character separates root and subkey and is not looked at.
bool SplitKeyPath(const std::wstring& keyPath, HKEY& root, std::wstring& subkey)
{
    // Four root letters and a separator are the least accepted: "HKCU" fails here, while "HKCU\"
    // passes and gives an empty subkey.
    if (keyPath.size() < 5) return false;
    for (const RootName& r : kRoots) {
        bool same = true;
        for (int i = 0; i < 4 && same; ++i) same = AsciiUpper(keyPath[i]) == r.prefix[i];
        if (!same) continue;
        root = r.key;
        // "hklm\Software" gives "Software". With exactly five characters substr(5) is still valid
        // and gives an empty string.
        subkey = keyPath.substr(5);
        return true;
    }
    return false;
}

REGSAM Rights(REGSAM rights, bool view64)
{
    return view64 ? (rights | KEY_WOW64_64KEY) : rights;
}

// Opening a root with an empty subkey may hand back the predefined handle itself, which is
// not ours to close.
class OpenedKey {
public:
    OpenedKey(HKEY root, HKEY opened) : key_(opened == root ? nullptr : opened), raw_(opened) {}
    HKEY get() const { return raw_; }

private:
    // Null when the system handed back the root, so nothing is closed then; raw_ is the handle to
    // use in both cases.
    util::UniqueRegKey key_;
    HKEY raw_;
};

bool OpenKey(HKEY root, const std::wstring& subkey, REGSAM rights, HKEY& opened)
{
    opened = nullptr;
    return RegOpenKeyExW(root, subkey.c_str(), 0, rights, &opened) == ERROR_SUCCESS && opened;
}

bool CreateKey(HKEY root, const std::wstring& subkey, REGSAM rights, LPSECURITY_ATTRIBUTES securityAttributes,
               bool isVolatile, HKEY& created)
{
    created = nullptr;
    const DWORD options = isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
    // This call also opens a key that already exists; the volatile option and the security
    // attributes then have no effect on it.
    return RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, options, rights, securityAttributes, &created,
                           nullptr) == ERROR_SUCCESS &&
           created;
}

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

}  // namespace

bool RegReadString(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, std::wstring& value,
                   bool view64)
{
    HKEY root;
    std::wstring subkey;
    if (!SplitKeyPath(keyPath, root, subkey)) return false;

    HKEY raw;
    if (!OpenKey(root, subkey, Rights(KEY_READ, view64), raw)) return false;

    // The alignment lets the bytes be read as wchar_t below, and the zero fill makes the test of
    // data[4] meaningful when only four bytes arrive.
    alignas(wchar_t) BYTE data[260] = {};
    DWORD size = sizeof data;
    DWORD reportedType = type;
    LONG rc;
    {
        OpenedKey key(root, raw);
        // size goes in as the capacity, 260 bytes or 130 UTF-16 units, and comes back as the
        // stored length. A longer value makes the call fail instead of being cut short.
        rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &reportedType, data, &size);
    }
    if (rc != ERROR_SUCCESS) return false;

    // The stored type decides the conversion, not the type the caller passed in.
    switch (reportedType) {
    case REG_SZ:
    case REG_MULTI_SZ: {
        // Up to the first NUL, or the end of the data when it holds none.
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
        // size counts bytes: "abcd" stored with its terminator is 10 bytes, so limit is 5 and the
        // loop stops at length 4.
        const size_t limit = size / sizeof(wchar_t);
        size_t length = 0;
        while (length < limit && text[length] != L'\0') ++length;
        value.assign(text, length);
        return true;
    }
    case REG_DWORD: {
        // A fifth byte means the value was stored longer than a DWORD.
        if (data[4] != 0) return false;
        std::int32_t number;
        std::memcpy(&number, data, sizeof number);
        // The number is signed: a stored 0xFFFFFFFF reads as "-1", and RegWriteStringSa turns "-1"
        // back into the same bits.
        value = std::to_wstring(number);
        return true;
    }
    default:
        return false;
    }
}

bool RegWriteStringSa(const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                      const std::wstring& data, LPSECURITY_ATTRIBUTES securityAttributes, bool view64,
                      bool isVolatile)
{
    HKEY root;
    std::wstring subkey;
    if (!SplitKeyPath(keyPath, root, subkey)) return false;

    HKEY raw;
    if (!CreateKey(root, subkey, Rights(KEY_READ | KEY_WRITE, view64), securityAttributes, isVolatile, raw))
        return false;
    OpenedKey key(root, raw);

    switch (type) {
    case REG_SZ:
    case REG_BINARY: {
        // The added one is the terminator, which c_str() guarantees: "ab" stores 6 bytes.
        const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key.get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                              bytes) == ERROR_SUCCESS;
    }
    // Parsing stops at the first character that is not part of the number: "12ab" stores 12, and
    // text without a leading number stores 0.
    case REG_DWORD: {
        // long is 32 bits here: an out-of-range number gives the nearest limit.
        const DWORD number = static_cast<DWORD>(static_cast<std::int32_t>(std::wcstol(data.c_str(), nullptr, 10)));
        return RegSetValueExW(key.get(), valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof number) == ERROR_SUCCESS;
    }
    default:
        return false;
    }
}

bool RegWriteString(const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                    const std::wstring& data, bool view64, bool isVolatile)
{
    return RegWriteStringSa(keyPath, valueName, type, data, nullptr, view64, isVolatile);
}

bool RegWriteDataSa(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, const BYTE* data,
                    DWORD length, LPSECURITY_ATTRIBUTES securityAttributes, bool view64, bool isVolatile)
{
    HKEY root;
    std::wstring subkey;
    if (!SplitKeyPath(keyPath, root, subkey)) return false;

    HKEY raw;
    if (!CreateKey(root, subkey, Rights(KEY_WRITE, view64), securityAttributes, isVolatile, raw)) return false;
    OpenedKey key(root, raw);
    // length counts bytes and is passed on unchanged, so for string types the caller includes the
    // terminator in it.
    return RegSetValueExW(key.get(), valueName.c_str(), 0, type, data, length) == ERROR_SUCCESS;
}

bool RegWriteData(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, const BYTE* data,
                  DWORD length, bool view64, bool isVolatile)
{
    return RegWriteDataSa(keyPath, valueName, type, data, length, nullptr, view64, isVolatile);
}

bool RegDeleteItem(const std::wstring& keyPath, const std::wstring& valueName, bool view64)
{
    HKEY root;
    std::wstring subkey;
    if (!SplitKeyPath(keyPath, root, subkey)) return false;
    // An empty name here means the whole key, not its default value, although the read and write
    // functions do reach the default value that way.
    if (valueName.empty()) return RegDeleteKeyTree(root, subkey, view64);

    HKEY raw;
    if (!OpenKey(root, subkey, Rights(KEY_WRITE, view64), raw)) return false;
    OpenedKey key(root, raw);
    return RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS;
}

bool RegDeleteKeyTree(HKEY parent, const std::wstring& subkey, bool view64)
{
    // An empty name would walk the parent itself (a whole hive for "HKCU\") before the final
    // deletion fails: refuse it up front.
    if (subkey.empty()) return false;

    HKEY raw;
    if (!OpenKey(parent, subkey, Rights(KEY_ALL_ACCESS, view64), raw)) return false;
    {
        // The subkey is not empty, so this handle is not a predefined root and can be owned
        // directly. The block closes it before the key is deleted.
        util::UniqueRegKey key(raw);
        wchar_t name[260] = {};
        // The index stays 0 because each pass deletes the key it found and the next one moves to
        // the front. Counting up would skip keys: with A, B and C, once A is gone index 1 is C.
        while (RegEnumKeyW(key.get(), 0, name, 260) == ERROR_SUCCESS) {
            if (!RegDeleteKeyTree(key.get(), name, view64)) return false;
        }
    }

    // Looked up at run time: systems before Vista x64 lack it.
    util::UniqueModule advapi = util::LoadSystemLibrary(L"Advapi32.dll");
    if (!advapi) return false;
    auto deleteKeyEx = reinterpret_cast<RegDeleteKeyExFn>(
        reinterpret_cast<void*>(GetProcAddress(advapi.get(), "RegDeleteKeyExW")));
    if (!deleteKeyEx) return false;
    // The view must match the one used for the open above, or the deletion could address a
    // different key. It also fails if any subkey is left.
    return deleteKeyEx(parent, subkey.c_str(), view64 ? KEY_WOW64_64KEY : 0, 0) == ERROR_SUCCESS;
}
