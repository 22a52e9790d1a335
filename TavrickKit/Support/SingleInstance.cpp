#include "Support/SingleInstance.h"

#include "Support/Json.h"
#include "Support/Log.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {

namespace {
// The receipt the first instance sends back.
constexpr char receipt[] = "ok\n";

// Makes the folder, or takes the one there when it is the user's own
// folder (not a link to one) that no one else could have put anything in;
// only the user may enter it afterwards.
bool makePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status {};
    bool usable = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
                  (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    // Opened to reading by the user alone, its owner: closed again.
    if (usable && (status.st_mode & 07777) != 0700) usable = ::fchmod(descriptor, 0700) == 0;
    ::close(descriptor);
    return usable;
}
} // namespace

SingleInstance::SingleInstance(std::string name, std::filesystem::path runtimeFolder, QObject* parent)
    : QObject(parent), name_(std::move(name)), folder_(std::move(runtimeFolder)) {}

SingleInstance::~SingleInstance() = default;

std::filesystem::path SingleInstance::defaultFolder() {
    // Not Qt's runtime location: Qt gives another folder when this one's
    // mode is not 0700, and a launch that saw it otherwise would look for
    // the first instance elsewhere. The folder of our own below is private
    // whatever the mode of this one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return runtime;
    std::error_code error;
    return std::filesystem::temp_directory_path(error);
}

std::filesystem::path SingleInstance::privateFolder() const {
    return folder_ / (name_ + '-' + std::to_string(::getuid()));
}

SingleInstance::Role SingleInstance::claim() {
    std::error_code error;
    if (folder_.empty() || !std::filesystem::is_directory(folder_, error)) return Role::failed;
    if (!makePrivateFolder(privateFolder())) {
        qCWarning(logApp, "Cannot use %s as a private folder", privateFolder().c_str());
        return Role::failed;
    }
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockPath().string()));
    // Only a lock whose program is gone is stale, however old it is.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const bool held = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        return held ? Role::second : Role::failed;
    }
    const QString path = QString::fromStdString(socketPath().string());
    // A socket file left by a program that died.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        qCWarning(logApp, "Cannot listen on %s: %s", qPrintable(path), qPrintable(server_->errorString()));
        return Role::failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::first;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    // Everything up to the first line feed is the message; more than the
    // limit without one ends the connection.
    if (!socket->canReadLine()) {
        if (static_cast<std::size_t>(socket->bytesAvailable()) > maximumMessage) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(static_cast<qint64>(maximumMessage) + 1);
    std::vector<std::string> arguments;
    try {
        const Json message = json::parse(line.trimmed().toStdString());
        if (!message.is_array()) throw DecodingError("not a list");
        for (const Json& argument : message) arguments.push_back(argument.get<std::string>());
    } catch (const std::exception& error) {
        qCWarning(logApp, "Ignored a hand-over that is not a list of arguments: %s", error.what());
        socket->abort();
        return;
    }
    socket->write(receipt);
    socket->flush();
    socket->disconnectFromServer();
    emit received(arguments);
}

bool SingleInstance::handOver(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) const {
    Json message = Json::array();
    for (const std::string& argument : arguments) message.push_back(argument);
    const QByteArray bytes = QByteArray::fromStdString(json::write(message) + "\n");
    if (static_cast<std::size_t>(bytes.size()) > maximumMessage) return false;

    const QDeadlineTimer deadline(timeout);
    const QString path = QString::fromStdString(socketPath().string());
    // The first instance takes its lock just before it listens: try again
    // for a moment while it gets there.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(bytes);
            QByteArray answer;
            while (!answer.contains('\n') && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) break;
                answer += socket.readAll();
            }
            return answer == receipt;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

} // namespace tavrick
