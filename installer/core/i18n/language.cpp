#include "language.h"

#include "locale_folders.h"
#include "translate.h"

#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>

namespace velmo {

namespace {

// The separator in a form that threads may read while a test sets it anew;
// aligned, so that its atomic needs no lock (nor libatomic, which clang would call).
struct alignas(8) Separator {
    std::array<char, 8> bytes{'.'};
};
static_assert(std::atomic<Separator>::is_always_lock_free);
std::atomic<Separator> separator{Separator{}};

std::string ownExecutable() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// The user's decimal separator, read without touching the process's numbers.
Separator userSeparator() {
    Separator s;
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
    if (!loc)
        return s;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    if (radix && *radix && std::strlen(radix) < s.bytes.size())
        std::strcpy(s.bytes.data(), radix);
    freelocale(loc);
    return s;
}

} // namespace

std::string localeFolder() {
    // A program of the build tree uses the build tree's catalogues; an
    // installed one those installed beside it, wherever the prefix went.
    const std::string exe = ownExecutable();
    if (!exe.empty() && exe.starts_with(std::string(localeFolders::binaryDir) + "/"))
        return localeFolders::buildTree;
    if (!exe.empty()) {
        std::error_code ec;
        std::filesystem::path beside = std::filesystem::path(exe).parent_path() / localeFolders::fromBinDir;
        if (std::filesystem::is_directory(beside, ec))
            return beside.lexically_normal().string();
    }
    return localeFolders::installed;
}

std::string dataFolder() {
    const std::string exe = ownExecutable();
    if (exe.empty())
        return {};
    return (std::filesystem::path(exe).parent_path() / localeFolders::dataFromBinDir).lexically_normal().string();
}

void setUpLanguage() {
    // As in every gettext program, LANGUAGE chooses only under a messages
    // locale other than C (Debian 13's C library ignores it under C.UTF-8 too).
    setlocale(LC_MESSAGES, "");
    // The character type stays "C": under a UTF-8 one, Xlib writes the window's
    // title (WM_NAME) in a form that tools reading it by name cannot read. So
    // our texts and the C library's own (strerror) are asked for in UTF-8.
    bindtextdomain(textDomain, localeFolder().c_str());
    bind_textdomain_codeset(textDomain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
    separator.store(userSeparator());
}

std::string decimalSeparator() { return separator.load().bytes.data(); }

} // namespace velmo
