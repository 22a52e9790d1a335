/*
 * Turns messages into length-prefixed frames and splits a received byte stream back into messages.
 * Bytes given to append wait in one buffer, and next takes a message from its front only when the
 * length and the whole body are there. A length over the limit ends the reader for good: both
 * calls then do nothing.
 */
#include "Fans/HelperProtocol.h"

namespace tavrick::HelperProtocol {

std::string frame(std::string_view message) {
    const auto size = static_cast<std::uint32_t>(message.size());
    std::string out;
    out.reserve(message.size() + 4);
    // Highest byte first: a 300-byte message starts with 0, 0, 1, 44.
    out.push_back(static_cast<char>(size >> 24));
    out.push_back(static_cast<char>(size >> 16));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size));
    out.append(message);
    return out;
}

void FrameReader::append(std::string_view bytes) {
    if (oversized_) return;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> FrameReader::next() {
    if (oversized_ || pending() < 4) return std::nullopt;
    const auto byte = [&](std::size_t i) {
        // Without the step through unsigned char, a byte of 0x80 or more would sign-extend where
        // char is signed and corrupt the length.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[offset_ + i]));
    };
    const std::size_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (size > maxFrame_) {
        oversized_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        offset_ = 0;
        return std::nullopt;
    }
    // Cannot wrap below zero, as at least 4 bytes are pending here. The offset stays put, so a
    // later call reads the same length again.
    if (pending() - 4 < size) return std::nullopt;
    std::string message = buffer_.substr(offset_ + 4, size);
    offset_ += 4 + size;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    return message;
}

} // namespace tavrick::HelperProtocol
