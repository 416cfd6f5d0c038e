#pragma once

#include "StandinHttp.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The document database: documents in memory and the REST v1 calls on them.
class StandinDocuments {
public:
    struct Document {
        QJsonObject fields; // typed values
        QDateTime createTime;
        QDateTime updateTime;
    };
    struct Index {
        QString collection, filterField, orderField;
    };

    void clear();
    void setProjectId(const QString& projectId) { m_projectId = projectId; }
    QString projectId() const { return m_projectId; }
    // {"<collection>": {"<docId>": {plain fields}}}
    bool loadCollections(const QJsonObject& collections, QString* error);
    void setIndexes(const QList<Index>& indexes) { m_indexes = indexes; }
    void replaceInStrings(const QString& from, const QString& to);

    // Handles a request whose decoded path after "/v1/" is `resource`
    // ("projects/P/databases/D/documents...").
    StandinHttpReply handle(const StandinHttpRequest& request, const QString& resource);

    // Direct access; `path` is "collection/docId" (or deeper for subcollections).
    std::optional<Document> document(const QString& path) const;
    bool setDocument(const QString& path, const QJsonObject& typedFields);
    bool removeDocument(const QString& path);
    QStringList documentIds(const QString& collectionPath) const;

private:
    QString rootName() const; // "projects/P/databases/(default)/documents"
    QJsonObject documentJson(const QString& path, const Document& doc) const;
    StandinHttpReply get(const QString& path, const StandinHttpRequest& request);
    StandinHttpReply list(const QString& collectionPath, const StandinHttpRequest& request);
    StandinHttpReply batchGet(const QJsonObject& body);
    StandinHttpReply runQuery(const QString& parentPath, const QJsonObject& body);
    StandinHttpReply commit(const QJsonObject& body);
    StandinHttpReply patch(const QString& path, const StandinHttpRequest& request,
                           const QJsonObject& body);
    StandinHttpReply createDocument(const QString& collectionPath,
                                    const StandinHttpRequest& request, const QJsonObject& body);
    StandinHttpReply remove(const QString& path, const StandinHttpRequest& request);
    // Applies one write to `docs`; on failure fills `error` and returns false.
    bool applyWrite(QMap<QString, Document>& docs, const QJsonObject& write, const QDateTime& now,
                    QJsonObject* result, StandinHttpReply* error) const;
    std::optional<QString> pathFromName(const QString& name) const;

    QString m_projectId;
    QMap<QString, Document> m_docs;
    QList<Index> m_indexes;
};

// {"error": {"code", "message", "status"}} as the hosted services answer.
StandinHttpReply standinGoogleError(int code, const QString& status, const QString& message);
