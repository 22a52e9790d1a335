#pragma once

#include "Dashboard/Pages/ModulePage.h"

#include <cstdint>

namespace tavrick {

struct MacFacts;
struct SystemReading;

// Which cards the pages show for a reading, decided apart from the widgets.
namespace PageCards {
// "10-core GPU", else "GPU".
QString gpuTitle(const std::optional<MacFacts>& facts);
bool showsNeuralEngine(const std::optional<SystemReading>& reading);
std::size_t driveCount(const std::optional<SystemReading>& reading);
// The drives the health cards are laid out for: those read, or one place for
// the sentence on drives whose health only root may read.
std::size_t driveHealthPlaces(const std::optional<SystemReading>& reading);
bool hasBattery(const std::optional<SystemReading>& reading);
bool hasAccessories(const std::optional<SystemReading>& reading);
// The battery chart covers at least the last hour.
double batteryWindow(double window);
} // namespace PageCards

// The GPU's summary (without a GPU part, the sentence that says so), the
// Neural Engine when the machine reports its power, and the busiest
// processes by GPU.
class GPUPage : public ModulePage {
    Q_OBJECT
public:
    explicit GPUPage(const PageContext& context, QWidget* parent = nullptr);

protected:
    QString shape() const override;
    void build() override;

private:
    DashboardCard* summary_ = nullptr;
};

// Memory use and pressure with its chart, the busiest processes and apps.
class MemoryPage : public ModulePage {
    Q_OBJECT
public:
    explicit MemoryPage(const PageContext& context, QWidget* parent = nullptr);

protected:
    QString shape() const override { return {}; }
    void build() override;
};

// Volumes, drive health, disk activity, space over time and the busiest
// readers and writers.
class DiskPage : public ModulePage {
    Q_OBJECT
public:
    explicit DiskPage(const PageContext& context, QWidget* parent = nullptr);

protected:
    QString shape() const override;
    void build() override;
};

// Throughput, latency, interfaces, connection checks and the traffic by
// process and app; a watched machine shows only what it measures itself.
class NetworkPage : public ModulePage {
    Q_OBJECT
public:
    explicit NetworkPage(const PageContext& context, QWidget* parent = nullptr);

protected:
    QString shape() const override { return {}; }
    void build() override;
};

// Temperatures by group with their chart, the fans, Fan Boost (this machine
// only) and every sensor; without a sensor chip, the sentence that says so.
class SensorsPage : public ModulePage {
    Q_OBJECT
public:
    explicit SensorsPage(const PageContext& context, QWidget* parent = nullptr);

protected:
    QString shape() const override;
    void build() override;
};

// Power drawn, the battery, accessories, sleep, the chip's power by part and
// the busiest processes and apps by energy.
class PowerPage : public ModulePage {
    Q_OBJECT
public:
    explicit PowerPage(const PageContext& context, QWidget* parent = nullptr);

protected:
    QString shape() const override;
    void build() override;
};

} // namespace tavrick
