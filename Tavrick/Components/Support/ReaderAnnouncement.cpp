#include "Components/Support/ReaderAnnouncement.h"

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace tavrick {

namespace {

// The notification a widget tells its announcements with: an element of
// its own, under the widget's, that no list of children holds. It lives
// as long as the widget (its holder, a child of the widget, ends it).
class Notice : public QAccessibleInterface {
public:
    explicit Notice(QWidget* about) : about_(about) {}

    QString said;

    bool isValid() const override { return about_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return about_ ? about_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return about_ ? QAccessible::queryAccessibleInterface(about_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override { return type == QAccessible::Name ? said : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!about_) return {};
        return QRect(about_->mapToGlobal(QPoint(0, 0)), about_->size());
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !about_ || !about_->isVisible();
        state.readOnly = true;
        return state;
    }

private:
    QPointer<QWidget> about_;
};

class NoticeHolder : public QObject {
    Q_OBJECT
public:
    explicit NoticeHolder(QWidget* about)
        : QObject(about), id_(QAccessible::registerAccessibleInterface(new Notice(about))) {}
    ~NoticeHolder() override { QAccessible::deleteAccessibleInterface(id_); }

    Notice* notice() const { return static_cast<Notice*>(QAccessible::accessibleInterface(id_)); }

private:
    QAccessible::Id id_;
};

} // namespace

void announceToReader(QWidget& about, const QString& text) {
    // Without a reader there is nobody to tell, and nothing is kept.
    if (!QAccessible::isActive() || text.isEmpty()) return;
    auto* holder = about.findChild<NoticeHolder*>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder) holder = new NoticeHolder(&about);
    Notice* notice = holder->notice();
    notice->said = text;
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace tavrick

#include "ReaderAnnouncement.moc"
