// The folder panel: where the add-on goes, and the ways to change it.
#include "folder_dialog.h"
#include "panels.h"
#include "resolve.h"
#include "ui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <imgui.h>
#include <imgui_internal.h>

namespace velmo {

namespace {

const char* const helpText =
    "WoW Forever runs in a Wine prefix whose place depends on your setup (Steam, Flatpak Steam, Lutris, "
    "Bottles, \xE2\x80\xA6). Find the folder named _classic_beta_, e.g. \xE2\x80\xA6/pfx/drive_c/Program Files "
    "(x86)/World of Warcraft/_classic_beta_, and pick it or paste its path.";
const char* const dialogTitle = "Pick WoW Forever's _classic_beta_ or AddOns folder";
const char* const noDialog = "No folder dialog here (zenity isn't installed); paste the path instead.";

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
void followFocus(const Ctx& c, Editor& ed, bool active) {
    Focus* f = c.f->focus;
    const bool focused = focusStop(c, &ed);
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

// The one-line editor on a bg rectangle, inset 9 dp above and below, 10 dp at the sides.
Widget editorBox(Editor& ed) {
    return [&ed](const Ctx& c) {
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
        ImGuiID id = ImGui::GetID("##folder");
        if (ed.setByProgram && ImGui::GetActiveID() != id)
            ed.setByProgram = false;  // an inactive editor shows our text as it is
        const bool wasActive = ImGui::GetActiveID() == id;
        followFocus(c, ed, wasActive);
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
            submitted = ImGui::InputTextWithHint("##folder", "Folder path", ed.text.data(), ed.text.capacity() + 1,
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
        focusRing(c, &ed, c.pos, size, c.px(3), "Folder path");
        record(c, {Drawn::Kind::Editor, ed.text, colors::fg, colors::bg, c.pos.x, c.pos.y, size.x, size.y, true, 14, {}});
        return d;
    };
}

// Selectable, so a message or the path can be copied into a bug report.
Widget messageLine(UI& ui) {
    if (!ui.pathErr.empty())
        return selectableText(ui.selection, "folder", colors::errColor, TextSize::S13, ui.pathErr);
    if (!ui.resolved.empty())
        return selectableText(ui.selection, "folder", colors::okColor, TextSize::S13,
                              "Velmo UI goes into " + displayPath(ui.resolved));
    return text(colors::muted, TextSize::S13, helpText);
}

} // namespace

std::string displayPath(const std::string& p) {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return p;
    std::string prefix = std::string(home) + "/";
    if (p.compare(0, prefix.size(), prefix) != 0)
        return p;
    return "~" + p.substr(prefix.size() - 1);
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

void validate(UI& ui) {
    ui.resolved.clear();
    ui.pathErr.clear();
    if (ui.pathEd.text.empty())
        return;
    Result<std::string> r = ResolveAddOns(ui.pathEd.text);
    if (r)
        ui.resolved = r.value();
    else
        ui.pathErr = r.error().text();
}

void browse(UI& ui) {
    std::string start;
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        start = ui.pathEd.text.empty() ? ui.cfg.AddOns : ui.pathEd.text;
    }
    Result<std::string> picked = pickFolder(dialogTitle, start);
    later(ui, [&] {
        if (picked) {
            ui.pathEd.set(picked.value());
            validate(ui);
        } else if (!picked.error().is(ErrorKind::Cancelled)) {
            ui.pathErr = noDialog;
        }
    });
}

Dims folder(UI& ui, const Ctx& c) {
    std::vector<Child> kids{rigid(text(colors::muted, TextSize::S13, "AddOns folder"))};
    if (!ui.editing) {
        kids.push_back(gap(4));
        Widget path = selectableText(ui.selection, "folder", colors::fg, TextSize::S14, displayPath(ui.cfg.AddOns));
        Widget change = button(ui.changeBtn, "Change", false, !ui.busy);
        kids.push_back(rigid([=](const Ctx& k) { return row(k, {flexed(1, path), hgap(10), rigid(change)}); }));
    } else {
        kids.push_back(gap(6));
        std::vector<Child> line{flexed(1, editorBox(ui.pathEd)), hgap(8),
                                rigid(button(ui.browseBtn, "Browse\xE2\x80\xA6", false, !ui.busy))};
        if (!ui.cfg.AddOns.empty()) {
            line.push_back(hgap(8));
            line.push_back(rigid(button(ui.cancelBtn, "Cancel", false, !ui.busy)));
        }
        kids.push_back(rigid([line](const Ctx& k) { return row(k, line); }));
        kids.push_back(gap(8));
        kids.push_back(rigid(messageLine(ui)));
        kids.push_back(rigid(foundList(ui)));
    }
    return panel(c, [&kids](const Ctx& k) { return column(k, kids); });
}

} // namespace velmo
