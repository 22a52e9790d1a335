#include "Support/Log.h"

#include <QCoreApplication>

#include <iostream>

// The privileged helper. It reads the real machine only: never a root taken
// from the environment.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tavrick::installLogHandler("TavrickHelper");
    std::cerr << "TavrickHelper: nothing to serve yet\n";
    return 0;
}
