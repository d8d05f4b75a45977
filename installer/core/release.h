// The release feed: the newest commits of the add-on's folder on the service.
#pragma once

#include "addon.h"
#include "context.h"
#include "http.h"
#include "records.h"
#include "result.h"

#include <string>
#include <string_view>

namespace velmo {

inline const std::string commitsPath = "/api/v4/projects/" + std::string(addon::project) +
                                      "/repository/commits?ref_name=" + std::string(addon::branch) +
                                      "&path=" + std::string(addon::folder) + "&per_page=100";
// The change list holds at most one page of commits.
inline constexpr size_t maxChanges = 100;

// Asks the service for the newest commits and builds the Release from them.
Result<Release> FetchRelease(const HttpClient& client, const Context& ctx);

// The release of one change: its commit, its date and its archive name; no change list.
Release releaseFor(const Change& c);

// How many of the release's changes are newer than the installed commit: its
// place in the list, or all of them when it is not there.
size_t ChangesSince(const Release& r, std::string_view installed);

// Builds the Release from a commit list body; host words the error.
Result<Release> releaseFromCommits(std::string_view body, const std::string& host);

// The release as it stood at one of newest's changes, for installing that
// version: its commit, date and archive name, and the changes from it on.
// id is the change's commit id or its start, at least 7 hexadecimal
// characters in either case, naming one change; anything else is refused
// with a sentence that says why.
Result<Release> ReleaseAt(const Release& newest, std::string_view id);

// The display form of an archive name: VelmoUI-2025-03-14-1a2b3c4.zip → 2025-03-14 · 1a2b3c4.
std::string ReleaseName(std::string_view file);

} // namespace velmo
