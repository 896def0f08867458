// Test program: waits to be terminated (gives up after a minute).
#include <windows.h>

int main()
{
    Sleep(60000);
    return 0;
}
