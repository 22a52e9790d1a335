// Pictures of the CPU, GPU and memory views, from whole readings of a few
// kinds of machine and a hostile one.

#include "Fixtures.h"
#include "ModuleFixtures.h"
#include "RenderRegistry.h"

#include "App/Monitor/Monitor.h"
#include "ModuleViews/CPU/CPUSummary.h"
#include "ModuleViews/CPU/ClusterList.h"
#include "ModuleViews/CPU/CoreGrid.h"
#include "ModuleViews/GPU/GPUSummary.h"
#include "ModuleViews/GPU/NeuralEngineSummary.h"
#include "ModuleViews/Memory/MemorySummary.h"
#include "ModuleViews/MissingPart.h"

#include <QLabel>
#include <QLayout>

#include <functional>

namespace tavrick::render {

namespace {

// The reading and facts are held as plain function pointers, so the table costs nothing until a
// picture is asked for, and each picture calls them anew for its own copy.
struct ModuleMachine {
    const char* variant;
    const char* description;
    SystemReading (*reading)();
    MacFacts (*facts)();
};

// The variant is appended to a view's name, so each must differ from the others. The empty one and
// "@hybrid" give the same laptop under two names: "cpu-summary" and "cpu-summary@hybrid" are drawn
// alike.
const ModuleMachine machines[] = {
    {"", "a hybrid x86 laptop", fixtureHybridLaptop, fixtureHybridLaptopFacts},
    {"@hybrid", "a hybrid x86 laptop", fixtureHybridLaptop, fixtureHybridLaptopFacts},
    {"@apple", "an Apple-silicon laptop running Linux", fixtureAppleLaptop, fixtureAppleLaptopFacts},
    {"@amd", "an AMD desktop with a discrete GPU", fixtureAmdDesktop, fixtureAmdDesktopFacts},
    {"@vm", "a virtual machine without GPU, battery or sensors", fixtureVm, fixtureVmFacts},
    {"@128", "a server of 128 CPUs", fixtureManyCores, fixtureManyCoresFacts},
    {"@hostile", "NaN, infinity, absurd values, hostile names, missing parts", fixtureHostile, fixtureHostileFacts},
};

constexpr double historyWindow = 3600;

// A page of `width` holding the views `build` makes over the machine's
// monitor, which the page owns.
using ModuleBuild = std::function<void(QWidget* page, Monitor& monitor)>;

// The monitor is made a child of the owner before its unique_ptr lets go, so it is owned at each
// step and the reference given to build stays good for as long as the returned picture lives.
std::unique_ptr<QWidget> picture(const ModuleMachine& machine, int width, const ModuleBuild& build) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, width, 14);
    std::unique_ptr<Monitor> monitor = fixtureMonitor(machine.reading(), machine.facts());
    monitor->setParent(owner.get());
    build(p, *monitor.release());
    return owner;
}

struct ModuleView {
    const char* name;
    const char* what;
    int width;
    ModuleBuild build;
};

const ModuleView moduleViews[] = {
    {"cpu-summary", "the CPU summary", 460,
     [](QWidget* p, Monitor& monitor) { p->layout()->addWidget(new CPUSummary(monitor, 120, historyWindow, p)); }},
    {"cpu-cores", "the CPU clusters and core grid", 460,
     [](QWidget* p, Monitor& monitor) {
         // Both widgets read the one monitor, so the list and the grid show the same reading.
         p->layout()->addWidget(new ClusterList(monitor, true, p));
         p->layout()->addWidget(new CoreGrid(monitor, p));
     }},
    {"gpu-summary", "the GPU and Neural Engine summaries", 460,
     [](QWidget* p, Monitor& monitor) {
         // Where Linux reads no GPU, the sentence the GPU page and details
         // show in the summary's place.
         if (monitor.reading() && monitor.reading()->gpu)
             p->layout()->addWidget(new GPUSummary(monitor, 100, historyWindow, p));
         else
             p->layout()->addWidget(missingPartLabel(MissingPart::gpu, false, p));
         p->layout()->addWidget(new NeuralEngineSummary(monitor, 70, historyWindow, p));
     }},
    {"memory-summary", "the memory summary with its headline", 460,
     [](QWidget* p, Monitor& monitor) {
         p->layout()->addWidget(new MemorySummary(monitor, 140, historyWindow, true, p));
     }},
};

// Every view over every machine, registered by name ("cpu-cores@128").
struct ModuleRegistrations {
    // The registrations below are handed pointers into these strings. Being declared first, the
    // strings are destroyed last, after the registrations.
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    std::vector<std::unique_ptr<RegisterRenderer>> registered;

    ModuleRegistrations() {
        // All names are stored before the first c_str() is taken. A push_back after that could
        // move the strings to new memory and leave earlier pointers dangling.
        for (const ModuleView& view : moduleViews)
            for (const ModuleMachine& machine : machines) {
                names.push_back(std::string(view.name) + machine.variant);
                descriptions.push_back(std::string(view.what) + " of " + machine.description);
            }
        std::size_t i = 0;
        // These loops must nest in the same order as the ones above, since i alone pairs a name
        // with its view and machine. With seven machines, "cpu-cores@128" is view 1, machine 5, so
        // i = 1 * 7 + 5 = 12.
        for (const ModuleView& view : moduleViews)
            for (const ModuleMachine& machine : machines) {
                // The captured references name elements of the two constant arrays, not the loop's
                // variables, so they are still good when the picture is drawn long after this
                // constructor ends.
                registered.push_back(std::make_unique<RegisterRenderer>(
                    names[i].c_str(), descriptions[i].c_str(),
                    [&view, &machine](const RenderOptions&) { return picture(machine, view.width, view.build); }));
                ++i;
            }
    }
};

// Must stay below both tables: within one source file such objects are initialized in the order
// they are defined, and the constructor reads the tables.
const ModuleRegistrations moduleRegistrations;

} // namespace

} // namespace tavrick::render
