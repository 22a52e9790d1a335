/*
 * Races each keychain read or save against a deadline. `expect` files the call in `waiting_` under
 * a number and wraps `done`; whichever comes first, answer or deadline, takes the entry out
 * through `end`, and the loser finds nothing and stays silent. Removals skip all this.
 */
#include "Models/Remote/PairingCodeCalls.h"

#include "Support/Log.h"

#include <QObject>
#include <QThread>

namespace tavrick {

PairingCodeCalls::PairingCodeCalls(std::shared_ptr<Keychain> keychain, std::shared_ptr<DelayScheduler> delays)
    : keychain_(std::move(keychain)), delays_(delays ? std::move(delays) : std::make_shared<BootDelayScheduler>()),
      receiver_(std::make_unique<QObject>()), answers_(receiver_.get()) {}

// The cleared flag stops answers that land later before they touch this object; the pending
// deadlines are cancelled as `waiting_` is destroyed.
PairingCodeCalls::~PairingCodeCalls() {
    *alive_ = false;
    answers_.close();
}

bool PairingCodeCalls::end(std::uint64_t call) {
    auto found = waiting_.find(call);
    if (found == waiting_.end()) return false;
    // The deadline may be the one running now: it goes once it has returned.
    std::unique_ptr<DelayScheduler::Pending> deadline = std::move(found->second);
    waiting_.erase(found);
    return true;
}

template <typename Result>
std::function<void(Result)> PairingCodeCalls::expect(Result late, std::function<void(Result)> done) {
    // Numbers are not reused, so a late answer cannot end a newer call.
    const std::uint64_t call = next_++;
    // The entry is in place before the keychain gets the returned function, so an answer given on
    // the spot finds it.
    waiting_[call] = delays_->after(deadline, [this, call, late, done] {
        if (!end(call)) return;
        qCWarning(logRemote, "The keychain did not answer in time");
        done(late);
    });
    return [this, call, done, alive = alive_, answers = answers_, home = QThread::currentThread()](Result result) {
        auto land = [this, call, done, alive, result = std::move(result)] {
            if (*alive && end(call)) done(result);
        };
        // On this path `done` may run before `read` or `save` has returned to its caller.
        if (QThread::currentThread() == home) {
            land();
            return;
        }
        // The keychain's thread may answer after these calls, or the whole
        // application, are gone: it posts only while they stand.
        answers.post(std::move(land));
    };
}

void PairingCodeCalls::read(const std::string& account, std::function<void(PairingCodes::ReadResult)> done) {
    // The `true` lets the keyring ask for an unlock; a prompt left open for 10 seconds ends as
    // `timedOut` with no code.
    PairingCodes::readPairingCodeInBackground(
        *keychain_, account, true,
        expect(PairingCodes::ReadResult{std::nullopt, Keychain::timedOut}, std::move(done)));
}

void PairingCodeCalls::save(const std::string& code, const std::string& account,
                            std::function<void(Keychain::Status)> done) {
    keychain_->saveInBackground(code, PairingCodes::service, account, PairingCodes::label,
                                expect(Keychain::timedOut, std::move(done)));
}

void PairingCodeCalls::remove(const std::string& account) {
    keychain_->removeInBackground(PairingCodes::service, account);
}

} // namespace tavrick
