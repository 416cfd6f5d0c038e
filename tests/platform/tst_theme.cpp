/*
 * Checks the theme helpers the screens use: hex text to colour, the Cairo font lookup with its
 * fallback to the system font, symbol icon names and their tinting, and the logo as either an
 * image file or a drawn tile. Each table test pairs a `_data` slot, whose rows fill named columns,
 * with a slot of the same name that reads each row by QFETCH. The QML cases build a window or item
 * from inline source against the module's resource import path. They then read pixels from a grab,
 * or properties of named children.
 */
#include "QmlTestSupport.h"
#include "TestSupport.h"
#include "platform/SymbolIcon.h"
#include "platform/ThemeSupport.h"

#include <QFontDatabase>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the text and the red, green, blue and alpha expected back. Three characters
    // read as one digit per channel, six as red, green and blue, and eight with alpha first.
    void colorFromHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("a");
        QTest::newRow("background") << "#0F0F16" << 15 << 15 << 22 << 255;
        QTest::newRow("short white") << "#FFF" << 255 << 255 << 255 << 255;
        // The short form doubles each digit: 1 becomes 0x11 = 17, a becomes 0xaa = 170 and 3
        // becomes 0x33 = 51.
        QTest::newRow("short digits") << "#1a3" << 17 << 170 << 51 << 255;
        // With eight digits alpha comes first: 0x80 = 128, then FF, 00 and 00 for red, green and
        // blue.
        QTest::newRow("alpha first") << "#80FF0000" << 255 << 0 << 0 << 128;
        QTest::newRow("no hash") << "6366F1" << 0x63 << 0x66 << 0xF1 << 255;
        QTest::newRow("trimmed both ends") << "  ##10B981;) " << 0x10 << 0xB9 << 0x81 << 255;
        // Lengths with no reading all expect the same fixed colour, 1, 1, 0 with alpha 1. These
        // are five digits here, zero characters, and nothing left once the symbols are trimmed.
        QTest::newRow("five digits") << "#12345" << 1 << 1 << 0 << 1;
        QTest::newRow("empty") << "" << 1 << 1 << 0 << 1;
        QTest::newRow("only symbols") << "#;-" << 1 << 1 << 0 << 1;
        // Three characters take the short form even when none is a hex digit, so the value read is
        // 0 and the colour is opaque black.
        QTest::newRow("three non-hex letters") << "xyz" << 0 << 0 << 0 << 255;
        // Reading stops at the first non-hex digit; the length still counts every character.
        QTest::newRow("stops at non-hex") << "12G456" << 0 << 0 << 0x12 << 255;
        // After the hash, "FF-000" is six characters, but reading stops at the dash, giving
        // 0x0000FF: blue 255.
        QTest::newRow("inner symbol") << "#FF-000" << 0 << 0 << 0xFF << 255;
        // "0x" is the scanner's prefix, counted in the length.
        QTest::newRow("0x prefix, eight characters") << "0xFF0000" << 0xFF << 0 << 0 << 0;
        // Three characters take the short form. The value 0xF fills only the last digit, which
        // doubles to blue 0xFF.
        QTest::newRow("0x prefix, three characters") << "0xF" << 0 << 0 << 255 << 255;
        // The first character after the hash is not a hex digit, so nothing is read, and the three
        // characters still make the short form: opaque black.
        QTest::newRow("other script first reads nothing") << "#فFF" << 0 << 0 << 0 << 255;
    }
    // Besides the four channels, every row must come back with the RGB spec.
    void colorFromHex() {
        QFETCH(QString, text);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, a);
        const QColor c = ThemeSupport::parseHex(text);
        QCOMPARE(c.red(), r);
        QCOMPARE(c.green(), g);
        QCOMPARE(c.blue(), b);
        QCOMPARE(c.alpha(), a);
        QCOMPARE(c.spec(), QColor::Rgb);
    }

    // The face name's suffix decides the weight: Bold stays Bold, SemiBold becomes DemiBold and
    // Regular becomes Normal. The size is a pixel size that rounds, so 12.96 gives 13.
    void cairoFallsBackToSystemFontOfSizeAndWeight_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("bold 20") << "Cairo-Bold" << 20.0 << int(QFont::Bold);
        QTest::newRow("semibold 15") << "Cairo-SemiBold" << 15.0 << int(QFont::DemiBold);
        QTest::newRow("regular 14") << "Cairo-Regular" << 14.0 << int(QFont::Normal);
        QTest::newRow("fraction rounds") << "Cairo-Regular" << 12.96 << int(QFont::Normal);
    }
    void cairoFallsBackToSystemFontOfSizeAndWeight() {
        QFETCH(QString, face);
        QFETCH(qreal, size);
        QFETCH(int, weight);
        // Only the fallback path is tested here, so a machine that has the faces skips every row.
        if (ThemeSupport::hasFace(face))
            QSKIP("the Cairo faces are installed on this machine");
        const QFont font = ThemeSupport::cairoFont(face, size);
        QCOMPARE(font.pixelSize(), qRound(size));
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QVERIFY(!font.italic());
    }

    void cairoUsesTheFaceOnceLoaded() {
        // Merged by scripts/fetch-fonts, or the Arabic subset where fontTools was missing.
        QString file;
        // Either file will do. The isEmpty check keeps the first one found, so the first name wins
        // when both exist.
        for (const char* name : {"cairo-700.ttf", "cairo-arabic-700-normal.woff2"}) {
            const QString path = QStringLiteral(QUORVEL_BINARY_DIR "/../fonts/") + QLatin1String(name);
            if (file.isEmpty() && QFile::exists(path))
                file = path;
        }
        if (file.isEmpty())
            QSKIP("no Cairo font file in the build folder");
        // addApplicationFont gives -1 when the file cannot be loaded, so a damaged file fails here
        // rather than further down.
        QVERIFY(QFontDatabase::addApplicationFont(file) >= 0);
        QVERIFY(ThemeSupport::hasFace(QStringLiteral("Cairo-Bold")));
        const QFont font = ThemeSupport::cairoFont(QStringLiteral("Cairo-Bold"), 24);
        QCOMPARE(font.family(), QStringLiteral("Cairo"));
        QCOMPARE(int(font.weight()), int(QFont::Bold));
        QCOMPARE(font.pixelSize(), 24);
    }

    // A suffix with no mapping gives the regular weight, and the face counts as absent.
    void unknownFaceIsRegularWeight() {
        QCOMPARE(ThemeSupport::weightOfFace(QStringLiteral("Cairo-Black")), QFont::Normal);
        QVERIFY(!ThemeSupport::hasFace(QStringLiteral("Cairo-Black")));
    }

    // These are the symbol names the screens ask for. Each row is named after its symbol, so a
    // failure names the one that is missing.
    void everySymbolOfTheScreensShips_data() {
        QTest::addColumn<QString>("name");
        for (const char* n : {"envelope.fill", "lock.fill", "eye.fill", "eye.slash.fill",
                              "exclamationmark.triangle.fill", "checkmark.circle.fill",
                              "key.icu.fill", "arrow.right", "g.circle.fill", "graduationcap.fill",
                              "rectangle.portrait.and.arrow.right.fill", "arrow.right.square.fill",
                              "person.fill", "phone.fill", "house.fill", "play.tv.fill",
                              "doc.text.fill", "person.crop.circle.fill", "message.fill"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void everySymbolOfTheScreensShips() {
        QFETCH(QString, name);
        QVERIFY(SymbolIcon::exists(name));
    }

    // Paths that reach outside the folder, an empty name and an unknown name. Each must be refused
    // by both the static lookup and the valid flag of an icon given that name.
    void symbolNamesCannotLeaveTheIconFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../qmldir";
        QTest::newRow("dots only") << "..";
        QTest::newRow("slash") << "icons/house.fill";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "no.such.symbol";
    }
    void symbolNamesCannotLeaveTheIconFolder() {
        QFETCH(QString, name);
        QVERIFY(!SymbolIcon::exists(name));
        SymbolIcon icon;
        icon.setName(name);
        QVERIFY(!icon.valid());
    }

    // The symbol is painted in its colour only: the SVG's own colours do not show.
    void symbolIsTintedToItsColour() {
        // The module's types are imported from this resource path.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvel\nWindow { width: 96; height: 96; "
                          "visible: true; color: 'black'\n"
                          "SymbolIcon { objectName: 'icon'; name: 'person.fill'; size: 96; "
                          "color: '#EF4444' } }",
                          QUrl(QStringLiteral("qrc:/tinted.qml")));
        // The unique_ptr owns the created window, so it is destroyed when the test returns, pass
        // or fail.
        std::unique_ptr<QObject> object(component.create());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        // The head's centre (12, 7.2 of 24) is covered; the top-left corner is not.
        const QColor head = image.pixelColor(image.width() / 2, int(image.height() * 0.3));
        QCOMPARE(head.red(), 0xEF);
        QCOMPARE(head.green(), 0x44);
        QCOMPARE(head.blue(), 0x44);
        // A pixel the symbol does not cover keeps the window's black, so the tint stays inside the
        // symbol's shape.
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::black));
    }

    // Icons of one symbol share what is drawn; each still shows its own colour, after its
    // colour changes, and after many colours have come and gone (old ones are let go).
    void symbolIconsKeepTheirOwnColours() {
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QObject> object;
        QString error;
        QQuickWindow* window = createModuleWindow(
            engine, object,
            "import QtQuick\nimport Quorvel\nWindow { width: 144; height: 48; "
            "visible: true; color: 'black'\n"
            "SymbolIcon { objectName: 'a'; x: 0; name: 'person.fill'; size: 48; color: '#EF4444' }\n"
            "SymbolIcon { objectName: 'b'; x: 48; name: 'person.fill'; size: 48; color: '#EF4444' }\n"
            "SymbolIcon { objectName: 'c'; x: 96; name: 'person.fill'; size: 48; color: '#3B82F6' } }",
            QUrl(QStringLiteral("qrc:/shared.qml")), &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // For a 144 by 48 grab, icon 2 is sampled at x = 2 × 48 + 24 = 120 and y = int(48 × 0.3) =
        // 14, the head of each 48-pixel symbol.
        auto headOf = [](const QImage& image, int icon) {
            return image.pixelColor(icon * image.width() / 3 + image.width() / 6,
                                    int(image.height() * 0.3));
        };
        QImage image = window->grabWindow();
        QCOMPARE(headOf(image, 0), QColor(0xEF, 0x44, 0x44));
        QCOMPARE(headOf(image, 1), QColor(0xEF, 0x44, 0x44));
        QCOMPARE(headOf(image, 2), QColor(0x3B, 0x82, 0xF6));

        QObject* a = window->findChild<QObject*>(QStringLiteral("a"));
        // Only a changes. b shares its symbol and its old colour and must still show red.
        a->setProperty("color", QColor(0x22, 0xC5, 0x5E));
        image = window->grabWindow();
        QCOMPARE(headOf(image, 0), QColor(0x22, 0xC5, 0x5E));
        QCOMPARE(headOf(image, 1), QColor(0xEF, 0x44, 0x44));

        // 150 distinct colours, each drawn by its own grab, so every one of them is produced
        // before the next replaces it.
        for (int i = 0; i < 150; ++i) {
            a->setProperty("color", QColor(i, 255 - i, 128));
            window->grabWindow();
        }
        // Back to the starting red, which must show just as b does after all those colours.
        a->setProperty("color", QColor(0xEF, 0x44, 0x44));
        image = window->grabWindow();
        QCOMPARE(headOf(image, 0), QColor(0xEF, 0x44, 0x44));
        QCOMPARE(headOf(image, 1), QColor(0xEF, 0x44, 0x44));
        QCOMPARE(headOf(image, 2), QColor(0x3B, 0x82, 0xF6));
    }

    // A real PNG gives its file URL. A file holding text, a missing file and an empty path all
    // give an empty URL.
    void logoUrlOnlyForAReadableImage() {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("logo.png"));
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(good));
        QCOMPARE(ThemeSupport::logoUrlFor(good), QUrl::fromLocalFile(good));

        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image");
        f.close();
        QVERIFY(ThemeSupport::logoUrlFor(broken).isEmpty());
        QVERIFY(ThemeSupport::logoUrlFor(dir.filePath(QStringLiteral("missing.png"))).isEmpty());
        QVERIFY(ThemeSupport::logoUrlFor(QString()).isEmpty());
    }

    // Without a logo file the drawn tile stands, measured from `size`.
    void drawnLogoFollowsItsSize() {
        // The drawn tile shows only when no logo image is found, so a build that ships one skips
        // this test.
        if (!ThemeSupport::shared().logoUrl().isEmpty())
            QSKIP("a logo image ships with this build");
        QmlWarningsFail warnings;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvel\nAppLogoView { size: 100 }",
                          QUrl(QStringLiteral("qrc:/logo.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto* logo = qobject_cast<QQuickItem*>(object.get());
        QVERIFY2(logo, qPrintable(component.errorString()));
        // The item's width follows `size`. The inner symbol's size, the spacing and the name's
        // font are then checked for size 100.
        QCOMPARE(logo->width(), 100.0);
        QVERIFY(!logo->property("usesImage").toBool());
        auto* tile = logo->findChild<QQuickItem*>(QStringLiteral("drawnLogo"));
        QVERIFY(tile);
        auto* symbol = logo->findChild<QQuickItem*>(QStringLiteral("logoSymbol"));
        QVERIFY(symbol);
        QCOMPARE(symbol->property("size").toReal(), 42.0);
        QVERIFY(symbol->property("valid").toBool());
        auto* stack = logo->findChild<QQuickItem*>(QStringLiteral("logoStack"));
        QCOMPARE(stack->property("spacing").toReal(), 4.0);
        auto* name = logo->findChild<QQuickItem*>(QStringLiteral("logoName"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("كورفيل"));
        QCOMPARE(name->property("font").value<QFont>().pixelSize(), 18);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
