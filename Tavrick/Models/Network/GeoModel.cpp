#include "Models/Network/GeoModel.h"

#include "Support/DataFolders.h"
#include "Support/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <sys/stat.h>

#include <cerrno>

#include <exception>
#include <system_error>

namespace tavrick {

namespace {

// A file error of the download in the user's words: the system's message
// names a path and stays in English.
std::string fileErrorSentence(const std::error_code& error) {
    const std::error_condition condition = error.default_error_condition();
    if (condition == std::errc::no_space_on_device || condition.value() == EDQUOT)
        //: Why the IP-location database download failed: the disk is full
        return QCoreApplication::translate("GeoModel", "There is no room on the disk for the database.").toStdString();
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted ||
        condition == std::errc::read_only_file_system)
        //: Why the IP-location database download failed: its folder can't be written to
        return QCoreApplication::translate("GeoModel", "Tavrick may not write the database into its folder.")
            .toStdString();
    //: Why the IP-location database download failed: another error of the disk
    return QCoreApplication::translate("GeoModel", "The database could not be saved on the disk.").toStdString();
}

} // namespace

GeoModel::GeoModel(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (environment_.dataFolder.empty()) environment_.dataFolder = applicationDataFolder();
    if (!environment_.download)
        environment_.download = [](std::filesystem::path to, Date now) { return GeoDatabase::download(std::move(to), now); };
    path_ = environment_.dataFolder / GeoDatabase::fileName;
    load();
}

GeoModel::~GeoModel() = default;

QUrl GeoModel::attributionURL() {
    static const QUrl url(QStringLiteral("https://db-ip.com"));
    return url;
}

QString GeoModel::downloadSize() {
    //: The size of the IP-location database download, shown in the prompt to fetch it. %1 is a whole number.
    return QCoreApplication::translate("GeoModel", "%1 MB").arg(QLocale().toString(60));
}

bool GeoModel::load() {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) return false;
    try {
        // Mapped, never copied.
        GeoDatabase database(path_);
        setBuilt(database.metadata().built);
        database_ = std::move(database);
        cache_.clear();
        setState(State::ready());
        return true;
    } catch (const std::exception& failure) {
        // An unreadable or foreign file leaves everything as it was.
        explainMissing(logGeo(), path_.string(), failure.what());
        return false;
    }
}

std::optional<GeoLocation> GeoModel::location(const std::string& address) {
    if (!database_) return std::nullopt;
    if (auto found = cache_.find(address); found != cache_.end()) return found->second;
    std::optional<GeoLocation> answer = database_->location(address);
    if (cache_.size() > cacheLimit) cache_.clear();
    cache_.emplace(address, answer);
    return answer;
}

void GeoModel::download() {
    if (state_.kind == State::Kind::downloading || isRefreshing_) return;
    if (database_) setRefreshing(true);
    else setState(State::downloading());
    downloadTask();
}

QCoro::Task<void> GeoModel::downloadTask() {
    QPointer<GeoModel> self(this);
    std::optional<std::string> failure;
    try {
        co_await environment_.download(path_, environment_.clock->now());
    } catch (const GeoDatabase::DownloadError& error) {
        failure = error.errorDescription();
    } catch (const std::filesystem::filesystem_error& error) {
        qCCritical(logGeo, "IP location database: %s", error.what());
        failure = fileErrorSentence(error.code());
    } catch (const GeoDatabase::NetworkError& error) {
        // The system's message is in English and speaks of sockets and hosts.
        qCCritical(logGeo, "IP location database: %s", error.what());
        //: Why the IP-location database download failed: DB-IP could not be reached
        failure = QCoreApplication::translate("GeoModel", "DB-IP could not be reached. Check this computer's "
                                                          "connection to the internet, then try again.")
                      .toStdString();
    } catch (const std::exception& error) {
        qCCritical(logGeo, "IP location database: %s", error.what());
        //: Why the IP-location database download failed, when nothing says more
        failure = QCoreApplication::translate("GeoModel", "The download failed.").toStdString();
    } catch (...) {
        //: Why the IP-location database download failed, when nothing says more
        failure = QCoreApplication::translate("GeoModel", "The download failed.").toStdString();
    }
    if (!self) co_return;
    if (!failure) {
        qCInfo(logGeo, "IP location database downloaded");
        if (!load() && !database_) {
            // Checked by the download, yet it would not open here: say so
            // rather than stay "downloading" for the rest of the run.
            setState(State::failed(GeoDatabase::DownloadError(GeoDatabase::DownloadError::Kind::notACityDatabase)
                                       .errorDescription()));
        }
    } else {
        qCCritical(logGeo, "IP location database: %s", failure->c_str());
        if (!database_) setState(State::failed(*failure));
    }
    setRefreshing(false);
    emit downloadFinished();
}

void GeoModel::refreshIfStale() {
    if (!database_) return;
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return;
    const Date modified =
        Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    if (environment_.clock->now().secondsSince(modified) > refreshAge) download();
}

void GeoModel::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

void GeoModel::setBuilt(std::optional<Date> built) {
    if (built == built_) return;
    built_ = built;
    emit builtChanged();
}

void GeoModel::setRefreshing(bool refreshing) {
    if (refreshing == isRefreshing_) return;
    isRefreshing_ = refreshing;
    emit isRefreshingChanged();
}

} // namespace tavrick
