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
