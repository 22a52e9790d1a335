#pragma once

#include <QLockFile>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tavrick {

// One copy of a program per user session (the application, the desktop
// widgets). The first launch holds a lock file and listens on a local
// socket in a folder of its own that only the user can enter, made in the
// user's runtime folder whatever that folder's mode (or in the shared
// temporary folder); a later launch finds the lock taken and hands its
// arguments over that socket instead of starting. Two launches at once
// cannot both be first: one of them takes the lock. A lock left by a
// program that died is taken over. A folder of the name that is not the
// user's own, or that others could write into, is not used. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { first, second, failed };

    // What one hand-over may hold.
    static constexpr std::size_t maximumMessage = 64 * 1024;

    // `name` is the program's own (its desktop file's): the folder is the
    // name followed by the user's id, the lock and the socket are named by
    // it inside.
    SingleInstance(std::string name, std::filesystem::path runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR as it is, whatever its mode (the temporary folder
    // when it is not set).
    static std::filesystem::path defaultFolder();

    // Takes the lock and listens (first), or finds another instance (second);
    // `failed` when neither is possible (the folder cannot be used, or a
    // folder of the name is there that is not the user's own).
    Role claim();

    // From a second launch: gives the arguments to the first instance and
    // waits for its receipt. False when no instance took them in time.
    bool handOver(const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The user's own folder that holds the lock and the socket.
    std::filesystem::path privateFolder() const;
    std::filesystem::path lockPath() const { return privateFolder() / (name_ + ".lock"); }
    std::filesystem::path socketPath() const { return privateFolder() / (name_ + ".socket"); }

signals:
    // The arguments of a later launch, in the first instance.
    void received(const std::vector<std::string>& arguments);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    std::string name_;
    std::filesystem::path folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tavrick
