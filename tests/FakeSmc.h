#pragma once

// An in-memory controller for the key scan, decoding, fan-control and report
// tests: keys in list order with their info and bytes, failures per key,
// and hooks that script reads and writes.

#include "Shim/SmcBackend.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick::test {

using SmcBytes = std::vector<std::uint8_t>;

inline SmcBytes flt(float value) {
    SmcBytes b(4);
    std::memcpy(b.data(), &value, 4);
    return b;
}

inline SmcBytes be(std::uint64_t value, int size) {
    SmcBytes b(size);
    for (int i = size - 1; i >= 0; --i, value >>= 8) b[i] = static_cast<std::uint8_t>(value);
    return b;
}

struct FakeKey {
    FakeKey(std::string name, std::string type, std::uint32_t size, std::uint8_t attributes, SmcBytes bytes,
            bool infoFails = false, bool readFails = false)
        : name(std::move(name)), type(std::move(type)), size(size), attributes(attributes),
          bytes(std::move(bytes)), infoFails(infoFails), readFails(readFails) {}

    std::string name;
    std::string type;
    std::uint32_t size = 0;
    std::uint8_t attributes = 0x80;
    SmcBytes bytes;
    bool infoFails = false;
    bool readFails = false;
    // Overrides the code of the name (for keys that are not text).
    std::optional<std::uint32_t> code;

    std::uint32_t key() const { return code ? *code : shim::smcCode(name); }
};

inline FakeKey fltKey(std::string name, float value, std::uint8_t attributes = 0x80) {
    return {std::move(name), "flt ", 4, attributes, flt(value)};
}
inline FakeKey ui8Key(std::string name, std::uint8_t value, std::uint8_t attributes = 0x80) {
    return {std::move(name), "ui8 ", 1, attributes, {value}};
}

// The controller's state, shared by every connection opened on it.
struct FakeSmcState {
    std::vector<FakeKey> keys;
    // Positions whose key-at call fails.
    std::vector<std::uint32_t> failingIndexes;
    // Runs before a read; a value replaces the key's bytes for that read.
    std::function<std::optional<SmcBytes>(const FakeKey&)> onRead;
    // Runs before a read; true makes that read fail.
    std::function<bool(const FakeKey&)> failRead;
    // Decides a write's result; by default the bytes are stored and 0 returned.
    std::function<std::int32_t(FakeKey&, const SmcBytes&)> onWrite;
    std::vector<std::pair<std::string, SmcBytes>> writes;
    std::map<std::string, int> readCounts;
    int opened = 0;
    int closed = 0;

    FakeKey* find(std::uint32_t code) {
        for (auto& k : keys)
            if (k.key() == code) return &k;
        return nullptr;
    }
    FakeKey* find(const std::string& name) { return find(shim::smcCode(name)); }
    // "#KEY" counting the keys as they stand.
    void addKeyCount() {
        keys.insert(keys.begin(), FakeKey{"#KEY", "ui32", 4, 0x80, be(keys.size() + 1, 4)});
    }
};

class FakeSmc final : public shim::SmcBackend {
public:
    explicit FakeSmc(std::shared_ptr<FakeSmcState> state) : state_(std::move(state)) { ++state_->opened; }
    ~FakeSmc() override { ++state_->closed; }

    std::optional<std::uint32_t> keyAt(std::uint32_t index) override {
        for (auto i : state_->failingIndexes)
            if (i == index) return std::nullopt;
        if (index >= state_->keys.size()) return std::nullopt;
        return state_->keys[index].key();
    }
    std::optional<shim::SmcKeyInfo> info(std::uint32_t code) override {
        FakeKey* k = state_->find(code);
        if (!k || k->infoFails) return std::nullopt;
        return shim::SmcKeyInfo{k->size, shim::smcCode(k->type), k->attributes};
    }
    std::optional<SmcBytes> read(std::uint32_t code) override {
        FakeKey* k = state_->find(code);
        if (!k) return std::nullopt;
        ++state_->readCounts[k->name];
        if (state_->failRead && state_->failRead(*k)) return std::nullopt;
        if (state_->onRead)
            if (auto scripted = state_->onRead(*k)) return scripted;
        if (k->readFails) return std::nullopt;
        return k->bytes;
    }
    std::int32_t write(std::uint32_t code, const SmcBytes& bytes) override {
        FakeKey* k = state_->find(code);
        if (!k) return -1;
        state_->writes.emplace_back(k->name, bytes);
        if (state_->onWrite) return state_->onWrite(*k, bytes);
        k->bytes = bytes;
        return 0;
    }

private:
    std::shared_ptr<FakeSmcState> state_;
};

// Makes every tavrick_smc_open of its lifetime open the fake controller
// (or none, with a null state).
class ScopedFakeSmc {
public:
    explicit ScopedFakeSmc(std::shared_ptr<FakeSmcState> state) {
        shim::setSmcBackendFactory([state]() -> std::unique_ptr<shim::SmcBackend> {
            if (!state) return nullptr;
            return std::make_unique<FakeSmc>(state);
        });
    }
    ~ScopedFakeSmc() { shim::setSmcBackendFactory({}); }
    ScopedFakeSmc(const ScopedFakeSmc&) = delete;
    ScopedFakeSmc& operator=(const ScopedFakeSmc&) = delete;
};

} // namespace tavrick::test
