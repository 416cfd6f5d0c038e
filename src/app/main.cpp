#include "app/AppDelegate.h"
#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "platform/ColourEmoji.h"
#include "platform/Log.h"
#include "platform/RenderSetup.h"
#include "app/HandOffNotice.h"
#include "app/SingleInstance.h"
#include "services/FastImageCacheManager.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

// The Cairo faces, when present (AppIdentity::fontsFolder: installed beside the program or in
// the build tree). Without them the system font stands in.
void loadBundledFonts() {
    const QString dir = AppIdentity::fontsFolder(QCoreApplication::applicationDirPath());
    if (dir.isEmpty())
        return;
    const QDir folder(dir);
    int loaded = 0;
    const QStringList files =
        folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"),
                          QStringLiteral("*.woff"), QStringLiteral("*.woff2")},
                         QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(folder.absoluteFilePath(file)) >= 0)
            ++loaded;
    }
    if (loaded > 0)
        Log::line(QStringLiteral("🔤"), QStringLiteral("App"),
                  QStringLiteral("Loaded %1 font files").arg(loaded));
}

// A configuration that cannot be used is reported and replaced by the built-in defaults that
// still carry its error, so the program starts and the sign-in screen says what is wrong.
void checkClientConfiguration() {
    const ClientConfig& config = ClientConfig::current();
    if (config.isValid())
        return;
    Log::line(QStringLiteral("⚠️"), QStringLiteral("App"),
              QStringLiteral("Client configuration not usable (%1): %2 — using built-in defaults")
                  .arg(config.source, config.error));
    ClientConfig fallback = ClientConfig::builtIn();
    fallback.source = config.source;
    fallback.error = config.error;
    ClientConfig::setCurrent(fallback);
}

// For the start-up benchmark: report the resident memory at the first frame shown, then end the
// process at once, so that the time measured is the time to that frame and not the teardown.
void exitAfterFirstFrame(QQmlApplicationEngine& engine) {
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            QFile status(QStringLiteral("/proc/self/status"));
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        std::printf("first-frame-rss-kib %s\n",
                                    line.mid(6).trimmed().split(' ').value(0).constData());
            }
            std::fflush(stdout);
            std::_Exit(0);
        },
        Qt::SingleShotConnection);
}

} // namespace

int main(int argc, char* argv[]) {
    // A peer that closed its connection or pipe must never end the program; the write fails
    // instead. Set before any thread exists, so that every thread has it.
    std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
    // Before any thread exists. glibc gives threads that meet in the allocator arenas of their
    // own, up to eight per core, and keeps what each once held: the media pipeline's and the
    // web engine's threads, new with every lesson, made the program grow by megabytes per
    // lesson opened and closed. Two arenas keep that in bounds.
    mallopt(M_ARENA_MAX, 2);
#endif
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Started while the program runs: the sign-in redirect, or nothing, goes to the running
    // program, which brings its window forward.
    switch (SingleInstance::handOff(arguments)) {
    case SingleInstance::HandOff::handedOver:
        return 0;
    case SingleInstance::HandOff::refused:
        return 1;
    case SingleInstance::HandOff::unanswered:
        return HandOffNotice::run(argc, argv);
    case SingleInstance::HandOff::startHere:
        break;
    }

    // What the web engine needs before the application object exists, without loading it: the
    // lesson and intro pages load it the first time one of them is shown.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    RenderSetup::configure();
    QGuiApplication::setApplicationName(AppPaths::folderName());
    QGuiApplication::setOrganizationName(QStringLiteral("Quorvel"));
    // Ties the window to the desktop entry (Wayland app id); the logo's icon follows the first
    // frame.
    QGuiApplication::setDesktopFileName(AppIdentity::applicationId());
    // The Arabic screens align and order their content themselves.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);

    checkClientConfiguration();
    loadBundledFonts();
    ColourEmoji::install();

    AppDelegate delegate;
    SingleInstance::Server instanceServer;
    QObject::connect(&instanceServer, &SingleInstance::Server::urlReceived, &delegate,
                     [&delegate](const QUrl& url) { delegate.openUrls({url}); });
    QObject::connect(&instanceServer, &SingleInstance::Server::activationOffered, &delegate,
                     &AppDelegate::offerActivation);
    QObject::connect(&instanceServer, &SingleInstance::Server::showRequested, &delegate,
                     &AppDelegate::closeExtraWindows);
    instanceServer.start();
    SingleInstance::registerUrlScheme();

    // Restores a saved student before the first screen is chosen.
    AuthService::shared();

    QQmlApplicationEngine engine;
    // Qt 6.4 does not search the module's resource prefix by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    FastImageCacheManager::installImageProvider(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        []() { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        RenderSetup::redrawAfterResize(window);
        // Dark from the moment it is mapped, not black until the first frame is drawn.
        RenderSetup::fillUndrawnWith(window, window->color());
        AppIdentity::setWindowIconAfterFirstFrame(window);
        // Mapped with the maximised state already on it: the window manager opens it at its
        // final size instead of resizing it in the middle of its first frames, and one that
        // starts only later still finds the state. Without a window manager it keeps its
        // smallest size.
        window->showMaximized();
    }
    if (qEnvironmentVariableIsSet("QUORVEL_EXIT_AFTER_FIRST_FRAME"))
        exitAfterFirstFrame(engine);
    delegate.applicationDidFinishLaunching();
    return QGuiApplication::exec();
}
