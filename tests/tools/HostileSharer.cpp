#include "HostileSharer.h"

#include "History/Metric.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteTransport.h"
#include "Remote/RemoteWire.h"
#include "Support/Json.h"

#include <QHostAddress>
#include <QSslPreSharedKeyAuthenticator>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <memory>
#include <set>

namespace tavrick::test {

namespace {

const std::set<std::string> modes = {
    "padded-readings", "padded-days",       "day-series",         "flood",         "never-reads", "trickle",
    "bombs",           "list-bombs",        "culprit-paths",      "stray-answers", "bad-frames",  "bombs-first",
    "answer-bombs",    "spread-list-bombs", "spread-answer-bombs"};

// The padding of a message: a tree of some hundred megabytes were it
// built whole, and a text six times the longest one lets through, yet
// small enough for a sanitized build to read in the time of a test.
constexpr std::size_t paddingBytes = std::size_t(6) << 20;

SystemReading readingAt(double user) {
    SystemReading reading(Date::now(), 2);
    reading.cpu.emplace();
    reading.cpu->user = user;
    reading.cpu->system = 0.05;
    return reading;
}

Bytes frameOf(std::string_view text) {
    const Bytes compressed =
        Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    Bytes frame;
    frame.reserve(4 + compressed.size());
    for (int shift : {24, 16, 8, 0}) frame.push_back(std::uint8_t(compressed.size() >> shift));
    frame.insert(frame.end(), compressed.begin(), compressed.end());
    return frame;
}

// A list of `element`s filling about `bytes` of text.
std::string padding(std::string_view element, std::size_t bytes) {
    std::string text = "[";
    text.reserve(bytes + 8);
    while (text.size() + element.size() + 2 < bytes) {
        text += element;
        text += ',';
    }
    text += element;
    text += ']';
    return text;
}

// A sane reading with one more key.
std::string readingWith(std::string_view key, std::string_view value) {
    std::string text = json::write(RemoteMessage::reading(readingAt(HostileSharer::calm)).toJson());
    // {"reading":{"_0":{...}}}: the key goes into the innermost object.
    text.insert(text.size() - 3, ",\"" + std::string(key) + "\":" + std::string(value));
    return text;
}

// A day as a sharer writes it, around a history payload.
std::string dayOf(const std::string& payload) {
    return json::write(RemoteMessage::day(Bytes(payload.begin(), payload.end())).toJson());
}

std::string dayOfSeries(int count) {
    // An hour back, well inside the day the watcher keeps.
    const double minute = std::floor(Date::now().sinceReferenceDate / 60) * 60 - 3600;
    std::string payload = "{\"series\":[";
    for (int i = 0; i < count; ++i) {
        if (i) payload += ',';
        payload += "{\"metric\":" + json::write(Metric::volumeAvailable("/volume/" + std::to_string(i)).toJson()) +
                   ",\"points\":[{\"date\":" + std::to_string(minute) + ",\"value\":" + std::to_string(i) + "}]}";
    }
    payload += "],\"culprits\":[],\"paths\":{}}";
    return dayOf(payload);
}

// Text that inflates from a frame of some 20 KB: `[],` past the 32 MiB a
// message may hold; or, in a reading, a list of disks that runs on with
// them to just under it.
std::string bombText(bool inReading) {
    constexpr std::size_t limit = std::size_t(32) << 20;
    if (!inReading) return padding("[]", limit + 4096);
    std::string text = json::write(RemoteMessage::reading(readingAt(HostileSharer::calm)).toJson());
    const std::string list = ",\"disks\":" + padding("[]", limit - text.size() - 64);
    text.insert(text.size() - 3, list);
    return text;
}

// A list of `count` lists, each of `length` `element`s.
std::string listsOf(std::string_view element, int length, int count) {
    std::string list = "[";
    for (int i = 0; i < length; ++i) {
        if (i) list += ',';
        list += element;
    }
    list += ']';
    std::string text = "[";
    text.reserve(std::size_t(count) * (list.size() + 1) + 2);
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text += list;
    }
    return text + "]";
}

// A culprit minute whose table of paths names `count` apps.
RemoteMessage pathLadenMinute(int count) {
    MinuteCulprits minute;
    minute.date = Date{std::floor(Date::now().sinceReferenceDate / 60) * 60 - 60};
    minute.cpu.push_back(Culprit{"App 0", 0.5});
    std::map<std::string, std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(1000000 + i);
        paths.emplace_hint(paths.end(), "App " + number, "/usr/share/applications/app-" + number + ".desktop");
    }
    return RemoteMessage::culprits(minute, std::move(paths));
}

// A history answer to an id (by default one nobody asked for), padded with
// `{}` in a key the answer does not know.
std::string strayAnswer(int pairs, std::int64_t id = 999999) {
    std::string text = R"({"history":{"id":)" + std::to_string(id) + R"(,"pad":[)";
    text.reserve(text.size() + std::size_t(pairs) * 3 + 8);
    for (int i = 0; i < pairs; ++i) text += i ? ",{}" : "{}";
    return text + "]}}";
}

RemoteHello helloOf() {
    RemoteHello hello;
    hello.name = "Hostile";
    hello.version = "1.0";
    hello.wire = RemoteWire::version;
    hello.features = std::vector<std::string>(RemoteWire::features.begin(), RemoteWire::features.end());
    return hello;
}

void send(QSslSocket* socket, const Bytes& frame) {
    socket->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
}

void send(QSslSocket* socket, const RemoteMessage& message) { send(socket, RemoteWire::encode(message)); }

} // namespace

struct HostileSharer::Peer {
    int number = 0;
    RemoteWire::Inbound inbound;
    bool waitsForDemand = false;
    // The last history request the watcher made.
    std::optional<std::int64_t> asked;
};

bool HostileSharer::knows(const std::string& mode) { return modes.contains(mode); }

HostileSharer::HostileSharer(std::string code, std::string mode)
    : mode_(std::move(mode)), key_(RemoteWire::preSharedKey(code)) {
    listen(QHostAddress::LocalHost, 0);
}

void HostileSharer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setSslConfiguration(RemoteWire::tlsConfiguration());
    auto peer = std::make_shared<Peer>();
    peer->number = ++connections_;
    peer->waitsForDemand = peer->number == 1 && mode_ != "bombs-first";
    socket->setProperty("peer", QVariant::fromValue(static_cast<void*>(peer.get())));
    connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, socket,
            [this](QSslPreSharedKeyAuthenticator* authenticator) {
                RemoteWire::answerPreSharedKey(authenticator, key_, true);
            });
    connect(socket, &QSslSocket::encrypted, socket, [this, socket] { encrypted(socket); });
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, peer] {
        const QByteArray bytes = socket->readAll();
        auto batch =
            peer->inbound.append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())));
        if (batch && !batch->requests.empty()) peer->asked = batch->requests.back().id;
        if (batch && batch->demand && peer->waitsForDemand) {
            peer->waitsForDemand = false;
            turnHostile(socket);
        }
    });
    connect(socket, &QSslSocket::disconnected, socket, [socket, peer] {
        std::cout << "Watcher of connection " << peer->number << " left" << std::endl;
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void HostileSharer::encrypted(QSslSocket* socket) {
    send(socket, RemoteMessage::hello(helloOf()));
    const auto* peer = static_cast<Peer*>(socket->property("peer").value<void*>());
    if (mode_ == "bombs-first" && peer->number == 1) {
        std::cout << "Turning hostile: " << mode_ << std::endl;
        const Bytes frame = frameOf(bombText(false));
        for (int i = 0; i < bombFrames; ++i) send(socket, frame);
        return;
    }
    send(socket, RemoteMessage::reading(readingAt(calm)));
    if (peer->number > 1) behave(socket);
}

void HostileSharer::turnHostile(QSslSocket* socket) {
    std::cout << "Turning hostile: " << mode_ << std::endl;
    if (mode_ == "padded-readings") {
        for (const std::string& value :
             {padding("[]", paddingBytes), padding("\"\"", paddingBytes), "\"" + std::string(paddingBytes, 'x') + "\""})
            send(socket, frameOf(readingWith("pad", value)));
    } else if (mode_ == "padded-days") {
        // Two at once, as a sharer may send them.
        const std::string payload = "{\"series\":[],\"pad\":" + padding("[]", paddingBytes) + "}";
        const Bytes frame = frameOf(dayOf(payload));
        for (int i = 0; i < 2; ++i) send(socket, frame);
    } else if (mode_ == "day-series") {
        // Forty times what a day may keep (the decoder alone is tested with
        // a hundred thousand), within what a sanitized build reads in the
        // time of a test.
        send(socket, frameOf(dayOfSeries(20000)));
    } else if (mode_ == "bombs" || mode_ == "list-bombs") {
        const Bytes frame = frameOf(bombText(mode_ == "list-bombs"));
        std::cout << "Bomb frames of " << frame.size() << " bytes" << std::endl;
        for (int i = 0; i < bombFrames; ++i) send(socket, frame);
    } else if (mode_ == "culprit-paths") {
        const Bytes frame = RemoteWire::encode(pathLadenMinute(pathsPerMinute));
        std::cout << "Culprit minutes of " << frame.size() << " bytes" << std::endl;
        for (int i = 0; i < pathLadenMinutes; ++i) send(socket, frame);
    } else if (mode_ == "stray-answers") {
        // A hello as large as the answer's padding, then the answers.
        send(socket, RemoteMessage::hello(helloOf()));
        const Bytes frame = frameOf(strayAnswer(2000000));
        for (int i = 0; i < 4; ++i) send(socket, frame);
    } else if (mode_ == "answer-bombs") {
        const auto* peer = static_cast<Peer*>(socket->property("peer").value<void*>());
        const Bytes frame = frameOf(strayAnswer(2000000, peer->asked.value_or(0)));
        std::cout << "Answer bombs of " << frame.size() << " bytes" << std::endl;
        for (int i = 0; i < bombFrames; ++i) send(socket, frame);
    } else if (mode_ == "spread-list-bombs") {
        // 4,000 lists of 4,000: 48 MB of text were it read whole.
        const Bytes frame = frameOf(readingWith("pad", listsOf("[]", 4000, 4000)));
        std::cout << "Bomb frames of " << frame.size() << " bytes" << std::endl;
        for (int i = 0; i < bombFrames; ++i) send(socket, frame);
    } else if (mode_ == "spread-answer-bombs") {
        const auto* peer = static_cast<Peer*>(socket->property("peer").value<void*>());
        const std::string text = R"({"history":{"id":)" + std::to_string(peer->asked.value_or(0)) + R"(,"pad":)" +
                                 listsOf("{}", 3000, 1500) + "}}";
        const Bytes frame = frameOf(text);
        std::cout << "Answer bombs of " << frame.size() << " bytes" << std::endl;
        for (int i = 0; i < bombFrames; ++i) send(socket, frame);
    } else if (mode_ == "bad-frames") {
        // Each a valid LZFSE stream of a text that is not JSON.
        const Bytes frame = frameOf("?");
        Bytes frames;
        frames.reserve(frame.size() * std::size_t(badFrames));
        for (int i = 0; i < badFrames; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
        send(socket, frames);
    } else if (mode_ == "flood") {
        flood(socket);
        return;
    } else if (mode_ == "never-reads") {
        // Whatever the watcher sends from here on stays unread.
        socket->setReadBufferSize(1);
        socket->disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
        sendEmptyFrames(socket);
        return;
    } else if (mode_ == "trickle") {
        send(socket, Bytes{0, 0, 4, 0});
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { send(socket, Bytes{0}); });
        timer->start(1000);
        return;
    }
    behave(socket);
}

void HostileSharer::behave(QSslSocket* socket) {
    send(socket, RemoteMessage::reading(readingAt(recovered)));
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket] { send(socket, RemoteMessage::reading(readingAt(recovered))); });
    timer->start(200);
}

// As fast as the watcher takes them: a little more whenever what waits
// to go out runs low.
void HostileSharer::flood(QSslSocket* socket) {
    auto sent = std::make_shared<int>(0);
    auto more = [this, socket, sent] {
        while (*sent < floodReadings && socket->bytesToWrite() + socket->encryptedBytesToWrite() < (1 << 20)) {
            send(socket, RemoteMessage::reading(readingAt(flooded * *sent / floodReadings)));
            ++*sent;
        }
        if (*sent == floodReadings) {
            ++*sent;
            std::cout << "Flooded " << floodReadings << " readings" << std::endl;
            behave(socket);
        }
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
}

void HostileSharer::sendEmptyFrames(QSslSocket* socket) {
    auto more = [socket] {
        if (socket->bytesToWrite() + socket->encryptedBytesToWrite() < (256 << 10))
            socket->write(QByteArray(64 << 10, '\0'));
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
}

} // namespace tavrick::test
