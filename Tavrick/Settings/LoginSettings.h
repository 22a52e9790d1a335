#pragma once

#include "Settings/LoginItem.h"
#include "Settings/SettingsForm.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavrick {

class HelperClient;

// The Open at Login switch: shows the autostart entry as it is on disk,
// writes or removes it, and shows why when that failed.
class LoginToggle : public QWidget {
    Q_OBJECT
public:
    explicit LoginToggle(LoginItem item, QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }
    // Reads the entry again.
    void refresh();

private:
    void change(bool enabled);

    LoginItem item_;
    QCheckBox* box_ = nullptr;
    SettingsForm::WrappedLabel* error_ = nullptr;
};

// The "Privileged Helper" section: the helper's state from systemd, and the
// button that installs (through pkexec) or removes it.
class HelperSection : public FormSection {
    Q_OBJECT
public:
    explicit HelperSection(HelperClient* helper, QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    // The state as the row shows it, beside the button or under it.
    QString stateText() const;
    // The colour that state is drawn in.
    QColor stateColor() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void act();

    QPointer<HelperClient> helper_;
    // The widest a state shows beside the button; a longer one shows on a
    // line of its own.
    static constexpr int stateWidth = 300;
    QString text_;
    SettingsForm::ElidedLabel* state_ = nullptr;
    SettingsForm::WrappedLabel* sentence_ = nullptr;
    QPushButton* button_ = nullptr;
    bool busy_ = false;
};

} // namespace tavrick
