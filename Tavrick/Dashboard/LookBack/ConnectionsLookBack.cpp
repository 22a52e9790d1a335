#include "Dashboard/LookBack/ConnectionsLookBack.h"

#include "Components/Rows/SectionTitle.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "Components/Support/SearchField.h"
#include "Components/Support/SegmentedChoice.h"
#include "Connections/ConnectionSymbols.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Components/Style/Tone.h"
#include "Dashboard/LookBack/ConnectionFlowGrid.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrick {

namespace {

// Holds the map and rounds its corners like a card's: the corners outside
// the rounded shape are painted over in the window's colour, above the map
// and blind to the pointer, so the map's own drawing stays as it is.
class MapFrame final : public QWidget {
public:
    explicit MapFrame(QWidget* parent) : QWidget(parent), corners_(new Corners(this)) {}

    void setMap(QWidget* map) {
        map_ = map;
        map_->setGeometry(rect());
        corners_->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (map_) map_->setGeometry(rect());
        corners_->setGeometry(rect());
    }

private:
    class Corners final : public QWidget {
    public:
        explicit Corners(QWidget* parent) : QWidget(parent) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_TranslucentBackground);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const Appearance appearance = appearanceOf(this);
            QPainterPath outside;
            outside.addRect(QRectF(rect()));
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), DashboardCard::radius, DashboardCard::radius);
            painter.fillPath(outside.subtracted(shape), resolve({ColorName::windowBackground}, appearance));
            painter.setPen(QPen(resolve({ColorName::separator}, appearance), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DashboardCard::radius - 0.5,
                                    DashboardCard::radius - 0.5);
        }
    };

    QWidget* map_ = nullptr;
    Corners* corners_ = nullptr;
};

QToolButton* segment(QWidget* parent, const QString& text, const QString& symbol) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAccessibleName(text);
    // Drawn again when the window turns light or dark.
    setTintedIcon(button, ColorName::secondary,
                  [symbol](const QColor& color) { return ConnectionSymbols::icon(symbol, color); });
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace

ConnectionsLookBack::ConnectionsLookBack(DashboardModel& model, ConnectionMapContext mapContext, QWidget* parent)
    : QWidget(parent), model_(model), mapContext_(std::move(mapContext)) {
    setObjectName(QStringLiteral("connectionsLookBack"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(PageColumn::spacing);

    // The header: the list-or-map choice and the search.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* views = new QWidget(this);
    auto* viewsLayout = new QHBoxLayout(views);
    viewsLayout->setContentsMargins(0, 0, 0, 0);
    viewsLayout->setSpacing(0);
    //: The list-or-map choice of the Connections page looking back (a noun)
    views->setAccessibleName(tr("View"));
    viewGroup_ = new QButtonGroup(this);
    //: Segment of the View choice: the connections as a list
    viewGroup_->addButton(segment(views, tr("List"), QStringLiteral("list.bullet")), 0);
    //: Segment of the View choice: the connections on a map
    viewGroup_->addButton(segment(views, tr("Map"), QStringLiteral("map")), 1);
    for (QAbstractButton* button : viewGroup_->buttons()) viewsLayout->addWidget(button);
    makeSegmentedChoice(*views, *viewGroup_, views->accessibleName());
    connect(viewGroup_, &QButtonGroup::idClicked, this, [this](int id) { model_.setConnectionsMap(id == 1); });
    header->addWidget(views);
    // Escape empties it rather than reach the window, as every search field.
    search_ = new SearchField(this);
    //: Prompt of the search field of the Connections page looking back
    search_->setPlaceholderText(tr("App, host or address"));
    //: Spoken name of the search field of the Connections page looking back
    search_->setAccessibleName(tr("Search"));
    search_->setMaximumWidth(searchWidth);
    connect(search_, &QLineEdit::textChanged, this, &ConnectionsLookBack::refresh);
    header->addWidget(search_, 1);
    header->addStretch(1);
    layout->addLayout(header);

    // The list: a card with the title and count, then the rows or what
    // stands in for them.
    listCard_ = new DashboardCard({}, this);
    title_ = new ComponentWidget<SectionTitle>({}, listCard_);
    empty_ = new QLabel(listCard_);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    empty_->setFont(Fonts::body());
    setTone(empty_, ColorName::secondary);
    grid_ = new ComponentWidget<ConnectionFlowGrid>({}, listCard_);
    listCard_->content()->addWidget(title_);
    listCard_->content()->addWidget(empty_);
    listCard_->content()->addWidget(grid_);
    layout->addWidget(listCard_);

    // The map, made when it is first shown.
    mapFrame_ = new MapFrame(this);
    mapFrame_->setFixedHeight(mapHeight);
    mapFrame_->hide();
    layout->addWidget(mapFrame_);

    connect(&model_, &DashboardModel::connectionsMapChanged, this, &ConnectionsLookBack::followChoice);
    followChoice();
}

void ConnectionsLookBack::setSlice(std::shared_ptr<const HistorySlice> slice) {
    slice_ = std::move(slice);
    refresh();
}

void ConnectionsLookBack::setSearch(const QString& search) {
    search_->setText(search);
}

QString ConnectionsLookBack::search() const {
    return search_->text();
}

bool ConnectionsLookBack::showsMap() const {
    return model_.connectionsMap();
}

void ConnectionsLookBack::followChoice() {
    const bool map = model_.connectionsMap();
    if (QAbstractButton* button = viewGroup_->button(map ? 1 : 0); !button->isChecked()) button->setChecked(true);
    if (map && !map_) {
        // Only the models the flows need: the live traffic and host names are
        // not what a span in the past shows.
        ConnectionMapContext context = mapContext_;
        context.traffic = nullptr;
        context.hostNames = nullptr;
        context.fixedProcesses = nullptr;
        map_ = new ConnectionMapView(std::move(context), mapFrame_);
        static_cast<MapFrame*>(mapFrame_)->setMap(map_);
    }
    listCard_->setVisible(!map);
    mapFrame_->setVisible(map);
    refreshMap();
}

void ConnectionsLookBack::refresh() {
    static const HistorySlice none;
    const HistorySlice& slice = slice_ ? *slice_ : none;
    list_ = ConnectionFlowList::make(slice, search_->text().toStdString(), mapContext_.services);
    title_->setComponent(SectionTitle{list_.title, list_.count});
    empty_->setText(list_.emptyText);
    empty_->setVisible(!list_.emptyText.isEmpty());
    grid_->setComponent(ConnectionFlowGrid{list_.rows});
    grid_->setVisible(!list_.rows.empty());
    grid_->setAccessibleName(list_.title);
    refreshMap();
}

void ConnectionsLookBack::refreshMap() {
    if (!map_ || !model_.connectionsMap()) return;
    static const HistorySlice none;
    const HistorySlice& slice = slice_ ? *slice_ : none;
    const std::string search = search_->text().toStdString();
    map_->setQuery(search);
    map_->setFlows(ConnectionFlowList::filtered(slice.connections, search), slice.end.secondsSince(slice.start),
                   slice.paths);
}

} // namespace tavrick
