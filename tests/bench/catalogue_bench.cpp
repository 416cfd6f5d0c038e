// The catalogue's keystroke cost: the course screen with 10,000 generated courses, 100 keystrokes
// of the search field (each runs the category step and the search step over the whole list and
// updates the shown list), and the time from each keystroke to the list's next frame on screen.
//   quorvel-bench-catalogue [COURSES] [KEYSTROKES]
// Prints `bench <figure> <value> goal <goal>` lines. Run under a display (xvfb-run -a).
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "platform/RenderSetup.h"
#include "StandinServer.h"
#include "viewmodels/StudentCoursesViewModel.h"
#include "models/UserModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <atomic>

namespace {

// One frame at 60 Hz, about 16.67 ms; the frame figure divides by it, so a swap 25 ms after a
// keystroke counts as 1.5 frames.
constexpr double kFrameMs = 1000.0 / 60.0;

QList<CourseModel> generateCourses(int count) {
    const QStringList arabic{"النهايات", "الاشتقاق", "التكامل", "المتجهات", "الإحصاء",
                             "المصفوفات", "الاحتمالات", "الدوال", "المتتاليات", "مراجعة",
                             "شاملة", "تطبيقات", "مسائل", "الوحدة", "الأولى", "الثانية",
                             "أسئلة", "الوزارة", "ملخص", "تمارين"};
    const QStringList latin{"Calculus", "Integral", "Vectors", "Review", "Limits", "Matrix",
                            "Probability", "Functions", "Series", "Exam"};
    const QStringList categories{"توجيهي علمي فصل اول", "scientific_1", "علمي_1",
                                 "توجيهي ادبي فصل اول", "literary_1", "توجيهي علمي فصل ثاني",
                                 "scientific_2", "توجيهي ادبي فصل ثاني", "literary_2",
                                 "ادبي_2", "دورات عامة"};
    // A fixed seed gives every run the same titles, descriptions and categories, so runs can be
    // compared.
    QRandomGenerator rng(20251216);
    auto pick = [&rng](const QStringList& from) {
        return from.at(int(rng.bounded(quint32(from.size()))));
    };
    QList<CourseModel> courses;
    courses.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString title = pick(arabic) + QLatin1Char(' ') + pick(arabic);
        if (rng.bounded(3u) == 0)
            title += QLatin1Char(' ') + pick(latin);
        // Appending i + 1 makes every title distinct even when the picked words repeat.
        title += QStringLiteral(" ") + QString::number(i + 1);
        QString description;
        // bounded(4, 14) yields 4 to 13 words, and about one word in five is a Latin one.
        const int words = int(rng.bounded(4u, 14u));
        for (int w = 0; w < words; ++w)
            description += (w ? QStringLiteral(" ") : QString()) +
                           (rng.bounded(5u) == 0 ? pick(latin) : pick(arabic));
        QList<QualityItem> qualities;
        // About one course in four carries two quality entries; the rest carry none.
        if (rng.bounded(4u) == 0)
            qualities << QualityItem("720p", "http://127.0.0.1:9/a/index.m3u8",
                                     "http://127.0.0.1:9/a.mp4")
                      << QualityItem("480p", "", "http://127.0.0.1:9/b.mp4");
        courses << CourseModel(QStringLiteral("bench-%1").arg(i), title, description,
                               pick(categories), "http://127.0.0.1:9/c/index.m3u8",
                               "http://127.0.0.1:9/c.mp4", {}, rng.bounded(3u) == 0, i, true,
                               qualities);
    }
    return courses;
}

// Typed and erased word by word, as a student would.
QStringList keystrokes(int count) {
    // Each word gives its growing prefixes and then its shrinking ones down to the empty text;
    // "calculus" yields "c" … "calculus", then "calculu" … "", which is 16 texts. The words repeat
    // until count texts exist.
    const QStringList words{"الاشتقاق", "calculus", "مراجعة شاملة", "INTEGRAL", "الوحدة"};
    QStringList texts;
    while (texts.size() < count) {
        for (const QString& word : words) {
            for (int n = 1; n <= word.size() && texts.size() < count; ++n)
                texts << word.left(n);
            for (int n = word.size() - 1; n >= 0 && texts.size() < count; --n)
                texts << word.left(n);
        }
    }
    return texts;
}

// Takes the list by value, so sorting leaves the caller's list alone. It picks the nearest rank:
// for p = 0.5 over 100 values, i = int(0.5 * 99 + 0.5) = 50. p = 1.0 gives the largest value, and
// an empty list gives 0.
double percentile(QList<double> values, double p) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const qsizetype i = std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5));
    return values.at(i);
}

// Keeps the event loop turning for ms milliseconds so pending layout, timers and rendering run
// before the next step.
void processFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char* argv[]) {
    // Set before the application exists so the Controls style is chosen from the start.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication app(argc, argv);
    // Drawn as the program draws.
    RenderSetup::configure();
    const QStringList args = app.arguments();
    // A missing or non-numeric count reads as 0 and becomes 1. Keystrokes are clamped to 1–1000.
    const int courseCount = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 10000;
    const int strokeCount = args.size() > 2 ? std::clamp(args.at(2).toInt(), 1, 1000) : 100;

    TempHome home;
    // The screen loads on creation; an empty catalogue answers it, then the generated list
    // takes its place, as a load would set it.
    StandinServer standin;
    standin.loadSeed(QJsonObject{{"apiKey", "bench-key"}, {"projectId", "bench"}});
    if (!standin.listen()) {
        QTextStream(stderr) << "stand-in did not start\n";
        return 1;
    }
    ClientConfig config = ClientConfig::builtIn();
    config.apiKey = QStringLiteral("bench-key");
    config.projectId = QStringLiteral("bench");
    config.firestoreBaseUrl = QUrl(standin.baseUrl());
    ClientConfig::setCurrent(config);
    AuthService::shared().setCurrentUser(UserModel(
        "bench-uid", "طالب", "bench@example.com", "0790000000", "student",
        "توجيهي علمي فصل اول", true, {}));

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 820);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Student/StudentCoursesView.qml")));
    if (view.status() != QQuickView::Ready) {
        QTextStream(stderr) << "the course screen did not load\n";
        return 1;
    }
    view.show();
    auto* vm = view.rootObject()->property("viewModel").value<StudentCoursesViewModel*>();
    QElapsedTimer wait;
    wait.start();
    // Waits up to 10 s for that load to finish, so its empty answer lands before the generated
    // list is set and not after it.
    while (vm->isLoading() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    vm->setCoursesForTesting(generateCourses(courseCount));
    processFor(500);

    // Atomic because the direct connection runs the lambda on whichever thread emits frameSwapped,
    // which can be the render thread.
    std::atomic<qint64> lastSwapNs{0};
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] { lastSwapNs.store(clock.nsecsElapsed()); }, Qt::DirectConnection);

    // One text more than the strokes, since stroke 0 is timed but dropped.
    const QStringList texts = keystrokes(strokeCount + 1);
    QList<double> filterMs, frames;
    for (int i = 0; i <= strokeCount; ++i) {
        // Half of the run on a category with its own courses, half on one whose matches are
        // few, so both the category step's outcomes are exercised.
        if (i == strokeCount / 2)
            vm->setSelectedCategory(QStringLiteral("توجيهي ادبي فصل ثاني"));
        // The pause lets the previous keystroke's frame swap before the reset below, so it isn't
        // credited to this one.
        processFor(30);
        const qint64 start = clock.nsecsElapsed();
        // Reset before the keystroke so only a swap after it counts.
        lastSwapNs.store(0);
        vm->setSearchText(texts.at(i));
        // Only the synchronous work of setSearchText falls between start and filtered.
        const qint64 filtered = clock.nsecsElapsed();
        QElapsedTimer limit;
        limit.start();
        while (lastSwapNs.load() == 0 && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 swapped = lastSwapNs.load();
        if (i == 0)
            continue; // the first keystroke builds the delegates' components
        filterMs << (filtered - start) / 1e6;
        // A keystroke with no swap within 2 s counts as 2000 / 16.67 = 120 frames.
        frames << (swapped > 0 ? (swapped - start) / 1e6 / kFrameMs : 2000 / kFrameMs);
    }

    QTextStream out(stdout);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(2);
    // Worst case uses p = 1.0, the slowest keystroke, against one 60 Hz frame.
    out << "bench catalogue-filter-worst-ms " << percentile(filterMs, 1.0) << " goal <16.7\n";
    out << "bench catalogue-filter-median-ms " << percentile(filterMs, 0.5) << " goal <16.7\n";
    out << "bench catalogue-first-frame-frames " << percentile(frames, 1.0) << " goal <2\n";
    out.flush();
    // Clears the shared current user before the process exits.
    AuthService::shared().setCurrentUser(std::nullopt);
    return 0;
}
