/*
 * Narrows the keychain to pairing codes by fixing the service and label, so callers name only the
 * account. Both kinds of read pass through `codeOf` and judge a stored value alike.
 */
#include "Models/Remote/PairingCodes.h"

#include "Support/Text.h"

namespace tavrick::PairingCodes {

namespace {

bool isUtf8(const std::string& bytes) { return utf8Repaired(bytes) == bytes; }

ReadResult codeOf(Keychain::ReadResult read) {
    if (!read.value) return {std::nullopt, read.status};
    // An unusable value keeps the status `success`, not `itemNotFound`: the sharing service
    // answers the latter by saving a fresh code over the account.
    if (read.value->empty() || !isUtf8(*read.value)) return {std::nullopt, Keychain::success};
    return {std::move(read.value), Keychain::success};
}

} // namespace

ReadResult readPairingCode(Keychain& keychain, const std::string& account) {
    return codeOf(keychain.read(service, account));
}

void readPairingCodeInBackground(Keychain& keychain, const std::string& account, bool unlocking,
                                 std::function<void(ReadResult)> done) {
    // The callback owns `done`, since the answer may come after this function has returned, and
    // `codeOf` runs on whichever thread answers.
    keychain.readInBackground(service, account, unlocking,
                              [done = std::move(done)](Keychain::ReadResult read) { done(codeOf(std::move(read))); });
}

std::optional<std::string> pairingCode(Keychain& keychain, const std::string& account) {
    return readPairingCode(keychain, account).code;
}

bool savePairingCode(Keychain& keychain, const std::string& code, const std::string& account) {
    return keychain.save(code, service, account, label);
}

void deletePairingCode(Keychain& keychain, const std::string& account) { keychain.remove(service, account); }

} // namespace tavrick::PairingCodes
