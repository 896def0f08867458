// Releases the store's instance when the module's static objects are destroyed at unload.
// The one releaser object is defined beside the instance pointer, so including this header
// registers no further release.
#pragma once

class CInstanceReleaser {
public:
    CInstanceReleaser() = default;
    ~CInstanceReleaser();

    CInstanceReleaser(const CInstanceReleaser&) = delete;
    CInstanceReleaser& operator=(const CInstanceReleaser&) = delete;
};
