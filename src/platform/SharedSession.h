#pragma once

#include <QNetworkAccessManager>

#include <functional>

// The process-wide HTTP client ("the shared session"): sign-in requests, the code exchange of
// the Google sign-in and banner images go through it. A request filter (the offline blocker
// installs one) may answer a request instead of the network; downloads and the
// document-database client use managers of their own.
class SharedSession : public QNetworkAccessManager {
    Q_OBJECT
public:
    static SharedSession& shared();

    // Returns a reply of its own to answer the request, or nullptr to let it go out.
    using RequestFilter = std::function<QNetworkReply*(Operation, const QNetworkRequest&,
                                                       QNetworkAccessManager*)>;
    void setRequestFilter(RequestFilter filter) { m_filter = std::move(filter); }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    SharedSession();
    RequestFilter m_filter;
};
