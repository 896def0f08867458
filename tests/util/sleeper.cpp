// Waits until it is terminated (or gives up after two minutes): copies of it run under
// image names of the test's choosing.
#include <windows.h>

int main()
{
    Sleep(120000);
    return 0;
}
