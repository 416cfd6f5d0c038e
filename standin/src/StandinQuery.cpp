/*
 * Turns a structured query body into a StandinQuery and runs it over candidate documents. parse
 * accepts one collection, AND-combined EQUAL and ARRAY_CONTAINS filters, at most one ordered field
 * plus an optional __name__ order, limit, offset and a field projection. Anything else is refused
 * with INVALID_ARGUMENT, and an order paired with a filter on another field needs a declared
 * index, else FAILED_PRECONDITION. run keeps candidates that pass selects, sorts them stably with
 * before, applies offset then limit, projects fields, and stamps each result with one shared
 * readTime.
 */
#include "StandinQuery.h"

#include "StandinValues.h"

#include <QDateTime>
#include <algorithm>

namespace SV = StandinValues;

namespace {

StandinHttpReply invalidArgument(const QString& message) {
    return standinGoogleError(400, QStringLiteral("INVALID_ARGUMENT"), message);
}

QString invalidFieldPath(const QString& path) {
    return QStringLiteral("Invalid field path '%1'").arg(path);
}

} // namespace

// On refusal, *error holds the reply and nullopt is returned. Steps run in a fixed order and the
// first failure is reported: unknown keys, from, where, orderBy, the index check, limit and
// offset, then select. A query that lacks an index is therefore reported as FAILED_PRECONDITION
// even when its limit is also invalid.
std::optional<StandinQuery> StandinQuery::parse(const QJsonObject& q,
                                                const QList<StandinDocuments::Index>& indexes,
                                                StandinHttpReply* error) {
    auto refuse = [error](const QString& message) {
        *error = invalidArgument(message);
        return std::nullopt;
    };
    static const QStringList known{QStringLiteral("select"), QStringLiteral("from"),
                                   QStringLiteral("where"),  QStringLiteral("orderBy"),
                                   QStringLiteral("limit"),  QStringLiteral("offset")};
    for (auto it = q.begin(); it != q.end(); ++it)
        if (!known.contains(it.key()))
            return refuse(QStringLiteral("Query part \"%1\" is not supported here").arg(it.key()));

    StandinQuery query;
    const QJsonArray from = q.value(QLatin1String("from")).toArray();
    // Both zero selectors and several selectors are refused.
    if (from.size() != 1)
        return refuse(QStringLiteral("A query needs exactly one collection in \"from\""));
    const QJsonObject selector = from.first().toObject();
    query.m_collectionId = selector.value(QLatin1String("collectionId")).toString();
    if (query.m_collectionId.isEmpty() || query.m_collectionId.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("Invalid collectionId"));
    if (selector.value(QLatin1String("allDescendants")).toBool())
        return refuse(QStringLiteral("Collection group queries are not supported here"));

    if (q.contains(QLatin1String("where"))) {
        QString problem;
        if (!collectFilters(q.value(QLatin1String("where")).toObject(), query.m_filters, &problem))
            return refuse(problem);
    }
    if (const auto problem = query.readOrders(q.value(QLatin1String("orderBy"))))
        return refuse(*problem);
    if (const auto refused = query.missingIndex(indexes)) {
        *error = *refused;
        return std::nullopt;
    }
    if (const auto problem = query.readWindow(q))
        return refuse(*problem);
    if (const auto problem = query.readProjection(q))
        return refuse(*problem);
    return query;
}

// Flattens nested AND composites into out, depth first, so filters at any nesting end up in one
// list. When both keys are present, fieldFilter wins. When this returns false, out may already
// hold filters from earlier siblings.
bool StandinQuery::collectFilters(const QJsonObject& where, QList<Filter>& out, QString* error) {
    if (where.contains(QLatin1String("fieldFilter"))) {
        const QJsonObject f = where.value(QLatin1String("fieldFilter")).toObject();
        Filter filter;
        filter.fieldPath =
            f.value(QLatin1String("field")).toObject().value(QLatin1String("fieldPath")).toString();
        const auto segments = SV::parseFieldPath(filter.fieldPath);
        if (!segments) {
            *error = invalidFieldPath(filter.fieldPath);
            return false;
        }
        filter.segments = *segments;
        filter.op = f.value(QLatin1String("op")).toString();
        if (filter.op != QLatin1String("EQUAL") && filter.op != QLatin1String("ARRAY_CONTAINS")) {
            *error = QStringLiteral("Filter operator '%1' is not supported here; use EQUAL or "
                                    "ARRAY_CONTAINS")
                         .arg(filter.op);
            return false;
        }
        // SV::normalize fills *error itself when it fails.
        const auto value = SV::normalize(f.value(QLatin1String("value")), error);
        if (!value)
            return false;
        filter.value = *value;
        out.append(filter);
        return true;
    }
    if (where.contains(QLatin1String("compositeFilter"))) {
        const QJsonObject c = where.value(QLatin1String("compositeFilter")).toObject();
        if (c.value(QLatin1String("op")).toString() != QLatin1String("AND")) {
            *error = QStringLiteral("Only AND composite filters are supported here");
            return false;
        }
        const QJsonArray filters = c.value(QLatin1String("filters")).toArray();
        if (filters.isEmpty()) {
            *error = QStringLiteral("A composite filter needs at least one filter");
            return false;
        }
        for (const QJsonValue& f : filters)
            if (!collectFilters(f.toObject(), out, error))
                return false;
        return true;
    }
    *error = QStringLiteral("Unsupported filter; use fieldFilter or compositeFilter");
    return false;
}

// Fills m_orders and m_nameOrderDescending. A __name__ order must come last and is kept apart from
// m_orders, and at most one other field may be ordered. An absent orderBy yields no orders.
std::optional<QString> StandinQuery::readOrders(const QJsonValue& orderBy) {
    bool haveNameOrder = false;
    if (!orderBy.isUndefined() && !orderBy.isArray())
        return QStringLiteral("\"orderBy\" must be a list");
    for (const QJsonValue& o : orderBy.toArray()) {
        Order order;
        order.fieldPath = o.toObject()
                              .value(QLatin1String("field"))
                              .toObject()
                              .value(QLatin1String("fieldPath"))
                              .toString();
        const QString direction = o.toObject().value(QLatin1String("direction")).toString();
        if (!direction.isEmpty() && direction != QLatin1String("ASCENDING") &&
            direction != QLatin1String("DESCENDING"))
            return QStringLiteral("Invalid order direction \"%1\"").arg(direction);
        order.descending = direction == QLatin1String("DESCENDING");
        // This is checked after the direction but before the field, so any entry after __name__ is
        // refused.
        if (haveNameOrder)
            return QStringLiteral("__name__ must be the last order");
        if (order.fieldPath == QLatin1String("__name__")) {
            haveNameOrder = true;
            m_nameOrderDescending = order.descending;
            continue;
        }
        const auto segments = SV::parseFieldPath(order.fieldPath);
        if (!segments)
            return invalidFieldPath(order.fieldPath);
        order.segments = *segments;
        m_orders.append(order);
    }
    if (m_orders.size() > 1)
        return QStringLiteral("Ordering by more than one field is not supported here");
    // Without an explicit __name__ order, ties are broken by id in the direction of the field
    // order. Ordering by age DESCENDING also orders equal ages by id descending. With no orders at
    // all, the default stays.
    if (!haveNameOrder && !m_orders.isEmpty())
        m_nameOrderDescending = m_orders.last().descending;
    return std::nullopt;
}

// For each ordered field and each filter on a different field, an index entry with this
// collection, that filter field and that order field must exist. Filtering and ordering on the
// same field, or using only one of the two, needs no index.
std::optional<StandinHttpReply>
StandinQuery::missingIndex(const QList<StandinDocuments::Index>& indexes) const {
    for (const Order& order : m_orders) {
        for (const Filter& filter : m_filters) {
            if (filter.fieldPath == order.fieldPath)
                continue;
            const bool declared = std::any_of(indexes.begin(), indexes.end(),
                                              [&](const StandinDocuments::Index& index) {
                                                  return index.collection == m_collectionId &&
                                                         index.filterField == filter.fieldPath &&
                                                         index.orderField == order.fieldPath;
                                              });
            if (!declared)
                return standinGoogleError(
                    400, QStringLiteral("FAILED_PRECONDITION"),
                    QStringLiteral("The query requires an index. Declare it in the seed's "
                                   "\"indexes\" as [\"%1\", \"%2\", \"%3\"].")
                        .arg(m_collectionId, filter.fieldPath, order.fieldPath));
        }
    }
    return std::nullopt;
}

// limit may be a plain number or an object with a value member, while offset must be a plain
// number. Negative values are refused, and fractions are cut by the qint64 cast.
std::optional<QString> StandinQuery::readWindow(const QJsonObject& q) {
    const QJsonValue limitValue = q.value(QLatin1String("limit"));
    if (!limitValue.isUndefined()) {
        const QJsonValue v = limitValue.isObject()
                                 ? limitValue.toObject().value(QLatin1String("value"))
                                 : limitValue;
        if (!v.isDouble() || v.toDouble() < 0)
            return QStringLiteral("Invalid limit");
        m_limit = qint64(v.toDouble());
    }
    if (q.contains(QLatin1String("offset"))) {
        const QJsonValue v = q.value(QLatin1String("offset"));
        if (!v.isDouble() || v.toDouble() < 0)
            return QStringLiteral("Invalid offset");
        m_offset = qint64(v.toDouble());
    }
    return std::nullopt;
}

// Any select, even one without fields, sets m_projection. Results then carry only the listed
// fields, and an empty list yields documents with no fields. __name__ is skipped rather than
// parsed as a field path.
std::optional<QString> StandinQuery::readProjection(const QJsonObject& q) {
    if (!q.contains(QLatin1String("select")))
        return std::nullopt;
    m_projection = QList<QStringList>();
    for (const QJsonValue& f :
         q.value(QLatin1String("select")).toObject().value(QLatin1String("fields")).toArray()) {
        const QString fp = f.toObject().value(QLatin1String("fieldPath")).toString();
        if (fp == QLatin1String("__name__"))
            continue;
        const auto segments = SV::parseFieldPath(fp);
        if (!segments)
            return invalidFieldPath(fp);
        m_projection->append(*segments);
    }
    return std::nullopt;
}

// A missing field never matches. EQUAL needs both sides to be arrays or both not, compare to
// return 0, and both or neither side to be null. ARRAY_CONTAINS matches when any element compares
// equal; a field that is not an array yields an empty list and so no match.
bool StandinQuery::matches(const QJsonObject& fields, const Filter& filter) {
    const auto value = SV::getField(fields, filter.segments);
    if (!value)
        return false;
    if (filter.op == QLatin1String("EQUAL")) {
        if (value->contains(QLatin1String("arrayValue")) !=
            filter.value.contains(QLatin1String("arrayValue")))
            return false;
        return SV::compare(*value, filter.value) == 0 &&
               (value->contains(QLatin1String("nullValue")) ==
                filter.value.contains(QLatin1String("nullValue")));
    }
    const QJsonArray values = value->value(QLatin1String("arrayValue"))
                                  .toObject()
                                  .value(QLatin1String("values"))
                                  .toArray();
    return std::any_of(values.begin(), values.end(), [&](const QJsonValue& v) {
        return SV::compare(v.toObject(), filter.value) == 0;
    });
}

bool StandinQuery::selects(const StandinDocuments::Document& doc) const {
    if (!std::all_of(m_filters.begin(), m_filters.end(),
                     [&](const Filter& f) { return matches(doc.fields, f); }))
        return false;
    // An order leaves out documents without the ordered field.
    return std::all_of(m_orders.begin(), m_orders.end(), [&](const Order& o) {
        return SV::getField(doc.fields, o.segments).has_value();
    });
}

// Compares by each ordered field, then by id as UTF-8 bytes. getField is dereferenced without a
// check: run calls this only on hits that selects kept, and those have every ordered field.
bool StandinQuery::before(const Candidate& a, const Candidate& b) const {
    for (const Order& o : m_orders) {
        const int c = SV::compare(*SV::getField(a.doc->fields, o.segments),
                                  *SV::getField(b.doc->fields, o.segments));
        if (c != 0)
            return o.descending ? c > 0 : c < 0;
    }
    const int c = a.id.toUtf8().compare(b.id.toUtf8());
    return m_nameOrderDescending ? c > 0 : c < 0;
}

QJsonArray StandinQuery::run(const QList<Candidate>& candidates,
                             const DocumentJson& documentJson) const {
    QList<Candidate> hits;
    for (const Candidate& candidate : candidates)
        if (selects(*candidate.doc))
            hits.append(candidate);
    std::stable_sort(hits.begin(), hits.end(),
                     [this](const Candidate& a, const Candidate& b) { return before(a, b); });

    const QString readTime = SV::timestampText(QDateTime::currentDateTimeUtc());
    QJsonArray out;
    qint64 skipped = 0;
    for (const Candidate& hit : hits) {
        if (skipped < m_offset) {
            ++skipped;
            continue;
        }
        // offset is applied before limit: offset 2 with limit 3 over 10 hits returns the third to
        // fifth hits. A limit of 0 returns none, and a negative m_limit means no limit.
        if (m_limit >= 0 && out.size() >= m_limit)
            break;
        // Projection works on a copy, so the candidate's document is left as it was.
        StandinDocuments::Document doc = *hit.doc;
        if (m_projection) {
            QJsonObject picked;
            for (const QStringList& p : *m_projection)
                if (const auto v = SV::getField(doc.fields, p))
                    SV::setField(picked, p, *v);
            doc.fields = picked;
        }
        out.append(QJsonObject{{"document", documentJson(hit.path, doc)}, {"readTime", readTime}});
    }
    // An empty result still returns one element that carries only readTime.
    if (out.isEmpty())
        out.append(QJsonObject{{"readTime", readTime}});
    return out;
}
