// One network account: the Windows user name, its password and the display name of the
// network it belongs to. The record owns its password and zeroes it before releasing it.
#pragma once
#include <string>

struct UserInfo {
    std::wstring strUserName;  // Windows user name ("username")
    std::wstring strPwd;       // password in clear ("pwd"); never logged
    std::wstring strNetName;   // network display name ("userinfo"): decides the switch type

    UserInfo() = default;
    UserInfo(const UserInfo& other);
    UserInfo(UserInfo&& other) noexcept;
    UserInfo& operator=(const UserInfo& other);
    UserInfo& operator=(UserInfo&& other) noexcept;
    ~UserInfo();
};
