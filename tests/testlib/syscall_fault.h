#pragma once

#include "sys.h"

namespace velmo::testing {

// Replaces system calls of the core for one scope, and puts the real ones back.
class SyscallFault {
public:
    SyscallFault() = default;
    ~SyscallFault() { sys::calls() = sys::real(); }
    SyscallFault(const SyscallFault&) = delete;
    SyscallFault& operator=(const SyscallFault&) = delete;
    sys::Calls& calls() { return sys::calls(); }
};

} // namespace velmo::testing
