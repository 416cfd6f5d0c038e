// Renders the signed-out screens, their states and the sign-out dialog into PNG files:
//   quorvel-screenshots OUTDIR [WIDTHxHEIGHT]
// Run under a display (xvfb-run -a). Uses an in-process stand-in for the reset request.
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "StandinServer.h"
#include "models/UserModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <functional>
#include <memory>

namespace {

void waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Shot {
    QString name;
    QString qml; // a view type of the module
    std::function<void(QQuickItem* view)> prepare;
};

bool render(QQmlEngine& engine, const Shot& shot, const QSize& size, const QString& outDir) {
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Controls.Basic\nimport Quorvel\n"
                       "ApplicationWindow { color: Theme.appBackground; visible: true\n"
                       "  %1 { objectName: \"shotView\"; anchors.fill: parent } }")
            .arg(shot.qml)
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/screenshot.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
        QTextStream(stderr) << shot.name << ": " << component.errorString() << "\n";
        return false;
    }
    window->resize(size);
    window->show();
    auto* view = window->findChild<QQuickItem*>(QStringLiteral("shotView"));
    settle(300);
    if (shot.prepare)
        shot.prepare(view);
    settle(700);
    const QImage image = window->grabWindow();
    const QString path = QDir(outDir).filePath(shot.name + QStringLiteral(".png"));
    if (!image.save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

// The home section for a subscribed and an unsubscribed student: settings, banner images (one
// link empty, one missing) and the intro page, all served by the in-process stand-in.
QList<Shot> homeShots(StandinServer& standin, const QString& mediaDir) {
    const QDir media(mediaDir);
    media.mkpath(QStringLiteral("images"));
    media.mkpath(QStringLiteral("pages"));
    const QList<QColor> colours{QColor(0x63, 0x66, 0xF1), QColor(0x10, 0xB9, 0x81)};
    for (int i = 0; i < colours.size(); ++i) {
        QImage banner(1200, 400, QImage::Format_RGB32);
        for (int x = 0; x < banner.width(); ++x) {
            const qreal t = qreal(x) / banner.width();
            const QColor c = QColor::fromRgbF(colours[i].redF() * (1 - t) + 0.1 * t,
                                              colours[i].greenF() * (1 - t) + 0.1 * t,
                                              colours[i].blueF() * (1 - t) + 0.14 * t);
            for (int y = 0; y < banner.height(); ++y)
                banner.setPixelColor(x, y, c);
        }
        banner.save(media.filePath(QStringLiteral("images/banner-%1.png").arg(i + 1)));
    }
    QFile page(media.filePath(QStringLiteral("pages/intro.html")));
    if (page.open(QIODevice::WriteOnly))
        page.write("<!DOCTYPE html><html><body style=\"margin:0;background:#111;color:#fff;"
                   "font-family:sans-serif;display:flex;align-items:center;justify-content:center;"
                   "height:100vh\"><h2>&#9654; Quorvel</h2></body></html>");
    page.close();
    standin.setMediaDir(mediaDir);
    const QString base = standin.baseUrl() + QStringLiteral("/media/");
    standin.putDocument(
        QStringLiteral("settings/app_config"),
        QJsonObject{{"introVideoUrl", base + "pages/intro.html"},
                    {"bannerImages", QJsonArray{base + "images/banner-1.png", "",
                                                base + "images/banner-removed.jpg",
                                                base + "images/banner-2.png"}},
                    {"introText", "أهلاً بك في منصتك لتعلّم رياضيات التوجيهي"},
                    {"secondBannerText", ""},
                    {"whatsappNumber", "962790000000"}});
    auto prepare = [](bool subscribed) {
        return [subscribed](QQuickItem* view) {
            AuthService::shared().setCurrentUser(UserModel(
                QStringLiteral("u-home"), QStringLiteral("سارة أحمد"),
                QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), subscribed, {}));
            QObject* vm = view->property("viewModel").value<QObject*>();
            waitFor([vm] { return vm && vm->property("hasSettings").toBool(); });
            settle(2500); // the banner image and the intro page
        };
    };
    return {{QStringLiteral("10-home-subscribed"), QStringLiteral("StudentHomeView"), prepare(true)},
            {QStringLiteral("11-home-unsubscribed"), QStringLiteral("StudentHomeView"),
             prepare(false)}};
}

} // namespace

int main(int argc, char* argv[]) {
    QtWebEngineQuick::initialize(); // the home's intro video
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: quorvel-screenshots OUTDIR [WIDTHxHEIGHT]\n";
        return 2;
    }
    const QString outDir = args.at(1);
    QDir().mkpath(outDir);
    QSize size(1280, 820);
    if (args.size() > 2) {
        const QStringList parts = args.at(2).split(u'x');
        if (parts.size() == 2)
            size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
    }

    // The Cairo faces, when a folder of font files is named.
    const QDir fonts(qEnvironmentVariable("QUORVEL_FONTS_DIR"));
    if (!qEnvironmentVariableIsEmpty("QUORVEL_FONTS_DIR"))
        for (const QString& file :
             fonts.entryList({QStringLiteral("*.woff2"), QStringLiteral("*.ttf")}))
            QFontDatabase::addApplicationFont(fonts.absoluteFilePath(file));

    TempHome home;
    StandinServer standin;
    QJsonObject seed{{QStringLiteral("apiKey"), QStringLiteral("screens-key")},
                     {QStringLiteral("projectId"), QStringLiteral("screens")}};
    standin.loadSeed(seed);
    standin.listen();
    ClientConfig config = ClientConfig::builtIn();
    config.apiKey = QStringLiteral("screens-key");
    config.projectId = QStringLiteral("screens");
    const QUrl base(standin.baseUrl());
    config.authBaseUrl = config.secureTokenBaseUrl = config.firestoreBaseUrl = base;
    config.googleAuthBaseUrl = config.googleTokenBaseUrl = base;
    ClientConfig::setCurrent(config);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    auto viewModelOf = [](QQuickItem* view) {
        return view->property("viewModel").value<QObject*>();
    };

    const QList<Shot> shots{
        {QStringLiteral("01-login"), QStringLiteral("RootView"), {}},
        {QStringLiteral("02-login-error"), QStringLiteral("LoginView"),
         [&](QQuickItem* view) {
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("student@example"));
             vm->setProperty("password", QStringLiteral("secret"));
             QMetaObject::invokeMethod(vm, "login");
         }},
        {QStringLiteral("03-login-loading"), QStringLiteral("LoginView"),
         [&](QQuickItem* view) {
             StandinFault slow;
             slow.delayMs = 5000;
             standin.setFault(QStringLiteral("accounts:"), slow);
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("student@example.com"));
             vm->setProperty("password", QStringLiteral("secret"));
             vm->setProperty("isPasswordVisible", true);
             QMetaObject::invokeMethod(vm, "login");
         }},
        {QStringLiteral("04-register"), QStringLiteral("RegisterView"), {}},
        {QStringLiteral("05-register-error"), QStringLiteral("RegisterView"),
         [&](QQuickItem* view) {
             standin.clearFaults();
             QObject* vm = viewModelOf(view);
             vm->setProperty("name", QStringLiteral("سارة أحمد"));
             vm->setProperty("email", QStringLiteral("sara@example.com"));
             vm->setProperty("phone", QStringLiteral("0790000000"));
             vm->setProperty("password", QStringLiteral("secret1"));
             vm->setProperty("confirmPassword", QStringLiteral("secret2"));
             QMetaObject::invokeMethod(vm, "registerAccount");
         }},
        {QStringLiteral("06-reset"), QStringLiteral("ForgotPasswordView"), {}},
        {QStringLiteral("07-reset-sent"), QStringLiteral("ForgotPasswordView"),
         [&](QQuickItem* view) {
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("sara@example.com"));
             QMetaObject::invokeMethod(vm, "sendResetLink");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
         }},
        {QStringLiteral("08-reset-error"), QStringLiteral("ForgotPasswordView"),
         [&](QQuickItem* view) {
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("no-at-sign"));
             QMetaObject::invokeMethod(vm, "sendResetLink");
         }},
        {QStringLiteral("09-signout-dialog"), QStringLiteral("RootView"),
         [&](QQuickItem* view) {
             AuthService::shared().setCurrentUser(
                 UserModel(QStringLiteral("u1"), QStringLiteral("سارة أحمد"),
                           QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                           QStringLiteral("student"), QStringLiteral("الكل"), false, {}));
             settle(600);
             auto* modal = view->findChild<QQuickItem*>(QStringLiteral("signOutModal"));
             if (modal)
                 modal->setProperty("isPresented", true);
         }},
    };

    QTemporaryDir media;
    const QList<Shot> home = homeShots(standin, media.path());
    bool ok = true;
    for (const Shot& shot : shots + home)
        ok = render(engine, shot, size, outDir) && ok;
    AuthService::shared().setCurrentUser(std::nullopt);
    return ok ? 0 : 1;
}
