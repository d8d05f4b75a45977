// An archive the player downloaded and chose: which forms are installed, what
// is remembered, and every refusal leaving the AddOns folder as it was.
#include "archive_file.h"
#include "config.h"
#include "envguard.h"
#include "fsops.h"
#include "install.h"
#include "install_and_remember.h"
#include "tempdir.h"
#include "tree.h"
#include "zipwriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::testing;
using testzip::Entry;

namespace {

// Forty hexadecimal digits, the full length of a commit id. The file name expected in the config
// below uses its first seven.
const std::string commit = "0123456789abcdef0123456789abcdef01234567";
const std::string tocText = "## Title: Velmo UI\n";

Entry file(std::string name, std::string data) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}
// top is put before each name as it stands, so it is either empty or ends in a slash. The README
// lies beside VelmoUI and is missing from newCopy, which shows that only the add-on's folder is
// installed.
std::string zipOf(const std::string& top) {
    return testzip::build({file(top + "VelmoUI/VelmoUI.toc", tocText), file(top + "VelmoUI/Core/a.lua", "a"),
                           file(top + "README.md", "r")});
}

// The same files that SetUp writes. Old.lua is absent from newCopy, so a new version merged into
// the old folder instead of replacing it would fail the comparison.
const Tree oldCopy{{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", "old toc"}, {"VelmoUI/Old.lua", "old"}};
const Tree newCopy{{"VelmoUI", "<dir>"}, {"VelmoUI/VelmoUI.toc", tocText}, {"VelmoUI/Core", "<dir>"},
                   {"VelmoUI/Core/a.lua", "a"}};
// Values no case would produce, so any write to the config during a refusal shows up as a
// difference.
const Config before{"/earlier/AddOns", "1111111111111111111111111111111111111111", "VelmoUI-2024-12-31-1111111.zip"};

// What stands at the chosen path: a file with the case's bytes, or something that can't be
// installed.
enum class Given { Bytes, Folder, Fifo, Missing, Huge };

struct Case {
    const char* name;
    std::string fileName;  // below the test's Downloads folder
    Given given;
    std::string bytes;
    // On success the add-on is newCopy and remembered with this commit ("" unknown);
    // otherwise the sentence, with FILE standing for the file's path, and nothing changed.
    std::string sentence;
    // Defaulted so that refusals can leave it out; it is read only when sentence is empty.
    std::string remembered = {};
};

} // namespace

class ChosenArchiveTest : public ::testing::Test {
protected:
    // Declared before env, so it is destroyed after it and the folder outlasts the environment
    // setting that points into it.
    TempDir tmp;
    EnvGuard env;
    std::string addons;
    void SetUp() override {
        // Must come before the first Save, so that the tests read and write a config in the
        // temporary folder and not the user's own.
        env.set("XDG_CONFIG_HOME", tmp / "config");
        addons = tmp / "game/_classic_beta_/Interface/AddOns";
        writeFile(addons + "/VelmoUI/VelmoUI.toc", "old toc");
        writeFile(addons + "/VelmoUI/Old.lua", "old");
        ASSERT_FALSE(Save(before));
    }
    // Each look at the AddOns folder also checks that no .velmoui- working entry was left in it,
    // after success and refusal alike.
    Tree velmo() const {
        Tree t = readTree(addons);
        EXPECT_EQ(countWithPrefix(addons, ".velmoui-"), 0);
        return t;
    }
    // Opened and installed as the window and the command line do; the failure's text or "".
    std::string install(const std::string& path, const InstallWatch& watch = {}) {
        Result<ChosenArchive> a = OpenChosenArchive(path);
        if (!a)
            return a.error().text();
        InstallOutcome out = InstallChosenAndRemember(a.value(), addons, watch);
        // Failing to remember is reported apart from failing to install, so it is checked here and
        // can't hide behind an empty result.
        EXPECT_FALSE(out.notRemembered) << out.notRemembered.text();
        return out.failed ? out.failed.text() : "";
    }
};

// Runs every form through one table. SetUp runs once for the whole test and not for each case, so
// the loop itself puts back the old add-on and config at its end.
TEST_F(ChosenArchiveTest, FormsAndRefusals) {
    // The truncated case cuts the last 10 bytes off this. A zip's closing record is at least 22
    // bytes long and stands at the end, so the cut falls inside it and the list of entries can't
    // be found.
    const std::string zip = zipOf("velmo-ui-main-" + commit + "/");
    // The accepted forms have VelmoUI at the top, one folder down or two folders down; a/b/c/ is
    // one level too many. The commit may come from a folder's name or from the file's, but only at
    // full length, so the seven-digit form installs with an unknown version.
    const Case cases[] = {
        {"the project page's archive", "velmo-ui-main.zip", Given::Bytes, zipOf("velmo-ui-main-" + commit + "/"), "", commit},
        {"the add-on's folder at the top", "VelmoUI.zip", Given::Bytes, zipOf(""), "", ""},
        {"one folder down, the commit in the file's name", "velmo-ui-main-" + commit + ".zip", Given::Bytes,
         zipOf("Velmo UI/"), "", commit},
        {"the project page's archive in a folder of its own", "x.zip", Given::Bytes,
         zipOf("Downloads/velmo-ui-main-" + commit + "/"), "", commit},
        {"a short commit id is no version", "velmo-ui-main-0123456.zip", Given::Bytes, zipOf("velmo-ui-main-0123456/"), "", ""},
        {"three folders down is not looked for", "deep.zip", Given::Bytes, zipOf("a/b/c/"),
         "FILE doesn't hold the add-on: no VelmoUI folder with VelmoUI.toc in it"},
        {"no marker", "nomarker.zip", Given::Bytes,
         testzip::build({file("top/VelmoUI/Core/a.lua", "a"), file("top/VelmoUI.toc", "t")}),
         "FILE doesn't hold the add-on: no VelmoUI folder with VelmoUI.toc in it"},
        {"hostile names: only the marker's own plain folders count", "hostile.zip", Given::Bytes,
         testzip::build({file("../VelmoUI/VelmoUI.toc", "t"), file("a/../VelmoUI/VelmoUI.toc", "t"),
                         file("/VelmoUI/VelmoUI.toc", "t"), file("a//VelmoUI/VelmoUI.toc", "t")}),
         "FILE doesn't hold the add-on: no VelmoUI folder with VelmoUI.toc in it"},
        {"hostile names beside the add-on are passed over", "beside.zip", Given::Bytes,
         testzip::build({file("t/VelmoUI/VelmoUI.toc", tocText), file("t/VelmoUI/Core/a.lua", "a"),
                         file("t/VelmoUI/../../outside", "o"), file("t/../evil", "e"), file("/etc/x", "x"),
                         file("other/VelmoUI/Core/b.lua", "b")}),
         "", ""},
        {"a link entry is a file holding its target", "link.zip", Given::Bytes,
         testzip::build({file("VelmoUI/VelmoUI.toc", tocText), file("VelmoUI/Core/a.lua", "a"),
                         testzip::linkEntry("VelmoUI/Core/up", "../../../../etc/passwd")}),
         "", ""},
        {"truncated", "cut.zip", Given::Bytes, zip.substr(0, zip.size() - 10), "FILE isn't a zip archive, or it is damaged"},
        {"not a zip", "notes.zip", Given::Bytes, "just text\n", "FILE isn't a zip archive, or it is damaged"},
        {"an entry damaged inside", "crc.zip", Given::Bytes,
         testzip::build({file("VelmoUI/VelmoUI.toc", tocText), [] {
                             testzip::Entry e = file("VelmoUI/Core/a.lua", "abc");
                             // Not the checksum of abc. The names and the marker are in order, so
                             // only checking the entry's data can reveal the damage.
                             e.crc = 12345;
                             return e;
                         }()}),
         "FILE isn't a zip archive, or it is damaged"},
        {"an empty file", "empty.zip", Given::Bytes, "", "FILE isn't a zip archive, or it is damaged"},
        {"a folder", "folder.zip", Given::Folder, "", "FILE isn't a file; choose the add-on's .zip file"},
        {"a FIFO, never waited on", "fifo.zip", Given::Fifo, "", "FILE isn't a file; choose the add-on's .zip file"},
        {"missing", "gone.zip", Given::Missing, "", "couldn't read FILE: open FILE: no such file or directory"},
        {"larger than any download may be", "huge.zip", Given::Huge, "",
         "FILE is larger than this installer accepts (more than 1073.7 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp / ("Downloads/" + c.fileName);
        // An existing folder is accepted, and any other error stops the test, as the cases need a
        // place for their files.
        ASSERT_EQ(::mkdir((tmp / "Downloads").c_str(), 0755) == 0 || errno == EEXIST, true);
        switch (c.given) {
        case Given::Bytes: writeFile(path, c.bytes); break;
        case Given::Folder: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); break;
        // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the
        // test instead of failing it.
        case Given::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case Given::Missing: break;
        case Given::Huge:
            // truncate needs an existing file, so an empty one is made first and then stretched to
            // one byte past the limit.
            writeFile(path);
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(downloadLimit) + 1), 0);  // sparse
            break;
        }
        // Taken before the install, to compare with afterwards. Only for plain bytes, so that
        // readTree never meets the FIFO or the huge file.
        Tree file = c.given == Given::Bytes ? readTree(tmp / "Downloads") : Tree{};
        std::string want = c.sentence;
        // Replaces every FILE, as the sentence for a missing file has two. The search starts from
        // the beginning each time, so it ends only if the path has no FILE in it.
        for (size_t at; (at = want.find("FILE")) != std::string::npos;)
            want.replace(at, 4, path);
        EXPECT_EQ(install(path), want);
        if (c.sentence.empty()) {
            Tree want = newCopy;
            // Picks the link case by its name, so another successful case with "link" in its name
            // would be expected to hold this file too. The entry must come out as a regular file
            // with the target as its text.
            if (std::string(c.name).find("link") != std::string::npos)
                want["VelmoUI/Core/up"] = "../../../../etc/passwd";
            EXPECT_EQ(velmo(), want);
            Config cfg = LoadConfig();
            EXPECT_EQ(cfg.AddOns, addons);
            EXPECT_EQ(cfg.Installed, c.remembered);
            // With a known commit the name carries its first seven digits; with an unknown one
            // both fields are empty.
            EXPECT_EQ(cfg.File, c.remembered.empty() ? "" : "VelmoUI-0123456.zip");
            EXPECT_EQ(cfg.Kept, "");
        } else {
            EXPECT_EQ(velmo(), oldCopy);
            EXPECT_EQ(LoadConfig(), before);
        }
        if (c.given == Given::Bytes) {
            EXPECT_EQ(readTree(tmp / "Downloads"), file);  // the player's file stays as it was
        }
        // Where the hostile entries would land if their dots were followed: from AddOns/VelmoUI
        // two levels up is Interface, and t/../evil would come out in AddOns itself.
        EXPECT_FALSE(fs::exists(tmp / "game/_classic_beta_/Interface/outside"));
        EXPECT_FALSE(fs::exists(tmp / "game/_classic_beta_/Interface/AddOns/evil"));
        // Puts back the state SetUp made, so that no case depends on the ones before it.
        ASSERT_FALSE(fs::removeAll(tmp / "Downloads"));
        ASSERT_FALSE(fs::removeAll(addons + "/VelmoUI"));
        writeFile(addons + "/VelmoUI/VelmoUI.toc", "old toc");
        writeFile(addons + "/VelmoUI/Old.lua", "old");
        ASSERT_FALSE(Save(before));
    }
}

TEST_F(ChosenArchiveTest, AFileThatChangesWhileItIsReadNeverGoesLive) {
    const std::string path = tmp / "velmo.zip";
    writeFile(path, zipOf(""));
    InstallWatch watch;
    // Called in the course of the install, after the archive has been opened. The bytes are only
    // appended, so those already there stay intact and the refusal must come from noticing that
    // the file changed.
    watch.unpacking = [&] {  // a browser still writing the file
        fs::Fd f(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(f);
        ASSERT_EQ(::write(f.get(), "more", 4), 4);
    };
    EXPECT_EQ(install(path, watch), path + " changed while it was read; try again once it's complete");
    // The refusal comes after unpacking has begun, so this also shows that nothing half done
    // replaced the old copy.
    EXPECT_EQ(velmo(), oldCopy);
    EXPECT_EQ(LoadConfig(), before);
}

TEST_F(ChosenArchiveTest, AMissingAddOnsFolderIsMadeAsForADownload) {
    // Removes AddOns with the old add-on in it but leaves the Interface folder above, so the
    // install has to make AddOns itself.
    ASSERT_FALSE(fs::removeAll(addons));
    const std::string path = tmp / "velmo.zip";
    writeFile(path, zipOf("top/"));
    EXPECT_EQ(install(path), "");
    EXPECT_EQ(velmo(), newCopy);
}

TEST(CommitInName, OnlyAWholeFortyCharacterWord) {
    // The same id in capitals; the expected result is in lower case, so ids from different names
    // compare equal.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
    EXPECT_EQ(commitInName("velmo-ui-main-" + commit), commit);
    EXPECT_EQ(commitInName("velmo-ui-" + upper + ".zip"), commit);
    // A hyphen, a slash, a dot or the end of the name may stand next to the id, while a further
    // letter or digit makes it part of a longer word.
    EXPECT_EQ(commitInName("a/velmo-ui-main-" + commit + "/"), commit);
    EXPECT_EQ(commitInName("x" + commit), "");         // part of a longer word
    EXPECT_EQ(commitInName(commit + "0"), "");         // 41 characters
    EXPECT_EQ(commitInName(commit.substr(1)), "");     // 39
    EXPECT_EQ(commitInName("velmo-ui-main-0123456"), "");
}
