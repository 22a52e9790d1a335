#include <QApplication>

#include <iostream>

// The widget program: it draws the widgets from the snapshot the
// application writes. The widgets come with the snapshot.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::cerr << "TavrickWidgets: no widgets yet\n";
    return 0;
}
