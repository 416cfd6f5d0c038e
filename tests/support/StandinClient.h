#pragma once

#include "platform/ClientConfig.h"

#include <QJsonObject>
#include <QString>

class StandinServer;

// Which hosted services a test reaches at the stand-in.
enum class StandinServices {
    database, // the document database only
    accounts, // accounts, token refresh and the document database
    google,   // as accounts, and the Google sign-in endpoints
};

// The built-in client configuration pointed at a listening stand-in: the seed's key and
// project, and the base addresses of `services` set to the stand-in's. Not installed: the
// test adds what else it needs and calls ClientConfig::setCurrent.
ClientConfig standinClientConfig(const StandinServer& standin, const QString& apiKey,
                                 const QString& projectId,
                                 StandinServices services = StandinServices::accounts);

// A seed kept as a JSON file under tests/data/ (`name` without the folder).
QJsonObject testDataSeed(const QString& name);
