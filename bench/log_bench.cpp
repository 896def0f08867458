// Logging benchmark: log_bench quorlin | spdlog | floor | steps. Each part runs in its own process.
#include <cstdio>
#include <cstring>

#include "LogPeers.h"

int main(int argc, char** argv)
{
    const char* part = argc > 1 ? argv[1] : "";
    if (!strcmp(part, "quorlin"))
        return bench::RunQuorlinLog();
    if (!strcmp(part, "spdlog"))
        return bench::RunSpdlogLog();
    if (!strcmp(part, "floor"))
        return bench::RunFormatFloor();
    if (!strcmp(part, "steps"))
        return bench::RunLogSteps();
    fprintf(stderr, "usage: log_bench quorlin|spdlog|floor|steps\n");
    return 2;
}
