/*
 * Checks the text, kind and cause that an Error carries, and that a Result holds either a value or
 * such an Error. Wrapping is the central case: the outer text takes in the inner one at %w, while
 * kind and permission questions are still answered from the cause.
 */
#include "error.h"
#include "result.h"

#include <cerrno>
#include <gtest/gtest.h>

using velmo::Error;
using velmo::ErrorKind;

TEST(Error, EmptyMeansNoError) {
    Error none;
    EXPECT_FALSE(none);
    // Even the Plain kind is denied, so is() can't mistake the absence of an error for a plain
    // one.
    EXPECT_FALSE(none.is(ErrorKind::Plain));
    EXPECT_FALSE(none.isPermission());
}

TEST(Error, SystemErrorHasPlatformForm) {
    Error e = Error::sys("open", "/home/u/.config/VelmoUI Installer/config.json", EACCES);
    EXPECT_EQ(e.text(), "open /home/u/.config/VelmoUI Installer/config.json: permission denied");
    EXPECT_TRUE(e.isPermission());
    EXPECT_EQ(Error::sys2("rename", "/a", "/b", ENOENT).text(), "rename /a /b: no such file or directory");
}

TEST(Error, WrapKeepsCauseAndItsKind) {
    Error timeout("Operation timed out after 2000 milliseconds", ErrorKind::Timeout);
    Error e = Error::wrap("can't reach host: %w", timeout);
    EXPECT_EQ(e.text(), "can't reach host: Operation timed out after 2000 milliseconds");
    EXPECT_TRUE(e.is(ErrorKind::Timeout));
    EXPECT_FALSE(e.is(ErrorKind::Cancelled));
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->text(), timeout.text());

    // Two levels deep, permission is still found.
    Error perm = Error::wrap("outer: %w", Error::wrap("inner: %w", Error::sys("mkdir", "/x", EPERM)));
    EXPECT_TRUE(perm.isPermission());
    EXPECT_EQ(perm.text(), "outer: inner: mkdir /x: operation not permitted");
    // EACCES and EPERM count as permission errors, but a read-only file system does not.
    EXPECT_FALSE(Error::wrap("%w", Error::sys("mkdir", "/x", EROFS)).isPermission());
}

TEST(Result, HoldsValueOrError) {
    velmo::Result<int> ok = 5;
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value(), 5);
    EXPECT_FALSE(ok.error());
    // An Error converts to a Result directly, just as the plain value 5 does above.
    velmo::Result<int> bad = Error("nope", ErrorKind::Cancelled);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is(ErrorKind::Cancelled));
}
