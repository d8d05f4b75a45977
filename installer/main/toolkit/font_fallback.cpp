#include "font_fallback.h"

#include "font.h"
#include "fsops.h"

#include <algorithm>
#include <cstdint>
#include <fontconfig/fontconfig.h>

// ImGui rasterises with stb_truetype; a face is checked with the same code
// (a private copy) before the atlas gets it.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace velmo {

namespace {

struct FcFree {
    void operator()(FcConfig* p) const { FcConfigDestroy(p); }
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
};
template <class T>
using FcPtr = std::unique_ptr<T, FcFree>;

// Candidates per character: enough to step past a broken file or two
// without reading every font the desktop has.
constexpr size_t maxCandidates = 6;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Where face index begins, or -1 when the file's headers point outside it.
// stb_truetype trusts them and reads wherever they point.
int64_t faceOffset(const std::string& bytes, int index) {
    const unsigned char* d = bytesOf(bytes);
    const uint64_t size = bytes.size();
    if (!fontParses(d, size) || index < 0)
        return -1;
    uint64_t off = 0;
    if (be32(d) == 0x74746366 /* ttcf */) {
        if (uint64_t(index) >= be32(d + 8) || 12 + 4 * (uint64_t(index) + 1) > size)
            return -1;
        off = be32(d + 12 + 4 * uint64_t(index));
    } else if (index != 0) {
        return -1;
    }
    if (off + 12 > size)
        return -1;
    const uint64_t tables = be16(d + off + 4);
    if (off + 12 + 16 * tables > size)
        return -1;
    for (uint64_t i = 0; i < tables; ++i) {
        const unsigned char* rec = d + off + 12 + 16 * i;
        const uint64_t at = be32(rec + 8), len = be32(rec + 12);
        if (at + len > size)
            return -1;
        if (be32(rec) == 0x636D6170 /* cmap */ && (len < 4 || 4 + 8 * uint64_t(be16(d + at + 2)) > len))
            return -1;  // its encoding records are read without a bound
    }
    return int64_t(off);
}

// The desktop's fonts in its order of preference for regular "sans-serif",
// sorted once, when the first character Noto Sans lacks appears. No language
// of our own: the desktop's defaults decide, as for its other programs. (With
// a character in the pattern, fontconfig ranks the fonts that have it first
// and otherwise keeps this order, so taking the first of these that has it
// is the same choice, without a sort for every character.)
const FcFontSet* desktopFonts() {
    struct Sorted {
        FcPtr<FcConfig> config{FcInitLoadConfigAndFonts()};
        FcPtr<FcFontSet> fonts;
        Sorted() {
            FcPtr<FcPattern> want{FcPatternCreate()};
            if (!config || !want)
                return;
            FcPatternAddString(want.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
            FcPatternAddBool(want.get(), FC_SCALABLE, FcTrue);
            FcConfigSubstitute(config.get(), want.get(), FcMatchPattern);
            FcDefaultSubstitute(want.get());
            FcResult result;
            fonts.reset(FcFontSort(config.get(), want.get(), FcFalse, nullptr, &result));
        }
    };
    static const Sorted sorted;
    return sorted.fonts.get();
}

} // namespace

bool fontParses(const unsigned char* data, size_t size) {
    // A TrueType or OpenType file or collection begins with one of these tags.
    if (size < 12)
        return false;
    uint32_t tag = be32(data);
    return tag == 0x00010000 || tag == 0x74727565 /* true */ || tag == 0x4F54544F /* OTTO */ ||
           tag == 0x74746366 /* ttcf */;
}

bool faceDraws(const std::string& bytes, int index, char32_t c) {
    const int64_t off = faceOffset(bytes, index);
    if (off < 0 || stbtt_GetFontOffsetForIndex(bytesOf(bytes), index) != off)
        return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, bytesOf(bytes), int(off)) && stbtt_FindGlyphIndex(&info, int(c)) != 0;
}

bool notoSansDraws(char32_t c) {
    struct Face {
        stbtt_fontinfo info{};
        bool ok = false;
    };
    static const Face noto = [] {
        Face f;
        f.ok = fontParses(resources::notoSans(), resources::notoSansSize()) &&
               stbtt_InitFont(&f.info, resources::notoSans(), 0);
        return f;
    }();
    return noto.ok && stbtt_FindGlyphIndex(&noto.info, int(c)) != 0;
}

std::vector<FaceRef> systemFacesFor(char32_t c) {
    std::vector<FaceRef> out;
    const FcFontSet* sorted = desktopFonts();
    for (int i = 0; sorted && i < sorted->nfont && out.size() < maxCandidates; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FcBool scalable = FcFalse;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c) ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FaceRef ref{reinterpret_cast<const char*>(file), index & 0xFFFF};  // (named instances above: same outlines here)
        if (std::find(out.begin(), out.end(), ref) == out.end())
            out.push_back(std::move(ref));
    }
    return out;
}

const FallbackFace* FontFallback::faceFor(char32_t c) {
    if (auto known = chars_.find(c); known != chars_.end())
        return known->second;
    const FallbackFace* found = nullptr;
    for (const FaceRef& ref : find_(c)) {
        auto face = faces_.find(ref);
        if (face == faces_.end()) {
            std::shared_ptr<const std::string> bytes = read(ref.file);
            if (!bytes)
                continue;
            face = faces_.emplace(ref, std::make_unique<FallbackFace>(FallbackFace{ref, std::move(bytes)})).first;
        }
        if (faceDraws(*face->second->bytes, ref.index, c)) {
            found = face->second.get();
            break;
        }
    }
    chars_.emplace(c, found);
    return found;
}

std::shared_ptr<const std::string> FontFallback::read(const std::string& file) {
    if (auto known = files_.find(file); known != files_.end())
        return known->second;
    std::shared_ptr<const std::string> bytes;
    Result<std::string> data = fs::readFile(file, maxFontFileSize);
    if (data && fontParses(bytesOf(data.value()), data.value().size()))
        bytes = std::make_shared<const std::string>(std::move(data.value()));
    files_.emplace(file, bytes);
    return bytes;
}

std::shared_ptr<FontFallback> systemFallback() {
    static const std::shared_ptr<FontFallback> shared = std::make_shared<FontFallback>();
    return shared;
}

} // namespace velmo
