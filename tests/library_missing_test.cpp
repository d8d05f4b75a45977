// Libraries the program opens when first needed, built here to look for ones
// that are not there: every request, and every archive, fails with a sentence
// that names the library and the system's reason, instead of the program not
// starting.
#include "curl_library.h"
#include "http.h"
#include "tempdir.h"
#include "zip_archive.h"
#include "zip_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(ZipLibrary, AMissingLibraryIsNamedWhereverAnArchiveIsRead) {
    const std::string sentence = "the installer's archive library libzip-absent.so.4 can't be loaded, reinstall "
                                 "the installer: libzip-absent.so.4: cannot open shared object file: No such file "
                                 "or directory";
    EXPECT_EQ(zipLibraryError().text(), sentence);
    const std::string emptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    Result<ZipArchive> inMemory = ZipArchive::open(emptyZip);
    ASSERT_FALSE(inMemory);
    EXPECT_EQ(inMemory.error().text(), sentence);

    testing::TempDir dir;
    const std::string path = dir.path() + "/a.zip";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, emptyZip.data(), emptyZip.size()), static_cast<ssize_t>(emptyZip.size()));
    Result<ZipArchive> inFile = ZipArchive::openFile(fd);
    ::close(fd);
    ASSERT_FALSE(inFile);
    EXPECT_EQ(inFile.error().text(), sentence);
}

} // namespace
} // namespace velmo
