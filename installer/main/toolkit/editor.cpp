#include "editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

namespace velmo {

namespace {

int editorCallback(ImGuiInputTextCallbackData* data) {
    auto* ed = static_cast<Editor*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && ed->setByProgram) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, ed->text.c_str());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(ed->setCaret, data->BufTextLen);
        ed->setByProgram = false;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !ed->primaryPaste.empty()) {
        data->InsertChars(data->CursorPos, ed->primaryPaste.c_str());
        ed->primaryPaste.clear();
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways)
        ed->caret = data->CursorPos;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        ed->text.resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = ed->text.data();
    }
    return 0;
}

// X11's middle-click paste: the primary selection goes in where the pointer
// is. The editor sees a left click for that frame, which activates it and
// places the caret; its callback then inserts the text there.
class MiddleClickPaste {
public:
    MiddleClickPaste(const Ctx& c, Vec size, Editor& ed) {
        ImGuiIO& io = ImGui::GetIO();
        if (!c.f->getPrimary || !pointerOver(c.pos, size) || !ImGui::IsMouseClicked(ImGuiMouseButton_Middle))
            return;
        ed.primaryPaste = oneLine(c.f->getPrimary());
        if (ed.primaryPaste.empty())
            return;
        saved_ = {io.MouseClicked[0], io.MouseDown[0], io.MouseClickedCount[0], io.MouseClickedPos[0]};
        io.MouseClicked[0] = io.MouseDown[0] = true;
        io.MouseClickedCount[0] = 1;
        io.MouseClickedPos[0] = io.MousePos;
        active_ = true;
    }
    ~MiddleClickPaste() {
        if (!active_)
            return;
        ImGuiIO& io = ImGui::GetIO();
        io.MouseClicked[0] = saved_.clicked;
        io.MouseDown[0] = saved_.down;
        io.MouseClickedCount[0] = saved_.count;
        io.MouseClickedPos[0] = saved_.pos;
    }
    MiddleClickPaste(const MiddleClickPaste&) = delete;
    MiddleClickPaste& operator=(const MiddleClickPaste&) = delete;

private:
    struct Left {
        bool clicked, down;
        ImU16 count;
        ImVec2 pos;
    } saved_{};
    bool active_ = false;
};

// The editor follows the page's keyboard focus: it asks ImGui for the
// keyboard when Tab, "Change" or the start gave it the focus (ImGui grants
// that in the next frame, with the text selected as a desktop entry does),
// and lets go when Tab moved on.
void followFocus(const Ctx& c, Editor& ed, Vec size, bool active) {
    Focus* f = c.f->focus;
    const bool focused = focusStop(c, &ed, size, true);
    if (!f)
        return;
    if (focused && !active && f->requested == 0) {
        ImGui::SetKeyboardFocusHere();
        f->requested = 2;
    } else if (!focused && active && f->on) {
        ImGui::ClearActiveID();
    }
}

void tookFocus(const Ctx& c, Editor& ed, bool active) {
    Focus* f = c.f->focus;
    if (!f)
        return;
    // Granted just now: one more frame, as ImGui from 1.87 on routes the
    // editor's shortcuts (Ctrl+V) from the frame after.
    f->settling = active && f->requested > 0;
    if (active) {
        f->on = &ed;  // also when a pointer press started editing
        f->requested = 0;
    } else if (f->requested > 0 && --f->requested == 0 && f->on == &ed) {
        f->on = nullptr;  // not granted: give up rather than ask on every frame
    }
}

} // namespace

Widget editorBox(Editor& ed, std::string hint) {
    return [&ed, hint](const Ctx& c) {
        ImFont* font = c.th().font(TextSize::S14);
        const float padX = c.px(10), padY = c.px(9);
        Vec size = clampTo(c, {c.max.x, font->FontSize + 2 * padY});
        Dims d{size, padY + font->Ascent};
        if (!c.draw)
            return d;
        fillRect(c, c.pos, size, colors::bg, c.px(3));
        ImGui::SetCursorScreenPos(ImVec2(c.pos.x, c.pos.y + std::floor((size.y - font->FontSize - 2 * padY) / 2)));
        ImGui::PushFont(font);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padX, padY));
        ImGui::SetNextItemWidth(size.x);
        const std::string label = "##" + hint;
        ImGuiID id = ImGui::GetID(label.c_str());
        if (ed.setByProgram && ImGui::GetActiveID() != id)
            ed.setByProgram = false;  // an inactive editor shows our text as it is
        const bool wasActive = ImGui::GetActiveID() == id;
        followFocus(c, ed, size, wasActive);
        // ImGui reverts the text on Escape; what was typed or picked stays here.
        const bool escaped = wasActive && keyPressed(ImGuiKey_Escape);
        const std::string kept = escaped ? ed.text : std::string();
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways |
                                    ImGuiInputTextFlags_CallbackResize;
        if (c.f->focus && c.f->focus->requested > 0)
            flags |= ImGuiInputTextFlags_AutoSelectAll;  // typing or pasting replaces; ImGui from 1.87 does so anyway
        ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);  // Tab walks the page's stops, not ImGui's
        bool submitted;
        {
            MiddleClickPaste paste(c, size, ed);
            submitted = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), ed.text.data(), ed.text.capacity() + 1,
                                                 flags, editorCallback, &ed);
        }
        ImGui::PopItemFlag();
        ed.text.resize(std::strlen(ed.text.c_str()));
        c.f->need(TextSize::S14, ed.text);  // with what was typed in this frame
        if (escaped) {
            ed.set(kept, ed.caret);  // ImGui's own copy follows in the next frame
        } else if (ImGui::IsItemEdited()) {
            ed.events.push_back(Editor::Event::Change);
        }
        if (submitted)
            ed.events.push_back(Editor::Event::Submit);
        // ImGui ends editing on Enter and Escape; neither ends it here.
        if (submitted || escaped)
            ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
        tookFocus(c, ed, ImGui::GetActiveID() == id);
        ImGui::PopStyleVar();
        ImGui::PopFont();
        focusRing(c, &ed, c.pos, size, c.px(3), hint);
        record(c, {Drawn::Kind::Editor, ed.text, colors::fg, colors::bg, c.pos.x, c.pos.y, size.x, size.y, true, 14, {}});
        return d;
    };
}

std::string oneLine(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;  // CR LF is one break
        out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    }
    return out;
}

} // namespace velmo
