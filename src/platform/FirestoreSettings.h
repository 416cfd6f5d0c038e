#pragma once

#include "platform/ClientConfig.h"
#include "platform/Error.h"

#include <QString>
#include <QUrl>
#include <optional>

// What the document-database client was configured with, checked once: `problem` names why
// the configuration cannot be used. Also the checks of collection and document names, and the
// paths made of them.
struct FirestoreSettings {
    bool configured = false;
    QString problem; // non-empty: every operation fails with this text
    QString apiKey;
    QString projectId;
    QString databaseId;
    QUrl baseUrl;

    static FirestoreSettings from(const ClientConfig& config);

    bool usable() const { return configured && problem.isEmpty(); }
    // The error every operation fails with while the settings are not usable.
    Error notConfiguredError() const;

    // "/v1/projects/<p>/databases/<d>/documents", each segment percent-encoded.
    QString documentsPath() const;
    QString documentPath(const QString& collection, const QString& documentId) const;
    // "projects/<p>/databases/<d>/documents", as document names begin.
    QString documentsRoot() const;

    // Ids come from other services and the student's account: they must name exactly one
    // document, never a path of their own.
    static std::optional<Error> checkDocumentId(const QString& id);
    static std::optional<Error> checkCollection(const QString& name);
    // The first problem of the settings, the collection and the id, if any.
    std::optional<Error> checkDocument(const QString& collection, const QString& documentId) const;
};
