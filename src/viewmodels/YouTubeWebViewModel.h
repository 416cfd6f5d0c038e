#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the intro video's web view shows for a link: for a YouTube link an embed page of the
// privacy-enhanced origin (loaded as HTML with that origin as its base), for another http(s)
// link the page itself, for anything else nothing. The page changes, and `pageChanged` fires,
// only when the trimmed link changes, so a re-render never restarts the video.
class YouTubeWebViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY pageChanged)
    Q_PROPERTY(bool hasPage READ hasPage NOTIFY pageChanged)
    Q_PROPERTY(QString html READ html NOTIFY pageChanged)
    Q_PROPERTY(QUrl baseUrl READ baseUrl NOTIFY pageChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageChanged)
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)

public:
    enum class Kind { None, EmbedPage, WebPage };
    Q_ENUM(Kind)

    explicit YouTubeWebViewModel(QObject* parent = nullptr);

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& urlString);

    Kind kind() const { return m_kind; }
    bool hasPage() const { return m_kind != Kind::None; }
    QString html() const { return m_html; }
    QUrl baseUrl() const { return m_baseUrl; }
    QUrl pageUrl() const { return m_pageUrl; }
    static QString userAgent();

    // Blanks and line breaks removed at both ends.
    static QString trimmedLink(const QString& link);
    // Contains "youtube" or the short-link host (both case-sensitive).
    static bool isYouTubeLink(const QString& trimmed);
    // The id after "embed/" (cut at "?", then "&"), else after "v=" (cut at "&"), else after
    // "<short-link host>/" (cut at "?"); else empty.
    static QString extractYouTubeId(const QString& trimmed);
    // The iframe's source before escaping: the embed origin's "/embed/<id>", or the link
    // itself when it has no id; empty when that link is not http(s).
    static QString embedLink(const QString& trimmed);
    static QString escapeAttribute(const QString& text);
    static QString embedPageHtml(const QString& embedLink);
    // An absolute http(s) URL, or an invalid one.
    static QUrl webLink(const QString& text);

signals:
    void urlStringChanged();
    void pageChanged();

private:
    void rebuild();

    QString m_urlString;
    QString m_trimmed;
    bool m_built = false;
    Kind m_kind = Kind::None;
    QString m_html;
    QUrl m_baseUrl;
    QUrl m_pageUrl;
};
