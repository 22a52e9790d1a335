#pragma once

#include "Models/Remote/DelayScheduler.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/PairingCodes.h"
#include "Support/ReturnAddress.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QObject;

namespace tavrick {

// The main thread's calls on pairing codes: each returns at once, is made on
// the keychain's own thread after the calls asked before it, and its answer
// comes back to the main thread (at once when the keychain answers on the
// spot). A call the keychain has not answered within `deadline` seconds (an
// unlock prompt nobody answers, a keyring that hangs) ends as
// `Keychain::timedOut`, and its late answer is dropped. No answer comes once
// this object is gone. Main thread only.
class PairingCodeCalls {
public:
    static constexpr double deadline = 10;

    PairingCodeCalls(std::shared_ptr<Keychain> keychain, std::shared_ptr<DelayScheduler> delays);
    ~PairingCodeCalls();
    PairingCodeCalls(const PairingCodeCalls&) = delete;
    PairingCodeCalls& operator=(const PairingCodeCalls&) = delete;

    // The code of an account; the keyring may ask to be unlocked.
    void read(const std::string& account, std::function<void(PairingCodes::ReadResult)> done);
    // Stores a code under an account; success when stored.
    void save(const std::string& code, const std::string& account, std::function<void(Keychain::Status)> done);
    // Forgets an account's code. Nothing waits for it: a failure is the
    // keychain's to log.
    void remove(const std::string& account);

    // Calls still waiting for their answer.
    std::size_t waiting() const { return waiting_.size(); }

private:
    // Takes the call out of those waiting; false when it has ended already.
    bool end(std::uint64_t call);
    // A new call's answer, wherever the keychain gives it, brought to the
    // main thread for `done`; `late` when the deadline comes first.
    template <typename Result>
    std::function<void(Result)> expect(Result late, std::function<void(Result)> done);

    std::shared_ptr<Keychain> keychain_;
    std::shared_ptr<DelayScheduler> delays_;
    std::map<std::uint64_t, std::unique_ptr<DelayScheduler::Pending>> waiting_;
    std::uint64_t next_ = 0;
    // Read and cleared on the main thread only.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Where the keychain's thread hands its answers back; closed when these
    // calls go.
    std::unique_ptr<QObject> receiver_;
    ReturnAddress answers_;
};

} // namespace tavrick
