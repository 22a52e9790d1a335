/*
 * Tests the path from a DB-IP download to an installed city database, in parts and as a whole.
 * Inputs are made in memory: a small database image is written, packed with zlib, and either
 * handed straight to the install step or served by a local TLS server whose generated certificate
 * the client is told to accept. Whole downloads are coroutines, run by turning the event loop
 * until they end, with the exception kept for the test to examine. Outcomes are judged by the
 * error, the city then found for one address, and the file names left beside the database. Failure
 * cases begin with an "Old" database, so still reading "Old" shows it survived.
 */
#include "NetworkDiagnostics/GeoDatabase.h"
#include "NetworkDiagnostics/GeoDatabaseDownload.h"

#include "MaxMindWriter.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <ctime>
#include <map>
#include <memory>
#include <set>

namespace tavrick {
namespace {

namespace fs = std::filesystem;
using test::MmdbWriter;
using test::utc;
using Kind = GeoDatabase::DownloadError::Kind;

// ---------------------------------------------------------------------------
// Fixtures: databases, gzip, a self-signed certificate, an HTTPS server.

std::string cityDatabase(const std::string& city, const std::string& type = "DBIP-City-Lite") {
    MmdbWriter writer(6, 24);
    // The record is encoded first, as an argument, and its offset is what the network leads to. In
    // this IPv6 tree the IPv4 /8 lies 96 + 8 = 104 bits deep, and it covers the address both
    // fixtures look up.
    writer.insert("1.0.0.0/8", writer.data.cityRecord(10, 20, city, "Region", "Country", "CC"));
    // standardMetadata copies the node count at this call, so it has to follow the last insert;
    // otherwise node_count would be smaller than the tree written.
    const auto image = writer.build(writer.standardMetadata(type));
    return std::string(image.begin(), image.end());
}

// Packs the data as one complete gzip member, in a single deflate call. Joining two results
// therefore gives a file of two members, which one of the install tests uses.
std::string gzip(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound depends on the settings of the stream, so it comes after deflateInit2. With
    // room for the worst case, one Z_FINISH call can reach Z_STREAM_END without a loop.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused room. Zero bytes left behind would count as data after the gzip member,
    // and the tests that cut a few bytes from the end would only remove padding.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Certificate {
    std::string certificatePem;
    std::string keyPem;
};

// A fresh self-signed certificate for 127.0.0.1, made with OpenSSL.
Certificate makeCertificate() {
    // Runs a PEM writer against a memory BIO and returns the text. The data pointer belongs to the
    // BIO, so the string copies it before BIO_free.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return text;
    };
    // The key type has to agree with QSsl::Ec in the TestServer constructor, which would otherwise
    // load a null key.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // X.509 counts versions from zero, so 2 means version 3, the one that may carry the extensions
    // added below.
    X509_set_version(certificate, 2);
    // The mask keeps the low 31 bits of the clock, so the serial is not negative and fits a long
    // of 32 bits as well.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(std::time(nullptr) & 0x7FFFFFFF));
    // Valid from one hour before now until one day after, so a small step of the clock does not
    // make the certificate invalid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavrick test"), -1,
                               -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs. The name pointer
    // belongs to the certificate and is not freed on its own.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject of the context. The "hash" key identifier
    // below is computed from the subject's public key, so X509_set_pubkey has to come earlier.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // The alternative name is what a client compares with the IP address it connected to; the
    // common name does not match it. CA:TRUE and keyCertSign let the same certificate serve as the
    // authority that vouches for it.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_EXTENSION_free(extension);
    }
    // The signature covers all the fields set above, so it comes last; a change after it would
    // make verification fail.
    X509_sign(certificate, key, EVP_sha256());
    Certificate made{pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); }),
                     pem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); })};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

// Made on the first call and kept for the whole process. Server and client options must get the
// same certificate: a second makeCertificate call would give another key, and the client would
// refuse the server.
const Certificate& testCertificate() {
    static const Certificate certificate = makeCertificate();
    return certificate;
}

// An HTTPS server on the loopback interface answering GET requests by path.
class TestServer : public QTcpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        // Announced instead of the body's size.
        std::optional<std::uint64_t> contentLength;
        // No Content-Length: the body ends when the connection closes.
        bool closeDelimited = false;
        // Keep the connection open after writing.
        bool holdOpen = false;
    };

    static Answer answer(int status, std::string body, std::optional<std::uint64_t> contentLength = {},
                         bool closeDelimited = false, bool holdOpen = false) {
        return Answer{status, std::move(body), contentLength, closeDelimited, holdOpen};
    }

    std::map<std::string, Answer> answers;
    // Paths in order of arrival, repeats included. A path is added only after a whole request head
    // has been decrypted, so a failed TLS handshake leaves no entry.
    std::vector<std::string> requested;

    TestServer() {
        const auto& certificate = testCertificate();
        certificate_ = QSslCertificate(QByteArray::fromStdString(certificate.certificatePem), QSsl::Pem);
        key_ = QSslKey(QByteArray::fromStdString(certificate.keyPem), QSsl::Ec, QSsl::Pem);
        EXPECT_FALSE(certificate_.isNull());
        EXPECT_FALSE(key_.isNull());
        // No port is given, so the system picks a free one and tests can run side by side;
        // address() reads it back.
        EXPECT_TRUE(listen(QHostAddress::LocalHost));
    }

    std::string address() const { return "https://127.0.0.1:" + std::to_string(serverPort()); }

protected:
    // Replaces the plain socket QTcpServer would make with a TLS one. The socket is a child of the
    // server, so one still open, as after holdOpen, is deleted with it; the others delete
    // themselves once disconnected. Certificate and key are set before the handshake starts.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        // Shared with the lambda so that it lasts from one readyRead to the next: a request head
        // may arrive in several pieces, and nothing is answered before its blank line is there.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const auto end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            // "GET /free/x HTTP/1.1" splits into three parts, and the path is the one at index 1.
            const auto line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const std::string path = line.size() >= 2 ? line[1].toStdString() : "";
            requested.push_back(path);
            const auto found = answers.find(path);
            // A path without an entry gets a 404, so a test makes a month missing simply by not
            // adding it to answers.
            const Answer answer = found != answers.end() ? found->second : Answer{404, "not here", {}, false, false};
            std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n";
            head += "Content-Type: application/gzip\r\nConnection: close\r\n";
            if (!answer.closeDelimited)
                head += "Content-Length: " + std::to_string(answer.contentLength.value_or(answer.body.size())) + "\r\n";
            head += "\r\n";
            socket->write(QByteArray::fromStdString(head));
            socket->write(QByteArray::fromStdString(answer.body));
            // disconnectFromHost first sends what is still waiting to be written and then closes.
            // That close ends a closeDelimited body, and it makes a body shorter than its
            // announced length a broken transfer.
            if (!answer.holdOpen) socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate_;
    QSslKey key_;
};

// Runs a task on the event loop until it ends; the failure it ended with.
// The download ends by itself (an answer, a failure, the idle timeout): the
// wait has no limit of its own but the one that tells a hung test.
struct Outcome {
    // Written by drive and read by runToEnd. A null failure together with done means that the task
    // ended normally.
    bool done = false;
    std::exception_ptr failure;
};

// Turns the end of a task, good or bad, into an Outcome, so an exception is kept rather than lost
// in the coroutine. The shared pointer is taken by value: the coroutine frame keeps the outcome
// alive even if runToEnd stops waiting first.
QCoro::Task<void> drive(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome) {
    try {
        co_await task;
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

std::exception_ptr runToEnd(QCoro::Task<void> task) {
    auto outcome = std::make_shared<Outcome>();
    // A QCoro task starts at once, so this already runs up to the first suspension. The rest
    // happens while waitUntil turns the event loop, which also serves the connections of
    // TestServer.
    auto driving = drive(std::move(task), outcome);
    // Past the idle timeout the options give, so a stalled download fails
    // by its own timeout first.
    if (!test::waitUntil([&] { return outcome->done; }, std::chrono::seconds(120))) {
        // The null returned next would look like success to downloadErrorOf, so it is the failure
        // recorded here that fails the test.
        ADD_FAILURE() << "the download never ended";
        return nullptr;
    }
    return outcome->failure;
}

// The kind of a DownloadError, or nothing when the task succeeded. Rethrowing is the way to learn
// the type behind an exception_ptr. Another standard exception gives nothing too, but it is
// recorded as a test failure.
std::optional<Kind> downloadErrorOf(std::exception_ptr failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const GeoDatabase::DownloadError& error) {
        return error.kind();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another failure: " << error.what();
    }
    return std::nullopt;
}

// A set makes the comparison independent of directory order. A temporary file left behind would
// show up as an extra name.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// ---------------------------------------------------------------------------

TEST(GeoDownload, MonthNames) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(GeoDatabaseDownload::monthNames(utc(2024, 5, 15, 12)), (Names{"2024-05", "2024-04"}));
    EXPECT_EQ(GeoDatabaseDownload::monthNames(utc(2024, 1, 3, 12)), (Names{"2024-01", "2023-12"}));
    // The last day of March: going back by keeping the day number would land on a day February
    // does not have, yet the second name has to be February.
    EXPECT_EQ(GeoDatabaseDownload::monthNames(utc(2024, 3, 31, 23, 59, 59)), (Names{"2024-03", "2024-02"}));
    EXPECT_EQ(GeoDatabaseDownload::monthNames(utc(2024, 3, 1, 0, 0, 0)), (Names{"2024-03", "2024-02"}));
    EXPECT_EQ(GeoDatabaseDownload::monthNames(utc(2024, 2, 29, 23, 59, 59).adding(0.999)),
              (Names{"2024-02", "2024-01"}));
    // Half a second before the epoch the time is negative. It has to be rounded down to December;
    // cutting off the fraction would give zero and so January 1970.
    EXPECT_EQ(GeoDatabaseDownload::monthNames(utc(1970, 1, 1, 0, 0, 0).adding(-0.5)), (Names{"1969-12", "1969-11"}));
    // NaN belongs to no month, so the list is empty.
    EXPECT_EQ(GeoDatabaseDownload::monthNames(Date{std::numeric_limits<double>::quiet_NaN()}), Names{});
    // A base address with a slash at the end and one without give the same result, with no doubled
    // slash.
    EXPECT_EQ(GeoDatabaseDownload::address("https://example.test/", "2024-05"),
              "https://example.test/free/dbip-city-lite-2024-05.mmdb.gz");
    EXPECT_EQ(GeoDatabaseDownload::address("https://example.test", "2024-05"),
              "https://example.test/free/dbip-city-lite-2024-05.mmdb.gz");
}

TEST(GeoDownload, ErrorSentences) {
    EXPECT_EQ(GeoDatabase::DownloadError(Kind::notFound).errorDescription(),
              "DB-IP has no database for this month or the last.");
    EXPECT_EQ(GeoDatabase::DownloadError(Kind::unpacking).errorDescription(), "The download could not be unpacked.");
    EXPECT_EQ(GeoDatabase::DownloadError(Kind::notACityDatabase).errorDescription(),
              "The download is not DB-IP's city database.");
    EXPECT_STREQ(GeoDatabase::DownloadError(Kind::unpacking).what(), "The download could not be unpacked.");
}

// Unpacking, checking and putting in place, without the network.
class GeoInstall : public ::testing::Test {
protected:
    // Declared before destination, whose initializer reads dir.path(); members are initialized in
    // the order of their declaration.
    test::TempDir dir;
    fs::path destination = dir.path() / "Tavrick" / GeoDatabase::fileName;

    void SetUp() override { dir.write("Tavrick/" + std::string(GeoDatabase::fileName), cityDatabase("Old")); }

    // Returns the error kind, or nothing on success. Other exceptions, such as filesystem_error,
    // pass through and fail the test. The packed file lies outside the destination folder, so
    // left() does not count it. The limit applies to the unpacked size and is 512 MiB by default.
    std::optional<Kind> install(const std::string& download, std::uint64_t limit = 536'870'912) {
        const auto downloaded = dir.write("download.gz", download);
        try {
            GeoDatabaseDownload::install(downloaded, destination, limit);
        } catch (const GeoDatabase::DownloadError& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    // Opens the database anew on each call, so it reads the file now in place and not an earlier
    // mapping.
    std::optional<std::string> city() const {
        const auto place = GeoDatabase(destination).location("1.2.3.4");
        return place ? place->city : std::nullopt;
    }
    std::set<std::string> left() const { return namesIn(destination.parent_path()); }
};

TEST_F(GeoInstall, PutsACheckedDatabaseInPlace) {
    EXPECT_EQ(install(gzip(cityDatabase("New"))), std::nullopt);
    EXPECT_EQ(city(), "New");
    EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName});
    // Owner read and write exactly, mode 0600; the mask leaves the set-id and sticky bits out of
    // the comparison.
    EXPECT_EQ((fs::status(destination).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    // Members one after another unpack as one file, as gunzip does.
    const auto image = cityDatabase("Joined");
    // The tree has 104 nodes of 6 bytes, 624 bytes in all, so byte 100 lies inside it and neither
    // member is a database by itself.
    EXPECT_EQ(install(gzip(image.substr(0, 100)) + gzip(image.substr(100))), std::nullopt);
    EXPECT_EQ(city(), "Joined");
}

TEST_F(GeoInstall, LeavesTheOldDatabaseOnEveryFailure) {
    const auto good = gzip(cityDatabase("New"));
    const auto size = cityDatabase("New").size();
    struct Case {
        const char* name;
        std::string download;
        std::uint64_t limit;
        Kind error;
    };
    // Trouble in the gzip stream or its size is "unpacking"; a stream that unpacks well but holds
    // the wrong thing is "notACityDatabase". So an empty file is the first kind and a gzip of
    // nothing the second. A gzip trailer takes 8 bytes, so cutting 9 also removes the last
    // compressed byte.
    const std::vector<Case> cases = {
        {"not gzip", cityDatabase("New"), 536'870'912, Kind::unpacking},
        {"empty", "", 536'870'912, Kind::unpacking},
        {"cut short", good.substr(0, good.size() - 9), 536'870'912, Kind::unpacking},
        {"cut in the middle", good.substr(0, good.size() / 2), 536'870'912, Kind::unpacking},
        {"damaged", [&] {
             auto damaged = good;
             // Flips four bits in each of two neighbouring bytes of a copy. XOR with a nonzero
             // number surely changes a byte, whatever it held.
             damaged[damaged.size() / 2] ^= 0x55;
             damaged[damaged.size() / 2 + 1] ^= 0x55;
             return damaged;
         }(), 536'870'912, Kind::unpacking},
        {"trailing garbage", good + "garbage", 536'870'912, Kind::unpacking},
        {"larger than the limit", good, size - 1, Kind::unpacking},
        {"not a database", gzip("just some text"), 536'870'912, Kind::notACityDatabase},
        {"a country database", gzip(cityDatabase("New", "DBIP-Country-Lite")), 536'870'912, Kind::notACityDatabase},
        {"type in other case", gzip(cityDatabase("New", "DBIP-CITY-Lite")), 536'870'912, Kind::notACityDatabase},
        {"an empty database", gzip(""), 536'870'912, Kind::notACityDatabase},
    };
    // The cases share one folder with no reset in between, so a case that did replace the database
    // would also fail the ones after it.
    for (const auto& c : cases) {
        EXPECT_EQ(install(c.download, c.limit), c.error) << c.name;
        EXPECT_EQ(city(), "Old") << c.name;
        EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName}) << c.name;
    }
    // Exactly at the limit is fine.
    EXPECT_EQ(install(good, size), std::nullopt);
    EXPECT_EQ(city(), "New");
}

TEST_F(GeoInstall, ReplacesAMappedDatabaseWithoutDisturbingIt) {
    // Opened before the install and kept open. The new database has to arrive as a separate file:
    // writing into the old one would change what this object reads.
    const GeoDatabase open(destination);
    EXPECT_EQ(install(gzip(cityDatabase("New"))), std::nullopt);
    EXPECT_EQ(open.location("1.2.3.4")->city, "Old");
    EXPECT_EQ(city(), "New");
}

TEST_F(GeoInstall, PassesFileErrorsOn) {
    EXPECT_THROW(GeoDatabaseDownload::install(dir.path() / "missing.gz", destination, 1000),
                 std::filesystem::filesystem_error);
    // install does not create the destination folder, so a missing one is reported as a file
    // error. The whole download does create it, as a test below expects.
    EXPECT_THROW(GeoDatabaseDownload::install(dir.write("x.gz", gzip(cityDatabase("New"))),
                                              dir.path() / "absent" / "db.mmdb", 536'870'912),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(city(), "Old");
}

// ---------------------------------------------------------------------------
// The whole download against a loopback HTTPS server.

class GeoDownloadServer : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path destination = dir.path() / "Tavrick" / GeoDatabase::fileName;
    TestServer server;
    // A fixed clock, so the months asked for are the two in the paths below, whatever day the test
    // runs.
    const Date now = utc(2024, 5, 15, 12);
    const std::string thisMonth = "/free/dbip-city-lite-2024-05.mmdb.gz";
    const std::string lastMonth = "/free/dbip-city-lite-2024-04.mmdb.gz";

    GeoDatabase::DownloadOptions options() const {
        GeoDatabase::DownloadOptions options;
        options.baseAddress = server.address();
        options.extraAuthoritiesPem = testCertificate().certificatePem;
        // A loaded machine may pause a transfer for seconds.
        options.idleTimeout = std::chrono::seconds(60);
        return options;
    }
    // Called by the tests that need it rather than in SetUp, because one test has to start without
    // the folder.
    void writeOld() { dir.write("Tavrick/" + std::string(GeoDatabase::fileName), cityDatabase("Old")); }
    std::exception_ptr download(const GeoDatabase::DownloadOptions& options) {
        return runToEnd(GeoDatabase::download(destination, now, options));
    }
    // The temporary options live until the end of the full expression, and so through the whole
    // run of the event loop.
    std::exception_ptr download() { return download(options()); }
    std::optional<std::string> city() const {
        const auto place = GeoDatabase(destination).location("1.2.3.4");
        return place ? place->city : std::nullopt;
    }
    std::set<std::string> left() const { return namesIn(destination.parent_path()); }
};

TEST_F(GeoDownloadServer, AGoodFileReplacesTheOldOne) {
    writeOld();
    server.answers[thisMonth] = TestServer::answer(200, gzip(cityDatabase("New")));
    EXPECT_EQ(downloadErrorOf(download()), std::nullopt);
    EXPECT_EQ(city(), "New");
    // Exactly one request: once this month's file is accepted, last month's is not asked for.
    EXPECT_EQ(server.requested, std::vector<std::string>{thisMonth});
    EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName});
}

// No old file is written, so the folder does not exist yet. This month has no answer and gets a
// 404, which leads to the second request.
TEST_F(GeoDownloadServer, TakesLastMonthWhenThisMonthIsMissingAndMakesTheFolder) {
    server.answers[lastMonth] = TestServer::answer(200, gzip(cityDatabase("April")));
    EXPECT_EQ(downloadErrorOf(download()), std::nullopt);
    EXPECT_EQ(city(), "April");
    EXPECT_EQ(server.requested, (std::vector<std::string>{thisMonth, lastMonth}));
    EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName});
}

TEST_F(GeoDownloadServer, FailuresLeaveTheOldDatabaseInPlace) {
    struct Case {
        const char* name;
        TestServer::Answer answer;
        std::uint64_t downloadLimit;
        Kind error;
        // Two when the answer itself is refused, since the client then tries last month; one when
        // the file arrived whole and only its content is bad.
        int requests;
    };
    const auto good = gzip(cityDatabase("New"));
    // The 250 MiB answer sends one byte and stays open, so it has to be refused by its announced
    // length; waiting for the body would end in a timeout, a NetworkError. The next one announces
    // nothing, so its 300,000 bytes must be counted against 200,000 as they arrive. The truncated
    // gzip announces its shortened size, so the transfer itself succeeds.
    const std::vector<Case> cases = {
        {"HTTP error", TestServer::answer(500, "broken"), 209'715'200, Kind::notFound, 2},
        {"missing", TestServer::answer(404, "not here"), 209'715'200, Kind::notFound, 2},
        {"250 MiB announced", TestServer::answer(200, "x", 262'144'000ULL, false, true), 209'715'200,
         Kind::notFound, 2},
        {"more bytes than the limit", TestServer::answer(200, std::string(300'000, 'x'), {}, true), 200'000,
         Kind::notFound, 2},
        {"truncated gzip", TestServer::answer(200, good.substr(0, good.size() - 20)), 209'715'200, Kind::unpacking, 1},
        {"not gzip", TestServer::answer(200, cityDatabase("New")), 209'715'200, Kind::unpacking, 1},
        {"not a database", TestServer::answer(200, gzip("<html>hello</html>")), 209'715'200, Kind::notACityDatabase,
         1},
        {"a country database", TestServer::answer(200, gzip(cityDatabase("New", "DBIP-Country-Lite"))), 209'715'200,
         Kind::notACityDatabase, 1},
    };
    writeOld();
    for (const auto& c : cases) {
        server.answers.clear();
        server.requested.clear();
        // Both months get the same answer, so falling back to last month cannot hide the failure.
        server.answers[thisMonth] = c.answer;
        server.answers[lastMonth] = c.answer;
        auto chosen = options();
        chosen.downloadLimit = c.downloadLimit;
        EXPECT_EQ(downloadErrorOf(download(chosen)), c.error) << c.name;
        EXPECT_EQ(server.requested.size(), static_cast<std::size_t>(c.requests)) << c.name;
        EXPECT_EQ(city(), "Old") << c.name;
        EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName}) << c.name;
    }
}

template <typename Error>
void expectFailure(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is undefined, so the assertion leaves the function first.
    // The empty handler below is the expected case, and it stands before std::exception because a
    // handler for a base class would catch the error first.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const Error&) {
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another failure: " << error.what();
    }
}

TEST_F(GeoDownloadServer, TransferFailuresArePassedOn) {
    writeOld();
    server.answers[thisMonth] = TestServer::answer(200, gzip(cityDatabase("New")));

    // A certificate nobody vouches for: verification stays on.
    auto untrusted = options();
    untrusted.extraAuthoritiesPem.clear();
    expectFailure<GeoDatabase::NetworkError>(download(untrusted));
    // The handshake fails on the certificate, so the request, path included, was not sent.
    EXPECT_TRUE(server.requested.empty());

    // An answer cut off before its announced end.
    const auto good = gzip(cityDatabase("New"));
    // Announces the full size, sends half and closes. Unlike a 404 this is a failed transfer, so
    // it ends the download.
    server.answers[thisMonth] = TestServer::answer(200, good.substr(0, good.size() / 2), good.size());
    expectFailure<GeoDatabase::NetworkError>(download());
    EXPECT_EQ(server.requested, std::vector<std::string>{thisMonth}); // the other month is not tried

    // Nobody listening.
    const auto port = server.serverPort();
    // The port was read beforehand, because serverPort() gives 0 once the server is closed. For
    // the same reason the address from options() is replaced below.
    server.close();
    auto refused = options();
    refused.baseAddress = "https://127.0.0.1:" + std::to_string(port);
    expectFailure<GeoDatabase::NetworkError>(download(refused));

    EXPECT_EQ(city(), "Old");
    EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName});
}

TEST_F(GeoDownloadServer, AStalledTransferEndsAtTheIdleTimeout) {
    writeOld();
    // Sends 7 of 1000 announced bytes and keeps the connection open, so neither an end nor an
    // error arrives and only the 300 ms idle timeout can stop the wait.
    server.answers[thisMonth] = TestServer::answer(200, "partial", 1000, false, true);
    auto impatient = options();
    impatient.idleTimeout = std::chrono::milliseconds(300);
    expectFailure<GeoDatabase::NetworkError>(download(impatient));
    EXPECT_EQ(city(), "Old");
    EXPECT_EQ(left(), std::set<std::string>{GeoDatabase::fileName});
}

} // namespace
} // namespace tavrick
