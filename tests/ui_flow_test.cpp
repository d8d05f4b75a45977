// The page frame, the event phase, the folder panel and the install action,
// driven through the headless harness with the loopback service.
#include "envguard.h"
#include "folder_dialog.h"
#include "fsops.h"
#include "harness.h"
#include "language_guard.h"
#include "noise.h"
#include "servicefixture.h"
#include "syscall_fault.h"
#include "tree.h"
#include "translate.h"
#include "zipwriter.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace velmo;
using namespace velmo::testing;
using testservice::Endpoint;
using testservice::Fault;

namespace {

// Only the beginning of the help text, because the test finds it with rfind(helpStart, 0), a
// prefix match, and so doesn't depend on how the rest is worded.
const std::string helpStart = "WoW Forever runs in a Wine prefix";
const std::string pick = "Pick the game's AddOns folder.";

// Gives the first drawn line that begins with the success wording, whatever path follows it. An
// empty string means no such line was drawn, so callers can test for presence with empty().
std::string okLine(const Harness& h) {
    for (const Drawn& d : h.drawn())
        if (d.text.rfind("Velmo UI goes into ", 0) == 0)
            return d.text;
    return "";
}

} // namespace

// The bare page has neither a release nor a resolved folder, so Install is drawn but can't act.
// That makes it the sample for the disabled look further down.
TEST(PageFrame, HeaderAndBuildingBlocks) {
    Harness h;
    auto ui = h.bareUI();
    ui->editing = true;
    h.frame();
    const Drawn* title = h.find("Velmo UI");
    const Drawn* ver = h.find("Installer 1.1.0");
    ASSERT_TRUE(title && ver);
    EXPECT_EQ(title->color, colors::fg);
    EXPECT_EQ(title->sizeSp, 24);
    EXPECT_EQ(ver->color, colors::muted);
    EXPECT_EQ(ver->sizeSp, 14);
    EXPECT_EQ(title->x, 24);
    EXPECT_EQ(title->y, 24);
    // The version must begin at least 10 units after the title's right edge, so the two texts
    // can't overlap.
    EXPECT_GE(ver->x, title->x + title->w + 10);
    // One shared baseline: the smaller text sits lower.
    float base1 = title->y + h.theme.font(TextSize::S24)->Ascent;
    float base2 = ver->y + h.theme.font(TextSize::S14)->Ascent;
    // Top plus ascent is the baseline. The tolerance of 1 leaves room for rounding to whole
    // pixels, since the two font sizes have different ascents.
    EXPECT_NEAR(base1, base2, 1);
    // A disabled button: translucent raised fill, muted text, no clicks.
    const Drawn* install = h.findButton("Install");
    ASSERT_NE(install, nullptr);
    EXPECT_FALSE(install->enabled);
    EXPECT_EQ(install->fill, looks::disabledFill);
    EXPECT_EQ(install->color, colors::muted);
}

// At 300 high the panels above use up the space. The list has to give way by drawing no entry,
// while the three headings still stand in their order from top to bottom.
TEST(PageFrame, TooShortWindowGivesTheListNoHeight) {
    Harness h(1, 560, 300);
    auto ui = h.bareUI();
    ui->release = std::make_shared<Release>(Release{"f", "c123456", "d", {{"c123456", "2025-01-01", "Only entry"}}});
    ui->editing = true;
    h.frame();
    EXPECT_EQ(h.find("Only entry"), nullptr);
    EXPECT_LT(h.text("AddOns folder").y, h.text("Installed").y);
    EXPECT_LT(h.text("Installed").y, h.text("What's new").y);
}

TEST(PageFrame, HiDpiScalesEverything) {
    // The argument is the display scale: the title's left edge at 24 in the unscaled test above
    // becomes 48 here, and a 14 sp font comes to about 28 pixels, hence the bound of 27 below.
    Harness h(2);
    auto ui = h.bareUI();
    ui->editing = true;
    h.frame();
    EXPECT_EQ(h.text("Velmo UI").x, 48);
    EXPECT_GT(h.theme.font(TextSize::S14)->FontSize, 27);  // rasterised at the scaled size
}

// Starts each case from an installed add-on with a remembered folder, written straight into the
// record without service or configuration file. SetUp draws one frame so that the buttons exist
// before a case clicks them.
class EventPhase : public ::testing::Test {
protected:
    // The harness is declared before the page because the page is made by h.bareUI(). Members are
    // destroyed in reverse order, so the page also goes before the harness it was made from.
    Harness h;
    std::unique_ptr<UI> ui = h.bareUI();
    void SetUp() override {
        ui->cfg = {"/remembered/AddOns", "c1", "VelmoUI-2025-01-01-c1.zip"};
        ui->installed = true;
        h.frame();
    }
    // TearDown runs before the members are destroyed, so the search still finds its page alive.
    void TearDown() override { h.waitForTasks(); }  // "Change" starts a search for game folders
};

// Both messages are planted first so that their clearing can be seen. The remembered folder
// doesn't exist on the test machine, so the error shows that opening the editor validates its text
// without a keystroke.
TEST_F(EventPhase, ChangeFillsTheEditorAndClearsMessages) {
    ui->status = "Installed x";
    ui->err = "Installed, but couldn't remember the folder: y";
    h.frame();
    ASSERT_TRUE(h.click("Change"));
    EXPECT_TRUE(ui->editing);
    EXPECT_EQ(ui->status, "");
    EXPECT_EQ(ui->err, "");
    EXPECT_EQ(ui->pathEd.text, "/remembered/AddOns");
    EXPECT_EQ(ui->pathErr, "That folder doesn't exist.");  // validated at once
    EXPECT_NE(h.find("That folder doesn't exist."), nullptr);
    EXPECT_NE(h.findButton("Cancel"), nullptr);
}

TEST_F(EventPhase, CancelChangesOnlyEditing) {
    ASSERT_TRUE(h.click("Change"));
    // The text and its resolved folder are set by hand to differ from the remembered folder, so
    // the checks below can tell what Cancel left alone from what target() falls back to.
    ui->pathEd.set("/typed");
    ui->resolved = "/typed/AddOns";
    ui->status = "s";
    h.frame();
    ASSERT_TRUE(h.click("Cancel"));
    EXPECT_FALSE(ui->editing);
    EXPECT_EQ(ui->pathEd.text, "/typed");
    EXPECT_EQ(ui->resolved, "/typed/AddOns");
    EXPECT_EQ(ui->status, "s");
    // The typed folder is still in resolved, but with editing off target() answers with the
    // remembered one.
    EXPECT_EQ(ui->target(), "/remembered/AddOns");
    EXPECT_NE(h.find("/remembered/AddOns"), nullptr);
}

TEST_F(EventPhase, ClicksThatFailTheirConditionDoNothing) {
    // Install without a release, check while checking: the clicks are dropped.
    ASSERT_TRUE(h.click("Update") || h.click("Install"));
    // The click landed on whichever label the button carries, yet without a release there is
    // nothing to install, so busy must stay off.
    EXPECT_FALSE(ui->busy);
    ui->checking = true;
    h.frame();
    // The count is raised directly because a click through the harness would meet a button that is
    // already disabled. The next frame must use the click up without acting on it.
    ui->checkBtn.clicks = 1;  // a click that arrived before the button turned disabled
    h.frame();
    EXPECT_EQ(ui->checkBtn.clicks, 0);
    EXPECT_EQ(h.redraws.load(), 0);  // no check was started
    // While busy, every button but the editor is disabled.
    ui->checking = false;
    ui->busy = true;
    ui->editing = true;
    ui->cfg.AddOns = "/remembered/AddOns";
    h.frame();
    // The bytes E2 80 A6 are the UTF-8 form of the ellipsis that ends the drawn label.
    for (const char* b : {"Browse\xE2\x80\xA6", "Cancel", "Check for updates"}) {
        ASSERT_NE(h.findButton(b), nullptr) << b;
        EXPECT_FALSE(h.button(b).enabled) << b;
    }
    // The result of the click is ignored on purpose: what counts is that the editor is still open
    // afterwards.
    h.click("Cancel");
    EXPECT_TRUE(ui->editing);
}

TEST_F(EventPhase, TwoClicksInOneFrameActOnce) {
    // "Change" starts a search for game folders each time it acts, so a second action shows.
    const int searches = ui->searches;
    // Both clicks wait for the same frame. The handler must take the whole count at once, or the
    // second click would start another search in the frame after.
    ui->changeBtn.clicks = 2;
    h.frame();
    h.frame();  // a click left over would act here
    EXPECT_TRUE(ui->editing);
    EXPECT_EQ(ui->searches, searches + 1);
}

// Goes through both phases of an install by hand: first busy with downloading off, where Stop is
// neither shown nor obeyed, then with downloading on, where it cancels the context.
TEST_F(EventPhase, StopActsOnlyWhileTheDownloadRuns) {
    ui->busy = true;
    ui->stopCtx = std::make_shared<Context>();
    ui->downloading = false;  // unpacking has begun
    h.frame();
    EXPECT_EQ(h.findButton("Stop"), nullptr);
    ui->stopBtn.clicks = 1;  // a click from the last frame that still showed Stop
    h.frame();
    // The late click is used up although it did nothing. If it stayed counted, it would cancel as
    // soon as downloading is true again below.
    EXPECT_EQ(ui->stopBtn.clicks, 0);
    EXPECT_FALSE(ui->stopCtx->cancelled());
    ui->downloading = true;
    h.frame();
    ASSERT_TRUE(h.click("Stop"));
    EXPECT_TRUE(ui->stopCtx->cancelled());
    // The button is still drawn after the press, but disabled, because the context is already
    // cancelled.
    EXPECT_FALSE(h.button("Stop").enabled);  // one press is enough
    EXPECT_TRUE(ui->busy);  // until the install task says how it ended
}

// Works on a page with the folder editor open and HOME pointing at a temporary directory. HOME is
// set before the first frame, since paths are expanded from "~" and shortened back to it while the
// page runs.
class FolderFlow : public ::testing::Test {
protected:
    TempDir tmp;
    EnvGuard env;
    Harness h;
    std::unique_ptr<UI> ui = h.bareUI();
    void SetUp() override {
        env.set("HOME", tmp.path());
        ui->editing = true;
        h.frame();
    }
};

// Nothing is remembered yet, so there is no folder for Cancel to go back to and the button is left
// out. Without a resolved folder Install stays disabled too.
TEST_F(FolderFlow, FirstStartShowsTheHelpAndNoCancel) {
    const Drawn* help = nullptr;
    for (const Drawn& d : h.drawn())
        if (d.text.rfind(helpStart, 0) == 0)
            help = &d;
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->color, colors::muted);
    EXPECT_EQ(h.findButton("Cancel"), nullptr);
    EXPECT_NE(h.findButton("Browse\xE2\x80\xA6"), nullptr);
    EXPECT_FALSE(h.button("Install").enabled);
}

// Follows one path through typing, deleting, undo and submit, checking after each step that the
// text, the resolved folder and the drawn line agree. Two game versions lie side by side, and the
// resolver must choose _classic_beta_.
TEST_F(FolderFlow, TypingValidatesOnEveryKeystroke) {
    makeDir(tmp / "Games/wow/_classic_beta_/Interface");
    makeDir(tmp / "Games/wow/_retail_/Interface");
    h.clickEditor();
    // One letter short of the real folder name, so the error has to be there before the last
    // keystroke and gone right after it.
    h.type("~/Games/wo");
    EXPECT_NE(h.find("That folder doesn't exist."), nullptr);
    h.type("w");
    EXPECT_EQ(okLine(h), "Velmo UI goes into ~/Games/wow/_classic_beta_/Interface/AddOns");
    EXPECT_EQ(h.text(okLine(h)).color, colors::okColor);
    // The line on the page is shortened with "~", but resolved holds the full path. The AddOns
    // folder itself doesn't exist yet: an Interface folder is enough for the path to be accepted.
    EXPECT_EQ(ui->resolved, tmp / "Games/wow/_classic_beta_/Interface/AddOns");
    h.press(ImGuiKey_Backspace);
    EXPECT_EQ(ui->pathEd.text, "~/Games/wo");
    EXPECT_NE(h.find("That folder doesn't exist."), nullptr);
    // Undo changes the text without a typed character and must still validate again, so the
    // success line has to return together with the letter.
    h.press(ImGuiKey_Z, true);  // undo
    EXPECT_EQ(ui->pathEd.text, "~/Games/wow");
    EXPECT_FALSE(okLine(h).empty());
    h.press(ImGuiKey_Enter);  // a submit starts nothing
    EXPECT_FALSE(ui->busy);
    EXPECT_EQ(ui->pathEd.text, "~/Games/wow");
    // Deleting everything brings the help text back.
    for (int i = 0; i < 11; ++i)
        h.press(ImGuiKey_Backspace);
    // "~/Games/wow" has 11 characters, so the eleven Backspaces above empty the editor exactly. An
    // empty editor counts as neither an error nor a resolved folder.
    EXPECT_EQ(ui->pathEd.text, "");
    EXPECT_EQ(ui->resolved, "");
    EXPECT_EQ(ui->pathErr, "");
}

// Three spaces are not an empty editor: they get the request to pick a folder in the error colour,
// where an empty editor shows the muted help.
TEST_F(FolderFlow, SpacesOnlyIsResolved) {
    h.clickEditor();
    h.type("   ");
    const Drawn* m = h.find(pick);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->color, colors::errColor);
}

TEST_F(FolderFlow, PastedLineBreakBecomesASpace) {
    // Each kind of line break turns into one space, and a carriage return with its line feed
    // counts as a single break, so there is one space between b and c, not two.
    EXPECT_EQ(oneLine("a\nb\r\nc\rd\n"), "a b c d ");
    makeDir(tmp / "Games/wow/_classic_beta_/Interface");
    // Static because the clipboard callback below is a plain function pointer that can't capture,
    // and because the characters it returns must outlive the call.
    static std::string clip;
    clip = oneLine(tmp / "Games/wow" + "\n");
    ImGui::GetIO().GetClipboardTextFn = [](void*) { return clip.c_str(); };
    h.clickEditor();
    h.press(ImGuiKey_V, true);
    // The trailing space made from the line feed stays in the editor's text; only the resolving
    // ignores it.
    EXPECT_EQ(ui->pathEd.text, tmp / "Games/wow ");
    EXPECT_EQ(ui->resolved, tmp / "Games/wow/_classic_beta_/Interface/AddOns");  // the space is trimmed
}

// HOME is replaced only where a slash follows it: "/home/annex" merely begins with the same
// letters and stays whole, and so does HOME itself. Without HOME there is nothing to shorten by.
TEST(DisplayPath, ShortensUnderHome) {
    EnvGuard env;
    env.set("HOME", "/home/ann");
    EXPECT_EQ(displayPath("/home/ann/Games"), "~/Games");
    EXPECT_EQ(displayPath("/home/ann"), "/home/ann");
    EXPECT_EQ(displayPath("/home/annex/Games"), "/home/annex/Games");
    EXPECT_EQ(displayPath("home/ann/Games"), "home/ann/Games");
    env.unset("HOME");
    EXPECT_EQ(displayPath("/home/ann/Games"), "/home/ann/Games");
}

// Stand-in dialog programs on PATH.
class Dialogs : public FolderFlow {
protected:
    // Writes an executable script into the temporary bin folder and makes that folder the whole
    // PATH, so a dialog installed on the machine can't be picked. The scripts therefore use only
    // what the shell has built in. Scripts written earlier in a case stay there beside the new
    // one.
    void program(const std::string& name, const std::string& body) {
        std::string p = tmp / ("bin/" + name);
        writeFile(p, "#!/bin/sh\n" + body + "\n");
        ::chmod(p.c_str(), 0755);
        env.set("PATH", tmp / "bin");
    }
    // The dialog answers later, outside the frame, so the redraw count is read before the click: a
    // request for a new frame is the sign that the outcome is in. The frame that follows puts it
    // on the page.
    void browseAndWait() {
        int before = h.redraws;
        ASSERT_TRUE(h.click("Browse\xE2\x80\xA6"));
        ASSERT_TRUE(h.waitFor([&](UI&) { return h.redraws > before; }));
        h.frame();
    }
};

// The cases share one page and depend on their order. The first puts the path into the editor, and
// the later ones show that a cancel or a failure leaves that text alone.
TEST_F(Dialogs, Outcomes) {
    makeDir(tmp / "My Games/wow/_classic_beta_/Interface");
    writeFile(tmp / "args");
    struct Case { const char* name; std::string script; std::string text, pathErr; };
    const std::string noDialog = "No folder dialog here (zenity isn't installed); paste the path instead.";
    // Exit status 1 is the user's cancel and leaves no message. Any other failure here, status 3
    // or death by a signal, gets the same advice to paste the path.
    const Case cases[] = {
        {"a path with spaces and a line feed", "printf '%s\\n' \"" + tmp / "My Games/wow" + "\"", tmp / "My Games/wow", ""},
        {"cancel", "exit 1", tmp / "My Games/wow", ""},
        {"status 3", "exit 3", tmp / "My Games/wow", noDialog},
        {"killed by a signal", "kill -9 $$", tmp / "My Games/wow", noDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each argument is written in its own brackets, so a path with a space can be told from
        // two arguments. The file is overwritten on every run and in the end holds the arguments
        // of the last one.
        program("zenity", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + tmp / "args" + "'\n" + c.script);
        browseAndWait();
        EXPECT_EQ(ui->pathEd.text, c.text);
        EXPECT_EQ(ui->pathErr, c.pathErr);
    }
    // The starting path is the editor's text, passed as one argument.
    EXPECT_EQ(readFile(tmp / "args"), "[--file-selection][--title][Pick WoW Forever's _classic_beta_ or AddOns folder]"
                                      "[--directory][--filename][" + tmp / "My Games/wow" + "]");
    EXPECT_EQ(ui->resolved, tmp / "My Games/wow/_classic_beta_/Interface/AddOns");  // kept through the failures
}

// GTK's warnings from the dialog never reach our standard error; the pick still counts.
TEST_F(Dialogs, ChildWarningsStayOutOfStandardError) {
    makeDir(tmp / "wow/_classic_beta_/Interface");
    program("zenity", "echo 'Gtk-Message: GtkDialog mapped without a transient parent. This is discouraged.' >&2\n"
                      "printf '%s\\n' '" + tmp / "wow" + "'");
    ::testing::internal::CaptureStderr();
    browseAndWait();
    // The capture redirects the process's standard error descriptor, so anything a child wrote
    // through an inherited one would appear here.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ui->pathEd.text, tmp / "wow");
    EXPECT_EQ(ui->pathErr, "");
}

// With an empty editor the remembered folder becomes the starting path. It is passed on even
// though it doesn't exist here.
TEST_F(Dialogs, StartsFromTheRememberedFolderWhenTheEditorIsEmpty) {
    ui->cfg.AddOns = tmp / "remembered/AddOns";
    h.frame();
    program("zenity", "printf '%s|' \"$@\" > '" + tmp / "args" + "'; exit 1");
    browseAndWait();
    EXPECT_EQ(readFile(tmp / "args"), "--file-selection|--title|Pick WoW Forever's _classic_beta_ or AddOns folder|"
                                      "--directory|--filename|" + tmp / "remembered/AddOns" + "|");
}

// The scripts pile up in the same folder, so each new one has to win over those before it: zenity
// over matedialog, then qarma over both.
TEST_F(Dialogs, SearchOrderAndNoProgram) {
    program("matedialog", "echo /mate");
    EXPECT_EQ(dialogProgram(), tmp / "bin/matedialog");
    program("zenity", "echo /zenity");
    EXPECT_EQ(dialogProgram(), tmp / "bin/zenity");
    program("qarma", "echo /qarma");
    EXPECT_EQ(dialogProgram(), tmp / "bin/qarma");
    // This folder doesn't exist, so no program is found. The bare name zenity comes back, starting
    // it fails, and the page gives the advice to paste the path.
    env.set("PATH", tmp / "empty");
    EXPECT_EQ(dialogProgram(), "zenity");
    browseAndWait();
    EXPECT_EQ(ui->pathErr, "No folder dialog here (zenity isn't installed); paste the path instead.");
    EXPECT_NE(h.find(ui->pathErr), nullptr);
    // Without text or remembered folder the dialog gets no starting path.
    program("qarma", "printf '%s|' \"$@\" > '" + tmp / "args" + "'; exit 1");
    // Writing the script has set PATH back to the bin folder, where qarma comes first again.
    browseAndWait();
    EXPECT_EQ(readFile(tmp / "args"), "--file-selection|--title|Pick WoW Forever's _classic_beta_ or AddOns folder|--directory|");
}

// A program called zenity lies in the current folder while PATH is unset. Only a bare name or an
// absolute path may come back, never one relative to where the process happens to stand.
TEST_F(Dialogs, WithoutPathTheCurrentFolderIsNotSearched) {
    program("zenity", "echo /here");
    env.unset("PATH");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so the answer is only stored here and
    // the old directory is restored before it is judged.
    ASSERT_EQ(::chdir((tmp / "bin").c_str()), 0);
    std::string found = dialogProgram();
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_NE(found.rfind("./", 0), 0u) << found;
    // An absolute path is accepted because the machine may have a real zenity in a default place.
    EXPECT_TRUE(found == "zenity" || found.rfind("/", 0) == 0) << found;
}

// The install action against the loopback service.
class InstallFlow : public ServiceTest {
protected:
    EnvGuard env;
    Harness h;
    std::unique_ptr<UI> ui;
    std::string game;

    // The order matters: the service, the environment, the game folder and the archive's contents
    // are all ready before newUI, which reads the configuration and starts the first check.
    // Waiting for that check means that every case begins with a release and no check running.
    void SetUp() override {
        ServiceTest::SetUp();
        client = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), 30'000});  // slow downloads
        env.set("HOME", tmp / "home");
        // With this variable unset the configuration goes under HOME/.config, inside the temporary
        // directory, and the cases can look for it there.
        env.unset("XDG_CONFIG_HOME");
        game = tmp / "home/Games/wow";
        makeDir(game + "/_classic_beta_/Interface");
        writeFile(tmp / "fixture/VelmoUI.toc", "## Title: Velmo UI\n");
        writeFile(tmp / "fixture/Core.lua", "-- core\n");
        svc->setArchiveFolder(tmp / "fixture");
        ui = newUI(&h.theme, client.get(), h.redrawHook());
        h.use(*ui);
        ASSERT_TRUE(h.waitFor([](UI& u) { return u.release && !u.checking; }));
        h.frame();
    }
    // The tasks use the page, the client and the service, so they must end before the service is
    // taken down and the members are destroyed.
    void TearDown() override {
        EXPECT_TRUE(h.waitFor([](UI& u) { return !u.busy && !u.checking; })) << "an install or a check never ended";
        h.waitForTasks();
        ServiceTest::TearDown();
    }
    std::string addons() const { return game + "/_classic_beta_/Interface/AddOns"; }
    // Types only the game's top folder; the page has to find the AddOns path below it, the one
    // addons() spells out.
    void typeGame() {
        h.clickEditor();
        h.type(game);
    }
};

TEST_F(InstallFlow, SuccessRemembersTheFolder) {
    EXPECT_TRUE(ui->editing);
    typeGame();
    ASSERT_TRUE(h.click("Install"));
    // The click itself marks the page busy, before any download result, so waiting for busy to go
    // off can't succeed too early.
    EXPECT_TRUE(ui->busy);
    std::string name = ui->release->Name();
    EXPECT_EQ(ui->status, "Downloading " + name + "\xE2\x80\xA6");
    EXPECT_EQ(h.text(ui->status).color, colors::okColor);
    EXPECT_FALSE(h.button("Install").enabled);
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    EXPECT_EQ(ui->status, "Installed " + name + ". Restart the game, or type /reload if it's running.");
    EXPECT_EQ(ui->err, "");
    EXPECT_FALSE(ui->editing);
    EXPECT_TRUE(ui->installed);
    EXPECT_EQ(ui->cfg.AddOns, addons());
    // Read back from disk and compared whole, so the file and the record in memory must agree in
    // every field.
    EXPECT_EQ(LoadConfig(), ui->cfg);
    EXPECT_EQ(readFile(addons() + "/VelmoUI/Core.lua"), "-- core\n");
    EXPECT_NE(h.find("Up to date"), nullptr);
    EXPECT_NE(h.findButton("Reinstall"), nullptr);
    EXPECT_NE(h.find("~/Games/wow/_classic_beta_/Interface/AddOns"), nullptr);
}

// The service refuses the archive, so nothing may change: the editor stays open, the configuration
// stays at its defaults, and its directory isn't even created.
TEST_F(InstallFlow, FailureKeepsEverything) {
    typeGame();
    fault(Endpoint::Archive, Fault::Status, 500);
    ASSERT_TRUE(h.click("Install"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    EXPECT_EQ(ui->status, "");
    EXPECT_EQ(ui->err, "Couldn't install: " + svc->host() + " answered 500 Internal Server Error");
    EXPECT_EQ(h.text(ui->err).color, colors::errColor);
    EXPECT_TRUE(ui->editing);
    EXPECT_FALSE(ui->installed);
    EXPECT_EQ(ui->cfg, Config{});
    EXPECT_FALSE(fs::exists(tmp / "home/.config"));
}

TEST_F(InstallFlow, SaveFailureStillInstalls) {
    // A plain file where the configuration directory belongs makes the save fail with "not a
    // directory". The install comes first and stands, so the page shows a status and an error
    // together.
    writeFile(tmp / "home/.config", "a file in the way");
    typeGame();
    ASSERT_TRUE(h.click("Install"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    EXPECT_EQ(ui->status.rfind("Installed ", 0), 0u);
    EXPECT_EQ(ui->err, "Installed, but couldn't remember the folder: mkdir " + tmp / "home/.config" + ": not a directory");
    EXPECT_TRUE(ui->installed);
    EXPECT_EQ(ui->cfg.AddOns, addons());
}

TEST_F(InstallFlow, AVanishedRememberedFolderIsSaidInTheFolderPanelAndNothingIsMade) {
    const std::string gone = tmp / "drive/Games/wow/_classic_beta_/Interface/AddOns";
    const std::string sentence = gone + " isn't there any more (a drive not mounted, or the game moved?).";
    // Save returns an error, so a false result means it succeeded.
    ASSERT_FALSE(Save({gone, "0123456789", "VelmoUI-2025-01-01-0123456.zip"}));
    // The first page's tasks must finish before the assignment below destroys that page.
    h.waitForTasks();
    ui = newUI(&h.theme, client.get(), h.redrawHook());
    h.use(*ui);
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.release && !u.checking; }));
    h.frame();
    EXPECT_FALSE(ui->editing);
    const Drawn* said = h.find(sentence);
    ASSERT_NE(said, nullptr) << "the folder panel does not say the folder is gone";
    EXPECT_EQ(said->color, colors::errColor);
    EXPECT_LT(said->y, h.find("Installed")->y);  // in the folder panel, above the status panel

    ASSERT_TRUE(h.click("Install"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    EXPECT_EQ(ui->err, "Couldn't install: " + sentence);
    // A typed path may get its AddOns folder created, but a remembered one that is missing must
    // not be: that would put a copy where the drive is normally mounted. The install stops before
    // it even asks for the archive.
    EXPECT_FALSE(fs::exists(tmp / "drive"));
    EXPECT_EQ(svc->requests(Endpoint::Archive), 0);

    makeDir(gone);  // the drive is back: the next check takes the message away
    ASSERT_TRUE(h.click("Check for updates"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.checking && u.folderErr.empty(); }));
    h.frame();
    EXPECT_EQ(h.find(sentence), nullptr);
}

// A reinstall moves the live copy aside, puts the new one in place and then removes the old one.
// The mount makes only that last step fail, so the install still counts as a success with a note
// added.
TEST_F(InstallFlow, AnOldCopyThatCannotBeRemovedIsSaidBesideInstalled) {
    typeGame();
    ASSERT_TRUE(h.click("Install"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    // Another file system mounted inside the live copy: a removal never crosses into it.
    const std::string mnt = addons() + "/VelmoUI/mnt";
    makeDir(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        FAIL() << "cannot mount a tmpfs here (" << reasonText(errno) << "); this case needs root with CAP_SYS_ADMIN";
    // Declared only once the mount has succeeded, this releases it on every way out of the case,
    // so the temporary directory isn't left with a file system mounted in it.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    writeFile(mnt + "/kept.txt", "kept");
    h.frame();
    ASSERT_TRUE(h.click("Reinstall"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    std::vector<std::string> aside;
    for (const fs::Entry& e : fs::list(addons()))
        if (e.name.rfind(".velmoui-old-", 0) == 0)
            aside.push_back(e.name);
    ASSERT_EQ(aside.size(), 1u);
    const std::string left = addons() + "/" + aside[0];
    unmount.at = left + "/mnt";  // moved aside with the old copy
    EXPECT_EQ(readFile(left + "/mnt/kept.txt"), "kept");
    EXPECT_EQ(ui->status, "Installed " + ui->release->Name() +
                              ". Restart the game, or type /reload if it's running. Couldn't remove the old copy " +
                              left + " (invalid cross-device link); remove it yourself.");
    // The leftover is reported in the status line only; err is kept for installs or saves that
    // failed.
    EXPECT_EQ(ui->err, "");
    EXPECT_TRUE(ui->installed);
    bool shown = false;
    for (const Drawn& d : h.drawn())
        shown |= d.text.find("Couldn't remove") != std::string::npos;
    EXPECT_TRUE(shown) << "the sentence is not drawn";
}

TEST_F(InstallFlow, ANewerReleaseDuringAnInstallDoesNotChangeWhatWasInstalled) {
    typeGame();
    // Keeps the release that the install starts with alive, so the check can replace the page's
    // pointer and the two can still be compared.
    std::shared_ptr<const Release> started = ui->release;
    fault(Endpoint::Archive, Fault::SlowHead, 0, 2000);  // long enough for the check below, even under load
    ASSERT_TRUE(h.click("Install"));
    svc->pushCommit("Newer", "2025-12-01T00:00:00Z");
    EXPECT_FALSE(h.button("Check for updates").enabled);  // disabled while busy
    check(*ui);  // here, not on a task: the newer release is in the record when it returns
    {
        // The install task changes the same record from its own thread. The block ends before the
        // wait below, which needs the record to be free.
        std::lock_guard<std::mutex> lk(ui->mu);
        ASSERT_NE(ui->release, started) << "the check brought no newer release";
        ASSERT_TRUE(ui->busy) << "the install ended before the newer release arrived: the race was not run (its last "
                                 "line: \"" << ui->status << "\", archive requests: "
                              << svc->requests(Endpoint::Archive) << ")";
    }
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    // The configuration must name the commit that was downloaded, not the newer one now on the
    // page. The page then offers exactly the one change between them.
    EXPECT_EQ(ui->cfg.Installed, started->Commit);
    EXPECT_EQ(ui->status, "Installed " + started->Name() + ". Restart the game, or type /reload if it's running.");
    EXPECT_NE(h.find("Update available"), nullptr);
    EXPECT_NE(h.find("What's new \xC2\xB7 1 change since yours"), nullptr);
}

TEST_F(InstallFlow, StartPutsBackWhatACutOffInstallSetAside) {
    // The state of an install cut off between its two moves: the old copy is set aside, the new
    // one is half unpacked, and there is no VelmoUI folder.
    writeFile(addons() + "/.velmoui-old-1700000000000000000/VelmoUI.toc", "previous");
    writeFile(addons() + "/.velmoui-new-1700000000000000000/VelmoUI/VelmoUI.toc", "half unpacked");
    ASSERT_FALSE(Save({addons(), "0123456789", "VelmoUI-2025-01-01-0123456.zip"}));
    // The counter is shared with the hook by value, so a late request for a frame still has
    // something to count on.
    auto redraws = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<UI> next = newUI(&h.theme, client.get(), [redraws] { ++*redraws; });
    // Read right after newUI returns, with no waiting: the old copy is put back before the page is
    // handed over, not by a later task.
    EXPECT_EQ(readFile(addons() + "/VelmoUI/VelmoUI.toc"), "previous");
    EXPECT_EQ(countWithPrefix(addons(), ".velmoui-"), 0);
    // The first check asks for two frames and the search for game folders one; the last of the
    // three requests is the tasks' last touch of the record.
    ASSERT_TRUE(waitUntil([&] { return *redraws >= 3; })) << "the start's check and search asked for " << *redraws
                                                          << " of their three frames in 10 s";
    std::lock_guard<std::mutex> lk(next->mu);
    EXPECT_TRUE(next->installed);
}

TEST_F(InstallFlow, CheckButtonReachesTheService) {
    int before = svc->requests(Endpoint::Commits);
    ASSERT_TRUE(h.click("Check for updates"));
    // Asks for both conditions, because no check running could also mean that none was started.
    // The count must pass the one taken before the click, as the setup has already made requests.
    ASSERT_TRUE(h.waitFor([&](UI& u) { return !u.checking && svc->requests(Endpoint::Commits) > before; }));
    fault(Endpoint::Commits, Fault::Status, 404);
    ASSERT_TRUE(h.click("Check for updates"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.checking && !u.fetchErr.empty(); }));
    h.frame();
    EXPECT_NE(ui->release, nullptr);  // a failed check keeps the release
    EXPECT_NE(h.find(svc->host() + " answered 404 Not Found"), nullptr);
}

TEST_F(InstallFlow, SlowDownloadShowsItsAmountAndStopLeavesEverything) {
    // Noise hardly compresses, so the archive stays near 400,000 bytes and the total reads 0.4 MB.
    writeFile(tmp / "fixture/Media/noise.bin", noise(400'000));
    // Sent in pieces of 8192 bytes, the archive takes about 49 of them, so most are still to come
    // when the wait below sees 100,000 bytes and Stop has something to stop.
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 50, 8192});
    typeGame();
    ASSERT_TRUE(h.click("Install"));
    const std::string line = "Downloading " + ui->release->Name() + "\xE2\x80\xA6";
    EXPECT_NE(h.findButton("Stop"), nullptr);  // offered at once
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.got.received > 100'000; }));
    h.frame();
    EXPECT_EQ(ui->status.rfind(line + " 0.", 0), 0u) << ui->status;
    // " of 0.4 MB" is ten characters long, so this compares the end of the line whatever amount
    // stands before it.
    EXPECT_EQ(ui->status.substr(ui->status.size() - 10), " of 0.4 MB") << ui->status;
    EXPECT_NE(h.find(ui->status), nullptr);
    EXPECT_FALSE(h.button("Install").enabled);
    ASSERT_TRUE(h.click("Stop"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    EXPECT_EQ(ui->err, "Couldn't install: the download was stopped");
    EXPECT_EQ(ui->status, "");
    EXPECT_EQ(h.findButton("Stop"), nullptr);
    EXPECT_TRUE(h.button("Install").enabled);
    EXPECT_FALSE(fs::exists(addons()));  // nothing was written, not even the folder
    EXPECT_TRUE(ui->editing);
    EXPECT_EQ(ui->cfg, Config{});
}

namespace {
// Holds the install at its sync before the swap until the test lets it go.
std::atomic<bool> syncReached{false}, syncMayGo{false};
// Runs on the install's thread in place of syncfs, which is why the two flags are atomic. It waits
// at most 30,000 turns of a millisecond, so a case that never lets it go still ends, and then
// makes the real call.
int heldSync(int fd) {
    syncReached = true;
    for (int i = 0; i < 30'000 && !syncMayGo; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return velmo::sys::real().syncfs(fd);
}
} // namespace

// Once the archive is in, the status line says the install is under way: no
// amount, no bar, no Stop.
TEST_F(InstallFlow, AfterTheDownloadTheStatusSaysInstalling) {
    writeFile(tmp / "fixture/Media/noise.bin", noise(200'000));
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 5, 16384});
    // The flags outlive a single run of the case, so they are reset before the install can reach
    // them.
    syncReached = false;
    syncMayGo = false;
    SyscallFault fault;
    fault.calls().syncfs = heldSync;
    typeGame();
    ASSERT_TRUE(h.click("Install"));
    const std::string installing = "Installing " + ui->release->Name() + "\xE2\x80\xA6";
    // Kept in a variable instead of asserted, since returning here would leave the install held.
    // The checks up to the release below are EXPECTs for the same reason.
    bool held = h.waitFor([](UI&) { return syncReached.load(); });
    h.frame();
    EXPECT_TRUE(held) << "the install never reached its sync";
    EXPECT_EQ(ui->status, installing);
    EXPECT_NE(h.find(installing), nullptr);
    EXPECT_EQ(h.findButton("Stop"), nullptr);
    for (const Drawn& d : h.drawn())
        EXPECT_NE(d.kind, Drawn::Kind::Bar);
    syncMayGo = true;
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    h.frame();
    EXPECT_EQ(ui->status.rfind("Installed ", 0), 0u) << ui->status;
}

TEST_F(InstallFlow, ProgressReachesTheWindowAtMostTenTimesASecond) {
    writeFile(tmp / "fixture/Media/noise.bin", noise(60'000));
    svc->setBehaviour(Endpoint::Archive, {Fault::SlowBody, 0, false, 1, 64});  // about a thousand pieces
    typeGame();
    int before = h.redraws.load();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.click("Install"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ui->err, "");
    // For a download of 1,000 ms the limit below is 1000 / 100 + 3 = 13 frames, though about 940
    // pieces arrive (60,000 / 64). The count is taken from just before the click, so earlier
    // frames don't enter.
    int frames = h.redraws.load() - before;
    EXPECT_GE(frames, 4) << "in " << ms << " ms";  // several steps were shown
    // One per 100 ms, plus the first report, the start of unpacking and the outcome.
    EXPECT_LE(frames, ms / 100 + 3) << "in " << ms << " ms";
}

TEST_F(InstallFlow, APendingClickThatCannotInstallStartsNothing) {
    typeGame();
    // Each case breaks one condition of canInstall() and leaves the others met, so a click that
    // slipped through would point at the condition that wasn't checked.
    struct Case { const char* name; std::function<void(UI&)> state; };
    const Case cases[] = {
        {"busy", [](UI& u) { u.busy = true; }},
        {"editing with nothing resolved", [](UI& u) { u.resolved.clear(); }},
        {"no release", [](UI& u) { u.release.reset(); }},
    };
    const std::shared_ptr<const Release> release = ui->release;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The record is put back into a state that can install before the case spoils it, as
            // an earlier case may have left it busy or without its release.
            std::lock_guard<std::mutex> lk(ui->mu);
            ui->busy = false;
            ui->release = release;
            ui->resolved = addons();
            c.state(*ui);
            ASSERT_FALSE(ui->canInstall());
            ui->installBtn.clicks = 1;  // arrived while the button still looked enabled
        }
        h.frame();
        EXPECT_EQ(ui->installBtn.clicks, 0);
        EXPECT_EQ(ui->status, "");
    }
    std::lock_guard<std::mutex> lk(ui->mu);
    // No install runs that would end a busy set by hand, and TearDown waits for it to be off.
    ui->busy = false;
    EXPECT_EQ(svc->requests(Endpoint::Archive), 0);
}

TEST_F(InstallFlow, ACheckClearsTheOldMessageWhenItBegins) {
    fault(Endpoint::Commits, Fault::Status, 404);
    ASSERT_TRUE(h.click("Check for updates"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.checking && !u.fetchErr.empty(); }));
    // The second check is answered late, so there is time to draw a frame while it runs and see
    // that the old message went at its start, not at its end.
    fault(Endpoint::Commits, Fault::SlowHead, 0, 800);
    h.frame();
    ASSERT_NE(h.find(svc->host() + " answered 404 Not Found"), nullptr);
    ASSERT_TRUE(h.click("Check for updates"));
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.checking; }));
    h.frame();
    EXPECT_EQ(ui->fetchErr, "");
    EXPECT_EQ(h.find(svc->host() + " answered 404 Not Found"), nullptr);
    ASSERT_TRUE(h.waitFor([](UI& u) { return !u.checking; }));
    EXPECT_EQ(ui->fetchErr, "");
}

// What a failed install leaves on the page, as the flow words it, in English,
// German and French: the failure's own sentence before the reason, joined as the
// language joins them, and the installed line's state.
TEST_F(InstallFlow, AFailedInstallSaysSoInTheUsersLanguage) {
    const std::string host = svc->host();
    // The French text is split after \x89 because the c that follows is a hexadecimal digit and
    // would be read as part of the escape.
    const struct {
        const char* lang;
        std::string err, installed;
    } cases[] = {
        {"en", "Couldn't install: " + host + " answered 500 Internal Server Error", "Not installed"},
        {"de", "Installation fehlgeschlagen: " + host + " antwortete mit 500 Internal Server Error", "Nicht installiert"},
        // French sets a no-break space before the colon.
        {"fr", "\xC3\x89" "chec de l'installation\xC2\xA0: " + host + " a r\xC3\xA9pondu 500 Internal Server Error",
         "Non install\xC3\xA9"},
    };
    // Typed once for all languages: a failed install leaves the editor and its folder as they
    // were, so the next turn can click again.
    typeGame();
    fault(Endpoint::Archive, Fault::Status, 500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // The guard holds for one turn of the loop. The frame after it redraws the labels in that
        // language, which the click needs, as it looks the button up by its translated text.
        LanguageGuard language(c.lang);
        h.frame();
        ASSERT_TRUE(h.click(tr("Install")));
        ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
        h.frame();
        EXPECT_EQ(ui->err, c.err);
        // Looked up with a context, so that the label of the version line is told from other uses
        // of the word "Installed".
        EXPECT_EQ(h.valueAfter(trc("version line", "Installed")).text, c.installed);
        // No check may still be running when the guard goes and the language changes.
        ASSERT_TRUE(h.waitFor([](UI& u) { return !u.checking; }));
    }
}

// A remembered folder whose add-on is gone: the display state, "Not installed".
class RememberedStart : public ServiceTest {};

// The folder exists but holds no VelmoUI. The page must go by what is on disk, not by the version
// in the configuration, and still keep the folder without opening the editor.
TEST_F(RememberedStart, FolderWithoutTheAddOn) {
    EnvGuard env;
    env.set("HOME", tmp / "home");
    env.unset("XDG_CONFIG_HOME");
    makeDir(tmp / "home/game/AddOns");
    ASSERT_FALSE(Save({tmp / "home/game/AddOns", "c1", "VelmoUI-2025-01-01-c1.zip"}));
    Harness h;
    auto ui = newUI(&h.theme, client.get(), h.redrawHook());
    h.use(*ui);
    ASSERT_TRUE(h.waitFor([](UI& u) { return u.release && !u.checking; }));
    h.frame();
    EXPECT_FALSE(ui->installed);
    EXPECT_FALSE(ui->editing);
    ASSERT_NE(h.after("Installed"), nullptr);
    EXPECT_EQ(h.valueAfter("Installed").text, "Not installed");
    for (const Drawn& d : h.drawn())
        EXPECT_NE(d.kind, Drawn::Kind::Editor);
    EXPECT_NE(h.findButton("Change"), nullptr);
    // The page is local to this case, so its tasks have to end before it goes out of scope.
    h.waitForTasks();
}

// "Install from a file…": the desktop's file dialog (a stand-in zenity on
// PATH), then the chosen archive installed as a download is.
class FileInstallFlow : public InstallFlow {
protected:
    // Each call replaces the script, and each run records its arguments before it answers. The
    // body decides the outcome: "exit 1" cancels, and an echoed path is the choice.
    void dialogAnswers(const std::string& body) {
        std::string p = tmp / "bin/zenity";
        writeFile(p, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + tmp / "args" + "'\n" + body + "\n");
        ::chmod(p.c_str(), 0755);
        env.set("PATH", tmp / "bin");
    }
    // Builds the add-on below the given top folder. Core.lua differs from the one the service
    // sends, so the installed text shows which source it came from.
    std::string archive(const std::string& top) const {
        testzip::Entry toc, lua;
        toc.name = top + "VelmoUI/VelmoUI.toc";
        toc.data = "## Title: Velmo UI\n";
        lua.name = top + "VelmoUI/Core.lua";
        lua.data = "-- from the file\n";
        return testzip::build({toc, lua});
    }
    // The wait covers the dialog and the install together, so it serves for a cancel, a success
    // and a failure alike.
    void clickAndWait() {
        ASSERT_TRUE(h.click("Install from a file\xE2\x80\xA6"));
        ASSERT_TRUE(h.waitFor([](UI& u) { return !u.busy; }));
        h.frame();
    }
};

TEST_F(FileInstallFlow, DisabledWithoutAFolderThenInstallsTheChosenFile) {
    EXPECT_FALSE(h.button("Install from a file\xE2\x80\xA6").enabled);  // no folder yet
    typeGame();
    EXPECT_TRUE(h.button("Install from a file\xE2\x80\xA6").enabled);

    dialogAnswers("exit 1");  // cancelled: nothing happens
    clickAndWait();
    EXPECT_EQ(ui->status, "");
    EXPECT_EQ(ui->err, "");
    EXPECT_FALSE(fs::exists(addons() + "/VelmoUI"));

    const std::string file = tmp / "home/Downloads/velmo-ui-main.zip";
    // The commit stands only in the archive's top folder, not in the file's name, so the commit
    // recorded below has to be read from inside the archive.
    writeFile(file, archive("velmo-ui-main-" + ui->release->Commit + "/"));
    dialogAnswers("echo '" + file + "'");
    clickAndWait();
    EXPECT_EQ(readFile(tmp / "args"), "[--file-selection][--title][Pick the Velmo UI .zip file you downloaded]"
                                      "[--file-filter][Zip archives | *.zip *.ZIP][--filename][" +
                                          tmp / "home/Downloads/" + "]");
    EXPECT_EQ(ui->status, "Installed Velmo UI from velmo-ui-main.zip. Restart the game, or type /reload if it's running.");
    EXPECT_EQ(ui->err, "");
    EXPECT_EQ(readFile(addons() + "/VelmoUI/Core.lua"), "-- from the file\n");
    // The recorded name is made from the first 7 characters of the commit and has no date.
    EXPECT_EQ(LoadConfig(), (Config{addons(), ui->release->Commit,
                                    "VelmoUI-" + ui->release->Commit.substr(0, 7) + ".zip", ""}));
    EXPECT_EQ(h.valueAfter("Installed").text, ui->release->Name());  // its day, from the list
    EXPECT_NE(h.find("Up to date"), nullptr);

    // The dialog still answers with the same path, whose contents are now no archive. The failure
    // must leave the copy installed a moment ago in place.
    writeFile(file, "not a zip");
    clickAndWait();
    EXPECT_EQ(ui->err, "Couldn't install: " + file + " isn't a zip archive, or it is damaged");
    EXPECT_EQ(readFile(addons() + "/VelmoUI/Core.lua"), "-- from the file\n");
}
