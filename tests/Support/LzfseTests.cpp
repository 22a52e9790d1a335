#include "Support/Compression/Compression.h"
#include "Support/Compression/Lzfse.h"
#include "Support/Compression/LzfseBlockDecoder.h"
#include "Support/Compression/LzfseBlockEncoder.h"
#include "Support/Compression/LzfseFse.h"
#include "Support/Compression/LzMatchFinder.h"
#include "Support/Compression/Lzvn.h"
#include "Support/ToolRunner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>

namespace tavrick {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Compression::DecodeError;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes fixture(const std::string& name) {
    return bytesOf(test::readFile(test::fixturePath("lzfse/" + name)));
}

Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Words drawn at random from a small vocabulary: compresses like prose.
Bytes textLike(std::size_t size, unsigned seed) {
    static const char* words[] = {"the", "system", "monitor", "reads", "memory", "pressure", "of",
                                  "every", "process", "and", "disk", "network", "sensor", "fan",
                                  "battery", "charge", "temperature", "while", "history", "keeps",
                                  "minutes", "hours", "days", "with", "culprits"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % std::size(words)];
        text += (rng() % 11 == 0) ? ".\n" : " ";
    }
    text.resize(size);
    return bytesOf(text);
}

// A slowly varying series stored as little-endian doubles.
Bytes doublesLike(std::size_t count) {
    Bytes out(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        double v = 40.0 + 10.0 * std::sin(static_cast<double>(i) / 50.0) + static_cast<double>(i % 7) * 0.25;
        std::memcpy(out.data() + 8 * i, &v, 8);
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void putLe32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putLe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes endBlock() {
    return bytesOf("bvx$");
}

Bytes rawBlock(const Bytes& data) {
    Bytes out = bytesOf("bvx-");
    putLe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes lzvnBlock(std::uint32_t rawBytes, const Bytes& payload) {
    Bytes out = bytesOf("bvxn");
    putLe32(out, rawBytes);
    putLe32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Decoded {
    std::optional<LzfseError> error;
    Bytes bytes;
};

Decoded decode(const Bytes& stream, std::size_t limit = std::size_t{1} << 30) {
    Decoded d;
    d.error = lzfseDecompress(stream, limit, d.bytes);
    return d;
}

// Decodes in steps of `step` bytes, checking the step contract on the way.
Decoded decodeInSteps(const Bytes& stream, std::size_t step) {
    Decoded d;
    LzfseDecoder decoder(stream);
    for (;;) {
        std::size_t before = d.bytes.size();
        LzfseStatus status = decoder.decode(d.bytes, step);
        if (status == LzfseStatus::progress) {
            EXPECT_EQ(d.bytes.size(), before + step);
            continue;
        }
        EXPECT_LE(d.bytes.size(), before + step);
        if (status == LzfseStatus::corrupt) d.error = LzfseError::corrupt;
        return d;
    }
}

std::string blockKinds(const Bytes& stream) {
    // The magic of each block, walking the stream by its headers.
    std::string kinds;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        std::string magic(stream.begin() + at, stream.begin() + at + 4);
        kinds += magic.substr(3);
        if (magic == "bvx$") break;
        if (magic == "bvx-") at += 8 + lzfse::loadLe32(stream.data() + at + 4);
        else if (magic == "bvxn") at += 12 + lzfse::loadLe32(stream.data() + at + 8);
        else if (magic == "bvx2") {
            auto h = lzfse::parseV2Header(std::span(stream).subspan(at));
            if (!h) return kinds + "?";
            at += h->headerSize + h->literalPayloadBytes + h->lmdPayloadBytes;
        } else {
            return kinds + "?";
        }
    }
    return kinds;
}

// ---------------------------------------------------------------------------
// The vectors of an independent encoder

struct Vector {
    const char* name;
    const char* kinds;  // block kinds the vector's stream holds
};

void PrintTo(const Vector& v, std::ostream* os) {
    *os << v.name;
}

class LzfseVectorTest : public ::testing::TestWithParam<Vector> {};

TEST_P(LzfseVectorTest, DecodesToItsOriginal) {
    const Vector v = GetParam();
    Bytes expected = fixture(std::string(v.name) + ".bin");
    Bytes stream = fixture(std::string(v.name) + ".lzfse");
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(blockKinds(stream), v.kinds);

    Decoded d = decode(stream);
    ASSERT_FALSE(d.error);
    EXPECT_TRUE(d.bytes == expected);
    EXPECT_TRUE(Compression::inflate(stream, 67108864) == expected);
}

TEST_P(LzfseVectorTest, DecodesTheSameInAnyStepSize) {
    const Vector v = GetParam();
    Bytes expected = fixture(std::string(v.name) + ".bin");
    Bytes stream = fixture(std::string(v.name) + ".lzfse");
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4093}}) {
        if (step == 1 && expected.size() > 300000) continue;  // keeps the test quick
        Decoded d = decodeInSteps(stream, step);
        ASSERT_FALSE(d.error) << "step " << step;
        EXPECT_TRUE(d.bytes == expected) << "step " << step;
    }
}

TEST_P(LzfseVectorTest, OurEncodingIsNoLargerThanTheVectorsPlusTenPercent) {
    const Vector v = GetParam();
    Bytes original = fixture(std::string(v.name) + ".bin");
    Bytes theirs = fixture(std::string(v.name) + ".lzfse");
    Bytes ours = lzfseCompress(original);
    EXPECT_LE(ours.size(), theirs.size() * 11 / 10) << v.name;
    Decoded d = decode(ours);
    ASSERT_FALSE(d.error);
    EXPECT_TRUE(d.bytes == original);
}

TEST(LzfseEncoder, CompressesTheVectorsNoWorseThanItOnceDid) {
    // What the encoder has reached on the vectors: a change to the search
    // that saves time must not give any of it back.
    struct Case {
        const char* name;
        std::size_t atMost;
    };
    for (const Case& c : {Case{"text", 42320}, Case{"records", 177022}, Case{"doubles", 146892}}) {
        EXPECT_LE(lzfseCompress(fixture(std::string(c.name) + ".bin")).size(), c.atMost) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, LzfseVectorTest,
                         ::testing::Values(Vector{"tiny", "-$"}, Vector{"small-text", "n$"},
                                           Vector{"text", "222$"}, Vector{"zeros", "2$"},
                                           Vector{"random", "22$"}, Vector{"doubles", "2222$"},
                                           Vector{"records", "222222222$"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------
// Our encoder

struct RoundTrip {
    const char* name;
    Bytes input;
    double maxRatio;  // compressed size / input size must stay below this
};

std::vector<RoundTrip> roundTrips() {
    std::vector<RoundTrip> cases;
    cases.push_back({"empty", {}, 0});
    cases.push_back({"oneByte", {0x42}, 0});
    cases.push_back({"tinyText", bytesOf("hello, hello, hello!"), 0});
    cases.push_back({"text4k", textLike(4000, 1), 0.5});
    cases.push_back({"text300k", textLike(300000, 2), 0.4});
    cases.push_back({"zeros1M", Bytes(1 << 20, 0), 0.001});
    cases.push_back({"random100k", randomBytes(100000, 3), 1.001});
    cases.push_back({"doubles", doublesLike(40000), 0.95});
    {
        // Literal runs longer than one command carries, between long matches.
        Bytes noise = randomBytes(5000, 4);
        cases.push_back({"runs", concat({noise, Bytes(10000, 'a'), noise, randomBytes(700, 5), noise}), 0.5});
    }
    return cases;
}

TEST(LzfseEncoder, RoundTripsVariedInputsAtSensibleSizes) {
    for (const auto& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        Bytes stream = lzfseCompress(c.input);
        Decoded d = decode(stream);
        ASSERT_FALSE(d.error);
        EXPECT_TRUE(d.bytes == c.input);
        if (c.maxRatio > 0) {
            EXPECT_LT(static_cast<double>(stream.size()), c.maxRatio * static_cast<double>(c.input.size()) + 64);
        }
        // Never much larger than the input, whatever it is.
        EXPECT_LE(stream.size(), c.input.size() + c.input.size() / 4000 + 24);
    }
}

TEST(LzfseEncoder, RoundTripsSeveralMegabytesInManyBlocks) {
    // Text, incompressible and repeated stretches, so blocks of every kind
    // follow one another and matches reach back across block boundaries.
    Bytes text = textLike(1000000, 7);
    Bytes input = concat({text, randomBytes(150000, 8), Bytes(text.begin(), text.begin() + 900000),
                          doublesLike(60000), text});
    Bytes stream = lzfseCompress(input);
    EXPECT_GT(blockKinds(stream).size(), 20u);
    EXPECT_NE(blockKinds(stream).find('-'), std::string::npos);
    EXPECT_LT(stream.size(), input.size() / 3);
    Decoded d = decode(stream);
    ASSERT_FALSE(d.error);
    EXPECT_TRUE(d.bytes == input);
}

TEST(LzfseEncoder, ReachesTheFarthestDistanceAndNoFurther) {
    Bytes r = randomBytes(262140, 6);
    Bytes head(r.begin(), r.begin() + 3000);
    // A repeat at exactly the farthest distance a match may reach...
    Bytes at = concat({Bytes(r.begin(), r.begin() + 262139), head});
    Bytes stream = lzfseCompress(at);
    EXPECT_LT(stream.size(), at.size() - 2000);  // the tables of the last block cost some
    EXPECT_TRUE(decode(stream).bytes == at);
    // ...and one byte further, where it must be stored as literals.
    Bytes past = concat({r, head});
    stream = lzfseCompress(past);
    EXPECT_GT(stream.size(), past.size());
    EXPECT_TRUE(decode(stream).bytes == past);
}

TEST(LzfseEncoder, KeepsMatchesLongerThan512MiBWhole) {
    // A run of zeros a little over 512 MiB is one literal and one match of
    // the rest: weighing that match multiplies its length by the bits it
    // saves per byte, which must not overflow. Zero pages mapped for reading
    // only, so the input costs no memory.
    const std::size_t size = (std::size_t{512} << 20) + 4096;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::span<const std::uint8_t> zeros(static_cast<const std::uint8_t*>(mapped), size);

    lzfse::LzMatchFinder finder(zeros, lzfse::LzMatchOptions{lzfse::maxDValue, 32, 128, 32});
    lzfse::LzCommand command;
    ASSERT_TRUE(finder.next(command));
    EXPECT_EQ(command.literals, 1u);
    EXPECT_EQ(command.matchLength, size - 1);
    EXPECT_EQ(command.distance, 1u);
    EXPECT_FALSE(finder.next(command));

    const Bytes stream = lzfseCompress(zeros);
    EXPECT_LT(stream.size(), std::size_t{1} << 20);
    Bytes out;
    EXPECT_FALSE(lzfseDecompress(stream, size, out));
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(std::memcmp(out.data(), zeros.data(), size), 0);
    ::munmap(mapped, size);
}

TEST(LzfseEncoder, FindsAFarRepeatBehindManyNearPartialOnes) {
    // A long stretch repeated from far back (more than 16 bits of
    // distance), with many nearer places that share only its first
    // bytes and one that shares its first 64. Within a short walk, only
    // following the rarest sequence of the 64-byte match gets past the near
    // ones to the whole repeat.
    const Bytes original = randomBytes(150000, 11);
    Bytes input = concat({original, randomBytes(100000, 12)});
    auto append = [&input](const Bytes& more) { input.insert(input.end(), more.begin(), more.end()); };
    for (unsigned i = 0; i < 50; ++i) {
        append(Bytes(original.begin(), original.begin() + 8));
        append(randomBytes(40, 100 + i));
    }
    append(Bytes(original.begin(), original.begin() + 64));
    append(randomBytes(40, 13));
    const std::size_t repeatAt = input.size();
    append(original);

    lzfse::LzMatchFinder finder(input, lzfse::LzMatchOptions{lzfse::maxDValue, 8, 128, 32});
    lzfse::LzCommand command;
    std::size_t at = 0;
    bool found = false;
    while (finder.next(command)) {
        at += command.literals;
        if (at == repeatAt) {
            EXPECT_EQ(command.distance, repeatAt);
            EXPECT_EQ(command.matchLength, original.size());
            found = true;
        }
        at += command.matchLength;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(at, input.size());

    const Bytes stream = lzfseCompress(input);
    EXPECT_LT(stream.size(), input.size() - original.size() + 1000);
    EXPECT_TRUE(decode(stream).bytes == input);
}

// The commands the finder gives for `input`, checked to cover it whole.
std::vector<lzfse::LzCommand> commandsOf(std::span<const std::uint8_t> input, lzfse::LzMatchOptions options) {
    lzfse::LzMatchFinder finder(input, options);
    std::vector<lzfse::LzCommand> commands;
    std::size_t covered = 0;
    lzfse::LzCommand command;
    while (finder.next(command)) {
        commands.push_back(command);
        covered += std::size_t{command.literals} + command.matchLength;
    }
    EXPECT_EQ(covered, input.size());
    return commands;
}

// The command whose match starts at `at`, if any.
std::optional<lzfse::LzCommand> matchAt(const std::vector<lzfse::LzCommand>& commands, std::size_t at) {
    std::size_t position = 0;
    for (const auto& c : commands) {
        position += c.literals;
        if (position == at && c.matchLength > 0) return c;
        position += c.matchLength;
    }
    return std::nullopt;
}

TEST(LzfseEncoder, AMatchFoundLateTakesInTheLiteralsThatRepeatBeforeIt) {
    // A repeat of `original` whose first four bytes last occurred in a
    // nearer decoy that goes on differently: a one-candidate walk at the
    // repeat's first byte sees only the decoy, and the repeat is found one
    // byte on. That byte repeats at the same distance, so it joins the match.
    const Bytes original = randomBytes(200, 21);
    Bytes decoy(original.begin(), original.begin() + 4);
    decoy.push_back(static_cast<std::uint8_t>(original[4] ^ 0x55));
    const Bytes input = concat({original, randomBytes(100, 22), decoy, randomBytes(50, 23), original});
    const std::size_t repeatAt = input.size() - original.size();

    const auto commands = commandsOf(input, lzfse::LzMatchOptions{lzfse::maxDValue, 1, 128, 32});
    const auto repeat = matchAt(commands, repeatAt);
    ASSERT_TRUE(repeat.has_value());
    EXPECT_EQ(repeat->distance, repeatAt);
    EXPECT_EQ(repeat->matchLength, original.size());
}

TEST(LzfseEncoder, WeighsAMatchTwoBytesOnWhenOneByteOnIsNoBetter) {
    // Two bytes, then a long repeat of `original`, where a nearer decoy
    // repeats the two bytes and the first three of the repeat only. The
    // decoy's match at the first byte (five long) is beaten neither by its
    // four-byte tail one byte on, nor when joined by the literals before it;
    // two bytes on lies the whole repeat.
    const Bytes original = randomBytes(200, 31);
    const Bytes lead = {0x11, 0x22};
    Bytes decoy = concat({lead, Bytes(original.begin(), original.begin() + 3)});
    decoy.push_back(static_cast<std::uint8_t>(original[3] ^ 0x55));
    const Bytes input = concat({original, randomBytes(100, 32), decoy, randomBytes(50, 33), lead, original});
    const std::size_t repeatAt = input.size() - original.size();

    struct Case {
        std::uint32_t lazyTwoLength;
        std::size_t matchAt;
        std::uint32_t length;
    };
    // Off, the decoy's five bytes are taken and the repeat follows them;
    // a match as long as the limit is not second-guessed.
    for (const Case& c : {Case{0, repeatAt - 2, 5}, Case{5, repeatAt - 2, 5}, Case{6, repeatAt, 200},
                          Case{32, repeatAt, 200}}) {
        SCOPED_TRACE(c.lazyTwoLength);
        const auto commands = commandsOf(input, lzfse::LzMatchOptions{lzfse::maxDValue, 8, 128, 32, c.lazyTwoLength});
        const auto match = matchAt(commands, c.matchAt);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->matchLength, c.length);
        if (c.matchAt == repeatAt) EXPECT_EQ(match->distance, repeatAt);
        else EXPECT_EQ(matchAt(commands, repeatAt + 3).value_or(lzfse::LzCommand{}).distance, repeatAt);
    }
}

TEST(LzfseEncoder, ChoosesTheSmallestBlockKind) {
    EXPECT_EQ(blockKinds(lzfseCompress({})), "$");
    EXPECT_EQ(blockKinds(lzfseCompress(bytesOf("abc"))), "-$");
    EXPECT_EQ(blockKinds(lzfseCompress(randomBytes(100000, 9))), "---$");
    EXPECT_EQ(blockKinds(lzfseCompress(textLike(50000, 10))), "2$");
    // Short text with a few repeats: an LZVN block wins over the tables of
    // an entropy-coded one.
    EXPECT_EQ(blockKinds(lzfseCompress(bytesOf("status: ok; status: ok; status: fine; status: ok!"))), "n$");
}

TEST(LzfseEncoder, LzvnCodingRoundTrips) {
    // The LZVN coder on its own, over inputs that need every instruction form.
    Bytes noise = randomBytes(3000, 11);
    std::vector<Bytes> inputs = {
        {},
        bytesOf("a"),
        textLike(3000, 12),
        Bytes(5000, 'z'),
        concat({noise, noise, Bytes(300, 'q'), noise}),  // long distances and literal runs
        doublesLike(2000),
    };
    for (const auto& input : inputs) {
        Bytes payload;
        lzfse::lzvnEncode(input, payload);
        Bytes stream = concat({lzvnBlock(static_cast<std::uint32_t>(input.size()), payload), endBlock()});
        Decoded d = decodeInSteps(stream, 5);
        ASSERT_FALSE(d.error) << input.size();
        EXPECT_TRUE(d.bytes == input);
    }
}

TEST(LzfseEncoder, IsSafeToUseFromSeveralThreads) {
    std::vector<Bytes> inputs;
    for (unsigned i = 0; i < 4; ++i) inputs.push_back(textLike(100000 + 1000 * i, 20 + i));
    std::vector<bool> ok(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        threads.emplace_back([&, i] {
            Bytes out = Compression::inflate(Compression::compress(inputs[i]), 1 << 20);
            ok[i] = out == inputs[i];
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(ok[i]) << i;
}

// ---------------------------------------------------------------------------
// Hand-built streams

// What an LZVN command does to the output, as the test's model.
void apply(Bytes& out, std::string_view literals, std::size_t m, std::size_t d) {
    out.insert(out.end(), literals.begin(), literals.end());
    for (std::size_t i = 0; i < m; ++i) out.push_back(out[out.size() - d]);
}

TEST(LzfseDecoder, ReadsEveryLzvnInstruction) {
    Bytes payload;
    Bytes expected;
    auto add = [&](std::initializer_list<std::uint8_t> ops, std::string_view literals) {
        payload.insert(payload.end(), ops);
        payload.insert(payload.end(), literals.begin(), literals.end());
    };
    add({0xe5}, "abcde");  // small literal run
    apply(expected, "abcde", 0, 0);
    add({0x40, 0x05}, "x");  // small distance: 1 literal, match 3 at 5
    apply(expected, "x", 3, 5);
    add({0x8e}, "yz");  // previous distance: 2 literals, match 4
    apply(expected, "yz", 4, 5);
    add({0xf2}, "");  // small match at the previous distance
    apply(expected, "", 2, 5);
    add({0x0e}, "");  // no-ops
    add({0x16}, "");
    add({0xa1, 0x47, 0x00}, "");  // medium distance: match 10 at 17
    apply(expected, "", 10, 17);
    add({0x0f, 0x1b, 0x00}, "");  // large distance: match 4 at 27
    apply(expected, "", 4, 27);
    add({0xf0, 0x04}, "");  // large match: 20 at the previous distance
    apply(expected, "", 20, 27);
    add({0xe0, 0x00}, "0123456789ABCDEF");  // large literal run
    apply(expected, "0123456789ABCDEF", 0, 0);
    add({0x06, 0, 0, 0, 0, 0, 0, 0}, "");  // end
    ASSERT_EQ(expected.size(), 67u);

    Bytes stream = concat({lzvnBlock(67, payload), endBlock()});
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
        Decoded d = decodeInSteps(stream, step);
        ASSERT_FALSE(d.error) << step;
        EXPECT_TRUE(d.bytes == expected) << step;
    }
}

TEST(LzfseDecoder, JoinsBlocksOfEveryKind) {
    Bytes a = textLike(20000, 30);
    Bytes b = randomBytes(1000, 31);
    Bytes c = textLike(3000, 32);
    Bytes lzvnPayload;
    lzfse::lzvnEncode(c, lzvnPayload);
    Bytes compressedA = lzfseCompress(a);
    compressedA.resize(compressedA.size() - 4);  // drop its end block
    Bytes stream = concat({compressedA, rawBlock(b), rawBlock({}),
                           lzvnBlock(static_cast<std::uint32_t>(c.size()), lzvnPayload), endBlock(),
                           bytesOf("anything after the end is ignored")});
    Decoded d = decode(stream);
    ASSERT_FALSE(d.error);
    EXPECT_TRUE(d.bytes == concat({a, b, c}));

    LzfseDecoder decoder(stream);
    Bytes out;
    while (decoder.decode(out, 65536) == LzfseStatus::progress) {}
    EXPECT_EQ(decoder.consumed(), stream.size() - 33);
}

// Rewrites a v2 block (the first block of `stream`) in the v1 form.
Bytes asV1(const Bytes& stream) {
    auto h = lzfse::parseV2Header(stream);
    EXPECT_TRUE(h.has_value());
    Bytes out = bytesOf("bvx1");
    putLe32(out, h->rawBytes);
    putLe32(out, h->literalPayloadBytes + h->lmdPayloadBytes);
    putLe32(out, h->literalCount);
    putLe32(out, h->matchCount);
    putLe32(out, h->literalPayloadBytes);
    putLe32(out, h->lmdPayloadBytes);
    putLe32(out, static_cast<std::uint32_t>(h->literalBits));
    for (auto s : h->literalStates) putLe16(out, s);
    putLe32(out, static_cast<std::uint32_t>(h->lmdBits));
    putLe16(out, h->lState);
    putLe16(out, h->mState);
    putLe16(out, h->dState);
    for (auto f : h->frequencies) putLe16(out, f);
    putLe16(out, 0);
    EXPECT_EQ(out.size(), lzfse::v1HeaderSize);
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(h->headerSize), stream.end());
    return out;
}

TEST(LzfseDecoder, ReadsV1Blocks) {
    Bytes text = textLike(30000, 40);
    Bytes v2 = lzfseCompress(text);
    ASSERT_EQ(blockKinds(v2), "2$");
    Bytes v1 = asV1(v2);
    Decoded d = decodeInSteps(v1, 1000);
    ASSERT_FALSE(d.error);
    EXPECT_TRUE(d.bytes == text);
}

// ---------------------------------------------------------------------------
// Hostile input

bool isCorrupt(const Bytes& stream) {
    Decoded d = decode(stream, 1 << 24);
    return d.error == LzfseError::corrupt;
}

TEST(LzfseDecoder, RejectsTruncatedStreams) {
    std::vector<Bytes> streams = {fixture("tiny.lzfse"), fixture("small-text.lzfse"), fixture("zeros.lzfse"),
                                  lzfseCompress(textLike(3000, 50)), lzfseCompress(bytesOf("status: ok; status: fine"))};
    for (const auto& stream : streams) {
        for (std::size_t cut = 0; cut < stream.size(); ++cut) {
            Bytes cutStream(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_TRUE(isCorrupt(cutStream)) << "cut at " << cut << " of " << stream.size();
        }
    }
    // A longer stream, cut at a spread of places.
    Bytes stream = fixture("text.lzfse");
    for (std::size_t cut = 0; cut < stream.size(); cut += stream.size() / 13 + 1) {
        Bytes cutStream(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_TRUE(isCorrupt(cutStream)) << "text.lzfse cut at " << cut;
    }
}

TEST(LzfseDecoder, SurvivesFlippedBytes) {
    // A flipped byte may still leave a valid stream (inside stored bytes, say),
    // but it must never crash, read out of bounds or pass the limit.
    Bytes noise = randomBytes(2000, 62);
    std::vector<Bytes> streams = {fixture("small-text.lzfse"), fixture("zeros.lzfse"),
                                  lzfseCompress(doublesLike(3000)), lzfseCompress(textLike(2000, 60)),
                                  lzfseCompress(concat({textLike(30000, 63), noise, noise}))};
    std::mt19937 rng(61);
    int rejected = 0;
    int tries = 0;
    for (const auto& stream : streams) {
        for (int i = 0; i < 300; ++i) {
            Bytes damaged = stream;
            std::size_t at = rng() % damaged.size();
            damaged[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            if (i % 2) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
            Decoded d = decode(damaged, 1 << 22);
            EXPECT_LE(d.bytes.size(), (std::size_t{1} << 22) + 65536);
            ++tries;
            if (d.error) ++rejected;
        }
    }
    // Most damage is noticed: sizes, counts and distances are all checked.
    EXPECT_GT(rejected, tries / 2);
}

TEST(LzfseDecoder, RejectsRandomBytes) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        Bytes junk = randomBytes(1 + seed * 13, seed);
        EXPECT_TRUE(isCorrupt(junk)) << seed;
        // Junk behind a valid-looking magic, too.
        EXPECT_TRUE(isCorrupt(concat({bytesOf(seed % 2 ? "bvx2" : "bvxn"), junk}))) << seed;
    }
}

TEST(LzfseDecoder, RejectsLyingStoredAndLzvnBlocks) {
    Bytes huge = bytesOf("bvx-");
    putLe32(huge, 0xffffffff);
    struct Case {
        const char* name;
        Bytes stream;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"no end block", rawBlock(bytesOf("abc"))},
        {"unknown magic", concat({bytesOf("bvx3"), Bytes(40, 0), endBlock()})},
        {"stored size past the input", concat({huge, bytesOf("abc"), endBlock()})},
        {"lzvn payload past the input", Bytes{'b', 'v', 'x', 'n', 3, 0, 0, 0, 200, 0, 0, 0, 0xe3, 'a'}},
        {"lzvn makes less than declared", concat({lzvnBlock(4, {0xe3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0}),
                                                  endBlock()})},
        {"lzvn makes more than declared", concat({lzvnBlock(2, {0xe3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0}),
                                                  endBlock()})},
        {"lzvn huge declared size", concat({lzvnBlock(0xffffffff, {0xe3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0}),
                                            endBlock()})},
        {"lzvn distance before the start", concat({lzvnBlock(4, {0xe1, 'a', 0x00, 0x02, 6, 0, 0, 0, 0, 0, 0, 0}),
                                                   endBlock()})},
        {"lzvn distance zero", concat({lzvnBlock(4, {0xe1, 'a', 0x00, 0x00, 6, 0, 0, 0, 0, 0, 0, 0}),
                                       endBlock()})},
        {"lzvn repeat without a distance", concat({lzvnBlock(3, {0xe1, 'a', 0xf2, 6, 0, 0, 0, 0, 0, 0, 0}),
                                                   endBlock()})},
        {"lzvn undefined instruction", concat({lzvnBlock(1, {0xe1, 'a', 0x1e, 6, 0, 0, 0, 0, 0, 0, 0}),
                                               endBlock()})},
        {"lzvn without its end", concat({lzvnBlock(3, {0xe3, 'a', 'b', 'c'}), endBlock()})},
        {"lzvn end cut short", concat({lzvnBlock(3, {0xe3, 'a', 'b', 'c', 6, 0, 0}), endBlock()})},
        {"lzvn literals past the payload", concat({lzvnBlock(5, {0xe5, 'a', 'b'}), endBlock()})},
    };
    for (const auto& c : cases) EXPECT_TRUE(isCorrupt(c.stream)) << c.name;
}

// Builds a v2 block from header fields and payload, so that fields can lie.
Bytes packV2(const lzfse::CompressedBlockHeader& h, std::span<const std::uint8_t> payload,
             std::optional<std::uint32_t> headerSize = std::nullopt) {
    Bytes tables;
    lzfse::writeFrequencies(h.frequencies, tables);
    std::uint64_t v0 = std::uint64_t{h.literalCount} | (std::uint64_t{h.literalPayloadBytes} << 20) |
                       (std::uint64_t{h.matchCount} << 40) | (static_cast<std::uint64_t>(h.literalBits + 7) << 60);
    std::uint64_t v1 = std::uint64_t{h.literalStates[0]} | (std::uint64_t{h.literalStates[1]} << 10) |
                       (std::uint64_t{h.literalStates[2]} << 20) | (std::uint64_t{h.literalStates[3]} << 30) |
                       (std::uint64_t{h.lmdPayloadBytes} << 40) | (static_cast<std::uint64_t>(h.lmdBits + 7) << 60);
    std::uint64_t v2 = std::uint64_t{headerSize.value_or(static_cast<std::uint32_t>(32 + tables.size()))} |
                       (std::uint64_t{h.lState} << 32) | (std::uint64_t{h.mState} << 42) |
                       (std::uint64_t{h.dState} << 52);
    Bytes out = bytesOf("bvx2");
    putLe32(out, h.rawBytes);
    lzfse::appendLe64(out, v0);
    lzfse::appendLe64(out, v1);
    lzfse::appendLe64(out, v2);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return concat({out, endBlock()});
}

TEST(LzfseDecoder, RejectsLyingCompressedBlocks) {
    // A block whose literal stream leaves unused bits in its last byte (see
    // below): the first of a few texts whose encoding does.
    Bytes text;
    Bytes good;
    std::optional<lzfse::CompressedBlockHeader> parsed;
    for (unsigned seed = 70; seed < 86 && !(parsed && parsed->literalBits < 0); ++seed) {
        text = textLike(20000, seed);
        good = lzfseCompress(text);
        parsed = lzfse::parseV2Header(good);
    }
    ASSERT_TRUE(parsed);
    const lzfse::CompressedBlockHeader h = *parsed;
    std::span<const std::uint8_t> payload(good.data() + h.headerSize, h.literalPayloadBytes + h.lmdPayloadBytes);
    {
        Decoded d = decode(packV2(h, payload));
        ASSERT_FALSE(d.error) << "the repacked block itself is fine";
        ASSERT_TRUE(d.bytes == text);
    }

    using Change = std::function<void(lzfse::CompressedBlockHeader&)>;
    struct Case {
        const char* name;
        Change change;
    };
    const int lit = lzfse::literalFrequencyOffset;
    std::vector<Case> cases = {
        {"raw size one more", [](auto& x) { x.rawBytes += 1; }},
        {"raw size one less", [](auto& x) { x.rawBytes -= 1; }},
        {"huge raw size", [](auto& x) { x.rawBytes = 0xffffffff; }},
        {"more literals than bytes", [](auto& x) { x.literalCount = x.rawBytes + 8; }},
        {"more commands than bytes", [](auto& x) { x.matchCount = x.rawBytes + 2; }},
        {"one command more", [](auto& x) { x.matchCount += 1; }},
        {"literal payload longer", [](auto& x) { x.literalPayloadBytes += 1; }},
        {"payloads past the input", [](auto& x) { x.lmdPayloadBytes += 1000; }},
        {"literal table short of 1024", [lit](auto& x) { x.frequencies[lit + 'e'] -= 1; }},
        {"literal table over 1024", [lit](auto& x) { x.frequencies[lit + 'e'] += 1; }},
        {"L table over 64", [](auto& x) { x.frequencies[lzfse::lFrequencyOffset + 1] += 1; }},
        {"M table short", [](auto& x) { x.frequencies[lzfse::mFrequencyOffset + 4] -= 1; }},
        {"D table over 256", [](auto& x) { x.frequencies[lzfse::dFrequencyOffset + 30] += 300; }},
    };
    for (const auto& c : cases) {
        lzfse::CompressedBlockHeader changed = h;
        c.change(changed);
        EXPECT_TRUE(isCorrupt(packV2(changed, payload))) << c.name;
    }
    {
        // The unused top bits of a stream's last byte must be zero.
        ASSERT_LT(h.literalBits, 0);
        Bytes damaged(payload.begin(), payload.end());
        damaged[h.literalPayloadBytes - 1] |= 0x80;
        EXPECT_TRUE(isCorrupt(packV2(h, damaged)));
    }
    EXPECT_TRUE(isCorrupt(packV2(h, payload, 31))) << "header size below the fixed part";
    EXPECT_TRUE(isCorrupt(packV2(h, payload, 0xffffff00))) << "header size past the input";
    {
        Bytes stream = packV2(h, payload);
        stream[32] ^= 0x40;  // the frequency tables no longer fill their bytes exactly
        EXPECT_TRUE(isCorrupt(stream));
    }
}

// A compressed block made from chosen commands, which may break the rules.
Bytes blockFrom(const Bytes& literals, std::vector<lzfse::Lmd> lmds, std::uint32_t rawBytes) {
    Bytes out;
    lzfse::encodeCompressedBlock(literals, lmds, rawBytes, out);
    return concat({out, endBlock()});
}

TEST(LzfseDecoder, RejectsCommandsThatBreakTheBlock) {
    const Bytes lits = bytesOf("abcdefgh");
    // Sanity: the rules kept, the block decodes.
    {
        Decoded d = decode(blockFrom(lits, {{4, 6, 2}, {4, 0, 0}}, 14));
        ASSERT_FALSE(d.error);
        EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "abcdcdcdcdefgh");
    }
    EXPECT_TRUE(isCorrupt(blockFrom(lits, {{2, 4, 3}, {6, 0, 0}}, 12))) << "distance before the start";
    EXPECT_TRUE(isCorrupt(blockFrom(lits, {{9, 0, 0}}, 9))) << "more literals than the block has";
    EXPECT_TRUE(isCorrupt(blockFrom(lits, {{4, 6, 2}, {4, 0, 0}}, 13))) << "commands make more than declared";
    EXPECT_TRUE(isCorrupt(blockFrom(lits, {{4, 6, 2}, {4, 0, 0}}, 15))) << "commands make less than declared";
    // A distance that reaches back into an earlier block is fine, one that
    // reaches before the stream is not.
    Bytes first = rawBlock(bytesOf("0123456789"));
    {
        Decoded d = decode(concat({first, blockFrom(lits, {{1, 4, 5}}, 5)}));
        ASSERT_FALSE(d.error);
        EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "0123456789a6789");
    }
    EXPECT_TRUE(isCorrupt(concat({first, blockFrom(lits, {{1, 4, 12}}, 5)})));
}

TEST(LzfseDecoder, KeepsWorkAndMemoryBoundedByTheOutput) {
    // A small stream that expands a thousandfold: stopped at the limit, with
    // no more memory than the limit and one step.
    Bytes bomb = lzfseCompress(Bytes(std::size_t{20} << 20, 0));
    ASSERT_LT(bomb.size(), 40000u);
    Bytes out;
    EXPECT_EQ(lzfseDecompress(bomb, 1 << 20, out), LzfseError::tooLarge);
    EXPECT_LE(out.capacity(), (1u << 20) + 65536 + LzfseDecoder::workSpace);
    EXPECT_THROW(Compression::inflate(bomb, 1 << 20), DecodeError);
}

TEST(LzfseDecoder, AHeaderClaimingNoLengthEndsTheStream) {
    // A compressed header whose sizes add up to nothing: sizing the output
    // must not stand still on it (a hostile peer once froze the decoder so).
    Bytes stream = {'b', 'v', 'x', '2', 0, 0, 1, 0};
    stream.resize(stream.size() + 64, 0);
    const Bytes tail = {'b', 'v', 'x', '$'};
    stream.insert(stream.end(), tail.begin(), tail.end());
    Bytes out;
    EXPECT_TRUE(lzfseDecompress(stream, 1 << 20, out).has_value());
}

// ---------------------------------------------------------------------------
// Decoding into the caller's memory, sized from the headers

// Decodes `stream` with decodeInto() in steps of `step` into one buffer with
// room for `capacity` bytes (plus the work space a step may use). Bytes past
// what a step was allowed to touch must keep their fill.
Decoded decodeIntoBuffer(const Bytes& stream, std::size_t step, std::size_t capacity) {
    constexpr std::uint8_t fill = 0xa5;
    Bytes buffer(capacity + step + LzfseDecoder::workSpace, fill);
    Decoded d;
    LzfseDecoder decoder(stream);
    std::size_t size = 0;
    for (;;) {
        const std::size_t before = size;
        if (before + step > capacity) {
            ADD_FAILURE() << "more output than the stream announced";
            d.error = LzfseError::tooLarge;
            break;
        }
        const LzfseStatus status = decoder.decodeInto(buffer.data(), size, step);
        EXPECT_LE(size, before + step);
        if (status == LzfseStatus::progress) {
            EXPECT_EQ(size, before + step);
        }
        // The bytes just past the step's room after every step (a stray
        // write lands there, and later output would cover it), and the whole
        // rest once at the end: checking the whole rest each time would cost
        // the buffer's size for every few bytes decoded.
        const auto untouched = buffer.begin() + static_cast<std::ptrdiff_t>(before + step + LzfseDecoder::workSpace);
        const auto checked = untouched + std::min<std::ptrdiff_t>(buffer.end() - untouched, 512);
        EXPECT_TRUE(std::all_of(untouched, checked, [](std::uint8_t b) { return b == fill; }))
            << "wrote past the step's room at " << before;
        if (status != LzfseStatus::progress) {
            EXPECT_TRUE(std::all_of(untouched, buffer.end(), [](std::uint8_t b) { return b == fill; }))
                << "wrote past the last step's room";
        }
        if (status == LzfseStatus::progress) continue;
        if (status == LzfseStatus::corrupt) d.error = LzfseError::corrupt;
        break;
    }
    d.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    return d;
}

TEST(LzfseDecoder, DecodesIntoCallerMemoryWithinTheRoomGiven) {
    for (const char* name : {"tiny", "small-text", "text", "zeros", "random", "doubles", "records"}) {
        const Bytes expected = fixture(std::string(name) + ".bin");
        const Bytes stream = fixture(std::string(name) + ".lzfse");
        for (std::size_t step : {std::size_t{5}, std::size_t{4093}, std::size_t{1} << 20}) {
            if (step == 5 && expected.size() > 300000) continue;  // keeps the test quick
            const Decoded d = decodeIntoBuffer(stream, step, expected.size() + step);
            EXPECT_FALSE(d.error) << name << " step " << step;
            EXPECT_TRUE(d.bytes == expected) << name << " step " << step;
        }
    }
}

TEST(LzfseDecoder, DecodingIntoCallerMemoryStopsAtCorruption) {
    Bytes stream = lzfseCompress(textLike(200000, 21));
    stream[stream.size() / 2] ^= 0x40;
    stream.resize(stream.size() - 9);
    const Decoded d = decodeIntoBuffer(stream, 4096, 400000);
    EXPECT_EQ(d.error, LzfseError::corrupt);
}

TEST(LzfseDecoder, AnnouncedSizeIsWhatTheHeadersSay) {
    const Bytes text = textLike(300000, 22);
    const Bytes ours = lzfseCompress(text);
    Bytes withTrailer = ours;
    withTrailer.insert(withTrailer.end(), {'b', 'v', 'x', '-', 0xff, 0xff, 0xff, 0x7f});
    struct Case {
        const char* name;
        Bytes stream;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"end only", bytesOf("bvx$"), 0},
        {"not a stream", bytesOf("plain text, no blocks at all"), 0},
        {"ours", ours, text.size()},
        // Bytes after the end are not looked at.
        {"ours then more", withTrailer, text.size()},
        // A block counts as it claims even when the stream ends inside it,
        // and ends the count: it is only a hint.
        {"stream ends in a block",
         concat({bytesOf("bvx-"), Bytes{0x00, 0x00, 0x00, 0x10}, Bytes(100, 1), bytesOf("bvx-"), Bytes(4, 1)}),
         0x10000000},
        {"cut in the header", Bytes(ours.begin(), ours.begin() + 20), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lzfseAnnouncedSize(c.stream), c.expected) << c.name;
    for (const char* name : {"tiny", "small-text", "text", "zeros", "random", "doubles", "records"})
        EXPECT_EQ(lzfseAnnouncedSize(fixture(std::string(name) + ".lzfse")),
                  fixture(std::string(name) + ".bin").size())
            << name;
}

#ifdef TAVRICK_LZFSE_TOOL
// The lzfse tool on files: what it writes decodes back, and it fails (writing
// nothing of use) on a corrupt stream, past its limit and on wrong usage.
TEST(LzfseTool, RoundTripsFilesAndKeepsToItsLimit) {
    test::TempDir dir;
    // More than one of the tool's decoding steps, in many blocks.
    const Bytes text = textLike(1500000, 23);
    const auto plain = dir.write("plain", std::string(text.begin(), text.end()));
    const auto packed = dir.path() / "packed";
    const auto unpacked = dir.path() / "unpacked";
    const auto run = [](const std::vector<std::string>& arguments) {
        return runTool(TAVRICK_LZFSE_TOOL, arguments, ToolLimits{std::chrono::seconds(60)}).has_value();
    };
    ASSERT_TRUE(run({"encode", plain.string(), packed.string()}));
    EXPECT_TRUE(bytesOf(test::readFile(packed)) == lzfseCompress(text));
    ASSERT_TRUE(run({"decode", packed.string(), unpacked.string()}));
    EXPECT_TRUE(bytesOf(test::readFile(unpacked)) == text);

    const std::string size = std::to_string(text.size());
    const std::string lessThanSize = std::to_string(text.size() - 1);
    Bytes broken = bytesOf(test::readFile(packed));
    broken.resize(broken.size() - 5);
    const auto corrupt = dir.write("corrupt", std::string(broken.begin(), broken.end()));
    const auto empty = dir.write("empty", "");
    const auto records = test::fixturePath("lzfse/records.lzfse");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool succeeds;
    };
    const Case cases[] = {
        {"exactly the limit", {"decode", packed.string(), unpacked.string(), size}, true},
        {"a byte over the limit", {"decode", packed.string(), unpacked.string(), lessThanSize}, false},
        {"another encoder's stream", {"decode", records.string(), unpacked.string()}, true},
        {"cut short", {"decode", corrupt.string(), unpacked.string()}, false},
        {"empty", {"decode", empty.string(), unpacked.string()}, false},
        {"no such file", {"decode", (dir.path() / "missing").string(), unpacked.string()}, false},
        {"a limit that is not a number", {"decode", packed.string(), unpacked.string(), "12x"}, false},
        {"no operation", {packed.string(), unpacked.string()}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.arguments), c.succeeds) << c.name;
    EXPECT_TRUE(bytesOf(test::readFile(unpacked)) == fixture("records.bin"));
}
#endif

// ---------------------------------------------------------------------------
// inflate(data, limit)

DecodeError::Case inflateError(const Bytes& data, std::int64_t limit) {
    try {
        Compression::inflate(data, limit);
    } catch (const DecodeError& e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "no error";
    return DecodeError::Case::corrupt;
}

TEST(Inflate, AcceptsExactlyTheLimit) {
    Bytes data = textLike(100000, 80);
    Bytes stream = Compression::compress(data);
    EXPECT_TRUE(Compression::inflate(stream, 100000) == data);
    EXPECT_EQ(inflateError(stream, 99999), DecodeError::Case::tooLarge);
    EXPECT_EQ(inflateError(stream, 0), DecodeError::Case::tooLarge);
    EXPECT_EQ(inflateError(stream, -1), DecodeError::Case::tooLarge);
}

TEST(Inflate, EmptyInputGivesEmptyOutput) {
    EXPECT_TRUE(Compression::inflate({}, 0).empty());
    EXPECT_TRUE(Compression::inflate({}, 67108864).empty());
    EXPECT_TRUE(Compression::inflate(endBlock(), 0).empty());
}

TEST(Inflate, ChecksTheLimitAfterEachStepOf64KiB) {
    // An error found in the step that passed the limit is reported as
    // corrupt; a limit passed in an earlier step wins.
    Bytes junkBlock = bytesOf("bvx?");
    EXPECT_EQ(inflateError(concat({rawBlock(Bytes(1000, 1)), junkBlock}), 10), DecodeError::Case::corrupt);
    EXPECT_EQ(inflateError(concat({rawBlock(Bytes(70000, 1)), junkBlock}), 10), DecodeError::Case::tooLarge);
    EXPECT_EQ(inflateError(concat({rawBlock(Bytes(70000, 1)), junkBlock}), 70000), DecodeError::Case::corrupt);
    EXPECT_EQ(inflateError(bytesOf("not a stream at all"), 1000), DecodeError::Case::corrupt);
}

TEST(Inflate, ErrorsCompareAndHashByCase) {
    EXPECT_EQ(DecodeError::tooLarge(), DecodeError(DecodeError::Case::tooLarge));
    EXPECT_NE(DecodeError::tooLarge(), DecodeError::corrupt());
    std::unordered_set<DecodeError> set = {DecodeError::corrupt(), DecodeError::corrupt(), DecodeError::tooLarge()};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_STRNE(DecodeError::corrupt().what(), "");
}

// ---------------------------------------------------------------------------
// Entropy-coding pieces

TEST(LzfseFse, NormalizedFrequenciesFillEveryState) {
    std::mt19937 rng(90);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint32_t> counts(256);
        int used = 1 + static_cast<int>(rng() % 256);
        for (int i = 0; i < used; ++i) counts[rng() % 256] += 1 + (round % 3 == 0 ? rng() % 100000 : rng() % 4);
        std::vector<std::uint16_t> freq(256);
        lzfse::normalizeCounts(counts, 1024, freq);
        EXPECT_EQ(lzfse::frequencySum(freq), 1024u);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(counts[i] == 0, freq[i] == 0) << i;
    }
}

TEST(LzfseFse, FrequencyTablesReadBackAsWritten) {
    std::array<std::uint16_t, lzfse::frequencyCount> written{};
    for (int i = 0; i < lzfse::frequencyCount; ++i) written[i] = static_cast<std::uint16_t>((i * 37) % 1048);
    written[0] = 1047;
    Bytes packed;
    lzfse::writeFrequencies(written, packed);
    std::array<std::uint16_t, lzfse::frequencyCount> read{};
    ASSERT_TRUE(lzfse::readFrequencies(packed, read));
    EXPECT_EQ(read, written);
    packed.push_back(0);  // a byte too many
    EXPECT_FALSE(lzfse::readFrequencies(packed, read));
    packed.resize(packed.size() - 2);  // too few
    EXPECT_FALSE(lzfse::readFrequencies(packed, read));
}

TEST(LzfseFse, ValueSymbolsMatchTheirBases) {
    auto check = [](auto symbolOf, const auto& bases, const auto& extra, std::uint32_t max) {
        for (std::uint32_t v = 0; v <= max; ++v) {
            std::uint8_t s = symbolOf(v);
            ASSERT_LE(bases[s], v);
            ASSERT_LT(v - bases[s], 1u << extra[s]) << v;
        }
    };
    check(lzfse::lSymbolOf, lzfse::lBase, lzfse::lExtraBits, lzfse::maxLValue);
    check(lzfse::mSymbolOf, lzfse::mBase, lzfse::mExtraBits, lzfse::maxMValue);
    check(lzfse::dSymbolOf, lzfse::dBase, lzfse::dExtraBits, lzfse::maxDValue);
}

} // namespace
} // namespace tavrick
