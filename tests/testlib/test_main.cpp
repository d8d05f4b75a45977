// The tests' entry point: the language set up from the environment as the
// program sets it up, so that a test run under LANGUAGE=de sees German.
#include "language.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    velmo::setUpLanguage();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
