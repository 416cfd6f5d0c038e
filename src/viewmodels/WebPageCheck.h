#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

// The pre-check of a web lesson's page. The page lives in a frame, whose failures the web view
// does not report, so its address is asked once here. Only a page that cannot be reached at all
// (no answer, a refused connection, a time-out) or that its host says is gone (404, 410) is
// lost: a host may answer a bare request like this one otherwise than the browser (bot
// protection, a referrer rule), and the web view may still play the page. Main thread only.
class WebPageCheck : public QObject {
    Q_OBJECT

public:
    explicit WebPageCheck(QObject* parent = nullptr);
    ~WebPageCheck() override;

    // Asks for `url`, giving up after `timeoutMs` without data; drops a check under way.
    void start(const QUrl& url, int timeoutMs);
    // Drops the check under way: it reports nothing.
    void cancel();
    // A check has been started and has not settled yet.
    bool isPending() const { return m_reply; }

signals:
    // The page is lost; `reason` says why, for the log.
    void pageLost(const QString& reason);

private:
    void settle(QNetworkReply* reply);

    QPointer<QNetworkReply> m_reply;
};
