#include "NetworkDiagnostics/PublicAddress.h"
#include "NetworkDiagnostics/PublicAddressFetch.h"

#include "TestSupport.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

void PrintTo(const PublicAddress& value, std::ostream* out) {
    *out << "{" << value.address << ", " << (value.country ? *value.country : "<none>") << "}";
}

void PrintTo(const PublicAddressReply& value, std::ostream* out) {
    *out << (value.answered ? "answered " : "no answer ");
    if (value.address) PrintTo(*value.address, out);
}

namespace {

struct ParseCase {
    std::string name;
    std::string body;
    std::optional<PublicAddress> expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ParseCase> parseCases = {
    {"AddressAndCountry", "h=example\nip=203.0.113.7\nloc=DE", PublicAddress{"203.0.113.7", "DE"}},
    {"NoIpLine", "h=example\nloc=DE\n", std::nullopt},
    {"EmptyIpValue", "ip=\nloc=DE", std::nullopt},
    {"EmptyKeyLineIgnored", "=x\nip=192.0.2.1", PublicAddress{"192.0.2.1", std::nullopt}},
    {"LeadingSeparatorSkipped", "=ip=192.0.2.1", PublicAddress{"192.0.2.1", std::nullopt}},
    {"LeadingSeparatorsSkipped", "==ip==192.0.2.1", PublicAddress{"=192.0.2.1", std::nullopt}},
    // The value after the first "=" is taken whole, "=" and all.
    {"ValueWithEquals", "ip=a=b", PublicAddress{"a=b", std::nullopt}},
    {"LaterIpWins", "ip=192.0.2.1\nip=192.0.2.2\n", PublicAddress{"192.0.2.2", std::nullopt}},
    {"EmptyLaterIpKeepsTheEarlier", "ip=192.0.2.1\nip=\n", PublicAddress{"192.0.2.1", std::nullopt}},
    {"LaterLocWins", "loc=NL\nip=192.0.2.1\nloc=BE", PublicAddress{"192.0.2.1", "BE"}},
    {"NoLocLine", "ip=192.0.2.1\n", PublicAddress{"192.0.2.1", std::nullopt}},
    {"EmptyLocValueIsNoCountry", "ip=192.0.2.1\nloc=", PublicAddress{"192.0.2.1", std::nullopt}},
    {"LineWithoutSeparatorIgnored", "ip\nip=192.0.2.1\nloc", PublicAddress{"192.0.2.1", std::nullopt}},
    {"EmptyLinesSkipped", "\n\nip=192.0.2.1\n\n\nloc=NL\n\n", PublicAddress{"192.0.2.1", "NL"}},
    {"Ipv6Address", "ip=2001:db8::7\nloc=NL", PublicAddress{"2001:db8::7", "NL"}},
    // A carriage return and line feed are one character, which is no line
    // feed: such a body is one line, whose value runs to its end.
    {"CrLfBodyIsOneLine", "ip=192.0.2.1\r\nloc=NL\r\n", PublicAddress{"192.0.2.1\r\nloc=NL\r\n", std::nullopt}},
    {"CrLfOnlyBeforeIpLine", "fl=1\r\nh=x\nip=192.0.2.3\nloc=NL", PublicAddress{"192.0.2.3", "NL"}},
    {"BareCarriageReturnDoesNotSplit", "ip=192.0.2.1\rloc=NL", PublicAddress{"192.0.2.1\rloc=NL", std::nullopt}},
    // Taken as they stand: no trimming, no case folding, no check of form.
    {"SpacesAreKept", "ip= 192.0.2.1 \nloc= nl", PublicAddress{" 192.0.2.1 ", " nl"}},
    {"KeysAreCaseSensitive", "IP=192.0.2.1\nLOC=NL", std::nullopt},
    {"HostNameTakenAsItStands", "ip=example.com", PublicAddress{"example.com", std::nullopt}},
    {"AnyLocTaken", "ip=192.0.2.1\nloc=Netherlands", PublicAddress{"192.0.2.1", "Netherlands"}},
    {"ControlCharactersKept", "ip=192.0.2.1\x1b[0m\nloc=N\x01",
     PublicAddress{"192.0.2.1\x1b[0m", "N\x01"}},
    // "=" with a combining mark on it is another character: no separator.
    {"CombiningMarkOnSeparator", "ip=\xcc\x81" "192.0.2.1", std::nullopt},
    {"CombiningMarkLineIgnored", "x=\xcc\x81\nip=192.0.2.9", PublicAddress{"192.0.2.9", std::nullopt}},
    {"InvalidUtf8Elsewhere", "h=\xff\xfe\nip=192.0.2.1", PublicAddress{"192.0.2.1", std::nullopt}},
    {"EmptyBody", "", std::nullopt},
};

class PublicAddressParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PublicAddressParse, ReadsTheAnswer) {
    EXPECT_EQ(PublicAddress::parse(GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PublicAddressParse, ::testing::ValuesIn(parseCases),
                         [](const auto& info) { return info.param.name; });

struct RecordedCase {
    std::string file;
    std::optional<PublicAddress> expected;
};

void PrintTo(const RecordedCase& c, std::ostream* out) { *out << c.file; }

class PublicAddressRecorded : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(PublicAddressRecorded, ReadsTheRecordedAnswer) {
    std::string body = test::readFile(test::fixturePath("public-address/" + GetParam().file));
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(PublicAddress::parse(body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, PublicAddressRecorded,
                         ::testing::Values(RecordedCase{"trace-ipv4.txt", PublicAddress{"203.0.113.7", "NL"}},
                                           RecordedCase{"trace-ipv6.txt",
                                                        PublicAddress{"2001:db8:85a3::8a2e:370:7334", "DE"}},
                                           RecordedCase{"trace-crlf.txt", std::nullopt},
                                           RecordedCase{"trace-odd-values.txt", PublicAddress{"a=b", "XX-1"}},
                                           RecordedCase{"trace-html.txt", std::nullopt}));

// The parser has no size limit of its own: the fetch stops reading an answer
// longer than the limit (see the fetch cases below).
TEST(PublicAddress, LongAnswerParsesWhole) {
    std::string body = "ip=192.0.2.1\nloc=NL\n";
    std::string padded = body + "x=" + std::string(PublicAddress::maxAnswerBytes, 'a') + "\nloc=BE\n";
    EXPECT_EQ(PublicAddress::parse(padded), (PublicAddress{"192.0.2.1", "BE"}));
}

TEST(PublicAddress, UrlIsTheTracePageOverHttps) {
    std::string url(PublicAddress::url());
    EXPECT_TRUE(url.starts_with("https://"));
    EXPECT_TRUE(url.ends_with("/cdn-cgi/trace"));
}

// A loopback HTTP server that answers every request with one canned response
// (or never, when it is empty) and closes.
class CannedServer {
public:
    explicit CannedServer(QByteArray response) : response_(std::move(response)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n") || response_.isEmpty()) return;
                    socket->write(response_);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    bool listening() const { return listening_; }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/cdn-cgi/trace").arg(server_.serverPort())); }
    const QByteArray& request() const { return request_; }

private:
    QTcpServer server_;
    QByteArray response_;
    QByteArray request_;
    bool listening_ = false;
};

QByteArray httpResponse(QByteArray status, const QByteArray& body, QByteArray extraHeaders = {}) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// Every canned answer ends with the connection, so only the case that never
// answers meets the timeout: far off by default, so that a loaded machine
// never turns an answer into none.
PublicAddressReply fetch(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    QNetworkAccessManager manager;
    return QCoro::waitFor(fetchPublicAddress(manager, url, timeout));
}

TEST(PublicAddressFetch, ReadsTheAddressFromTheServer) {
    CannedServer server(httpResponse("200 OK", "fl=1\nip=198.51.100.23\nloc=FR\n"));
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch(server.url()), (PublicAddressReply{true, PublicAddress{"198.51.100.23", "FR"}}));
    EXPECT_TRUE(server.request().startsWith("GET /cdn-cgi/trace HTTP/1.1\r\n"));
}

// Any HTTP answer is read as it stands, whatever its status; only an answer
// that never came whole is no answer.
struct ReplyCase {
    std::string name;
    QByteArray response;
    PublicAddressReply expected;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class PublicAddressFetchReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PublicAddressFetchReply, TellsAnAnswerFromNone) {
    CannedServer server(GetParam().response);
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch(server.url()), GetParam().expected);
}

const PublicAddressReply noAddress{true, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Answers, PublicAddressFetchReply,
    ::testing::Values(
        ReplyCase{"NotFoundWithAnAddress", httpResponse("404 Not Found", "ip=198.51.100.23\n"),
                  PublicAddressReply{true, PublicAddress{"198.51.100.23", std::nullopt}}},
        ReplyCase{"ServerErrorPage", httpResponse("500 Internal Server Error", "<html><body>Error</body></html>"),
                  noAddress},
        ReplyCase{"RedirectNotFollowed",
                  httpResponse("302 Found", "Moved", "Location: http://127.0.0.1:9/\r\n"), noAddress},
        ReplyCase{"NoAddressLine", httpResponse("200 OK", "fl=1\nh=example\nloc=FR\n"), noAddress},
        ReplyCase{"EmptyBody", httpResponse("200 OK", ""), noAddress},
        // Announced as too long: stopped before the body is read.
        ReplyCase{"LongContentLength",
                  "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\nConnection: close\r\n\r\nip=198.51.100.23\n",
                  noAddress},
        // Not announced, found too long while reading.
        ReplyCase{"LongBodyWithoutLength",
                  "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nip=198.51.100.23\n" +
                      QByteArray(int(PublicAddress::maxAnswerBytes) + 10, 'x'),
                  noAddress},
        ReplyCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", PublicAddressReply{}},
        // The connection closes before the announced body has come.
        ReplyCase{"CutShort",
                  "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nip=198.51.100.23\n",
                  PublicAddressReply{}}),
    [](const auto& info) { return info.param.name; });

// Lines ended by a carriage return and a line feed are one line: the address
// runs to the end of the body, as the parser takes it.
TEST(PublicAddressFetch, CrLfBodyIsOneLine) {
    CannedServer server(httpResponse("200 OK", "ip=198.51.100.23\r\nloc=FR\r\n"));
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch(server.url()),
              (PublicAddressReply{true, PublicAddress{"198.51.100.23\r\nloc=FR\r\n", std::nullopt}}));
}

TEST(PublicAddressFetch, NoAnswerWhenNoServerListens) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    QUrl url(QString("http://127.0.0.1:%1/cdn-cgi/trace").arg(probe.serverPort()));
    probe.close();
    EXPECT_EQ(fetch(url), PublicAddressReply{});
}

TEST(PublicAddressFetch, NoAnswerWhenTheServerNeverAnswers) {
    CannedServer server(QByteArray{});
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch(server.url(), std::chrono::milliseconds(200)), PublicAddressReply{});
}

} // namespace
} // namespace tavrick
