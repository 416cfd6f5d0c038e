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
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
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
    std::function<void()> before = {}; // runs before the view is made
};

bool render(QQmlEngine& engine, const Shot& shot, const QSize& size, const QString& outDir) {
    if (shot.before)
        shot.before();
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

// The library and profile sections in each of their states, against documents put into the
// stand-in here.
QList<Shot> librarySectionShots(StandinServer& standin) {
    auto put = [&standin](const QString& path, const QJsonObject& fields) {
        standin.putDocument(path, fields);
    };
    const QString s1 = QStringLiteral("توجيهي علمي فصل اول");
    auto doc = [](const QString& title, const QString& category, const QString& key, int order) {
        return QJsonObject{{"title", title}, {"categoryId", category}, {key, "https://example.org/x"},
                           {"order", order}};
    };
    put("pdf_files/p1", doc("ملخص النهايات والاتصال", s1, "driveUrl", 1));
    put("pdf_files/p2", doc("أوراق عمل الاشتقاق مع الحلول النموذجية لكل تمرين من تمارين الوحدة الأولى",
                            "scientific_1", "driveUrl", 2));
    put("pdf_files/p3", doc("ملخص المتجهات", "توجيهي علمي فصل ثاني", "driveUrl", 1));
    put("questions/q1", doc("اختبار قصير: النهايات", s1, "formUrl", 1));
    put("questions/q2", doc("امتحان تجريبي: الاشتقاق", "scientific_1", "formUrl", 2));
    const QJsonObject record{{"uid", "uid-shot"}, {"name", "سارة أحمد"},
                             {"email", "sara@example.com"}, {"phone", "0790000000"},
                             {"role", "student"}, {"category", s1}, {"isSubscribed", true},
                             {"subscribedCategories", QJsonArray{s1}}};
    put("users/uid-shot", record);

    auto signIn = [s1](bool subscribed) {
        return [s1, subscribed]() {
            AuthService::shared().setCurrentUser(UserModel(
                QStringLiteral("uid-shot"), QStringLiteral("سارة أحمد"),
                QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                QStringLiteral("student"), s1, subscribed, {s1}));
        };
    };
    auto clear = [&standin]() { standin.clearFaults(); };
    auto loaded = [](QQuickItem* view) {
        QObject* vm = view->property("viewModel").value<QObject*>();
        waitFor([vm] { return !vm->property("isLoading").toBool(); });
        return vm;
    };
    auto slow = [&standin](const QString& path) {
        StandinFault fault;
        fault.delayMs = 5000;
        standin.setFault(path, fault);
    };
    const QString files = QStringLiteral("StudentFilesView");
    const QString profile = QStringLiteral("StudentProfileView");
    return {
        {"20-files-restricted", files, {}, [=]() { clear(); signIn(false)(); }},
        {"21-files-loading", files, {}, [=]() { signIn(true)(); slow(":runQuery"); }},
        {"22-files-pdfs", files, [=](QQuickItem* v) { loaded(v); }, clear},
        {"23-files-exams", files,
         [=](QQuickItem* v) { loaded(v)->setProperty("selectedTab", "الامتحانات أونلاين"); }},
        {"24-files-empty", files,
         [=](QQuickItem* v) { loaded(v)->setProperty("searchQuery", "لا يوجد"); }},
        {"25-profile", profile, {}},
        {"26-profile-editing", profile,
         [](QQuickItem* v) {
             v->property("viewModel").value<QObject*>()->setProperty("isEditing", true);
         }},
        {"27-profile-copied", profile,
         [](QQuickItem* v) {
             QMetaObject::invokeMethod(v->property("viewModel").value<QObject*>(),
                                       "copyAccountNumber");
         }},
        {"28-profile-saving", profile,
         [=](QQuickItem* v) {
             QObject* vm = v->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             slow(":commit");
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
         }},
        {"29-profile-saved", profile,
         [=](QQuickItem* v) {
             clear();
             QObject* vm = v->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             vm->setProperty("nameText", "سارة أحمد خليل");
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
         }},
        {"30-profile-save-failed", profile,
         [&standin](QQuickItem* v) {
             StandinFault fault;
             fault.status = 503;
             fault.body = R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})";
             standin.setFault(":commit", fault);
             QObject* vm = v->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
         },
         signIn(false)},
        {"31-profile-signout-dialog", "MainShellView",
         [=](QQuickItem* v) {
             clear();
             QObject* shell = v->property("viewModel").value<QObject*>();
             shell->setProperty("selectedTab", "حسابي");
             settle(300);
             shell->setProperty("showSignOutConfirmation", true);
         },
         signIn(true)},
    };
}

} // namespace

int main(int argc, char* argv[]) {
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

    bool ok = true;
    for (const Shot& shot : shots + librarySectionShots(standin))
        ok = render(engine, shot, size, outDir) && ok;
    AuthService::shared().setCurrentUser(std::nullopt);
    return ok ? 0 : 1;
}
