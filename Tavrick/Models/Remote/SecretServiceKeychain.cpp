// glib's headers name struct fields "signals", which Qt defines as a macro:
// they come first, and this file uses no Qt object.
#include <libsecret/secret.h>

#include "Models/Remote/SecretServiceKeychain.h"

#include "Support/Buses.h"
#include "Support/Log.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace tavrick {

namespace {

// Built once, on first use, and shared from then on. The zeroed struct leaves the attribute after
// "account" without a name, which is how libsecret finds the end of the list. With
// SECRET_SCHEMA_NONE the schema's name takes part in matching too, so changing the name hides the
// items saved before.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = SecretServiceKeychain::schemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Owners of glib values, released at scope exit.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    // For one call per holder: glib wants the pointer null on entry, and a second error written
    // here would leak the first.
    GError** out() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

template <typename T>
struct ObjectHolder {
    T* object = nullptr;
    explicit ObjectHolder(T* o = nullptr) : object(o) {}
    ~ObjectHolder() {
        if (object) g_object_unref(object);
    }
    // A copy would drop the same reference twice.
    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;
};

struct ItemList {
    GList* list = nullptr;
    // Frees the items with the list, so an item taken from it is borrowed and must not be used
    // once the holder is gone. An empty list is null, which glib accepts here.
    ~ItemList() { g_list_free_full(list, g_object_unref); }
};

struct Attributes {
    // The table is made without free functions and keeps bare pointers into the two strings given:
    // both must outlive this object, so pass no temporaries.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& service, const std::string& account) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// Sorts a glib error into what the caller can act on: a locked store, a service that is absent or
// does not answer, or any other failure. For example G_DBUS_ERROR_NO_REPLY gives notAvailable,
// while G_DBUS_ERROR_ACCESS_DENIED falls through to failed.
Keychain::Status statusOf(const GError* error) {
    if (!error) return Keychain::failed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return Keychain::locked;
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
         error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_NO_REPLY ||
         error->code == G_DBUS_ERROR_TIMEOUT || error->code == G_DBUS_ERROR_TIMED_OUT ||
         error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
         error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_ADDRESS_IN_USE))
        return Keychain::notAvailable;
    // Any input or output error counts as the service being out of reach, whatever its code.
    if (error->domain == G_IO_ERROR) return Keychain::notAvailable;
    return Keychain::failed;
}

// Logs and translates in one step, so a caller can return the result directly. A null error is
// accepted: it is logged as "no answer" and becomes failed.
Keychain::Status report(const char* what, const GError* error) {
    const Keychain::Status status = statusOf(error);
    qCWarning(logRemote, "Keychain %s failed: %s", what, error ? error->message : "no answer");
    return status;
}

// The Secret Service of the session, connected with a session for secrets.
SecretService* connect(Keychain::Status& status) {
    ErrorHolder error;
    SecretService* service = secret_service_get_sync(
        SecretServiceFlags(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr, error.out());
    // The status is written on failure only; callers start it at success. On success the caller
    // owns the reference returned.
    if (!service) status = report("connection", error.error);
    return service;
}

// Whether an item or a keyring is locked now, asked of the service: the
// proxies' cached properties are not kept current on this thread.
bool isLocked(gpointer object, const char* interface, bool cached) {
    auto* proxy = G_DBUS_PROXY(object);
    ErrorHolder error;
    // Blocks for at most the default D-Bus timeout (-1). Only the keychain's own thread comes
    // here, so the wait holds up no other.
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), g_dbus_proxy_get_object_path(proxy),
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
    // When the service cannot tell, the proxy's cached value is the best answer left, so a failed
    // question does not fail the whole read or save.
    if (!reply) return cached;
    GVariant* value = nullptr;
    // Unpacking a "v" hands out a new reference to the inner value, released separately from the
    // reply.
    g_variant_get(reply, "(v)", &value);
    const bool locked = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) ? g_variant_get_boolean(value)
                                                                                      : cached;
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

bool itemLocked(SecretItem* item) {
    return isLocked(item, "org.freedesktop.Secret.Item", secret_item_get_locked(item));
}

// Unlocks one object (an item or a keyring); false when it stays locked.
bool unlock(SecretService* service, gpointer object) {
    // A list of one node on the stack: the library only reads it, so it must not be freed.
    GList objects{object, nullptr, nullptr};
    ErrorHolder error;
    GList* unlocked = nullptr;
    // The service may ask the user for a password here, and the thread waits until that is
    // answered.
    secret_service_unlock_sync(service, &objects, nullptr, &unlocked, error.out());
    // Judged by what was really unlocked, not by the absence of an error: a prompt the user closes
    // may leave both empty, and that counts as still locked.
    const bool done = unlocked != nullptr;
    g_list_free_full(unlocked, g_object_unref);
    if (error) qCWarning(logRemote, "Keychain unlock failed: %s", error.error->message);
    return done;
}

// The default keyring, unlocked when `unlocking`; none with the reason.
SecretCollection* defaultKeyring(SecretService* service, bool unlocking, Keychain::Status& status) {
    ErrorHolder error;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         error.out());
    // A null collection without an error means that no keyring has the default alias, which is
    // told apart from a lookup that failed.
    if (!collection) {
        status = error ? report("keyring lookup", error.error) : Keychain::notAvailable;
        if (!error) qCWarning(logRemote, "Keychain has no default keyring");
        return nullptr;
    }
    const bool locked =
        isLocked(collection, "org.freedesktop.Secret.Collection", secret_collection_get_locked(collection));
    // Without `unlocking` a locked keyring is reported as it is, and no prompt can appear.
    if (locked && (!unlocking || !unlock(service, collection))) {
        status = Keychain::locked;
        g_object_unref(collection);
        return nullptr;
    }
    return collection;
}

// Every item of the schema with this service and account, locked or not.
bool search(SecretService* service, const std::string& serviceName, const std::string& account, ItemList& items,
            Keychain::Status& status) {
    Attributes attributes(serviceName, account);
    ErrorHolder error;
    // The flags ask neither to unlock nor to load secrets, so a search raises no prompt and a
    // reader must load the secret itself. No match is a null list without an error, and returns
    // true.
    items.list = secret_service_search_sync(service, itemSchema(), attributes.table, SECRET_SEARCH_ALL, nullptr,
                                            error.out());
    if (error) {
        status = report("search", error.error);
        return false;
    }
    return true;
}

// Connects, searches, unlocks if allowed, then loads the secret. The text is set on success only;
// otherwise the status tells why there is none.
Keychain::ReadResult readItem(const std::string& serviceName, const std::string& account, bool unlocking) {
    Keychain::Status status = Keychain::success;
    ObjectHolder<SecretService> service(connect(status));
    if (!service.object) return {std::nullopt, status};
    ItemList items;
    if (!search(service.object, serviceName, account, items, status)) return {std::nullopt, status};
    if (!items.list) {
        // Nothing matches; but a locked or missing keyring cannot say so.
        ObjectHolder<SecretCollection> keyring(defaultKeyring(service.object, false, status));
        // The keyring is only looked at, never unlocked here, even when the caller allows
        // unlocking. A locked one therefore gives locked instead of itemNotFound, so a caller does
        // not take a hidden item for a missing one.
        if (!keyring.object) return {std::nullopt, status};
        return {std::nullopt, Keychain::itemNotFound};
    }
    // With several matches the first one speaks for all; a save writes to every match to keep them
    // alike.
    auto* item = static_cast<SecretItem*>(items.list->data);
    if (itemLocked(item) && (!unlocking || !unlock(service.object, item))) return {std::nullopt, Keychain::locked};
    ErrorHolder error;
    if (!secret_item_load_secret_sync(item, nullptr, error.out())) return {std::nullopt, report("read", error.error)};
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return {std::nullopt, Keychain::decodeFailed};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied with its length before the value that owns the bytes is released, so zero bytes
    // inside survive. An empty secret is a success with an empty string, not a missing one.
    std::string result = bytes ? std::string(bytes, length) : std::string();
    secret_value_unref(value);
    return {std::move(result), Keychain::success};
}

// Writes the text into every item that matches, and creates one in the default keyring only when
// none does, so repeated saves do not pile up items. May prompt to unlock in both cases.
Keychain::Status saveItem(const std::string& text, const std::string& serviceName, const std::string& account,
                          const std::string& label) {
    Keychain::Status status = Keychain::success;
    ObjectHolder<SecretService> service(connect(status));
    if (!service.object) return status;
    ItemList items;
    if (!search(service.object, serviceName, account, items, status)) return status;
    SecretValue* value = secret_value_new(text.data(), gssize(text.size()), "text/plain");
    if (items.list) {
        // Only the value changes: the label stays as it was written.
        for (GList* entry = items.list; entry; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            // Unlike a read, a save has no choice about unlocking: a locked item is unlocked or
            // the save ends with locked.
            if (itemLocked(item) && !unlock(service.object, item)) {
                status = Keychain::locked;
                break;
            }
            // A fresh holder for each item, since an error may be written to it only once.
            ErrorHolder error;
            if (!secret_item_set_secret_sync(item, value, nullptr, error.out())) {
                status = report("update", error.error);
                break;
            }
        }
        secret_value_unref(value);
        return status;
    }
    ObjectHolder<SecretCollection> keyring(defaultKeyring(service.object, true, status));
    if (!keyring.object) {
        secret_value_unref(value);
        return status;
    }
    Attributes attributes(serviceName, account);
    ErrorHolder error;
    SecretItem* created = secret_item_create_sync(keyring.object, itemSchema(), attributes.table, label.c_str(),
                                                  value, SECRET_ITEM_CREATE_NONE, nullptr, error.out());
    secret_value_unref(value);
    if (!created) return report("add", error.error);
    // Only the local proxy is let go; the stored item stays.
    g_object_unref(created);
    return Keychain::success;
}

// Deletes every match and goes on after one that fails. Failures are only logged, so callers learn
// nothing of the outcome.
void removeItems(const std::string& serviceName, const std::string& account) {
    Keychain::Status status = Keychain::success;
    ObjectHolder<SecretService> service(connect(status));
    if (!service.object) return;
    ItemList items;
    if (!search(service.object, serviceName, account, items, status)) return;
    for (GList* entry = items.list; entry; entry = entry->next) {
        ErrorHolder error;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, error.out()))
            qCDebug(logRemote, "Keychain delete failed: %s", error.error->message);
    }
}

} // namespace

// One thread that runs the calls in order. It outlives the keychain while a
// call that timed out is still running, and then ends by itself.
struct SecretServiceKeychain::Worker {
    // Guards all the fields below once the thread runs. It is not held while a job or an answer
    // runs.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Until the session bus answered: the library would find no bus (or one
    // that does not answer) and the call would fail.
    bool waitingForBus = false;
    // Reads in the background not yet begun or running, with everyone
    // waiting on each: a read of the same item asked meanwhile joins them.
    using ReadKey = std::tuple<std::string, std::string, bool>;
    using Readers = std::vector<Keychain::ReadDone>;
    // The flag in the key is `unlocking`: a read that may prompt is not merged with one that must
    // not. The list is shared with the queued job, so dropping an entry only stops others from
    // joining; those already on it still get their answer.
    std::map<ReadKey, std::shared_ptr<Readers>> readers;

    // Takes the shared pointer by value: this is what keeps the worker alive after the keychain
    // has gone.
    static void run(std::shared_ptr<Worker> self) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->stopping || (!self->waitingForBus && !self->jobs.empty()); });
                // Reached with no job to run only when stopping, as the wait above lets nothing
                // else through.
                if (self->jobs.empty() || self->waitingForBus) return;
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
            }
            // Run without the lock, so calls can be queued and reads can join while a slow one is
            // under way.
            job();
        }
    }

    void readShared(ReadKey key, Keychain::ReadDone done) {
        {
            std::lock_guard lock(mutex);
            std::shared_ptr<Readers>& entry = readers[key];
            if (entry) {
                entry->push_back(std::move(done));
                return;
            }
            entry = std::make_shared<Readers>();
            entry->push_back(std::move(done));
            // The bare `this` is enough, because the thread running the job holds the worker.
            jobs.push_back([this, key, waiting = entry] {
                const auto& [service, account, unlocking] = key;
                const Keychain::ReadResult result = readItem(service, account, unlocking);
                Readers answered;
                {
                    std::lock_guard lock(mutex);
                    auto found = readers.find(key);
                    // Only this read's own entry is erased. Say read A is queued, then a save,
                    // then read B of the same item: the save dropped A's entry and B made a new
                    // one, which A must leave in place when it ends.
                    if (found != readers.end() && found->second == waiting) readers.erase(found);
                    // Emptied under the same lock as the erase: a late reader either is on the
                    // list by now or finds no entry and starts a new read.
                    answered = std::move(*waiting);
                }
                // The answers run on the worker's thread and outside the lock, so they may queue
                // further calls.
                for (auto& answer : answered) answer(result);
            });
        }
        wake.notify_one();
    }

    // Queues a call; one that changes an account's item (`changes`) is
    // joined by no read asked before it, so a read asked after it sees the
    // change.
    void post(std::function<void()> job, const std::optional<std::string>& changes = std::nullopt) {
        {
            std::lock_guard lock(mutex);
            // Matches by account alone, whatever the service name or the unlocking flag. It shares
            // one lock with the queueing, so no read can join an old entry once the change is in
            // the queue.
            if (changes)
                std::erase_if(readers, [&](const auto& entry) { return std::get<1>(entry.first) == *changes; });
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Queues the work and blocks until it is done or the time is up. The time includes waiting for
    // the bus and for earlier jobs. Calling it from a job or an answer would wait for the very
    // thread it blocks, until the timeout.
    template <typename R>
    R call(std::function<R()> work, R onTimeout, std::chrono::milliseconds timeout,
           const std::optional<std::string>& changes = std::nullopt) {
        // Shared with the job, because a call that timed out still finishes later and needs
        // somewhere to put its result.
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> future = promise->get_future();
        post([promise, work = std::move(work)] { promise->set_value(work()); }, changes);
        if (future.wait_for(timeout) != std::future_status::ready) {
            qCWarning(logRemote, "Keychain did not answer within %lld ms", static_cast<long long>(timeout.count()));
            // Giving up cancels nothing: a save or removal that timed out may still take effect.
            return onTimeout;
        }
        return future.get();
    }
};

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout)
    : worker_(std::make_shared<Worker>()), timeout_(timeout) {
    if (!Buses::hasAnswered(Buses::Kind::session)) {
        worker_->waitingForBus = true;
        busAnswered_ = std::make_unique<QObject>();
        // The callback holds the worker and not the keychain. Changing the flag under the lock
        // keeps the thread from missing it between its check and its sleep.
        Buses::whenAnswered(Buses::Kind::session, busAnswered_.get(), [worker = worker_](const QDBusConnection&) {
            {
                std::lock_guard lock(worker->mutex);
                worker->waitingForBus = false;
            }
            worker->wake.notify_one();
        });
    }
    // Detached, so that destroying the keychain does not wait for a call that hangs.
    std::thread(Worker::run, worker_).detach();
}

SecretServiceKeychain::~SecretServiceKeychain() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
        // Calls not yet begun are dropped; their callers have stopped waiting.
        worker_->jobs.clear();
        // A background read not yet begun gets no answer after this. One already running keeps its
        // own list and still answers.
        worker_->readers.clear();
    }
    worker_->wake.notify_one();
}

bool SecretServiceKeychain::save(const std::string& value, const std::string& service, const std::string& account,
                                 const std::string& label) {
    // Captured by copy, since the job can outlast this call and its arguments. The account is
    // passed on so that later reads do not join one queued before the save.
    lastSaveStatus_ = worker_->call<Status>([=] { return saveItem(value, service, account, label); }, timedOut,
                                            timeout_, account);
    return lastSaveStatus_ == success;
}

Keychain::ReadResult SecretServiceKeychain::read(const std::string& service, const std::string& account) {
    // Takes its own place in the queue instead of joining a background read, and may prompt to
    // unlock.
    return worker_->call<ReadResult>([=] { return readItem(service, account, true); },
                                     ReadResult{std::nullopt, timedOut}, timeout_);
}

void SecretServiceKeychain::readInBackground(const std::string& service, const std::string& account,
                                             bool unlocking, ReadDone done) {
    worker_->readShared({service, account, unlocking}, std::move(done));
}

void SecretServiceKeychain::saveInBackground(const std::string& value, const std::string& service,
                                             const std::string& account, const std::string& label, SaveDone done) {
    // The status goes to `done` alone, on the worker's thread; lastSaveStatus_ is left as it was.
    worker_->post([=, done = std::move(done)] { done(saveItem(value, service, account, label)); }, account);
}

void SecretServiceKeychain::removeInBackground(const std::string& service, const std::string& account) {
    worker_->post([=] { removeItems(service, account); }, account);
}

void SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    // The bool exists only to give the promise a value and is ignored: returning does not tell
    // whether the item is gone.
    worker_->call<bool>(
        [=] {
            removeItems(service, account);
            return true;
        },
        false, timeout_, account);
}

} // namespace tavrick
