// libFuzzer target: every text decoder the installer runs on outside input
// (the settings file, the service's commit list, archive names, typed paths).
#include "config.h"
#include "json.h"
#include "release.h"
#include "resolve.h"

#include <cstdint>
#include <cstdlib>
#include <string>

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
    return 0;
}
