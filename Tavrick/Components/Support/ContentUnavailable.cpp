/*
 * Stacks a symbol, a title and a description between two equal stretches, which keep the block
 * centred vertically. The constructor leaves the labels empty until setContent() fills them, and
 * the text getters read back from the labels.
 */
#include "Components/Support/ContentUnavailable.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Tone.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrick {

ContentUnavailable::ContentUnavailable(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);
    layout->addStretch(1);
    symbolLabel_ = new QLabel(this);
    symbolLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbolLabel_, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    title_ = new QLabel(this);
    // QLabel's default format guesses, and would render a text that looks like HTML as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(Fonts::title2(QFont::Bold));
    layout->addWidget(title_);
    description_ = new QLabel(this);
    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setFont(Fonts::body());
    setTone(description_, ColorName::secondary);
    layout->addWidget(description_);
    layout->addStretch(1);
}

void ContentUnavailable::setContent(const QString& symbol, const QString& title, const QString& description) {
    // The symbol is drawn again only when it differs from the one last set.
    if (symbol != symbol_) {
        symbol_ = symbol;
        setSymbol(symbolLabel_, symbol, ColorName::secondary, symbolSize);
    }
    title_->setText(title);
    description_->setText(description);
    // A hidden label takes no room in the layout, so without a description the symbol and title
    // are centred alone.
    description_->setVisible(!description.isEmpty());
    // The widget itself carries both texts for assistive technology, so they must change together
    // with the labels.
    setAccessibleName(title);
    setAccessibleDescription(description);
}

QString ContentUnavailable::title() const { return title_->text(); }

QString ContentUnavailable::description() const { return description_->text(); }

} // namespace tavrick
