/*
 * Lays out and draws the toolkit's elements as functions that take constraints and return a size
 * with a baseline. Containers first run their children with draw off to learn their sizes, then
 * run them again at final positions with draw on, so a widget must give the same size both times
 * and act on input only while drawing. Shapes and text go to the frame's ImGui draw list, while
 * focus stops, newly needed characters, arrived clicks and test records collect in the same Frame.
 * State that must outlast a frame, such as clicks, selections and kept drawings, belongs to the
 * caller and is held here by reference.
 */
#include "widgets.h"

#include "imgui_compat.h"
#include "text_layout.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <imgui.h>
#include <imgui_internal.h>
#include <span>

namespace velmo {

namespace {

// With h true the main axis is x and the cross axis y, otherwise the reverse, so flex has one body
// for rows and columns. The non-const overloads return references and can be assigned to.
float& mainOf(Vec& v, bool h) { return h ? v.x : v.y; }
float& crossOf(Vec& v, bool h) { return h ? v.y : v.x; }
float mainOf(const Vec& v, bool h) { return h ? v.x : v.y; }
float crossOf(const Vec& v, bool h) { return h ? v.y : v.x; }

// Blends each channel from a towards b by t, from 0 to 1, and rounds to nearest by adding a half
// before the cast: 0 towards 255 by 0.125 gives 31.875, stored as 32. Alpha is taken from a alone,
// so b's alpha has no effect.
Color mix(Color a, Color b, float t) {
    auto m = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x + (y - x) * t + 0.5f); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), a.a};
}

} // namespace

void record(const Ctx& c, Drawn d) {
    if (c.draw && c.f->trace)
        c.f->trace->push_back(std::move(d));
}

bool pointerOver(Vec pos, Vec size) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    // The left and top edges count as inside and the right and bottom ones don't, so of two boxes
    // that touch just one has the pointer.
    return p.x >= pos.x && p.x < pos.x + size.x && p.y >= pos.y && p.y < pos.y + size.y;
}

Vec clampTo(const Ctx& c, Vec v) {
    // std::clamp needs its upper bound to be no less than its lower one. Raising the maximum to
    // the minimum ensures that, and makes the minimum win when the two conflict.
    return {std::clamp(v.x, c.min.x, std::max(c.min.x, c.max.x)), std::clamp(v.y, c.min.y, std::max(c.min.y, c.max.y))};
}

void fillRect(const Ctx& c, Vec pos, Vec size, Color color, float radiusPx) {
    if (!c.draw || size.x <= 0 || size.y <= 0)
        return;
    c.f->dl->AddRectFilled(ImVec2(pos.x, pos.y), ImVec2(pos.x + size.x, pos.y + size.y), color.packed(), radiusPx);
}

bool focusStop(const Ctx& c, const void* who, Vec size, bool editor) {
    Focus* f = c.f->focus;
    // Measuring passes register nothing, otherwise an element measured and then drawn would be in
    // the order twice.
    if (!c.draw || !f)
        return false;
    f->order.push_back({who, c.pos.y, c.pos.y + size.y, editor});
    return f->on == who;
}

void focusRing(const Ctx& c, const void* who, Vec pos, Vec size, float radiusPx, const std::string& name) {
    const Focus* f = c.f->focus;
    if (!c.draw || !f || !f->visible || f->on != who)
        return;
    // A 2 dp accent stroke around the element, clear of its edge and of its fill.
    const float w = c.px(2), out = c.px(2);
    // The box grows by out on each side, hence twice out in its size. The corner radius below
    // grows by the same amount, so the ring's corners run parallel to the element's.
    Vec p{pos.x - out, pos.y - out}, s{size.x + 2 * out, size.y + 2 * out};
    c.f->dl->AddRect(ImVec2(p.x, p.y), ImVec2(p.x + s.x, p.y + s.y), colors::accent.packed(), radiusPx + out, 0, w);
    record(c, {Drawn::Kind::Ring, name, colors::accent, {}, p.x, p.y, s.x, s.y, true, 0, {}});
}

bool keyPressed(int imguiKey, bool repeat) { return imguiKeyPressed(imguiKey, repeat); }

// Places the children in three steps: rigid ones are measured first, weighted ones then share what
// is left, and when drawing each child runs again with the constraints it was measured with. Each
// child is measured exactly once per call, in one of the first two loops.
Dims flex(const Ctx& c, bool h, Align align, const std::vector<Child>& kids) {
    const float mainMax = mainOf(c.max, h);
    const float crossMin = crossOf(c.min, h), crossMax = crossOf(c.max, h);
    // Rows and columns rarely hold more than a few children: their sizes kept on the stack.
    constexpr size_t onStack = 8;
    const bool onHeap = kids.size() > onStack;
    std::array<Dims, onStack> dimsHere{};
    std::array<Ctx, onStack> ctxsHere{};
    std::vector<Dims> dimsHeap(onHeap ? kids.size() : 0);
    std::vector<Ctx> ctxsHeap(onHeap ? kids.size() : 0, c);
    // The spans cover exactly one slot per child wherever the storage lies, so the code below
    // needn't know which one is in use. Unused stack slots must stay out, as the loops over dims
    // would count them.
    const std::span<Dims> dims = onHeap ? std::span<Dims>(dimsHeap) : std::span<Dims>(dimsHere).first(kids.size());
    const std::span<Ctx> ctxs = onHeap ? std::span<Ctx>(ctxsHeap) : std::span<Ctx>(ctxsHere).first(kids.size());
    float used = 0, totalWeight = 0;
    // Measures child i between lo and hi on the main axis and keeps both the context and the
    // result. The drawing loop reuses that context, so a label breaks its lines as it did when
    // measured.
    auto measure = [&](size_t i, float lo, float hi) {
        Ctx k = c;
        k.draw = false;
        mainOf(k.min, h) = lo;
        mainOf(k.max, h) = hi;
        crossOf(k.min, h) = crossMin;
        crossOf(k.max, h) = crossMax;
        ctxs[i] = k;
        dims[i] = kids[i].w(k);
    };
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].weight > 0) {
            totalWeight += kids[i].weight;
            continue;
        }
        // Rigid children are served in order, each offered only what the earlier ones left, never
        // less than 0. An early wide child can therefore squeeze the later ones.
        measure(i, 0, std::max(0.f, mainMax - used));
        used += mainOf(dims[i].size, h);
    }
    const float rest = std::max(0.f, mainMax - used);
    float shared = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].weight <= 0)
            continue;
        // Floored to whole pixels, so the shares never add up to more than rest: 100 pixels among
        // three children of weight 1 give 33 each, and one pixel stays over. The division is
        // reached only when some weight is positive, so totalWeight isn't 0.
        float share = std::floor(rest * kids[i].weight / totalWeight);
        // The same value as minimum and maximum asks the child to fill its share exactly.
        measure(i, share, share);
        shared += mainOf(dims[i].size, h);
    }
    float cross = crossMin, baseline = 0;
    for (const Dims& d : dims) {
        cross = std::max(cross, crossOf(d.size, h));
        baseline = std::max(baseline, d.baseline);
    }
    if (align == Align::Baseline) {  // the tallest extent below and above the shared baseline
        float below = 0;
        for (const Dims& d : dims)
            below = std::max(below, crossOf(d.size, h) - d.baseline);
        // Lining up baselines can need more room than the tallest child. Sizes 20 and 30 with
        // baselines 15 and 10 give a baseline of 15 and 20 below it, so 35 in all; the second
        // child is then moved down by 5 and ends at 35.
        cross = std::max(cross, baseline + below);
    }
    // The maximum is applied last, so it wins over both the children's sizes and the minimum.
    cross = std::min(cross, crossMax);
    if (c.draw) {
        float at = 0;
        for (size_t i = 0; i < kids.size(); ++i) {
            Ctx k = ctxs[i];
            k.draw = true;
            float off = 0;
            if (align == Align::Middle)
                off = std::floor((cross - crossOf(dims[i].size, h)) / 2);
            else if (align == Align::Baseline)
                off = baseline - dims[i].baseline;
            k.pos = c.pos;
            mainOf(k.pos, h) += at;
            crossOf(k.pos, h) += off;
            kids[i].w(k);
            // Advances by the measured size; what the drawing call returns is ignored.
            at += mainOf(dims[i].size, h);
        }
    }
    Dims out;
    mainOf(out.size, h) = std::max(used + shared, mainOf(c.min, h));
    crossOf(out.size, h) = cross;
    // A row reports the deepest baseline among its children. A column reports its first child's,
    // which starts at the column's top, or 0 when it is empty.
    out.baseline = h ? baseline : (dims.empty() ? 0 : dims[0].baseline);
    return out;
}

Dims inset(const Ctx& c, float top, float right, float bottom, float left, const Widget& w) {
    const float t = c.px(top), r = c.px(right), b = c.px(bottom), l = c.px(left);
    Ctx k = c;
    k.pos = {c.pos.x + l, c.pos.y + t};
    // The padding is taken off both constraints, stopping at 0, and added back to the returned
    // size. With 14 pixels on each side, a maximum of 100 leaves the content 72.
    k.min = {std::max(0.f, c.min.x - l - r), std::max(0.f, c.min.y - t - b)};
    k.max = {std::max(0.f, c.max.x - l - r), std::max(0.f, c.max.y - t - b)};
    Dims d = w(k);
    return {{d.size.x + l + r, d.size.y + t + b}, d.baseline + t};
}

namespace {

bool insideClip(const ImDrawList& dl, Vec pos, Vec size) {
    const ImVec2 lo = dl.GetClipRectMin(), hi = dl.GetClipRectMax();
    return pos.x >= lo.x && pos.y >= lo.y && pos.x + size.x <= hi.x && pos.y + size.y <= hi.y;
}

// Compares only the parts after the point, so 10.25 and 42.25 match and the move between them is a
// whole number of pixels. The test is exact; a near miss merely means drawing afresh.
bool sameFractions(Vec a, Vec b) {
    return a.x - std::floor(a.x) == b.x - std::floor(b.x) && a.y - std::floor(a.y) == b.y - std::floor(b.y);
}

void copyPart(const Ctx& c, const DrawnPart& part) {
    ImDrawList& dl = *c.f->dl;
    const float dx = c.pos.x - part.at.x, dy = c.pos.y - part.at.y;
    // Reserves room for exactly the counts written below. ImGui moves its write pointers' targets
    // here but leaves the current vertex index to the caller, which is why that is advanced after
    // the loops.
    dl.PrimReserve(int(part.idx.size()), int(part.verts.size()));
    const auto base = ImDrawIdx(dl._VtxCurrentIdx);  // after the reserve, which may begin a command
    for (const ImDrawVert& v : part.verts)
        *dl._VtxWritePtr++ = {ImVec2(v.pos.x + dx, v.pos.y + dy), v.uv, v.col};
    // Kept indices start at 0 and are shifted to where the vertices land now: 0, 1, 2 with a base
    // of 1000 become 1000, 1001, 1002.
    for (ImDrawIdx i : part.idx)
        *dl._IdxWritePtr++ = ImDrawIdx(base + i);
    dl._VtxCurrentIdx += unsigned(part.verts.size());
    // The kept records are copied and moved by the same offset, so a test reads the same page
    // whether the part was drawn or copied.
    if (part.traced && c.f->trace)
        for (Drawn d : part.records) {
            d.x += dx;
            d.y += dy;
            c.f->trace->push_back(std::move(d));
        }
}

} // namespace

// A copy doesn't run w at all, so clicks, focus stops and missing characters inside it go
// unhandled in that frame. Only position, clip, disabled state and tracing are compared here; when
// the content, constraints or look change, the caller must reset part.
Dims drawKept(const Ctx& c, std::shared_ptr<DrawnPart>& part, const Widget& w) {
    if (!c.draw)
        return w(c);
    ImDrawList& dl = *c.f->dl;
    const bool traced = c.f->trace != nullptr;
    if (part && part->traced == traced && part->disabled == c.disabled && sameFractions(part->at, c.pos) &&
        insideClip(dl, c.pos, part->size)) {
        copyPart(c, *part);
        return {part->size, part->baseline};
    }
    // Dropped before drawing, so the early return below leaves part empty and the next frame tries
    // again.
    part.reset();
    // These marks are taken before w runs, as everything the draw list and the trace gain after
    // them is what w drew.
    const int cmds = dl.CmdBuffer.Size;
    const unsigned vtxOffset = dl.CmdBuffer.back().VtxOffset, base = dl._VtxCurrentIdx;
    const int vtx0 = dl.VtxBuffer.Size, idx0 = dl.IdxBuffer.Size;
    const size_t rec0 = traced ? c.f->trace->size() : 0;
    const Dims d = w(c);
    // A new command or vertex offset would leave the indices without one common base. The clip is
    // tested only now because the size isn't known until w has run.
    if (dl.CmdBuffer.Size != cmds || dl.CmdBuffer.back().VtxOffset != vtxOffset || !insideClip(dl, c.pos, d.size))
        return d;  // a command of its own, or cut by the clip: drawn each time
    auto kept = std::make_shared<DrawnPart>();
    kept->at = c.pos;
    kept->size = d.size;
    kept->baseline = d.baseline;
    kept->disabled = c.disabled;
    kept->traced = traced;
    kept->verts.assign(dl.VtxBuffer.Data + vtx0, dl.VtxBuffer.Data + dl.VtxBuffer.Size);
    kept->idx.reserve(size_t(dl.IdxBuffer.Size - idx0));
    // Indices are stored relative to the first vertex of the part: with a base of 400, 400 and 401
    // become 0 and 1.
    for (int i = idx0; i < dl.IdxBuffer.Size; ++i)
        kept->idx.push_back(ImDrawIdx(dl.IdxBuffer[i] - base));
    if (traced)
        kept->records.assign(c.f->trace->begin() + long(rec0), c.f->trace->end());
    part = std::move(kept);
    return d;
}

Child gap(float dp) {
    // The space is dp in both directions, so it works in rows and columns alike, but in a row it
    // can also set the height. The horizontal one below has no height and leaves the row's alone.
    return rigid([dp](const Ctx& c) { return Dims{{c.px(dp), c.px(dp)}, 0}; });
}

Child hgap(float dp) {
    return rigid([dp](const Ctx& c) { return Dims{{c.px(dp), 0}, 0}; });
}

namespace {

// A click on a word selects it, a third click the whole message.
void selectWord(TextSelection& sel, const std::string& s) {
    // Widens from the caret in both directions until a space or the end of the text. In "ab cd" a
    // caret at 1 selects 0 to 2; between two spaces the selection stays empty. Only spaces part
    // words, so punctuation is selected along with them.
    size_t b = sel.caret, e = sel.caret;
    while (b > 0 && s[b - 1] != ' ')
        --b;
    while (e < s.size() && s[e] != ' ')
        ++e;
    sel.anchor = b;
    sel.caret = e;
}

bool ctrlC() { return ImGui::GetIO().KeyCtrl && keyPressed(ImGuiKey_C); }

// While an ImGui text field is active, Ctrl+C belongs to it, and a label's selection must not
// overwrite what it copies.
bool editorHasKeyboard() {
    ImGuiID active = ImGui::GetActiveID();
    return active != 0 && ImGui::GetInputTextState(active) != nullptr;
}

// The pointer selects within one message at a time; Ctrl+C copies it.
void trackSelection(const Ctx& c, TextSelection& sel, const std::string& id, const std::string& s,
                    const TextLayout& t, const ImFont* font, float px, Vec size) {
    if (sel.id == id && sel.text != s)
        sel = {};  // the message changed under the selection
    const ImGuiIO& io = ImGui::GetIO();
    const bool inside = !c.disabled && pointerOver(c.pos, size);
    auto hit = [&] { return t.offsetAt(font, px, s, io.MousePos.x - c.pos.x, io.MousePos.y - c.pos.y); };
    auto offerPrimary = [&] {
        if (c.f->setPrimary && !sel.empty())
            c.f->setPrimary(sel.selected());
    };
    if (inside)
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // Each label clears only a selection of its own, while a click inside takes over from any
        // other. That makes the result the same whether the old owner or the newly clicked label
        // is handled first.
        if (!inside) {
            if (sel.id == id)
                sel = {};
        } else if (io.KeyShift && sel.id == id) {
            // Shift moves only the caret; the anchor stays, so the selection grows or shrinks from
            // where it began.
            sel.caret = hit();
            sel.dragging = true;
        } else {
            sel = {id, s, hit(), hit(), true};
            const int clicks = ImGui::GetMouseClickedCount(ImGuiMouseButton_Left);
            if (clicks == 2) {
                selectWord(sel, s);
            } else if (clicks >= 3) {
                sel.anchor = 0;
                sel.caret = s.size();
            }
            // Only a single click starts a drag. After a double or triple click the held button
            // must not pull the caret away from the word or message just selected, and as no drag
            // end follows, the primary selection is offered at once.
            sel.dragging = clicks == 1;
            if (!sel.dragging)
                offerPrimary();
        }
    } else if (sel.id == id && sel.dragging) {
        // The pointer need not be inside here, so a drag can go on beyond the label's edges.
        sel.caret = hit();
        // Looks at the button's state, not at the release event, so a drag still ends if the
        // release came in a frame where this label wasn't drawn.
        if (!io.MouseDown[ImGuiMouseButton_Left]) {
            sel.dragging = false;
            offerPrimary();
        }
    }
    if (sel.id == id && !sel.empty() && ctrlC() && !editorHasKeyboard())
        ImGui::SetClipboardText(sel.selected().c_str());
}

void fillSelection(const Ctx& c, const TextSelection& sel, const std::string& s, const TextLayout& t,
                   const ImFont* font, float px) {
    // Dragging backwards leaves the caret before the anchor, so the two are put in order first.
    const size_t lo = std::min(sel.anchor, sel.caret), hi = std::max(sel.anchor, sel.caret);
    for (size_t i = 0; i < t.lines.size(); ++i) {
        const TextLine& l = t.lines[i];
        if (hi <= l.begin || lo >= l.end)
            continue;
        float x0 = t.xOf(font, px, s, l, lo), x1 = t.xOf(font, px, s, l, hi);
        fillRect(c, {c.pos.x + x0, c.pos.y + t.lineHeight * static_cast<float>(i)}, {x1 - x0, t.lineHeight},
                 colors::selection, 0);
    }
}

// A label: its lines measured and drawn from one layout; with a selection, selectable.
Dims layoutLabel(const Ctx& c, Color color, TextSize size, const std::string& s, TextSelection* sel, const std::string& id) {
    const ImFont* font = c.th().font(size);
    const float px = c.th().textPx(size);
    const TextLayout& t = textLayouts().layout(font, px, s, c.max.x);
    // The width is cut to the maximum and then raised to the minimum. The height follows the
    // number of lines and isn't cut to the maximum, so a label can come out taller than its
    // constraint.
    Dims d{{std::max(c.min.x, std::min(t.width(), c.max.x)), std::max(c.min.y, t.height())}, font->Ascent};
    if (!c.draw)
        return d;
    c.f->need(size, s);
    if (sel) {
        // Input is handled before the fill, so a selection shows in the frame that changes it, and
        // the fill comes before the text, which stays readable on top.
        trackSelection(c, *sel, id, s, t, font, px, d.size);
        if (sel->id == id && !sel->empty())
            fillSelection(c, *sel, s, t, font, px);
    }
    for (size_t i = 0; i < t.lines.size(); ++i) {
        const TextLine& l = t.lines[i];
        c.f->dl->AddText(font, px, ImVec2(c.pos.x, c.pos.y + t.lineHeight * static_cast<float>(i)), color.packed(),
                         s.data() + l.begin, s.data() + l.end);
    }
    if (c.f->trace) {  // the text copied only for tests that read the page back
        Drawn rec{Drawn::Kind::Text, s, color, {}, c.pos.x, c.pos.y, d.size.x, d.size.y, !c.disabled, spOf(size), {}};
        for (const TextLine& l : t.lines)
            rec.lines.push_back(s.substr(l.begin, l.end - l.begin));
        record(c, std::move(rec));
    }
    return d;
}

} // namespace


Widget text(Color color, TextSize size, std::string s) {
    return [color, size, s = std::move(s)](const Ctx& c) { return layoutLabel(c, color, size, s, nullptr, {}); };
}

Widget textOf(Color color, TextSize size, const std::string& s) {
    return [color, size, &s](const Ctx& c) { return layoutLabel(c, color, size, s, nullptr, {}); };
}

Widget selectableText(TextSelection& sel, std::string id, Color color, TextSize size, std::string s) {
    // sel is captured by reference and must outlive the widget; the id and the text are the
    // widget's own.
    return [&sel, id = std::move(id), color, size, s = std::move(s)](const Ctx& c) {
        return layoutLabel(c, color, size, s, &sel, id);
    };
}

Dims panel(const Ctx& c, const Widget& content) {
    Ctx m = c;
    m.draw = false;
    // The content is measured first because the background must be drawn beneath it, yet needs its
    // size. With draw on, the content then runs a second time on top.
    Dims d = inset(m, 14, 14, 14, 14, content);
    Vec size = clampTo(c, d.size);
    fillRect(c, c.pos, size, colors::panelBg, c.px(4));
    if (c.draw)
        inset(c, 14, 14, 14, 14, content);
    return {size, d.baseline};
}

Widget minWidth(float minWidthDp, Widget w) {
    return [minWidthDp, w = std::move(w)](const Ctx& c) {
        Ctx k = c;
        // Raises the minimum but never past the maximum: 80 pixels asked for in a space of 50
        // gives 50.
        k.min.x = std::min(std::max(c.min.x, c.px(minWidthDp)), c.max.x);
        return w(k);
    };
}

// Must run once per frame for an element, and only while drawing. A second call after a release
// would set clicks back to 0 and find pressed already cleared, so the click would be lost.
bool trackClick(Clickable& click, const Ctx& c, Vec size, bool live, bool focusable) {
    click.clicks = 0;  // clicks the event phase did not take are dropped here
    if (!live) {
        // An element disabled in mid-press forgets the press, so a release after it is enabled
        // again makes no click.
        click.hovered = click.pressed = false;
        return false;
    }
    // Asked before the pointer is handled, so an element that gains the focus by this press
    // reports it from the next call on.
    const bool focused = focusable && focusStop(c, &click, size);
    const bool inside = pointerOver(c.pos, size);
    click.hovered = inside;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && inside) {
        click.pressed = true;
        if (c.f->focus)
            c.f->focus->on = &click;
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        // The press must have begun on this element too. A release elsewhere clears pressed
        // without a click, which lets the user slide off to cancel.
        if (click.pressed && inside)
            click.clicks = 1;
        click.pressed = false;
    }
    // The keyboard presses the focused element through the same click state.
    if (focused && (keyPressed(ImGuiKey_Enter) || keyPressed(keypadEnterKey) || keyPressed(ImGuiKey_Space)))
        click.clicks = 1;
    c.f->clickArrived = c.f->clickArrived || click.clicks > 0;
    return focused;
}

namespace {

// A button's look: text size and padding, and whether Tab stops on it.
struct ButtonLook {
    TextSize size;
    float padXDp, padYDp;
    bool focusable;
};

// click is captured by reference and must outlive the widget.
Widget buttonWith(Clickable& click, std::string label, bool primary, bool enabled, ButtonLook look) {
    return [&click, label = std::move(label), primary, enabled, look](const Ctx& c) {
        ImFont* font = c.th().font(look.size);
        const float px = c.th().textPx(look.size);
        ImVec2 ls = font->CalcTextSizeA(px, FLT_MAX, 0, label.data(), label.data() + label.size());
        const float padX = c.px(look.padXDp), padY = c.px(look.padYDp);
        Vec size = clampTo(c, {ls.x + 2 * padX, ls.y + 2 * padY});
        Dims d{size, padY + font->Ascent};
        // Measuring must end before trackClick, which would otherwise use up the click before the
        // drawing pass.
        if (!c.draw)
            return d;

        const bool live = enabled && !c.disabled;
        const bool focused = trackClick(click, c, size, live, look.focusable);
        Color fill = live && primary ? colors::accent : colors::raised;
        Color ink = !live ? colors::muted : primary ? colors::onAccent : colors::fg;
        Color shown = fill;
        if (!live) {
            // Disabled look: pulled toward the fill's own grey and made translucent.
            uint8_t grey = static_cast<uint8_t>((fill.r * 299 + fill.g * 587 + fill.b * 114) / 1000);
            // A blend of 0.6875 towards the grey leaves a trace of the original colour. The grey's
            // weights add up to 1000, so it stays within 0 to 255 and a fill that is already grey
            // keeps its shade.
            shown = mix(fill, {grey, grey, grey}, 176.f / 256.f);
            shown.a = static_cast<uint8_t>(fill.a * 160 / 255);
        } else if (click.hovered || click.pressed || focused) {
            // A light fill is darkened and a dark one lightened, so the change shows on either. A
            // channel of 64 in a dark fill becomes 88 on hover or focus and 112 while pressed.
            bool light = fill.r + fill.g + fill.b > 3 * 128;
            shown = mix(fill, light ? Color{0, 0, 0} : Color{255, 255, 255}, click.pressed ? 0.25f : 0.125f);
        }
        fillRect(c, c.pos, size, shown, c.px(3));
        focusRing(c, &click, c.pos, size, c.px(3), label);
        c.f->need(look.size, label);
        // Centres the label in the clamped size, not the padded one, so it stays in the middle of
        // a button stretched by its minimum.
        c.f->dl->AddText(font, px, ImVec2(c.pos.x + std::floor((size.x - ls.x) / 2), c.pos.y + std::floor((size.y - ls.y) / 2)),
                         ink.packed(), label.data(), label.data() + label.size());
        record(c, {Drawn::Kind::Button, label, ink, shown, c.pos.x, c.pos.y, size.x, size.y, live, spOf(look.size), {}});
        return d;
    };
}

} // namespace

Widget button(Clickable& click, std::string label, bool primary, bool enabled) {
    return buttonWith(click, std::move(label), primary, enabled, {TextSize::S14, 14, 9, true});
}

Widget smallButton(Clickable& click, std::string label, bool enabled) {
    return buttonWith(click, std::move(label), false, enabled, {TextSize::S13, 8, 3, false});
}

} // namespace velmo
