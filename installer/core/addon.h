// The add-on's own names: its folder and marker file, its archive names,
// where the service keeps it, and the names of an install's own folders.
// Everything that names the add-on takes the name from here.
#pragma once

#include <string>
#include <string_view>

namespace velmo::addon {

// The add-on's folder inside the AddOns folder.
inline constexpr std::string_view folder = "VelmoUI";
// The file inside that folder whose presence marks a whole copy.
inline constexpr std::string_view marker = "VelmoUI.toc";

// The project on the service, escaped as one path element, and its branch.
inline constexpr std::string_view project = "velmo%2Fvelmo-ui";
inline constexpr std::string_view branch = "main";

// A release's archive name: the prefix, the commit's day (yyyy-mm-dd), "-",
// the short commit, the suffix.
inline constexpr std::string_view archivePrefix = "VelmoUI-";
inline constexpr std::string_view archiveSuffix = ".zip";
inline constexpr size_t shortCommit = 7;

inline std::string archiveName(std::string_view date, std::string_view commit) {
    return std::string(archivePrefix) + std::string(date.substr(0, 10)) + "-" +
           std::string(commit.substr(0, shortCommit)) + std::string(archiveSuffix);
}

// An install's own folders inside the AddOns folder: these prefixes, then the install's stamp.
inline constexpr std::string_view stagingPrefix = ".velmoui-new-";
inline constexpr std::string_view asidePrefix = ".velmoui-old-";

} // namespace velmo::addon
