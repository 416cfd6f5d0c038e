#include "platform/ThemeSupport.h"

#include "platform/ControlAccessible.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJSEngine>
#include <QMutex>
#include <QPointer>
#include <QQmlEngine>
#include <QTextBoundaryFinder>
#include <limits>
#include <optional>

namespace {

// Letters, marks and digits count as content; everything else is trimmed from both ends.
bool isContent(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString trimToContent(const QString& text) {
    const QList<uint> codes = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codes.size();
    while (begin < end && !isContent(codes[begin]))
        ++begin;
    while (end > begin && !isContent(codes[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData() + begin),
                             end - begin);
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads like a hexadecimal scanner: leading white space, optional 0x/0X, digits up to the
// first non-hex character; saturates instead of wrapping; 0 when nothing can be read.
quint64 scanHex(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i + 1 < text.size() && text.at(i) == u'0' &&
        (text.at(i + 1) == u'x' || text.at(i + 1) == u'X') && i + 2 < text.size() &&
        hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    quint64 value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | static_cast<quint64>(d);
    }
    return overflow ? std::numeric_limits<quint64>::max() : value;
}

struct FaceInfo {
    QString style; // the face's style name as fonts usually label it
    QFont::Weight weight;
};

std::optional<FaceInfo> faceInfo(const QString& face) {
    if (face == QLatin1String("Cairo-Regular"))
        return FaceInfo{QStringLiteral("Regular"), QFont::Normal};
    if (face == QLatin1String("Cairo-SemiBold"))
        return FaceInfo{QStringLiteral("SemiBold"), QFont::DemiBold};
    if (face == QLatin1String("Cairo-Bold"))
        return FaceInfo{QStringLiteral("Bold"), QFont::Bold};
    return std::nullopt;
}

// The family that provides the face, if any: either a family "Cairo" with a non-italic style
// of the face's weight, or a family named after the face itself.
std::optional<QString> lookUpFamilyForFace(const QString& face) {
    const auto info = faceInfo(face);
    if (!info)
        return std::nullopt;
    const QString family = QStringLiteral("Cairo");
    const QStringList families = QFontDatabase::families();
    if (families.contains(family, Qt::CaseInsensitive)) {
        for (const QString& style : QFontDatabase::styles(family)) {
            if (QFontDatabase::italic(family, style))
                continue;
            if (QFontDatabase::weight(family, style) == info->weight ||
                style.compare(info->style, Qt::CaseInsensitive) == 0)
                return family;
        }
    }
    for (const QString& name : {face, QStringLiteral("Cairo ") + info->style}) {
        if (families.contains(name, Qt::CaseInsensitive))
            return name;
    }
    return std::nullopt;
}

// Looking a face up walks the whole font database, and every text of a list delegate asks for
// one, so the answers are kept until the application's fonts change.
std::optional<QString> familyForFace(const QString& face) {
    static QMutex mutex;
    static QHash<QString, std::optional<QString>> known;
    static QPointer<QGuiApplication> watched;
    QGuiApplication* app = qGuiApp;
    if (!app)
        return lookUpFamilyForFace(face);
    const QMutexLocker lock(&mutex);
    if (watched != app) {
        known.clear();
        watched = app;
        QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] {
            const QMutexLocker relock(&mutex);
            known.clear();
        });
    }
    auto it = known.constFind(face);
    if (it == known.constEnd())
        it = known.insert(face, lookUpFamilyForFace(face));
    return it.value();
}

int pixelSizeOf(qreal size) {
    return qMax(1, qRound(size));
}

} // namespace

ThemeSupport& ThemeSupport::shared() {
    static ThemeSupport* instance = new ThemeSupport;
    return *instance;
}

ThemeSupport* ThemeSupport::create(QQmlEngine*, QJSEngine*) {
    // The theme is the first of the program's QML the engine meets, after QtQuick: from here
    // on the program's controls are described to screen readers before any item is made.
    ControlAccessible::install();
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

QColor ThemeSupport::parseHex(const QString& text) {
    const QString trimmed = trimToContent(text);
    const quint64 n = scanHex(trimmed);
    int r = 0, g = 0, b = 0, a = 255;
    switch (graphemeCount(trimmed)) {
    case 3:
        r = static_cast<int>((n >> 8) * 17);
        g = static_cast<int>(((n >> 4) & 15) * 17);
        b = static_cast<int>((n & 15) * 17);
        break;
    case 6:
        r = static_cast<int>((n >> 16) & 255);
        g = static_cast<int>((n >> 8) & 255);
        b = static_cast<int>(n & 255);
        break;
    case 8:
        a = static_cast<int>((n >> 24) & 255);
        r = static_cast<int>((n >> 16) & 255);
        g = static_cast<int>((n >> 8) & 255);
        b = static_cast<int>(n & 255);
        break;
    default:
        r = 1;
        g = 1;
        b = 0;
        a = 1;
        break;
    }
    // Three characters hold at most three hex digits, so every channel stays within 0...255.
    return QColor::fromRgb(r, g, b, a);
}

QFont::Weight ThemeSupport::weightOfFace(const QString& face) {
    const auto info = faceInfo(face);
    return info ? info->weight : QFont::Normal;
}

bool ThemeSupport::hasFace(const QString& face) {
    return familyForFace(face).has_value();
}

QFont ThemeSupport::cairoFont(const QString& face, qreal size, bool bold) {
    const QFont::Weight weight = weightOfFace(face);
    QFont font;
    if (const auto family = familyForFace(face)) {
        font = QFont(*family);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    font.setWeight(bold ? QFont::Bold : weight);
    font.setItalic(false);
    font.setPixelSize(pixelSizeOf(size));
    // What it leaves open (the hinting above all) follows the application's font, as the
    // fonts of the views' own texts do.
    return font.resolve(QGuiApplication::font());
}

QString ThemeSupport::defaultLogoPath() {
    return QStringLiteral(":/qt/qml/Quorvel/resources/logo.png");
}

QUrl ThemeSupport::logoUrlFor(const QString& resourcePath) {
    if (resourcePath.isEmpty() || !QFile::exists(resourcePath))
        return {};
    const QImage image(resourcePath);
    if (image.isNull())
        return {};
    if (resourcePath.startsWith(u':'))
        return QUrl(QStringLiteral("qrc") + resourcePath);
    return QUrl::fromLocalFile(resourcePath);
}

QUrl ThemeSupport::logoUrl() const {
    static const QUrl url = logoUrlFor(defaultLogoPath());
    return url;
}
