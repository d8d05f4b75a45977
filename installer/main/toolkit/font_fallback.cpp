#include "font_fallback.h"

#include "fsops.h"

#include <algorithm>
#include <cstdint>
#include <fontconfig/fontconfig.h>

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

// A desktop font as the search reads it: its characters, file, face and
// whether it scales.
struct DesktopFont {
    const FcCharSet* chars = nullptr;
    const char* file = nullptr;
    int index = 0;
    bool scalable = false;
};

// The desktop's fonts in its order of preference for regular "sans-serif",
// sorted once, when the first character Noto Sans lacks appears. No language
// of our own: the desktop's defaults decide, as for its other programs. (With
// a character in the pattern, fontconfig ranks the fonts that have it first
// and otherwise keeps this order, so taking the first of these that has it
// is the same choice, without a sort for every character.) Each font's
// fields are read from its pattern once: looked up by name for every font
// and every character, they cost several times what the characters' own
// checks do (a Chinese page asks for about a hundred).
const std::vector<DesktopFont>& desktopFonts() {
    struct Sorted {
        FcPtr<FcConfig> config{FcInitLoadConfigAndFonts()};
        FcPtr<FcFontSet> fonts;
        std::vector<DesktopFont> read;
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
            for (int i = 0; fonts && i < fonts->nfont; ++i)
                read.push_back(readFont(fonts->fonts[i]));
        }
        static DesktopFont readFont(FcPattern* font) {
            DesktopFont f;
            FcCharSet* chars = nullptr;
            FcChar8* file = nullptr;
            FcBool scalable = FcFalse;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch)
                f.chars = chars;
            if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch)
                f.file = reinterpret_cast<const char*>(file);
            f.scalable = FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
            FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
            return f;
        }
    };
    static const Sorted sorted;
    return sorted.read;
}

} // namespace

std::vector<FaceRef> systemFacesFor(char32_t c) {
    std::vector<FaceRef> out;
    for (const DesktopFont& font : desktopFonts()) {
        if (out.size() >= maxCandidates)
            break;
        if (!font.chars || !FcCharSetHasChar(font.chars, c) || !font.file || !font.scalable)
            continue;
        FaceRef ref{font.file, font.index & 0xFFFF};  // (named instances above: same outlines here)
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
    if (data && fontParses(reinterpret_cast<const unsigned char*>(data.value().data()), data.value().size()))
        bytes = std::make_shared<const std::string>(std::move(data.value()));
    files_.emplace(file, bytes);
    return bytes;
}

std::shared_ptr<FontFallback> systemFallback() {
    static const std::shared_ptr<FontFallback> shared = std::make_shared<FontFallback>();
    return shared;
}

} // namespace velmo
