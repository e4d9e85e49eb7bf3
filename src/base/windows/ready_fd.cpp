#include "base/ready_fd.h"

// No descriptor to wait on (see the header): the owner's own state is all there is.
std::unique_ptr<CReadyFd> CReadyFd::Open() {
    return std::unique_ptr<CReadyFd>(new CReadyFd(-1, -1));
}

CReadyFd::~CReadyFd() = default;

void CReadyFd::Raise() {}

void CReadyFd::Lower() {}
