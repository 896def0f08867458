/*
 * Lets the environment override a run's seed; text without digits gives 0.
 */
#include "RandomCases.h"

#include <cstdlib>

namespace fuzz {

uint64_t RunSeed(uint64_t fixedSeed)
{
    if (const char* text = std::getenv("QUORLIN_FUZZ_SEED")) return std::strtoull(text, nullptr, 10);
    return fixedSeed;
}

}  // namespace fuzz
