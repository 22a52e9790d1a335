#include "Components/Formatting/EnglishPluralForms.h"

#include <QApplication>
#include <gtest/gtest.h>

// The component tests draw with fonts and paint widgets, so they need a GUI
// application; without a display they draw offscreen.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Counts in sentences read as the application shows them: "1 sensor".
    tavrick::EnglishPluralForms::install();
    return RUN_ALL_TESTS();
}
