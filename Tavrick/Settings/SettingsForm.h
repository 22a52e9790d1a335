#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tavrick {

// The pieces of the settings window's grouped forms: sections with a header,
// rows on a rounded card with lines between them, and captions.
namespace SettingsForm {

inline constexpr int width = 520;
inline constexpr int margin = 20;
inline constexpr int rowHeight = 34;

QFont bodyFont();
QFont captionFont();
QFont headerFont();

// Plain text wrapping onto as many lines as its width needs. Its height is
// kept as its minimum, so every layout above it makes room for all of it.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setWrappedText(const QString& text);
    // Hides QLabel's: a new text measures its height again.
    void setText(const QString& text) { setWrappedText(text); }
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight(int width);
};

// A caption: small, secondary, wrapping to its full height. Plain text.
WrappedLabel* caption(const QString& text, QWidget* parent = nullptr);
// A caption telling, while a bus is late, what waits for it: `sentence` is
// asked again each time a bus turns late or answers; hidden while empty.
WrappedLabel* waitingCaption(std::function<QString()> sentence, QWidget* parent = nullptr);
// A row's title: the body font, wrapping.
WrappedLabel* title(const QString& text, QWidget* parent = nullptr);
// A label that draws plain text on one line, elided at its end to its width.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
};

// A label and a control on one row; an optional secondary line under the
// label.
QWidget* row(const QString& label, QWidget* control, const QString& secondary = {});
// The row of a control that names itself (a check box, a button).
QWidget* wholeRow(QWidget* control);

} // namespace SettingsForm

// One section: a header, a card of rows, a caption under it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);
    // The rows are drawn on the card in the order added; hidden rows take no room.
    void addRow(QWidget* row);
    void setFooter(const QString& text);
    SettingsForm::WrappedLabel* footer() const { return footer_; }

private:
    class Card;
    Card* card_ = nullptr;
    SettingsForm::WrappedLabel* footer_ = nullptr;
};

// A tab's page: sections in a column, scrolling when taller than the screen allows.
class FormPage : public QWidget {
    Q_OBJECT
public:
    explicit FormPage(QWidget* parent = nullptr);
    void addSection(QWidget* section);
    void addStretch();
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_ = nullptr;
};

} // namespace tavrick
