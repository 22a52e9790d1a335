#include "Components/Support/ChoiceReading.h"

#include "Components/Support/ReaderAnnouncement.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QVariant>

#include <mutex>

namespace tavrick {

namespace {

constexpr const char* readsValue = "tavrickReadsChoice";

// A picker read by its value: its name is the one given to it (its value
// when it has none), its value and its text what it shows.
class ChoiceElement : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceElement(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        switch (type) {
        case QAccessible::Name: {
            const QString name = box()->accessibleName();
            return name.isEmpty() ? box()->currentText() : name;
        }
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(type);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view() && box()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    // The popup is a window of its own, read when it opens.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The text: what the picker shows, read only.
    QString text(int startOffset, int endOffset) const override {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        (void)offset;
        return {};
    }

private:
    QString shown() const { return box()->currentText(); }
};

QAccessibleInterface* makeChoice(const QString&, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (!box || !box->property(readsValue).toBool() || box->isEditable()) return nullptr;
    return new ChoiceElement(box);
}

} // namespace

void readChoiceAloud(QComboBox& box) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&makeChoice); });
    if (box.property(readsValue).toBool()) return;
    box.setProperty(readsValue, true);
    // An element Qt made before (a name given while the picker was built)
    // reads the old way: it is made again.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&box);
        made && !dynamic_cast<ChoiceElement*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // A value changed from the keyboard on the closed picker (Up, Down, a
    // letter) is told; one chosen in the open popup was read there, and the
    // picker is read again when the popup gives the keyboard back.
    QObject::connect(&box, &QComboBox::currentIndexChanged, &box, [&box] {
        if (!box.hasFocus() || (box.view() && box.view()->isVisible())) return;
        announceToReader(box, box.currentText());
    });
}

} // namespace tavrick
