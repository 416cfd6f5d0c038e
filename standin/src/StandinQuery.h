#pragma once

#include "StandinDocuments.h"
#include "StandinHttp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One structured query of the document database: read from its JSON, checked against the
// declared indexes, and run over the documents of its collection.
class StandinQuery {
public:
    // A document of the collection, as the evaluator sees it.
    struct Candidate {
        QString id;
        QString path;
        const StandinDocuments::Document* doc;
    };
    using DocumentJson =
        std::function<QJsonObject(const QString& path, const StandinDocuments::Document& doc)>;

    // The query of a runQuery body's "structuredQuery"; on a fault (also a filter and an order
    // that need an index not in `indexes`), `error` holds the answer.
    static std::optional<StandinQuery> parse(const QJsonObject& structuredQuery,
                                             const QList<StandinDocuments::Index>& indexes,
                                             StandinHttpReply* error);

    QString collectionId() const { return m_collectionId; }
    // The streamed answer: one item per matching document after offset and limit, in order,
    // with the selected fields only; a single read time when nothing matches.
    QJsonArray run(const QList<Candidate>& candidates, const DocumentJson& documentJson) const;

private:
    struct Filter {
        QString fieldPath;
        QStringList segments;
        QString op;
        QJsonObject value;
    };
    struct Order {
        QString fieldPath;
        QStringList segments;
        bool descending = false;
    };

    static bool collectFilters(const QJsonObject& where, QList<Filter>& out, QString* error);
    static bool matches(const QJsonObject& fields, const Filter& filter);
    std::optional<QString> readOrders(const QJsonValue& orderBy);
    std::optional<StandinHttpReply>
    missingIndex(const QList<StandinDocuments::Index>& indexes) const;
    std::optional<QString> readWindow(const QJsonObject& q);
    std::optional<QString> readProjection(const QJsonObject& q);
    bool selects(const StandinDocuments::Document& doc) const;
    bool before(const Candidate& a, const Candidate& b) const;

    QString m_collectionId;
    QList<Filter> m_filters;
    QList<Order> m_orders;
    bool m_nameOrderDescending = false;
    qint64 m_limit = -1;
    qint64 m_offset = 0;
    std::optional<QList<QStringList>> m_projection;
};
