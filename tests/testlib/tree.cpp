#include "tree.h"

#include "fsops.h"
#include "tempdir.h"

#include <sys/stat.h>

namespace velmo::testing {

namespace {
void walk(const std::string& root, const std::string& rel, Tree& out) {
    for (const fs::Entry& e : fs::list(rel.empty() ? root : root + "/" + rel)) {
        std::string r = rel.empty() ? e.name : rel + "/" + e.name;
        struct stat st;
        ::lstat((root + "/" + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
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

int countWithPrefix(const std::string& folder, const std::string& prefix) {
    int n = 0;
    for (const fs::Entry& e : fs::list(folder))
        n += e.name.rfind(prefix, 0) == 0;
    return n;
}

} // namespace velmo::testing
