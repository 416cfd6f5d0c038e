// Every text of the signed-out screens is drawn whole at the display's scale (CTest runs this
// at 1, 1.5 and 2 through QT_SCALE_FACTOR): the program's window is made and shown as the
// program makes it, and each text shown on it is compared, pixel by pixel, with the same text
// drawn apart in a window of its own at the same scale and the same place within a pixel.
// A glyph lost on the way to the screen leaves a gap there that the text drawn apart has not.
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "platform/ClientConfig.h"
#include "platform/RenderSetup.h"
#include "services/AuthService.h"
#include "viewmodels/AuthScreen.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// The rectangle of `item` in the scene, cut by every clipping item above it.
QRectF shownRect(const QQuickItem* item) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            rect &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    return rect;
}

qreal effectiveOpacity(const QQuickItem* item) {
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// The texts shown whole in the window under `from`.
void collectTexts(QQuickItem* from, const QRectF& window, QList<QQuickItem*>& out) {
    if (!from->isVisible() || from->opacity() <= 0)
        return;
    if (from->inherits("QQuickText") && !from->property("text").toString().isEmpty() &&
        from->width() > 0 && from->height() > 0) {
        const QRectF whole =
            from->mapRectToScene(QRectF(0, 0, from->width(), from->height()));
        if (window.contains(whole) && shownRect(from) == whole)
            out << from;
    }
    for (QQuickItem* child : from->childItems())
        collectTexts(child, window, out);
}

// The colour most pixels of `image` inside `area` have.
QRgb commonColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

int distance(QRgb a, QRgb b) {
    return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                qAbs(qBlue(a) - qBlue(b)));
}

// The properties that decide how a text is laid out and drawn.
const char* const kTextProperties[] = {
    "text", "font", "color", "wrapMode", "horizontalAlignment", "verticalAlignment", "elide",
    "maximumLineCount", "lineHeight", "lineHeightMode", "textFormat", "style", "styleColor",
    "renderType", "leftPadding", "rightPadding", "topPadding", "bottomPadding"};

} // namespace

class TestSignedOutText : public QObject {
    Q_OBJECT

    TempHome m_home;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    qreal m_scale = 1;

    QQuickItem* rootView() const {
        return findItem(m_window->contentItem(), QStringLiteral("rootView"));
    }

    // `text` drawn alone in a window of its own, laid out at its width from the start, at the
    // same place within a device pixel, on `background`; the picture, with the text's
    // rectangle at `origin` (device pixels).
    QImage drawnApart(QQuickItem* text, QRgb background, QPoint* origin) {
        const QPointF scene = text->mapToScene(QPointF(0, 0));
        const qreal dpr = m_window->devicePixelRatio();
        // A margin of whole device pixels at every supported scale, plus the same fraction.
        const qreal margin = 8;
        const QPointF device = scene * dpr;
        const QPointF fraction(device.x() - std::floor(device.x()),
                               device.y() - std::floor(device.y()));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nRectangle { property alias text: t\n"
                          "  Text { id: t } }",
                          QUrl(QStringLiteral("qrc:/apart.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto* frame = qobject_cast<QQuickItem*>(object.get());
        if (!frame) {
            qWarning() << component.errorString();
            return {};
        }
        auto* copy = frame->property("text").value<QQuickItem*>();
        // Its size first: laid out once, at its own width.
        copy->setWidth(text->width());
        copy->setHeight(text->height());
        for (const char* name : kTextProperties)
            copy->setProperty(name, text->property(name));
        copy->setPosition(QPointF(margin, margin) + fraction / dpr);
        copy->setOpacity(effectiveOpacity(text));
        frame->setProperty("color", QColor::fromRgb(background));
        frame->setSize(QSizeF(text->width() + 2 * margin + 2, text->height() + 2 * margin + 2));

        QQuickWindow window;
        window.setFlag(Qt::FramelessWindowHint);
        window.resize(frame->size().toSize());
        frame->setParentItem(window.contentItem());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        const QImage image = window.grabWindow();
        frame->setParentItem(nullptr);
        if (image.isNull())
            qWarning("the text drawn apart gave no picture");
        *origin = QPoint(qRound(margin * dpr), qRound(margin * dpr));
        return image;
    }

    // The texts of the screen in the window that differ from the same texts drawn apart.
    QStringList textsNotWhole(const QString& screen) {
        QList<QQuickItem*> texts;
        collectTexts(rootView(), QRectF(QPointF(0, 0), QSizeF(m_window->size())), texts);
        if (texts.size() < 3)
            return {QStringLiteral("%1: only %2 texts shown").arg(screen).arg(texts.size())};
        const QImage shown = m_window->grabWindow();
        if (!qFuzzyCompare(shown.devicePixelRatio(), m_scale))
            return {QStringLiteral("drawn at %1, not %2").arg(shown.devicePixelRatio()).arg(m_scale)};
        // What lies under the texts: the same window with them see-through.
        QList<qreal> opacities;
        for (QQuickItem* text : texts) {
            opacities << text->opacity();
            text->setOpacity(0);
        }
        const QImage beneath = m_window->grabWindow();
        for (qsizetype i = 0; i < texts.size(); ++i)
            texts.at(i)->setOpacity(opacities.at(i));
        QStringList broken;
        for (QQuickItem* text : texts) {
            const QPointF scene = text->mapToScene(QPointF(0, 0));
            const QPoint at(int(std::floor(scene.x() * m_scale)),
                            int(std::floor(scene.y() * m_scale)));
            const QSize size(int(std::floor(text->width() * m_scale)),
                             int(std::floor(text->height() * m_scale)));
            const QRgb background = commonColour(beneath, QRect(at, size));
            QPoint origin;
            const QImage apart = drawnApart(text, background, &origin);
            if (apart.isNull()) {
                broken << text->property("text").toString() + QStringLiteral(": not drawn apart");
                continue;
            }
            // The ink of each picture, as a share of its strongest: how far each pixel is from
            // what lies beneath the text there.
            const auto inkOf = [&](auto&& distanceAt) {
                QList<double> ink;
                int strongest = 1;
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x) {
                        ink << distanceAt(x, y);
                        strongest = qMax(strongest, int(ink.constLast()));
                    }
                for (double& value : ink)
                    value /= strongest;
                return ink;
            };
            const QList<double> inkShown = inkOf([&](int x, int y) {
                const QPoint p(at.x() + x, at.y() + y);
                return distance(shown.pixel(p), beneath.pixel(p));
            });
            const QList<double> inkApart = inkOf([&](int x, int y) {
                return distance(apart.pixel(origin.x() + x, origin.y() + y), background);
            });
            // Pixels that are ink in one picture with no ink around them in the other: a
            // non-integer scale may round a glyph to the next row or column of pixels in one
            // of them, and an edge may be half covered in one and fully in the other; a glyph
            // that is not there is bare all through.
            const auto bareAround = [&](const QList<double>& ink, int x, int y) {
                for (int v = qMax(0, y - 1); v <= qMin(size.height() - 1, y + 1); ++v)
                    for (int u = qMax(0, x - 1); u <= qMin(size.width() - 1, x + 1); ++u)
                        if (ink.at(v * size.width() + u) >= 0.1)
                            return false;
                return true;
            };
            int inked = 0;
            int differing = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const qsizetype i = y * size.width() + x;
                    inked += inkApart.at(i) > 0.6 ? 1 : 0;
                    if ((inkApart.at(i) > 0.6 && bareAround(inkShown, x, y)) ||
                        (inkShown.at(i) > 0.6 && bareAround(inkApart, x, y)))
                        ++differing;
                }
            if (inked == 0 || differing > 4)
                broken << QStringLiteral("%1 (%2): %3 pixels differ, of %4 inked, at %5,%6")
                              .arg(text->property("text").toString(), text->objectName())
                              .arg(differing)
                              .arg(inked)
                              .arg(at.x())
                              .arg(at.y());
        }
        return broken;
    }

private slots:
    void initTestCase() {
        bool ok = false;
        m_scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
        if (!ok)
            m_scale = 1;
        // The program's faces, from the build's font folder.
        const QDir fonts(QStringLiteral(QUORVEL_SOURCE_DIR "/build/fonts"));
        int loaded = 0;
        for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}))
            loaded += QFontDatabase::addApplicationFont(fonts.absoluteFilePath(file)) >= 0;
        if (loaded == 0)
            qWarning("the Cairo faces are missing: the system font stands in");
        ClientConfig::setCurrent(ClientConfig::builtIn());
        AuthService::shared().signOut();

        // The program's window, made and shown as the program makes and shows it.
        RenderSetup::configure();
        QVERIFY(parkPointer());
        m_window = loadProgramWindow(m_engine);
        QVERIFY(m_window);
        RenderSetup::redrawAfterResize(m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QCOMPARE(m_window->devicePixelRatio(), m_scale);
    }
    void cleanupTestCase() {
        m_engine.reset();
        m_window = nullptr;
    }

    // The screens in the order a student meets them: the sign-in screen the program starts
    // with, registration, reset, and the sign-in screen again.
    void everyTextIsDrawnWhole_data() {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("view");
        QTest::newRow("sign-in at start") << int(AuthScreen::Login) << "loginView";
        QTest::newRow("registration") << int(AuthScreen::Register) << "registerView";
        QTest::newRow("reset") << int(AuthScreen::ForgotPassword) << "forgotPasswordView";
        QTest::newRow("sign-in again") << int(AuthScreen::Login) << "loginView";
    }
    void everyTextIsDrawnWhole() {
        QFETCH(int, screen);
        QFETCH(QString, view);
        QmlWarningsFail warnings;
        QObject* vm = rootView()->property("viewModel").value<QObject*>();
        QMetaObject::invokeMethod(vm, "showAuthScreen", Q_ARG(int, screen));
        QTRY_VERIFY(findItem(rootView(), view));
        // The frames a student would see first.
        QTest::qWait(500);
        const QStringList broken = textsNotWhole(view);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral("\n"))));
    }
};

QTEST_MAIN(TestSignedOutText)
#include "tst_signedout_text.moc"
