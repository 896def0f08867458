// Registry values addressed by one textual path: a four-letter root ("HKCR", "HKCC", "HKCU",
// "HKLM", "HKUS", any case), one separator character, then the subkey. view64 adds
// KEY_WOW64_64KEY to every open, create and deletion; without it the process's default view
// applies. Every function reports success as true and leaves nothing open.
#pragma once
#include <windows.h>
#include <string>

// REG_SZ and REG_MULTI_SZ give their (first) string, REG_DWORD its signed decimal text; data
// over 260 bytes, any other type or a failure give false with value unchanged. type only
// seeds the type slot of the query.
bool RegReadString(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, std::wstring& value,
                   bool view64);

// Creates or opens the key and stores data: REG_SZ and REG_BINARY as UTF-16 with its
// terminator, REG_DWORD as the decimal number it begins with. Other types store nothing
// (false), though the key stays created.
bool RegWriteStringSa(const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                      const std::wstring& data, LPSECURITY_ATTRIBUTES securityAttributes, bool view64,
                      bool isVolatile);
bool RegWriteString(const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                    const std::wstring& data, bool view64, bool isVolatile);

// Creates or opens the key and stores length bytes of data with the given type.
bool RegWriteDataSa(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, const BYTE* data,
                    DWORD length, LPSECURITY_ATTRIBUTES securityAttributes, bool view64, bool isVolatile);
bool RegWriteData(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, const BYTE* data,
                  DWORD length, bool view64, bool isVolatile);

// Deletes the named value, or, for an empty value name, the key with everything below it.
bool RegDeleteItem(const std::wstring& keyPath, const std::wstring& valueName, bool view64);

// Deletes subkey of parent with everything below it, depth first; stops at the first subkey
// that cannot be deleted. An empty subkey names nothing and gives false.
bool RegDeleteKeyTree(HKEY parent, const std::wstring& subkey, bool view64);
