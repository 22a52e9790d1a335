#include "Components/Formatting/EnglishPluralForms.h"

#include <QApplication>
#include <gtest/gtest.h>

// The views are built and painted, so the suite needs a GUI application;
// without a display it draws offscreen.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Counts in sentences read as the application shows them: "1 sensor".
    tavrick::EnglishPluralForms::install();
    return RUN_ALL_TESTS();
}
