// The engine's memory: its page cache and statement buffers hold copies of stored values, the
// accounts' passwords among them, so it gives no block back without overwriting it first.
#pragma once

// Puts the engine's default allocator behind one that zeroes every block before freeing it;
// must run before the engine's first use (it is done while the module's statics are built).
// True when the engine took it.
bool InstallZeroingAllocator();
