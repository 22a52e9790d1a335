#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tavrick::test {

// A file manager's org.freedesktop.FileManager1 on a bus of the test's own:
// it keeps the items asked to be shown, or fails every call.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QDBusConnection connection) : connection_(std::move(connection)) {
        ready_ = connection_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                            QDBusConnection::ExportAllSlots) &&
                 connection_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FakeFileManager() override {
        connection_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    bool ready() const { return ready_; }
    QStringList shown;
    bool fails = false;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        if (fails) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("No window can be opened"));
            return;
        }
        shown << uris;
    }

private:
    QDBusConnection connection_;
    bool ready_ = false;
};

// Stands for the desktop's opening of local files: keeps what it is asked to
// open.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace tavrick::test
