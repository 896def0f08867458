// A library of the sibling library stand-in's own, which it imports: found only where the
// loader is allowed to look for it.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI SiblingHelperValue()
{
    return 0;
}
