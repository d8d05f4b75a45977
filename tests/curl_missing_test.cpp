// A libcurl that cannot be opened: every request fails with a sentence that
// names it, and the library's reason, instead of the program not starting.
#include "curl_library.h"
#include "http.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

struct NullSink : BodySink {
    Error begin(uint64_t) override { return {}; }
    Error take(std::string_view) override { return {}; }
};

TEST(CurlLibrary, AMissingLibraryIsNamedInEveryRequestsFailure) {
    const std::string sentence = "the installer's network library libcurl-absent.so.4 can't be loaded, reinstall "
                                 "the installer: libcurl-absent.so.4: cannot open shared object file: No such file "
                                 "or directory";
    EXPECT_EQ(curlLibraryError().text(), sentence);
    HttpClient client({"127.0.0.1:9", ""});
    Result<std::string> answer = client.get(Context::background(), client.url("/"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), sentence);
    NullSink sink;
    EXPECT_EQ(client.download(Context::background(), client.url("/"), sink).text(), sentence);
}

} // namespace
} // namespace velmo
