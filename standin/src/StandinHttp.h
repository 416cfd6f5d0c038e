#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

using StandinHeaders = QList<QPair<QByteArray, QByteArray>>;

// One parsed HTTP/1.x request.
struct StandinHttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QByteArray path;    // raw (still percent-encoded) path
    QByteArray query;   // raw query text without "?"
    QByteArray version; // "HTTP/1.1"
    StandinHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
    bool wantsClose() const;
    // Decoded query value; percent-decoded with '+' kept as is (query component rules).
    QString queryValue(const QString& name) const;
    bool hasQueryItem(const QString& name) const;
    QStringList queryValues(const QString& name) const;
};

// An answer; the server adds Content-Length, Connection and Date.
struct StandinHttpReply {
    int status = 200;
    QByteArray contentType = "application/json; charset=UTF-8";
    QByteArray body;
    StandinHeaders headers;
    // Media: the body streams from this file instead of `body` (bodyLength bytes from
    // bodyOffset), and may be cut: the connection closes after dropAfterBytes body bytes, or
    // nothing more is sent after stallAfterBytes while the connection stays open.
    QString bodyFile;
    qint64 bodyOffset = 0;
    qint64 bodyLength = 0;
    qint64 dropAfterBytes = -1;
    qint64 stallAfterBytes = -1;
    qint64 bytesPerSecond = 0; // when positive: a slow body, sent in pieces every 50 ms

    static StandinHttpReply json(int status, const QJsonValue& value);
    static StandinHttpReply text(int status, const QByteArray& contentType, const QByteArray& body);
    static QByteArray reasonPhrase(int status);
};

// Incremental parser: feed bytes as they arrive, take complete requests out.
class StandinHttpParser {
public:
    enum class State { needMore, complete, failed };

    static constexpr int maxHeaderBytes = 64 * 1024;
    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

    // Consumes what it can from `buffer`. On `complete` the request is in `request()`;
    // on `failed` `errorStatus()` tells the answer (400, 413, 431, 501, 505).
    State feed(QByteArray& buffer);
    const StandinHttpRequest& request() const { return m_request; }
    int errorStatus() const { return m_errorStatus; }
    QByteArray errorText() const { return m_errorText; }
    void reset();

private:
    State fail(int status, const QByteArray& text);
    bool parseHead(const QByteArray& head);

    StandinHttpRequest m_request;
    bool m_haveHead = false;
    qint64 m_contentLength = 0;
    int m_errorStatus = 0;
    QByteArray m_errorText;
};

// Form bodies (application/x-www-form-urlencoded): '+' is a blank, %XX an octet.
namespace StandinForm {
QList<QPair<QString, QString>> parse(const QByteArray& body);
QString value(const QList<QPair<QString, QString>>& items, const QString& name);
bool has(const QList<QPair<QString, QString>>& items, const QString& name);
QByteArray encode(const QList<QPair<QString, QString>>& items);
} // namespace StandinForm
