#include "Components/Culprits/CulpritTotalsModel.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Support/Text.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

class CulpritTexts {
    Q_DECLARE_TR_FUNCTIONS(CulpritTexts)
};

// `seconds`: the span the totals are of.
CulpritTotalsModel rowsOf(CulpritKind kind, int count, const std::vector<Culprit>& culprits,
                          const std::map<std::string, std::string>& paths, double seconds) {
    CulpritTotalsModel model;
    model.title = CulpritTotalsModel::listTitle(kind);
    const std::size_t shown = std::min(culprits.size(), static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < shown; ++i) {
        CulpritTotalsModel::Row row;
        const std::string& name = culprits[i].name;
        if (auto found = paths.find(name); found != paths.end()) row.path = found->second;
        // A name the app gave itself: shown without what would break or turn the line.
        row.name = printable(name, outsideTextLimit);
        row.value = formatCulpritTotal(kind, culprits[i].value, seconds);
        model.rows.push_back(std::move(row));
    }
    model.plan = FixedRows::plan(static_cast<long long>(culprits.size()), count);
    return model;
}

} // namespace

QString CulpritTotalsModel::listTitle(CulpritKind kind) {
    switch (kind) {
    case CulpritKind::cpu:
        //: Title of the list of the apps that used the most CPU over a span, as an average
        return CulpritTexts::tr("Most CPU, on average");
    case CulpritKind::memory:
        //: Title of the list of the apps that used the most memory over a span, at their peak
        return CulpritTexts::tr("Most memory");
    case CulpritKind::energy:
        //: Title of the list of the apps that used the most energy over a span
        return CulpritTexts::tr("Most energy");
    case CulpritKind::disk:
        //: Title of the list of the apps that read and wrote the most over a span
        return CulpritTexts::tr("Most disk reads and writes");
    case CulpritKind::network:
        break;
    }
    //: Title of the list of the apps that received and sent the most over a span
    return CulpritTexts::tr("Most traffic");
}

std::optional<QString> CulpritTotalsModel::spanLabel(std::int64_t minutes) {
    if (minutes <= 0) return std::nullopt;
    if (minutes >= 120)
        //: How much time a list of the busiest apps covers, in whole hours ("last 2 hours")
        return CulpritTexts::tr("last %n hours", nullptr, static_cast<int>(std::min<std::int64_t>(minutes / 60, 1'000'000)));
    if (minutes < 60)
        //: How much time a list of the busiest apps covers, in minutes ("last 30 min")
        return CulpritTexts::tr("last %n min", nullptr, static_cast<int>(minutes));
    //: How much time a list of the busiest apps covers: one to two hours
    return CulpritTexts::tr("last hour");
}

CulpritTotalsModel CulpritTotalsModel::live(CulpritKind kind, double since, int count, const CulpritHistory& culprits,
                                            Date reference) {
    const double back = std::isfinite(since) ? since : 0;
    const CulpritHistory::Totals totals = culprits.totals(kind, reference.adding(-back));
    CulpritTotalsModel model = rowsOf(kind, count, totals.culprits, culprits.paths(), back);
    model.trailing = spanLabel(totals.minutes);
    //: In place of the live list of the busiest apps before the first minute is recorded
    model.emptyText = CulpritTexts::tr("Noted every minute: the first list comes shortly");
    return model;
}

CulpritTotalsModel CulpritTotalsModel::lookBack(CulpritKind kind, int count, const HistorySlice& slice) {
    const HistorySlice::Totals totals = slice.totals(kind);
    CulpritTotalsModel model = rowsOf(kind, count, totals.culprits, slice.paths, slice.end.secondsSince(slice.start));
    //: In place of the list of the busiest apps of a looked-back span that recorded none
    model.emptyText = CulpritTexts::tr("None were recorded then");
    return model;
}

AccessibleView CulpritTotalsModel::accessibleView() const {
    QStringList items;
    for (int i = 0; i < plan.rows; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        items << joinedForReading({QString::fromStdString(row.name), row.value});
    }
    return AccessibleView::listOr(joinedForReading({title, trailing.value_or(QString())}), items,
                                  plan.showsEmpty ? emptyText : QString());
}

} // namespace tavrick
