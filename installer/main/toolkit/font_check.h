// Whether a font file's face can be handed to the atlas for a character.
// ImGui rasterises with stb_truetype, which follows every offset and length
// in a font file unchecked and stops the program where it meets what it does
// not expect (Debian builds ImGui with its assertions on): a face is read
// here, bounds checked, as far as stb will read it for the character.
#pragma once

#include <cstddef>
#include <string>

namespace velmo {

// Whether the bytes begin like a TrueType or OpenType file or collection.
bool fontParses(const unsigned char* data, size_t size);

// Whether face index of the file is sound as far as stb reads it for c (its
// table directory, the character map's subtable, the metrics tables, the
// glyph's outline with its components or its CFF charstring), and draws c.
bool faceDraws(const std::string& bytes, int index, char32_t c);

// Whether the built-in Noto Sans draws c.
bool notoSansDraws(char32_t c);

} // namespace velmo
