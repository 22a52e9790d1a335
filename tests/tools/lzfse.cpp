// Runs the LZFSE codec on files:
//   lzfse encode IN OUT           compresses IN into the stream OUT
//   lzfse decode IN OUT [LIMIT]   decompresses the stream IN into OUT, refusing
//                                 to produce more than LIMIT bytes (1 GiB when
//                                 not given)
// Exits with 0 on success; 1 with a message when the stream is corrupt or too
// large or a file cannot be read or written; 2 on wrong usage.

#include "Support/Compression/Lzfse.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes that are not cleared when allocated (the tool overwrites all it
// keeps). Large buffers are aligned for, and asked to use, huge pages, so
// that filling one takes a few page faults per 2 MiB instead of hundreds.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    std::uint8_t* data() { return data_; }
    std::size_t capacity() const { return capacity_; }

    // Room for at least `capacity` bytes, keeping the first `keep`.
    bool reserve(std::size_t capacity, std::size_t keep) {
        if (capacity <= capacity_) return true;
        constexpr std::size_t hugePage = std::size_t{2} << 20;
        const bool huge = capacity >= hugePage;
        const std::size_t rounded = huge ? (capacity + hugePage - 1) / hugePage * hugePage : capacity;
        auto* grown = static_cast<std::uint8_t*>(huge ? std::aligned_alloc(hugePage, rounded) : std::malloc(rounded));
        if (!grown) return false;
        if (huge) ::madvise(grown, rounded, MADV_HUGEPAGE);
        if (keep > 0) std::memcpy(grown, data_, keep);
        std::free(data_);
        data_ = grown;
        capacity_ = rounded;
        return true;
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

bool readAll(const char* path, Buffer& buffer, std::size_t& size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One read of the whole file where its size is known, then whatever a
    // pipe or a growing file still has.
    struct stat info {};
    const std::size_t expected = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    size = 0;
    bool ok = buffer.reserve(expected + 1, 0);
    while (ok) {
        if (size == buffer.capacity()) ok = buffer.reserve(buffer.capacity() * 2, size);
        if (!ok) break;
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.capacity() - size);
        if (n < 0) ok = false;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// A regular file's bytes mapped for reading, so that they come straight
// from the page cache: neither cleared nor copied as read() would have them.
// Empty when the file is not a regular one (a pipe, say) or is empty.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            const auto size = static_cast<std::size_t>(info.st_size);
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (mapped != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(mapped);
                size_ = size;
            }
        }
        ::close(fd);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

bool writeAll(const char* path, const std::uint8_t* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// Decodes the whole stream into `output`, sized once from what its headers
// announce and grown only if they understate it. 1 on failure, after a
// message.
int decodeAll(const std::uint8_t* stream, std::size_t streamSize, std::size_t limit, const char* name,
              Buffer& output, std::size_t& size) {
    constexpr std::size_t step = std::size_t{1} << 20;
    const std::span<const std::uint8_t> input(stream, streamSize);
    const std::size_t hint = static_cast<std::size_t>(std::min<std::uint64_t>(tavrick::lzfseAnnouncedSize(input), limit));
    tavrick::LzfseDecoder decoder(input);
    size = 0;
    bool ok = output.reserve(hint + step + tavrick::LzfseDecoder::workSpace, 0);
    for (;;) {
        const std::size_t needed = size + step + tavrick::LzfseDecoder::workSpace;
        if (ok && output.capacity() < needed) ok = output.reserve(std::max(needed, output.capacity() * 2), size);
        if (!ok) {
            std::cerr << "lzfse: out of memory\n";
            return 1;
        }
        const tavrick::LzfseStatus status = decoder.decodeInto(output.data(), size, step);
        if (status == tavrick::LzfseStatus::corrupt) {
            std::cerr << "lzfse: " << name << ": not a valid LZFSE stream\n";
            return 1;
        }
        if (size > limit) {
            std::cerr << "lzfse: " << name << ": output too large\n";
            return 1;
        }
        if (status == tavrick::LzfseStatus::end) return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool encode = argc == 4 && std::string(argv[1]) == "encode";
    const bool decode = (argc == 4 || argc == 5) && std::string(argv[1]) == "decode";
    std::size_t limit = std::size_t{1} << 30;
    if (decode && argc == 5) {
        const std::string text = argv[4];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) limit = 0;
    }
    if ((!encode && !decode) || limit == 0) {
        std::cerr << "usage: lzfse encode IN OUT | lzfse decode IN OUT [LIMIT]\n";
        return 2;
    }
    const MappedFile mapped(argv[2]);
    Buffer buffer;
    const std::uint8_t* input = mapped.data();
    std::size_t inputSize = mapped.size();
    if (!input) {
        if (!readAll(argv[2], buffer, inputSize)) {
            std::cerr << "lzfse: cannot read " << argv[2] << "\n";
            return 1;
        }
        input = buffer.data();
    }
    bool written = false;
    if (encode) {
        const std::vector<std::uint8_t> output = tavrick::lzfseCompress({input, inputSize});
        written = writeAll(argv[3], output.data(), output.size());
    } else {
        Buffer output;
        std::size_t outputSize = 0;
        if (decodeAll(input, inputSize, limit, argv[2], output, outputSize) != 0) return 1;
        written = writeAll(argv[3], output.data(), outputSize);
    }
    if (!written) {
        std::cerr << "lzfse: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
