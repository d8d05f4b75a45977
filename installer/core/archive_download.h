// The release archive's download: streamed into a file of the AddOns
// folder's staging area, never held in memory, and bounded by the client's
// download limit and by the disk's free space.
#pragma once

#include "context.h"
#include "fsops.h"
#include "http.h"

#include <string>

namespace velmo {

// The archive's file when the AddOns folder's file system has no unnamed files.
inline constexpr std::string_view archiveFile = "archive.zip";

// Downloads url into a file on the AddOns folder's file system and returns it
// open for reading: an unnamed file in the folder, which nothing can leave
// behind, or where the file system has none (FAT, exFAT, NTFS), staging's
// archiveFile, staging being the install's own folder, made here when missing
// and the caller's to remove. Refused before the body comes when the size the
// answer announces is over the client's download limit or the free space, and
// stopped as soon as what arrives grows past either. A stop through ctx is a
// Cancelled error.
Result<fs::Fd> DownloadArchive(const HttpClient& client, const Context& ctx, const std::string& url,
                               const std::string& addons, const std::string& staging, const OnProgress& onProgress);

} // namespace velmo
