#include "install.h"

#include "archive_download.h"
#include "archive_file.h"
#include "fsops.h"
#include "paths.h"
#include "recovery.h"
#include "resolve.h"
#include "translate.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

// Entries below the add-on's folder are kept; the marker among them proves the archive whole.
const std::string keptPrefix = std::string(addon::folder) + "/";
const std::string proofEntry = keptPrefix + std::string(addon::marker);
// Room left free on the user's disk beyond what the add-on declares it needs,
// for folders, block rounding and whatever else is running.
constexpr uint64_t spareBytes = 8 << 20;

// The AddOns folder, opened once and locked for the install's whole run: the
// install removes only the folders it made, through this descriptor and by
// their own names, so that no mishap with a path can widen what is removed.
struct AddOnsFolder {
    fs::Fd fd;
    std::string path;
    Error remove(const std::string& name) const { return fs::removeAllAt(fd, path, name); }
};

// Removes one folder of the AddOns folder when it goes out of scope.
class RemoveOnExit {
public:
    RemoveOnExit(const AddOnsFolder& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
    ~RemoveOnExit() { (void)dir_.remove(name_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    const AddOnsFolder& dir_;
    std::string name_;
};

// What an install wrote into its staging folder: each file's path and size.
using Written = std::map<std::string, uint64_t>;

// Opens the existing AddOns folder and takes its lock.
Result<fs::Fd> holdFolder(const std::string& addons) {
    Result<fs::Fd> fd = fs::openDir(addons);
    if (!fd)
        return writeErr(fd.error());
    if (!fs::tryLock(fd.value()))
        return Error(tr("another install into this folder is running, try again when it's done"));
    return fd;
}

// The path as one word for a shell command the user may copy.
std::string shellQuoted(const std::string& p) {
    std::string out = "'";
    for (char c : p)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The Linux sentence for a folder this user cannot write to, after err.
Error notWritable(const std::string& folder, int err) {
    if (err == EROFS)
        // TRANSLATORS: %s is a folder.
        return Error(trf("%s is on a read-only file system", {folder}));
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        // TRANSLATORS: %1$s is a folder, %2$s the user it belongs to (e.g. root), %3$s the folder again,
        // quoted for the shell; the command stays as it is.
        return Error(trf("%1$s belongs to %2$s; give it back with `sudo chown -R $USER %3$s`",
                         {folder, fs::userName(st.st_uid), shellQuoted(folder)}));
    // TRANSLATORS: %1$s is a folder, %2$s the same folder quoted for the shell; the command stays as it is.
    return Error(trf("%1$s isn't writable; allow it with `chmod u+w %2$s`", {folder, shellQuoted(folder)}));
}

// The folder the install writes into (or makes its missing levels in) takes
// writes from this user and has room for more than the smallest add-on.
Error checkWritable(const std::string& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return notWritable(folder, errno);
    Result<uint64_t> free = fs::freeSpace(folder);
    if (!free && free.error().errnum() == EROFS)
        return notWritable(folder, EROFS);
    if (free && free.value() < spareBytes)
        // TRANSLATORS: %s is a folder.
        return Error(trf("the disk that holds %s is full; make room and try again", {folder}));
    return {};  // when free space cannot be told, writing reports its own failure
}

std::string stamp() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::to_string(static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
}

// Not empty, not absolute, and never leading out of the folder it is joined to.
bool isLocal(std::string_view r) {
    if (r.empty() || r.front() == '/')
        return false;
    bool dots = false;
    for (size_t i = 0; i <= r.size();) {
        size_t j = r.find('/', i);
        if (j == std::string_view::npos)
            j = r.size();
        std::string_view e = r.substr(i, j - i);
        dots |= e == "." || e == "..";
        i = j + 1;
    }
    if (!dots)
        return true;
    std::string c = path::clean(r);
    return c != ".." && c.rfind("../", 0) != 0;
}

// Where an archive keeps the add-on's folder: below a top folder of any name
// (the service's own archives), or below this exact prefix ("" for the top).
struct Root {
    bool anyTop = true;
    std::string prefix;
};

// The part of an entry's name that is written below the staging folder, or ""
// when the entry is passed over.
std::string_view keptRemainder(const ZipArchive::Entry& e, const Root& root = {}) {
    std::string_view remainder;
    if (root.anyTop) {
        size_t slash = e.name.find('/');
        remainder = slash == std::string::npos ? std::string_view() : std::string_view(e.name).substr(slash + 1);
    } else if (std::string_view(e.name).starts_with(root.prefix)) {
        remainder = std::string_view(e.name).substr(root.prefix.size());
    }
    if (!isLocal(remainder) || remainder.substr(0, keptPrefix.size()) != keptPrefix || e.isDir)
        return {};
    return remainder;
}

// A deflated archive can declare a thousand times its own size: what the kept
// entries declare must fit on the disk before anything is written.
Error checkRoom(const ZipArchive& zip, const Root& root, const std::string& addons) {
    uint64_t need = spareBytes;
    for (uint64_t i = 0; i < zip.count(); ++i) {
        ZipArchive::Entry e = zip.entry(i);
        if (!keptRemainder(e, root).empty())
            need = e.size > UINT64_MAX - need ? UINT64_MAX : need + e.size;
    }
    // The AddOns folder may not exist yet: its nearest existing parent tells.
    std::string p = addons;
    Result<uint64_t> free = fs::freeSpace(p);
    while (!free && free.error().errnum() == ENOENT && path::dir(p) != p) {
        p = path::dir(p);
        free = fs::freeSpace(p);
    }
    if (free && free.value() < need)
        return writeErr(Error::sys("write", addons, ENOSPC));
    return {};  // when free space cannot be told, writing reports its own failure
}

Error unpackAll(const ZipArchive& zip, const Root& root, const std::string& staging, bool& complete,
                Written& written) {
    for (uint64_t i = 0; i < zip.count(); ++i) {
        ZipArchive::Entry e = zip.entry(i);
        std::string_view remainder = keptRemainder(e, root);
        if (remainder.empty())
            continue;
        if (remainder == proofEntry)
            complete = true;
        std::string dest = path::join({staging, remainder});
        if (Error err = unpack(zip, i, dest))
            return err;
        written[dest] = e.size;  // unpack checked the size; a later duplicate replaces the file
    }
    return {};
}

// Only this install writes to its staging folder; should anything have
// removed or changed a file there all the same, the copy is not whole and
// must not go live.
Error checkStaged(const Written& written) {
    for (const auto& [p, size] : written) {
        Result<uint64_t> got = fs::fileSize(p);
        if (!got)
            return writeErr(got.error());
        if (got.value() != size)
            // TRANSLATORS: %s is the path of a file the installer unpacked.
            return writeErr(Error(trf("%s changed after it was written", {p})));
    }
    return {};
}

// The live entry, whatever it is but the user's file, goes aside: a folder, a
// link to one (the folder it leads to is untouched), or a link to nothing.
Error swapIn(const AddOnsFolder& dir, const std::string& staging, const std::string& asideName,
             const InstallWatch& watch, Leftovers& left) {
    const std::string& addons = dir.path;
    std::string aside = path::join({addons, asideName});
    std::string live = path::join({addons, addon::folder});
    std::string fresh = path::join({staging, addon::folder});
    bool present = fs::kindOf(live) != fs::Kind::Missing;
    if (present)
        if (Error e = fs::rename(live, aside))
            return writeErr(e);
    if (Error e = fs::rename(fresh, live)) {
        if (present)
            (void)fs::rename(aside, live);
        return writeErr(e);
    }
    (void)fs::syncPath(addons);  // the new entry survives a power cut
    if (watch.swapped)
        watch.swapped();
    if (Error e = dir.remove(asideName))
        left.add(aside, e);
    if (!left.paths.empty() && watch.leftBehind)
        watch.leftBehind(left.sentence());
    return {};
}

} // namespace

std::string queryEscape(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

Error writeErr(const Error& e) {
    if (e.isPermission())
        return Error(tr("no permission to write to the AddOns folder"));
    // TRANSLATORS: the reason follows, joined as in "%1$s: %2$s".
    return Error::caused(tr("couldn't write to the AddOns folder"), e);
}

// An entry the archive could not give whole: the download's fault, not the
// folder's; libzip's words stay inside.
Error damagedEntry(const Error& why) {
    return Error::hiding(tr("the download is damaged, try again"), Error(why.text(), ErrorKind::Damaged));
}

Error unpack(const ZipArchive& zip, uint64_t index, const std::string& dest) {
    if (Error e = fs::mkdirAll(path::dir(dest), 0755))
        return writeErr(e);
    Result<ZipStream> stream = zip.openStream(index);
    if (!stream)
        return damagedEntry(stream.error());
    Result<fs::Fd> file = fs::create(dest, 0666);
    if (!file)
        return writeErr(file.error());
    static thread_local char buf[1 << 16];
    for (;;) {
        Result<size_t> n = stream->read(buf, sizeof buf);
        if (!n)
            return damagedEntry(n.error());
        if (n.value() == 0)
            break;
        if (Error e = fs::writeAll(file->get(), dest, buf, n.value()))
            return writeErr(e);
    }
    if (Error e = fs::close(file.value(), dest))
        return writeErr(e);
    return {};
}

namespace {

// Makes the levels of addons missing below base, one by one: never more
// than Interface and AddOns.
Error makeBelow(const std::string& base, const std::string& addons) {
    std::string want = path::clean(addons);
    if (path::dir(want) != base)
        if (Error e = fs::mkdirOne(path::dir(want), 0755))
            return e;
    return fs::mkdirOne(want, 0755);
}

// Makes the AddOns folder's missing last levels, as ExistingPart allows
// (base is the part that exists), and takes its lock.
Result<fs::Fd> makeAndHold(const std::string& base, const std::string& addons) {
    if (!fs::isDir(addons))
        if (Error e = makeBelow(base, addons))
            return writeErr(e);
    return holdFolder(addons);
}

// The levels of the AddOns folder an install makes before its download:
// removed again, innermost first and only while empty, unless it went through.
class MadeLevels {
public:
    explicit MadeLevels(const std::string& addons) {
        for (std::string p = addons; !fs::exists(p) && path::dir(p) != p; p = path::dir(p))
            made_.push_back(p);
    }
    ~MadeLevels() {
        for (const std::string& p : made_)
            (void)::rmdir(p.c_str());
    }
    MadeLevels(const MadeLevels&) = delete;
    MadeLevels& operator=(const MadeLevels&) = delete;
    void keep() { made_.clear(); }

private:
    std::vector<std::string> made_;
};

// One install's staging folder in the AddOns folder held, removed with all
// it holds when the install ends, whichever way.
struct Staging {
    Staging(const AddOnsFolder& dir, const std::string& s)
        : stamp(s), name(std::string(addon::stagingPrefix) + s), path(path::join({dir.path, name})),
          cleanup(dir, name) {}
    std::string stamp, name, path;
    RemoveOnExit cleanup;
};

// The archive unpacked into the staging folder and swapped in; left holds
// what recovery could not remove before. Before the swap, unchanged says
// whether what was read can still be trusted.
Error installStaged(const AddOnsFolder& dir, const ZipArchive& zip, const Root& root, const Staging& staging,
                    const InstallWatch& watch, Leftovers& left, const std::function<Error()>& unchanged = {}) {
    // Only now: the leftovers recovery removed may be what filled the disk.
    if (Error e = checkRoom(zip, root, dir.path))
        return e;
    bool complete = false;
    Written written;
    if (Error e = unpackAll(zip, root, staging.path, complete, written))
        return e;
    if (!complete)
        return Error(tr("the download is incomplete, try again in a minute"));
    // Everything unpacked reaches the disk before the rename makes it live;
    // one file-system sync is far cheaper than a sync per file.
    if (Error e = fs::syncFileSystem(path::join({staging.path, addon::folder})))
        return writeErr(e);
    if (Error e = checkStaged(written))
        return e;
    if (unchanged)
        if (Error e = unchanged())
            return e;
    return swapIn(dir, staging.path, std::string(addon::asidePrefix) + staging.stamp, watch, left);
}

// What an install does once its AddOns folder is held and put right.
using HeldWork = std::function<Error(const AddOnsFolder&, const Staging&, Leftovers&)>;

// Whatever keeps the install from its end is told before anything is read
// or written: the folder is checked, made as ExistingPart allows, held for the
// whole run (an install into a busy one fails at once) and recovered; work
// then runs with a staging folder of its own. Levels made for it go again
// unless work succeeds.
Error inHeldFolder(const std::string& addons, const InstallWatch& watch, const HeldWork& work) {
    Result<std::string> part = ExistingPart(addons);
    if (!part)
        return part.error();
    if (Error e = CheckTarget(addons))
        return e;
    if (Error e = checkWritable(part.value()))
        return e;
    MadeLevels made(addons);
    Result<fs::Fd> fd = makeAndHold(part.value(), addons);
    if (!fd)
        return fd.error();
    AddOnsFolder dir{std::move(fd).value(), addons};
    if (watch.held)
        if (Error e = watch.held())
            return e;
    Leftovers left = recoverIn(dir.fd, addons);
    if (watch.starting)
        watch.starting();
    Staging staging(dir, stamp());
    Error e = work(dir, staging, left);
    if (!e)
        made.keep();
    return e;
}

// The prefix of the add-on's marker in an entry's name, when it is one: the
// add-on's folder at the top, below one folder, or below two (the project
// page's archive inside a folder of its own).
std::optional<std::string> markerPrefix(std::string_view name) {
    if (!name.ends_with(proofEntry))
        return std::nullopt;
    std::string_view prefix = name.substr(0, name.size() - proofEntry.size());
    if (prefix.empty())
        return std::string();
    if (prefix.back() != '/' || !isLocal(prefix.substr(0, prefix.size() - 1)) ||
        path::clean(prefix) != prefix.substr(0, prefix.size() - 1))
        return std::nullopt;  // not the name's own plain folders ("a//", "./", "../")
    size_t depth = static_cast<size_t>(std::count(prefix.begin(), prefix.end(), '/'));
    return depth <= 2 ? std::optional<std::string>(prefix) : std::nullopt;
}

} // namespace

Result<ChosenArchive> OpenChosenArchive(const std::string& file) {
    Result<PlayerArchive> f = PlayerArchive::open(file);
    if (!f)
        return f.error();
    // libzip reads through a descriptor of its own of this open file: never the path again.
    Result<ZipArchive> zip = ZipArchive::openFile(f->fd());
    if (!zip)
        // TRANSLATORS: %s is the archive file the player chose.
        return Error::hiding(trf("%s isn't a zip archive, or it is damaged", {file}), zip.error());
    std::optional<std::string> root;
    for (uint64_t i = 0; i < zip->count(); ++i) {
        ZipArchive::Entry e = zip->entry(i);
        std::optional<std::string> p = e.isDir ? std::nullopt : markerPrefix(e.name);
        if (!p || (root && p->size() >= root->size()))
            continue;  // the shallowest copy counts; others are not installed
        root = p;
    }
    if (!root)
        // TRANSLATORS: %1$s is the archive file the player chose; %2$s the add-on's folder
        // (VelmoUI) and %3$s its marker file (VelmoUI.toc), names that stay as they are.
        return Error(trf("%1$s doesn't hold the add-on: no %2$s folder with %3$s in it",
                         {file, std::string(addon::folder), std::string(addon::marker)}));
    // The project page's archive names its folder <project>-<ref>-<commit>.
    std::string commit = commitInName(*root);
    if (commit.empty())
        commit = commitInName(path::base(file));
    return ChosenArchive{std::move(f).value(), std::move(zip).value(), std::move(*root), std::move(commit)};
}

Error InstallChosen(const ChosenArchive& a, const std::string& addons, const InstallWatch& watch) {
    Root root{false, a.root};
    return inHeldFolder(addons, watch, [&](const AddOnsFolder& dir, const Staging& staging, Leftovers& left) {
        if (watch.unpacking)
            watch.unpacking();
        Error e = installStaged(dir, a.zip, root, staging, watch, left, [&] { return a.file.unchanged(); });
        if (e.is(ErrorKind::Damaged))
            return Error::hiding(trf("%s isn't a zip archive, or it is damaged", {a.file.path()}), e);
        return e;
    });
}

Error installArchive(std::string_view body, const std::string& addons, const InstallWatch& watch) {
    Result<ZipArchive> zip = ZipArchive::open(body);
    if (!zip)
        return Error(tr("the download is damaged, try again"));
    Result<std::string> part = ExistingPart(addons);
    if (!part)
        return part.error();
    // A folder still to be made holds nothing of ours to free, so its room is checked first.
    if (!fs::isDir(addons))
        if (Error e = checkRoom(zip.value(), {}, addons))
            return e;
    Result<fs::Fd> fd = makeAndHold(part.value(), addons);
    if (!fd)
        return fd.error();
    AddOnsFolder dir{std::move(fd).value(), addons};
    if (Error e = CheckTarget(addons))
        return e;
    if (watch.held)
        if (Error e = watch.held())
            return e;
    Leftovers left = recoverIn(dir.fd, addons);
    Staging staging(dir, stamp());
    return installStaged(dir, zip.value(), {}, staging, watch, left);
}

Error Install(const HttpClient& client, const Context& ctx, const std::string& addons, const Release& release,
              const InstallWatch& watch) {
    std::string url = client.url(std::string(archivePath) + "?sha=" + queryEscape(release.Commit) +
                                 "&path=" + std::string(addon::folder));
    const Error stopped(tr("the download was stopped"), ErrorKind::Cancelled);
    // The archive streams into the held folder's staging area.
    return inHeldFolder(addons, watch, [&](const AddOnsFolder& dir, const Staging& staging, Leftovers& left) {
        Result<fs::Fd> archive = DownloadArchive(client, ctx, url, addons, staging.path, watch.download);
        if (!archive)
            return archive.error().is(ErrorKind::Cancelled) ? stopped : archive.error();
        // A stop that came in before the caller learnt that unpacking begins still counts.
        if (watch.unpacking)
            watch.unpacking();
        if (ctx.cancelled())
            return stopped;
        Result<ZipArchive> zip = ZipArchive::openFile(archive->get());
        if (!zip)
            return Error(tr("the download is damaged, try again"));
        return installStaged(dir, zip.value(), {}, staging, watch, left);
    });
}

} // namespace velmo
