#include "theme.h"

#include "font.h"

#include <cmath>
#include <imgui.h>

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

// Latin with Latin-1 and Extended-A/B, Greek, Cyrillic, punctuation
// ("…", "·", "•"), the euro sign, and the replacement character. Each glyph
// costs atlas memory and start-up time, so nothing beyond what texts use.
const ImWchar textRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2010, 0x2044, 0x20AC, 0x20AC, 0xFFFD, 0xFFFD, 0,
};
const ImWchar headerRanges[] = {0x0020, 0x007E, 0};

// The atlas shows a '?' for characters in no face.
bool fontParses(const unsigned char* data, size_t size) {
    // A TrueType file or collection begins with one of these tags.
    if (size < 12)
        return false;
    uint32_t tag = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    return tag == 0x00010000 || tag == 0x74727565 /* true */ || tag == 0x4F54544F /* OTTO */ ||
           tag == 0x74746366 /* ttcf */;
}

} // namespace

Result<Theme> buildTheme(float scale) {
    Theme th;
    th.scale = scale;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    if (!fontParses(resources::notoSans(), resources::notoSansSize()))
        return Error("font: the built-in Noto Sans cannot be parsed");
    for (TextSize s : {TextSize::S13, TextSize::S14, TextSize::S24}) {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the data lives in the executable
        cfg.OversampleH = 1;  // rasterised at the final size already
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        float size = th.textPx(s);
        const ImWchar* ranges = s == TextSize::S24 ? headerRanges : textRanges;
        ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(resources::notoSans()),
                                                static_cast<int>(resources::notoSansSize()), size, &cfg, ranges);
        if (!f)
            return Error("font: the built-in Noto Sans cannot be parsed");
        ImFontConfig fallback;
        fallback.MergeMode = true;  // only adds what Noto Sans lacks
        fallback.SizePixels = size;
        atlas->AddFontDefault(&fallback);
        th.fonts[static_cast<int>(s)] = f;
    }
    if (!atlas->Build())
        return Error("font: the built-in Noto Sans cannot be parsed");
    return th;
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
