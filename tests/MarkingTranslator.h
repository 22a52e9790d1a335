#pragma once

#include <QCoreApplication>
#include <QTranslator>

namespace tavrick::test {

// A catalogue that answers every text looked up under one context with the
// text marked "[context] …", and nothing else: a sentence that reaches a
// view in that form was looked up where a translator can supply it.
class MarkingTranslator : public QTranslator {
public:
    explicit MarkingTranslator(QString context) : context_(std::move(context)) {
        QCoreApplication::installTranslator(this);
    }
    ~MarkingTranslator() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override {
        if (context == nullptr || QLatin1String(context) != context_) return {};
        return QStringLiteral("[%1] %2").arg(context_, QString::fromUtf8(sourceText));
    }

private:
    QString context_;
};

} // namespace tavrick::test
