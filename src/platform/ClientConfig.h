#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The deployment's client configuration: keys, ids and the base address of every hosted
// service. Found through $QUORVEL_CONFIG, else <config>/QuorvelMac/config.json, else the
// installed default (<prefix>/share/quorvel/config.json), else the built-in defaults (real
// service addresses, no key). Values here are settings: never literals elsewhere, never logged.
struct ClientConfig {
    QString apiKey;             // web API key of the hosted services, sent as "key"
    QString projectId;          // document-database project
    QString databaseId = QStringLiteral("(default)");
    QUrl authBaseUrl;           // accounts REST endpoint ("/v1/accounts:..." follows)
    QUrl secureTokenBaseUrl;    // token refresh endpoint ("/v1/token" follows)
    QUrl firestoreBaseUrl;      // document database REST ("/v1/projects/..." follows)
    QUrl googleAuthBaseUrl;     // OAuth authorization ("/o/oauth2/v2/auth" follows)
    QUrl googleTokenBaseUrl;    // OAuth token ("/token" follows)
    QString googleClientId;     // installed-application OAuth client id (dot-separated)
    QString googleProviderId;   // provider id of Google at the accounts service
    QString supportWhatsAppNumber; // built-in support chat number (digits, country code first)
    QString whatsAppHost;       // click-to-chat host
    QString gumletEmbedMarker;  // hosted player's host followed by "/embed": lessons shown in a page
    QStringList gumletDomains;  // the hosted player's domains: its HLS links cannot be downloaded
    QString youTubeShortLinkHost; // short-link domain of the video site
    QString youTubeEmbedOrigin;  // privacy-enhanced embed origin of the video site
    QString documentSharingHost; // host of shared PDF links, rewritten to their preview form
    QString platformWebsiteURL;  // the platform's website (scheme and host), for policy pages
    QString source;             // where it was read from (a path, or "built-in"); for messages
    QString error;              // non-empty when the chosen file could not be used

    bool isValid() const { return error.isEmpty(); }

    // Joins a base address (which may carry a path prefix) and a path beginning with "/".
    static QUrl join(const QUrl& base, const QString& path);

    // Parses a configuration object over the built-in defaults. Unknown members are ignored;
    // a member of the wrong type sets `error`.
    static ClientConfig fromJson(const QJsonObject& object, const QString& source);
    static ClientConfig builtIn();

    // The process-wide configuration, read once on first use.
    static const ClientConfig& current();
    // Replaces it (tests, and the program after a reload).
    static void setCurrent(const ClientConfig& config);
    // Reads the configuration again from the lookup chain.
    static ClientConfig load();
};
