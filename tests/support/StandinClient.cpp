#include "StandinClient.h"

#include "StandinServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

ClientConfig standinClientConfig(const StandinServer& standin, const QString& apiKey,
                                 const QString& projectId, StandinServices services) {
    ClientConfig config = ClientConfig::builtIn();
    config.apiKey = apiKey;
    config.projectId = projectId;
    const QUrl base(standin.baseUrl());
    config.firestoreBaseUrl = base;
    if (services != StandinServices::database)
        config.authBaseUrl = config.secureTokenBaseUrl = base;
    if (services == StandinServices::google)
        config.googleAuthBaseUrl = config.googleTokenBaseUrl = base;
    return config;
}

QJsonObject testDataSeed(const QString& name) {
    const QString path = QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/") + name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read the test seed %s", qPrintable(path));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A bad file only gives a warning: a failed parse or a non-object document yields an empty
    // object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("the test seed %s is not a JSON object: %s", qPrintable(path),
                 qPrintable(error.errorString()));
    return doc.object();
}
