#pragma once

#include "Settings/SettingsForm.h"

#include <QPointer>
#include <QThreadPool>

#include <cstdint>
#include <optional>

class QComboBox;
class QPushButton;

namespace tavrick {

class Monitor;
class SettingsStore;

// The "History" section: how many days the archive keeps (pruned at once
// when the stored value changes while the section is shown), its size on
// disk, and erasing it after a confirmation.
class HistorySection : public FormSection {
    Q_OBJECT
public:
    HistorySection(SettingsStore& settings, Monitor* monitor, QWidget* parent = nullptr);
    // Waits for the measuring and pruning still running.
    ~HistorySection() override;

    QComboBox* days() const { return days_; }
    QPushButton* deleteButton() const { return delete_; }
    QString onDiskText() const;
    // Waits for every background job and lands its result (tests).
    void waitForJobs();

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
    // Measuring and pruning run off the main thread, in this section's own
    // pool, so that the section never goes before they end.
    QThreadPool jobs_;
};

} // namespace tavrick
