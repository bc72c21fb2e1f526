// main() of every test program: a QApplication on the offscreen platform, then GoogleTest.
#include "scripted_boxes.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testsupport::installUnexpectedBoxGuard();
    return RUN_ALL_TESTS();
}
