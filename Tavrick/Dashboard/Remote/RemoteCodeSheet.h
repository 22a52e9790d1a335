#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrick {

// The sheet that takes a watched machine's new pairing code: a sentence
// that says where the code is shown, the code's field, Cancel and Connect.
// Connect is enabled only while the field reads as a pairing code; chosen,
// it hands the typed code to `save`, which keeps it in the keyring and
// connects again. When the keyring does not take it the sheet stays open
// and says so.
class RemoteCodeSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;
    // Stores the typed code for the machine and connects; false when the
    // keyring did not take it.
    using Save = std::function<bool(const std::string& typed)>;

    RemoteCodeSheet(const QString& macName, Save save, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The sentence shown after a failed save; empty before.
    QString problem() const;

    // The sentence above the field.
    static QString prompt(const QString& macName);
    // Whether Connect can be chosen with this text in the field.
    static bool accepts(const QString& typed);

private:
    void connectNow();

    Save save_;
    QLineEdit* field_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tavrick
