#pragma once

// Lists the names under which sharing machines publish themselves nearby
// (DNS-SD type "_tavrick._tcp" in the default browsing domains): each name
// once however many interfaces it is seen on, sorted in plain byte order.
// It excludes nothing by itself; the owner leaves out this machine's name.

#include <QObject>
#include <QThread>

#include <string>
#include <vector>

namespace tavrick {

namespace Avahi {
class Browser;
}

class RemoteBrowser : public QObject {
    Q_OBJECT
public:
    explicit RemoteBrowser(QObject* parent = nullptr);
    ~RemoteBrowser() override;

    // A second start while browsing does nothing.
    virtual void start();
    // A later start browses afresh.
    virtual void stop();

signals:
    // The full sorted list each time it changes.
    void namesChanged(const std::vector<std::string>& names);
    // At each start: whether browsing began (false without the Avahi daemon).
    void browsingChanged(bool browsing);

private:
    QThread thread_;
    QObject* context_ = nullptr;
    Avahi::Browser* browser_ = nullptr;
};

} // namespace tavrick
