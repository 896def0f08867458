#include "UserInfo.h"

#include "SecretWipe.h"

UserInfo::UserInfo(const UserInfo& other)
    : strUserName(other.strUserName), strPwd(other.strPwd), strNetName(other.strNetName)
{
}

// A moved short string leaves its characters in the source's own buffer: wipe it there too.
UserInfo::UserInfo(UserInfo&& other) noexcept
    : strUserName(std::move(other.strUserName)),
      strPwd(std::move(other.strPwd)),
      strNetName(std::move(other.strNetName))
{
    WipeString(other.strPwd);
}

// The old password is zeroed first, so a reallocating assignment frees only zeros.
UserInfo& UserInfo::operator=(const UserInfo& other)
{
    if (this == &other) return *this;
    strUserName = other.strUserName;
    WipeString(strPwd);
    strPwd = other.strPwd;
    strNetName = other.strNetName;
    return *this;
}

UserInfo& UserInfo::operator=(UserInfo&& other) noexcept
{
    if (this == &other) return *this;
    strUserName = std::move(other.strUserName);
    WipeString(strPwd);
    strPwd = std::move(other.strPwd);
    WipeString(other.strPwd);
    strNetName = std::move(other.strNetName);
    return *this;
}

UserInfo::~UserInfo()
{
    WipeString(strPwd);
}
