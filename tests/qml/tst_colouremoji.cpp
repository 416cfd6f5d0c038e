// The screens' emoji as drawn: in colour from the colour emoji face, whatever font the text
// is set in, not as the monochrome outlines of a symbol face that also has them.
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "platform/ColourEmoji.h"
#include "platform/RenderSetup.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

class TestColourEmoji : public QObject {
    Q_OBJECT

    qreal m_digitsBefore = 0;
    static qreal digitsWidth() {
        return QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("0100000000"));
    }

private slots:
    void initTestCase() {
        if (ColourEmoji::family().isEmpty())
            QSKIP("no colour emoji face installed");
        // The Cairo faces when the build has them, as the program loads them.
        const QDir fonts(QStringLiteral(QUORVEL_SOURCE_DIR "/build/fonts"));
        for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
            QFontDatabase::addApplicationFont(fonts.absoluteFilePath(file));
        // Drawn as the program draws its texts.
        RenderSetup::configure();
        m_digitsBefore = digitsWidth();
        ColourEmoji::install();
    }

    // A name that no installed face answers to gets no substitute: the emoji face would become
    // its text's own face, digits included.
    void onlyInstalledFamiliesGetTheEmojiFace() {
        ColourEmoji::preferFor({QStringLiteral("Sans Serif"), QStringLiteral("No Such Face")});
        QVERIFY(!QFont::substitutes(QStringLiteral("Sans Serif")).contains(ColourEmoji::family()));
        QVERIFY(!QFont::substitutes(QStringLiteral("No Such Face")).contains(ColourEmoji::family()));
        // The digits of the default font keep the widths they had before.
        QCOMPARE(digitsWidth(), m_digitsBefore);
    }

    // Drawn in white on black: every coloured pixel comes from the emoji face.
    void emojiAreDrawnInColour_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("font"); // a Theme.cairo face, or empty: the default font
        const QStringList emoji{QStringLiteral("💰"), QStringLiteral("🔒"), QStringLiteral("📋"),
                                QStringLiteral("✨"), QStringLiteral("🔐"), QStringLiteral("💾")};
        for (const QString& e : emoji) {
            QTest::addRow("%s Cairo-Regular", qPrintable(e)) << e << "Cairo-Regular";
            QTest::addRow("%s Cairo-Bold", qPrintable(e)) << e << "Cairo-Bold";
            QTest::addRow("%s default font", qPrintable(e)) << e << QString();
        }
    }
    void emojiAreDrawnInColour() {
        QFETCH(QString, text);
        QFETCH(QString, font);
        QmlWarningsFail warnings;
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QObject> root;
        QString error;
        const QString fontLine =
            font.isEmpty() ? QStringLiteral("font.pixelSize: 16")
                           : QStringLiteral("font: Theme.cairo('%1', 16)").arg(font);
        QQuickWindow* window = createModuleWindow(
            engine, root,
            QStringLiteral("import QtQuick\nimport Quorvel\n"
                           "Window { width: 200; height: 100; visible: true; color: 'black'\n"
                           "  Text { objectName: 'emoji'; x: 20; y: 20; color: 'white'\n"
                           "    text: 'ب %1'; %2 } }")
                .arg(text, fontLine)
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/emoji.qml")), &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(50);
        const QImage image = window->grabWindow();
        int coloured = 0;
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.value() > 60)
                    ++lit;
                if (c.hsvSaturation() > 100 && c.value() > 60)
                    ++coloured;
            }
        QVERIFY2(lit > 20, "nothing drawn");
        QVERIFY2(coloured >= 12, qPrintable(QStringLiteral("%1 of %2 drawn pixels in colour")
                                                .arg(coloured)
                                                .arg(lit)));
    }
};

QTEST_MAIN(TestColourEmoji)
#include "tst_colouremoji.moc"
