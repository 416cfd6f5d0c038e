#include "viewmodels/PlayerControlsTimer.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace {
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

PlayerControlsTimer::PlayerControlsTimer(QObject* parent)
    : QObject(parent), m_clock(&monotonicMs) {
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &PlayerControlsTimer::fireHideTimer);
}

void PlayerControlsTimer::reset() {
    const qint64 now = m_clock();
    if (m_showControls && m_lastReset && now - *m_lastReset <= kRestartGapMs)
        return;
    m_lastReset = now;
    ++m_generation;
    setShowControls(true);
    m_hideTimer.start();
    emit hideTimerActiveChanged();
}

void PlayerControlsTimer::fireHideTimer() {
    m_hideTimer.stop();
    emit hideTimerActiveChanged();
    // The hiding step runs one turn of the event loop later, unless a restart came between.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                setShowControls(false);
        },
        Qt::QueuedConnection);
}

void PlayerControlsTimer::stopAndHide() {
    cancel();
    setShowControls(false);
}

void PlayerControlsTimer::cancel() {
    ++m_generation;
    if (!m_hideTimer.isActive())
        return;
    m_hideTimer.stop();
    emit hideTimerActiveChanged();
}

void PlayerControlsTimer::setShowControls(bool value) {
    if (m_showControls == value)
        return;
    m_showControls = value;
    emit showControlsChanged();
}
