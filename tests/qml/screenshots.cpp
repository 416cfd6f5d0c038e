// Renders every screen and state (signed-out screens, home, catalogue and cards, player, files,
// profile, dialogs) into PNG files named <shot>-<width>x<height>.png, at the given size or else
// at 1440x900 and at the smallest window, 1000x650:
//   quorvel-screenshots OUTDIR [WIDTHxHEIGHT]
// $QUORVEL_SHOTS (a regular expression) picks shots by name; at QT_SCALE_FACTOR=2 the files
// are named <shot>-<width>x<height>-2x.png.
// Run under a display (xvfb-run -a). Uses an in-process stand-in for the reset request.
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "platform/RenderSetup.h"
#include "StandinServer.h"
#include "StandinClient.h"
#include "models/UserModel.h"
#include "PlayerMedia.h"
#include "viewmodels/PlayerControlsTimer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <functional>
#include <memory>

namespace {

// Pumps events in slices of at most 20 ms until done() holds or timeoutMs passes. It returns
// nothing, so a caller that must know whether the wait worked checks the state again itself, as
// the inShell helpers do with the section they looked for.
void waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Pumps events for ms milliseconds whatever happens, so animations, timers and pending replies can
// run before the next step or grab.
void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One screenshot: name starts the file name, and qml is the view type placed in the window. The
// defaults on the last two fields let a shot be written as just name, type and prepare.
struct Shot {
    QString name;
    QString qml; // a view type of the module
    // Runs after the window is shown and has settled, and is given the view item. It may be empty.
    std::function<void(QQuickItem* view)> prepare;
    QString properties = {}; // QML property lines set on the view at creation
    std::function<void()> before = {}; // runs before the view is made
};

// Builds one window holding the shot's view, lets it settle, runs prepare, settles again and saves
// a grab. On failure it prints the reason and returns false; this happens when the QML does not
// build or the file cannot be written, and the caller goes on with the next shot.
bool render(QQmlEngine& engine, const Shot& shot, const QSize& size, const QString& outDir) {
    if (shot.before)
        shot.before();
    // The shell and the player take the window's keeper of the player's surface, as the
    // program's root view gives it.
    const QString keeper = shot.qml == QLatin1String("MainShellView")
                               ? QStringLiteral("playerSurfaceKeeper: shotKeeper\n")
                           : shot.qml == QLatin1String("VideoPlayerView")
                               ? QStringLiteral("surfaceKeeper: shotKeeper\n")
                               : QString();
    // %1 is the view type, %2 the keeper line and %3 the shot's own property lines. Each of these
    // must therefore be whole QML lines.
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Controls.Basic\nimport Quorvel\n"
                       "ApplicationWindow { color: Theme.appBackground; visible: true\n"
                       "  PlayerSurfaceKeeper { id: shotKeeper }\n"
                       "  %1 { objectName: \"shotView\"; anchors.fill: parent\n%2%3 } }")
            .arg(shot.qml, keeper, shot.properties)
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
    // The first settle lets the window lay out and the view start loading before prepare acts on
    // it. The second settle lets prepare's effects draw before the grab.
    settle(300);
    if (shot.prepare)
        shot.prepare(view);
    settle(700);
    const QImage image = window->grabWindow();
    // At another scale than 1 the name says which (QT_SCALE_FACTOR=2: "-2x").
    const qreal scale = window->devicePixelRatio();
    const QString suffix =
        qFuzzyCompare(scale, 1.0) ? QString() : QStringLiteral("-%1x").arg(scale);
    const QString path = QDir(outDir).filePath(QStringLiteral("%1-%2x%3%4.png")
                                                   .arg(shot.name)
                                                   .arg(size.width())
                                                   .arg(size.height())
                                                   .arg(suffix));
    if (!image.save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    // Each written path goes to standard output, one per line, while errors go to standard error.
    QTextStream(stdout) << path << "\n";
    return true;
}

// The lesson player's states: native with its controls, controls hidden, the speed menu, the
// web page, the error cards and the loading card. Media from the stand-in's media folder.
QList<Shot> playerShots(StandinServer& standin, const QString& mediaDir) {
    // When the media cannot be made, the list comes back empty: the player shots are left out and
    // the rest still run.
    QList<Shot> shots;
    if (!PlayerMedia::make(mediaDir + QStringLiteral("/lessons"), 8)) {
        QTextStream(stderr) << "player shots: ffmpeg could not make the media\n";
        return shots;
    }
    // The embed page's folder must exist before the page can be written into it.
    QDir().mkpath(mediaDir + QStringLiteral("/play.gumlet.io/embed"));
    QFile page(mediaDir + QStringLiteral("/play.gumlet.io/embed/shot.html"));
    // A page whose video element fills the window and plays the clip, so the web player has a
    // local page to show.
    if (page.open(QIODevice::WriteOnly))
        page.write("<!DOCTYPE html><html><body style=\"margin:0;background:#000\">"
                   "<video src=\"/media/lessons/clip.mp4\" autoplay muted controls "
                   "style=\"width:100%;height:100%\"></video></body></html>");
    page.close();
    standin.setMediaDir(mediaDir);
    // Returns the property lines for the player view: a fixed id, the title shown and the link to
    // play.
    const auto lesson = [](const QString& title, const QString& link) {
        return QStringLiteral("videoId: \"shot\"; videoTitle: \"%1\"; videoUrl: \"%2\"")
            .arg(title, link);
    };
    const QString clip = standin.baseUrl() + QStringLiteral("/media/lessons/clip.mp4");
    const auto controlsOf = [](QQuickItem* view) {
        return view->property("controls").value<PlayerControlsTimer*>();
    };
    // Playing for two seconds, then paused, with the controls shown: their hide timer is set
    // beyond the wait, which a slow build could otherwise outlast.
    const auto playing = [=](QQuickItem* view) {
        // One hour in milliseconds, far beyond the 20-second wait below.
        controlsOf(view)->setHideDelay(3600 * 1000);
        QObject* vm = view->property("viewModel").value<QObject*>();
        // Waits up to 20 s for two seconds of playback, so the grab shows a frame past the start.
        waitFor([vm] { return vm->property("currentTime").toDouble() >= 2; }, 20000);
        QMetaObject::invokeMethod(vm, "pause");
        // reset is called after the pause, so the controls are on show in the paused state that is
        // grabbed.
        controlsOf(view)->reset();
    };
    shots << Shot{QStringLiteral("30-player-native"), QStringLiteral("VideoPlayerView"), playing,
                  lesson(QStringLiteral("الاشتقاق - (720p)"), clip)};
    shots << Shot{QStringLiteral("31-player-controls-hidden"), QStringLiteral("VideoPlayerView"),
                  [=](QQuickItem* view) {
                      playing(view);
                      // Fires the hide timer at once instead of waiting it out, then gives the
                      // hiding time to draw.
                      controlsOf(view)->fireHideTimer();
                      settle(500);
                  },
                  lesson(QStringLiteral("الاشتقاق - (720p)"), clip)};
    shots << Shot{QStringLiteral("32-player-speed-menu"), QStringLiteral("VideoPlayerView"),
                  [=](QQuickItem* view) {
                      playing(view);
                      // The button is found by objectName. When it is absent, the shot shows the
                      // playing state without the menu.
                      if (auto* button = view->findChild<QObject*>(QStringLiteral("speedButton")))
                          QMetaObject::invokeMethod(button, "clicked");
                  },
                  lesson(QStringLiteral("الاشتقاق - (720p)"), clip)};
    shots << Shot{QStringLiteral("33-player-web"), QStringLiteral("VideoPlayerView"),
                  [](QQuickItem*) { settle(2500); },
                  lesson(QStringLiteral("التكامل - المشغل المستضاف"),
                         standin.baseUrl() +
                             QStringLiteral("/media/play.gumlet.io/embed/shot.html"))};
    // An empty link and no prepare step: the view as it first appears for a lesson with no link.
    shots << Shot{QStringLiteral("34-player-missing-link"), QStringLiteral("VideoPlayerView"), {},
                  lesson(QStringLiteral("درس بلا رابط"), QString())};
    shots << Shot{QStringLiteral("35-player-stream-failed"), QStringLiteral("VideoPlayerView"),
                  [](QQuickItem* view) {
                      QObject* vm = view->property("viewModel").value<QObject*>();
                      // Waits up to 20 s until the view model reports an error for this link, so
                      // the grab shows the error card and not the loading state.
                      waitFor([vm] { return vm->property("hasError").toBool(); }, 20000);
                  },
                  lesson(QStringLiteral("درس على خادم لا يجيب"),
                         standin.baseUrl() + QStringLiteral("/media/lessons/none.mp4"))};
    // Not a player view: the loading overlay on its own, with its message set at creation.
    shots << Shot{QStringLiteral("36-player-loading"), QStringLiteral("LoadingOverlay"), {},
                  QStringLiteral("message: \"جارٍ تجهيز مشغل الفيديو لسطح المكتب...\"")};
    return shots;
}


// The course catalogue: the demo's courses for a subscribed and an unsubscribed student, the
// loading, error and empty states, lessons in every download state, and the subscribe alert.
// The download states come from a task list written before the download service first starts.
QList<Shot> catalogueShots(StandinServer& standin, const TempHome& home) {
    // The seed's collections.courses object maps each course's document id to its fields.
    QFile seedFile(QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"));
    seedFile.open(QIODevice::ReadOnly);
    const QJsonObject courses = QJsonDocument::fromJson(seedFile.readAll())
                                    .object()
                                    .value("collections")
                                    .toObject()
                                    .value("courses")
                                    .toObject();
    for (auto it = courses.begin(); it != courses.end(); ++it) {
        QByteArray doc = QJsonDocument(it.value().toObject()).toJson();
        doc.replace("{{BASE}}", standin.baseUrl().toUtf8());
        standin.putDocument(QStringLiteral("courses/") + it.key(),
                            QJsonDocument::fromJson(doc).object());
    }
    // Only the completed task gets a file on disk: 4096 bytes, matching its total_bytes. Its
    // local_path below is this folder.
    const QString downloads = home.appDataDir() + QStringLiteral("/downloads");
    QDir().mkpath(downloads + QStringLiteral("/course-trigonometry_q2"));
    QFile video(downloads + QStringLiteral("/course-trigonometry_q2/video.mp4"));
    video.open(QIODevice::WriteOnly);
    video.write(QByteArray(4096, 'v'));
    video.close();
    // Builds one saved download task. downloaded_bytes follows progress over 4096 bytes: 0.42
    // gives 1720, 0.735 gives 3010, 1.0 gives 4096 and 0 gives 0.
    auto task = [&](const QString& id, double progress, const QString& status,
                    const QString& message) {
        QJsonObject t{{"id", id}, {"video_id", id}, {"video_title", id},
                      {"source_url", standin.baseUrl() + "/media/lessons/" + id + ".mp4"},
                      {"local_path", downloads + "/" + id}, {"progress", progress},
                      {"status", status}, {"total_bytes", 4096},
                      {"downloaded_bytes", qint64(4096 * progress)}};
        // Only the failed task passes a message, so only it carries error_message.
        if (!message.isEmpty())
            t.insert("error_message", message);
        return t;
    };
    QFile list(downloads + QStringLiteral("/download_tasks.json"));
    list.open(QIODevice::WriteOnly);
    list.write(QJsonDocument(QJsonArray{
                                 task("course-trigonometry_q0", 0.42, "downloading", {}),
                                 task("course-trigonometry_q1", 0.735, "paused", {}),
                                 task("course-trigonometry_q2", 1.0, "completed", {}),
                                 task("course-probability", 0, "failed",
                                      QStringLiteral("رابط الدرس غير متوفر أو غير صالح للتحميل")),
                             })
                   .toJson());
    list.close();

    // The two sign-ins differ in id, name, contact, the boolean and the list passed last. Which
    // one is current decides what each catalogue shot shows.
    auto subscribed = [] {
        AuthService::shared().setCurrentUser(UserModel(
            "demo-1", "طالب تجريبي", "demo@quorvel.test", "0790000000", "student",
            "توجيهي علمي فصل اول", true, {"توجيهي علمي فصل اول"}));
    };
    auto unsubscribed = [] {
        AuthService::shared().setCurrentUser(UserModel(
            "demo-2", "طالبة غير مشتركة", "demo2@quorvel.test", "0790000002", "student",
            "توجيهي علمي فصل اول", false, {"scientific_1"}));
    };
    auto viewModel = [](QQuickItem* view) { return view->property("viewModel").value<QObject*>(); };
    // Waits, up to the default 5 s, until the view model stops loading.
    auto loaded = [viewModel](QQuickItem* view) {
        QObject* vm = viewModel(view);
        waitFor([vm] { return !vm->property("isLoading").toBool(); });
    };
    // Makes a prepare step that waits for the first load and then filters by text, so the grab
    // shows the filtered list.
    auto search = [viewModel, loaded](const QString& text) {
        return [=](QQuickItem* view) {
            loaded(view);
            viewModel(view)->setProperty("searchText", text);
        };
    };
    const QString courses_ = QStringLiteral("StudentCoursesView");
    const QString shell_ = QStringLiteral("MainShellView");
    // The shell's course section for the given student, once loaded, then `then` on it.
    auto inShell = [viewModel, loaded](std::function<void()> student,
                                       std::function<void(QQuickItem*)> then) {
        // Runs as the shell's prepare step: it signs in, switches the shell to the courses tab and
        // finds the section by objectName.
        return [=](QQuickItem* view) {
            student();
            viewModel(view)->setProperty("selectedTab", QStringLiteral("الكورسات"));
            QQuickItem* section = nullptr;
            // The assignment inside the condition keeps the found item in section once the wait
            // ends.
            waitFor([&] {
                return (section = findItem(view, QStringLiteral("studentCoursesView")));
            });
            // When the section never appears, the shot is grabbed as it stands.
            if (!section)
                return;
            loaded(section);
            settle(300);
            then(section);
        };
    };
    auto shellSearch = [viewModel](const char* text) {
        return [=](QQuickItem* section) {
            viewModel(section)->setProperty("searchText", QString::fromUtf8(text));
        };
    };
    return {
        {"20-catalogue-subscribed", courses_, [=](QQuickItem* view) { subscribed(); loaded(view); }},
        {"21-catalogue-unsubscribed", courses_,
         [=](QQuickItem* view) { unsubscribed(); loaded(view); }},
        {"22-catalogue-loading", courses_,
         [&standin, viewModel, loaded](QQuickItem* view) {
             // The first load is let finish, then the refetch is held for 4 s. The grab, taken 700
             // ms after prepare, then falls while the refetch is pending.
             loaded(view);
             StandinFault slow;
             slow.delayMs = 4000;
             standin.setFault(QStringLiteral("/documents"), slow);
             QMetaObject::invokeMethod(viewModel(view), "fetchCourses");
         }},
        {"23-catalogue-error", courses_,
         [&standin, viewModel, loaded](QQuickItem* view) {
             // Fails the refetch with a 503 and waits for it to end. It then clears the faults so
             // later shots load normally.
             loaded(view);
             StandinFault down;
             down.status = 503;
             down.body = R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})";
             standin.setFault(QStringLiteral("/documents"), down);
             QMetaObject::invokeMethod(viewModel(view), "fetchCourses");
             loaded(view);
             standin.clearFaults();
         }},
        {"24-catalogue-empty-search", courses_, search(QStringLiteral("لا يوجد شيء بهذا الاسم"))},
        {"25-card-downloads", courses_,
         [=](QQuickItem* view) { subscribed(); search(QStringLiteral("حساب المثلثات"))(view); }},
        {"26-card-no-link-failed", courses_, search(QStringLiteral("الاحتمالات (قريباً)"))},
        {"27-card-locked", courses_,
         [=](QQuickItem* view) { unsubscribed(); search(QStringLiteral("الأعداد المركبة"))(view); }},
        {"28-subscribe-alert", courses_,
         [=](QQuickItem* view) {
             unsubscribed();
             search(QStringLiteral("الأعداد المركبة"))(view);
             settle(300);
             // The alert is shown by setting the card's property directly. The card is found
             // through the course id in its objectName.
             if (auto* card = findItem(view, QStringLiteral("courseCard_course-complex")))
                 card->setProperty("showSubscribeAlert", true);
         }},
        // In the shell, so the cards have the width they have in the program; the list's end
        // holds the short titles of the last courses.
        {"29-shell-catalogue-end", shell_,
         inShell(subscribed, [](QQuickItem* section) {
             // Scrolls the course list to its last entries.
             if (auto* list = findItem(section, QStringLiteral("courseList")))
                 QMetaObject::invokeMethod(list, "positionViewAtEnd");
         })},
        // The longest lesson titles: long quality names, quality badges beside the locked
        // badge, and the download controls.
        {"29a-shell-catalogue-routes", shell_, inShell(subscribed, shellSearch("عرض طرق التشغيل"))},
        {"29b-shell-catalogue-downloads", shell_,
         inShell(subscribed, shellSearch("حساب المثلثات"))},
        {"29c-shell-catalogue-locked", shell_,
         inShell(unsubscribed, [viewModel](QQuickItem* section) {
             // Chooses another category in the shell's course section while the unsubscribed
             // student is signed in.
             viewModel(section)->setProperty("selectedCategory",
                                             QStringLiteral("توجيهي ادبي فصل ثاني"));
         })},
    };
}
// The library and profile sections in each of their states, against documents put into the
// stand-in here.
QList<Shot> librarySectionShots(StandinServer& standin) {
    auto put = [&standin](const QString& path, const QJsonObject& fields) {
        standin.putDocument(path, fields);
    };
    const QString s1 = QStringLiteral("توجيهي علمي فصل اول");
    // One library document. key names the link field: driveUrl for files and formUrl for exams,
    // all with the same link.
    auto doc = [](const QString& title, const QString& category, const QString& key, int order) {
        return QJsonObject{{"title", title}, {"categoryId", category}, {key, "https://example.org/x"},
                           {"order", order}};
    };
    // p1 and q1 carry s1 as categoryId, p2 and q2 carry "scientific_1", and p3 carries a third
    // value.
    put("pdf_files/p1", doc("ملخص النهايات والاتصال", s1, "driveUrl", 1));
    put("pdf_files/p2", doc("أوراق عمل الاشتقاق مع الحلول النموذجية لكل تمرين من تمارين الوحدة الأولى",
                            "scientific_1", "driveUrl", 2));
    put("pdf_files/p3", doc("ملخص المتجهات", "توجيهي علمي فصل ثاني", "driveUrl", 1));
    put("questions/q1", doc("اختبار قصير: النهايات", s1, "formUrl", 1));
    put("questions/q2", doc("امتحان تجريبي: الاشتقاق", "scientific_1", "formUrl", 2));
    // The user record is stored under the same uid that the sign-ins below use.
    const QJsonObject record{{"uid", "uid-shot"}, {"name", "سارة أحمد"},
                             {"email", "sara@example.com"}, {"phone", "0790000000"},
                             {"role", "student"}, {"category", s1}, {"isSubscribed", true},
                             {"subscribedCategories", QJsonArray{s1}}};
    put("users/uid-shot", record);

    // Gives a step that signs that user in, subscribed or not. The step can serve as a shot's
    // before or be called inside prepare.
    auto signIn = [s1](bool subscribed) {
        return [s1, subscribed]() {
            AuthService::shared().setCurrentUser(UserModel(
                QStringLiteral("uid-shot"), QStringLiteral("سارة أحمد"),
                QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                QStringLiteral("student"), s1, subscribed, {s1}));
        };
    };
    // The same user, with a name made by repeating one short string, an emoji among it, thirty
    // times.
    auto longName = [s1]() {
        AuthService::shared().setCurrentUser(UserModel(
            QStringLiteral("uid-shot"), QStringLiteral("سارة علي😀 ").repeated(30),
            QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
            QStringLiteral("student"), s1, true, {s1}));
    };
    auto clear = [&standin]() { standin.clearFaults(); };
    auto loaded = [](QQuickItem* view) {
        QObject* vm = view->property("viewModel").value<QObject*>();
        waitFor([vm] { return !vm->property("isLoading").toBool(); });
        return vm;
    };
    // Holds replies on a path for 5 s, so a grab lands while the request is pending.
    auto slow = [&standin](const QString& path) {
        StandinFault fault;
        fault.delayMs = 5000;
        standin.setFault(path, fault);
    };
    // The shell on its profile section, once that is built; null when it is not.
    auto inShell = [](QQuickItem* shell) -> QObject* {
        shell->property("viewModel").value<QObject*>()->setProperty("selectedTab", "حسابي");
        QQuickItem* section = nullptr;
        waitFor([&] { return (section = findItem(shell, QStringLiteral("studentProfileView"))); });
        settle(300);
        return section;
    };
    const QString files = QStringLiteral("StudentFilesView");
    const QString profile = QStringLiteral("StudentProfileView");
    // Entries fill Shot in order: name, type, prepare, property lines, before. Shots run in list
    // order, so a fault or a user that one shot leaves stays for the next unless cleared. For
    // example, 41 holds :runQuery, 42's before clears that fault, and 45 runs with whichever user
    // was last signed in.
    return {
        {"40-files-restricted", files, {}, {}, [=]() { clear(); signIn(false)(); }},
        {"41-files-loading", files, {}, {}, [=]() { signIn(true)(); slow(":runQuery"); }},
        {"42-files-pdfs", files, [=](QQuickItem* v) { loaded(v); }, {}, clear},
        {"43-files-exams", files,
         [=](QQuickItem* v) { loaded(v)->setProperty("selectedTab", "الامتحانات أونلاين"); }},
        {"44-files-empty", files,
         [=](QQuickItem* v) { loaded(v)->setProperty("searchQuery", "لا يوجد"); }},
        {"45-profile", profile, {}},
        {"46-profile-editing", profile,
         [](QQuickItem* v) {
             // Editing mode is turned on with no save, so the grab shows the edit form.
             v->property("viewModel").value<QObject*>()->setProperty("isEditing", true);
         }},
        {"46b-profile-category-open", profile,
         [](QQuickItem* v) {
             // Editing comes first, then a pause, so the picker is on screen before its popup
             // opens.
             v->property("viewModel").value<QObject*>()->setProperty("isEditing", true);
             settle(300);
             // Open, the list highlights the chosen category.
             if (auto* picker = findItem(v, QStringLiteral("categoryPicker")))
                 if (auto* popup = picker->property("popup").value<QObject*>())
                     QMetaObject::invokeMethod(popup, "open");
         }},
        // The profile as the shell shows it, beside the sidebar.
        {"46c-shell-profile-category-open", "MainShellView",
         [=](QQuickItem* v) {
             // A null section means the shell never showed the profile, and the shot is then
             // grabbed without the edits.
             QObject* section = inShell(v);
             if (!section)
                 return;
             section->property("viewModel").value<QObject*>()->setProperty("isEditing", true);
             settle(300);
             if (auto* picker = findItem(qobject_cast<QQuickItem*>(section),
                                         QStringLiteral("categoryPicker")))
                 if (auto* popup = picker->property("popup").value<QObject*>())
                     QMetaObject::invokeMethod(popup, "open");
         },
         {}, signIn(true)},
        {"47b-shell-profile-copied", "MainShellView",
         [=](QQuickItem* v) {
             if (QObject* section = inShell(v))
                 QMetaObject::invokeMethod(section->property("viewModel").value<QObject*>(),
                                           "copyAccountNumber");
         },
         {}, signIn(true)},
        {"49b-shell-profile-saved", "MainShellView",
         [=](QQuickItem* v) {
             QObject* section = inShell(v);
             if (!section)
                 return;
             // Saves with no field changed and waits for the save to end.
             QObject* vm = section->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
         },
         {}, signIn(true)},
        // A name of three hundred characters, emoji among them: the header and the sidebar
        // keep it to two lines; a copy and a refused save show their messages together.
        {"49c-shell-profile-long-name", "MainShellView",
         [=](QQuickItem* v) {
             // Clears the faults left by earlier shots before copying and saving.
             clear();
             if (QObject* section = inShell(v)) {
                 QObject* vm = section->property("viewModel").value<QObject*>();
                 QMetaObject::invokeMethod(vm, "copyAccountNumber");
                 vm->setProperty("isEditing", true);
                 QMetaObject::invokeMethod(vm, "saveProfileChanges");
             }
         },
         {}, longName},
        {"49d-shell-profile-long-name-scrolled", "MainShellView",
         [=](QQuickItem* v) {
             if (QObject* section = inShell(v)) {
                 QMetaObject::invokeMethod(section->property("viewModel").value<QObject*>(),
                                           "copyAccountNumber");
                 // Scrolls the profile 60 down from its top.
                 if (auto* scroller = findItem(qobject_cast<QQuickItem*>(section),
                                               QStringLiteral("profileScroll")))
                     scroller->setProperty("contentY", 60);
             }
         },
         {}, longName},
        {"47-profile-copied", profile,
         [](QQuickItem* v) {
             QMetaObject::invokeMethod(v->property("viewModel").value<QObject*>(),
                                       "copyAccountNumber");
         }},
        {"48-profile-saving", profile,
         [=](QQuickItem* v) {
             // The commit is held for 5 s before saving, so the grab shows the saving state.
             QObject* vm = v->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             slow(":commit");
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
         }},
        {"49-profile-saved", profile,
         [=](QQuickItem* v) {
             // Clears the delay the saving shot left, then saves a changed name and waits for the
             // result.
             clear();
             QObject* vm = v->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             vm->setProperty("nameText", "سارة أحمد خليل");
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
         }},
        {"50-profile-save-failed", profile,
         [&standin](QQuickItem* v) {
             // A 503 on commit makes the save fail. The fault stays in place until the next shot
             // clears it.
             StandinFault fault;
             fault.status = 503;
             fault.body = R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})";
             standin.setFault(":commit", fault);
             QObject* vm = v->property("viewModel").value<QObject*>();
             vm->setProperty("isEditing", true);
             QMetaObject::invokeMethod(vm, "saveProfileChanges");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
         },
         {}, signIn(false)},
        {"51-profile-signout-dialog", "MainShellView",
         [=](QQuickItem* v) {
             // Clears the commit fault and switches to the profile tab. It then raises the
             // sign-out confirmation through the shell's view model.
             clear();
             QObject* shell = v->property("viewModel").value<QObject*>();
             shell->setProperty("selectedTab", "حسابي");
             settle(300);
             shell->setProperty("showSignOutConfirmation", true);
         },
         {}, signIn(true)},
    };
}

// The home section for a subscribed and an unsubscribed student: settings, banner images (one
// link empty, one missing) and the intro page, all served by the in-process stand-in.
QList<Shot> homeShots(StandinServer& standin, const QString& mediaDir) {
    // Writes two banner images and an intro page into the media folder, then points the settings
    // document at them.
    const QDir media(mediaDir);
    media.mkpath(QStringLiteral("images"));
    media.mkpath(QStringLiteral("pages"));
    const QList<QColor> colours{QColor(0x63, 0x66, 0xF1), QColor(0x10, 0xB9, 0x81)};
    for (int i = 0; i < colours.size(); ++i) {
        QImage banner(1200, 400, QImage::Format_RGB32);
        for (int x = 0; x < banner.width(); ++x) {
            // Each column fades from the colour at x = 0 towards (0.1, 0.1, 0.14) at the right
            // edge. At x = 600, t = 0.5, so the first banner's red 0x63/255 ≈ 0.388 becomes 0.388
            // × 0.5 + 0.05 ≈ 0.244.
            const qreal t = qreal(x) / banner.width();
            const QColor c = QColor::fromRgbF(colours[i].redF() * (1 - t) + 0.1 * t,
                                              colours[i].greenF() * (1 - t) + 0.1 * t,
                                              colours[i].blueF() * (1 - t) + 0.14 * t);
            for (int y = 0; y < banner.height(); ++y)
                banner.setPixelColor(x, y, c);
        }
        // The files are saved as banner-1.png and banner-2.png. banner-removed.jpg, listed in the
        // settings, is never written.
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
    const QJsonObject settings{{"introVideoUrl", base + "pages/intro.html"},
                               {"bannerImages", QJsonArray{base + "images/banner-1.png", "",
                                                           base + "images/banner-removed.jpg",
                                                           base + "images/banner-2.png"}},
                               {"introText", "أهلاً بك في منصتك لتعلّم رياضيات التوجيهي"},
                               {"secondBannerText", ""},
                               {"whatsappNumber", "962790000000"}};
    standin.putDocument(QStringLiteral("settings/app_config"), settings);
    // Signs the user in, waits up to 5 s for the settings, then waits another 2.5 s.
    auto prepare = [](bool subscribed) {
        return [subscribed](QQuickItem* view) {
            AuthService::shared().setCurrentUser(UserModel(
                QStringLiteral("u-home"), QStringLiteral("سارة أحمد"),
                QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), subscribed, {}));
            QObject* vm = view->property("viewModel").value<QObject*>();
            // vm is checked as well, so a view with no view model does not stop the wait.
            waitFor([vm] { return vm && vm->property("hasSettings").toBool(); });
            settle(2500); // the banner image and the intro page
        };
    };
    // Without internet the intro video's frame cannot load (here its origin refuses it): the
    // card keeps its own dark frame.
    QJsonObject offline = settings;
    offline.insert(QStringLiteral("introVideoUrl"),
                   QStringLiteral("https://youtu.be/Qv7DemoIntro"));
    // Shared so that goOffline and offlineHome, each holding a copy of the pointer, see the same
    // saved config.
    auto online = std::make_shared<ClientConfig>();
    // Saves the current config, then points the embed origin at a port that is listened on only
    // inside this step. The server closes when it leaves scope, so connections to that port are
    // refused.
    const auto goOffline = [=, &standin] {
        *online = ClientConfig::current();
        ClientConfig refused = *online;
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        refused.youTubeEmbedOrigin =
            QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        ClientConfig::setCurrent(refused);
        standin.putDocument(QStringLiteral("settings/app_config"), offline);
    };
    // Once the home has loaded, puts the normal settings and the saved config back so later shots
    // run as before.
    const auto offlineHome = [=, &standin](QQuickItem* view) {
        prepare(true)(view);
        standin.putDocument(QStringLiteral("settings/app_config"), settings);
        ClientConfig::setCurrent(*online);
    };
    return {{QStringLiteral("10-home-subscribed"), QStringLiteral("StudentHomeView"), prepare(true)},
            {QStringLiteral("11-home-unsubscribed"), QStringLiteral("StudentHomeView"),
             prepare(false)},
            {QStringLiteral("12-home-offline"), QStringLiteral("StudentHomeView"), offlineHome, {},
             goOffline}};
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt WebEngine needs this call before the application object is made.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // Drawn as the program draws.
    RenderSetup::configure();
    const QStringList args = app.arguments();
    // With no output folder, the usage line is printed and the program exits with 2.
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: quorvel-screenshots OUTDIR [WIDTHxHEIGHT]\n";
        return 2;
    }
    const QString outDir = args.at(1);
    QDir().mkpath(outDir);
    // There are two passes by default, and a size argument replaces both.
    QList<QSize> sizes{QSize(1440, 900), QSize(1000, 650)};
    if (args.size() > 2) {
        const QStringList parts = args.at(2).split(u'x');
        // "1000x650" splits into 1000 and 650. Text without exactly one x gives QSize(), and a
        // number that does not parse reads as 0. Either way the size is empty and the program
        // exits with 2.
        const QSize size = parts.size() == 2
                               ? QSize(parts.at(0).toInt(), parts.at(1).toInt())
                               : QSize();
        if (size.isEmpty()) {
            QTextStream(stderr) << "size: WIDTHxHEIGHT, e.g. 1000x650\n";
            return 2;
        }
        sizes = {size};
    }

    // The Cairo faces, when a folder of font files is named.
    const QDir fonts(qEnvironmentVariable("QUORVEL_FONTS_DIR"));
    // Fonts load only when the variable is set and not empty. Every .woff2 and .ttf file in that
    // folder is then added.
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
    ClientConfig::setCurrent(standinClientConfig(standin, QStringLiteral("screens-key"),
                                                 QStringLiteral("screens"),
                                                 StandinServices::google));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    auto viewModelOf = [](QQuickItem* view) {
        return view->property("viewModel").value<QObject*>();
    };
    // The signed-out screens scroll when the window is too short: show their far end.
    auto scrollToEnd = [](QQuickItem* view) {
        settle(200);
        for (const char* name : {"screenFlick", "registerScroll"}) {
            if (auto* scroller = view->findChild<QQuickItem*>(QLatin1String(name))) {
                const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
                scroller->setProperty("contentY", qMax<qreal>(0, end));
            }
        }
    };

    QList<Shot> shots{
        {QStringLiteral("01-login"), QStringLiteral("RootView"), {}},
        {QStringLiteral("02-login-error"), QStringLiteral("LoginView"),
         [&](QQuickItem* view) {
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("student@example"));
             vm->setProperty("password", QStringLiteral("secret"));
             QMetaObject::invokeMethod(vm, "login");
         }},
        {QStringLiteral("02b-login-error-end"), QStringLiteral("LoginView"),
         [&](QQuickItem* view) {
             // Only the email is set before logging in; the screen is then scrolled to its far
             // end.
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("student@example"));
             QMetaObject::invokeMethod(vm, "login");
             scrollToEnd(view);
         }},
        {QStringLiteral("03-login-loading"), QStringLiteral("LoginView"),
         [&](QQuickItem* view) {
             // Holds sign-in requests for 5 s with the password shown, so the grab falls while the
             // login is pending.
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
        {QStringLiteral("04b-register-end"), QStringLiteral("RegisterView"),
         [&](QQuickItem* view) { scrollToEnd(view); }},
        {QStringLiteral("05-register-error"), QStringLiteral("RegisterView"),
         [&](QQuickItem* view) {
             // Clears the delay that 03 set. The two passwords given here differ.
             standin.clearFaults();
             QObject* vm = viewModelOf(view);
             vm->setProperty("name", QStringLiteral("سارة أحمد"));
             vm->setProperty("email", QStringLiteral("sara@example.com"));
             vm->setProperty("phone", QStringLiteral("0790000000"));
             vm->setProperty("password", QStringLiteral("secret1"));
             vm->setProperty("confirmPassword", QStringLiteral("secret2"));
             QMetaObject::invokeMethod(vm, "registerAccount");
         }},
        {QStringLiteral("05b-register-loading-end"), QStringLiteral("RegisterView"),
         [&](QQuickItem* view) {
             // Matching passwords and a held request, so the request is still pending when the
             // screen is scrolled and grabbed.
             StandinFault slow;
             slow.delayMs = 5000;
             standin.setFault(QStringLiteral("accounts:"), slow);
             QObject* vm = viewModelOf(view);
             vm->setProperty("name", QStringLiteral("سارة أحمد"));
             vm->setProperty("email", QStringLiteral("sara@example.com"));
             vm->setProperty("phone", QStringLiteral("0790000000"));
             vm->setProperty("password", QStringLiteral("secret1"));
             vm->setProperty("confirmPassword", QStringLiteral("secret1"));
             QMetaObject::invokeMethod(vm, "registerAccount");
             scrollToEnd(view);
         }},
        {QStringLiteral("06-reset"), QStringLiteral("ForgotPasswordView"), {}},
        {QStringLiteral("06b-reset-loading"), QStringLiteral("ForgotPasswordView"),
         [&](QQuickItem* view) {
             // Holds the reset request for 5 s so the grab falls while it is pending.
             StandinFault slow;
             slow.delayMs = 5000;
             standin.setFault(QStringLiteral("accounts:"), slow);
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("sara@example.com"));
             QMetaObject::invokeMethod(vm, "sendResetLink");
         }},
        {QStringLiteral("07-reset-sent"), QStringLiteral("ForgotPasswordView"),
         [&](QQuickItem* view) {
             // Clears the delay, sends the request and waits for it to end before scrolling.
             standin.clearFaults();
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("sara@example.com"));
             QMetaObject::invokeMethod(vm, "sendResetLink");
             waitFor([vm] { return !vm->property("isLoading").toBool(); });
             scrollToEnd(view);
         }},
        {QStringLiteral("08-reset-error"), QStringLiteral("ForgotPasswordView"),
         [&](QQuickItem* view) {
             // The address has no at sign.
             QObject* vm = viewModelOf(view);
             vm->setProperty("email", QStringLiteral("no-at-sign"));
             QMetaObject::invokeMethod(vm, "sendResetLink");
         }},
        {QStringLiteral("09-signout-dialog"), QStringLiteral("RootView"),
         [&](QQuickItem* view) {
             // Signs a user in and waits for the root view to follow. It then presents the
             // sign-out modal, if the modal is found.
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

    // One media folder for the home's and the player's files: the stand-in serves one.
    QTemporaryDir media;
    QList<Shot> allShots = shots;
    allShots << homeShots(standin, media.path());
    allShots << playerShots(standin, media.path());
    allShots << catalogueShots(standin, home);
    allShots << librarySectionShots(standin);

    // $QUORVEL_SHOTS, when set, picks the shots by name (a regular expression).
    const QRegularExpression picked(qEnvironmentVariable("QUORVEL_SHOTS"));
    // ok turns false once any shot fails, and the exit code is then 1.
    bool ok = true;
    for (const QSize& size : sizes) {
        // Each pass starts signed out, as the first shots expect, whoever the last one showed.
        AuthService::shared().setCurrentUser(std::nullopt);
        // render comes before && so every picked shot still renders after an earlier one has
        // failed.
        for (const Shot& shot : allShots)
            if (picked.match(shot.name).hasMatch())
                ok = render(engine, shot, size, outDir) && ok;
    }
    AuthService::shared().setCurrentUser(std::nullopt);
    return ok ? 0 : 1;
}
