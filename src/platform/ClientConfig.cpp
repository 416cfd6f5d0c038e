/*
 * Builds the client configuration by laying a JSON file's members over the built-in defaults, and
 * keeps one process-wide copy. load walks the lookup chain and uses the first file that exists. An
 * unreadable or malformed file yields the defaults with source and error set, and a missing file
 * named by QUORVEL_CONFIG is an error rather than a skip. fromJson chains the read helpers, which
 * stop at the first bad member. current loads lazily under a mutex, and setCurrent overwrites the
 * stored copy.
 */
#include "platform/ClientConfig.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex& mutex() {
    static QMutex m;
    return m;
}

std::optional<ClientConfig>& slot() {
    static std::optional<ClientConfig> c;
    return c;
}

// An absent or null member leaves out untouched and succeeds; any other non-string fails with a
// message naming the key.
bool readString(const QJsonObject& o, const char* key, QString& out, QString& error) {
    const auto v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString()) {
        error = QStringLiteral("الإعداد \"%1\" يجب أن يكون نصاً").arg(QLatin1String(key));
        return false;
    }
    out = v.toString();
    return true;
}

bool readUrl(const QJsonObject& o, const char* key, QUrl& out, QString& error) {
    QString text;
    // Taken before readString because a null member passes readString with text left empty.
    // contains is true for null, so a null address still reaches the check below and fails, since
    // an empty QUrl is not valid.
    const bool had = o.contains(QLatin1String(key));
    if (!readString(o, key, text, error))
        return false;
    if (!had)
        return true;
    const QUrl url(text, QUrl::StrictMode);
    // Only http or https with a host passes: an ftp address, or an https one with no host, sets
    // the error.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") &&
                           url.scheme() != QLatin1String("https")) || url.host().isEmpty()) {
        error = QStringLiteral("الإعداد \"%1\" ليس عنواناً صالحاً").arg(QLatin1String(key));
        return false;
    }
    out = url;
    return true;
}

// An origin kept as text (pages append paths to it): a valid http(s) address, no trailing "/".
bool readOrigin(const QJsonObject& o, const char* key, QString& out, QString& error) {
    QUrl url;
    if (!o.contains(QLatin1String(key)))
        return true;
    if (!readUrl(o, key, url, error))
        return false;
    // A value ending in "/" is stored without it, so a page can append a path such as "/privacy"
    // without doubling the slash.
    out = url.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
    return true;
}

bool readStringList(const QJsonObject& o, const char* key, QStringList& out, QString& error) {
    const auto v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    QStringList list;
    // A non-array starts ok as false; toArray then gives an empty array, so the loop does nothing
    // and the member fails. One non-string item fails the whole list, and out keeps its default.
    bool ok = v.isArray();
    for (const QJsonValue& item : v.toArray()) {
        ok = ok && item.isString();
        list << item.toString();
    }
    if (!ok) {
        error = QStringLiteral("الإعداد \"%1\" يجب أن يكون قائمة نصوص").arg(QLatin1String(key));
        return false;
    }
    out = list;
    return true;
}

} // namespace

QUrl ClientConfig::join(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString prefix = url.path();
    // Example: a base path "/api/" joined with "/v1/token" gives "/api/v1/token"; a base with no
    // path gives "/v1/token".
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

ClientConfig ClientConfig::builtIn() {
    ClientConfig c;
    c.authBaseUrl = QUrl(QStringLiteral("https://identitytoolkit.googleapis.com"));
    c.secureTokenBaseUrl = QUrl(QStringLiteral("https://securetoken.googleapis.com"));
    c.firestoreBaseUrl = QUrl(QStringLiteral("https://firestore.googleapis.com"));
    c.googleAuthBaseUrl = QUrl(QStringLiteral("https://accounts.google.com"));
    c.googleTokenBaseUrl = QUrl(QStringLiteral("https://oauth2.googleapis.com"));
    c.googleProviderId = QStringLiteral("google.com");
    c.supportWhatsAppNumber = QStringLiteral("201000000000");
    c.whatsAppHost = QStringLiteral("wa.me");
    c.gumletEmbedMarker = QStringLiteral("play.gumlet.io/embed");
    c.gumletDomains = {QStringLiteral("gumlet.io"), QStringLiteral("gumlet.com")};
    c.youTubeShortLinkHost = QStringLiteral("youtu.be");
    c.youTubeEmbedOrigin = QStringLiteral("https://www.youtube-nocookie.com");
    c.documentSharingHost = QStringLiteral("drive.google.com");
    c.platformWebsiteURL = QStringLiteral("https://quorvel.com");
    c.source = QStringLiteral("built-in");
    return c;
}

ClientConfig ClientConfig::fromJson(const QJsonObject& o, const QString& source) {
    // Starting from the defaults means every member the file leaves out keeps its built-in value.
    ClientConfig c = builtIn();
    c.source = source;
    QString err;
    // && stops at the first failing member. Members read before it keep the file's values, later
    // ones keep the defaults, and err names the failing key.
    const bool ok = readString(o, "apiKey", c.apiKey, err) &&
                    readString(o, "projectId", c.projectId, err) &&
                    readString(o, "databaseId", c.databaseId, err) &&
                    readUrl(o, "authBaseUrl", c.authBaseUrl, err) &&
                    readUrl(o, "secureTokenBaseUrl", c.secureTokenBaseUrl, err) &&
                    readUrl(o, "firestoreBaseUrl", c.firestoreBaseUrl, err) &&
                    readUrl(o, "googleAuthBaseUrl", c.googleAuthBaseUrl, err) &&
                    readUrl(o, "googleTokenBaseUrl", c.googleTokenBaseUrl, err) &&
                    readString(o, "googleClientId", c.googleClientId, err) &&
                    readString(o, "googleProviderId", c.googleProviderId, err) &&
                    readString(o, "supportWhatsAppNumber", c.supportWhatsAppNumber, err) &&
                    readString(o, "whatsAppHost", c.whatsAppHost, err) &&
                    readString(o, "gumletEmbedMarker", c.gumletEmbedMarker, err) &&
                    readStringList(o, "gumletDomains", c.gumletDomains, err) &&
                    readString(o, "youTubeShortLinkHost", c.youTubeShortLinkHost, err) &&
                    readOrigin(o, "youTubeEmbedOrigin", c.youTubeEmbedOrigin, err) &&
                    readString(o, "documentSharingHost", c.documentSharingHost, err) &&
                    readOrigin(o, "platformWebsiteURL", c.platformWebsiteURL, err);
    if (!ok)
        c.error = err;
    return c;
}

ClientConfig ClientConfig::load() {
    QStringList candidates;
    // When set, this is the only candidate; the per-user and installed files are not consulted.
    const QString env = qEnvironmentVariable("QUORVEL_CONFIG");
    if (!env.isEmpty()) {
        candidates << env;
    } else {
        candidates << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QLatin1Char('/') + AppPaths::folderName() + QStringLiteral("/config.json");
        // The hand-off runs before the application object exists, so find the program's
        // folder without it.
        const QString programDir =
            QCoreApplication::instance()
                ? QCoreApplication::applicationDirPath()
                : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(
                      QLatin1Char('/'), 0, -2);
        // Empty when /proc/self/exe cannot be resolved, in which case the installed candidate is
        // dropped. For a program at /usr/bin/quorvel, section drops the last part, giving
        // /usr/bin/../share/quorvel/config.json.
        if (!programDir.isEmpty())
            candidates << QDir(programDir).absoluteFilePath(
                QStringLiteral("../share/quorvel/config.json"));
    }
    for (const QString& path : candidates) {
        QFile file(path);
        if (!file.exists()) {
            // Only the file named by the variable must exist; the other candidates are skipped
            // when absent.
            if (path == env) {
                ClientConfig c = builtIn();
                c.source = path;
                c.error = QStringLiteral("ملف الإعدادات غير موجود");
                return c;
            }
            continue;
        }
        // A file that exists but cannot be opened ends the search with the defaults and an error;
        // later candidates are not tried.
        if (!file.open(QIODevice::ReadOnly)) {
            ClientConfig c = builtIn();
            c.source = path;
            c.error = QStringLiteral("تعذر قراءة ملف الإعدادات");
            return c;
        }
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
        if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
            ClientConfig c = builtIn();
            c.source = path;
            c.error = QStringLiteral("ملف الإعدادات ليس كائن JSON صالحاً");
            return c;
        }
        return fromJson(doc.object(), path);
    }
    // No file found: the defaults, with source "built-in" and no error.
    return builtIn();
}

const ClientConfig& ClientConfig::current() {
    QMutexLocker lock(&mutex());
    // The first caller loads while holding the lock, so concurrent first calls read the files
    // once. The returned reference points at the stored copy, whose contents a later setCurrent
    // replaces.
    if (!slot())
        slot() = load();
    return *slot();
}

void ClientConfig::setCurrent(const ClientConfig& config) {
    QMutexLocker lock(&mutex());
    slot() = config;
}
