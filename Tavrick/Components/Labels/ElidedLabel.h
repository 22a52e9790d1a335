#pragma once

#include <QLabel>

namespace tavrick {

// A one-line label of plain text that shortens itself with an ellipsis to the
// width it is given, and tells the whole text in its tooltip when shortened.
// For text from outside (names of apps, hosts, volumes) as much as our own.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
};

} // namespace tavrick
