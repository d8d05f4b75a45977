#include "install.h"

#include "fsops.h"
#include "paths.h"
#include "recovery.h"
#include "resolve.h"
#include "translate.h"

#include <cerrno>
#include <ctime>
#include <map>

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
    void remove(const std::string& name) const { (void)fs::removeAllAt(fd, path, name); }
};

// Removes one folder of the AddOns folder when it goes out of scope.
class RemoveOnExit {
public:
    RemoveOnExit(const AddOnsFolder& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
    ~RemoveOnExit() { dir_.remove(name_); }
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

// The part of an entry's name that is written below the staging folder, or ""
// when the entry is passed over.
std::string_view keptRemainder(const ZipArchive::Entry& e) {
    size_t slash = e.name.find('/');
    std::string_view remainder = slash == std::string::npos ? std::string_view()
                                                            : std::string_view(e.name).substr(slash + 1);
    if (!isLocal(remainder) || remainder.substr(0, keptPrefix.size()) != keptPrefix || e.isDir)
        return {};
    return remainder;
}

// A deflated archive can declare a thousand times its own size: what the kept
// entries declare must fit on the disk before anything is written.
Error checkRoom(const ZipArchive& zip, const std::string& addons) {
    uint64_t need = spareBytes;
    for (uint64_t i = 0; i < zip.count(); ++i) {
        ZipArchive::Entry e = zip.entry(i);
        if (!keptRemainder(e).empty())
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

Error unpackAll(const ZipArchive& zip, const std::string& staging, bool& complete, Written& written) {
    for (uint64_t i = 0; i < zip.count(); ++i) {
        ZipArchive::Entry e = zip.entry(i);
        std::string_view remainder = keptRemainder(e);
        if (remainder.empty())
            continue;
        if (remainder == proofEntry)
            complete = true;
        std::string dest = path::join({staging, remainder});
        if (Error err = unpack(zip, i, dest))
            return writeErr(err);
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

Error swapIn(const AddOnsFolder& dir, const std::string& staging, const std::string& asideName,
             const std::function<void()>& swapped) {
    const std::string& addons = dir.path;
    std::string aside = path::join({addons, asideName});
    std::string live = path::join({addons, addon::folder});
    std::string fresh = path::join({staging, addon::folder});
    bool present = isDir(live);
    if (present)
        if (Error e = fs::rename(live, aside))
            return writeErr(e);
    if (Error e = fs::rename(fresh, live)) {
        if (present)
            (void)fs::rename(aside, live);
        return writeErr(e);
    }
    (void)fs::syncPath(addons);  // the new entry survives a power cut
    if (swapped)
        swapped();
    dir.remove(asideName);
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
        return Error(
            tr("no permission to write to the AddOns folder (on Windows, try running the installer as administrator)"));
    // TRANSLATORS: the reason follows after ": ".
    return Error::caused(tr("couldn't write to the AddOns folder"), e);
}

Error unpack(const ZipArchive& zip, uint64_t index, const std::string& dest) {
    if (Error e = fs::mkdirAll(path::dir(dest), 0755))
        return e;
    Result<ZipStream> stream = zip.openStream(index);
    if (!stream)
        return stream.error();
    Result<fs::Fd> file = fs::create(dest, 0666);
    if (!file)
        return file.error();
    static thread_local char buf[1 << 16];
    for (;;) {
        Result<size_t> n = stream->read(buf, sizeof buf);
        if (!n)
            return n.error();
        if (n.value() == 0)
            break;
        if (Error e = fs::writeAll(file->get(), dest, buf, n.value()))
            return e;
    }
    return fs::close(file.value(), dest);
}

namespace {

// Makes the AddOns folder when missing and takes its lock. A folder still to
// be made holds nothing of ours to free, so its room is checked first.
Result<fs::Fd> makeAndHold(const ZipArchive& zip, const std::string& addons) {
    if (!fs::isDir(addons))
        if (Error e = checkRoom(zip, addons))
            return e;
    if (Error e = fs::mkdirAll(addons, 0755))
        return writeErr(e);
    return holdFolder(addons);
}

// installArchive into the AddOns folder held, or into addons, made and locked
// here, when held is empty.
Error installHeld(std::string_view body, fs::Fd held, const std::string& addons, const InstallWatch& watch) {
    Result<ZipArchive> zip = ZipArchive::open(body);
    if (!zip)
        return Error(tr("the download is damaged, try again"));
    if (!held) {
        Result<fs::Fd> fd = makeAndHold(zip.value(), addons);
        if (!fd)
            return fd.error();
        held = std::move(fd).value();
        if (watch.held)
            if (Error e = watch.held())
                return e;
    }
    AddOnsFolder dir{std::move(held), addons};
    recoverIn(dir.fd, addons);
    // Only now: the leftovers just removed may be what filled the disk.
    if (Error e = checkRoom(zip.value(), addons))
        return e;
    std::string s = stamp();
    std::string stagingName = std::string(addon::stagingPrefix) + s;
    RemoveOnExit cleanup(dir, stagingName);

    bool complete = false;
    Written written;
    std::string staging = path::join({addons, stagingName});
    if (Error e = unpackAll(zip.value(), staging, complete, written))
        return e;
    if (!complete)
        return Error(tr("the download is incomplete, try again in a minute"));
    // Everything unpacked reaches the disk before the rename makes it live;
    // one file-system sync is far cheaper than a sync per file.
    if (Error e = fs::syncFileSystem(path::join({staging, addon::folder})))
        return writeErr(e);
    if (Error e = checkStaged(written))
        return e;
    return swapIn(dir, staging, std::string(addon::asidePrefix) + s, watch.swapped);
}

} // namespace

Error installArchive(std::string_view body, const std::string& addons, const InstallWatch& watch) {
    return installHeld(body, fs::Fd(), addons, watch);
}

Error Install(const HttpClient& client, const Context& ctx, const std::string& addons, const Release& release,
              const InstallWatch& watch) {
    std::string url = client.url(std::string(archivePath) + "?sha=" + queryEscape(release.Commit) +
                                 "&path=" + std::string(addon::folder));
    const Error stopped(tr("the download was stopped"), ErrorKind::Cancelled);
    // An existing folder is held from the start: an install into a busy one
    // fails before its download.
    fs::Fd held;
    if (fs::isDir(addons)) {
        Result<fs::Fd> fd = holdFolder(addons);
        if (!fd)
            return fd.error();
        held = std::move(fd).value();
        if (watch.held)
            if (Error e = watch.held())
                return e;
    }
    Result<std::string> body = client.get(ctx, url, watch.download);
    if (!body)
        return body.error().is(ErrorKind::Cancelled) ? stopped : body.error();
    // A stop that came in before the caller learnt that unpacking begins still counts.
    if (watch.unpacking)
        watch.unpacking();
    if (ctx.cancelled())
        return stopped;
    return installHeld(body.value(), std::move(held), addons, watch);
}

} // namespace velmo
