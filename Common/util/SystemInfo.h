// Questions about the running system.
#pragma once

// True when the native processor architecture is AMD64 or IA64, whatever this process is.
bool IsOs64Bit();

// True on a system of major version 5 (Windows 2000, XP, Server 2003).
bool IsOsMajorVersion5();
