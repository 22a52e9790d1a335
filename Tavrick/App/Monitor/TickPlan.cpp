/*
 * Builds one tick's set of parts: it starts from base(), adds what bar modules, alerts, widgets
 * and demands need, and drops sensors on even ticks when nothing needs them at once. The age check
 * comes last, so a reading that is too old brings sensors back even on a tick that dropped them.
 */
#include "App/Monitor/TickPlan.h"

namespace tavrick {

SampleParts TickPlan::base() {
    return {SampleParts::cpu,     SampleParts::gpu,   SampleParts::power, SampleParts::memory,
            SampleParts::network, SampleParts::disks, SampleParts::battery};
}

SampleParts TickPlan::partsOf(const std::string& module) {
    if (module == "cpu") return SampleParts::cpu;
    if (module == "gpu") return SampleParts::gpu;
    if (module == "memory") return SampleParts::memory;
    if (module == "disk") return {SampleParts::disks, SampleParts::volumes};
    if (module == "network") return SampleParts::network;
    if (module == "sensors") return SampleParts::sensors;
    if (module == "power") return {SampleParts::power, SampleParts::battery};
    return {};
}

SampleParts TickPlan::parts(const Input& input) {
    SampleParts plan = base();
    for (const auto& module : input.barModules) plan.formUnion(partsOf(module));
    if (input.diskLowAlert) plan.insert(SampleParts::volumes);
    if (input.cpuHotAlert || input.thermalHeavyAlert || input.hasWidgets) plan.insert(SampleParts::sensors);

    bool fast = false;
    // Kept apart from the plan so the even-tick rule can tell sensors a view demands from those
    // wanted by a bar module, alert or widget.
    SampleParts demanded;
    for (const Demand& demand : input.demands) {
        demanded.formUnion(demand.parts);
        fast = fast || demand.fast;
    }
    plan.formUnion(demanded);
    if (plan.contains(SampleParts::allSensors)) plan.insert(SampleParts::sensors);

    // Every second tick goes without sensors unless someone needs them now.
    if (plan.contains(SampleParts::sensors) && !fast && input.tick % 2 == 0 &&
        !demanded.intersects(SampleParts{SampleParts::sensors, SampleParts::allSensors}))
        plan.remove(SampleParts{SampleParts::sensors, SampleParts::allSensors});

    const auto stale = [&](const std::optional<Date>& read) {
        // A part never read counts as stale. A reading 57 seconds old is still good, one 58
        // seconds old is not.
        return !read || input.now.secondsSince(*read) >= slowPartsAge;
    };
    if (!plan.contains(SampleParts::sensors) && stale(input.sensorsRead)) plan.insert(SampleParts::sensors);
    if (!plan.contains(SampleParts::volumes) && stale(input.volumesRead)) plan.insert(SampleParts::volumes);
    return plan;
}

} // namespace tavrick
