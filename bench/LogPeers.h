// Entry points of the logging benchmark's three parts, each run in a process of its own
// so that each peak working set is its own.
#pragma once

namespace bench {

int RunQuorlinLog();
int RunSpdlogLog();
int RunFormatFloor();
int RunLogSteps();

}  // namespace bench
