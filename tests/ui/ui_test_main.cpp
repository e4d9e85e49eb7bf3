// GoogleTest with a QApplication: the window needs one, and a test's modal dialogs run in its
// event loop. The offscreen platform is the default so the tests need no display, also when
// ctest lists them.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
