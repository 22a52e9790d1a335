#pragma once

#include <string>
#include <vector>

namespace tavrick::test {

// A network namespace of the test's own, entered by the calling thread (the
// test's thread, which runs the Qt event loop) and left again on
// destruction. Inside it the loopback interface is up and ICMP datagram
// sockets are open to this process's group. Creating one needs
// CAP_SYS_ADMIN; where that is missing, `entered()` is false and `reason()`
// says why, for the test to skip with.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool entered() const { return entered_; }
    const std::string& reason() const { return reason_; }

    // Runs the ip tool inside the namespace; false (with `reason()` set) when
    // it fails.
    bool ip(const std::vector<std::string>& arguments);
    // A veth pair `name` and `peer`, both up, with `address` (CIDR) on `name`.
    bool addVeth(const std::string& name, const std::string& peer, const std::string& address);
    // The last addVeth failed because this machine cannot make one (no ip
    // tool, no veth driver), not because of what was asked.
    bool vethUnavailable() const { return vethUnavailable_; }
    // Waits (at most two seconds) until the kernel has announced every named
    // link as up; it does so a moment after the link is set up, and a test
    // counting notifications must not see that late one.
    bool waitUntilUp(const std::vector<std::string>& names);

private:
    int original_ = -1;
    bool unshared_ = false;
    bool vethUnavailable_ = false;
    bool entered_ = false;
    std::string reason_;
};

// Whether this process's group may open ICMP datagram sockets in the current
// network namespace, with the range read for a message.
bool pingGroupAllows(std::string& range);

} // namespace tavrick::test

// Adds a veth pair, or skips the test where the machine cannot make one.
#define TAVRICK_ADD_VETH(ns, name, peer, address)                                                  \
    do {                                                                                           \
        if (!(ns).addVeth(name, peer, address)) {                                                  \
            if ((ns).vethUnavailable()) GTEST_SKIP() << "no veth pair: " << (ns).reason();         \
            FAIL() << (ns).reason();                                                               \
        }                                                                                          \
    } while (false)

// Enters a namespace for the rest of the test, or skips the test with the reason.
#define TAVRICK_ENTER_NETWORK_NAMESPACE(name)                                                      \
    ::tavrick::test::NetworkNamespace name;                                                        \
    if (!name.entered()) GTEST_SKIP() << "no network namespace of our own: " << name.reason()
