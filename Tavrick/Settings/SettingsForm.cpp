/*
 * Builds the parts that settings pages are laid out from. A FormPage stacks sections; each
 * FormSection passes its rows, usually made by row() or wholeRow(), to a Card that paints the
 * background and the lines between them. Long text is handled in two ways: WrappedLabel grows in
 * height and pins that height as its minimum, while ElidedLabel stays on one line and cuts what it
 * draws. Fonts are set before wrapped text, because the text is measured as it is set.
 */
#include "Settings/SettingsForm.h"

#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/ChoiceReading.h"
#include "Support/Buses.h"
#include "Support/ShortenedText.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrick {

namespace SettingsForm {

QFont bodyFont() { return Fonts::system(13); }
QFont captionFont() { return Fonts::system(11); }
QFont headerFont() { return Fonts::system(12, QFont::DemiBold); }

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setWrappedText(text);
}

void WrappedLabel::setWrappedText(const QString& text) {
    QLabel::setText(text);
    // A first guess for the window's width, made right at the first layout.
    fitHeight(width() > 50 ? width() : 440);
}

// Asks for the text's width on one line, up to 440: a text 100 wide asks for 102, one 900 wide
// asks for 440 and relies on the height fitted by fitHeight.
QSize WrappedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(text()) + 2, 440), std::max(minimumHeight(), metrics.height())};
}

// A long text may be squeezed to 80 wide and wraps there; one narrower than that keeps its whole
// width.
QSize WrappedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(text()) + 2, 80), std::max(minimumHeight(), metrics.height())};
}

// The real width is known only here, so the height guessed when the text was set is measured
// again.
void WrappedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fitHeight(width());
}

void WrappedLabel::fitHeight(int width) {
    const int height = text().isEmpty() ? 0 : QLabel::heightForWidth(width);
    // Setting the minimum makes the layout run again, which may resize the label and lead back
    // here. Stopping at an unchanged height ends that circle.
    if (height > 0 && height != minimumHeight()) {
        setMinimumHeight(height);
        updateGeometry();
    }
}

WrappedLabel* caption(const QString& text, QWidget* parent) {
    // Made empty and filled last, so that the height is measured in the caption font rather than
    // the default one.
    auto* label = new WrappedLabel({}, parent);
    label->setFont(captionFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWrappedText(text);
    return label;
}

// The sentence is asked again whenever a bus is late or answers, and an empty answer hides the
// label. The connections keep copies of it until the label goes, so what it captures must live as
// long as the label.
WrappedLabel* waitingCaption(std::function<QString()> sentence, QWidget* parent) {
    WrappedLabel* label = caption(QString(), parent);
    const auto show = [label, sentence = std::move(sentence)] {
        const QString text = sentence();
        label->setText(text);
        label->setVisible(!text.isEmpty());
    };
    if (Buses* buses = Buses::instance()) {
        QObject::connect(buses, &Buses::late, label, show);
        QObject::connect(buses, &Buses::answered, label, show);
    }
    // A bus may have been late before the connections were made, so the first state is asked for
    // here rather than awaited.
    show();
    return label;
}

WrappedLabel* title(const QString& text, QWidget* parent) {
    auto* label = new WrappedLabel({}, parent);
    label->setFont(bodyFont());
    label->setWrappedText(text);
    return label;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    // The label itself keeps the whole text, for text() and for screen readers; only the painting
    // shortens it.
    setText(text);
    // Goes by the count of characters, not by whether the text is cut: 41 characters get a
    // tooltip, 40 do not.
    setToolTip(text.size() > 40 ? text : QString());
    updateGeometry();
    update();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Short values stay whole; a long one gives way down to this.
    const QFontMetrics metrics(font());
    // A text 60 wide keeps 62, one 500 wide can be narrowed to 120 before the layout stops taking
    // from it.
    return {std::min(metrics.horizontalAdvance(full_) + 2, 120), metrics.height()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(full_) + 2, 2000), metrics.height()};
}

// Painted here because QLabel would clip a long text without an ellipsis. The cut is worked out at
// each paint, so it follows the width.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    const QString shown = metrics.elidedText(full_, Qt::ElideRight, contentsRect().width());
    if (shown != full_) tellShortenedText(full_, shown);
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine), shown);
}

// The row has no parent yet; adding it to a section gives it one. With a null control it holds
// only the texts.
QWidget* row(const QString& label, QWidget* control, const QString& secondary) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = title(label);
    texts->addWidget(name);
    if (!secondary.isEmpty()) texts->addWidget(caption(secondary));
    // The stretch gives spare width to the texts, so the control stays at the right edge.
    layout->addLayout(texts, 1);
    if (control) {
        layout->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
        // A control is named by its row. A value shown as text is read as
        // what it says ("1.2 MB"), labelled by its row through the buddy:
        // named after the row it would hide its value.
        if (control->accessibleName().isEmpty() && !qobject_cast<QLabel*>(control)) control->setAccessibleName(label);
        name->setBuddy(control);
        // A picker is read with its value too, and tells a new one.
        if (auto* box = qobject_cast<QComboBox*>(control)) readChoiceAloud(*box);
    }
    // The 12 is the top and bottom margins of 6 together: the strut makes the whole row at least
    // rowHeight tall, and wrapped text can still make it taller.
    layout->addStrut(rowHeight - 12);
    return widget;
}

QWidget* wholeRow(QWidget* control) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(12, 6, 12, 6);
    // A push button keeps its own width; a check box or a caption takes the row's.
    const bool button = qobject_cast<QPushButton*>(control) != nullptr;
    // An empty alignment lets the control fill the row, which a caption needs in order to wrap at
    // the row's width.
    layout->addWidget(control, 0, button ? Qt::AlignLeft : Qt::Alignment());
    layout->addStrut(rowHeight - 12);
    return widget;
}

} // namespace SettingsForm

// The rounded card the rows stand on, with a line between two rows.
class FormSection::Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
        layout_->setContentsMargins(0, 2, 0, 2);
        layout_->setSpacing(0);
    }
    void add(QWidget* row) { layout_->addWidget(row); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up at each paint, so a change of appearance needs no more than a repaint.
        const Appearance appearance = appearanceOf(this);
        QPainterPath card;
        // Set in by half a pixel so that the outline, 1 wide, falls on whole pixels and isn't cut
        // off at the widget's edge.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(card, resolve(ThemeColor{ColorName::cardFill}, appearance));
        painter.setPen(QPen(resolve(ThemeColor{ColorName::separator}, appearance), 1));
        painter.drawPath(card);
        const QWidget* previous = nullptr;
        for (int i = 0; i < layout_->count(); ++i) {
            QWidget* row = layout_->itemAt(i)->widget();
            // Hidden rows don't count as neighbours: with the second of three hidden, one line is
            // drawn, at the top of the third. isHidden() asks about the row itself, not whether
            // its window is on screen.
            if (!row || row->isHidden()) continue;
            if (previous) {
                const double y = row->geometry().top() + 0.5;
                painter.drawLine(QPointF(12, y), QPointF(width() - 12, y));
            }
            previous = row;
        }
    }

private:
    QVBoxLayout* layout_;
};

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(SettingsForm::headerFont());
        title->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(title);
        // The group of its rows, named by its header: a screen reader
        // entering a row says which section it is in.
        setAccessibleView(*this, AccessibleView::element(QAccessible::Grouping, header));
    }
    card_ = new Card(this);
    layout->addWidget(card_);
    footer_ = SettingsForm::caption({}, this);
    footer_->setContentsMargins(4, 0, 4, 0);
    // Stays hidden until setFooter gives it text, so a section without a footer leaves no gap
    // under its card.
    footer_->hide();
    layout->addWidget(footer_);
}

void FormSection::addRow(QWidget* row) { card_->add(row); }

void FormSection::setFooter(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

FormPage::FormPage(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(SettingsForm::margin, SettingsForm::margin, SettingsForm::margin,
                                SettingsForm::margin);
    column_->setSpacing(18);
}

void FormPage::addSection(QWidget* section) { column_->addWidget(section); }

// Call it after the last section: it takes the height left over and keeps the sections at the top.
// A section added later would be pushed to the bottom.
void FormPage::addStretch() { column_->addStretch(1); }

} // namespace tavrick
