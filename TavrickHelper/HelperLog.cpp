/*
 * Sends the helper's lines to Qt's logging category `logHelper`, as info or critical, through one
 * object made on first use and shared by all callers.
 */
#include "HelperLog.h"

#include "Support/Log.h"

#include <QString>

namespace tavrick {

namespace {

class QtHelperLog final : public HelperLog {
public:
    void info(const std::string& line) override { qCInfo(logHelper).noquote() << QString::fromStdString(line); }
    void error(const std::string& line) override { qCCritical(logHelper).noquote() << QString::fromStdString(line); }
};

} // namespace

std::shared_ptr<HelperLog> HelperLog::system() {
    static const auto log = std::make_shared<QtHelperLog>();
    return log;
}

} // namespace tavrick
