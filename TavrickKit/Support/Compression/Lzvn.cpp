/*
 * Turns LZVN instruction streams into bytes and back. Decoding checks one instruction at a time
 * and records it as pending literals plus a pending match; the run loop copies these out, whole
 * when they fit and in pieces when the window fills, so a later call resumes where the last one
 * stopped. Encoding walks the match finder's commands in input order and writes each in its
 * cheapest form. Both sides track a previous distance, which must change at the same instructions
 * or repeated matches would copy the wrong bytes.
 */
#include "Support/Compression/Lzvn.h"

#include "Support/Compression/LzMatchFinder.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace tavrick::lzfse {

namespace {

enum class Op : std::uint8_t {
    smallDistance,
    mediumDistance,
    largeDistance,
    previousDistance,
    smallMatch,
    largeMatch,
    smallLiteral,
    largeLiteral,
    nop,
    end,
    undefined,
};

// The order of the tests matters: the fixed bytes 0x06, 0x0e and 0x16 also fit the undefined
// pattern after them, and 0xa7 ends in 111 like a large distance but is a medium one.
constexpr std::array<Op, 256> makeOps() {
    std::array<Op, 256> ops{};
    for (int op = 0; op < 256; ++op) {
        Op kind;
        if (op == 0x06) kind = Op::end;
        else if (op == 0x0e || op == 0x16) kind = Op::nop;
        else if (op < 0x40 && (op & 7) == 6) kind = Op::undefined;
        else if ((op >= 0x70 && op <= 0x7f) || (op >= 0xd0 && op <= 0xdf)) kind = Op::undefined;
        else if (op >= 0xa0 && op <= 0xbf) kind = Op::mediumDistance;
        else if (op == 0xe0) kind = Op::largeLiteral;
        else if (op > 0xe0 && op <= 0xef) kind = Op::smallLiteral;
        else if (op == 0xf0) kind = Op::largeMatch;
        else if (op > 0xf0) kind = Op::smallMatch;
        else if ((op & 7) == 7) kind = Op::largeDistance;
        else if ((op & 7) == 6) kind = Op::previousDistance;
        else kind = Op::smallDistance;
        ops[op] = kind;
    }
    return ops;
}

constexpr std::array<Op, 256> ops = makeOps();

} // namespace

// Resets all state, so one decoder can serve block after block. The payload is only viewed, not
// copied, and must stay in place until the block is done.
void LzvnBlockDecoder::start(std::span<const std::uint8_t> payload, std::uint32_t rawBytes) {
    payload_ = payload;
    next_ = 0;
    rawLeft_ = rawBytes;
    previousDistance_ = 0;
    literalSource_ = 0;
    pendingLiterals_ = 0;
    pendingMatch_ = 0;
    distance_ = 0;
}

// Call only with nothing pending, since it overwrites the pending fields and takes `position` as
// the place where this instruction's literals begin.
bool LzvnBlockDecoder::nextInstruction(std::size_t position, bool& ended) {
    const std::size_t available = payload_.size() - next_;
    if (available == 0) return false;  // the end-of-stream instruction is missing
    const std::uint8_t* p = payload_.data() + next_;
    const std::uint8_t op = p[0];
    std::size_t length = 1;
    std::size_t l = 0;
    std::size_t m = 0;
    std::size_t d = previousDistance_;
    switch (ops[op]) {
    case Op::smallDistance:
        if (available < 2) return false;
        length = 2;
        l = op >> 6;
        m = ((op >> 3) & 7) + 3;
        // The low three bits reach only 5 here, as 6 and 7 select other kinds. Bytes 0x49 0x2c
        // give l = 1, m = 4, d = 256 + 44 = 300.
        d = (std::size_t{op & 7u} << 8) | p[1];
        break;
    case Op::mediumDistance:
        if (available < 3) return false;
        length = 3;
        l = (op >> 3) & 3;
        m = ((std::size_t{op & 7u} << 2) | (p[1] & 3u)) + 3;
        // The match length is split over two bytes: 0xab 0x06 0x01 gives l = 1, m = (12 | 2) + 3 =
        // 17 and d = 64 + 1 = 65.
        d = (std::size_t{p[2]} << 6) | (p[1] >> 2);
        break;
    case Op::largeDistance:
        if (available < 3) return false;
        length = 3;
        l = op >> 6;
        m = ((op >> 3) & 7) + 3;
        d = p[1] | (std::size_t{p[2]} << 8);
        break;
    case Op::previousDistance:
        l = op >> 6;
        m = ((op >> 3) & 7) + 3;
        break;
    case Op::smallMatch:
        m = op & 15;
        break;
    case Op::largeMatch:
        if (available < 2) return false;
        length = 2;
        m = std::size_t{p[1]} + 16;
        break;
    case Op::smallLiteral:
        l = op & 15;
        break;
    case Op::largeLiteral:
        if (available < 2) return false;
        length = 2;
        l = std::size_t{p[1]} + 16;
        break;
    case Op::nop:
        next_ += 1;
        return true;
    case Op::end:
        if (available < 8) return false;
        next_ += 8;
        ended = true;
        // The end is valid only once exactly the promised number of bytes has been described.
        return rawLeft_ == 0;
    case Op::undefined:
        return false;
    }
    next_ += length;
    // Compared by subtraction, which cannot wrap because next_ is at most the payload size at this
    // point.
    if (l > payload_.size() - next_) return false;
    if (l + m > rawLeft_) return false;
    if (m > 0) {
        // The literals are written before the match, so it may reach back into them too. A zero
        // distance means a previous-distance form came before any match had set one.
        if (d == 0 || d > position + l) return false;
        previousDistance_ = d;
    }
    literalSource_ = next_;
    next_ += l;
    pendingLiterals_ = l;
    pendingMatch_ = m;
    distance_ = d;
    rawLeft_ -= l + m;
    return true;
}

BlockProgress LzvnBlockDecoder::run(OutputWindow& out) {
    for (;;) {
        if (pendingLiterals_ == 0 && pendingMatch_ == 0) {
            // With the block's bytes all out, only a no-op or the end may follow.
            if (out.room() == 0 && rawLeft_ > 0) return BlockProgress::full;
            bool ended = false;
            if (!nextInstruction(out.position, ended)) return BlockProgress::corrupt;
            if (ended) return BlockProgress::done;
            std::size_t l = pendingLiterals_;
            std::size_t m = pendingMatch_;
            if (l + m <= out.room()) {
                if (l > 0) {
                    const std::uint8_t* from = payload_.data() + literalSource_;
                    // wildCopy reads in 16-byte steps, so literals near the payload's end take the
                    // exact copy instead of reading beyond it.
                    if (literalSource_ + l + 16 <= payload_.size())
                        wildCopy(out.data + out.position, from, l);
                    else
                        std::memcpy(out.data + out.position, from, l);
                    out.position += l;
                }
                if (m > 0) {
                    copyMatch(out.data, out.position, distance_, m);
                    out.position += m;
                }
                pendingLiterals_ = 0;
                pendingMatch_ = 0;
                continue;
            }
        }
        // Reached when the instruction does not fit whole or was left over from an earlier call.
        // Each pass then moves as much as the room allows.
        if (out.room() == 0) return BlockProgress::full;
        if (pendingLiterals_ > 0) {
            std::size_t n = std::min(pendingLiterals_, out.room());
            std::memcpy(out.data + out.position, payload_.data() + literalSource_, n);
            literalSource_ += n;
            out.position += n;
            pendingLiterals_ -= n;
        } else {
            std::size_t n = std::min(pendingMatch_, out.room());
            // Distance stays fixed while the position advances, so a split match continues its
            // pattern: 10 bytes at distance 3 after "abc" may come out as "abca", then "bcabca".
            copyMatch(out.data, out.position, distance_, n);
            out.position += n;
            pendingMatch_ -= n;
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

// The longest match each short form can carry for 0...3 literals: larger
// values would collide with other instructions.
constexpr std::array<std::size_t, 4> maxShortMatch = {10, 8, 6, 4};
// Five length bits on top of the minimum of 3: 31 + 3.
constexpr std::size_t maxMediumMatch = 34;

class LzvnWriter {
public:
    explicit LzvnWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // The long form holds 16 to 271 bytes (255 + 16), so 300 literals become runs of 271 and 29. A
    // short run is never 0, since 0xe0 itself marks the long form.
    void literals(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            std::size_t n = std::min<std::size_t>(count, 271);
            if (n < 16) {
                out_.push_back(static_cast<std::uint8_t>(0xe0 | n));
            } else {
                out_.push_back(0xe0);
                out_.push_back(static_cast<std::uint8_t>(n - 16));
            }
            out_.insert(out_.end(), bytes, bytes + n);
            bytes += n;
            count -= n;
        }
    }

    // Literals followed by a match of at least 4 bytes.
    void command(const std::uint8_t* bytes, std::size_t literalCount, std::size_t m, std::size_t d) {
        // An opcode can carry at most three literals. With 5, two go out on their own first and
        // three travel with the match.
        std::size_t lead = literalCount > 3 ? literalCount - 3 : 0;
        literals(bytes, lead);
        const std::uint8_t* carried = bytes + lead;
        const std::size_t r = literalCount - lead;

        enum class Form { repeat, previous, small, medium, large } form = Form::large;
        std::size_t first = std::min(m, maxShortMatch[r]);
        // The large form takes any 16-bit distance, so it is the fallback to beat. The carried
        // literals cost the same in every form and are left out of the cost.
        std::size_t best = 3 + continuationBytes(m - first);
        auto consider = [&](Form f, std::size_t opBytes, std::size_t carry) {
            std::size_t cost = opBytes + continuationBytes(m - carry);
            // Ties keep the earlier form: 20 bytes at a new distance of 100 without literals cost
            // 2 + 1 as small and 3 as medium, so small stays.
            if (cost < best) {
                best = cost;
                form = f;
                first = carry;
            }
        };
        // Without literals, the previous-distance opcode would fall below 0x40, where a low 110 is
        // undefined or special, so the match is written wholly as continuations.
        if (d == previousDistance_ && r == 0) consider(Form::repeat, 0, 0);
        if (d == previousDistance_ && r > 0) consider(Form::previous, 1, std::min(m, maxShortMatch[r]));
        // 1536 is 6 * 256: a high part of 6 or 7 would turn the opcode into another kind. Medium
        // distances have 14 bits, hence 16384 below.
        if (d < 1536) consider(Form::small, 2, std::min(m, maxShortMatch[r]));
        if (d < 16384) consider(Form::medium, 3, std::min(m, maxMediumMatch));

        const std::size_t code = first >= 3 ? first - 3 : 0;
        switch (form) {
        case Form::repeat:
            break;
        case Form::previous:
            emitOp((r << 6) | (code << 3) | 6, Op::previousDistance);
            break;
        case Form::small:
            emitOp((r << 6) | (code << 3) | (d >> 8), Op::smallDistance);
            out_.push_back(static_cast<std::uint8_t>(d & 0xff));
            break;
        case Form::medium:
            emitOp(0xa0 | (r << 3) | (code >> 2), Op::mediumDistance);
            // For r = 1, a match of 17 and d = 65, code is 14 and the bytes are 0xab 0x06 0x01.
            out_.push_back(static_cast<std::uint8_t>(((d & 0x3f) << 2) | (code & 3)));
            out_.push_back(static_cast<std::uint8_t>(d >> 6));
            break;
        case Form::large:
            emitOp((r << 6) | (code << 3) | 7, Op::largeDistance);
            out_.push_back(static_cast<std::uint8_t>(d & 0xff));
            out_.push_back(static_cast<std::uint8_t>(d >> 8));
            break;
        }
        // The carried literals must directly follow the operands, and the continuations come after
        // them because they extend the match copied behind those literals.
        out_.insert(out_.end(), carried, carried + r);
        continuation(m - first);
        previousDistance_ = d;
    }

    void end() {
        out_.push_back(0x06);
        out_.insert(out_.end(), 7, 0);
    }

private:
    // Must split exactly as continuation() does, or the form chosen by cost would not be the
    // shortest.
    static std::size_t continuationBytes(std::size_t m) {
        std::size_t bytes = 0;
        while (m > 0) {
            std::size_t n = std::min<std::size_t>(m, 271);
            bytes += n < 16 ? 1 : 2;
            m -= n;
        }
        return bytes;
    }

    // More bytes of the match just stated, at the same distance.
    void continuation(std::size_t m) {
        while (m > 0) {
            std::size_t n = std::min<std::size_t>(m, 271);
            if (n < 16) {
                out_.push_back(static_cast<std::uint8_t>(0xf0 | n));
            } else {
                out_.push_back(0xf0);
                out_.push_back(static_cast<std::uint8_t>(n - 16));
            }
            m -= n;
        }
    }

    // In builds with assertions, confirms that the decoder's table reads the composed byte as the
    // intended kind, which catches a length too large for its form.
    void emitOp(std::size_t op, [[maybe_unused]] Op expected) {
        assert(op < 256 && ops[op] == expected);
        out_.push_back(static_cast<std::uint8_t>(op));
    }

    std::vector<std::uint8_t>& out_;
    // Starts at 0 like the decoder's copy and changes with each match but not with plain literals.
    std::size_t previousDistance_ = 0;
};

} // namespace

void lzvnEncode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    LzvnWriter writer(out);
    LzMatchFinder finder(input, LzMatchOptions{65535, 32, 128, 32});
    const std::uint8_t* next = input.data();
    LzCommand command;
    while (finder.next(command)) {
        if (command.matchLength == 0) {
            writer.literals(next, command.literals);
        } else {
            writer.command(next, command.literals, command.matchLength, command.distance);
        }
        // Commands cover the input back to back, so the next one's literals start right after this
        // match.
        next += command.literals + command.matchLength;
    }
    writer.end();
}

} // namespace tavrick::lzfse
