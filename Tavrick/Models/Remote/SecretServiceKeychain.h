#pragma once

#include "Models/Remote/Keychain.h"

#include <chrono>
#include <memory>

class QObject;

namespace tavrick {

// The keychain kept by the desktop's Secret Service (libsecret's
// synchronous calls). Items are of one schema with the attributes "service"
// and "account"; new items go to the default keyring with the given label.
//
// Every call runs on one thread of its own, one at a time, in the order
// asked. A synchronous call waits for its answer at most `timeout`: a locked
// keyring may open an unlock prompt that nobody answers. A call that runs
// out of time answers `timedOut` (its work still finishes on that thread). A locked keyring that stays locked,
// or a missing one, is an error: never "not found", and nothing is ever kept
// anywhere else in its place.
//
// The Secret Service is reached through the session bus: made before that
// bus answered (Buses), the calls wait until it has, a synchronous one at
// most `timeout`.
class SecretServiceKeychain final : public Keychain {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    bool save(const std::string& value, const std::string& service, const std::string& account,
              const std::string& label) override;
    ReadResult read(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;
    // On the keychain's thread, after the calls before it; never times out
    // (the caller keeps its own deadline). A read of the same item asked
    // while one is still waiting or running shares its answer, so a keyring
    // that does not answer gathers no queue of reads; a save or removal of
    // the item asked in between parts them.
    void readInBackground(const std::string& service, const std::string& account, bool unlocking,
                          ReadDone done) override;
    // On the keychain's thread too, after the calls before it, so a read
    // asked after a save reads what was saved; never time out.
    void saveInBackground(const std::string& value, const std::string& service, const std::string& account,
                          const std::string& label, SaveDone done) override;
    void removeInBackground(const std::string& service, const std::string& account) override;

    // The status of the last save (success when it stored), for its log line.
    Status lastSaveStatus() const { return lastSaveStatus_; }

    // The schema name of the items, as other Secret Service clients see it.
    static constexpr const char* schemaName = "app.oskerval.Tavrick.GenericPassword";

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    std::chrono::milliseconds timeout_;
    // Gone with the keychain, so the bus's answer finds no one to tell.
    std::unique_ptr<QObject> busAnswered_;
    Status lastSaveStatus_ = success;
};

} // namespace tavrick
