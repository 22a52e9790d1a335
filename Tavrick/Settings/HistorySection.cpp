/*
 * Lets the user choose how long the history is kept, shows its size on disk and erases it. Showing
 * the section, changing the stored days while it is visible, and erasing all lead to a new
 * measurement. Slow work runs in a low-priority job that holds the archive, and its result returns
 * through a queued call on the application object. The count of running jobs goes up when a job
 * starts and down when its result lands.
 */
#include "Settings/HistorySection.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"
#include "Settings/GeneralSettingsModel.h"
#include "Support/LowPriority.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tavrick {

// The store must outlive the section. The monitor may be null: the days can still be chosen, but
// nothing is pruned, measured or erased.
HistorySection::HistorySection(SettingsStore& settings, Monitor* monitor, QWidget* parent)
    //: A section of Settings ▸ General
    : FormSection(QCoreApplication::translate("HistorySettings", "History"), parent), settings_(settings),
      monitor_(monitor) {
    days_ = new QComboBox;
    for (const auto& choice : GeneralSettingsModel::historyChoices()) days_->addItem(choice.title);
    //: A picker of Settings ▸ General: how long the history is kept
    addRow(SettingsForm::row(QCoreApplication::translate("HistorySettings", "Keep the history for"), days_));
    onDisk_ = new SettingsForm::ElidedLabel(QStringLiteral("–"));
    onDisk_->setFont(SettingsForm::bodyFont());
    onDisk_->setForegroundRole(QPalette::PlaceholderText);
    onDisk_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    //: The row of Settings ▸ General that shows the history's size on disk
    addRow(SettingsForm::row(QCoreApplication::translate("HistorySettings", "On disk"), onDisk_));
    //: Under the history's rows in Settings ▸ General
    addRow(SettingsForm::wholeRow(SettingsForm::caption(QCoreApplication::translate(
        "HistorySettings", "Every minute of every chart, the busiest apps behind it and what happened, kept on "
                           "this computer only. About 0.1 MB a day."))));
    //: The button that erases the whole history, after a confirmation
    delete_ = new QPushButton(QCoreApplication::translate("HistorySettings", "Delete History…"));
    delete_->setAccessibleName(delete_->text());
    auto* deleteRow = SettingsForm::wholeRow(delete_);
    addRow(deleteRow);
    showDays();
    // Only stores the days, so row 1 writes 30. Pruning follows from the observer below, whoever
    // changed the key.
    connect(days_, &QComboBox::activated, this, [this](int index) {
        const auto choices = GeneralSettingsModel::historyChoices();
        if (index >= 0 && static_cast<std::size_t>(index) < choices.size())
            settings_.setInteger(SettingsKeys::historyDays, choices[static_cast<std::size_t>(index)].days);
    });
    settings_.observe(SettingsKeys::historyDays, this, [this] { daysChanged(); });
    connect(delete_, &QPushButton::clicked, this, &HistorySection::confirmDelete);
}

QString HistorySection::onDiskText() const { return onDisk_->fullText(); }

// A stored number that matches no choice, such as 60, clears the picker and is left as it is in
// the store.
void HistorySection::showDays() {
    const QSignalBlocker block(days_);
    const auto index = GeneralSettingsModel::historyIndex(settings_);
    days_->setCurrentIndex(index ? static_cast<int>(*index) : -1);
}

// Measures on every show, since the size may have changed while the section was hidden.
void HistorySection::showEvent(QShowEvent* event) {
    FormSection::showEvent(event);
    showDays();
    measure();
}

void HistorySection::daysChanged() {
    showDays();
    // While the section is hidden, a change updates the picker but starts no prune from here.
    if (!isVisible() || !monitor_ || !monitor_->archive()) return;
    // The days and the time are read before the job starts, so the background work never touches
    // the store.
    const std::int64_t keep = GeneralSettingsModel::historyDays(settings_);
    const Date now = Date::now();
    ++running_;
    // The job carries self along but doesn't look at it; only the queued call does.
    runAtLowPriority([archive = monitor_->archive(), keep, now, self = QPointer<HistorySection>(this)] {
        archive->prune(keep, now);
        // Posted to the application object because the section may be gone by then. The check of
        // self then runs on the main thread, where widgets are destroyed, so the section can't
        // vanish between the check and its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self) return;
                // measure raises the count again within the same call, from 1 to 0 and back to 1,
                // so jobsRunning doesn't rest at zero between a prune and its measurement.
                --self->running_;
                self->measure();
            },
            Qt::QueuedConnection);
    });
}

void HistorySection::measure() {
    if (!monitor_ || !monitor_->archive()) return;
    ++running_;
    runAtLowPriority([archive = monitor_->archive(), self = QPointer<HistorySection>(this)] {
        const std::int64_t bytes = archive->bytesUsed();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bytes] {
                if (!self) return;
                // Lowered before measured is emitted, so a slot that reads jobsRunning no longer
                // counts this job.
                --self->running_;
                self->bytes_ = bytes;
                self->onDisk_->setFullText(GeneralSettingsModel::onDiskText(bytes));
                emit self->measured();
            },
            Qt::QueuedConnection);
    });
}

void HistorySection::confirmDelete() {
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    //: The title of the confirmation that erases the history
    box->setText(QCoreApplication::translate("HistorySettings", "Delete Tavrick's history?"));
    //: The message of the confirmation that erases the history
    box->setInformativeText(QCoreApplication::translate("HistorySettings", "Every chart starts again from now."));
    //: The confirmation's button that erases the history
    QPushButton* erase = box->addButton(QCoreApplication::translate("HistorySettings", "Delete History"),
                                        QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Pressing Enter cancels; erasing takes a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    QPointer<HistorySection> self(this);
    // open returns at once, so the answer arrives here. Cancel and Escape simply don't match the
    // erase button.
    connect(box, &QMessageBox::buttonClicked, this, [self, erase](QAbstractButton* clicked) {
        if (self && clicked == erase) self->eraseHistory();
    });
    box->open();
}

// Asks nothing itself: the question belongs to confirmDelete, so a direct call erases at once.
void HistorySection::eraseHistory() {
    if (!monitor_) return;
    monitor_->eraseHistory();
    measure();
}

} // namespace tavrick
