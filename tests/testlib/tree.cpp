/*
 * Turns a folder into a map and short item strings into a folder, so that a test can set up a tree
 * in one line and compare whole trees with ==.
 */
#include "tree.h"

#include "fsops.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::testing {

namespace {
// rel is empty at the top, so keys carry no leading slash.
void walk(const std::string& root, const std::string& rel, Tree& out) {
    for (const fs::Entry& e : fs::list(rel.empty() ? root : root + "/" + rel)) {
        std::string r = rel.empty() ? e.name : rel + "/" + e.name;
        struct stat st;
        ::lstat((root + "/" + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            // Recorded before going down, so an empty folder shows up too.
            out[r] = "<dir>";
            walk(root, r, out);
        } else if (S_ISLNK(st.st_mode)) {
            out[r] = "<link>";
        } else {
            out[r] = readFile(root + "/" + r);
        }
    }
}
} // namespace

Tree readTree(const std::string& root) {
    Tree t;
    walk(root, "", t);
    return t;
}

void buildTree(const std::string& root, const std::vector<std::string>& items) {
    for (const std::string& it : items) {
        std::string rel = it.substr(2);
        if (it[0] == 'd') {
            makeDir(root + "/" + rel);
        } else if (it[0] == 'f') {
            size_t eq = rel.find('=');
            // Splits at the first "=": "f:a=b=c" writes "b=c" into a.
            writeFile(root + "/" + rel.substr(0, eq), eq == std::string::npos ? "" : rel.substr(eq + 1));
        } else {
            size_t gt = rel.find('>');
            std::string link = root + "/" + rel.substr(0, gt);
            std::string target = rel.substr(gt + 1);
            makeDir(link.substr(0, link.rfind('/')));
            // The link is made absolute: under root /r, "l:x/A>g/B" points to /r/g/B, which need
            // not exist.
            if (target.front() != '/')
                target = root + "/" + target;
            // A failure leaves only buildTree; the calling test goes on.
            ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
        }
    }
}

int countWithPrefix(const std::string& folder, const std::string& prefix) {
    int n = 0;
    // Looks at position 0 only, and adds 1 for each match.
    for (const fs::Entry& e : fs::list(folder))
        n += e.name.rfind(prefix, 0) == 0;
    return n;
}

} // namespace velmo::testing
