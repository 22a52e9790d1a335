#pragma once

#include "Settings/AddMacDialog.h"
#include "Settings/SettingsContext.h"
#include "Settings/SettingsForm.h"

#include <QPointer>

#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tavrick {


class WatchedMacLink;

// A symbol before a sentence that wraps: the model's problem.
class NoticeView : public QWidget {
public:
    explicit NoticeView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A watched machine's row: its dot, its name, its state and its menu.
class WatchedMacRow : public QWidget {
    Q_OBJECT
public:
    WatchedMacRow(WatchedMacLink& mac, QWidget* parent = nullptr);
    QString stateText() const;
    QToolButton* menuButton() const { return menu_; }
    const std::string& id() const { return id_; }

signals:
    void enterNewCode(const std::string& id);
    void connectAgain(const std::string& id);
    void stopWatching(const std::string& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showStatus();

    QPointer<WatchedMacLink> mac_;
    std::string id_;
    SettingsForm::ElidedLabel* name_ = nullptr;
    SettingsForm::ElidedLabel* state_ = nullptr;
    QToolButton* menu_ = nullptr;
};

// The Other Computers tab: sharing this machine (its switch, code, addresses,
// watchers, problem and a new code) and the machines it watches.
class OtherMacsTab : public FormPage {
    Q_OBJECT
public:
    explicit OtherMacsTab(const SettingsContext& context, QWidget* parent = nullptr);

    QCheckBox* sharingSwitch() const { return switch_; }
    // What of sharing and watching waits for a bus that has not answered;
    // hidden while none is late.
    QLabel* waitingForBuses() const { return waiting_; }
    QToolButton* copyButton() const { return copy_; }
    QPushButton* newCodeButton() const { return newCode_; }
    QPushButton* addButton() const { return add_; }
    // The code, "–", or what the keychain is waited for.
    QString codeText() const;
    QString addressText() const;
    QString watchersText() const;
    QString problemText() const;
    std::map<std::string, WatchedMacRow*> rows() const { return rows_; }
    AddMacDialog* addDialog() const { return adding_; }

    // Copies the code, marked as a secret for clipboard managers.
    void copyCode();
    // Opens the Add a Computer dialog.
    void openAddDialog();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSharing();
    void showAddresses();
    void showWatched();
    void confirmNewCode();

    SettingsContext context_;
    QCheckBox* switch_ = nullptr;
    QLabel* waiting_ = nullptr;
    QWidget* codeRow_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* codeWait_ = nullptr;
    QToolButton* copy_ = nullptr;
    QWidget* addressRow_ = nullptr;
    QLabel* address_ = nullptr;
    QWidget* watchersRow_ = nullptr;
    SettingsForm::ElidedLabel* watchers_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    NoticeView* notice_ = nullptr;
    QWidget* newCodeRow_ = nullptr;
    QPushButton* newCode_ = nullptr;
    QWidget* watchedList_ = nullptr;
    QVBoxLayout* watchedLayout_ = nullptr;
    QPushButton* add_ = nullptr;
    std::map<std::string, WatchedMacRow*> rows_;
    QPointer<AddMacDialog> adding_;
};

} // namespace tavrick
