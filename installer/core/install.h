// Puts one release of the add-on into one AddOns folder: download, unpack
// into a staging folder, then swap it in with two renames.
#pragma once

#include "addon.h"
#include "archive_file.h"
#include "context.h"
#include "http.h"
#include "records.h"
#include "zip_archive.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmo {

inline const std::string archivePath = "/api/v4/projects/" + std::string(addon::project) + "/repository/archive.zip";

// What a running install tells its caller, on the install's own thread.
struct InstallWatch {
    OnProgress download;              // the archive's bytes as they arrive
    std::function<void()> unpacking;  // the archive is in; ctx is asked once more right after
    // The new copy is live; the old one and the staging folder are still to
    // be removed. What must agree with the installed copy is written here.
    std::function<void()> swapped = {};
    // The folder passed its checks and is held: the download begins.
    std::function<void()> starting = {};
    // Installed, but what the sentence names (the old copy, say) could not be removed.
    std::function<void(const Error&)> leftBehind = {};
    // The folder's lock is held and nothing is written yet: what must be read
    // again under it is read here. An error ends the install, nothing changed.
    std::function<Error()> held = {};
};

// Before anything is downloaded the AddOns folder is checked (CheckTarget;
// writable by this user, with room) and locked for the install's whole run:
// while another install or recovery holds it, the install fails at once and
// changes nothing. A missing AddOns folder is made only as ExistingPart allows.
// The archive streams to a file on the AddOns folder's disk, removed again
// whatever the outcome. Cancelling ctx stops the download ("the download was
// stopped", nothing left behind); once watch.unpacking has returned, the install runs to its end
// whatever ctx says, and that part is short.
Error Install(const HttpClient& client, const Context& ctx, const std::string& addons, const Release& release,
              const InstallWatch& watch = {});

// An archive the player chose, checked before any folder is touched: a zip
// within the download limit that holds the add-on's folder with its marker at
// the top, below one folder (the project page's <project>-<ref>-<commit>/) or
// below two. Only what lies below that one copy is installed.
struct ChosenArchive {
    PlayerArchive file;
    ZipArchive zip;
    std::string root;    // what precedes the add-on's folder in the kept entries' names
    std::string commit;  // the full commit id its top folder's (or else the file's) name carries, or ""
};
Result<ChosenArchive> OpenChosenArchive(const std::string& file);

// Installs the chosen archive as Install does a downloaded one (the same
// checks, lock, recovery and swap; watch.download is never called). Should the
// file change while it is read, nothing goes live.
Error InstallChosen(const ChosenArchive& archive, const std::string& addons, const InstallWatch& watch = {});

// Everything after the download: unpack the archive body and swap it in.
Error installArchive(std::string_view body, const std::string& addons, const InstallWatch& watch = {});

// Writes one entry's content to dest, verified: an entry the archive cannot give whole is
// "the download is damaged" (of kind Damaged inside), a failed write writeErr's sentence.
Error unpack(const ZipArchive& zip, uint64_t index, const std::string& dest);

// The error shown for a failed write to the AddOns folder.
Error writeErr(const Error& e);

// Escapes s as a URL query component.
std::string queryEscape(std::string_view s);

} // namespace velmo
