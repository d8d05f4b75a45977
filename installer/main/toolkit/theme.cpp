#include "theme.h"

#include "font.h"
#include "font_fallback.h"
#include "translate.h"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <imgui_internal.h>

namespace velmo {

uint32_t Color::packed() const { return IM_COL32(r, g, b, a); }

float spOf(TextSize s) {
    switch (s) {
    case TextSize::S13: return 13;
    case TextSize::S14: return 14;
    case TextSize::S24: return 24;
    }
    return 15;
}

float Theme::px(float dp) const { return std::round(dp * scale); }

namespace {

// Each character of a UTF-8 text that is drawn as a glyph (not a control
// character); invalid bytes read as U+FFFD, as ImGui draws them.
template <class Take>
void forEachChar(std::string_view text, const Take& take) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = static_cast<unsigned char>(*p);
        if (c < 0x80) {  // most of what the page shows: no decoding
            ++p;
        } else {
            int n = ImTextCharFromUtf8(&c, p, end);
            p += std::max(n, 1);
        }
        if (c >= 0x20)
            take(static_cast<char32_t>(c));
    }
}

} // namespace

Glyphs Glyphs::basic(std::string_view titles) {
    Glyphs g;
    for (TextSize s : {TextSize::S13, TextSize::S14}) {
        for (char32_t c = 0x20; c <= 0x7E; ++c)
            g.add(s, c);
        for (char32_t c : {U'\u00B7', U'\u2022', U'\u2026'})
            g.add(s, c);
    }
    for (char32_t c : {U'?', U'\u2026'})
        g.add(TextSize::S24, c);
    forEachChar(titles, [&g](char32_t c) { g.add(TextSize::S24, c); });
    return g;
}

bool Glyphs::has(TextSize s, char32_t c) const {
    if (c < 0x80)
        return ascii_[static_cast<int>(s)].test(c);
    const std::vector<char32_t>& v = of(s);
    return std::binary_search(v.begin(), v.end(), c);
}

void Glyphs::add(TextSize s, char32_t c) {
    if (c < 0x80)
        ascii_[static_cast<int>(s)].set(c);
    std::vector<char32_t>& v = chars_[static_cast<int>(s)];
    auto at = std::lower_bound(v.begin(), v.end(), c);
    if (at == v.end() || *at != c)
        v.insert(at, c);
}

void Glyphs::add(const Glyphs& more) {
    for (int i = 0; i < 3; ++i)
        for (char32_t c : more.chars_[i])
            add(static_cast<TextSize>(i), c);
}

bool Glyphs::empty() const {
    return std::all_of(std::begin(chars_), std::end(chars_), [](const auto& v) { return v.empty(); });
}

void Theme::lacking(TextSize s, std::string_view text, Glyphs& missing) const {
    forEachChar(text, [&](char32_t c) {
        if (!glyphs.has(s, c))
            missing.add(s, c);
    });
}

namespace {

// ImGui's range list: inclusive pairs of runs, ending with 0.
std::vector<ImWchar> rangesOf(const std::vector<char32_t>& chars) {
    std::vector<ImWchar> out;
    for (char32_t c : chars) {
        if (c > IM_UNICODE_CODEPOINT_MAX)
            break;  // sorted: none of the rest fits ImGui's characters either
        if (!out.empty() && out.back() + 1u == c)
            out.back() = static_cast<ImWchar>(c);
        else
            out.insert(out.end(), {static_cast<ImWchar>(c), static_cast<ImWchar>(c)});
    }
    out.push_back(0);
    return out;
}

// The desktop's faces that draw what Noto Sans lacks, each with its characters.
struct SystemFaces {
    std::vector<const FallbackFace*> faces;  // in the order they first served
    std::vector<Glyphs> chars;               // per face
};

// System fonts stay off for every character Noto Sans draws; only what it lacks comes from the desktop's fonts.
SystemFaces systemFaces(const Glyphs& glyphs, FontFallback& fallback) {
    SystemFaces out;
    for (TextSize s : {TextSize::S13, TextSize::S14, TextSize::S24})
        for (char32_t c : glyphs.of(s)) {
            if (c > IM_UNICODE_CODEPOINT_MAX || notoSansDraws(c))
                continue;  // (beyond what ImGui's characters hold, no face can help)
            const FallbackFace* face = fallback.faceFor(c);
            if (!face)
                continue;  // the atlas shows a '?'
            auto at = std::find(out.faces.begin(), out.faces.end(), face);
            if (at == out.faces.end()) {
                out.faces.push_back(face);
                out.chars.emplace_back();
                at = out.faces.end() - 1;
            }
            out.chars[at - out.faces.begin()].add(s, c);
        }
    return out;
}

// Adds a face that the atlas reads where it lies. ImGui copies the data of a
// face it does not own, once per text size (three copies of Noto Sans, and
// of a desktop CJK font of several megabytes), so the face is handed over as
// the atlas's own and then disowned again, so that it is never freed either.
ImFont* addFontInPlace(ImFontAtlas* atlas, const void* data, size_t size, float px, ImFontConfig cfg,
                       const ImWchar* ranges = nullptr) {
    cfg.FontDataOwnedByAtlas = true;
    ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<void*>(data), static_cast<int>(size), px, &cfg, ranges);
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    return f;
}

// ImGui's own face holds Latin-1 alone, and a merged face adds only what the
// faces before it lack: where Noto Sans draws all of a size's Latin-1
// characters it would add nothing, and unpacking it costs every start.
bool toolkitFaceAdds(const std::vector<char32_t>& chars) {
    return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c <= 0xFF && !notoSansDraws(c); });
}

// Fills the atlas: per text size, Noto Sans, then the system faces for what
// it lacks, then the toolkit's face as the last resort (a '?' for the rest).
bool fillAtlas(Theme& th, const SystemFaces& sys) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    std::vector<std::vector<ImWchar>> ranges;  // read by Build() below, not kept after it
    ranges.reserve(3 * (sys.faces.size() + 1));
    for (TextSize s : {TextSize::S13, TextSize::S14, TextSize::S24}) {
        ImFontConfig cfg;
        cfg.OversampleH = 1;  // rasterised at the final size already
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        float size = th.textPx(s);
        const ImWchar* r = ranges.emplace_back(rangesOf(th.glyphs.of(s))).data();
        ImFont* f = addFontInPlace(atlas, resources::notoSans(), resources::notoSansSize(), size, cfg, r);
        if (!f)
            return false;
        for (size_t i = 0; i < sys.faces.size(); ++i) {
            if (sys.chars[i].of(s).empty())
                continue;
            const std::string& bytes = *sys.faces[i]->bytes;
            ImFontConfig face = cfg;
            face.MergeMode = true;  // only adds what Noto Sans lacks
            face.FontNo = sys.faces[i]->ref.index;
            face.GlyphRanges = ranges.emplace_back(rangesOf(sys.chars[i].of(s))).data();
            addFontInPlace(atlas, bytes.data(), bytes.size(), size, face);
        }
        if (toolkitFaceAdds(th.glyphs.of(s))) {
            ImFontConfig fallback;
            fallback.MergeMode = true;
            fallback.SizePixels = size;
            fallback.GlyphRanges = r;
            atlas->AddFontDefault(&fallback);
        }
        th.fonts[static_cast<int>(s)] = f;
    }
    bool built = atlas->Build();
    atlas->ClearInputData();  // the ranges go out of scope
    return built;
}

} // namespace

FallbackLookAhead::FallbackLookAhead(std::string_view text, std::shared_ptr<FontFallback> fallback) {
    std::vector<char32_t> lacking;
    forEachChar(text, [&lacking](char32_t c) {
        if (c <= IM_UNICODE_CODEPOINT_MAX && !notoSansDraws(c))
            lacking.push_back(c);
    });
    if (lacking.empty())
        return;
    if (!fallback)
        fallback = systemFallback();
    thread_ = std::jthread([chars = std::move(lacking), fallback = std::move(fallback)] {
        for (char32_t c : chars)
            fallback->faceFor(c);
    });
}

void FallbackLookAhead::wait() {
    if (thread_.joinable())
        thread_.join();
}

Result<Theme> buildTheme(float scale, const Glyphs& glyphs, std::shared_ptr<FontFallback> fallback) {
    Theme th;
    th.scale = scale;
    th.glyphs = glyphs;
    th.fallback = fallback ? std::move(fallback) : systemFallback();
    if (!fontParses(resources::notoSans(), resources::notoSansSize()))
        return Error(tr("font: the built-in Noto Sans cannot be parsed"));
    // A system face that passed its checks and still fails to load costs its characters, not the window.
    if (!fillAtlas(th, systemFaces(glyphs, *th.fallback)) && !fillAtlas(th, {}))
        return Error(tr("font: the built-in Noto Sans cannot be parsed"));
    return th;
}

Error extendTheme(Theme& th, const Glyphs& missing) {
    Glyphs all = th.glyphs;
    all.add(missing);
    Result<Theme> t = buildTheme(th.scale, all, th.fallback);
    if (!t)
        return t.error();
    th = t.value();
    return {};
}

void applyStyle(const Theme& th) {
    ImGuiStyle& st = ImGui::GetStyle();
    st = ImGuiStyle();
    st.WindowPadding = ImVec2(0, 0);
    st.WindowBorderSize = 0;
    st.WindowRounding = 0;
    st.FramePadding = ImVec2(th.px(10), th.px(9));
    st.FrameBorderSize = 0;
    st.ItemSpacing = ImVec2(0, 0);
    auto vec = [](Color c) { return ImGui::ColorConvertU32ToFloat4(c.packed()); };
    ImVec4* col = st.Colors;
    col[ImGuiCol_WindowBg] = vec(colors::bg);
    col[ImGuiCol_Text] = vec(colors::fg);
    col[ImGuiCol_TextDisabled] = vec(colors::muted);
    col[ImGuiCol_FrameBg] = ImVec4(0, 0, 0, 0);
    col[ImGuiCol_FrameBgHovered] = ImVec4(0, 0, 0, 0);
    col[ImGuiCol_FrameBgActive] = ImVec4(0, 0, 0, 0);
    col[ImGuiCol_TextSelectedBg] = vec(colors::selection);
    col[ImGuiCol_NavHighlight] = ImVec4(0, 0, 0, 0);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigInputTextCursorBlink = false;  // no animation: frames come only on events
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
}

} // namespace velmo
