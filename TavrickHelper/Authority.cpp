/*
 * Asks polkit over sd-bus whether a process may do something, without blocking the event loop.
 * check opens the bus on demand, sends the call and files the reply under the call's cookie;
 * onReply later matches polkit's answer to that cookie and hands it on. Failures to connect, send
 * or read all end as a refusal with holds set to false, so they are not taken for polkit's own
 * decision. Replies go through answerLater, so they never run inside check or a bus callback.
 */
#include "Authority.h"

#include <systemd/sd-bus.h>

namespace tavrick {

namespace {

constexpr const char* polkitName = "org.freedesktop.PolicyKit1";
constexpr const char* polkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* polkitInterface = "org.freedesktop.PolicyKit1.Authority";

} // namespace

PolkitAuthority::PolkitAuthority(std::string address, std::shared_ptr<HelperLog> log, QObject* parent)
    : QObject(parent), address_(std::move(address)), log_(std::move(log)) {
    bus_ = new EventLoopBus(
        [this] {
            log_->error("The connection to polkit broke: every client's rights are asked again");
            dropBus("the connection to polkit broke");
        },
        this);
}

PolkitAuthority::~PolkitAuthority() {
    // The slot is released while its bus still exists: bus_ is a child object, which the QObject
    // destructor deletes only after this body.
    if (match_) sd_bus_slot_unref(match_);
}

bool PolkitAuthority::connectBus() {
    if (bus_->isOpen()) return true;
    if (!bus_->open(address_)) return false;
    // A connection that cannot hear Changed is not used, because answers already given would then
    // stay in force after the policy changed.
    if (sd_bus_match_signal_async(bus_->bus(), &match_, polkitName, polkitPath, polkitInterface, "Changed",
                                  &PolkitAuthority::onChangedSignal, nullptr, this) < 0) {
        bus_->close();
        return false;
    }
    return true;
}

void PolkitAuthority::dropBus(const std::string& why) {
    // The unref returns null, which clears match_ so that the next connectBus can subscribe
    // afresh.
    if (match_) match_ = sd_bus_slot_unref(match_);
    bus_->close();
    // The answers that will not come now: no.
    auto pending = std::move(pending_);
    // The map is emptied before the refusals go out, so a cookie from the old connection cannot
    // match a call made on the next one.
    pending_.clear();
    for (auto& [cookie, reply] : pending) answerLater(std::move(reply), Answer{false, why, false});
    // The policy may have changed while the bus was away.
    changed();
}

void PolkitAuthority::answerLater(Reply reply, Answer answer) {
    QMetaObject::invokeMethod(
        this, [reply = std::move(reply), answer = std::move(answer)] { reply(answer); }, Qt::QueuedConnection);
}

void PolkitAuthority::check(const Subject& subject, const std::string& action, Reply reply) {
    if (!connectBus()) {
        answerLater(std::move(reply), Answer{false, "polkit cannot be reached", false});
        return;
    }
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus_->bus(), &message, polkitName, polkitPath, polkitInterface,
                                           "CheckAuthorization");
    // Subject, action, no details, no interaction, no cancellation id.
    if (r >= 0)
        r = sd_bus_message_append(message, "(sa{sv})sa{ss}us", "unix-process", 3, "pid", "u",
                                  static_cast<std::uint32_t>(subject.pid), "start-time", "t",
                                  static_cast<std::uint64_t>(subject.startTime), "uid", "i",
                                  static_cast<std::int32_t>(subject.uid), action.c_str(), 0, std::uint32_t{0}, "");
    std::uint64_t cookie = 0;
    // The timeout is in microseconds: 10 seconds become 10,000,000. When it runs out, sd-bus calls
    // onReply with an error message, so silence is refused there like any other error.
    if (r >= 0)
        r = sd_bus_call_async(bus_->bus(), nullptr, message, &PolkitAuthority::onReply, this,
                              static_cast<std::uint64_t>(timeoutSeconds * 1e6));
    // The cookie exists only once the message has been sent, hence the read after the call.
    if (r >= 0) r = sd_bus_message_get_cookie(message, &cookie);
    sd_bus_message_unref(message);
    if (r < 0) {
        answerLater(std::move(reply), Answer{false, "polkit cannot be asked", false});
        return;
    }
    // The reply is filed before the bus is pumped, so that an answer handled from then on finds
    // it.
    pending_.emplace(cookie, std::move(reply));
    bus_->pump();
}

int PolkitAuthority::onReply(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* authority = static_cast<PolkitAuthority*>(self);
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(message, &cookie) < 0) return 0;
    // Covers errors polkit sends as well as those sd-bus makes itself, such as a timeout.
    if (sd_bus_message_is_method_error(message, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(message);
        authority->answer(
            cookie,
            Answer{false, std::string("polkit: ") + (error && error->message ? error->message : "no answer"), false});
        return 0;
    }
    int authorized = 0, challenge = 0;
    if (sd_bus_message_enter_container(message, 'r', "bba{ss}") < 0 ||
        sd_bus_message_read(message, "bb", &authorized, &challenge) < 0) {
        authority->answer(cookie, Answer{false, "polkit's answer cannot be read", false});
        return 0;
    }
    // Both answers below keep the default holds = true, since polkit itself decided. A challenge
    // flag without authorization means that a password would be needed.
    if (authorized) {
        authority->answer(cookie, Answer{true, {}});
    } else {
        authority->answer(cookie, Answer{false, challenge ? "polkit asks for a password, which the helper cannot give"
                                                          : "polkit says no"});
    }
    return 0;
}

int PolkitAuthority::onChangedSignal(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<PolkitAuthority*>(self)->changed();
    return 0;
}

// Taking the entry out of the map makes each reply run at most once; an unknown cookie is ignored.
void PolkitAuthority::answer(std::uint64_t cookie, Answer answer) {
    auto it = pending_.find(cookie);
    if (it == pending_.end()) return;
    Reply reply = std::move(it->second);
    pending_.erase(it);
    answerLater(std::move(reply), std::move(answer));
}

} // namespace tavrick
