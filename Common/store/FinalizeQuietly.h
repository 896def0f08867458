// Ends what a wrapper object owns where no exception may leave: its destructor, and its
// assignment, which gives up what it held before it takes over another object's.
#pragma once

template <class Owner>
void finalizeQuietly(Owner& owner) noexcept
{
    try {
        owner.finalize();
    } catch (...) {
    }
}
