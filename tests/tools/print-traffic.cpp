// Prints this machine's per-process traffic table, the rows the traffic
// parser reads:
//   print-traffic [--connections]

#include "NetworkDiagnostics/TrafficProducer.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    bool connections = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--connections") {
            connections = true;
        } else {
            std::cerr << "usage: print-traffic [--connections]\n";
            return 2;
        }
    }
    auto text = tavrick::TrafficProducer(tavrick::FileSystemRoot::fromEnvironment()).table(connections);
    if (!text) {
        std::cerr << "print-traffic: the socket table could not be read\n";
        return 1;
    }
    std::cout << *text;
    return 0;
}
