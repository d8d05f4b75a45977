/*
 * Works on path text alone and never looks at the disk, so "/a/link/.." becomes "/a" wherever link
 * points. join and dir hand their results to clean, which splits a path into elements and rebuilds
 * it.
 */
#include "paths.h"

#include <vector>

namespace velmo::path {

std::string clean(std::string_view p) {
    if (p.empty())
        return ".";
    const bool rooted = p.front() == '/';
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos)
            j = p.size();
        std::string_view e = p.substr(i, j - i);
        i = j + 1;
        if (e.empty() || e == ".")
            continue;
        // Takes back the last kept element: "/a/b/../c" becomes "/a/c". A kept ".." can't be taken
        // back, so "../../x" stays whole.
        if (e == "..") {
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (!rooted)
                out.push_back(e);  // leading ".." of a relative path stays
            continue;              // ".." right after the root goes
        }
        out.push_back(e);
    }
    std::string r = rooted ? "/" : "";
    for (size_t k = 0; k < out.size(); ++k) {
        if (k)
            r += '/';
        r.append(out[k]);
    }
    return r.empty() ? "." : r;
}

std::string join(std::initializer_list<std::string_view> elems) {
    std::string r;
    for (std::string_view e : elems) {
        if (e.empty())
            continue;
        // A later element starting with "/" doesn't restart the path: "/a" and "/b" give "/a/b".
        if (!r.empty())
            r += '/';
        r.append(e);
    }
    return r.empty() ? "" : clean(r);
}

std::string base(std::string_view p) {
    if (p.empty())
        return ".";
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    if (p == "/")
        return "/";
    size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string dir(std::string_view p) {
    // A trailing "/" counts as the end of the folder part: "/a/b/" gives "/a/b", but "/a/b" gives
    // "/a".
    size_t slash = p.rfind('/');
    return clean(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1));
}

} // namespace velmo::path
