#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrick {

class WatchedMacs;

// The sheet that takes a watched machine's new pairing code: a sentence
// that says where the code is shown, the code's field, Cancel and Connect.
// Connect is enabled only while the field reads as a pairing code; chosen,
// it hands the typed code to `save`, which keeps it in the keyring and
// connects again. The sheet says "Saving…" until the keyring answers, and
// when it does not take the code the sheet stays open and says so.
class RemoteCodeSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;
    // Whether the keyring kept the code.
    using Done = std::function<void(bool stored)>;
    // Stores the typed code for the machine and connects once it is kept;
    // `done` runs once, when the keyring has answered.
    using Save = std::function<void(const std::string& typed, Done done)>;

    RemoteCodeSheet(const QString& macName, Save save, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The sentence shown after a failed save; empty before.
    QString problem() const;
    bool isSaving() const { return saving_; }

    // The sentence above the field.
    static QString prompt(const QString& macName);
    // Whether Connect can be chosen with this text in the field.
    static bool accepts(const QString& typed);
    // The sentence of a code the keyring did not take.
    static QString keyringRefused();
    // Saving through the watched machines' list, to the machine `id`.
    static Save savesTo(WatchedMacs* watched, std::string id);

public slots:
    // Closes, unless the keyring is still being asked.
    void reject() override;

private:
    void connectNow();
    void setSaving(bool saving);

    Save save_;
    bool saving_ = false;
    QLineEdit* field_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tavrick
