// Dereferences a null pointer: the test bed must report this program as failed.
#include <cstdio>

int main()
{
    std::puts("about to crash");
    std::fflush(stdout);
    volatile int* volatile p = nullptr;
    *p = 1;
    return 0;
}
