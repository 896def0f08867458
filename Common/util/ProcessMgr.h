// Running processes found and terminated by image name (the executable's file name without
// its folder, compared ignoring the case of A to Z).
#pragma once

class CProcessMgr {
public:
    // The id of the first running process with that image name; -1 for a null or empty
    // name, -2 when none runs (or no process list could be had).
    static int GetProcessIdByName(const wchar_t* imageName);

    // Terminates the first such process with exit code 4: 0 when it was terminated, -1 for a
    // null or empty name, -2 otherwise.
    static int KillProcess(const wchar_t* imageName);
};
