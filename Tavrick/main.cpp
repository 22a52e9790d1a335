#include "Entry/TavrickApplication.h"

// Tavrick samples this machine from start to quit, shows it in the tray and
// keeps its history on disk.
int main(int argc, char** argv) { return tavrick::TavrickApplication::run(argc, argv); }
