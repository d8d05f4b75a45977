// The tests' entry point: the language set up as the program sets it up.
// The runner's own language does not choose what a test reads back: the
// tests see English and C's numbers unless they pick a language themselves
// (LanguageGuard, or the environment of a program they start). A test program
// built with VELMO_TEST_LANGUAGE_FROM_ENVIRONMENT keeps the runner's language,
// so that it can be run once more in another one.
#include "language.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifndef VELMO_TEST_LANGUAGE_FROM_ENVIRONMENT
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANG"})
        unsetenv(v);
#endif
    velmo::setUpLanguage();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
