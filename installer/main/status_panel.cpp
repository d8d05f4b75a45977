// What is installed, what is newest, and the install and check buttons.
#include "panels.h"
#include "release.h"
#include "ui.h"

namespace velmo {

namespace {

// Empty text means no badge: state() then adds neither the line nor its gap, and the colour goes
// unused.
struct Badge {
    std::string text;
    Color color{};
};

// Editing counts as not installed here, whatever ui.installed says; isCurrent() and
// badgeAndLabel() apply the same rule, so text, badge and button agree.
std::string installedText(const UI& ui) {
    if (ui.editing || !ui.installed)
        return "Not installed";
    if (ui.cfg.Installed.empty())
        return "Installed (version unknown)";
    return ReleaseName(ui.cfg.File);
}

// A known release wins over a running check or a fetch error, so its name stays up through both.
// With no release and no error it reads as checking, even when no check is running.
std::string latestText(const UI& ui) {
    if (ui.release)
        return ui.release->Name();
    return !ui.checking && !ui.fetchErr.empty() ? "Unknown" : "Checking\xE2\x80\xA6";
}

// An installation without a recorded commit is never current: with a release known and no editing,
// it gets "Update available".
bool isCurrent(const UI& ui) {
    bool known = !ui.editing && ui.installed && !ui.cfg.Installed.empty();
    return known && ui.release && ui.release->Commit == ui.cfg.Installed;
}

// The badge and the install button's label, first matching case wins.
std::pair<Badge, std::string> badgeAndLabel(const UI& ui) {
    // Must come first: without a release there is nothing to compare with, so even an existing
    // installation gets "Install".
    if (!ui.release)
        return {{}, "Install"};
    if (isCurrent(ui))
        return {{"Up to date", colors::okColor}, "Reinstall"};
    if (!ui.editing && ui.installed)
        return {{"Update available", colors::accent}, "Update"};
    return {{}, "Install"};
}

// Only the title's pointer is captured, so it must outlive the widget, as a literal does; the
// value is moved in.
Widget labelledLine(const char* title, std::string value) {
    return [title, value = std::move(value)](const Ctx& c) {
        return row(c, {rigid(minWidth(80, text(colors::muted, TextSize::S14, title))),
                       flexed(1, text(colors::fg, TextSize::S14, value))});
    };
}

} // namespace

Dims state(UI& ui, const Ctx& c) {
    auto [badge, label] = badgeAndLabel(ui);
    std::vector<Child> kids{
        rigid(labelledLine("Installed", installedText(ui))),
        gap(4),
        rigid(labelledLine("Latest", latestText(ui))),
    };
    if (!badge.text.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(text(badge.color, TextSize::S14, badge.text)));
    }
    // Hidden during a new check, so an old error doesn't stand beside it.
    if (!ui.checking && !ui.fetchErr.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(text(colors::errColor, TextSize::S13, ui.fetchErr)));
    }
    kids.push_back(gap(14));
    Widget installButton = button(ui.installBtn, label, label != "Reinstall", ui.canInstall());
    Widget checkButton = button(ui.checkBtn, "Check for updates", false, !ui.checking && !ui.busy);
    kids.push_back(rigid([=](const Ctx& k) { return row(k, {rigid(installButton), hgap(8), rigid(checkButton)}); }));
    if (!ui.status.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(text(colors::okColor, TextSize::S13, ui.status)));
    }
    if (!ui.err.empty()) {
        kids.push_back(gap(10));
        kids.push_back(rigid(text(colors::errColor, TextSize::S13, ui.err)));
    }
    // The callback refers to the local kids, so it must not be run after state() returns.
    return panel(c, [&kids](const Ctx& k) { return column(k, kids); });
}

} // namespace velmo
