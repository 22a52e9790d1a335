#pragma once

#include "Models/Remote/Keychain.h"

#include <functional>
#include <optional>
#include <string>

namespace tavrick::PairingCodes {

// The keychain service every pairing code is kept under, and the label of a
// new item.
inline constexpr const char* service = "app.oskerval.Tavrick.remote";
inline constexpr const char* label = "Tavrick pairing code";
// The account of this machine's own code; a watched machine's account is
// its record's id in upper-case canonical form.
inline constexpr const char* thisMachineAccount = "this Mac";

struct ReadResult {
    std::optional<std::string> code;
    Keychain::Status status = Keychain::success;
};

// The code stored for an account, or none (no item, any failure, or bytes
// that are not UTF-8 text).
std::optional<std::string> pairingCode(Keychain& keychain, const std::string& account);
// The same with the keychain's status, so a missing item is told from every
// other failure; bytes that are not UTF-8 (or no bytes) give no code with
// status 0.
ReadResult readPairingCode(Keychain& keychain, const std::string& account);
// The same without holding the caller up (see Keychain::readInBackground):
// `done` may run on another thread.
void readPairingCodeInBackground(Keychain& keychain, const std::string& account, bool unlocking,
                                 std::function<void(ReadResult)> done);
// Stores the code's bytes under the account; true when stored.
bool savePairingCode(Keychain& keychain, const std::string& code, const std::string& account);
// Forgets the code of an account; silent when there is none.
void deletePairingCode(Keychain& keychain, const std::string& account);

} // namespace tavrick::PairingCodes
