// Times a lesson's first picture from inside the real program, for the player benchmarks
// (tests/bench/player_bench.py). Qt loads it as a generic plugin when the program starts with
// QT_QPA_GENERIC_PLUGINS naming "quorvel-bench-probe"; the program knows nothing of it. It
// listens on the local socket named by $QUORVEL_BENCH_PROBE and answers one JSON request per
// line:
//   {"op":"arm"}                -> {"ok":true}: the next click on the window starts the clock
//   {"op":"result","timeout":T} -> {"ok":true,"ms":M,"outputMs":O,"frameMs":F,"steps":{...}}
//                                  once the player opened by that click has its first video
//                                  frame on the screen (M; O: its video output was there, F:
//                                  the output held the frame, all from the click), or
//                                  {"ok":false,"error":E} (error card, timeout, not armed)
//   {"op":"frames","ms":T}      -> {"ok":true,"frames":N,"longestMs":L,"medianMs":M} after T ms
//                                  in which the window drew one frame after another (each
//                                  swap asks for the next): N frames, the longest and the
//                                  median time between two swaps
// "steps" holds the milliseconds from the click to each step the probe saw (-1: not seen):
//   player     the view model asked for a player (its first child)
//   playerMade the player stands (its first own child, made once it exists)
//   source     the player is loading a source
//   attached   the player has a video output
//   loaded     the player's media is loaded (the pipeline prerolled)
//   playing    the player plays
//   sinkFrame  the first frame was handed to the output's video sink (on the media's thread)
// "On the screen": the video output has received the frame, and a frame of the window that
// began after that has been swapped to the screen.
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

QQuickWindow* mainWindow() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isVisible())
            return quick;
    return nullptr;
}

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisible(child, name))
            return found;
    return nullptr;
}

QQuickItem* findAny(QQuickItem* item, const QString& name) {
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findAny(child, name))
            return found;
    return nullptr;
}

} // namespace

class PlayerProbe : public QObject {
    Q_OBJECT
public:
    explicit PlayerProbe(const QString& socketName) {
        m_clock.start();
        QLocalServer::removeServer(socketName);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(socketName))
            qWarning("bench probe: cannot listen on %s", qPrintable(socketName));
        connect(&m_server, &QLocalServer::newConnection, this, [this]() {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                    while (socket->canReadLine())
                        handle(socket, QJsonDocument::fromJson(socket->readLine()).object());
                });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        qApp->installEventFilter(this);
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, &PlayerProbe::lookForOutput);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
                [this]() { finish(QStringLiteral("no picture in time")); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Seen before the window delivers it: the release that asks for the lesson.
        if (m_state == State::Armed && event->type() == QEvent::MouseButtonRelease &&
            qobject_cast<QQuickWindow*>(watched)) {
            m_startNs = m_clock.nsecsElapsed();
            m_state = State::Waiting;
            m_poll.start();
        }
        // The player and its outputs are made with a parent; the parent hears of each child.
        if (m_state == State::Waiting && event->type() == QEvent::ChildAdded)
            childAdded(watched);
        return QObject::eventFilter(watched, event);
    }

private slots:
    void onFrame() {
        if (!m_frameSeen.load())
            m_frameNs = m_clock.nsecsElapsed();
        m_frameSeen.store(true);
    }

    void onPlayerStatus() {
        if (!m_player)
            return;
        // QMediaPlayer::LoadingMedia and LoadedMedia.
        const int status = m_player->property("mediaStatus").toInt();
        if (status == 1)
            mark(Step::Source);
        else if (status == 2)
            mark(Step::Loaded);
    }
    void onPlayerState() {
        if (m_player && m_player->property("playbackState").toInt() == 1)
            mark(Step::Playing);
    }
    void onPlayerOutput() {
        if (!m_player || !m_player->property("videoOutput").value<QObject*>())
            return;
        mark(Step::Attached);
        QObject* output = m_player->property("videoOutput").value<QObject*>();
        for (QObject* child : output->children())
            if (child->inherits("QVideoSink"))
                m_connections << connect(child, SIGNAL(videoFrameChanged(QVideoFrame)), this,
                                         SLOT(onSinkFrame()), Qt::DirectConnection);
    }
    // On the media's streaming thread.
    void onSinkFrame() {
        qint64 none = -1;
        m_sinkFrameNs.compare_exchange_strong(none, m_clock.nsecsElapsed());
    }

private:
    enum class State { Idle, Armed, Waiting, Done };
    enum class Step { Player, PlayerMade, Source, Attached, Loaded, Playing, Count };

    void mark(Step step) {
        qint64& at = m_stepNs[int(step)];
        if (at < 0)
            at = m_clock.nsecsElapsed();
    }

    void childAdded(QObject* parent) {
        if (parent->inherits("VideoPlayerViewModel")) {
            mark(Step::Player);
        } else if (parent->inherits("QMediaPlayer") && !m_player) {
            mark(Step::PlayerMade);
            m_player = parent;
            m_connections << connect(parent, SIGNAL(mediaStatusChanged(QMediaPlayer::MediaStatus)),
                                     this, SLOT(onPlayerStatus()));
            m_connections << connect(parent, SIGNAL(playbackStateChanged(QMediaPlayer::PlaybackState)),
                                     this, SLOT(onPlayerState()));
            m_connections << connect(parent, SIGNAL(videoOutputChanged()), this,
                                     SLOT(onPlayerOutput()));
            onPlayerStatus();
            onPlayerOutput();
        }
    }

    QJsonObject steps() const {
        static const char* const names[] = {"player", "playerMade", "source", "attached",
                                            "loaded", "playing"};
        QJsonObject out;
        for (int i = 0; i < int(Step::Count); ++i)
            out.insert(QLatin1String(names[i]),
                       m_stepNs[i] < 0 ? -1.0 : (m_stepNs[i] - m_startNs) / 1e6);
        const qint64 sink = m_sinkFrameNs.load();
        out.insert(QStringLiteral("sinkFrame"), sink < 0 ? -1.0 : (sink - m_startNs) / 1e6);
        return out;
    }

    void handle(QLocalSocket* socket, const QJsonObject& request) {
        const QString op = request.value(QLatin1String("op")).toString();
        if (op == QLatin1String("arm")) {
            reset();
            m_state = State::Armed;
            reply(socket, QJsonObject{{QStringLiteral("ok"), true}});
        } else if (op == QLatin1String("result")) {
            if (m_state == State::Idle || m_state == State::Armed) {
                reply(socket, failure(QStringLiteral("no click since arm")));
                return;
            }
            m_asker = socket;
            if (m_state == State::Done) {
                answer();
                return;
            }
            m_deadline.start(request.value(QLatin1String("timeout")).toInt(60000));
        } else if (op == QLatin1String("frames")) {
            drawFrames(socket, request.value(QLatin1String("ms")).toInt(1000));
        } else {
            reply(socket, failure(QStringLiteral("unknown op ") + op));
        }
    }

    // The window draws without a pause for `ms`; the times between its swaps are kept.
    void drawFrames(QLocalSocket* socket, int ms) {
        QQuickWindow* window = mainWindow();
        if (!window || m_framesWindow) {
            reply(socket, failure(window ? QStringLiteral("already drawing frames")
                                         : QStringLiteral("no window")));
            return;
        }
        m_framesWindow = window;
        {
            std::lock_guard lock(m_swapsMutex);
            m_swaps.clear();
        }
        m_framesConnection = connect(
            window, &QQuickWindow::frameSwapped, this,
            [this, window]() {
                {
                    std::lock_guard lock(m_swapsMutex);
                    m_swaps.push_back(m_clock.nsecsElapsed());
                }
                QMetaObject::invokeMethod(window, "update", Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        window->update();
        QPointer<QLocalSocket> asker(socket);
        QTimer::singleShot(ms, this, [this, asker]() {
            disconnect(m_framesConnection);
            m_framesWindow = nullptr;
            std::vector<qint64> gaps;
            {
                std::lock_guard lock(m_swapsMutex);
                for (size_t i = 1; i < m_swaps.size(); ++i)
                    gaps.push_back(m_swaps[i] - m_swaps[i - 1]);
            }
            if (!asker)
                return;
            if (gaps.empty()) {
                reply(asker, failure(QStringLiteral("fewer than two frames drawn")));
                return;
            }
            std::sort(gaps.begin(), gaps.end());
            reply(asker, QJsonObject{{QStringLiteral("ok"), true},
                                     {QStringLiteral("frames"), int(gaps.size() + 1)},
                                     {QStringLiteral("longestMs"), gaps.back() / 1e6},
                                     {QStringLiteral("medianMs"), gaps[gaps.size() / 2] / 1e6}});
        });
    }

    static QJsonObject failure(const QString& why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    }
    static void reply(QLocalSocket* socket, const QJsonObject& answer) {
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }

    void reset() {
        m_poll.stop();
        m_deadline.stop();
        for (const QMetaObject::Connection& c : m_connections)
            disconnect(c);
        m_connections.clear();
        m_frameSeen.store(false);
        m_syncedWithFrame.store(false);
        m_swappedNs.store(-1);
        m_sinkFrameNs.store(-1);
        for (qint64& at : m_stepNs)
            at = -1;
        m_player = nullptr;
        m_result = QJsonObject();
        m_asker = nullptr;
    }

    // The overlay is built by the click; its native surface may come a moment later.
    void lookForOutput() {
        QQuickWindow* window = mainWindow();
        if (!window)
            return;
        if (QQuickItem* card = findVisible(window->contentItem(), QStringLiteral("errorCard"))) {
            QQuickItem* text = findAny(card, QStringLiteral("errorText"));
            finish(QStringLiteral("error card: ") +
                   (text ? text->property("text").toString() : QString()));
            return;
        }
        QQuickItem* output = findAny(window->contentItem(), QStringLiteral("videoOutput"));
        if (!output)
            return;
        m_poll.stop();
        m_outputNs = m_clock.nsecsElapsed();
        // QQuickVideoOutput's own signal, by name (nothing here links Qt Multimedia): emitted
        // on the GUI thread once the output holds a new frame and has asked for a new frame.
        m_connections << connect(output, SIGNAL(frameUpdated(QSize)), this, SLOT(onFrame()));
        m_connections << connect(
            window, &QQuickWindow::beforeSynchronizing, this,
            [this]() {
                if (m_frameSeen.load())
                    m_syncedWithFrame.store(true);
            },
            Qt::DirectConnection);
        m_connections << connect(
            window, &QQuickWindow::frameSwapped, this,
            [this]() {
                if (!m_syncedWithFrame.load() || m_swappedNs.load() >= 0)
                    return;
                m_swappedNs.store(m_clock.nsecsElapsed());
                QMetaObject::invokeMethod(this, [this]() { finish(QString()); },
                                          Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }

    void finish(const QString& error) {
        if (m_state != State::Waiting)
            return;
        m_state = State::Done;
        m_poll.stop();
        m_deadline.stop();
        for (const QMetaObject::Connection& c : m_connections)
            disconnect(c);
        m_connections.clear();
        if (error.isEmpty())
            m_result = QJsonObject{{QStringLiteral("ok"), true},
                                   {QStringLiteral("ms"), (m_swappedNs.load() - m_startNs) / 1e6},
                                   {QStringLiteral("outputMs"), (m_outputNs - m_startNs) / 1e6},
                                   {QStringLiteral("frameMs"), (m_frameNs - m_startNs) / 1e6},
                                   {QStringLiteral("steps"), steps()}};
        else
            m_result = failure(error);
        if (m_asker)
            answer();
    }

    void answer() {
        if (m_asker)
            reply(m_asker, m_result);
        m_asker = nullptr;
        m_state = State::Idle;
    }

    QLocalServer m_server;
    QElapsedTimer m_clock;
    QTimer m_poll;
    QTimer m_deadline;
    State m_state = State::Idle;
    qint64 m_startNs = 0;
    qint64 m_outputNs = 0;
    qint64 m_frameNs = 0;
    std::atomic<bool> m_frameSeen{false};
    std::atomic<bool> m_syncedWithFrame{false};
    std::atomic<qint64> m_swappedNs{-1};
    std::atomic<qint64> m_sinkFrameNs{-1};
    qint64 m_stepNs[int(Step::Count)] = {-1, -1, -1, -1, -1, -1};
    QPointer<QObject> m_player;
    QList<QMetaObject::Connection> m_connections;
    QJsonObject m_result;
    QPointer<QLocalSocket> m_asker;
    QPointer<QQuickWindow> m_framesWindow;
    QMetaObject::Connection m_framesConnection;
    std::mutex m_swapsMutex;
    std::vector<qint64> m_swaps;
};

class PlayerProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("quorvel-bench-probe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString socket = qEnvironmentVariable("QUORVEL_BENCH_PROBE");
        return socket.isEmpty() ? nullptr : new PlayerProbe(socket);
    }
};

#include "PlayerProbe.moc"
