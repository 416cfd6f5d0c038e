#include "platform/Log.h"

#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {
QMutex& mutex() {
    static QMutex m;
    return m;
}
Log::Sink& sink() {
    static Log::Sink s;
    return s;
}

// One call is one line: a value with a line break (a lesson title, a service's message) must
// not split it, nor forge a line of its own. Breaks are written as escapes.
QString oneLine(const QString& text) {
    static const QString breaks = QStringLiteral("\n\r\v\f\u0085\u2028\u2029");
    static const QStringList escapes{QStringLiteral("\\n"),     QStringLiteral("\\r"),
                                     QStringLiteral("\\v"),     QStringLiteral("\\f"),
                                     QStringLiteral("\\u0085"), QStringLiteral("\\u2028"),
                                     QStringLiteral("\\u2029")};
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return breaks.contains(c); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const qsizetype k = breaks.indexOf(c);
        if (k < 0)
            out += c;
        else
            out += escapes.at(k);
    }
    return out;
}
} // namespace

namespace Log {

void raw(const QString& message) {
    const QString text = oneLine(message);
    QMutexLocker lock(&mutex());
    if (sink()) {
        sink()(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void line(const QString& emoji, const QString& type, const QString& message) {
    // Messages carry outside values (names, service messages): a huge one is cut, so one
    // line stays one readable line.
    constexpr qsizetype kMaxMessageChars = 1000;
    QString text = message;
    if (text.size() > kMaxMessageChars) {
        qsizetype cut = kMaxMessageChars;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    raw(emoji + QStringLiteral(" [") + type + QStringLiteral("] ") + text);
}

void setSink(Sink s) {
    QMutexLocker lock(&mutex());
    sink() = std::move(s);
}

} // namespace Log
