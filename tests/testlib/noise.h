#pragma once

#include <cstdint>
#include <string>

namespace velmo::testing {

// n bytes that do not compress (xorshift32), so an archive holding them is about as large.
inline std::string noise(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

} // namespace velmo::testing
