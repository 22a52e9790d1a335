#pragma once

#include "EventLoopBus.h"
#include "HelperLog.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

#include <systemd/sd-bus.h>

namespace tavrick {

// Decides whether a client process may do what it asks, as the desktop's
// root services do: by asking the machine's authority (polkit) about one
// action for that process.
class Authority {
public:
    // The process asking, as polkit names it: a "unix-process" subject.
    struct Subject {
        pid_t pid = 0;
        // Ticks since boot (field 22 of /proc/PID/stat): with the pid, the
        // one process and no later one that takes its pid.
        unsigned long long startTime = 0;
        uid_t uid = 0;
    };
    struct Answer {
        bool allowed = false;
        // Why not, for the log.
        std::string why;
        // polkit's own answer, which holds until it says it changed; not so
        // a no for want of an answer (polkit unreachable, silent, broken).
        bool holds = true;
    };
    using Reply = std::function<void(Answer)>;

    virtual ~Authority() = default;
    // Asks about one action; `reply` runs once, later, on the event loop.
    virtual void check(const Subject& subject, const std::string& action, Reply reply) = 0;
    // What runs when the answers given so far may no longer hold (the
    // policy, or who sits at the seat, changed).
    void onChanged(std::function<void()> changed) { changed_ = std::move(changed); }

protected:
    void changed() {
        if (changed_) changed_();
    }

private:
    std::function<void()> changed_;
};

// polkit over D-Bus: org.freedesktop.PolicyKit1.Authority.CheckAuthorization
// on the system bus (or the bus at `address`), without interaction: an
// action that would need a password is refused. Its Changed signal drops
// the answers given so far. When polkit cannot be reached, or does not
// answer within `timeoutSeconds`, the answer is no.
class PolkitAuthority final : public QObject, public Authority {
    Q_OBJECT
public:
    PolkitAuthority(std::string address, std::shared_ptr<HelperLog> log, QObject* parent = nullptr);
    ~PolkitAuthority() override;

    void check(const Subject& subject, const std::string& action, Reply reply) override;

    static constexpr double timeoutSeconds = 10;

private:
    bool connectBus();
    void dropBus(const std::string& why);
    void answer(std::uint64_t cookie, Answer answer);
    void answerLater(Reply reply, Answer answer);
    static int onReply(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onChangedSignal(sd_bus_message* message, void* self, sd_bus_error* error);

    std::string address_;
    std::shared_ptr<HelperLog> log_;
    EventLoopBus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    // The replies waiting, by the cookie of their call.
    std::map<std::uint64_t, Reply> pending_;
};

} // namespace tavrick
