#pragma once

#include <QNetworkAccessManager>

// The process-wide HTTP client ("the shared session"): sign-in requests, the code exchange of
// the Google sign-in and banner images go through it. The offline blocker lives in
// createRequest(); downloads and the document-database client use managers of their own.
class SharedSession : public QNetworkAccessManager {
    Q_OBJECT
public:
    static SharedSession& shared();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    SharedSession();
};
