// Prints the machine's facts and one reading as JSON:
//   print-reading [--twice] [PART...]
// PART is one of cpu gpu power memory sensors battery disks volumes network
// processes allSensors sleep all (all by default). With --twice it reads,
// waits a second and prints the second reading, so rates show. The machine
// is the one under TAVRICK_ROOT when that is set.

#include "Readings/SampleParts.h"
#include "Readings/SystemSampler.h"
#include "Support/Json.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>

using namespace tavrick;

int main(int argc, char** argv) {
    static const std::map<std::string, SampleParts> names = {
        {"cpu", SampleParts::cpu},         {"gpu", SampleParts::gpu},
        {"power", SampleParts::power},     {"memory", SampleParts::memory},
        {"sensors", SampleParts::sensors}, {"battery", SampleParts::battery},
        {"disks", SampleParts::disks},     {"volumes", SampleParts::volumes},
        {"network", SampleParts::network}, {"processes", SampleParts::processes},
        {"allSensors", SampleParts::allSensors}, {"sleep", SampleParts::sleep},
        {"all", SampleParts::all},
    };
    bool twice = false;
    SampleParts parts;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--twice") {
            twice = true;
            continue;
        }
        auto it = names.find(argument);
        if (it == names.end()) {
            std::cerr << "print-reading: unknown part \"" << argument << "\"\n";
            return 2;
        }
        parts.formUnion(it->second);
    }
    if (parts.isEmpty()) parts = SampleParts::all;

    const FileSystemRoot root = FileSystemRoot::fromEnvironment();
    SystemSampler sampler(root);
    SystemReading reading = sampler.read(parts);
    if (twice) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        reading = sampler.read(parts);
    }
    try {
        Json out = Json::object();
        out["facts"] = sampler.facts().toJson();
        out["reading"] = reading.toJson();
        std::cout << json::write(out) << "\n";
    } catch (const EncodingError& error) {
        std::cerr << "print-reading: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
