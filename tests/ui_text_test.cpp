// Labels: where lines break, selecting and copying messages, and the page
// at the window's minimum size.
#include "amount.h"
#include "error.h"
#include "harness.h"
#include "language_guard.h"
#include "translate.h"

#include <cerrno>
#include <cfloat>
#include <gtest/gtest.h>
#include <imgui.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

// Measures s as it would be drawn without wrapping: FLT_MAX sets no limit on the width, and a wrap
// width of 0 turns wrapping off. The result is in pixels at the theme's scale, so it can be
// compared with drawn sizes.
float widthOf(const Harness& h, TextSize size, const std::string& s) {
    return h.theme.font(size)->CalcTextSizeA(h.theme.textPx(size), FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

const std::string dot = "\xC2\xB7";

} // namespace

// Each case gives its line width as a sample text, not as a number of pixels, so the expected
// breaks follow the font's own measurements.
TEST(Wrapping, BreaksBetweenWordsAndLongPathsAfterASlash) {
    struct Case {
        const char* name;
        std::string text;
        std::string lineAsWideAs;  // the line's width: this text's, plus one pixel
        std::vector<std::string> lines;
    };
    const std::string path = "~/Games/my.wow.install/_classic_beta_/Interface/AddOns";
    // At a width of 25 characters the 60 break into 25, 25 and 10, which is why the last expected
    // line is substr(50).
    const std::string xs(60, 'x');
    const Case cases[] = {
        {"a path that fits a line of its own keeps its dots", "Velmo UI goes into " + path, path,
         {"Velmo UI goes into", path}},
        {"a path wider than the line breaks after its last slash that fits", "Velmo UI goes into " + path,
         "~/Games/my.wow.install/_classic_beta_/Inter",
         {"Velmo UI goes into", "~/Games/my.wow.install/_classic_beta_/", "Interface/AddOns"}},
        {"words after a broken path go on its last line",
         "/home/ann/Games/World_of_Warcraft/_classic_beta_ is not a folder", "/home/ann/Games/World_of_Warcraft/_cl",
         {"/home/ann/Games/World_of_Warcraft/", "_classic_beta_ is not a folder"}},
        {"a host name moves whole to the next line", "Can't reach gitlab.example.com", "Can't reach gitlab.exam",
         {"Can't reach", "gitlab.example.com"}},
        {"a sentence wraps between words",
         "Installed 2025-03-19 " + dot + " ccccccc. Restart the game, or type /reload if it's running.",
         "Installed 2025-03-19 " + dot + " ccccccc. Restart the",
         {"Installed 2025-03-19 " + dot + " ccccccc. Restart the", "game, or type /reload if it's running."}},
        {"a word without a slash breaks between characters", "Couldn't install: " + xs, std::string(25, 'x'),
         {"Couldn't install:", xs.substr(0, 25), xs.substr(25, 25), xs.substr(50)}},
        {"line breaks in the text stay", "first line\nsecond", "first line and more", {"first line", "second"}},
        {"narrower than one character: one per line", "ab", "", {"a", "b"}},
    };
    Harness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra pixel is slack, so that a line exactly as wide as the sample still fits. An
        // empty sample leaves a width of 1, narrower than a character, which gives the case with
        // one character per line.
        const float width = widthOf(h, TextSize::S13, c.lineAsWideAs) + 1;
        Widget w = text(colors::fg, TextSize::S13, c.text);
        // The widget is called once directly, with a frame that holds only the theme, and then
        // drawn through the harness. The 1e6 leaves the height practically unlimited, so only the
        // width decides the breaks.
        Frame measureOnly;
        measureOnly.th = &h.theme;
        Dims measured = w(Ctx{&measureOnly, {0, 0}, {0, 0}, {width, 1e6f}, false, false});
        const std::vector<Drawn>& drawn = h.frameWith(w, width);
        // The whole text has to arrive as one drawn item, however many lines it takes; drawn[0]
        // below relies on it.
        ASSERT_EQ(drawn.size(), 1u);
        const Drawn& d = drawn[0];
        EXPECT_EQ(d.lines, c.lines);
        for (const std::string& line : d.lines) {
            if (line.size() > 1) {  // a single character is drawn even where it does not fit
                EXPECT_LE(widthOf(h, TextSize::S13, line), width) << line;
            }
        }
        // Measuring and drawing agree on the lines.
        EXPECT_EQ(measured.size.y, h.theme.textPx(TextSize::S13) * static_cast<float>(d.lines.size()));
        EXPECT_EQ(measured.size.y, d.h);
        EXPECT_EQ(measured.size.x, d.w);
    }
}

namespace {

// A page with all four selectable messages: the folder line, the fetch
// message, the status line and the error line.
struct Messages {
    // Initializers here are positional, so this order is the one that messages,
    // messagesInLanguage() and longOnes follow.
    std::string folder, fetch, status, err;
};

// Draws one frame before returning, so callers can look up the messages at once. The harness goes
// on drawing this UI without owning it, so the caller has to hold the returned pointer for as long
// as it uses h.
std::unique_ptr<UI> pageWith(Harness& h, const Messages& m) {
    auto ui = h.bareUI();
    ui->editing = true;
    ui->cfg = {"/g/AddOns", "", ""};
    ui->pathErr = m.folder;
    ui->fetchErr = m.fetch;
    ui->status = m.status;
    ui->err = m.err;
    h.frame();
    return ui;
}

// The marker goes on the clipboard first, so a Ctrl+C that does nothing is told apart from one
// that copies, and text left by an earlier copy can't pass for a new one.
std::string copied(Harness& h) {
    ImGui::SetClipboardText("<nothing copied>");
    h.press(ImGuiKey_C, true);
    return ImGui::GetClipboardText();
}

// The error is long enough to wrap and starts with "Couldn't"; the tests of line breaks and double
// clicks depend on both.
const Messages messages{
    "That isn't a WoW folder. Pick the game folder (_classic_beta_) or its Interface/AddOns.",
    "Can't reach gitlab.example.com: Could not resolve host: gitlab.example.com",
    "Downloading 2025-03-19 \xC2\xB7 ccccccc\xE2\x80\xA6",
    "Couldn't install: couldn't write to the AddOns folder: open /home/ann/Games/World of Warcraft/_classic_beta_/"
    "Interface/AddOns/VelmoUI.staging/VelmoUI.toc: Permission denied",
};

} // namespace

TEST(SelectableMessages, DragAndCtrlCCopiesWhatWasSelected) {
    struct Case {
        const char* name;
        std::string message;
        Color color;
    };
    const Case cases[] = {
        {"the folder panel's message line", messages.folder, colors::errColor},
        {"the fetch message", messages.fetch, colors::errColor},
        {"the status line", messages.status, colors::okColor},
        {"the error line", messages.err, colors::errColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto ui = pageWith(h, messages);
        // A copy, because the frames drawn by the drags below replace the harness's list of drawn
        // items.
        const Drawn d = *h.find(c.message);
        EXPECT_EQ(d.color, c.color);  // drawn as before: same colour and size
        EXPECT_EQ(d.sizeSp, 13);
        // Half a line's height aims at the middle of a line. With 13 px lines, a message of three
        // lines at y 100 is 39 px high: the first line is hit at 106.5 and the last at 132.5.
        const float line = h.theme.textPx(TextSize::S13);

        // From the first character to past the end of the last line: all of it.
        h.drag(d.x + 1, d.y + line / 2, d.x + d.w - 1, d.y + d.h - line / 2);
        // Equality with the original message also shows that wrapping adds no line breaks to the
        // copied text.
        EXPECT_EQ(copied(h), c.message);
        EXPECT_EQ(h.primary, c.message);

        // Backwards over the first line: just that line.
        h.drag(d.x + d.w - 1, d.y + line / 2, d.x, d.y + line / 2);
        EXPECT_EQ(copied(h), d.lines[0]);

        // A click elsewhere ends the selection; Ctrl+C then copies nothing.
        h.moveTo(d.x + 2, d.y - 4);
        // Press and release each get a frame of their own: ImGui reads the button's state once per
        // frame, so setting and clearing it between two frames would be no click at all.
        ImGui::GetIO().MouseDown[0] = true;
        h.frame();
        ImGui::GetIO().MouseDown[0] = false;
        h.frame();
        EXPECT_EQ(copied(h), "<nothing copied>");
    }
}

TEST(SelectableMessages, AcrossLineBreaksAndWords) {
    Harness h;
    auto ui = pageWith(h, messages);
    const Drawn d = *h.find(messages.err);
    // Guards lines[1] and the drag to one and a half lines down, which both need a second line.
    ASSERT_GE(d.lines.size(), 2u);
    const float line = h.theme.textPx(TextSize::S13);

    // From the start into the second line: the space at the break comes along.
    h.drag(d.x, d.y + line / 2, d.x + 1, d.y + line * 1.5f);
    // The offset of the second line in the message includes the space that wrapping left out of
    // d.lines. If "Can't reach gitlab.example.com" broke before the host, find would give 12 and
    // the expected text would be "Can't reach " with its space.
    EXPECT_EQ(copied(h), messages.err.substr(0, messages.err.find(d.lines[1])));

    // A double click takes the word under the pointer.
    for (int i = 0; i < 30; ++i)
        h.frame();  // half a second: the drag's press is no longer part of it
    for (int i = 0; i < 2; ++i) {
        h.moveTo(d.x + 3, d.y + line / 2);
        ImGui::GetIO().MouseDown[0] = true;
        h.frame();
        ImGui::GetIO().MouseDown[0] = false;
        h.frame();
    }
    // The apostrophe counts as part of the word; otherwise only "Couldn" would be selected.
    EXPECT_EQ(copied(h), "Couldn't");
    EXPECT_EQ(h.primary, "Couldn't");

    // A message that changes under its selection drops the selection.
    h.drag(d.x + 1, d.y + line / 2, d.x + d.w - 1, d.y + d.h - line / 2);
    ui->err = "Couldn't install: something else";
    h.frame();
    EXPECT_EQ(copied(h), "<nothing copied>");
}

TEST(SelectableMessages, TheEditorKeepsItsOwnCopy) {
    Harness h;
    auto ui = pageWith(h, messages);
    ui->pathEd.text = "/some/typed/path";
    h.frame();
    h.clickEditor();
    h.press(ImGuiKey_A, true);
    // Set directly, without the pointer, so the editor keeps its focus and what Ctrl+A selected.
    // Both selections then exist when Ctrl+C arrives, and the editor's has to win.
    ui->selection = {"err", messages.err, 0, 3, false};  // a message selected while the editor has the keyboard
    h.frame();
    EXPECT_EQ(copied(h), "/some/typed/path");
}

namespace {

// The texts and buttons of the folder and status panels, each with whether
// it lies wholly inside the window.
std::vector<std::pair<std::string, bool>> panelItems(const Harness& h, float bottom) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Drawn& d : h.drawn()) {
        // rfind with position 0 tests for a prefix. The heading can go on after these words, as in
        // "What's new · 2 changes since yours", so equality would miss it.
        if (d.text.rfind(tr("What's new"), 0) == 0)
            break;  // the panels end here
        if (d.text == "Velmo UI" || d.text.rfind("Installer ", 0) == 0)
            continue;  // the header
        // Items out of view are listed too, marked false. With bottom at 520, a text 13 px high at
        // y 510 ends at 523 and counts as outside.
        out.push_back({d.text, d.y >= 0 && d.y + d.h <= bottom});
    }
    return out;
}

void expectPanelsInside(const Harness& h, float bottom) {
    auto items = panelItems(h, bottom);
    // Without a minimum count, an empty or shortened list would let the loop below pass without
    // checking much.
    EXPECT_GT(items.size(), 10u);
    for (const auto& [text, inside] : items)
        EXPECT_TRUE(inside) << text;
}

const std::string flatpakGame = "/home/ann/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/"
                                "compatdata/2805730/pfx/drive_c/Program Files (x86)/World of Warcraft/_classic_beta_";

} // namespace

namespace {

// The four messages as the program words them in the language set up.
Messages messagesInLanguage() {
    // The texts are translated during this call and stored as plain strings, so the language has
    // to be set before it.
    const std::string toc = "/home/ann/Games/World of Warcraft/_classic_beta_/Interface/AddOns/VelmoUI.staging/VelmoUI.toc";
    return {
        tr("That isn't a WoW folder. Pick the game folder (_classic_beta_) or its Interface/AddOns."),
        causedText(trf("can't reach %s", {"gitlab.example.com"}), Error("Could not resolve host: gitlab.example.com")),
        downloadingText("2025-03-19 " + dot + " ccccccc", {3'400'000, 20'100'000}),
        causedText(tr("Couldn't install"),
                   Error::caused(tr("couldn't write to the AddOns folder"), Error::sys("open", toc, EACCES))),
    };
}

} // namespace

TEST(MinimumSize, EditingWithAnErrorAndAStatusShowsEveryLineInEveryLanguage) {
    for (const std::string& lang : everyLanguage()) {
        // Comes before the messages and the harness, so both the texts and the page are made in
        // this language.
        LanguageGuard language(lang);
        const Messages m = lang == "en" ? messages : messagesInLanguage();
        if (lang != "en") {
            ASSERT_STRNE(tr("Couldn't install"), "Not installed") << "no catalogue for " << lang;
        }
        for (float scale : {1.f, 1.5f, 2.f}) {
            SCOPED_TRACE(lang + " at scale " + std::to_string(scale));
            Harness h(scale, 460, 520);
            auto ui = pageWith(h, m);
            h.settle();
            ASSERT_NE(h.find(m.err), nullptr);
            ASSERT_GE(h.text(m.err).lines.size(), 2u);
            ASSERT_NE(h.findButton(tr("Cancel")), nullptr);
            ASSERT_NE(h.findButton(tr("Check for updates")), nullptr);
            // The harness takes its size before scaling, while drawn positions are scaled: at 1.5
            // the bottom edge is at 780.
            expectPanelsInside(h, 520 * scale);
            // Comparing with an empty list makes a failure print the texts that were cut off.
            EXPECT_EQ(h.cutOff(), std::vector<std::string>{});
        }
    }
}

TEST(MinimumSize, PanelsTallerThanTheWindowScrollTheirLastLinesIntoView) {
    const Messages longOnes{
        messages.folder,
        "Can't reach gitlab.com: SSL peer certificate or SSH remote key was not OK (unable to get local issuer "
        "certificate)",
        "Downloading 2025-03-19 \xC2\xB7 ccccccc\xE2\x80\xA6",
        // A very long message: a cause that carries several deep paths.
        "Couldn't install: couldn't write to the AddOns folder: rename " + flatpakGame +
            "/Interface/AddOns/VelmoUI.staging " + flatpakGame + "/Interface/AddOns/VelmoUI (after removing " +
            flatpakGame + "/Interface/AddOns/VelmoUI.old and " + flatpakGame +
            "/Interface/AddOns/VelmoUI.staging.1, " + flatpakGame + "/Interface/AddOns/VelmoUI.staging.2): Permission denied",
    };
    Harness h(1, 460, 520);
    auto ui = pageWith(h, longOnes);
    const Drawn* err = h.find(longOnes.err);
    ASSERT_NE(err, nullptr);
    ASSERT_GT(err->y + err->h, 520);  // more than the window holds
    // The header scrolls with the page, so its y shows the scroll position; the checks below
    // compare with this value at the top.
    const float headerY = h.text("Velmo UI").y;
    auto atTop = panelItems(h, 520);
    for (int i = 0; i < 20; ++i)
        h.wheel(200, 300, -1);
    auto atEnd = panelItems(h, 520);
    // Equal counts let the loop pair items by index. Each must be wholly inside at the top or at
    // the end of the scroll, so one higher than 520 could not pass.
    ASSERT_EQ(atTop.size(), atEnd.size());
    for (size_t i = 0; i < atTop.size(); ++i)
        EXPECT_TRUE(atTop[i].second || atEnd[i].second) << atTop[i].first << " is never in view";
    // Looked up again, since the earlier pointer refers to the drawing from before the scroll.
    err = h.find(longOnes.err);
    EXPECT_LE(err->y + err->h, 520 - 24);
    EXPECT_LT(h.text("Velmo UI").y, headerY);
    for (int i = 0; i < 20; ++i)
        h.wheel(200, 300, 1);
    EXPECT_EQ(h.text("Velmo UI").y, headerY);

    // Room enough again: the page is back at its top.
    h.wheel(200, 300, -1);
    // The page is one wheel step down when its content shrinks. With nothing left to scroll, the
    // offset has to return to zero without another wheel event.
    ui->err = "Couldn't install: short";
    h.frame();
    EXPECT_EQ(h.text("Velmo UI").y, headerY);
}

TEST(PrimarySelection, MiddleClickPastesIntoTheEditorAtThePointer) {
    struct Case {
        const char* name;
        std::string before, primary, after;
    };
    const Case cases[] = {
        {"into the empty editor, a line break becoming a space", "", "/no/such/folder\n", "/no/such/folder "},
        {"at the end of what was typed", "/no/such", "/folder", "/no/such/folder"},
        {"nothing to paste", "/no/such", "", "/no/such"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto ui = h.bareUI();
        ui->editing = true;
        ui->pathEd.text = c.before;
        h.frame();
        h.primary = c.primary;
        const Drawn* ed = nullptr;
        for (const Drawn& d : h.drawn())
            if (d.kind == Drawn::Kind::Editor)
                ed = &d;
        ASSERT_NE(ed, nullptr);
        // Four pixels inside the right edge lies beyond these short texts, so the paste lands at
        // their end: "/no/such" and "/folder" join into "/no/such/folder".
        h.moveTo(ed->x + ed->w - 4, ed->y + ed->h / 2);
        ImGui::GetIO().MouseDown[ImGuiMouseButton_Middle] = true;
        h.frame();
        ImGui::GetIO().MouseDown[ImGuiMouseButton_Middle] = false;
        h.frame();
        h.frame();  // the change event is taken in the next event phase
        EXPECT_EQ(ui->pathEd.text, c.after);
        // An empty primary selection changes nothing, so no validation runs and "/no/such" stays
        // without a message, although a paste that left a missing folder would bring one up.
        EXPECT_EQ(ui->pathErr, c.primary.empty() ? "" : "That folder doesn't exist.");  // validated after a paste
    }
}
