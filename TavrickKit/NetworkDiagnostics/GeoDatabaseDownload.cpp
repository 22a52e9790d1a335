#include "NetworkDiagnostics/GeoDatabaseDownload.h"

#include "NetworkDiagnostics/GeoDatabase.h"
#include "Support/AtomicFile.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <memory>
#include <system_error>
#include <utility>

namespace tavrick {

namespace fs = std::filesystem;

namespace {

// Pieces of the download and of the unpacked file are handled this big.
constexpr std::size_t pieceSize = 1'048'576;

[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A scratch file of our own with a unique name, created empty (mode 0600)
// and removed again when it goes.
class ScratchFile {
public:
    static ScratchFile create(const fs::path& folder, const std::string& prefix) {
        std::string pattern = (folder / (prefix + "XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throwFileError("cannot create a file", pattern, errno);
        return ScratchFile(pattern, fd);
    }

    ScratchFile(ScratchFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), kept_(std::exchange(other.kept_, true)) {}
    ScratchFile& operator=(ScratchFile&&) = delete;
    ~ScratchFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }

    const fs::path& path() const { return path_; }
    int fd() const { return fd_; }

private:
    ScratchFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Writes all bytes; the error of a failed write.
std::optional<std::error_code> writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::error_code(errno, std::generic_category());
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

// Unpacks gzip members one after another, as gunzip does, into `output`.
// False when the input is not gzip, is damaged or cut short, has anything but
// gzip members after the first, or unpacks to more than `limit` bytes (the
// piece that would pass the limit is not written).
bool gunzip(int input, const fs::path& inputPath, int output, const fs::path& outputPath, std::uint64_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};

    std::vector<unsigned char> in(65'536);
    std::vector<unsigned char> out(pieceSize);
    std::uint64_t total = 0;
    bool inputEnded = false;
    bool inMember = false;
    bool anyMember = false;
    for (;;) {
        if (stream.avail_in == 0 && !inputEnded) {
            ssize_t got = 0;
            do {
                got = ::read(input, in.data(), in.size());
            } while (got < 0 && errno == EINTR);
            if (got < 0) throwFileError("cannot read the download", inputPath, errno);
            if (got == 0) inputEnded = true;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        if (stream.avail_in == 0 && inputEnded && !inMember) return anyMember;
        if (!inMember) {
            if (anyMember && inflateReset(&stream) != Z_OK) return false;
            inMember = true;
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = out.size() - stream.avail_out;
        if (produced > 0) {
            total += produced;
            if (total > limit) return false;
            if (const auto error = writeAll(output, reinterpret_cast<const char*>(out.data()), produced))
                throwFileError("cannot write the database", outputPath, error->value());
        }
        if (result == Z_STREAM_END) {
            inMember = false;
            anyMember = true;
        } else if (result == Z_BUF_ERROR) {
            // No progress: more input is needed, and at the end of the input
            // the member is cut short.
            if (produced == 0 && (inputEnded || stream.avail_in != 0)) return false;
        } else if (result != Z_OK) {
            return false;
        }
    }
}

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Fetches one address into `file`. True when the answer is taken: an HTTP
// answer with status 200 of at most the download limit. An answer that passes
// the limit is cut off as soon as that shows. Failures of the transfer itself
// are thrown.
QCoro::Task<bool> fetch(QNetworkAccessManager& manager, const QUrl& url, ScratchFile& file,
                        const GeoDatabase::DownloadOptions& options) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(options.idleTimeout.count()));
    if (!options.extraAuthoritiesPem.empty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(
            QSslCertificate::fromData(QByteArray::fromStdString(options.extraAuthoritiesPem), QSsl::Pem));
        request.setSslConfiguration(configuration);
    }
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(manager.get(request));
    reply->setReadBufferSize(static_cast<qint64>(pieceSize));

    bool tooLarge = false;
    std::optional<std::error_code> writeFailure;
    std::uint64_t received = 0;
    // Aborting from inside the reply's own signals would finish the reply,
    // and resume this coroutine, in the middle of them: abort from the loop.
    auto stop = [&] { QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection); };
    auto consume = [&] {
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(static_cast<qint64>(pieceSize));
            if (piece.isEmpty()) break;
            if (tooLarge || writeFailure) continue;
            received += static_cast<std::uint64_t>(piece.size());
            if (received > options.downloadLimit) {
                tooLarge = true;
                stop();
            } else {
                writeFailure = writeAll(file.fd(), piece.constData(), static_cast<std::size_t>(piece.size()));
                if (writeFailure) stop();
            }
        }
    };
    QObject connections; // ends the connections below with this call
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connections, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && length.isValid() && length.toULongLong() > options.downloadLimit) {
            tooLarge = true;
            stop();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &connections, consume);

    co_await reply.get();
    consume();

    if (tooLarge) co_return false;
    if (writeFailure) throwFileError("cannot write the download", file.path(), writeFailure->value());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply->error() == QNetworkReply::NoError) co_return false; // not an HTTP answer
    if (status.isValid() && status.toInt() != 200) co_return false;
    // No answer at all, or a 200 whose transfer broke off or stalled.
    if (reply->error() != QNetworkReply::NoError)
        throw GeoDatabase::NetworkError(static_cast<int>(reply->error()), reply->errorString().toStdString());
    co_return true;
}

} // namespace

std::string GeoDatabase::DownloadError::errorDescription() const {
    switch (kind_) {
    case Kind::notFound:
        //: Shown when the monthly IP-geolocation database could not be found at the provider.
        return QCoreApplication::translate("GeoDatabase", "DB-IP has no database for this month or the last.")
            .toStdString();
    case Kind::unpacking:
        //: Shown when the downloaded IP-geolocation database is damaged or too large.
        return QCoreApplication::translate("GeoDatabase", "The download could not be unpacked.").toStdString();
    case Kind::notACityDatabase:
        //: Shown when the downloaded file is not the expected IP-geolocation city database.
        return QCoreApplication::translate("GeoDatabase", "The download is not DB-IP's city database.").toStdString();
    }
    return {};
}

const char* GeoDatabase::DownloadError::what() const noexcept {
    switch (kind_) {
    case Kind::notFound:
        return "DB-IP has no database for this month or the last.";
    case Kind::unpacking:
        return "The download could not be unpacked.";
    case Kind::notACityDatabase:
        return "The download is not DB-IP's city database.";
    }
    return "";
}

std::vector<std::string> GeoDatabaseDownload::monthNames(Date now) {
    const double seconds = std::floor(now.unixSeconds());
    // Far beyond any real date; also keeps the conversion below defined.
    if (!(std::fabs(seconds) < 1e15)) return {};
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!::gmtime_r(&time, &parts)) return {};
    const int year = parts.tm_year + 1900;
    const int month = parts.tm_mon + 1;
    auto name = [](int y, int m) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d", y, m);
        return std::string(text);
    };
    return {name(year, month), month == 1 ? name(year - 1, 12) : name(year, month - 1)};
}

std::string GeoDatabaseDownload::address(std::string_view baseAddress, std::string_view month) {
    while (!baseAddress.empty() && baseAddress.back() == '/') baseAddress.remove_suffix(1);
    std::string address(baseAddress);
    address += "/free/dbip-city-lite-";
    address += month;
    address += ".mmdb.gz";
    return address;
}

void GeoDatabaseDownload::install(const fs::path& downloaded, const fs::path& destination, std::uint64_t unpackLimit) {
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // The unpacked database gets a unique name of its own, so no other
    // attempt can be writing, or have mapped, the same file.
    AtomicFile unpacked(destination, 0600);
    if (unpacked.error() != 0) throwFileError("cannot create a file", folder, unpacked.error());

    const int input = ::open(downloaded.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) throwFileError("cannot read the download", downloaded, errno);
    bool complete = false;
    try {
        complete = gunzip(input, downloaded, unpacked.descriptor(), unpacked.temporaryPath(), unpackLimit);
    } catch (...) {
        ::close(input);
        throw;
    }
    ::close(input);
    if (!complete) throw GeoDatabase::DownloadError(GeoDatabase::DownloadError::Kind::unpacking);
    if (!unpacked.sync()) throwFileError("cannot write a file", unpacked.temporaryPath(), unpacked.error());

    // The check's mapping ends before the file is renamed into place.
    bool isCity = false;
    try {
        const GeoDatabase check(unpacked.temporaryPath());
        isCity = check.metadata().databaseType.find("City") != std::string::npos;
    } catch (const std::exception&) {
        isCity = false;
    }
    if (!isCity) throw GeoDatabase::DownloadError(GeoDatabase::DownloadError::Kind::notACityDatabase);

    if (!unpacked.commit()) throwFileError("cannot replace the database", destination, unpacked.error());
}

QCoro::Task<void> GeoDatabase::download(fs::path to, Date now) {
    return download(std::move(to), now, DownloadOptions{});
}

QCoro::Task<void> GeoDatabase::download(fs::path to, Date now, DownloadOptions options) {
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    const std::string name = to.filename().string();
    // The download is kept beside the database, so the folder comes first.
    fs::create_directories(folder);

    // A fetch resumes this call inside its answer's last signal, and a
    // failure ends the call there: the manager, and the answers it owns, go
    // once that signal has returned, never under it.
    const std::unique_ptr<QNetworkAccessManager, LaterDeleter> manager(new QNetworkAccessManager);
    std::optional<ScratchFile> taken;
    for (const auto& month : GeoDatabaseDownload::monthNames(now)) {
        ScratchFile file = ScratchFile::create(folder, name + ".download-");
        const QUrl url(QString::fromStdString(GeoDatabaseDownload::address(options.baseAddress, month)));
        if (co_await fetch(*manager, url, file, options)) {
            taken.emplace(std::move(file));
            break;
        }
    }
    if (!taken) throw DownloadError(DownloadError::Kind::notFound);

    // Unpacking and checking take seconds on a real database: off the
    // caller's thread, which is the event loop. The job holds all it uses:
    // nothing of this call's frame, which a program that quits meanwhile
    // never comes back to. It runs on Qt's shared pool, which the
    // application waits for as it ends, so it never outlives the program's
    // objects either.
    struct Installing {
        QPromise<void> promise;
        std::exception_ptr failure;
    };
    auto installing = std::make_shared<Installing>();
    QFuture<void> finished = installing->promise.future();
    QThreadPool::globalInstance()->start(
        [installing, downloaded = taken->path(), to, unpackLimit = options.unpackLimit] {
            installing->promise.start();
            try {
                GeoDatabaseDownload::install(downloaded, to, unpackLimit);
            } catch (...) {
                installing->failure = std::current_exception();
            }
            installing->promise.finish();
        });
    co_await finished;
    taken.reset(); // the download is removed in every case
    if (installing->failure) std::rethrow_exception(installing->failure);
}

} // namespace tavrick
