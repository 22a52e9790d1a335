#include "Support/LowPriority.h"

#include <QThread>
#include <QThreadPool>

namespace tavrick {

void runAtLowPriority(std::function<void()> work) {
    QThreadPool::globalInstance()->start([work = std::move(work)] {
        QThread* thread = QThread::currentThread();
        const QThread::Priority priority = thread->priority();
        thread->setPriority(QThread::LowPriority);
        work();
        // A pool thread reports the priority it inherited, which cannot be set back as such.
        thread->setPriority(priority == QThread::InheritPriority ? QThread::NormalPriority : priority);
    });
}

} // namespace tavrick
