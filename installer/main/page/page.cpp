// The frame: background, the event phase, and the page column.
#include "page.h"

#include "check.h"
#include "chosen_version.h"
#include "folder.h"
#include "install_action.h"
#include "panels.h"
#include "text_layout.h"
#include "translate.h"
#include "ui.h"
#include "version.h"
#include "widgets.h"

#include <algorithm>
#include <imgui.h>

namespace velmo {

namespace {

constexpr const char* title = "Velmo UI";  // the one text in the title's size

Dims header(const Ctx& c) {
    return flex(c, true, Align::Baseline,
                {rigid(text(colors::fg, TextSize::S24, title)), hgap(10),
                 rigid(text(colors::muted, TextSize::S14, std::string("Installer ") + version))});
}

// Input since the last frame, in a fixed order, before anything is drawn.
void eventPhase(UI& ui) {
    if (ui.installBtn.clicked() && ui.canInstall())
        install(ui);
    if (ui.versionBtn.clicked() && ui.canInstall())
        chooseVersion(ui);
    if (ui.replaceBtn.clicked() && ui.chosen && ui.canInstall())
        installChosen(ui);
    if ((ui.keepBtn.clicked() || keyPressed(ImGuiKey_Escape)) && ui.chosen)
        dropChosen(ui);
    if (ui.fileBtn.clicked() && canInstallFromFile(ui))
        installFromFile(ui);
    if (ui.stopBtn.clicked())
        stop(ui);
    if (ui.checkBtn.clicked() && !ui.checking)
        startCheck(ui);
    if (ui.browseBtn.clicked())
        startBrowse(ui);
    if (ui.changeBtn.clicked())
        change(ui);
    if (ui.cancelBtn.clicked())
        cancelChange(ui);
    pickFound(ui);
    std::vector<Editor::Event> events;
    events.swap(ui.pathEd.events);
    for (Editor::Event e : events)
        if (e == Editor::Event::Change)
            validate(ui);  // a submit (Enter) starts nothing
}

// Where the panels need more height than the window has, the list gets none
// and the page scrolls with the wheel instead of cutting off their last lines.
void scrollIfTooTall(UI& ui, Ctx& col, const std::vector<Child>& kids) {
    std::vector<Child> rigidKids;
    for (const Child& k : kids)
        if (k.weight == 0)
            rigidKids.push_back(k);
    Ctx m = col;
    m.draw = false;
    m.min.y = 0;
    m.max.y = 1e9f;
    const float natural = column(m, rigidKids).size.y;
    if (natural <= col.max.y) {
        ui.pageScroll = 0;
        return;
    }
    const float wheel = ImGui::GetIO().MouseWheel;
    ui.pageScroll = std::clamp(ui.pageScroll - wheel * col.px(48), 0.f, natural - col.max.y);
    col.min.y = col.max.y = natural;
    col.pos.y -= ui.pageScroll;
}

// Tab and Shift+Tab move the focus; a pointer press hides the ring.
void focusKeys(Focus& focus) {
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        focus.visible = false;
        focus.on = nullptr;  // the press itself gives it to what it lands on
    }
    if (keyPressed(ImGuiKey_Tab, true) && !ImGui::GetIO().KeyCtrl)
        focus.step(ImGui::GetIO().KeyShift);
}

// The stops laid out in this frame become the order the next Tab walks.
void keepFocusOrder(Focus& focus) {
    focus.last.swap(focus.order);
    focus.order.clear();
    const size_t n = focus.last.size();
    if (const FocusStop* at = focus.current()) {
        size_t i = static_cast<size_t>(at - focus.last.data());
        focus.before = focus.last[(i + n - 1) % n].who;
        focus.after = focus.last[(i + 1) % n].who;
    }
}

} // namespace

Glyphs pageGlyphs() { return Glyphs::basic(title); }

std::string pageTexts() {
    std::string all;
    for (const char* t : {tr("AddOns folder"), tr("Latest"), tr("Check for updates"), tr("What's new")})
        all += t;
    return all;
}

void layout(UI& ui, Frame& f) {
    Ctx c{&f, {0, 0}, {f.width, f.height}, {f.width, f.height}, true, false};
    f.focus = &ui.focus;
    focusKeys(ui.focus);
    fillRect(c, {0, 0}, {f.width, f.height}, colors::bg, 0);
    eventPhase(ui);
    inset(c, 24, 24, 24, 24, [&ui](const Ctx& k) {
        Ctx col = k;
        col.min = k.max;  // the column fills the window
        std::vector<Child> kids{
            rigid(header),
            gap(20),
            rigid([&ui](const Ctx& x) { return folder(ui, x); }),
            gap(16),
            rigid([&ui](const Ctx& x) { return state(ui, x); }),
            gap(20),
            rigid(text(colors::muted, TextSize::S13, changesTitle(ui))),
            gap(6),
            flexed(1, [&ui](const Ctx& x) { return changes(ui, x); }),
        };
        scrollIfTooTall(ui, col, kids);
        return column(col, kids);
    });
    keepFocusOrder(ui.focus);
}

bool pageFrame(UI& ui, Frame& f) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(f.width, f.height));
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    f.dl = ImGui::GetWindowDrawList();
    f.clickArrived = false;
    bool pending;
    {
        std::lock_guard<std::mutex> lk(ui.mu);
        TextLayoutCache::Frame sameFonts(textLayouts());
        layout(ui, f);
        pending = f.clickArrived || ui.eventsPending();
    }
    ImGui::End();
    return pending;
}

} // namespace velmo
