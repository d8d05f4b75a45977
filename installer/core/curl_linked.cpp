// The portable build's libcurl: linked, and so loaded with the program, as
// its folder's assembly (packaging/portable/bundle.sh) follows the program's
// own links to the libraries it bundles.
#include "curl_library.h"

#include <curl/curl.h>

namespace velmo {

Error curlLibraryError() {
    static const CURLcode set = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)set;  // a failed set-up fails each request in curl's own words
    return {};
}

} // namespace velmo
