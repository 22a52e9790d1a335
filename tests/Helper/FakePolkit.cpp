/*
 * Answers CheckAuthorization on a private bus: each call is parsed into a Question, stored, and
 * decided from the seat and denial sets. Tests fill those sets and read the questions while the
 * service's thread may be answering, so all three containers are touched only under mutex_. The
 * Changed signal takes a detour: announceChanged connects as a client and calls TestEmitChanged,
 * whose handler emits it from the service's own connection.
 */
#include "FakePolkit.h"

#include <algorithm>

namespace tavrick::test {

namespace {
constexpr const char* path = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* interface = "org.freedesktop.PolicyKit1.Authority";

} // namespace

bool FakePolkit::serve(PrivateBus& bus) {
    // The service keeps `this` as its user data, so this object must outlive the serving.
    return bus.serve("org.freedesktop.PolicyKit1", [this](sd_bus* service) {
        // One handler per method, through a filter of its own on the object.
        return sd_bus_add_object(
                   service, nullptr, path,
                   [](sd_bus_message* message, void* self, sd_bus_error* error) -> int {
                       if (sd_bus_message_is_method_call(message, interface, "CheckAuthorization"))
                           return checkAuthorization(message, self, error);
                       if (sd_bus_message_is_method_call(message, interface, "TestEmitChanged"))
                           return emitChanged(message, self, error);
                       // Zero tells sd-bus that the message was not handled here, so it goes on to
                       // its other handlers.
                       return 0;
                   },
                   this) >= 0;
    });
}

void FakePolkit::setSeat(std::set<std::int32_t> uids) {
    std::lock_guard lock(mutex_);
    seat_ = std::move(uids);
}

void FakePolkit::deny(const std::string& action) {
    std::lock_guard lock(mutex_);
    denied_.insert(action);
}

std::vector<FakePolkit::Question> FakePolkit::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::size_t FakePolkit::questionCount(const std::string& action) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(questions_.begin(), questions_.end(), [&](const Question& q) { return q.action == action; }));
}

int FakePolkit::checkAuthorization(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* polkit = static_cast<FakePolkit*>(self);
    Question question;
    const char* kind = nullptr;
    if (sd_bus_message_enter_container(message, 'r', "sa{sv}") < 0 || sd_bus_message_read(message, "s", &kind) < 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return -EINVAL;
    question.kind = kind;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(message, "s", &key);
        const std::string name = key ? key : "";
        const char* contents = nullptr;
        sd_bus_message_peek_type(message, nullptr, &contents);
        const std::string type = contents ? contents : "";
        // A value is read only when both name and type match; otherwise it is skipped and the
        // Question keeps its default. A start time sent as "u" leaves startTime at 0, which makes
        // the answer no.
        if (name == "pid" && type == "u")
            sd_bus_message_read(message, "v", "u", &question.pid);
        else if (name == "start-time" && type == "t")
            sd_bus_message_read(message, "v", "t", &question.startTime);
        else if (name == "uid" && type == "i")
            sd_bus_message_read(message, "v", "i", &question.uid);
        else
            sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
    }
    // Leaves the array, then the subject's structure: the action sits outside both.
    sd_bus_message_exit_container(message);
    sd_bus_message_exit_container(message);
    const char* action = nullptr;
    if (sd_bus_message_read(message, "s", &action) < 0 || sd_bus_message_skip(message, "a{ss}") < 0 ||
        sd_bus_message_read(message, "u", &question.flags) < 0)
        return -EINVAL;
    question.action = action;

    bool allowed = false;
    {
        // Stored before the reply goes out, so a caller that has its answer finds the question
        // already counted.
        std::lock_guard lock(polkit->mutex_);
        polkit->questions_.push_back(question);
        allowed = question.kind == "unix-process" && question.pid != 0 && question.startTime != 0 &&
                  polkit->seat_.count(question.uid) && !polkit->denied_.count(question.action);
    }
    // The middle value says that no challenge could change the answer; the last 0 is the number of
    // entries in the details.
    return sd_bus_reply_method_return(message, "(bba{ss})", allowed ? 1 : 0, 0, 0);
}

int FakePolkit::emitChanged(sd_bus_message* message, void*, sd_bus_error*) {
    sd_bus* bus = sd_bus_message_get_bus(message);
    // Sent ahead of the reply on the same connection, so it is already out when announceChanged's
    // call returns.
    sd_bus_emit_signal(bus, path, interface, "Changed", "");
    return sd_bus_reply_method_return(message, "");
}

bool FakePolkit::announceChanged(const std::string& busAddress) const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    // Without the bus client flag the connection would skip the Hello handshake that a bus daemon
    // demands before any other call.
    bool ok = sd_bus_set_address(bus, busAddress.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
              sd_bus_start(bus) >= 0;
    if (ok)
        ok = sd_bus_call_method(bus, "org.freedesktop.PolicyKit1", path, interface, "TestEmitChanged", nullptr, nullptr,
                                "") >= 0;
    sd_bus_flush_close_unref(bus);
    return ok;
}

} // namespace tavrick::test
