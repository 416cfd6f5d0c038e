#include "QmlTestSupport.h"
#include "TestSupport.h"
#include "platform/GradientTile.h"
#include "platform/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtMath>
#include <memory>

namespace {

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

// Channel distance between two colours, largest of the three.
int distance(QColor a, QColor b) {
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

} // namespace

class TestSoftShadow : public QObject {
    Q_OBJECT

private slots:
    // The card's and the logo's shadows: full under the caster, half at its edge, gone at the
    // far edge of the padding, left and right alike, in the shadow's own colour.
    void shadowOfARoundedRectangle_data() {
        QTest::addColumn<QSize>("caster");
        QTest::addColumn<int>("pad");
        QTest::addColumn<qreal>("cornerRadius");
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QColor>("color");
        QTest::newRow("card") << QSize(440, 300) << 9 << 16.0 << 8.0 << 17
                              << QColor::fromRgbF(0, 0, 0, 0.25F);
        QTest::newRow("logo") << QSize(72, 72) << 12 << 20.16 << 10.8 << 23
                              << QColor::fromRgbF(0.39F, 0.4F, 0.95F, 0.4F);
        QTest::newRow("no blur") << QSize(40, 20) << 1 << 0.0 << 0.0 << 1
                                 << QColor::fromRgbF(0, 0, 0, 1);
    }
    void shadowOfARoundedRectangle() {
        QFETCH(QSize, caster);
        QFETCH(int, pad);
        QFETCH(qreal, cornerRadius);
        QFETCH(qreal, blur);
        QFETCH(int, samples);
        QFETCH(QColor, color);
        const QImage shadow = SoftShadow::render(caster, pad, cornerRadius, blur, samples, color);
        QCOMPARE(shadow.size(), caster + QSize(2 * pad, 2 * pad));

        const int full = qRound(color.alphaF() * 255);
        const int midY = shadow.height() / 2;
        QVERIFY(qAbs(alphaAt(shadow, shadow.width() / 2, midY) - full) <= 1);
        QCOMPARE(alphaAt(shadow, 0, 0), 0);
        QCOMPARE(alphaAt(shadow, shadow.width() - 1, shadow.height() - 1), 0);
        if (blur > 0) {
            // Across the caster's left edge (between pixels pad - 1 and pad) the shadow is at half.
            const int edge = (alphaAt(shadow, pad - 1, midY) + alphaAt(shadow, pad, midY)) / 2;
            QVERIFY2(qAbs(edge - full / 2) <= qMax(2, full / 10), qPrintable(QString::number(edge)));
            QVERIFY(alphaAt(shadow, pad - 3, midY) < alphaAt(shadow, pad + 2, midY));
        }
        for (int x : {0, pad / 2, pad, pad + 3}) {
            QVERIFY(qAbs(alphaAt(shadow, x, midY) - alphaAt(shadow, shadow.width() - 1 - x, midY)) <=
                    1);
        }
        // Premultiplied: the colour over its coverage is the shadow's colour.
        const QColor centre =
            QColor::fromRgba(qUnpremultiply(shadow.pixel(shadow.width() / 2, midY)));
        QVERIFY(distance(centre, color) <= 3);
    }

    // Blurring moves the shadow's coverage about but neither adds nor loses any.
    void blurKeepsTheCoverage() {
        const QSize caster(200, 120);
        const qreal r = 16;
        const QImage sharp = SoftShadow::render(caster, 9, r, 0, 1, Qt::black);
        const QImage soft = SoftShadow::render(caster, 9, r, 8, 17, Qt::black);
        const auto coverage = [](const QImage& image) {
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += qAlpha(image.pixel(x, y)) / 255.0;
            return sum;
        };
        const double area = caster.width() * caster.height() - (4 - M_PI) * r * r;
        QVERIFY(qAbs(coverage(sharp) - area) / area < 0.01);
        QVERIFY(qAbs(coverage(soft) - area) / area < 0.01);
    }

    // An image casts the shadow of what it covers, fitted into the caster keeping its shape.
    void maskCastsItsCoverage() {
        QImage mask(40, 20, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter(&mask).fillRect(0, 0, 20, 20, Qt::white);
        // Twice as wide as the mask is high: the fitted image fills the middle 80 x 40.
        const QImage shadow = SoftShadow::render(QSize(120, 40), 4, 0, 2, 5, Qt::black, mask);
        QCOMPARE(shadow.size(), QSize(128, 48));
        QCOMPARE(alphaAt(shadow, 4 + 40, 24), 255);
        QCOMPARE(alphaAt(shadow, 4 + 100, 24), 0);
        QCOMPARE(alphaAt(shadow, 6, 24), 0);
    }

    void nothingToCastGivesNoShadow() {
        QVERIFY(SoftShadow::render(QSize(0, 10), 5, 0, 4, 9, Qt::black).isNull());
        QVERIFY(SoftShadow::render(QSize(10, -2), 5, 0, 4, 9, Qt::black).isNull());
    }

    // The tile: transparent beyond its rounded corners, the start colour at the top left, the
    // middle one at the centre and the end colour at the bottom right.
    void gradientTileRunsCornerToCorner() {
        GradientTile tile;
        tile.setSize(QSizeF(100, 100));
        tile.setRadius(20);
        const QColor start(QStringLiteral("#6366F1"));
        const QColor middle(QStringLiteral("#3730A3"));
        const QColor end(QStringLiteral("#1E1B4B"));
        tile.setStartColor(start);
        tile.setMiddleColor(middle);
        tile.setEndColor(end);
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            tile.paint(&painter);
        }
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
        QCOMPARE(qAlpha(image.pixel(98, 98)), 0);
        QCOMPARE(qAlpha(image.pixel(50, 1)), 255);
        // Along the diagonal: the colour at t = (x + y) / (width + height) between the stops.
        const auto mix = [](QColor a, QColor b, double f) {
            return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f),
                                    float(a.greenF() + (b.greenF() - a.greenF()) * f),
                                    float(a.blueF() + (b.blueF() - a.blueF()) * f));
        };
        for (int at : {8, 30, 50, 70, 91}) {
            const double t = (at + 0.5) / 100.0;
            const QColor expected = t < 0.5 ? mix(start, middle, t * 2) : mix(middle, end, t * 2 - 1);
            QVERIFY2(distance(image.pixelColor(at, at), expected) <= 3,
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(at)
                                    .arg(image.pixelColor(at, at).name(), expected.name())));
        }
    }

    // On screen a rounded rectangle's shadow, drawn stretched from the blur of a small one, is
    // the blur of the whole rectangle; also after the item is resized, for one too small to
    // stretch, and after its look changes (blurred images are shared by look, so a stale one
    // would show here).
    void drawnShadowIsTheWholeBlur_data() {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("second");
        QTest::addColumn<QColor>("secondColor");
        QTest::addColumn<qreal>("secondRadius");
        const QColor color = QColor::fromRgbF(0, 0, 0.4F, 0.6F);
        QTest::newRow("card, then wider") << QSize(320, 200) << QSize(400, 150) << color << 16.0;
        QTest::newRow("too small to stretch")
            << QSize(60, 50) << QSize(300, 60) << color << 16.0;
        QTest::newRow("then another colour")
            << QSize(320, 200) << QSize(320, 200) << QColor::fromRgbF(0.5F, 0, 0, 0.8F) << 16.0;
        QTest::newRow("then another corner") << QSize(320, 200) << QSize(320, 200) << color << 6.0;
    }
    void drawnShadowIsTheWholeBlur() {
        QFETCH(QSize, first);
        QFETCH(QSize, second);
        QFETCH(QColor, secondColor);
        QFETCH(qreal, secondRadius);
        QmlWarningsFail warnings;
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QObject> root;
        QString error;
        QQuickWindow* window = createModuleWindow(
            engine, root,
            "import QtQuick\nimport Quorvel\n"
            "Window { width: 480; height: 300; visible: true; color: 'white'\n"
            "  SoftShadow { objectName: 'shadow'; x: 10; y: 10; cornerRadius: 16;"
            " blurRadius: 12; samples: 25; color: Qt.rgba(0, 0, 0.4, 0.6) } }",
            QUrl(QStringLiteral("qrc:/shadow.qml")), &error);
        QVERIFY2(window, qPrintable(error));
        if (window->effectiveDevicePixelRatio() != 1.0)
            QSKIP("compares device pixels at a ratio of 1");
        auto* shadow = window->findChild<SoftShadow*>(QStringLiteral("shadow"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QColor color = QColor::fromRgbF(0, 0, 0.4F, 0.6F);
        qreal radius = 16;
        for (const QSize caster : {first, second}) {
            if (caster == second && caster == first) {
                color = secondColor;
                radius = secondRadius;
                shadow->setColor(color);
                shadow->setCornerRadius(radius);
            }
            const int pad = shadow->padding();
            shadow->setSize(QSizeF(caster.width() + 2 * pad, caster.height() + 2 * pad));
            const QImage drawn = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            QImage expected(drawn.size(), QImage::Format_RGB32);
            expected.fill(Qt::white);
            {
                QPainter painter(&expected);
                painter.drawImage(10, 10, SoftShadow::render(caster, pad, radius, 12, 25, color));
            }
            int worst = 0;
            QPoint where;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const int d = distance(drawn.pixelColor(x, y), expected.pixelColor(x, y));
                    if (d > worst) {
                        worst = d;
                        where = QPoint(x, y);
                    }
                }
            QVERIFY2(worst <= 3, qPrintable(QStringLiteral("%1 off at %2,%3 for %4x%5")
                                                .arg(worst).arg(where.x()).arg(where.y())
                                                .arg(caster.width()).arg(caster.height())));
        }
    }

    // On screen the card's shadow lies below it: darker under the card than above it, and the
    // card itself keeps its own fill.
    void cardShadowFallsBelowTheCard() {
        QmlWarningsFail warnings;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvel\n"
                          "Window { width: 400; height: 300; visible: true; color: 'white'\n"
                          "  property color cardFill: Theme.appCardBackground\n"
                          "  CardBackground { objectName: 'card'; x: 100; y: 100; width: 200;"
                          " height: 100 } }",
                          QUrl(QStringLiteral("qrc:/card.qml")));
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(100);
        const QImage image = window->grabWindow();
        const QColor below = image.pixelColor(200, 203);
        const QColor above = image.pixelColor(200, 97);
        const QColor aside = image.pixelColor(200, 290);
        QCOMPARE(aside, QColor(Qt::white));
        QVERIFY2(below.red() < above.red() - 10,
                 qPrintable(QStringLiteral("%1 %2").arg(below.name(), above.name())));
        QVERIFY(below.red() < 255 && above.red() <= 255);
        // The card's fill, read from the window's own property bound to the theme.
        QVERIFY(distance(image.pixelColor(200, 150), root->property("cardFill").value<QColor>()) <=
                2);
    }
};

QTEST_MAIN(TestSoftShadow)
#include "tst_softshadow.moc"
