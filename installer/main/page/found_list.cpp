// The game folders found on this computer: the list of one-click choices
// under the folder panel's message line.
#include "page.h"
#include "panels.h"
#include "translate.h"
#include "ui.h"

namespace velmo {

namespace {

// One found folder: the whole row is the choice, the path in fg and the
// launcher's name in muted, on bg that turns raised under the pointer or
// with the keyboard's focus.
Widget choice(Clickable& click, const FoundGame& g, bool enabled) {
    std::string shown = displayPath(g.Folder);
    Widget content = [shown, launcher = g.Launcher](const Ctx& k) {
        return flex(k, true, Align::Baseline,
                    {flexed(1, text(colors::fg, TextSize::S14, shown)), hgap(10),
                     rigid(text(colors::muted, TextSize::S13, launcher))});
    };
    return [&click, shown, content, enabled](const Ctx& c) {
        Ctx m = c;
        m.draw = false;
        Dims d = inset(m, 7, 10, 7, 10, content);
        Vec size = clampTo(c, {c.max.x, d.size.y});
        if (!c.draw)
            return Dims{size, d.baseline};
        const bool live = enabled && !c.disabled;
        const bool focused = trackClick(click, c, size, live);
        Color fill = click.pressed || click.hovered || focused ? colors::raised : colors::bg;
        fillRect(c, c.pos, size, fill, c.px(3));
        focusRing(c, &click, c.pos, size, c.px(3), shown);
        record(c, {Drawn::Kind::Button, shown, colors::fg, fill, c.pos.x, c.pos.y, size.x, size.y, live, 14, {}});
        Ctx k = c;
        k.disabled = !live;
        inset(k, 7, 10, 7, 10, content);
        return Dims{size, d.baseline};
    };
}

} // namespace

Widget foundList(UI& ui) {
    if (ui.found.empty())
        return [](const Ctx&) { return Dims{}; };
    // TRANSLATORS: a heading over the game folders the program found on the player's computer
    // (each a choice to pick); not a verdict on the add-on.
    std::vector<Child> kids{gap(14), rigid(text(colors::muted, TextSize::S13, tr("Found on this computer"))), gap(6)};
    for (size_t i = 0; i < ui.found.size() && i < ui.foundBtns.size(); ++i) {
        if (i)
            kids.push_back(gap(4));
        kids.push_back(rigid(choice(ui.foundBtns[i], ui.found[i], !ui.busy)));
    }
    return [kids](const Ctx& c) { return column(c, kids); };
}

} // namespace velmo
