// Rows of key and value texts whose values may be secrets: every value is zeroed when the rows
// go. The map is handed out as it is, for the interfaces that take one.
#pragma once
#include <map>
#include <string>

#include "SecretWipe.h"

class WipedMap {
public:
    using Rows = std::map<std::string, std::string>;

    WipedMap() = default;
    ~WipedMap()
    {
        for (auto& entry : m_rows) WipeString(entry.second);
    }
    WipedMap(const WipedMap&) = delete;
    WipedMap& operator=(const WipedMap&) = delete;

    Rows& Map() noexcept { return m_rows; }
    const Rows& Map() const noexcept { return m_rows; }

private:
    Rows m_rows;
};
