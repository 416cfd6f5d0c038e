#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "models/AppConstants.h"
#include "models/CourseModel.h"
#include "platform/UrlOpener.h"
#include "services/VideoDownloadService.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "platform/FirestoreClient.h"
#include "models/UserModel.h"
#include "StandinClient.h"
#include "StandinServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>

namespace {

const QColor kSuccess(QStringLiteral("#10B981"));
const QColor kPrimary(QStringLiteral("#6366F1"));
const QColor kOrange(QStringLiteral("#FF9F0A"));
// The card's width in the catalogue of a 1440 x 900 and of a 1000 x 650 window: the window
// less the sidebar, the category column with its divider and the list's margins.
constexpr qreal kWideCard = 1440 - 240 - 241 - 40;
constexpr qreal kNarrowCard = 1000 - 240 - 241 - 40;

CourseModel course(const QString& id, bool isFree, int variants, const QString& description = {},
                   const QString& mp4 = QStringLiteral("http://127.0.0.1:9/x.mp4")) {
    QList<QualityItem> qualities;
    for (int i = 0; i < variants; ++i)
        qualities << QualityItem(QStringLiteral("%1p").arg(1080 - 120 * i), QString(), mp4);
    return CourseModel(id, QStringLiteral("دورة ") + id, description, "scientific_1", QString(),
                       variants ? QString() : mp4, QString(), isFree, 1, true, qualities);
}

QJsonObject task(const QString& downloads, const QString& id, double progress,
                 const QString& status, const QString& message = {},
                 const QString& source = QStringLiteral("http://127.0.0.1:9/x.mp4")) {
    QJsonObject t{{"id", id},
                  {"video_id", id},
                  {"video_title", id},
                  {"source_url", source},
                  {"local_path", downloads + QLatin1Char('/') + id},
                  {"progress", progress},
                  {"status", status},
                  {"total_bytes", 1000},
                  {"downloaded_bytes", 0}};
    if (!message.isEmpty())
        t.insert("error_message", message);
    return t;
}

QColor colorOf(QQuickItem* item, const char* property = "color") {
    return item ? item->property(property).value<QColor>() : QColor();
}

} // namespace

class TestCourseCard : public QObject {
    Q_OBJECT

    TempHome m_home;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_card;
    QList<QUrl> m_opened;
    // Takes connections and never answers, so a started transfer stays under way.
    QTcpServer m_silent;
    QList<QTcpSocket*> m_accepted;

    QString downloads() const { return m_home.appDataDir() + QStringLiteral("/downloads"); }

    void showCard(const CourseModel& c, bool isSubscribed, qreal width = 900) {
        m_card.reset();
        QQmlComponent component(m_engine.get(),
                                QUrl(QStringLiteral(
                                    "qrc:/qt/qml/Quorvel/qml/Components/CourseCardView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QObject* made = component.createWithInitialProperties(
            {{"courseId", c.id()}, {"course", QVariant::fromValue(c)}, {"isSubscribed", isSubscribed}});
        QVERIFY2(made, qPrintable(component.errorString()));
        m_card.reset(qobject_cast<QQuickItem*>(made));
        QVERIFY(m_card);
        m_card->setParentItem(m_window->contentItem());
        m_card->setWidth(width);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(settled());
    }
    // Waits for the next frame of the window, before which the positioners of the card have
    // placed everything.
    bool settled() {
        QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
        m_window->update();
        return frames.wait(10000);
    }
    QQuickItem* item(const QString& name) const { return findItem(m_card.get(), name); }
    QQuickItem* row(const QString& lessonId) const {
        return item(QStringLiteral("lessonRow_") + lessonId);
    }
    QQuickItem* in(const QString& lessonId, const QString& name) const {
        return findItem(row(lessonId), name);
    }
    QString labelOf(const QString& lessonId, const QString& button) const {
        return findItem(in(lessonId, button), QStringLiteral("label"))->property("text").toString();
    }
    QQuickItem* overlayItem(const QString& name) const {
        return findItem(m_window->contentItem(), name);
    }
    QString shownGroup(const QString& lessonId) const {
        QStringList shown;
        for (const char* g : {"downloadedControls", "activeControls", "idleControls"})
            if (in(lessonId, QString::fromLatin1(g))->isVisible())
                shown << QString::fromLatin1(g);
        return shown.join(QLatin1Char('+'));
    }
    // The texts of the items shown under `from` (each with every ancestor visible) but the
    // lesson's own title and quality, in tree order.
    static QStringList shownTexts(QQuickItem* from) {
        QStringList texts;
        if (!from || !from->isVisible())
            return texts;
        const QString name = from->objectName();
        const QVariant text = from->property("text");
        if (text.isValid() && name != QLatin1String("lessonTitle") &&
            name != QLatin1String("qualityName") && !text.toString().isEmpty())
            texts << text.toString();
        for (QQuickItem* child : from->childItems())
            texts << shownTexts(child);
        return texts;
    }
    // The shown items of the window whose text holds `needle`, by name.
    QStringList itemsShowing(const QString& needle) const {
        QStringList found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            if (!i->isVisible())
                return;
            if (i->property("text").toString().contains(needle))
                found << i->objectName();
            for (QQuickItem* c : i->childItems())
                walk(c);
        };
        walk(m_window->contentItem());
        return found;
    }
    // The shown lesson titles under `from` that break the width rule: one line where the row
    // has room, within the row always, two lines at most, broken only between words.
    QStringList titlesOutOfRule(QQuickItem* from) const {
        QStringList broken;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            if (!i->isVisible())
                return;
            if (i->objectName().startsWith(QLatin1String("lessonRow_"))) {
                const QString id = i->objectName().mid(10);
                QQuickItem* text = findItem(i, QStringLiteral("lessonTitle"));
                const bool room = text->implicitWidth() <= titleSpace(i);
                const QString outside = outsideTheRow(i, text) + brokenLines(text, 2);
                if ((text->property("lineCount").toInt() == 1) != room || !outside.isEmpty())
                    broken << id + QLatin1Char(' ') + outside;
                return;
            }
            for (QQuickItem* c : i->childItems())
                walk(c);
        };
        walk(from);
        return broken;
    }
    // What a lesson row is made of, as drawn: the room its title has beside the controls and
    // under them, and the badges' width on the title's line.
    struct RowParts {
        QQuickItem* title = nullptr;
        QRectF row, titleBox, controls, badges, symbol; // in the row; badges empty when none
        qreal besideRoom = 0, belowRoom = 0;
        qreal badgesWidth = 0; // with the gap to the title
    };
    // The row's frame: an inner margin of 12, a spacing of 12 between the title column and the
    // controls and the status symbol, and a symbol of 22.
    static constexpr qreal kMargin = 12, kSpacing = 12, kSymbol = 22;
    static RowParts partsOf(QQuickItem* r) {
        RowParts p;
        p.row = QRectF(0, 0, r->width(), r->height());
        p.title = findItem(r, QStringLiteral("lessonTitle"));
        p.titleBox = boxIn(r, p.title);
        p.controls = boxIn(r, findItem(r, QStringLiteral("controls")));
        p.symbol = boxIn(r, findItem(r, QStringLiteral("statusSymbol")));
        for (const char* badge : {"qualityBadge", "accessBadge"})
            if (QQuickItem* b = findItem(r, QString::fromLatin1(badge)); b->isVisible()) {
                p.badges |= boxIn(r, b);
                p.badgesWidth += b->width() + 6;
            }
        p.belowRoom = qMax<qreal>(0, r->width() - 2 * kMargin - kSpacing - kSymbol);
        p.besideRoom = qMax<qreal>(0, p.belowRoom - p.controls.width() - kSpacing);
        return p;
    }
    // Where the frame as drawn differs from the row's frame; empty when it does not.
    static QString frameProblem(const RowParts& p) {
        QStringList problems;
        const auto off = [](qreal drawn, qreal wanted) { return std::abs(drawn - wanted) > 0.5; };
        if (off(p.symbol.width(), kSymbol) || off(p.symbol.right(), p.row.right() - kMargin))
            problems << QStringLiteral("status symbol at %1 to %2").arg(p.symbol.left())
                            .arg(p.symbol.right());
        if (off(p.controls.left(), kMargin))
            problems << QStringLiteral("controls from %1").arg(p.controls.left());
        if (p.titleBox.right() > p.symbol.left() - kSpacing + 0.5)
            problems << QStringLiteral("title up to %1, symbol from %2").arg(p.titleBox.right())
                            .arg(p.symbol.left());
        return problems.join(QStringLiteral("; "));
    }
    // How the row is arranged, read from where its parts are drawn.
    static bool controlsDrawnBelow(const RowParts& p) {
        return p.controls.top() >= p.titleBox.bottom() - 0.5;
    }
    static bool badgesDrawnApart(const RowParts& p) {
        return !p.badges.isEmpty() && p.badges.bottom() <= p.titleBox.top() + 0.5;
    }
    // The lines `title` takes at `width` broken between words only, or -1 when a word alone is
    // wider than that.
    static int wordWrappedLines(const QQuickItem* title, qreal width) {
        QTextLayout layout(title->property("text").toString(),
                           title->property("font").value<QFont>());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        option.setUseDesignMetrics(title->property("renderType").toInt() != 1); // not native
        layout.setTextOption(option);
        int lines = 0;
        bool overflows = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            overflows = overflows || line.naturalTextWidth() > width;
            ++lines;
        }
        layout.endLayout();
        return overflows ? -1 : lines;
    }
    // Where the controls and badges belong, worked out from the title's own words and the room
    // the row's width leaves it, never from the row's choice: beside the controls when the
    // title holds there in one line, else in two (each beside its badges, else under them);
    // else the same under the controls in the row's whole width; else that whole width with
    // the badges above. `slack` widens (or narrows) every room the title is measured in.
    struct Layout {
        bool below = false, apart = false;
        bool operator==(const Layout&) const = default;
    };
    static Layout arrangementAt(const RowParts& p, qreal slack) {
        const qreal badges = qMax<qreal>(0, p.badgesWidth - 6);
        for (const auto& [below, room] : {std::pair{false, p.besideRoom},
                                          std::pair{true, p.belowRoom}}) {
            for (int most : {1, 2}) {
                for (bool apart : {false, true}) {
                    if (apart && (p.badges.isEmpty() || badges > room))
                        continue;
                    const int lines = wordWrappedLines(
                        p.title, (apart ? room : room - p.badgesWidth) + slack);
                    if (lines > 0 && lines <= most)
                        return {below, apart && !p.badges.isEmpty()};
                }
            }
        }
        return {true, !p.badges.isEmpty()};
    }
    // Within a pixel and a half of a line break the row's own measure of the text may round
    // either way: there the arrangement of a room that much narrower and that of one that much
    // wider are both right, and only they.
    static std::pair<Layout, Layout> arrangementsAllowed(const RowParts& p) {
        return {arrangementAt(p, -1.5), arrangementAt(p, 1.5)};
    }
    // One arrangement where rounding cannot change it; nothing for a part it could.
    struct Arrangement {
        std::optional<bool> below, apart;
    };
    static Arrangement expectedArrangement(const RowParts& p) {
        const auto [narrow, wide] = arrangementsAllowed(p);
        if (narrow != wide)
            return {};
        return {narrow.below, narrow.apart};
    }
    // How the drawn row differs from its frame or from the arrangements its title allows;
    // empty when it does not.
    static QString arrangementProblem(QQuickItem* r) {
        const RowParts p = partsOf(r);
        QStringList problems;
        if (const QString frame = frameProblem(p); !frame.isEmpty())
            problems << frame;
        const auto [narrow, wide] = arrangementsAllowed(p);
        const Layout drawn{controlsDrawnBelow(p), badgesDrawnApart(p)};
        const auto name = [](const Layout& l) {
            return QStringLiteral("controls %1, badges %2")
                .arg(l.below ? QStringLiteral("under the title") : QStringLiteral("beside it"),
                     l.apart ? QStringLiteral("above the title") : QStringLiteral("beside it"));
        };
        if (drawn != narrow && drawn != wide)
            problems << name(drawn) + QStringLiteral(", not ") + name(narrow) +
                            (narrow == wide ? QString() : QStringLiteral(" or ") + name(wide));
        return problems.join(QStringLiteral("; "));
    }
    // The width the row should leave the title: beside the controls or under them, beside the
    // lesson's badges or under them, as the title needs, or as drawn where rounding decides.
    static qreal titleSpace(QQuickItem* lessonRow) {
        const RowParts p = partsOf(lessonRow);
        const Arrangement expected = expectedArrangement(p);
        const qreal space =
            expected.below.value_or(controlsDrawnBelow(p)) ? p.belowRoom : p.besideRoom;
        return qMax<qreal>(0, expected.apart.value_or(badgesDrawnApart(p))
                                  ? space
                                  : space - p.badgesWidth);
    }
    qreal titleSpace(const QString& lessonId) const { return titleSpace(row(lessonId)); }
    // Where `target` stands when it is not inside the lesson's row, between its controls and
    // its status symbol, or when the row's arrangement is not the one its title needs; empty
    // when all is well.
    QString outsideTheRow(const QString& lessonId, QQuickItem* target) const {
        return outsideTheRow(row(lessonId), target);
    }
    static QString outsideTheRow(QQuickItem* r, QQuickItem* target) {
        const QRectF box = boxIn(r, target);
        const RowParts p = partsOf(r);
        const QQuickItem* symbol = findItem(r, QStringLiteral("statusSymbol"));
        // The controls stand at the title's left, or under it where the row is too narrow.
        const bool below = controlsDrawnBelow(p);
        const qreal left = below ? 0 : p.controls.right();
        const qreal right = symbol->mapToItem(r, QPointF(0, 0)).x();
        const qreal bottom = below ? p.controls.top() : r->height();
        QStringList problems{arrangementProblem(r)};
        if (box.left() < left || box.right() > right || box.top() < 0 || box.bottom() > bottom)
            problems << QStringLiteral("%1,%2 %3x%4 not within x %5..%6, y 0..%7")
                            .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                            .arg(left).arg(right).arg(bottom);
        problems.removeAll(QString());
        return problems.join(QStringLiteral("; "));
    }
    static QRectF boxIn(QQuickItem* r, QQuickItem* target) {
        return target->mapRectToItem(r, QRectF(0, 0, target->width(), target->height()));
    }
    // The lines of a shown text as its item breaks them: its text and font at its width, with
    // its own wrap mode (the values of Text's modes are those of QTextOption's).
    // `widest` gets the widest line's width.
    static QStringList linesOf(QQuickItem* text, qreal* widest = nullptr) {
        const QString s = text->property("text").toString();
        QTextLayout layout(s, text->property("font").value<QFont>());
        QTextOption option(Qt::AlignRight);
        option.setWrapMode(QTextOption::WrapMode(text->property("wrapMode").toInt()));
        option.setUseDesignMetrics(text->property("renderType").toInt() != 1); // not native
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(text->width());
            lines << s.mid(line.textStart(), line.textLength());
            if (widest)
                *widest = qMax(*widest, line.naturalTextWidth());
        }
        layout.endLayout();
        return lines;
    }
    // What is wrong with a shown lesson title's lines: lines other than the item's own (their
    // number and widest line), one that ends inside a word, or more than `most` lines.
    static QString brokenLines(QQuickItem* text, int most) {
        qreal widest = 0;
        const QStringList lines = linesOf(text, &widest);
        const int shown = text->property("lineCount").toInt();
        if (lines.size() != shown)
            return QStringLiteral("%1 lines, laid out here in %2").arg(shown).arg(lines.size());
        const qreal contentWidth = text->property("contentWidth").toReal();
        if (qAbs(widest - contentWidth) > 2)
            return QStringLiteral("widest line %1 here, %2 as shown").arg(widest).arg(contentWidth);
        QStringList broken;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (!lines.at(i).back().isSpace() && !lines.at(i + 1).front().isSpace())
                broken << lines.at(i) + QStringLiteral(" / ") + lines.at(i + 1);
        if (lines.size() > most)
            broken << QStringLiteral("%1 lines at width %2").arg(lines.size()).arg(text->width());
        return broken.join(QStringLiteral("; "));
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        QVERIFY(target->isVisible());
        clickCentre(m_window.get(), target);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        connect(&m_silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_silent.nextPendingConnection())
                m_accepted << s;
        });
        const QString silentUrl =
            QStringLiteral("http://127.0.0.1:%1/slow.mp4").arg(m_silent.serverPort());
        // The task list the download service finds when it first starts.
        QDir().mkpath(downloads() + QStringLiteral("/st_q5"));
        QFile video(downloads() + QStringLiteral("/st_q5/video.mp4"));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write(QByteArray(2048, 'v'));
        video.close();
        const QString d = downloads();
        // A task read as downloading has nothing behind it and comes back paused; the
        // downloading rows are resumed below against a server that never answers.
        const QJsonArray tasks{
            task(d, "st_q1", 0.3, "pending"),
            task(d, "st_q2", 0.427, "paused", {}, silentUrl),
            task(d, "st_q3", 0.999, "paused"),
            task(d, "st_q4", 1.0, "paused"),
            task(d, "st_q5", 1.0, "completed"),
            task(d, "st_q6", 0.2, "failed", "انقطع الاتصال"),
            task(d, "st_q7", 1.7, "paused", {}, silentUrl),
            task(d, "st_q8", -0.25, "paused", {}, silentUrl),
            task(d, "mut_q0", 0.5, "paused", {}, silentUrl),
        };
        QFile list(downloads() + QStringLiteral("/download_tasks.json"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QJsonDocument(tasks).toJson());
        list.close();
        VideoDownloadService& service = VideoDownloadService::shared();
        QCOMPARE(service.tasks().size(), tasks.size());
        service.setStallTimeoutForTesting(10 * 60 * 1000);
        for (const char* id : {"st_q2", "st_q7", "st_q8"})
            service.resumeDownload(QString::fromLatin1(id));
        for (const char* id : {"st_q2", "st_q7", "st_q8"})
            QCOMPARE(service.task(QString::fromLatin1(id))->status, DownloadStatus::downloading);

        UrlOpener::setHandler([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1000, 900);
        m_window->show();
    }
    void cleanupTestCase() {
        m_card.reset();
        m_window.reset();
        m_engine.reset();
        UrlOpener::setHandler({});
    }
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        m_log = std::make_unique<LogCapture>();
        m_opened.clear();
    }
    void cleanup() {
        m_card.reset();
        m_log.reset();
        m_warnings.reset();
    }

    void headerBadge_data() {
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("free, not subscribed") << true << false << "مجاني ومفتوح"
                                              << "gift.fill" << kSuccess;
        QTest::newRow("free, subscribed") << true << true << "مجاني ومفتوح"
                                          << "gift.fill" << kSuccess;
        QTest::newRow("paid, subscribed") << false << true << "مشترك"
                                          << "checkmark.seal.fill" << kPrimary;
        QTest::newRow("paid, not subscribed") << false << false << "غير مشترك"
                                              << "lock.fill" << kOrange;
    }
    void headerBadge() {
        QFETCH(bool, isFree);
        QFETCH(bool, isSubscribed);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(QColor, colour);
        showCard(course("badge", isFree, 0, "وصف"), isSubscribed);
        QCOMPARE(item("courseBadgeLabel")->property("text").toString(), label);
        QCOMPARE(item("courseBadgeSymbol")->property("name").toString(), symbol);
        QCOMPARE(item("courseBadgeSymbol")->property("valid").toBool(), true);
        QCOMPARE(colorOf(item("courseBadge")), colour);
        QCOMPARE(item("courseTitle")->property("text").toString(), QStringLiteral("دورة badge"));
    }

    void descriptionOnlyWhenSet_data() {
        QTest::addColumn<QString>("description");
        QTest::newRow("empty") << "";
        QTest::newRow("set") << "شرح مفصل";
    }
    void descriptionOnlyWhenSet() {
        QFETCH(QString, description);
        showCard(course("desc", true, 0, description), false);
        QCOMPARE(item("courseDescription")->isVisible(), !description.isEmpty());
        QCOMPARE(item("courseDescription")->property("text").toString(), description);
    }

    // Each lesson row by access: badge, status symbol and the texts of group C.
    void lessonAccess_data() {
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<QString>("badge"); // empty: no access badge
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("symbolColour");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("watch");
        QTest::newRow("free course, no subscription")
            << true << false << "مجاني" << "play.circle.fill" << kPrimary << "تحميل" << "مشاهدة";
        QTest::newRow("paid course, subscribed")
            << false << true << "" << "play.circle.fill" << kPrimary << "تحميل" << "مشاهدة";
        QTest::newRow("paid course, not subscribed")
            << false << false << "🔒 للمشتركين" << "lock.circle.fill" << kOrange << "مغلق"
            << "للمشتركين";
    }
    void lessonAccess() {
        QFETCH(bool, isFree);
        QFETCH(bool, isSubscribed);
        QFETCH(QString, badge);
        QFETCH(QString, symbol);
        QFETCH(QColor, symbolColour);
        QFETCH(QString, download);
        QFETCH(QString, watch);
        showCard(course("acc", isFree, 2), isSubscribed);
        for (const QString& id : {QStringLiteral("acc_q0"), QStringLiteral("acc_q1")}) {
            QVERIFY(row(id));
            QCOMPARE(in(id, "accessBadge")->isVisible(), !badge.isEmpty());
            if (!badge.isEmpty())
                QCOMPARE(in(id, "accessBadgeText")->property("text").toString(), badge);
            QCOMPARE(in(id, "statusSymbol")->property("name").toString(), symbol);
            QCOMPARE(colorOf(in(id, "statusSymbol")), symbolColour);
            QCOMPARE(shownGroup(id), QStringLiteral("idleControls"));
            QCOMPARE(labelOf(id, "downloadButton"), download);
            QCOMPARE(labelOf(id, "watchButton"), watch);
            QVERIFY(!in(id, "offlineNote")->isVisible());
        }
    }

    void qualityBadges_data() {
        QTest::addColumn<int>("variants");
        QTest::addColumn<QStringList>("names"); // empty name: no badge
        QTest::newRow("three variants") << 3 << QStringList{"1080p", "960p", "840p"};
        QTest::newRow("no variants") << 0 << QStringList{""};
    }
    void qualityBadges() {
        QFETCH(int, variants);
        QFETCH(QStringList, names);
        const CourseModel c = course("qb", true, variants);
        showCard(c, false);
        QCOMPARE(item("lessonRows")->childItems().size() - 1, names.size()); // and the Repeater
        const QList<VideoItem> lessons = c.videos();
        QCOMPARE(lessons.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QString id = lessons.at(i).id();
            QCOMPARE(in(id, "qualityBadge")->isVisible(), !names.at(i).isEmpty());
            if (!names.at(i).isEmpty())
                QCOMPARE(in(id, "qualityName")->property("text").toString(), names.at(i));
            QCOMPARE(in(id, "lessonTitle")->property("text").toString(), lessons.at(i).title());
        }
    }

    // A title is as wide as its one line up to the space the controls and badges leave, and
    // wraps only beyond it. Short titles whose row has room keep one line.
    void shortTitlesKeepOneLine_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<qreal>("cardWidth");
        const QStringList titles{QStringLiteral("الدوال وتمثيلها البياني"),
                                 QStringLiteral("الأعداد المركبة"),
                                 QStringLiteral("الرياضيات المالية")};
        for (const QString& t : titles) {
            const QByteArray name = t.toUtf8();
            QTest::newRow(name + ", wide, free") << t << true << false << kWideCard;
            QTest::newRow(name + ", wide, subscribed") << t << false << true << kWideCard;
            QTest::newRow(name + ", wide, locked") << t << false << false << kWideCard;
            QTest::newRow(name + ", narrow, subscribed") << t << false << true << kNarrowCard;
        }
    }
    void shortTitlesKeepOneLine() {
        QFETCH(QString, title);
        QFETCH(bool, isFree);
        QFETCH(bool, isSubscribed);
        QFETCH(qreal, cardWidth);
        CourseModel c = course("short", isFree, 0);
        c.title = title;
        showCard(c, isSubscribed, cardWidth);
        QQuickItem* text = in("short", "lessonTitle");
        QCOMPARE(text->property("text").toString(), title);
        const qreal natural = text->implicitWidth();
        QVERIFY2(natural <= titleSpace("short"), qPrintable(QStringLiteral("no room: %1 of %2")
                                                                .arg(natural)
                                                                .arg(titleSpace("short"))));
        QTRY_COMPARE(text->property("lineCount").toInt(), 1);
        QVERIFY(text->width() >= natural);
        QTRY_COMPARE(outsideTheRow("short", text), QString());
    }

    // A title longer than its space wraps within it, beside a quality badge too, and follows
    // a change of width, without a binding loop (the warnings fail).
    void aLongTitleWrapsWithinTheRow_data() {
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<int>("variants");
        QTest::addColumn<qreal>("cardWidth");
        QTest::newRow("wide, subscribed") << true << 0 << kWideCard;
        QTest::newRow("wide, locked") << false << 0 << kWideCard;
        QTest::newRow("narrow, subscribed") << true << 0 << kNarrowCard;
        QTest::newRow("narrow, locked") << false << 0 << kNarrowCard;
        QTest::newRow("wide, quality badges") << true << 2 << kWideCard;
        QTest::newRow("narrow, quality badges") << true << 2 << kNarrowCard;
    }
    void aLongTitleWrapsWithinTheRow() {
        QFETCH(bool, isSubscribed);
        QFETCH(int, variants);
        QFETCH(qreal, cardWidth);
        CourseModel c = course("long", false, variants);
        c.title = QStringLiteral("مراجعة شاملة قبل الامتحان مع حل أسئلة السنوات السابقة كاملة "
                                 "والتركيز على الأفكار المتكررة في كل وحدة من وحدات المنهج");
        showCard(c, isSubscribed, cardWidth);
        const QString id = variants ? QStringLiteral("long_q0") : QStringLiteral("long");
        QQuickItem* text = in(id, "lessonTitle");
        QVERIFY(text->implicitWidth() > titleSpace(id));
        QTRY_VERIFY(text->property("lineCount").toInt() > 1);
        QCOMPARE(text->width(), titleSpace(id));
        QTRY_COMPARE(outsideTheRow(id, text), QString());
        m_card->setWidth(cardWidth == kWideCard ? kNarrowCard : kWideCard);
        QTRY_COMPARE(text->width(), titleSpace(id));
        QTRY_COMPARE(outsideTheRow(id, text), QString());
    }

    // Where the controls stand follows from the title and the row's width alone: a title that
    // holds in two lines beside the controls keeps them beside it, one that needs more goes
    // over them at the row's whole width, and one longer than two lines even there still does,
    // in as many lines as it needs under its badges. lines, below and apart are what the row
    // must show.
    void theControlsMakeWayOnlyForALongTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("variants");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<qreal>("cardWidth");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("apart");
        const QString twoLines = QStringLiteral(
            "مراجعة شاملة قبل الامتحان مع حل أسئلة السنوات السابقة والتركيز على الأفكار المتكررة");
        const QString veryLong = QStringLiteral(
            "مراجعة شاملة قبل الامتحان مع حل أسئلة السنوات السابقة كاملة والتركيز على الأفكار "
            "المتكررة في كل وحدة من وحدات المنهج");
        // title, quality badges, subscribed, card width; lines, controls below, badges apart
        QTest::newRow("two lines beside") << twoLines << 0 << true << kWideCard << 2 << false << false;
        QTest::newRow("two lines beside, quality") << twoLines << 2 << true << kWideCard << 2 << false << false;
        QTest::newRow("two lines beside, locked") << twoLines << 0 << false << kWideCard << 2 << false << false;
        QTest::newRow("below, narrow") << veryLong << 0 << true << kNarrowCard << 3 << true << false;
        QTest::newRow("below, narrow, quality") << veryLong << 2 << true << kNarrowCard << 3 << true << true;
        QTest::newRow("below, narrow, locked") << veryLong << 0 << false << kNarrowCard << 3 << true << true;
        QTest::newRow("below, 330") << veryLong << 0 << true << 330.0 << 5 << true << false;
        QTest::newRow("below, 330, quality") << veryLong << 2 << true << 330.0 << 5 << true << true;
        QTest::newRow("below, 330, locked") << veryLong << 0 << false << 330.0 << 5 << true << true;
    }
    void theControlsMakeWayOnlyForALongTitle() {
        QFETCH(QString, title);
        QFETCH(int, variants);
        QFETCH(bool, isSubscribed);
        QFETCH(qreal, cardWidth);
        QFETCH(int, lines);
        QFETCH(bool, below);
        QFETCH(bool, apart);
        CourseModel c = course("arr", false, variants);
        c.title = title;
        showCard(c, isSubscribed, cardWidth);
        const QString id = variants ? QStringLiteral("arr_q0") : QStringLiteral("arr");
        QQuickItem* r = row(id);
        QQuickItem* text = in(id, "lessonTitle");
        QVERIFY(text->property("text").toString().startsWith(title));
        QCOMPARE(text->property("lineCount").toInt(), lines);
        const RowParts p = partsOf(r);
        QCOMPARE(controlsDrawnBelow(p), below);
        QCOMPARE(badgesDrawnApart(p), apart);
        const Arrangement expected = expectedArrangement(p);
        // The test's own measure of the title comes to the same.
        QVERIFY(expected.below == below);
        QVERIFY(expected.apart == apart);
        QCOMPARE(text->width(), titleSpace(r));
        QCOMPARE(brokenLines(text, lines), QString());
        QCOMPARE(outsideTheRow(id, text), QString());
    }

    // A card handed another course keeps its rows and changes their titles in place; each
    // title follows the width rule at once, without a binding loop (the warnings fail).
    void titlesChangedInPlace_data() {
        QTest::addColumn<qreal>("cardWidth");
        QTest::newRow("wide") << kWideCard;
        QTest::newRow("narrow") << kNarrowCard;
    }
    void titlesChangedInPlace() {
        QFETCH(qreal, cardWidth);
        CourseModel c = course("swap", false, 0);
        c.title = QStringLiteral("الأعداد المركبة");
        showCard(c, true, cardWidth);
        QQuickItem* text = in("swap", "lessonTitle");
        QTRY_COMPARE(text->property("lineCount").toInt(), 1);
        const QStringList titles{
            QStringLiteral("مراجعة شاملة قبل الامتحان مع حل أسئلة السنوات السابقة كاملة والتركيز "
                           "على الأفكار المتكررة في كل وحدة من وحدات المنهج"),
            QStringLiteral("الدوال وتمثيلها البياني"),
            QStringLiteral("تمارين"),
            QStringLiteral("الرياضيات المالية")};
        for (const QString& title : titles) {
            CourseModel next = course("swap", false, 0);
            next.title = title;
            m_card->setProperty("course", QVariant::fromValue(next));
            QCOMPARE(in("swap", "lessonTitle"), text); // the same row, changed in place
            QCOMPARE(text->property("text").toString(), title);
            const bool fits = text->implicitWidth() <= titleSpace("swap");
            QCOMPARE(fits, title.size() < 40);
            QTRY_COMPARE(text->property("lineCount").toInt() == 1, fits);
            QCOMPARE(text->width(), fits ? std::ceil(text->implicitWidth()) : titleSpace("swap"));
            QTRY_COMPARE(outsideTheRow("swap", text), QString());
        }
    }

    // Around the width where a title just fits: on one line from there on, wrapped within the
    // row below it, and no binding loop on either side (the warnings fail).
    void aTitleAtTheEdgeOfItsSpace_data() {
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<int>("variants");
        QTest::addColumn<qreal>("offset"); // card width less the width where the title just fits
        for (qreal offset : {-12.0, -6.6, -3.0, -1.0, -0.4, 0.0, 0.4, 1.0, 3.0}) {
            const QByteArray by = QByteArray::number(offset);
            QTest::newRow("free, " + by) << true << 0 << offset;
            QTest::newRow("quality badge, " + by) << false << 2 << offset;
        }
    }
    void aTitleAtTheEdgeOfItsSpace() {
        QFETCH(bool, isFree);
        QFETCH(int, variants);
        QFETCH(qreal, offset);
        CourseModel c = course("edge", isFree, variants);
        c.title = QStringLiteral("مراجعة شاملة قبل الامتحان");
        showCard(c, true, kWideCard);
        const QString id = variants ? QStringLiteral("edge_q0") : QStringLiteral("edge");
        QQuickItem* text = in(id, "lessonTitle");
        QTRY_COMPARE(text->property("lineCount").toInt(), 1);
        // The space grows with the card, one for one (give or take the layout's rounding).
        const qreal natural = text->implicitWidth();
        const qreal before = titleSpace(id);
        m_card->setWidth(kWideCard - before + std::ceil(natural) + offset);
        QTRY_VERIFY(titleSpace(id) < before);
        QTRY_COMPARE(text->property("lineCount").toInt() == 1, titleSpace(id) >= natural);
        QCOMPARE(text->width(), qMin(std::ceil(natural), titleSpace(id)));
        QTRY_COMPARE(outsideTheRow(id, text), QString());
    }

    // The three control groups by task status, with the progress text and its rounding.
    void controlsByTaskStatus_data() {
        QTest::addColumn<QString>("lesson");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("toggle"); // pause or resume button shown in group B
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("tint");
        const QColor none;
        QTest::newRow("no task") << "st_q0" << "idleControls" << "" << "" << none;
        QTest::newRow("pending") << "st_q1" << "idleControls" << "" << "" << none;
        QTest::newRow("downloading 0.427") << "st_q2" << "activeControls" << "pauseButton"
                                           << "تحميل 42%" << kPrimary;
        QTest::newRow("paused 0.999") << "st_q3" << "activeControls" << "resumeButton"
                                      << "موقوف (99%)" << kOrange;
        QTest::newRow("paused 1.0") << "st_q4" << "activeControls" << "resumeButton"
                                    << "موقوف (100%)" << kOrange;
        QTest::newRow("completed") << "st_q5" << "downloadedControls" << "" << "" << none;
        QTest::newRow("failed") << "st_q6" << "idleControls" << "" << "" << none;
        QTest::newRow("progress above 1") << "st_q7" << "activeControls" << "pauseButton"
                                          << "تحميل 100%" << kPrimary;
        QTest::newRow("progress below 0") << "st_q8" << "activeControls" << "pauseButton"
                                          << "تحميل 0%" << kPrimary;
    }
    void controlsByTaskStatus() {
        QFETCH(QString, lesson);
        QFETCH(QString, group);
        QFETCH(QString, toggle);
        QFETCH(QString, text);
        QFETCH(QColor, tint);
        showCard(course("st", false, 9), true);
        QCOMPARE(shownGroup(lesson), group);
        if (group == QLatin1String("activeControls")) {
            QVERIFY(in(lesson, toggle));
            QVERIFY(in(lesson, "cancelButton")->isVisible());
            QCOMPARE(in(lesson, "progressText")->property("text").toString(), text);
            QCOMPARE(colorOf(in(lesson, "progressText")), tint);
            QVERIFY(!in(lesson, "watchButton")->isVisible());
        }
        const bool done = group == QLatin1String("downloadedControls");
        QCOMPARE(in(lesson, "offlineNote")->isVisible(), done);
        QCOMPARE(in(lesson, "statusSymbol")->property("name").toString(),
                 done ? QStringLiteral("checkmark.circle.fill")
                      : QStringLiteral("play.circle.fill"));
        QCOMPARE(colorOf(row(lesson)),
                 done ? QColor::fromRgbF(kSuccess.redF(), kSuccess.greenF(), kSuccess.blueF(), 0.12)
                      : QColor::fromRgbF(0x1A / 255.0, 0x1A / 255.0, 0x24 / 255.0, 0.7));
    }

    // Tab reads a lesson's buttons from the right, as the row is read, each showing its focus
    // ring; Space presses the one the keyboard is on.
    void tabReadsEachRowFromTheRight_data() {
        QTest::addColumn<QString>("lesson");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("press"); // Space on the first: only where it changes no task
        QTest::newRow("not on disk") << "st_q0" << QStringList{"watchButton", "downloadButton"}
                                     << true;
        QTest::newRow("downloading") << "st_q2" << QStringList{"pauseButton", "cancelButton"}
                                     << false;
        QTest::newRow("downloaded") << "st_q5"
                                    << QStringList{"offlinePlayButton", "deleteButton"} << true;
    }
    void tabReadsEachRowFromTheRight() {
        QFETCH(QString, lesson);
        QFETCH(QStringList, order);
        QFETCH(bool, press);
        showCard(course("st", false, 9), true);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), 30000));
        const auto ringShown = [](QQuickItem* control) {
            auto* ring = control ? control->findChild<QQuickItem*>(QStringLiteral("focusRing"))
                                 : nullptr;
            return ring && ring->isVisible();
        };
        QQuickItem* first = in(lesson, order.first());
        QVERIFY(first);
        // Reached from the control before it, as Tab reaches it.
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        for (int i = 0; i < 60 && m_window->activeFocusItem() != first; ++i)
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QCOMPARE(m_window->activeFocusItem(), first);
        QVERIFY(ringShown(first));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QCOMPARE(m_window->activeFocusItem(), in(lesson, order.at(1)));
        QVERIFY(ringShown(in(lesson, order.at(1))));
        QVERIFY(!ringShown(first));
        QTest::keyClick(m_window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(m_window->activeFocusItem(), first);
        if (!press)
            return;
        QSignalSpy played(m_card.get(), SIGNAL(selectVideo(QVariant)));
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_COMPARE(played.count(), 1);
    }

    // A failed download's row is the row of a lesson without a task: group C, and neither that
    // it failed nor the task's message.
    void aFailedDownloadShowsNothingOfItsFailure() {
        showCard(course("st", false, 9), true);
        QCOMPARE(VideoDownloadService::shared().task("st_q6")->status, DownloadStatus::failed);
        QCOMPARE(VideoDownloadService::shared().task("st_q6")->errorMessage,
                 QStringLiteral("انقطع الاتصال"));
        QCOMPARE(shownGroup("st_q6"), QStringLiteral("idleControls"));
        QCOMPARE(labelOf("st_q6", "downloadButton"), QStringLiteral("تحميل"));
        QCOMPARE(labelOf("st_q6", "watchButton"), QStringLiteral("مشاهدة"));
        QCOMPARE(shownTexts(row("st_q6")), shownTexts(row("st_q0")));
        QCOMPARE(colorOf(row("st_q6")), colorOf(row("st_q0")));
        QCOMPARE(row("st_q6")->height(), row("st_q0")->height());
        QVERIFY(itemsShowing(QStringLiteral("انقطع الاتصال")).isEmpty());
    }

    // A card built while a lesson is downloaded shows it so at once, without a turn of the loop.
    void noFlashOfTheWrongState() {
        showCard(course("st", false, 9), true);
        QCOMPARE(shownGroup("st_q5"), QStringLiteral("downloadedControls"));
    }

    void lockedLessonsRaiseTheAlert() {
        const int tasksBefore = int(VideoDownloadService::shared().tasks().size());
        showCard(course("lk", false, 1), false);
        QSignalSpy played(m_card.get(), SIGNAL(selectVideo(QVariant)));
        for (const char* button : {"downloadButton", "watchButton"}) {
            click(in("lk_q0", button));
            QTRY_VERIFY(m_card->property("showSubscribeAlert").toBool());
            QTRY_VERIFY(overlayItem("alertCancelButton") &&
                        overlayItem("alertCancelButton")->isVisible());
            QCOMPARE(overlayItem("alertTitle")->property("text").toString(),
                     QStringLiteral("المحتوى للمشتركين فقط 🔒"));
            QCOMPARE(overlayItem("alertMessage")->property("text").toString(),
                     QStringLiteral("عفواً، هذا الدرس مخصص للطلاب المشتركين في الدورة. يرجى "
                                    "تفعيل الاشتراك لمشاهدة الشرح أو تنزيله."));
            QCOMPARE(overlayItem("alertWhatsAppButton")->property("text").toString(),
                     QStringLiteral("تفعيل الاشتراك عبر واتساب 💬"));
            QCOMPARE(overlayItem("alertCancelButton")->property("text").toString(),
                     QStringLiteral("إلغاء"));
            QVERIFY(waitUntilSettled(overlayItem("alertCancelButton")));
            click(overlayItem("alertCancelButton"));
            QTRY_VERIFY(!m_card->property("showSubscribeAlert").toBool());
        }
        QCOMPARE(played.count(), 0);
        QCOMPARE(int(VideoDownloadService::shared().tasks().size()), tasksBefore);
        QVERIFY(m_opened.isEmpty());
    }

    void theAlertsWhatsAppButtonOpensTheChat() {
        showCard(course("lk", false, 1), false);
        click(in("lk_q0", "watchButton"));
        QTRY_VERIFY(overlayItem("alertWhatsAppButton") &&
                    overlayItem("alertWhatsAppButton")->isVisible());
        QVERIFY(waitUntilSettled(overlayItem("alertWhatsAppButton")));
        click(overlayItem("alertWhatsAppButton"));
        QTRY_VERIFY(!m_card->property("showSubscribeAlert").toBool());
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first(), AppConstants::whatsAppUrl().value());
        QTRY_VERIFY(!overlayItem("alertWhatsAppButton") ||
                    !overlayItem("alertWhatsAppButton")->isVisible());
    }

    void anOpenLessonPlays() {
        showCard(course("op", true, 2), false);
        QSignalSpy played(m_card.get(), SIGNAL(selectVideo(QVariant)));
        click(in("op_q1", "watchButton"));
        QCOMPARE(played.count(), 1);
        const QVariant video = played.first().first();
        QCOMPARE(video.metaType(), QMetaType::fromType<VideoItem>());
        QCOMPARE(video.value<VideoItem>().id(), QStringLiteral("op_q1"));
        QVERIFY(!m_card->property("showSubscribeAlert").toBool());
    }

    // Downloaded and active lessons ignore the access rule.
    void aDownloadedLessonOfALockedCoursePlays() {
        showCard(course("st", false, 6), false);
        QCOMPARE(item("courseBadgeLabel")->property("text").toString(), QStringLiteral("غير مشترك"));
        QCOMPARE(shownGroup("st_q5"), QStringLiteral("downloadedControls"));
        QCOMPARE(shownGroup("st_q2"), QStringLiteral("activeControls"));
        QCOMPARE(shownGroup("st_q0"), QStringLiteral("idleControls"));
        QCOMPARE(labelOf("st_q0", "watchButton"), QStringLiteral("للمشتركين"));
        QSignalSpy played(m_card.get(), SIGNAL(selectVideo(QVariant)));
        click(in("st_q5", "offlinePlayButton"));
        QCOMPARE(played.count(), 1);
        QCOMPARE(played.first().first().value<VideoItem>().id(), QStringLiteral("st_q5"));
        QVERIFY(!m_card->property("showSubscribeAlert").toBool());
    }

    // Pause, resume and cancel go to the service; the row follows its task list.
    void pauseResumeAndCancel() {
        showCard(course("mut", false, 1), true);
        QCOMPARE(shownGroup("mut_q0"), QStringLiteral("activeControls"));
        QCOMPARE(in("mut_q0", "progressText")->property("text").toString(),
                 QStringLiteral("موقوف (50%)"));
        // Resuming starts a transfer; the server takes it and stays silent.
        click(in("mut_q0", "resumeButton"));
        QTRY_VERIFY(in("mut_q0", "pauseButton"));
        QCOMPARE(in("mut_q0", "progressText")->property("text").toString(),
                 QStringLiteral("تحميل 50%"));
        QTRY_VERIFY(!m_accepted.isEmpty());
        click(in("mut_q0", "pauseButton"));
        QTRY_VERIFY(in("mut_q0", "resumeButton"));
        click(in("mut_q0", "cancelButton"));
        QTRY_COMPARE(shownGroup("mut_q0"), QStringLiteral("idleControls"));
        bool found = false;
        for (const DownloadTask& t : VideoDownloadService::shared().tasks())
            found = found || t.id() == QLatin1String("mut_q0");
        QVERIFY(!found);
    }

    // An open lesson without a link has nothing to download: its row offers watching alone
    // (which says that the link is missing), and no task is made for it.
    void aLessonWithoutALinkOffersNoDownload() {
        showCard(course("nolink", false, 0, {}, QString()), true);
        QCOMPARE(shownGroup("nolink"), QStringLiteral("idleControls"));
        QVERIFY(in("nolink", "watchButton")->isVisible());
        QVERIFY(!in("nolink", "downloadButton")->isVisible());
        QVERIFY(!shownTexts(row("nolink")).contains(QStringLiteral("تحميل")));
        QVERIFY(!VideoDownloadService::shared().task("nolink").has_value());
    }

    // The demo's longest titles with its quality names, open, free and locked, idle,
    // downloading, paused and downloaded, at the card widths of the 1440 x 900 and 1000 x 650
    // windows and narrower: a title breaks only between words, in two lines at most, clear of
    // the controls, its badges and the status symbol; a row that cannot hold the title line
    // beside its controls grows taller instead, with the badges above the title or the controls
    // under it.
    void longTitlesKeepTheirWords_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("variants");
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<qreal>("cardWidth");
        const QList<std::pair<QString, int>> titles{
            {QStringLiteral("عرض طرق التشغيل"), 9},
            {QStringLiteral("التكامل المحدود والمساحات"), 9},
            {QStringLiteral("مراجعة شاملة قبل الامتحان"), 0}};
        const QList<std::tuple<const char*, bool, bool>> access{
            {"free", true, false}, {"subscribed", false, true}, {"locked", false, false}};
        for (const auto& [title, variants] : titles)
            for (const auto& [name, isFree, isSubscribed] : access)
                for (qreal width : {kWideCard, kNarrowCard, 400.0, 330.0})
                    QTest::addRow("%s, %s, %d", title.toUtf8().constData(), name, int(width))
                        << title << variants << isFree << isSubscribed << width;
    }
    void longTitlesKeepTheirWords() {
        QFETCH(QString, title);
        QFETCH(int, variants);
        QFETCH(bool, isFree);
        QFETCH(bool, isSubscribed);
        QFETCH(qreal, cardWidth);
        // The lessons take the ids of the task list above: st_q2 downloads, st_q3 is paused,
        // st_q5 is on disk.
        const QStringList names{QStringLiteral("المشغل المستضاف"), QStringLiteral("MP4 مباشر"),
                                QStringLiteral("بث HLS"), QStringLiteral("المشغل المستضاف"),
                                QStringLiteral("يوتيوب"), QStringLiteral("المشغل المستضاف"),
                                QStringLiteral("بلا رابط"), QStringLiteral("720p"), QString()};
        QList<QualityItem> qualities;
        for (int i = 0; i < variants; ++i)
            qualities << QualityItem(names.at(i), QString(),
                                     QStringLiteral("http://127.0.0.1:9/x.mp4"));
        CourseModel c(QStringLiteral("st"), title, QString(), "scientific_1", QString(),
                      QStringLiteral("http://127.0.0.1:9/x.mp4"), QString(), isFree, 1, true,
                      qualities);
        showCard(c, isSubscribed, cardWidth);
        if (variants) {
            QCOMPARE(shownGroup("st_q2"), QStringLiteral("activeControls"));
            QCOMPARE(shownGroup("st_q5"), QStringLiteral("downloadedControls"));
        }
        for (const VideoItem& lesson : c.videos()) {
            const QString id = lesson.id();
            QQuickItem* r = row(id);
            QQuickItem* text = in(id, "lessonTitle");
            QCOMPARE(text->property("text").toString(), lesson.title());
            auto faults = [&] {
                QStringList found{brokenLines(text, 2), outsideTheRow(id, text)};
                for (const char* name : {"qualityBadge", "accessBadge"}) {
                    QQuickItem* badge = in(id, QString::fromLatin1(name));
                    if (!badge->isVisible())
                        continue;
                    if (boxIn(r, badge).intersects(boxIn(r, text)))
                        found << QString::fromLatin1(name) + QStringLiteral(" over the title");
                    if (const QString out = outsideTheRow(id, badge); !out.isEmpty())
                        found << QString::fromLatin1(name) + QLatin1Char(' ') + out;
                }
                // Title line and controls side by side only where they fit; else a taller row
                // than one of a line.
                qreal titleLine = std::ceil(text->implicitWidth());
                for (const char* name : {"qualityBadge", "accessBadge"})
                    if (QQuickItem* badge = in(id, QString::fromLatin1(name)); badge->isVisible())
                        titleLine += badge->width() + 6;
                const QQuickItem* controls = in(id, "controls");
                const qreal line = text->height() / qMax(1, text->property("lineCount").toInt());
                if (controls->width() + kSpacing + titleLine + kSpacing + kSymbol >
                        r->width() - 2 * kMargin &&
                    r->height() <= qMax<qreal>(qMax<qreal>(controls->height(), line), kSymbol) +
                                       2 * kMargin)
                    found << QStringLiteral("a row of one line's height, %1").arg(r->height());
                found.removeAll(QString());
                return found.join(QStringLiteral("; "));
            };
            QTRY_COMPARE(id + QLatin1Char(' ') + faults(), id + QLatin1Char(' '));
        }
    }

    // The demo's catalogue in the section of a 1440 x 900 and of a 1000 x 650 window, as the
    // list builds, reuses and resizes its cards: every shown title follows the width rule, and
    // no binding loop arises (the warnings fail), as one did where the title's width was taken
    // from the title itself. It runs last: it signs a student in and out of the shared
    // services, which pauses the downloads the rows above keep running.
    void theDemoCatalogue() {
        StandinServer standin;
        QString error;
        QVERIFY2(standin.loadSeedFile(QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"),
                                      &error),
                 qPrintable(error));
        QVERIFY(standin.listen());
        const ClientConfig before = ClientConfig::current();
        const auto restore = qScopeGuard([&] {
            AuthService::shared().setCurrentUser(std::nullopt);
            ClientConfig::setCurrent(before);
            FirestoreClient::configure(before);
        });
        ClientConfig::setCurrent(standinClientConfig(
            standin, QStringLiteral("demo-web-api-key-0000000000000000000000"),
            QStringLiteral("quorvel-demo"), StandinServices::database));
        // The shared services may have configured the database client before this test.
        FirestoreClient::configure(ClientConfig::current());
        AuthService::shared().setCurrentUser(
            UserModel(QStringLiteral("u-demo"), QStringLiteral("طالبة"),
                      QStringLiteral("s@q.test"), QString(), QStringLiteral("student"),
                      QStringLiteral("توجيهي علمي فصل اول"), false,
                      {QStringLiteral("scientific_1")}));
        // The section beside the shell's sidebar.
        const QSize wide(1440 - 240, 900), narrow(1000 - 240, 650);
        std::unique_ptr<QQuickView> view;
        QVERIFY2(loadModuleView(view,
                                QUrl(QStringLiteral(
                                    "qrc:/qt/qml/Quorvel/qml/Student/StudentCoursesView.qml")),
                                narrow)
                     .isEmpty(),
                 "the catalogue did not load");
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto* catalogue = view->rootObject()->property("viewModel").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(!catalogue->property("isLoading").toBool(), 10000);
        QVERIFY(catalogue->property("filteredCount").toInt() > 3);
        // Spare cards are made once the list is shown; the next ones are reused.
        QTRY_VERIFY(
            view->rootObject()->property("spareCards").value<QJSValue>().property("length").toInt() >
            2);
        QTRY_COMPARE(titlesOutOfRule(view->contentItem()).join(u'\n'), QString());
        for (const QString& category : {QStringLiteral("توجيهي علمي فصل ثاني"),
                                        QStringLiteral("توجيهي علمي فصل اول")}) {
            catalogue->setProperty("selectedCategory", category);
            QTRY_COMPARE(titlesOutOfRule(view->contentItem()).join(u'\n'), QString());
        }
        for (const QSize& size : {wide, narrow, wide}) {
            view->resize(size);
            QTRY_COMPARE(view->rootObject()->width(), qreal(size.width()));
            QTRY_COMPARE(titlesOutOfRule(view->contentItem()).join(u'\n'), QString());
        }
    }
};

QTEST_MAIN(TestCourseCard)
#include "tst_coursecard.moc"
