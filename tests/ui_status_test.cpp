// The status and what's-new panels, and the values derived from the record.
#include "amount.h"
#include "harness.h"

#include <cmath>
#include <functional>
#include <imgui.h>
#include <gtest/gtest.h>

using namespace velmo;
using namespace velmo::testing;

namespace {

// Builds a release from commit ids given newest first. The id at index 0 names the release, so the
// list must not be empty. Each entry's day counts down from 19: three ids get 2025-03-19,
// 2025-03-18 and 2025-03-17. The file name joins the first entry's date and the first seven
// characters of its id, so "ccccccc111" gives VelmoUI-2025-03-19-ccccccc.zip.
std::shared_ptr<const Release> releaseOf(std::vector<std::string> commits) {
    auto r = std::make_shared<Release>();
    for (size_t i = 0; i < commits.size(); ++i)
        r->Changes.push_back({commits[i], "2025-03-1" + std::to_string(9 - i) + "T10:00:00Z", "Subject " + commits[i]});
    r->Commit = commits[0];
    r->Date = r->Changes[0].Date;
    r->File = "VelmoUI-" + r->Date.substr(0, 10) + "-" + r->Commit.substr(0, 7) + ".zip";
    return r;
}

// Shared by several tests, which is possible because the release is const. A test that needs other
// subjects copies a release first. The ids are longer than seven characters, so a short name such
// as "ccccccc" differs from the full commit that the record holds.
const auto three = releaseOf({"ccccccc111", "bbbbbbb222", "aaaaaaa333"});

} // namespace

// Works on a plain UI with no harness and no frame: these values are computed from the fields at
// each call, so changing a field is enough to see the next result. The statements build on each
// other, and the release set early on stays in place to the end.
TEST(Derived, NewCountTargetCanInstall) {
    UI ui;
    ui.installed = true;
    ui.cfg = {"/g/AddOns", "bbbbbbb222", "f"};
    EXPECT_EQ(ui.newCount(), 0u);  // no release
    ui.release = three;
    EXPECT_EQ(ui.newCount(), 1u);
    // The count is the installed commit's position in the newest-first list: index 0 gives 0,
    // index 1 gives 1 and index 2 gives 2.
    ui.cfg.Installed = "ccccccc111";
    EXPECT_EQ(ui.newCount(), 0u);
    ui.cfg.Installed = "aaaaaaa333";
    EXPECT_EQ(ui.newCount(), 2u);
    // A commit that the list doesn't hold counts every entry as new, here 3. An empty commit,
    // tried further down, is a different case: with no version remembered there is nothing to
    // count from, and the result is 0.
    ui.cfg.Installed = "unknown";
    EXPECT_EQ(ui.newCount(), 3u);
    ui.editing = true;
    EXPECT_EQ(ui.newCount(), 0u);
    ui.editing = false;
    ui.installed = false;
    EXPECT_EQ(ui.newCount(), 0u);
    ui.installed = true;
    ui.cfg.Installed.clear();
    EXPECT_EQ(ui.newCount(), 0u);

    EXPECT_EQ(ui.target(), "/g/AddOns");
    EXPECT_TRUE(ui.canInstall());
    // While editing, the remembered folder no longer counts. The target is then the resolved
    // editor folder, still empty here, so installing is refused even though cfg holds /g/AddOns.
    ui.editing = true;  // an editor text that does not resolve
    EXPECT_EQ(ui.target(), "");
    EXPECT_FALSE(ui.canInstall());
    ui.resolved = "/other/AddOns";
    EXPECT_EQ(ui.target(), "/other/AddOns");
    EXPECT_TRUE(ui.canInstall());
    // The target is still /other/AddOns and the release is still set, so busy alone turns
    // canInstall to false.
    ui.busy = true;
    EXPECT_FALSE(ui.canInstall());
}

// One row of the table: the UI's fields first, then what the panel must draw for them. The rows
// are filled by position, so a field added or moved here has to be added or moved in each row too.
struct StatusCase {
    const char* name;
    bool editing, installed;
    std::string installedCommit;
    bool release, checking;
    std::string fetchErr;
    bool busy;
    // expected
    std::string installedText, latestText, badge;
    // Compared only when a badge is drawn, so rows with an empty badge leave it as {}.
    Color badgeColor;
    std::string label;
    // Tells whether the install button uses the accent colours or the plain raised ones. It has an
    // effect only where installEnabled is true, because a disabled button looks the same either
    // way.
    bool primary, installEnabled, checkEnabled;
};

// Draws one frame per row and compares the panel with it. Two rows are easy to misread: with no
// release and no error, "Latest" reads "Checking…" although no check is running and the check
// button is enabled; and with an unknown installed version the badge is "Update available",
// although newCount() is 0 for an empty commit.
TEST(StatusPanel, Tables) {
    const std::string relName = "2025-03-19 \xC2\xB7 ccccccc", oldName = "2025-01-01 \xC2\xB7 bbbbbbb";
    const std::string checkingText = "Checking\xE2\x80\xA6";
    const StatusCase cases[] = {
        {"first start, check running", true, false, "", false, true, "", false,
         "Not installed", checkingText, "", {}, "Install", true, false, false},
        {"no release, not checking, no error", false, true, "bbbbbbb222", false, false, "", false,
         oldName, checkingText, "", {}, "Install", true, false, true},
        {"first check failed", false, true, "bbbbbbb222", false, false, "h answered 500 Internal Server Error", false,
         oldName, "Unknown", "", {}, "Install", true, false, true},
        {"re-check failed after a success", false, true, "bbbbbbb222", true, false, "h answered 404 Not Found", false,
         oldName, relName, "Update available", colors::accent, "Update", true, true, true},
        {"up to date", false, true, "ccccccc111", true, false, "", false,
         oldName, relName, "Up to date", colors::okColor, "Reinstall", false, true, true},
        {"installed, version unknown", false, true, "", true, false, "", false,
         "Installed (version unknown)", relName, "Update available", colors::accent, "Update", true, true, true},
        {"editing hides what is installed", true, true, "ccccccc111", true, false, "", false,
         "Not installed", relName, "", {}, "Install", true, false, true},
        {"remembered folder without the add-on", false, false, "ccccccc111", true, false, "", false,
         "Not installed", relName, "", {}, "Install", true, true, true},
        {"busy", false, true, "bbbbbbb222", true, false, "", true,
         oldName, relName, "Update available", colors::accent, "Update", true, false, false},
    };
    Harness h;
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own UI, so no field set for one row carries over into the next. Only
        // the harness is shared.
        auto ui = h.bareUI();
        ui->editing = c.editing;
        ui->installed = c.installed;
        // The file name is the same in each row, whatever the commit. The "Installed" value is
        // read from it, which is why the "up to date" row has commit ccccccc111 and still expects
        // "2025-01-01 · bbbbbbb".
        ui->cfg = {"/g/AddOns", c.installedCommit, "VelmoUI-2025-01-01-bbbbbbb.zip"};
        if (c.release)
            ui->release = three;
        ui->checking = c.checking;
        ui->fetchErr = c.fetchErr;
        ui->busy = c.busy;
        h.frame();
        ASSERT_NE(h.after("Installed"), nullptr);
        EXPECT_EQ(h.valueAfter("Installed").text, c.installedText);
        EXPECT_EQ(h.valueAfter("Installed").color, colors::fg);
        EXPECT_EQ(h.valueAfter("Latest").text, c.latestText);
        // Both badge texts are looked for in each row, so a wrong badge fails as well as a missing
        // one. An empty c.badge equals neither text and demands that both are absent.
        for (const char* b : {"Up to date", "Update available"}) {
            const Drawn* d = h.find(b);
            EXPECT_EQ(d != nullptr, c.badge == b) << b;
            if (d) {
                EXPECT_EQ(d->color, c.badgeColor);
            }
        }
        // With no error set there is no text to look for, so err is null without a search.
        // Otherwise the line must be there unless a check is running.
        const Drawn* err = c.fetchErr.empty() ? nullptr : h.find(c.fetchErr);
        EXPECT_EQ(err != nullptr, !c.fetchErr.empty() && !c.checking);
        if (err) {
            EXPECT_EQ(err->color, colors::errColor);
        }
        const Drawn* btn = h.findButton(c.label);
        ASSERT_NE(btn, nullptr) << c.label;
        EXPECT_EQ(btn->enabled, c.installEnabled);
        // Disabled wins over primary: the "busy" row is primary, yet it expects the disabled fill
        // and muted ink. The accent or raised colours are looked at only for an enabled button.
        Color wantFill = !c.installEnabled ? looks::disabledFill : c.primary ? colors::accent : colors::raised;
        Color wantInk = !c.installEnabled ? colors::muted : c.primary ? colors::onAccent : colors::fg;
        EXPECT_EQ(btn->fill, wantFill);
        EXPECT_EQ(btn->color, wantInk);
        const Drawn* checkBtn = h.findButton("Check for updates");
        ASSERT_NE(checkBtn, nullptr);
        EXPECT_EQ(checkBtn->enabled, c.checkEnabled);
        EXPECT_EQ(checkBtn->color, c.checkEnabled ? colors::fg : colors::muted);
    }
}

// Compares two frames of the same page, without and with messages. The button's position is kept
// as a number from the first frame, to show that the messages are placed below the buttons and
// push down only what follows.
TEST(StatusPanel, MessageLinesWrapAndThePanelGrows) {
    Harness h;
    auto ui = h.bareUI();
    ui->cfg = {"/g/AddOns", "x", "f"};
    h.frame();
    float before = h.button("Install").y;
    ui->status = "Installed 2025-03-19 \xC2\xB7 ccccccc. Restart the game, or type /reload if it's running.";
    // The runs of 300 and 200 letters have no spaces and are far wider than the panel, so the line
    // has to break inside a word as well as between words.
    ui->err = "Installed, but couldn't remember the folder: " + std::string(300, 'x') + " " + std::string(200, 'y');
    h.frame();
    // A message is found by its whole text even when it wraps: it is recorded as one item whose
    // height covers all its lines.
    const Drawn* status = h.find(ui->status);
    const Drawn* err = h.find(ui->err);
    ASSERT_TRUE(status && err);
    EXPECT_EQ(status->color, colors::okColor);
    EXPECT_EQ(err->color, colors::errColor);
    EXPECT_EQ(status->sizeSp, 13);
    EXPECT_GT(err->y, status->y);
    EXPECT_GT(err->h, 2.5f * status->h);  // wrapped onto several lines
    EXPECT_EQ(h.button("Install").y, before);
    EXPECT_GT(h.text("What's new").y, err->y + err->h);  // the page below moved down
}

// A megabyte is a million bytes here. 3,449,999 bytes give 3.4 and one byte more gives 3.5. The
// total is shown when it is known and at least as large as what was received: equal amounts keep
// it, while 0 or a smaller total leaves the received amount alone.
TEST(StatusPanel, DownloadAmounts) {
    LanguageGuard english("en");  // and C's decimal point, whatever the runner's locale
    const std::pair<Progress, std::string> cases[] = {
        {{0, 0}, "0.0 MB"},
        {{3'449'999, 0}, "3.4 MB"},
        {{3'450'000, 20'100'000}, "3.5 of 20.1 MB"},   // rounded to the nearest tenth
        {{20'100'000, 20'100'000}, "20.1 of 20.1 MB"},
        {{999, 1'000'000'000}, "0.0 of 1000.0 MB"},
        {{5'000'000, 4'000'000}, "5.0 MB"},  // more than announced: the total was wrong
    };
    for (const auto& [p, want] : cases)
        EXPECT_EQ(amountText(p), want) << p.received << "/" << p.total;
}

// Sets the fields of a running download by hand, without starting one. The status text and the
// amounts in got are separate inputs: the text is drawn as given, and the bar's length comes from
// got.
TEST(StatusPanel, DownloadShowsStopAndABarUnderTheStatus) {
    Harness h;
    auto ui = h.bareUI();
    ui->release = three;
    ui->cfg = {"/g/AddOns", "x", "f"};
    ui->busy = true;
    ui->downloading = true;
    ui->stopCtx = std::make_shared<Context>();
    ui->status = "Downloading x\xE2\x80\xA6 5.0 of 20.0 MB";
    ui->got = {5'000'000, 20'000'000};
    h.frame();
    const Drawn* install = h.findButton("Install");
    const Drawn* stop = h.findButton("Stop");
    const Drawn* check = h.findButton("Check for updates");
    ASSERT_TRUE(install && stop && check);
    EXPECT_FALSE(install->enabled);
    EXPECT_TRUE(stop->enabled);
    EXPECT_EQ(stop->fill, colors::raised);  // secondary
    EXPECT_EQ(stop->color, colors::fg);
    // The buttons stand in one row with gaps of 8 dp, in the order Install, Stop, Check for
    // updates. At the harness's scale of 1 a dp is a pixel, so the positions can be compared
    // exactly.
    EXPECT_EQ(stop->x, install->x + install->w + 8);
    EXPECT_EQ(check->x, stop->x + stop->w + 8);
    EXPECT_EQ(stop->y, install->y);

    // Picks out the bars in the order they were drawn: the track first, then the finished part on
    // top of it. The count is asserted before either is indexed.
    std::vector<Drawn> bars;
    for (const Drawn& d : h.drawn())
        if (d.kind == Drawn::Kind::Bar)
            bars.push_back(d);
    ASSERT_EQ(bars.size(), 2u);
    const Drawn& track = bars[0];
    const Drawn& done = bars[1];
    const Drawn* status = h.find(ui->status);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(track.color, colors::raised);
    EXPECT_EQ(done.color, colors::accent);
    EXPECT_EQ(track.h, 2);
    EXPECT_EQ(track.x, status->x);
    // 560 is the window's width, 24 the page's inset and 14 the panel's, each on both sides: 560 -
    // 48 - 28 = 484.
    EXPECT_EQ(track.w, 560 - 2 * 24 - 2 * 14);  // the panel's whole inner width
    EXPECT_EQ(track.y, status->y + status->h + 6);
    // 5 of 20 million bytes is a quarter, so the finished part is 484 / 4 = 121 wide. Rounding
    // down matters only for widths that don't divide evenly.
    EXPECT_EQ(done.w, std::floor(track.w / 4));

    // Without a known total: the amount alone, no bar. Unpacking: no Stop.
    ui->got = {5'000'000, 0};
    // busy stays true, so the install is still going on; only its download phase has ended.
    ui->downloading = false;
    h.frame();
    EXPECT_EQ(h.findButton("Stop"), nullptr);
    for (const Drawn& d : h.drawn())
        EXPECT_NE(d.kind, Drawn::Kind::Bar);
    // With Stop gone, the check button moves into its place, 8 dp right of Install.
    EXPECT_EQ(h.button("Check for updates").x, install->x + install->w + 8);
}

// The title's count and the marks on the entries must agree. Both are off while editing, when
// nothing is installed and when no commit is remembered, even if the record names an old commit.
TEST(WhatsNew, TitleAndMarks) {
    struct Case {
        const char* name;
        std::string installedCommit;
        bool editing, installed;
        std::string title;
        // How many entries from the top count as new; the rest are drawn muted.
        size_t marked;
    };
    const Case cases[] = {
        {"installed is the newest", "ccccccc111", false, true, "What's new", 0},
        {"installed is the second", "bbbbbbb222", false, true, "What's new \xC2\xB7 1 change since yours", 1},
        {"installed is the third", "aaaaaaa333", false, true, "What's new \xC2\xB7 2 changes since yours", 2},
        {"installed not in the list", "0000000", false, true, "What's new \xC2\xB7 3 changes since yours", 3},
        {"editing", "aaaaaaa333", true, true, "What's new", 0},
        {"not installed", "aaaaaaa333", false, false, "What's new", 0},
        {"no commit remembered", "", false, true, "What's new", 0},
    };
    Harness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ui = h.bareUI();
        ui->release = three;
        ui->cfg = {"/g/AddOns", c.installedCommit, "f"};
        ui->editing = c.editing;
        ui->installed = c.installed;
        h.frame();
        const Drawn* title = h.find(c.title);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->color, colors::muted);
        EXPECT_EQ(title->sizeSp, 13);
        // New entries are the first ones in the list. With marked = 1 only "Subject ccccccc111"
        // has the normal text colour, and the two older ones are muted.
        for (size_t i = 0; i < 3; ++i) {
            const Change& ch = three->Changes[i];
            const Drawn* subject = h.find(ch.Subject);
            ASSERT_NE(subject, nullptr);
            EXPECT_EQ(subject->color, i < c.marked ? colors::fg : colors::muted);
            const Drawn* date = h.find(ch.Date.substr(0, 10));
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(date->color, colors::muted);
            EXPECT_LT(date->x, subject->x);
        }
        // Counts only bullets in the accent colour, adding 1 for each match, so there has to be
        // exactly one per new entry.
        size_t dots = 0;
        for (const Drawn& d : h.drawn())
            dots += d.text == "\xE2\x80\xA2" && d.color == colors::accent;
        EXPECT_EQ(dots, c.marked);
    }
}

TEST(WhatsNew, NoReleaseDrawsOnlyTheTitle) {
    Harness h;
    auto ui = h.bareUI();
    ui->editing = true;
    h.frame();
    EXPECT_NE(h.find("What's new"), nullptr);
    // The title being the last item drawn shows that no entry and no scroll bar follow it.
    EXPECT_EQ(h.drawn().back().text, "What's new");
}

TEST(WhatsNew, LongListScrollsInItsOwnArea) {
    std::vector<std::string> ids;
    for (int i = 0; i < 100; ++i)
        ids.push_back("commit" + std::to_string(1000 + i));
    // releaseOf returns a const release, so the subjects are changed in a copy.
    auto hundred = std::make_shared<Release>(*releaseOf(ids));
    for (size_t i = 0; i < hundred->Changes.size(); i += 7)  // some subjects wrap to several lines
        hundred->Changes[i].Subject += " " + std::string(60, 'w') + " and more words to wrap around the column";
    Harness h;
    auto ui = h.bareUI();
    ui->release = hundred;
    // The ids start at commit1000, so commit1050 is at index 50 and the title must say 50 changes.
    ui->cfg = {"/g/AddOns", "commit1050", "f"};
    ui->installed = true;
    h.frame();
    const Drawn* title = h.find("What's new \xC2\xB7 50 changes since yours");
    ASSERT_NE(title, nullptr);
    const Drawn* bar = h.find("<scrollbar>");
    ASSERT_NE(bar, nullptr);
    const float top = title->y + title->h;
    // Taken before scrolling, to show later that the wheel moves the list and not the page.
    float headerY = h.text("Velmo UI").y;

    auto subjects = [&] {
        std::vector<Drawn> out;  // copies: the next frame redraws
        for (const Drawn& d : h.drawn())
            if (d.text.rfind("Subject ", 0) == 0)
                out.push_back(d);
        return out;
    };
    auto visible = subjects();
    ASSERT_GT(visible.size(), 3u);
    // The release has 100 entries, so a count below 40 shows that those out of view are skipped.
    EXPECT_LT(visible.size(), 40u);  // only the entries in view are laid out
    for (size_t i = 1; i < visible.size(); ++i)
        EXPECT_GE(visible[i].y, visible[i - 1].y + visible[i - 1].h) << "entries overlap";
    EXPECT_GE(visible[0].y, top);

    // The pointer must be inside the list for the wheel to scroll it. Negative steps go down
    // towards older entries, positive ones back up.
    h.wheel(200, 600, -3);
    h.frame();
    auto scrolled = subjects();
    EXPECT_NE(scrolled[0].text, visible[0].text);
    EXPECT_EQ(h.text("Velmo UI").y, headerY);  // the rest of the page stays
    // Copied by value, because the frames that follow replace what was drawn.
    std::string anchor = scrolled[1].text;
    float anchorY = scrolled[1].y;
    h.frame();
    h.frame();
    EXPECT_EQ(subjects()[1].text, anchor);  // steady without input
    EXPECT_EQ(subjects()[1].y, anchorY);

    // Far more steps than the list needs, so the end has to hold against further scrolling. The
    // loop after it does the same at the top.
    for (int i = 0; i < 200; ++i)
        h.wheel(200, 600, -3);
    auto end = subjects();
    EXPECT_EQ(end.back().text, hundred->Changes.back().Subject);  // the last entry reached, not passed
    for (int i = 0; i < 200; ++i)
        h.wheel(200, 600, 3);
    EXPECT_EQ(subjects()[0].text, hundred->Changes.front().Subject);
}

// The entries' heights are kept from frame to frame: a new release of as many
// entries, a narrower window and a larger scale each lay
// the entries out as a page that saw only them.
TEST(WhatsNew, KeptEntryHeightsFollowTheReleaseWidthAndScale) {
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back("commit" + std::to_string(1000 + i));
    // Both releases have 30 entries with the same commits and differ only in their subjects.
    // Heights kept by entry count or commit alone would therefore be wrong after the switch.
    const auto shortOnes = releaseOf(ids);
    auto longOnes = std::make_shared<Release>(*shortOnes);
    for (Change& c : longOnes->Changes)
        c.Subject += " with a subject long enough to wrap onto a second and a third line of the list";
    // Reduces a frame to each entry's text and vertical position, as copies that outlive the
    // harness they came from.
    auto entries = [](const Harness& h) {
        std::vector<std::pair<std::string, float>> out;
        for (const Drawn& d : h.drawn())
            if (d.text.rfind("Subject ", 0) == 0)
                out.emplace_back(d.text, d.y);
        return out;
    };
    // Scrolled to the end, where the last entry's bottom meets the list's.
    auto atEnd = [&](Harness& h) {
        // The end is where a stale height shows: the scroll position there depends on the heights
        // of the entries, so one wrong height moves the drawn ones.
        for (int i = 0; i < 60; ++i)
            h.wheel(200, 600, -3);
        h.frame();
        return entries(h);
    };
    // The reference: a new harness and UI that see a single release, width and scale, and so have
    // no older heights to reuse. Both are gone when the lambda returns.
    auto fresh = [&](std::shared_ptr<const Release> r, float widthDp, float scale) {
        Harness h(scale, widthDp);
        auto ui = h.bareUI();
        ui->release = std::move(r);
        h.frame();
        return atEnd(h);
    };
    struct Step {
        const char* what;
        std::shared_ptr<const Release> release;
        float widthDp, scale;
    };
    // Each step changes just one thing from the step before, the release or the width, so a
    // failure points to the change that was missed.
    const Step steps[] = {{"the short subjects", shortOnes, 560, 1},
                          {"a new release with long subjects", longOnes, 560, 1},
                          {"a narrower window", longOnes, 420, 1},
                          {"the short subjects again", shortOnes, 420, 1}};
    std::vector<std::vector<std::pair<std::string, float>>> expected;  // one harness at a time
    for (const Step& s : steps)
        expected.push_back(fresh(s.release, s.widthDp, s.scale));
    // Worked out before the long-lived harnesses below exist, for the same reason as the other
    // expected values.
    const auto expectedTwice = fresh(longOnes, 420, 2);
    {
        Harness h;
        auto ui = h.bareUI();
        for (size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(steps[i].what);
            // The list is still scrolled to the end of the previous step when the release or width
            // changes, so the old scroll position is carried over too.
            ui->release = steps[i].release;
            h.resize(steps[i].widthDp, 660);
            h.frame();
            const auto drawn = atEnd(h);
            ASSERT_GT(drawn.size(), 2u);
            // Exact equality of the positions is intended: the same entries laid out at the same
            // width and scale must give the same numbers.
            EXPECT_EQ(drawn, expected[i]);
        }
    }
    // At twice the scale, the long subjects after the short ones.
    Harness twice(2, 420);
    auto ui = twice.bareUI();
    // The short subjects are drawn and scrolled through first so that their heights are kept when
    // the long ones arrive.
    ui->release = shortOnes;
    twice.frame();
    atEnd(twice);
    ui->release = longOnes;
    twice.frame();
    EXPECT_EQ(atEnd(twice), expectedTwice);
}

// What the entries drew is copied where they are drawn again: each frame's
// draw lists, vertex for vertex, are those of the same frame with nothing
// kept, through wheel steps whole and in parts, drags by fractions of a
// pixel, hovers and typing, at whole and fractional scales.
TEST(WhatsNew, KeptEntriesDrawWhatAFreshFrameDraws) {
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back("commit" + std::to_string(1000 + i));
    auto release = std::make_shared<Release>(*releaseOf(ids));
    for (size_t i = 0; i < release->Changes.size(); i += 5)
        release->Changes[i].Subject += " that wraps onto a second line of the list at this width, and on";
    // ImGui's own vertex type has no equality operator, so its fields are copied into one that
    // has.
    struct Vertex {
        float x, y, u, v;
        ImU32 col;
        bool operator==(const Vertex&) const = default;
    };
    // Follows the index buffer instead of reading the vertices in storage order. A command with
    // vertex offset 100 and index 7 yields vertex 107, so two frames compare equal when they draw
    // the same triangles in the same order, even if their vertices are stored or numbered
    // differently.
    auto drawnVertices = [] {
        std::vector<Vertex> out;  // in the order drawn, whatever the indices' base
        const ImDrawData* data = ImGui::GetDrawData();
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList& l = *data->CmdLists[n];
            for (const ImDrawCmd& cmd : l.CmdBuffer)
                for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                    const ImDrawVert& v = l.VtxBuffer[int(cmd.VtxOffset + l.IdxBuffer[int(cmd.IdxOffset + e)])];
                    out.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
                }
        }
        return out;
    };
    // At 1.25 the layout's positions can fall between pixels, where a copied entry could differ
    // from a fresh one by rounding.
    for (float scale : {1.f, 1.25f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Harness h(scale);
        auto ui = h.bareUI();
        ui->release = release;
        ui->cfg = {"/g/AddOns", "commit1020", "f"};
        ui->installed = true;
        h.frame();
        const float x = 200 * scale, y = 600 * scale;
        // The steps run in this order on one UI, each from the state the last one left. "typing"
        // switches the page to editing, so the final scroll runs with the editor open.
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"a wheel step", [&] { h.wheel(x, y, -1); }},
            {"half a step", [&] { h.wheel(x, y, -0.5f); }},
            {"a third back", [&] { h.wheel(x, y, 0.33f); }},
            {"a drag by a fraction of a pixel", [&] { h.drag(x, y, x + 1, y - 7.4f); }},
            {"a hover on another entry", [&] { h.moveTo(x, y - 40 * scale); }},
            {"typing", [&] {
                 ASSERT_TRUE(h.click("Change"));
                 h.clickEditor();
                 h.type("x");
             }},
            {"many steps down", [&] { for (int i = 0; i < 9; ++i) h.wheel(x, y, -1.5f); }},
        };
        for (const auto& [what, step] : steps) {
            SCOPED_TRACE(what);
            step();
            h.frame();
            // Copying the pointers also keeps the old parts alive. A part made in the next frame
            // therefore can't reuse an old one's address, and an equal pointer really means the
            // same part was used again.
            const std::vector<std::shared_ptr<DrawnPart>> before = ui->list.parts;
            h.frame();  // nothing new: what the entries drew is copied
            const auto copied = drawnVertices();
            // Counts entries that had a part and still have the same one. Entries without one are
            // null in both lists and must not count as copied.
            size_t same = 0;
            for (size_t i = 0; i < before.size(); ++i)
                same += before[i] && before[i] == ui->list.parts[i];
            EXPECT_GT(same, 2u) << "no entry was copied: the test tests nothing";
            // Dropping the parts leaves the scroll position and the other state alone, so the next
            // frame differs only in having to draw the entries anew.
            for (auto& part : ui->list.parts)
                part.reset();
            h.frame();  // the same frame, every entry drawn afresh
            EXPECT_EQ(copied, drawnVertices());
        }
        h.waitForTasks();  // the search that "Change" started
    }
}

// Three entries fit, so no scroll bar is drawn, but the subjects must still end left of the strip
// where it would be. The bound is 560 - 24 - 10 - 8 = 518, with half a pixel allowed for rounding.
TEST(WhatsNew, ShortListHasNoBarButKeepsItsStrip) {
    Harness h;
    auto ui = h.bareUI();
    ui->release = three;
    h.frame();
    EXPECT_EQ(h.find("<scrollbar>"), nullptr);
    const Drawn* subject = h.find("Subject ccccccc111");
    ASSERT_NE(subject, nullptr);
    // 24 dp page inset, 10 dp strip and 8 dp entry inset on the right.
    EXPECT_LE(subject->x + subject->w, 560 - 24 - 10 - 8 + 0.5f);
}
