#pragma once

#include "Settings/RemoteSettingsModel.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavrick {

class NoticeView;
class WatchedMacs;
namespace SettingsForm {
class WrappedLabel;
}

// Add a Computer: a machine found nearby (browsed over Avahi only while the
// dialog is open) or a typed address, and the code that machine shows;
// "Watch" stores the code in the keyring, then saves the machine and
// connects. The dialog says "Saving…" until the keyring answers; when it
// does not take the code the dialog stays open and says so.
class AddMacDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddMacDialog(WatchedMacs* watched, QWidget* parent = nullptr);
    ~AddMacDialog() override;

    const RemoteSettingsModel::AddMacForm& form() const { return form_; }
    QLineEdit* address() const { return address_; }
    QLineEdit* code() const { return code_; }
    QPushButton* watchButton() const { return watch_; }
    QLabel* foundFooter() const;
    QPushButton* cancelButton() const { return cancel_; }
    QButtonGroup* choices() const { return choices_; }
    bool isSaving() const { return saving_; }
    // The keyring's refusal after a failed save; empty before.
    QString problem() const;
    // Chooses an option: a found name, or the address (`byAddressTag`).
    void choose(const std::string& option);
    // Carries the form out (the Watch button).
    void watch();

public slots:
    // Closes, unless the keyring is still being asked.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showFound();
    void showForm();
    void startBrowsing();
    void stopBrowsing();
    void setSaving(bool saving);

    QPointer<WatchedMacs> watched_;
    RemoteSettingsModel::AddMacForm form_;
    // The options shown, in the order of their buttons' ids.
    std::vector<std::string> options_;
    QVBoxLayout* optionsLayout_ = nullptr;
    QButtonGroup* choices_ = nullptr;
    QLineEdit* address_ = nullptr;
    SettingsForm::WrappedLabel* foundFooter_ = nullptr;
    QLineEdit* code_ = nullptr;
    QWidget* problemRow_ = nullptr;
    NoticeView* problem_ = nullptr;
    QPushButton* watch_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool browsing_ = false;
    bool saving_ = false;
};

} // namespace tavrick
