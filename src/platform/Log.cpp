#include "platform/Log.h"

#include <QMutex>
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
} // namespace

namespace Log {

void raw(const QString& text) {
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
    raw(emoji + QStringLiteral(" [") + type + QStringLiteral("] ") + message);
}

void setSink(Sink s) {
    QMutexLocker lock(&mutex());
    sink() = std::move(s);
}

} // namespace Log
