#include "History/Format/Crc32.h"

#include <zlib.h>

#include <array>
#include <memory>

namespace tavrick {

namespace {

// Polynomial arithmetic modulo the CRC's polynomial, in the reflected bit
// order of the CRC itself: the top bit stands for x^0.
constexpr std::uint32_t polynomial = 0xEDB88320u;
constexpr std::uint32_t one = 0x80000000u;

std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int i = 31; i >= 0; --i) {
        product ^= b & (0u - ((a >> i) & 1u));
        b = (b >> 1) ^ (polynomial & (0u - (b & 1u)));
    }
    return product;
}

// x^(8n) for n below 2^22 from two tables of 2048 powers each, so a shift
// by any length costs one product.
class BytePowers {
public:
    static constexpr unsigned bits = 11;
    static constexpr std::size_t size = std::size_t{1} << bits;

    BytePowers() {
        constexpr std::uint32_t xTo8 = one >> 8;
        low_[0] = one;
        for (std::size_t i = 1; i < size; ++i) low_[i] = multiply(low_[i - 1], xTo8);
        high_[0] = one;
        high_[1] = multiply(low_[size - 1], xTo8);
        for (std::size_t i = 2; i < size; ++i) high_[i] = multiply(high_[i - 1], high_[1]);
    }

    std::uint32_t of(std::uint64_t n) const {
        if (n < size * size) return multiply(high_[n >> bits], low_[n & (size - 1)]);
        // Far beyond any stretch a reader checks: square and multiply.
        std::uint32_t result = one;
        std::uint32_t power = high_[1];  // x^(8 * 2048)
        result = multiply(result, of(n & (size - 1)));
        for (std::uint64_t rest = n >> bits; rest != 0; rest >>= 1) {
            if (rest & 1) result = multiply(result, power);
            power = multiply(power, power);
        }
        return result;
    }

private:
    std::array<std::uint32_t, size> low_{};
    std::array<std::uint32_t, size> high_{};
};

const BytePowers& bytePowers() {
    static const auto powers = std::make_unique<const BytePowers>();
    return *powers;
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    if (bytes.empty()) return previous;
    return static_cast<std::uint32_t>(::crc32_z(previous, bytes.data(), bytes.size()));
}

std::uint32_t crc32Remove(std::uint32_t crcOfA, std::uint32_t crcOfAB, std::uint64_t lengthB) {
    // Joining gives crc(AB) = crc(A) * x^(8 len(B)) + crc(B); addition is
    // exclusive or, its own inverse.
    return crcOfAB ^ multiply(bytePowers().of(lengthB), crcOfA);
}

Crc32Stretches::Crc32Stretches(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    running_.push_back(0);
}

std::uint32_t Crc32Stretches::prefix(std::size_t end) {
    const std::size_t whole = end / stride;
    while (running_.size() <= whole) {
        const std::size_t at = (running_.size() - 1) * stride;
        running_.push_back(crc32(bytes_.subspan(at, stride), running_.back()));
    }
    return crc32(bytes_.subspan(whole * stride, end - whole * stride), running_[whole]);
}

std::uint32_t Crc32Stretches::of(std::size_t begin, std::size_t end) {
    return crc32Remove(prefix(begin), prefix(end), end - begin);
}

} // namespace tavrick
