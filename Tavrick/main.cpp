#include "Entry/TavrickApplication.h"
#include "Support/Buses.h"

// Tavrick samples this machine from start to quit, shows it in the tray and
// keeps its history on disk.
int main(int argc, char** argv) {
    // A bus still being opened must not hold the end of a run that saved everything.
    return tavrick::Buses::endProgram(tavrick::TavrickApplication::run(argc, argv));
}
