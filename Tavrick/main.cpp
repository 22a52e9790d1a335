#include "Readings/SampleParts.h"
#include "Readings/SystemSampler.h"
#include "Shim/tavrick_shim_root.h"
#include "Support/Json.h"
#include "Support/Log.h"

#include <QCoreApplication>

#include <chrono>
#include <iostream>
#include <thread>

// Until the application's windows exist, the program prints one reading of
// this machine with every part it can read, and exits.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tavrick::installLogHandler("Tavrick");
    const tavrick::FileSystemRoot root = tavrick::FileSystemRoot::fromEnvironment();
    tavrick_shim_set_root(root.root().c_str());
    tavrick::SystemSampler sampler(root);
    // The first read only sets the counters; the second, a second later,
    // has the rates and loads.
    sampler.read(tavrick::SampleParts::all);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto reading = sampler.read(tavrick::SampleParts::all);
    try {
        std::cout << tavrick::json::write(reading.toJson()) << std::endl;
    } catch (const tavrick::EncodingError& error) {
        std::cerr << "Tavrick: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
