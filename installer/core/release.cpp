#include "release.h"

#include "json.h"

namespace velmo {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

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

} // namespace

Release releaseFor(const Change& c) { return {addon::archiveName(c.Date, c.Commit), c.Commit, c.Date, {}}; }

Result<Release> releaseFromCommits(std::string_view body, const std::string& host) {
    std::vector<Change> changes;
    if (!decodeCommits(body, changes) || changes.empty() || changes.front().Commit.size() < addon::shortCommit)
        return Error(host + " sent commit info this installer doesn't understand");
    Release r = releaseFor(changes.front());
    r.Changes = std::move(changes);
    return r;
}

Result<Release> FetchRelease(const HttpClient& client, const Context& ctx) {
    Result<std::string> body = client.get(ctx, client.url(commitsPath));
    if (!body)
        return body.error();
    return releaseFromCommits(body.value(), client.host());
}

std::string ReleaseName(std::string_view file) {
    std::string_view s = file;
    if (startsWith(s, addon::archivePrefix))
        s.remove_prefix(addon::archivePrefix.size());
    if (endsWith(s, addon::archiveSuffix))
        s.remove_suffix(addon::archiveSuffix.size());
    std::string out(s);
    if (out.size() >= 12 && out[10] == '-')
        out.replace(10, 1, " \xC2\xB7 ");
    return out;
}

std::string Release::Name() const { return ReleaseName(File); }

} // namespace velmo
