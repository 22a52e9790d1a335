#pragma once

#include "Components/Rows/FixedRows.h"
#include "Components/Support/AccessibleView.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/HistorySlice.h"
#include "Support/Date.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The apps that used the most of one kind over a span: the live last
// `since` seconds from the minutes recorded, or a looked-back slice.
struct CulpritTotalsModel {
    struct Row {
        std::string name;
        std::optional<std::string> path;
        QString value;
        bool operator==(const Row&) const = default;
    };

    QString title;
    // How much of the span the live list covers; never for a look-back.
    std::optional<QString> trailing;
    std::vector<Row> rows;
    QString emptyText;
    FixedRows plan;

    static constexpr double spacing = 5;

    // From `reference` (the latest reading's date, else now) back `since` s.
    static CulpritTotalsModel live(CulpritKind kind, double since, int count, const CulpritHistory& culprits,
                                   Date reference);
    static CulpritTotalsModel lookBack(CulpritKind kind, int count, const HistorySlice& slice);

    // A list named by the title and the span covered, a row per app shown
    // ("name, total"), and the empty text when it stands in for them.
    AccessibleView accessibleView() const;

    // "Most CPU, on average", "Most memory", ...
    static QString listTitle(CulpritKind kind);
    // "last 2 hours", "last hour", "last 30 min"; nothing for no minutes.
    static std::optional<QString> spanLabel(std::int64_t minutes);
};

} // namespace tavrick
