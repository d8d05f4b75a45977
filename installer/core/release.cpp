#include "release.h"

#include "json.h"
#include "translate.h"

namespace velmo {

Release releaseFor(const Change& c) { return {addon::archiveName(c.Date, c.Commit), c.Commit, c.Date, {}}; }

namespace {

// Decodes the commit list; false when anything in it was not understood,
// although the entries that could be read are kept. Only the first page's
// worth of entries is decoded, however long the answer.
bool decodeCommits(std::string_view body, std::vector<Change>& out) {
    std::optional<json::Value> v = json::parse(body, maxChanges);
    if (!v)
        return false;
    if (v->type == json::Value::Type::Null)
        return true;
    if (v->type != json::Value::Type::Array)
        return false;
    bool clean = true;
    for (const json::Value& item : v->items) {
        Change c;
        clean &= json::decodeObject(item, {{"id", &c.Commit}, {"title", &c.Subject}, {"committed_date", &c.Date}});
        out.push_back(std::move(c));
    }
    return clean;
}

// The release as it stood at one of the changes: that change's own, with the changes from it on.
Release releaseOf(const std::vector<Change>& changes, size_t at) {
    Release r = releaseFor(changes[at]);
    r.Changes.assign(changes.begin() + static_cast<std::ptrdiff_t>(at), changes.end());
    return r;
}

constexpr size_t longestId = 64;  // a SHA-256 commit id

// A commit id or the start of one: hexadecimal, at least the short form's length.
bool isCommitId(std::string_view id) {
    if (id.size() < addon::shortCommit || id.size() > longestId)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

Result<Release> releaseFromCommits(std::string_view body, const std::string& host) {
    std::vector<Change> changes;
    if (!decodeCommits(body, changes) || changes.empty() || changes.front().Commit.size() < addon::shortCommit)
        // TRANSLATORS: %s is the service's host name, e.g. gitlab.com.
        return Error(trf("%s sent commit info this installer doesn't understand", {host}));
    return releaseOf(changes, 0);
}

Result<Release> ReleaseAt(const Release& newest, std::string_view id) {
    if (!isCommitId(id))
        // TRANSLATORS: a commit id is a hexadecimal number; "0-9 and a-f" are the characters it may hold.
        return Error(tr("A version is given by its commit id: at least its first 7 characters, 0-9 and a-f."));
    const std::string want = lowered(id);
    const std::vector<Change>& changes = newest.Changes;
    size_t found = changes.size();
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].Commit.size() < addon::shortCommit || !changes[i].Commit.starts_with(want))
            continue;
        if (found != changes.size())
            // TRANSLATORS: %s is the start of a commit id that the user gave, e.g. 3fa9c1e.
            return Error(trf("More than one change starts with %s. Give more of its commit id.", {want}));
        found = i;
    }
    if (found == changes.size())
        // TRANSLATORS: %1$s is the commit id that the user gave; %2$d is how many changes the list
        // holds (at most 100). The English keeps "changes" for every number.
        return Error(trnf("The change %1$s isn't among the add-on's latest %2$d changes.",
                          "The change %1$s isn't among the add-on's latest %2$d changes.", changes.size(),
                          {want, changes.size()}));
    return releaseOf(changes, found);
}

size_t ChangesSince(const Release& r, std::string_view installed) {
    for (size_t i = 0; i < r.Changes.size(); ++i)
        if (r.Changes[i].Commit == installed)
            return i;
    return r.Changes.size();
}

Result<Release> FetchRelease(const HttpClient& client, const Context& ctx) {
    Result<std::string> body = client.get(ctx, client.url(commitsPath));
    if (!body && body.error().is(ErrorKind::Cancelled))
        return Error(tr("the check for updates was stopped"), ErrorKind::Cancelled);
    if (!body)
        return body.error();
    return releaseFromCommits(body.value(), client.host());
}

std::string ReleaseName(std::string_view file) {
    std::string_view s = file;
    if (s.starts_with(addon::archivePrefix))
        s.remove_prefix(addon::archivePrefix.size());
    if (s.ends_with(addon::archiveSuffix))
        s.remove_suffix(addon::archiveSuffix.size());
    std::string out(s);
    if (out.size() >= 12 && out[10] == '-')
        out.replace(10, 1, " \xC2\xB7 ");
    return out;
}

std::string Release::Name() const { return ReleaseName(File); }

} // namespace velmo
