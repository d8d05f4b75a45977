// libFuzzer target: any font file in the user's font folder. Where the face
// check takes a face for a character, everything ImGui's atlas then asks of
// stb_truetype for it runs here on a copy of stb built with the sanitizers
// and its assertions on, as ImGui's are: no read outside the file, no failed
// assertion, and a bitmap of bounded size.
#include "font_check.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace {

// Latin, Chinese, and the scripts of the seeds (Ogham, Lycian, Hatran, Mayan numerals).
constexpr char32_t asked[] = {U'A', U'\u6F22', U'\u1681', U'\u1690', 0x10280, 0x10290, 0x108E0, 0x108F0, 0x1D2E0};
constexpr float pixels = 28;  // the largest text at scale 2 and a bit

void drawAsTheAtlasDoes(const std::string& bytes, int index, char32_t c) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, index)))
        std::abort();  // taken, yet stb cannot load it
    const int g = stbtt_FindGlyphIndex(&info, int(c));
    if (g == 0)
        std::abort();
    const float scale = stbtt_ScaleForPixelHeight(&info, pixels);
    int advance = 0, bearing = 0, ascent = 0, descent = 0, gap = 0;
    stbtt_GetGlyphHMetrics(&info, g, &advance, &bearing);
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, g, scale, scale, 0, 0, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w < 0 || h < 0 || w > 16 * int(pixels) || h > 16 * int(pixels))
        std::abort();  // a bitmap the atlas could not hold
    std::vector<unsigned char> bitmap(size_t(w + 1) * size_t(h + 1));
    stbtt_MakeGlyphBitmapSubpixel(&info, bitmap.data(), w, h, w + 1, scale, scale, 0, 0, g);
    stbtt_vertex* shape = nullptr;
    stbtt_GetGlyphShape(&info, g, &shape);
    stbtt_FreeShape(&info, shape);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<char32_t> chars(std::begin(asked), std::end(asked));
    if (size >= 3)  // and one the input names at its end
        chars.push_back(char32_t((data[size - 3] << 16 | data[size - 2] << 8 | data[size - 1]) % 0x110000));
    for (int index : {0, 1})
        for (char32_t c : chars)
            if (velmo::faceDraws(bytes, index, c))
                drawAsTheAtlasDoes(bytes, index, c);
    return 0;
}
