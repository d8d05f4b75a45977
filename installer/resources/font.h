// The Noto Sans Regular file built into the executable.
#pragma once

#include <cstddef>

extern "C" const unsigned char velmo_noto_sans_begin[];
extern "C" const unsigned char velmo_noto_sans_end[];

namespace velmo::resources {
inline const unsigned char* notoSans() { return velmo_noto_sans_begin; }
inline size_t notoSansSize() { return static_cast<size_t>(velmo_noto_sans_end - velmo_noto_sans_begin); }
} // namespace velmo::resources
