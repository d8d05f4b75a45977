// libFuzzer target: every text decoder the installer runs on outside input
// (the settings file, the service's commit list, archive names, typed paths,
// Steam's library list).
#include "config.h"
#include "json.h"
#include "release.h"
#include "resolve.h"
#include "vdf.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

size_t nodes(const std::vector<velmo::vdf::Node>& level) {
    size_t n = level.size();
    for (const velmo::vdf::Node& c : level)
        n += nodes(c.children);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    velmo::Config c = velmo::decodeConfig(text);
    // What is written back must decode to the same record.
    if (!(velmo::decodeConfig(velmo::encodeConfig(c)) == c))
        std::abort();
    velmo::Result<velmo::Release> r = velmo::releaseFromCommits(text, "h");
    if (r && (r->Commit.size() < 7 || r->Changes.empty()))
        std::abort();
    (void)velmo::ReleaseName(text);
    (void)velmo::trimSpace(text);
    // Steam's library list: bounded however the text nests.
    if (auto doc = velmo::vdf::parse(text); doc && nodes(*doc) > 10'000)
        std::abort();
    (void)velmo::vdf::libraryPaths(text);
    return 0;
}
