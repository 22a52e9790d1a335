#include <QCoreApplication>
#include <gtest/gtest.h>

// Every suite gets an application object so that code driven by the Qt event
// loop (coroutines, timers, sockets) can be tested.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
