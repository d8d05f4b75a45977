// The what's-new list: the release's commits, newest first, those newer
// than the installed one marked, the installed one labelled, and any of them
// installable from its entry. Only the entries in view are laid out.
#include "imgui_compat.h"
#include "page.h"
#include "panels.h"
#include "translate.h"
#include "ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <imgui.h>

namespace velmo {

namespace {

constexpr float barStripDp = 10, barWidthDp = 6, barMinDp = 38, barSideDp = 2;

Dims entry(const Ctx& c, const Change& ch, bool isNew) {
    const std::vector<Child> cells{
        rigid(minWidth(14, text(colors::accent, TextSize::S14, isNew ? "\xE2\x80\xA2" : " "))),
        rigid(minWidth(92, text(colors::muted, TextSize::S13, ch.Date.substr(0, 10)))),
        flexed(1, textOf(isNew ? colors::fg : colors::muted, TextSize::S14, ch.Subject))};
    return inset(c, 3, 8, 3, 0, [&](const Ctx& k) { return flex(k, true, Align::Start, cells); });
}

// Lays out the list's entries from the scroll position and draws them.
class ListView {
public:
    ListView(UI& ui, const Ctx& c) : ui_(ui), c_(c), st_(ui.list) {
        const Release& r = *ui.release;
        changes_ = &r.Changes;
        n_ = ui.newCount();
        installedAt_ = r.Changes.size();
        for (size_t i = 0; ui.installed && !ui.editing && i < r.Changes.size(); ++i)
            if (!ui.cfg.Installed.empty() && r.Changes[i].Commit == ui.cfg.Installed)
                installedAt_ = i;
        width_ = std::max(0.f, c.max.x - c.px(barStripDp));
        height_ = c.max.y;
        keepHeights(ui.release);
    }

    // Measured once while the entries, width, scale and fonts stay: a frame
    // asks for the heights around the view several times over. What an entry
    // drew is kept as long, and copied where it is drawn again.
    float entryHeight(size_t i) const {
        float& h = st_.heights[i];
        if (h < 0) {
            Ctx m = c_;
            m.draw = false;
            m.min = {width_, 0};
            m.max = {width_, 1e9f};
            h = entry(m, (*changes_)[i], i < n_).size.y;
        }
        return h;
    }

    // Moves the position by dy pixels, keeping it inside the content.
    void scrollBy(float dy) {
        st_.offset += dy;
        clamp();
    }

    void clamp() {
        const size_t count = changes_->size();
        st_.first = std::min(st_.first, count ? count - 1 : 0);
        while (st_.offset < 0 && st_.first > 0)
            st_.offset += entryHeight(--st_.first);
        if (st_.offset < 0)
            st_.offset = 0;
        while (st_.first + 1 < count && st_.offset >= entryHeight(st_.first))
            st_.offset -= entryHeight(st_.first++);
        // Never scroll past the end: the last entry's bottom stays at the bottom.
        float below = -st_.offset;
        for (size_t i = st_.first; i < count && below < height_; ++i)
            below += entryHeight(i);
        if (below < height_ && (st_.first > 0 || st_.offset > 0)) {
            st_.offset -= height_ - below;
            while (st_.offset < 0 && st_.first > 0)
                st_.offset += entryHeight(--st_.first);
            st_.offset = std::max(0.f, st_.offset);
        }
    }

    void draw() {
        listFocused_ = focusStop(c_, &st_, {c_.max.x, height_});
        keyboardOnEntries_ = listFocused_ && ui_.focus.visible;
        handleInput();
        markEntriesAround();
        ImDrawList* dl = c_.f->dl;
        dl->PushClipRect(ImVec2(c_.pos.x, c_.pos.y), ImVec2(c_.pos.x + c_.max.x, c_.pos.y + height_), true);
        float y = c_.pos.y - st_.offset;
        const size_t hot = hotEntry();
        size_t last = st_.first;
        float lastHeight = 1, lastTop = y;
        for (size_t i = st_.first; i < changes_->size() && y < c_.pos.y + height_; ++i) {
            Ctx k = c_;
            k.pos = {c_.pos.x, y};
            k.min = {width_, 0};
            k.max = {width_, 1e9f};
            lastTop = y;
            const Change& ch = (*changes_)[i];
            const bool isNew = i < n_;
            lastHeight = drawKept(k, st_.parts[i], [&](const Ctx& e) { return entry(e, ch, isNew); }).size.y;
            entryExtras(i, {c_.pos.x, y}, {width_, lastHeight}, hot);
            y += lastHeight;
            last = i;
        }
        dl->PopClipRect();
        dropPartsAwayFrom(st_.first, last);
        if (keyboardOnEntries_ && enterPressed()) {
            ui_.versionEntry = st_.focused;  // as a click on its button
            ui_.versionBtn.clicks = ui_.canInstall() ? 1 : 0;
        }
        drawBar(last, (c_.pos.y + height_ - lastTop) / std::max(1.f, lastHeight), y <= c_.pos.y + height_);
    }

private:
    UI& ui_;
    const Ctx& c_;
    ListState& st_;
    const std::vector<Change>* changes_;
    size_t n_;
    size_t installedAt_;  // the installed version's entry; size(): none listed
    float width_, height_;
    bool listFocused_ = false, keyboardOnEntries_ = false;

    // The atlas only grows (characters arrive): its glyph count tells a rebuilt one.
    void keepHeights(const std::shared_ptr<const Release>& release) {
        const Release& r = *release;
        const Theme& th = c_.th();
        uint64_t glyphs = 0;
        for (const ImFont* font : th.fonts)
            glyphs = glyphs * 1000003 + uint64_t(font ? font->Glyphs.Size : 0);
        // The release is held and never changes: its entries are the same while it is.
        const std::vector<uint64_t> now{n_, bitsOf(width_), bitsOf(c_.px(100)),
                                        reinterpret_cast<uintptr_t>(th.font(TextSize::S13)),
                                        reinterpret_cast<uintptr_t>(th.font(TextSize::S14)), glyphs};
        if (st_.heightsOf != release || st_.heightsFor != now) {
            st_.heightsOf = release;
            st_.heightsFor = now;
            st_.heights.assign(r.Changes.size(), -1.f);
            st_.parts.assign(r.Changes.size(), nullptr);
        }
    }

    // What the entries drew is kept for a few screens around the view only.
    void dropPartsAwayFrom(size_t first, size_t last) {
        constexpr size_t keep = 32;
        for (size_t i = 0; i < st_.parts.size(); ++i)
            if (i + keep < first || i > last + keep)
                st_.parts[i].reset();
    }

    static uint64_t bitsOf(float f) {
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }

    static bool enterPressed() {
        return keyPressed(ImGuiKey_Enter) || keyPressed(keypadEnterKey) || keyPressed(ImGuiKey_Space);
    }

    // The one entry that offers its version: the one under the pointer, else
    // the one the keyboard is on. One at a time, as they share one click state.
    size_t hotEntry() const {
        const ImVec2 p = ImGui::GetIO().MousePos;
        // A press that has not moved yet may be on the entry's button: it stays.
        const bool scrolling = (st_.dragging && st_.dragMoved) || st_.barDragging;
        if (c_.draw && !scrolling && inside(p, c_.pos.x, c_.pos.x + width_)) {
            float y = c_.pos.y - st_.offset;
            for (size_t i = st_.first; i < changes_->size() && y < c_.pos.y + height_; ++i) {
                const float h = entryHeight(i);
                if (p.y >= y && p.y < y + h)
                    return i;
                y += h;
            }
        }
        return keyboardOnEntries_ ? st_.focused : changes_->size();
    }

    // The installed version's label, or on the hot entry its install button,
    // at the entry's right end over a backdrop of the page's colour.
    void entryExtras(size_t i, Vec pos, Vec size, size_t hot) {
        if (keyboardOnEntries_ && i == st_.focused)
            focusRing(c_, &st_, pos, size, c_.px(3), (*changes_)[i].Subject);
        Widget extra;
        if (i == hot) {
            ui_.versionEntry = i;
            // TRANSLATORS: a small button on one change of the list: installs the add-on as it was then.
            extra = smallButton(ui_.versionBtn, tr("Install this version"), ui_.canInstall());
        } else if (i == installedAt_) {
            // TRANSLATORS: a label on the change in the list that is the installed version.
            extra = text(colors::okColor, TextSize::S13, trc("list entry", "Installed"));
        } else {
            return;
        }
        Ctx m = c_;
        m.draw = false;
        m.min = {0, 0};
        m.max = size;
        const Vec want = extra(m).size;
        Ctx k = c_;
        k.pos = {pos.x + size.x - want.x - c_.px(4), pos.y + std::floor((size.y - want.y) / 2)};
        k.min = {0, 0};
        k.max = want;
        fillRect(c_, {k.pos.x - c_.px(8), pos.y}, {want.x + c_.px(12), size.y}, colors::bg, 0);
        extra(k);
    }

    // The list's stop tells a controller whether Up and Down still move inside it.
    void markEntriesAround() {
        std::vector<FocusStop>& order = ui_.focus.order;
        if (order.empty() || order.back().who != &st_)
            return;
        order.back().entryAbove = st_.focused > 0;
        order.back().entryBelow = st_.focused + 1 < changes_->size();
    }

    // With the keyboard's focus, Up and Down move over the entries, kept in view.
    void entryKeys() {
        const size_t count = changes_->size();
        if (keyPressed(ImGuiKey_DownArrow, true) && st_.focused + 1 < count)
            ++st_.focused;
        if (keyPressed(ImGuiKey_UpArrow, true) && st_.focused > 0)
            --st_.focused;
        if (keyPressed(ImGuiKey_Home))
            st_.focused = 0;
        if (keyPressed(ImGuiKey_End))
            st_.focused = count - 1;
        st_.focused = std::min(st_.focused, count - 1);
        if (st_.focused <= st_.first) {
            st_.first = st_.focused;
            st_.offset = 0;
            return;
        }
        float bottom = -st_.offset;
        for (size_t i = st_.first; i <= st_.focused; ++i)
            bottom += entryHeight(i);
        if (bottom > height_)
            scrollBy(bottom - height_);
    }

    bool inside(const ImVec2& p, float x0, float x1) const {
        return p.x >= x0 && p.x < x1 && p.y >= c_.pos.y && p.y < c_.pos.y + height_;
    }

    // The viewport as fractions of all entries, estimated from those in view.
    std::pair<float, float> viewport(size_t last, float lastVisible) const {
        const float count = static_cast<float>(changes_->size());
        float start = (st_.first + st_.offset / std::max(1.f, entryHeight(st_.first))) / count;
        float end = (last + std::min(1.f, lastVisible)) / count;
        return {std::clamp(start, 0.f, 1.f), std::clamp(end, 0.f, 1.f)};
    }

    void handleInput() {
        if (!c_.draw)
            return;
        const ImGuiIO& io = ImGui::GetIO();
        const float barX = c_.pos.x + c_.max.x - c_.px(barStripDp);
        const bool hovered = inside(io.MousePos, c_.pos.x, c_.pos.x + c_.max.x);
        if (io.MouseWheel != 0 && hovered)
            scrollBy(-io.MouseWheel * c_.px(48));
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            st_.barDragging = inside(io.MousePos, barX, c_.pos.x + c_.max.x);
            st_.dragging = !st_.barDragging && inside(io.MousePos, c_.pos.x, barX);
            st_.dragMoved = false;
            st_.lastY = io.MousePos.y;
            if (hovered)
                ui_.focus.on = &st_;  // the keys below follow a press in the list
        }
        // Keys scroll the list while it has the focus, or while the pointer is
        // over it and the editor is not taking them.
        if (keyboardOnEntries_)
            entryKeys();
        else if (ui_.focus.on == &st_ || (hovered && ui_.focus.on != &ui_.pathEd))
            scrollKeys();
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
            st_.dragging = st_.barDragging = false;
        float dy = io.MousePos.y - st_.lastY;
        st_.lastY = io.MousePos.y;
        if (st_.dragging && dy != 0) {
            scrollBy(-dy);
            st_.dragMoved = true;
        }
        if (st_.barDragging && dy != 0) {
            // Dragging the bar moves through the entries in proportion.
            float avg = 0;
            size_t k = 0;
            for (size_t i = st_.first; i < changes_->size() && k < 8; ++i, ++k)
                avg += entryHeight(i);
            avg /= std::max<size_t>(1, k);
            scrollBy(dy / std::max(1.f, height_) * changes_->size() * avg);
        }
        clamp();
    }

    void scrollKeys() {
        const float line = c_.px(24), page = std::max(line, height_ - line);
        if (keyPressed(ImGuiKey_DownArrow, true))
            scrollBy(line);
        if (keyPressed(ImGuiKey_UpArrow, true))
            scrollBy(-line);
        if (keyPressed(ImGuiKey_PageDown, true))
            scrollBy(page);
        if (keyPressed(ImGuiKey_PageUp, true))
            scrollBy(-page);
        if (keyPressed(ImGuiKey_Home)) {
            st_.first = 0;
            st_.offset = 0;
        }
        if (keyPressed(ImGuiKey_End)) {
            st_.first = changes_->size() - 1;  // clamp() brings the last entry's bottom to the bottom
            st_.offset = entryHeight(st_.first);
            clamp();
        }
    }

    void drawBar(size_t last, float lastVisible, bool allInView) {
        if (allInView && st_.first == 0 && st_.offset == 0)
            return;  // everything fits: the strip stays empty
        auto [start, end] = viewport(last, lastVisible);
        const float track = height_ - 2 * c_.px(barSideDp);
        float len = std::max(c_.px(barMinDp), (end - start) * track);
        len = std::min(len, track);
        float top = c_.pos.y + c_.px(barSideDp) + start * (track - len) / std::max(1e-6f, 1 - (end - start));
        const float x = c_.pos.x + c_.max.x - c_.px(barSideDp) - c_.px(barWidthDp);
        st_.barHovered = pointerOver({x, top}, {c_.px(barWidthDp), len});
        Color col = colors::fg;
        col.a = st_.barHovered || st_.barDragging ? 200 : 150;
        fillRect(c_, {x, top}, {c_.px(barWidthDp), len}, col, c_.px(3));
        record(c_, {Drawn::Kind::Text, "<scrollbar>", col, col, x, top, c_.px(barWidthDp), len, true, 0, {}});
    }
};

} // namespace

std::string changesTitle(const UI& ui) {
    size_t n = ui.newCount();
    if (n >= 1)
        // TRANSLATORS: the title of the list of changes; %d counts the changes newer than the
        // installed version ("yours").
        return trnf("What's new \xC2\xB7 %d change since yours", "What's new \xC2\xB7 %d changes since yours", n, {n});
    // TRANSLATORS: the title of the list of changes to the add-on.
    return tr("What's new");
}

Dims changes(UI& ui, const Ctx& c) {
    if (!ui.release || ui.release->Changes.empty())
        return {{c.min.x, 0}, 0};
    Dims d{{c.max.x, c.max.y}, 0};
    if (!c.draw || c.max.y <= 0)
        return d;
    ListView view(ui, c);
    view.clamp();
    view.draw();
    return d;
}

} // namespace velmo
