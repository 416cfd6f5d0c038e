#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// When the player overlay's controls show: shown at first, hidden 3 s after the last effective
// restart. A restart within 0.8 s of the previous one does nothing while the controls show;
// while they are hidden every restart shows them at once. While held (a menu of the controls
// is open) they stay shown and nothing hides them; letting go starts the 3 s afresh. Main
// thread only.
class PlayerControlsTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showControls READ showControls NOTIFY showControlsChanged)
    Q_PROPERTY(bool hideTimerActive READ hideTimerActive NOTIFY hideTimerActiveChanged)
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)

public:
    static constexpr int kHideDelayMs = 3000;
    static constexpr qint64 kRestartGapMs = 800;

    explicit PlayerControlsTimer(QObject* parent = nullptr);

    bool showControls() const { return m_showControls; }
    bool hideTimerActive() const { return m_hideTimer.isActive(); }
    bool held() const { return m_held; }

    // resetControlsTimer(): shows the controls and restarts the hide timer (the 0.8 s rule).
    Q_INVOKABLE void reset();
    // A menu of the controls opens (true) or closes (false).
    Q_INVOKABLE void hold(bool held);
    // Closing: the timer is dropped, any hold let go, and the controls go at once.
    Q_INVOKABLE void stopAndHide();
    // Disappearance: the timer is dropped.
    Q_INVOKABLE void cancel();

    // Milliseconds of a monotonic clock; tests replace it.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The hide timer's own action, as when it fires (tests call it instead of waiting).
    void fireHideTimer();
    int hideTimerInterval() const { return m_hideTimer.interval(); }
    // Tests that drive the timer themselves set a delay the run never reaches.
    void setHideDelay(int milliseconds) { m_hideTimer.setInterval(milliseconds); }
    // The clock reading of the last effective restart; none before the first.
    std::optional<qint64> lastResetTime() const { return m_lastReset; }

signals:
    void showControlsChanged();
    void hideTimerActiveChanged();
    void heldChanged();

private:
    void setShowControls(bool value);
    void setHeld(bool value);
    void restart(qint64 now);

    bool m_showControls = true;
    bool m_held = false;
    std::optional<qint64> m_lastReset; // none: the distant past
    quint64 m_generation = 0; // restarts and cancels; a queued hide of an older one is dropped
    QTimer m_hideTimer;
    Clock m_clock;
};
