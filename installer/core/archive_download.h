// The release archive's download: streamed into a file of the AddOns
// folder's staging area, never held in memory, and bounded by the client's
// download limit and by the disk's free space.
#pragma once

#include "context.h"
#include "fsops.h"
#include "http.h"

#include <string>

namespace velmo {

// Downloads url into a new file at path (its folder exists and is the
// install's own) and returns it open for reading. Refused before the body
// comes when the size the answer announces is over the limit or over the free
// space, and stopped as soon as what arrives grows past either. A stop through
// ctx is a Cancelled error; a partial file stays for the caller to remove.
Result<fs::Fd> DownloadArchive(const HttpClient& client, const Context& ctx, const std::string& url,
                               const std::string& path, const OnProgress& onProgress);

} // namespace velmo
