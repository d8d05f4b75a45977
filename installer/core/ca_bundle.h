// Which certificates a request trusts: the system's own store, wherever the
// distribution keeps it, or a build's own CA.
#pragma once

#include "result.h"

#include <string>
#include <vector>

namespace velmo {

// One of them is set, or both (SSL_CERT_FILE and SSL_CERT_DIR together).
struct TrustStore {
    std::string file;  // a bundle of PEM certificates
    std::string dir;   // a folder of hashed certificates (OpenSSL's c_rehash form)
    bool operator==(const TrustStore&) const = default;
};

// Where the distributions keep their bundle, in the order they are tried:
// Debian, Ubuntu, Arch and SteamOS; Fedora and its family; openSUSE; then the
// file behind Fedora's link and the name Alpine and the BSDs use.
extern const std::vector<std::string> systemBundles;

// The store to trust: `buildCA` when the build names one; otherwise what
// SSL_CERT_FILE and SSL_CERT_DIR name when either is set (they win, and must
// then be readable); otherwise the first of `bundles` that can be read. None
// is a sentence saying so: a request is never sent without a store.
Result<TrustStore> findTrustStore(const std::string& buildCA,
                                  const std::vector<std::string>& bundles = systemBundles);

// Points a libcurl handle at the store findTrustStore finds, and at nothing else.
Error useTrustStore(void* curl, const std::string& buildCA);

} // namespace velmo
