#include "Models/Network/HostNames.h"

#include "Support/Text.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace tavrick {

namespace {

// The pool is never destroyed: a look-up stuck in the resolver must not hold
// the application's exit.
QThreadPool& lookupPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Room beyond the four look-ups in flight, so ones given up on by their
        // deadline while still stuck in the resolver do not starve new ones.
        p->setMaxThreadCount(HostNames::maxRunning * 4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

HostNames::Scheduler poolScheduler(ReturnAddress answers) {
    return [answers](std::function<HostNames::Result()> work, std::function<void(HostNames::Result)> done) {
        lookupPool().start([answers, work = std::move(work), done = std::move(done)]() mutable {
            HostNames::Result result = work();
            // The answer goes to the names themselves, through an address
            // they close when they go: a look-up that ends later, even after
            // the application object, posts nothing and touches nothing.
            answers.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        });
    };
}

}  // namespace

HostNames::HostNames(std::function<bool()> enabled, Resolver resolver, Scheduler scheduler,
                     std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent),
      enabled_(std::move(enabled)),
      resolver_(std::move(resolver)),
      scheduler_(std::move(scheduler)),
      deadline_(deadline) {
    if (!scheduler_) scheduler_ = poolScheduler(answers_);
}

HostNames::~HostNames() { answers_.close(); }

std::optional<std::string> HostNames::name(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    if (auto found = names_.find(*address); found != names_.end()) {
        if (found->second.empty()) return std::nullopt;
        return found->second;
    }
    if (enabled_ && enabled_() && !pending_.contains(*address) && queue_.size() < maxQueued) {
        pending_.insert(*address);
        queue_.push_back(*address);
        pump();
    }
    return std::nullopt;
}

void HostNames::pump() {
    while (running_ < maxRunning && !queue_.empty()) {
        std::string address = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        const std::uint64_t ticket = nextTicket_++;
        inFlight_.emplace(ticket, address);
        QPointer<HostNames> self(this);
        if (deadline_.count() > 0) {
            QTimer::singleShot(deadline_, this, [this, ticket] {
                auto it = inFlight_.find(ticket);
                if (it != inFlight_.end()) finish(it->second, ticket, std::nullopt);
            });
        }
        scheduler_([resolver = resolver_, address] { return resolver(address); },
                   [self, address, ticket](Result result) {
                       if (self) self->finish(address, ticket, std::move(result));
                   });
    }
}

void HostNames::finish(std::string address, std::uint64_t ticket, Result result) {
    // A look-up already given up on by its deadline (or answered) is ignored.
    if (inFlight_.erase(ticket) == 0) return;
    bool changed = false;
    if (names_.size() >= maxNames) {
        names_.clear();
        changed = true;
    }
    std::string stored = result ? printable(*result, nameLimit) : std::string();
    auto [it, inserted] = names_.try_emplace(address, stored);
    if (!inserted && it->second != stored) {
        it->second = std::move(stored);
        changed = true;
    }
    changed = changed || inserted;
    pending_.erase(address);
    --running_;
    if (changed) emit namesChanged();
    pump();
}

std::optional<std::string> HostNames::systemLookup(const std::string& address) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
        if (list) freeaddrinfo(list);
        return std::nullopt;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(list, &freeaddrinfo);
    char host[1025];
    std::memset(host, 0, sizeof host);
    if (getnameinfo(list->ai_addr, list->ai_addrlen, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    host[sizeof host - 1] = '\0';
    return std::string(host);
}

}  // namespace tavrick
