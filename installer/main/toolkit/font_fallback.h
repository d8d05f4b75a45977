// Characters Noto Sans lacks, drawn from the fonts the desktop has: fontconfig
// names, in the desktop's own order of preference, the faces that hold a
// character; the first whose file reads and checks out draws it.
#pragma once

#include "font_check.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

// A face of a font file: its path and its number within a collection.
struct FaceRef {
    std::string file;
    int index = 0;
    auto operator<=>(const FaceRef&) const = default;
};

// A face whose file was read and checked: ready for the atlas.
struct FallbackFace {
    FaceRef ref;
    std::shared_ptr<const std::string> bytes;  // the whole file, kept for every later atlas build
};

// The largest font file read: a whole CJK collection (20 to 30 MB) fits.
inline constexpr size_t maxFontFileSize = 64u << 20;

// The desktop's faces that hold c, best first, as fontconfig sorts them for
// "sans-serif" in regular weight; a few at most.
std::vector<FaceRef> systemFacesFor(char32_t c);

// Remembers, per character, the face that draws it or that none does, so
// that the desktop's fonts are asked about each character once; and each
// font file by its path, read once.
class FontFallback {
public:
    // Candidate faces for a character, best first.
    using Finder = std::function<std::vector<FaceRef>(char32_t)>;

    explicit FontFallback(Finder find = systemFacesFor) : find_(std::move(find)) {}

    // The face that draws c, or nullptr when no readable font has it.
    const FallbackFace* faceFor(char32_t c);

private:
    std::shared_ptr<const std::string> read(const std::string& file);

    Finder find_;
    std::map<char32_t, const FallbackFace*> chars_;                  // nullptr: no face has it
    std::map<std::string, std::shared_ptr<const std::string>> files_;  // nullptr: unreadable or no font
    std::map<FaceRef, std::unique_ptr<FallbackFace>> faces_;
};

// The process's fallback, shared by every theme the window builds.
std::shared_ptr<FontFallback> systemFallback();

} // namespace velmo
