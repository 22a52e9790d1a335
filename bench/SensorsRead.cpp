// The sensors part of a reading: time per read of every temperature and fan
// of a machine with 40 temperature sensors on four chips and two fans, built
// as a recorded machine tree in a temporary folder, and of this machine's
// own chips where it has any.
//
// A recorded tree's files are ordinary files, which are opened, read and
// closed on every read whatever the reader keeps (they do not make their
// text afresh the way the kernel's files do). SensorsReadFixtureKept reads
// the same tree through descriptors opened once and read again from their
// start, which is what a read costs on the kernel's sys files once the
// reader keeps them; SensorsReadFixture opens each file every time.
//
// Measured on the shared build VM (8 cores, Release), per read of the part
// (40 temperatures, 2 fans with their limits, and the look at the hwmon
// list that finds chips come and go): opened every time 470-480 us; kept
// 134 us, one pread per file. Syscalls are dear on that VM; on the kernel's
// sys files an open also walks the path and sets up the file, so the saving
// there is larger.

#include "Readings/Sensors/SMC.h"
#include "Readings/Sensors/SensorsReader.h"
#include "Shim/SmcBackend.h"
#include "Support/KeptFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// A machine tree with four chips of ten temperatures each and two fans.
class SensorMachine {
public:
    SensorMachine() {
        std::string pattern = (fs::temp_directory_path() / "tavrick-sensors-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        const char* chips[] = {"coretemp", "nvme", "amdgpu", "acpitz"};
        for (int c = 0; c < 4; ++c) {
            const fs::path dir = root_ / "sys/class/hwmon" / ("hwmon" + std::to_string(c));
            fs::create_directories(dir);
            write(dir / "name", std::string(chips[c]) + "\n");
            for (int t = 1; t <= 10; ++t) {
                write(dir / ("temp" + std::to_string(t) + "_input"), std::to_string(30000 + 1000 * t + c) + "\n");
                write(dir / ("temp" + std::to_string(t) + "_label"), "Core " + std::to_string(t) + "\n");
            }
        }
        const fs::path fans = root_ / "sys/class/hwmon/hwmon4";
        fs::create_directories(fans);
        write(fans / "name", "nct6775\n");
        for (int f = 1; f <= 2; ++f) {
            const std::string base = "fan" + std::to_string(f);
            write(fans / (base + "_input"), "1200\n");
            write(fans / (base + "_min"), "300\n");
            write(fans / (base + "_max"), "4000\n");
        }
    }
    ~SensorMachine() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    fs::path root_;
};

// The recorded tree's files read the way the kernel's are once kept: opened
// at the first read, then read again from their start. The bench never
// changes them, so the text read stays right.
class DescriptorsKept final : public tavrick::shim::SysfsAccess {
public:
    using SysfsAccess::SysfsAccess;

    std::unique_ptr<tavrick::shim::SysfsFile> keep(const std::string& path) const override {
        return std::make_unique<File>(root().path(path).string());
    }

private:
    class File final : public tavrick::shim::SysfsFile {
    public:
        explicit File(std::string path) : path_(std::move(path)) {}
        ~File() override {
            if (fd_ >= 0) ::close(fd_);
        }
        std::optional<std::string_view> read() override {
            if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) return std::nullopt;
            return tavrick::readFromStart(fd_, buffer_, 64 * 1024, tavrick::TextEnd::shortRead);
        }

    private:
        std::string path_;
        int fd_ = -1;
        std::string buffer_;
    };
};

void readSensorsPart(benchmark::State& state, tavrick::SMC& smc) {
    for (auto _ : state) {
        auto reading = tavrick::readSensors(smc, nullptr, true, true);
        benchmark::DoNotOptimize(reading);
    }
}

} // namespace

static void SensorsReadFixture(benchmark::State& state) {
    SensorMachine machine;
    auto smc = tavrick::SMC::open(tavrick::FileSystemRoot(machine.root()));
    if (!smc) {
        state.SkipWithError("the fixture gave no controller");
        return;
    }
    readSensorsPart(state, *smc);
}
BENCHMARK(SensorsReadFixture)->Unit(benchmark::kMicrosecond);

static void SensorsReadFixtureKept(benchmark::State& state) {
    SensorMachine machine;
    auto files = std::make_shared<const DescriptorsKept>(tavrick::FileSystemRoot(machine.root()));
    tavrick::shim::setSmcBackendFactory([files] { return tavrick::shim::openMachineSmc(files); });
    auto smc = tavrick::SMC::open(tavrick::FileSystemRoot(machine.root()));
    tavrick::shim::setSmcBackendFactory({});
    if (!smc) {
        state.SkipWithError("the fixture gave no controller");
        return;
    }
    readSensorsPart(state, *smc);
}
BENCHMARK(SensorsReadFixtureKept)->Unit(benchmark::kMicrosecond);

static void SensorsReadThisMachine(benchmark::State& state) {
    auto smc = tavrick::SMC::open(tavrick::FileSystemRoot::fromEnvironment());
    if (!smc) {
        state.SkipWithError("this machine has no hwmon chip with temperatures, fans or power");
        return;
    }
    readSensorsPart(state, *smc);
}
BENCHMARK(SensorsReadThisMachine)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
