#pragma once

#include "Settings/SettingsForm.h"

#include <QPointer>

#include <cstdint>
#include <optional>

class QComboBox;
class QPushButton;

namespace tavrick {

class Monitor;
class SettingsStore;

// The "History" section: how many days the archive keeps (pruned at once
// when the stored value changes while the section is shown), its size on
// disk, and erasing it after a confirmation. Pruning and measuring run in
// the background and hold the archive while they run: the section goes at
// once, and their results land only while it is there.
class HistorySection : public FormSection {
    Q_OBJECT
public:
    HistorySection(SettingsStore& settings, Monitor* monitor, QWidget* parent = nullptr);

    QComboBox* days() const { return days_; }
    QPushButton* deleteButton() const { return delete_; }
    QString onDiskText() const;
    // Prunes and measurements started whose results have not landed.
    int jobsRunning() const { return running_; }

    // Erases the history and measures again (the confirmed action).
    void eraseHistory();

signals:
    void measured();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDays();
    void daysChanged();
    void measure();
    void confirmDelete();

    SettingsStore& settings_;
    QPointer<Monitor> monitor_;
    QComboBox* days_ = nullptr;
    SettingsForm::ElidedLabel* onDisk_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::optional<std::int64_t> bytes_;
    int running_ = 0;
};

} // namespace tavrick
