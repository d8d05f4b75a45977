// An install followed by the settings a successful install leaves: what the
// window and any other front end call.
#include "config.h"
#include "envguard.h"
#include "fsops.h"
#include "install_and_remember.h"
#include "release.h"
#include "servicefixture.h"

#include <gtest/gtest.h>

using namespace velmo;
using namespace velmo::testing;

namespace {
// Saved before each test and different from what any install here leaves, so a settings file still
// equal to it was not rewritten.
const Config previous{"/earlier/AddOns", "0000000aaaaaaa", "VelmoUI-2024-12-31-0000000.zip"};
} // namespace

// Starts each test with an old copy in the AddOns folder, a newer one at the service and earlier
// settings on disk, so that both success and failure leave something to see.
class InstallAndRememberTest : public ServiceTest {
protected:
    EnvGuard env;
    std::unique_ptr<HttpClient> patient;  // more time than the fixture's client, for slow builds
    // The expected file name comes from this: the day of the date and the first seven characters
    // of the id give VelmoUI-2025-01-02-abcdef0.zip.
    const Release release = releaseFor({"abcdef0123456789", "2025-01-02T10:00:00Z", "Older change"});

    void SetUp() override {
        ServiceTest::SetUp();
        patient = std::make_unique<HttpClient>(HttpSettings{svc->host(), caFile(), 30'000});
        // Must come before Save() below, so that the settings are written under the test's own
        // folder and not the user's.
        env.set("XDG_CONFIG_HOME", tmp / "config");
        writeFile(tmp / "fixture/VelmoUI.toc", "new toc");
        svc->setArchiveFolder(tmp / "fixture");
        writeFile(addons() + "/VelmoUI/VelmoUI.toc", "old toc");
        // Save() returns an error that tests false on success. A failure here is fatal, so the
        // test body doesn't run.
        ASSERT_FALSE(Save(previous));
    }
    std::string addons() const { return tmp / "AddOns"; }
    InstallOutcome run() { return InstallAndRemember(*patient, Context::background(), addons(), release); }
};

TEST_F(InstallAndRememberTest, SuccessRemembersFolderCommitAndFile) {
    InstallOutcome out = run();
    ASSERT_FALSE(out.failed) << out.failed.text();
    EXPECT_FALSE(out.notRemembered) << out.notRemembered.text();
    const Config want{addons(), "abcdef0123456789", "VelmoUI-2025-01-02-abcdef0.zip"};
    // The returned record and the one read back from disk are checked separately, since one could
    // be right without the other.
    EXPECT_EQ(out.settings, want);
    EXPECT_EQ(LoadConfig(), want);
    EXPECT_EQ(readFile(addons() + "/VelmoUI/VelmoUI.toc"), "new toc");
}

TEST_F(InstallAndRememberTest, AFailedInstallLeavesTheSettingsAsTheyWere) {
    fault(testservice::Endpoint::Archive, testservice::Fault::Status, 500);
    InstallOutcome out = run();
    EXPECT_EQ(out.failed.text(), svc->host() + " answered 500 Internal Server Error");
    EXPECT_FALSE(out.notRemembered);
    // A failed install returns an empty record, not the earlier settings; those are found on disk,
    // unchanged.
    EXPECT_EQ(out.settings, Config{});
    EXPECT_EQ(LoadConfig(), previous);
    EXPECT_EQ(readFile(addons() + "/VelmoUI/VelmoUI.toc"), "old toc");
}

TEST_F(InstallAndRememberTest, SettingsThatCannotBeWrittenAreASeparateError) {
    // A plain file where the settings folder should be makes creating the folder fail, while the
    // AddOns folder stays writable.
    writeFile(tmp / "not-a-folder");
    env.set("XDG_CONFIG_HOME", tmp / "not-a-folder");
    InstallOutcome out = run();
    ASSERT_FALSE(out.failed) << out.failed.text();
    EXPECT_EQ(out.notRemembered.text(), "mkdir " + (tmp / "not-a-folder") + ": not a directory");
    // The record still says what should have been remembered, and the new copy stays in place: a
    // failed save doesn't undo the install.
    EXPECT_EQ(out.settings, (Config{addons(), "abcdef0123456789", "VelmoUI-2025-01-02-abcdef0.zip"}));
    EXPECT_EQ(readFile(addons() + "/VelmoUI/VelmoUI.toc"), "new toc");
}

#include "syscall_fault.h"
#include "tree.h"

#include <fcntl.h>

namespace {
// At namespace scope because noteRename is installed as a plain function and can't capture
// anything. asideWhenSaved stays -1 until a rename onto the settings file is seen.
std::string watchedAddOns, settingsFile;
int asideWhenSaved = -1;
// Notes, when the settings file is put in place, whether the old copy is still set aside.
int noteRename(const char* from, const char* to) {
    // Counted before the real rename runs, so the number is the state at the moment the new
    // settings take effect. Other renames, such as those of the install itself, pass straight
    // through.
    if (to == settingsFile)
        asideWhenSaved = countWithPrefix(watchedAddOns, ".velmoui-old-");
    return sys::real().rename(from, to);
}
} // namespace

TEST_F(InstallAndRememberTest, TheSettingsNameTheNewCopyBeforeTheOldOneIsRemoved) {
    SyscallFault fault;
    // The paths are set before the hook goes in. The save in SetUp() has already happened by then,
    // so it isn't counted.
    watchedAddOns = addons();
    settingsFile = configPath().value();
    asideWhenSaved = -1;
    fault.calls().rename = noteRename;
    InstallOutcome out = run();
    ASSERT_FALSE(out.failed) << out.failed.text();
    // 1 means the old copy was still there when the settings were replaced; 0 would mean it was
    // removed first, and -1 that no save was seen.
    EXPECT_EQ(asideWhenSaved, 1) << "saved after the old copy was removed, or never";
    EXPECT_EQ(LoadConfig().Installed, "abcdef0123456789");
    EXPECT_EQ(countWithPrefix(addons(), ".velmoui-"), 0);
}

TEST_F(InstallAndRememberTest, ABusyFolderFailsBeforeTheDownloadAndChangesNothing) {
    // Held in mine until the test ends, so the lock is still taken when the install tries for it.
    Result<fs::Fd> mine = fs::openDir(addons());  // another open of the folder, holding its lock
    ASSERT_TRUE(mine);
    ASSERT_TRUE(fs::tryLock(mine.value()));
    const Tree before = readTree(addons());
    int reports = 0;
    // Both callbacks raise the same counter, so a count of 0 shows that neither was called before
    // the refusal.
    InstallWatch watch{[&](const Progress&) { ++reports; }, [&] { ++reports; }};
    InstallOutcome out = InstallAndRemember(*patient, Context::background(), addons(), release, watch);
    EXPECT_EQ(out.failed.text(), "another install into this folder is running, try again when it's done");
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(readTree(addons()), before);
    EXPECT_EQ(LoadConfig(), previous);
}

// Any listed change goes in by its own archive and is remembered as that
// version; ids that name no single listed change are refused before anything.
TEST_F(InstallAndRememberTest, InstallsTheChosenChangeOfTheList) {
    svc->setCommits(testservice::Service::sampleCommits(5));
    const std::vector<testservice::Commit> commits = svc->commits();
    for (size_t i = 0; i < commits.size(); ++i) {
        const std::string folder = tmp / ("versions/" + std::to_string(i));
        // Every version has a file no other has. The cases install over each other in one AddOns
        // folder, so a file left from the previous version would show in the tree comparison.
        buildTree(folder, {"f:VelmoUI.toc=version " + std::to_string(i), "f:only-in-" + std::to_string(i) + ".lua"});
        svc->setArchiveFolderFor(commits[i].id, folder);
    }
    Result<Release> newest = FetchRelease(*patient, Context::background());
    ASSERT_TRUE(newest) << newest.error().text();
    // at is the index in commits of the change that should be installed; it isn't used where
    // refusal is set. The sample ids share their first seven characters, so the file names differ
    // only by day, and C0FFEE04 needs its eighth character to mean one change.
    struct Case { const char* name; std::string id; size_t at; std::string file, refusal; };
    const Case cases[] = {
        {"the newest", commits[0].id, 0, "VelmoUI-2025-01-06-c0ffee0.zip", ""},
        {"an older change", commits[2].id, 2, "VelmoUI-2025-01-04-c0ffee0.zip", ""},
        {"the oldest listed", commits[4].id, 4, "VelmoUI-2025-01-02-c0ffee0.zip", ""},
        {"the start of an id, in capitals", "C0FFEE04", 1, "VelmoUI-2025-01-05-c0ffee0.zip", ""},
        {"a commit not in the list", "deadbeef00000000000000000000000000000000", 0, "",
         "The change deadbeef00000000000000000000000000000000 isn't among the add-on's latest 5 changes."},
        {"too short an id", "c0ffee", 0, "",
         "A version is given by its commit id: at least its first 7 characters, 0-9 and a-f."},
        {"a start shared by several changes", "c0ffee0", 0, "",
         "More than one change starts with c0ffee0. Give more of its commit id."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chooses from the list fetched once above; the cases differ only in the id they give.
        Result<Release> chosen = ReleaseAt(newest.value(), c.id);
        if (!c.refusal.empty()) {
            // (That nothing is downloaded or remembered then is held where it could happen:
            // the command line's --update --commit.)
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().text(), c.refusal);
            continue;
        }
        ASSERT_TRUE(chosen) << chosen.error().text();
        InstallOutcome out = InstallAndRemember(*patient, Context::background(), addons(), chosen.value());
        ASSERT_FALSE(out.failed) << out.failed.text();
        // The full id from the list, even where the case gave a short one in capitals: both the
        // request and the settings must carry it whole.
        const std::string& sha = commits[c.at].id;
        EXPECT_EQ(svc->lastTarget(testservice::Endpoint::Archive),
                  "/api/v4/projects/velmo%2Fvelmo-ui/repository/archive.zip?sha=" + sha + "&path=VelmoUI");
        EXPECT_EQ(LoadConfig(), (Config{addons(), sha, c.file}));
        EXPECT_EQ(readTree(addons() + "/VelmoUI"), readTree(tmp / ("versions/" + std::to_string(c.at))));
        EXPECT_EQ(countWithPrefix(addons(), ".velmoui-"), 0);
    }
}
