// main() of every test program: a QApplication on the offscreen platform, then GoogleTest.
#include "scripted_boxes.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Tests never reach the message bus of the desktop they run on; those of the bus start their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testsupport::installUnexpectedBoxGuard();
    return RUN_ALL_TESTS();
}
