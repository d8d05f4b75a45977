// The window icon built into the executable: a PNG rendered from icon.svg.
#pragma once

#include <cstddef>

extern "C" const unsigned char velmo_icon_png_begin[];
extern "C" const unsigned char velmo_icon_png_end[];

namespace velmo::resources {
inline const unsigned char* iconPng() { return velmo_icon_png_begin; }
inline size_t iconPngSize() { return static_cast<size_t>(velmo_icon_png_end - velmo_icon_png_begin); }
} // namespace velmo::resources
