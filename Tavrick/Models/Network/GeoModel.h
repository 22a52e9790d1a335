#pragma once

#include "NetworkDiagnostics/GeoDatabase.h"
#include "NetworkDiagnostics/GeoLocation.h"
#include "Support/Clock.h"
#include "Support/Date.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavrick {

// Places internet addresses on the globe for the connections map: owns the
// IP-geolocation database file in the data folder, maps it, answers look-ups
// through a cache (not-found answers included), downloads it on request and
// again once the file on disk is more than 35 days old. Main thread only;
// every change signal fires only when the value really differs.
class GeoModel final : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { failed, absent, downloading, ready };
        Kind kind = Kind::absent;
        // For `failed`: the sentence shown to the user.
        std::string message;

        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static State absent() { return {Kind::absent, {}}; }
        static State downloading() { return {Kind::downloading, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        bool operator==(const State&) const = default;
    };

    static constexpr double refreshAge = 3'024'000; // seconds: 35 days
    static constexpr std::size_t cacheLimit = 20'000;

    // Fetches the database into `to`, replacing it only once it checked out.
    using Download = std::function<QCoro::Task<void>(std::filesystem::path to, Date now)>;

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // The application's data folder when empty.
        std::filesystem::path dataFolder;
        // GeoDatabase::download when empty.
        Download download;
    };

    // Loads the file when there is one.
    explicit GeoModel(Environment environment, QObject* parent = nullptr);
    ~GeoModel() override;

    const State& state() const { return state_; }
    const std::optional<Date>& built() const { return built_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool hasDatabase() const { return database_.has_value(); }
    std::size_t cacheSize() const { return cache_.size(); }
    const std::filesystem::path& path() const { return path_; }

    // The place of an address, or nothing; nothing at all (and nothing
    // cached) while no database is loaded.
    std::optional<GeoLocation> location(const std::string& address);

    // Starts a download unless one runs; returns at once.
    void download();
    // Downloads again when the loaded file is more than 35 days old.
    void refreshIfStale();

    // The provider's web site, for the credit line.
    static QUrl attributionURL();
    // "60 MB" in the current locale.
    static QString downloadSize();

signals:
    void stateChanged();
    void builtChanged();
    void isRefreshingChanged();
    // A download ended, well or not (tests wait on it).
    void downloadFinished();

private:
    // Loads the file; true when a database is now loaded from it.
    bool load();
    QCoro::Task<void> downloadTask();
    void setState(State state);
    void setBuilt(std::optional<Date> built);
    void setRefreshing(bool refreshing);

    Environment environment_;
    std::filesystem::path path_;
    State state_;
    std::optional<Date> built_;
    bool isRefreshing_ = false;
    std::optional<GeoDatabase> database_;
    std::unordered_map<std::string, std::optional<GeoLocation>> cache_;
};

} // namespace tavrick
