#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tavrick {

// What stands in place of content that cannot be shown: a large symbol,
// a title in a bold large font and a sentence under it in the secondary
// colour, centred in the space it is given. The texts are plain text.
class ContentUnavailable : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolSize = 40;

    explicit ContentUnavailable(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& title, const QString& description);
    QString title() const;
    QString description() const;
    QString symbol() const { return symbol_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }

private:
    QString symbol_;
    QLabel* symbolLabel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

} // namespace tavrick
