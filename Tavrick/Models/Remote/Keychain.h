#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrick {

// Generic-password items in the user's keychain, each found by its service
// and account together: at most one per pair. The statuses are those the
// callers tell apart; any status not listed is some other failure, shown to
// the user as such and never taken for "not found".
class Keychain {
public:
    using Status = std::int32_t;
    static constexpr Status success = 0;
    static constexpr Status itemNotFound = -25300;
    // An item matched, but what came back is not its value.
    static constexpr Status decodeFailed = -26275;
    // The keyring holding the items is locked and could not be unlocked.
    static constexpr Status locked = -25308;
    // No keychain answers, or it has no keyring to keep items in.
    static constexpr Status notAvailable = -25291;
    // The keychain did not answer in time (an unlock prompt may be open).
    static constexpr Status timedOut = -25307;
    // Any other failure of the keychain.
    static constexpr Status failed = -25293;

    struct ReadResult {
        std::optional<std::string> value;
        Status status = success;
    };

    virtual ~Keychain() = default;

    // Replaces the value of the matching item and keeps its label; when no
    // item matches, adds one with the label. True when stored. An update that
    // fails for any other reason than a missing item adds nothing.
    virtual bool save(const std::string& value, const std::string& service, const std::string& account,
                      const std::string& label) = 0;
    // The value of the matching item, or none with the reason.
    virtual ReadResult read(const std::string& service, const std::string& account) = 0;
    // Removes the matching items; a failure is not reported.
    virtual void remove(const std::string& service, const std::string& account) = 0;

    using ReadDone = std::function<void(ReadResult)>;
    // Reads without holding the caller up: `done` runs once with the result,
    // on the caller's thread when the keychain answers at once, else on a
    // thread of the keychain's. With `unlocking` a locked item may be
    // unlocked (the keyring may ask the user); without, it answers `locked`
    // and asks nobody. By default the read is made on the spot.
    virtual void readInBackground(const std::string& service, const std::string& account, bool unlocking,
                                  ReadDone done) {
        (void)unlocking;
        done(read(service, account));
    }

    using SaveDone = std::function<void(Status)>;
    // Saves without holding the caller up, as `save` does: `done` runs once
    // with the status (success when stored), on the caller's thread when the
    // keychain answers at once, else on a thread of the keychain's. By
    // default the save is made on the spot.
    virtual void saveInBackground(const std::string& value, const std::string& service, const std::string& account,
                                  const std::string& label, SaveDone done) {
        done(save(value, service, account, label) ? success : failed);
    }
    // Removes without holding the caller up; nobody hears how it went. By
    // default the removal is made on the spot.
    virtual void removeInBackground(const std::string& service, const std::string& account) {
        remove(service, account);
    }
};

} // namespace tavrick
