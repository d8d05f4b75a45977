#pragma once

#include <string>
#include <string_view>

namespace velmo::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

private:
    std::string path_;
};

// Creates rel's parent folders and a file with the given content.
void writeFile(const std::string& file, std::string_view content = "");
void makeDir(const std::string& dir);
std::string readFile(const std::string& file);
unsigned modeOf(const std::string& p);

// Runs fn in a child process that has dropped root to the user nobody.
// Returns fn's result written through a pipe, or a text starting "CHILD FAILED".
std::string runAsNobody(std::string (*fn)(const std::string&), const std::string& arg);

// The same, in a child whose limit of open descriptors is fewDescriptors.
inline constexpr unsigned fewDescriptors = 64;
std::string runWithFewDescriptors(std::string (*fn)(const std::string&), const std::string& arg);

} // namespace velmo::testing
