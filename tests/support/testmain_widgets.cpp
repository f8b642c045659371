// Test main for widget tests: a QApplication exists for the whole run. Unit tests draw offscreen;
// a test built with KORVATH_TEST_ON_DISPLAY uses the display it is given (Xvfb).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
#ifndef KORVATH_TEST_ON_DISPLAY
    qputenv("QT_QPA_PLATFORM", "offscreen");
#else
    // Without a display the program can still list its tests (ctest does so for every label);
    // running them needs Xvfb.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
