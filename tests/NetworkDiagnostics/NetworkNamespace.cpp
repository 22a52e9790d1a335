/*
 * Moves the calling thread into a new network namespace, prepares it for tests and brings the
 * thread back at the end. The constructor keeps a descriptor of the old namespace, unshares,
 * brings loopback up and opens the ping group range; the destructor returns through that
 * descriptor. Links are made by running the ip tool, which inherits the namespace of the thread
 * that starts it, so the object must be used and destroyed on the thread that created it. A step
 * that fails leaves its explanation in reason_.
 */
#include "NetworkNamespace.h"

#include "NetworkDiagnostics/RouteNetlink.h"
#include "Support/Clock.h"
#include "Support/ToolRunner.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick::test {

namespace {

// Tries fixed paths instead of PATH and returns an empty string when none is executable, which
// ip() reports as a missing tool.
std::string ipTool() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

bool bringLoopbackUp(std::string& reason) {
    // The socket carries no traffic; it is just a handle for the interface ioctls.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        // SIOCSIFFLAGS replaces the whole set of flags, so IFF_UP is added to those just read.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // Built before the close, which could overwrite errno.
    if (!ok) reason = std::string("bringing lo up: ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

} // namespace

bool pingGroupAllows(std::string& range) {
    std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
    long long low = 1, high = 0;
    if (!(file >> low >> high)) {
        range = "unreadable";
        return false;
    }
    range = std::to_string(low) + " " + std::to_string(high);
    long long group = static_cast<long long>(::getgid());
    // An empty range such as "1 0" admits no group, since nothing is at least 1 and at most 0.
    return low <= group && group <= high;
}

NetworkNamespace::NetworkNamespace() {
    // Namespaces belong to threads, and /proc/self would show that of the main thread.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        reason_ = std::string("cannot open this thread's namespace: ") + std::strerror(errno);
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        reason_ = std::string("unshare(CLONE_NEWNET) failed (needs CAP_SYS_ADMIN): ") + std::strerror(errno);
        return;
    }
    entered_ = true;
    // Kept apart from entered_: a later failure clears entered_ so that the test skips, but the
    // thread has still moved and the destructor must bring it back.
    unshared_ = true;
    if (!bringLoopbackUp(reason_)) {
        entered_ = false;
        return;
    }
    // The range of the new namespace, which this thread now sees.
    std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
    // Lowest and highest group are the same, so group 1000 writes "1000 1000".
    range << ::getgid() << " " << ::getgid() << "\n";
    // Without the flush, a write the kernel refuses would show up only when the stream closes,
    // after the check below.
    range.flush();
    if (!range) {
        reason_ = "cannot set net.ipv4.ping_group_range in the namespace";
        entered_ = false;
    }
}

NetworkNamespace::~NetworkNamespace() {
    // If the return failed, later tests on this thread would run in the wrong namespace, hence the
    // abort.
    if (unshared_) {
        // Leaving cannot fail for a thread that could enter; the namespace
        // goes away with its last socket.
        if (::setns(original_, CLONE_NEWNET) != 0) std::abort();
    }
    if (original_ >= 0) ::close(original_);
}

bool NetworkNamespace::ip(const std::vector<std::string>& arguments) {
    static const std::string tool = ipTool();
    if (tool.empty()) {
        reason_ = "the ip tool (iproute2) is not installed";
        return false;
    }
    // Children start in the namespace of the thread that starts them.
    // A deadline only for a tool that hangs: a loaded machine may take seconds.
    if (!runTool(tool, arguments, ToolLimits{std::chrono::seconds(60)})) {
        std::ostringstream text;
        text << "ip";
        for (const auto& a : arguments) text << " " << a;
        reason_ = text.str() + " failed";
        return false;
    }
    return true;
}

bool NetworkNamespace::addVeth(const std::string& name, const std::string& peer, const std::string& address) {
    // Set again just when creating the pair fails. A later failure leaves it false, so
    // TAVRICK_ADD_VETH fails the test instead of skipping it.
    vethUnavailable_ = false;
    if (!ip({"link", "add", name, "type", "veth", "peer", "name", peer})) {
        vethUnavailable_ = true;
        return false;
    }
    // Both ends are brought up because a veth has no carrier while its peer is down.
    return ip({"link", "set", name, "up"}) && ip({"link", "set", peer, "up"}) &&
           ip({"address", "add", address, "dev", name});
}

bool NetworkNamespace::waitUntilUp(const std::vector<std::string>& names) {
    // Only a link that never comes up meets the deadline.
    const double deadline = bootTimeSeconds() + 60.0;
    while (true) {
        // Counted anew from each snapshot, so links must be up at the same time. A failed read
        // counts as none up and is tried again until the deadline.
        std::size_t up = 0;
        if (auto snapshot = RouteNetlink::read())
            for (const auto& link : snapshot->links)
                for (const auto& name : names)
                    if (link.name == name && link.operState == 6 /* IF_OPER_UP */) ++up;
        if (up == names.size()) return true;
        if (bootTimeSeconds() > deadline) {
            reason_ = "links did not come up";
            return false;
        }
        ::usleep(10'000);
    }
}

} // namespace tavrick::test
