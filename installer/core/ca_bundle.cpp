#include "ca_bundle.h"

#include "environment.h"
#include "translate.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

const std::vector<std::string> systemBundles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

namespace {

bool readable(const std::string& path, mode_t type) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && access(path.c_str(), R_OK) == 0;
}

// What the two variables name, each checked: a name that can't be used is the
// user's own setting gone wrong, so it is said, not passed over for another store.
Result<TrustStore> fromEnvironment(const std::string& file, const std::string& dir) {
    if (!file.empty() && !readable(file, S_IFREG))
        // TRANSLATORS: %s is a file name; SSL_CERT_FILE is an environment variable and stays as it is.
        return Error(trf("the certificate file %s that SSL_CERT_FILE names can't be read", {file}));
    if (!dir.empty() && !readable(dir, S_IFDIR))
        // TRANSLATORS: %s is a folder name; SSL_CERT_DIR is an environment variable and stays as it is.
        return Error(trf("the certificate folder %s that SSL_CERT_DIR names can't be read", {dir}));
    return TrustStore{file, dir};
}

} // namespace

Result<TrustStore> findTrustStore(const std::string& buildCA, const std::vector<std::string>& bundles) {
    if (!buildCA.empty())
        return TrustStore{buildCA, {}};
    const std::string file = envValue("SSL_CERT_FILE"), dir = envValue("SSL_CERT_DIR");
    if (!file.empty() || !dir.empty())
        return fromEnvironment(file, dir);
    for (const std::string& bundle : bundles)
        if (readable(bundle, S_IFREG))
            return TrustStore{bundle, {}};
    // TRANSLATORS: certificates are what a secure (HTTPS) connection is checked against;
    // ca-certificates is a package name and SSL_CERT_FILE an environment variable: both stay as they are.
    return Error(tr("this computer's trusted certificates were not found, so no secure connection can be made; "
                    "install its ca-certificates package, or name a certificate file in SSL_CERT_FILE"));
}

Error useTrustStore(void* curl, const std::string& buildCA) {
    Result<TrustStore> store = findTrustStore(buildCA);
    if (!store)
        return store.error();
    // An empty name clears libcurl's own default, which is one distribution's path.
    CURL* c = static_cast<CURL*>(curl);
    curl_easy_setopt(c, CURLOPT_CAINFO, store->file.empty() ? nullptr : store->file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, store->dir.empty() ? nullptr : store->dir.c_str());
    return {};
}

} // namespace velmo
