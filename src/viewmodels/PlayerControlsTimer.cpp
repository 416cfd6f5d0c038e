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
    // Held, the controls show and stay; the 3 s start when the hold ends.
    if (m_held)
        return;
    const qint64 now = m_clock();
    if (m_showControls && m_lastReset && now - *m_lastReset <= kRestartGapMs)
        return;
    restart(now);
}

void PlayerControlsTimer::hold(bool held) {
    if (held == m_held)
        return;
    setHeld(held);
    if (held) {
        cancel();
        setShowControls(true);
    } else {
        // However soon after the last restart: the menu was the last thing touched.
        restart(m_clock());
    }
}

void PlayerControlsTimer::restart(qint64 now) {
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
            if (generation == m_generation && !m_held)
                setShowControls(false);
        },
        Qt::QueuedConnection);
}

void PlayerControlsTimer::stopAndHide() {
    cancel();
    setHeld(false);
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

void PlayerControlsTimer::setHeld(bool value) {
    if (m_held == value)
        return;
    m_held = value;
    emit heldChanged();
}
