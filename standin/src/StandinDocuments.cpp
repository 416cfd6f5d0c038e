#include "StandinDocuments.h"

#include "StandinValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>

namespace SV = StandinValues;

StandinHttpReply standinGoogleError(int code, const QString& status, const QString& message) {
    return StandinHttpReply::json(
        code, QJsonObject{{"error",
                           QJsonObject{{"code", code}, {"message", message}, {"status", status}}}});
}

namespace {

StandinHttpReply invalidArgument(const QString& message) {
    return standinGoogleError(400, QStringLiteral("INVALID_ARGUMENT"), message);
}

bool isDocumentPath(const QStringList& segments) {
    return !segments.isEmpty() && segments.size() % 2 == 0 &&
           std::none_of(segments.begin(), segments.end(),
                        [](const QString& s) { return s.isEmpty(); });
}

bool isCollectionPath(const QStringList& segments) {
    return segments.size() % 2 == 1 && std::none_of(segments.begin(), segments.end(),
                                                    [](const QString& s) { return s.isEmpty(); });
}

QString randomDocumentId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 20; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

std::optional<QJsonObject> parseBody(const QByteArray& body, StandinHttpReply* error) {
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = invalidArgument(QStringLiteral("Invalid JSON payload received. %1")
                                     .arg(perr.error != QJsonParseError::NoError
                                              ? perr.errorString()
                                              : QStringLiteral("Expected an object.")));
        return std::nullopt;
    }
    return doc.object();
}

// One filter of a query.
struct Filter {
    QString fieldPath;
    QStringList segments;
    QString op;
    QJsonObject value;
};

bool collectFilters(const QJsonObject& where, QList<Filter>& out, QString* error) {
    if (where.contains(QLatin1String("fieldFilter"))) {
        const QJsonObject f = where.value(QLatin1String("fieldFilter")).toObject();
        Filter filter;
        filter.fieldPath =
            f.value(QLatin1String("field")).toObject().value(QLatin1String("fieldPath")).toString();
        const auto segments = SV::parseFieldPath(filter.fieldPath);
        if (!segments) {
            *error = QStringLiteral("Invalid field path '%1'").arg(filter.fieldPath);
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

bool matches(const QJsonObject& fields, const Filter& filter) {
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

struct Order {
    QString fieldPath;
    QStringList segments;
    bool descending = false;
};

} // namespace

void StandinDocuments::clear() {
    m_docs.clear();
    m_indexes.clear();
}

bool StandinDocuments::loadCollections(const QJsonObject& collections, QString* error) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto c = collections.begin(); c != collections.end(); ++c) {
        if (!c.value().isObject() || c.key().isEmpty() || c.key().contains(QLatin1Char('/'))) {
            if (error)
                *error =
                    QStringLiteral("collection \"%1\" must be an object of documents").arg(c.key());
            return false;
        }
        const QJsonObject docs = c.value().toObject();
        for (auto d = docs.begin(); d != docs.end(); ++d) {
            QString why;
            const auto fields = d.value().isObject()
                                    ? SV::fieldsFromPlain(d.value().toObject(), &why)
                                    : std::nullopt;
            if (!fields || d.key().isEmpty() || d.key().contains(QLatin1Char('/'))) {
                if (error)
                    *error = QStringLiteral("document %1/%2: %3")
                                 .arg(c.key(), d.key(),
                                      why.isEmpty() ? QStringLiteral("must be an object") : why);
                return false;
            }
            m_docs.insert(c.key() + QLatin1Char('/') + d.key(), Document{*fields, now, now});
        }
    }
    return true;
}

void StandinDocuments::replaceInStrings(const QString& from, const QString& to) {
    for (auto& doc : m_docs)
        doc.fields = SV::replaceInStrings(doc.fields, from, to);
}

std::optional<StandinDocuments::Document> StandinDocuments::document(const QString& path) const {
    const auto it = m_docs.constFind(path);
    if (it == m_docs.constEnd())
        return std::nullopt;
    return *it;
}

bool StandinDocuments::setDocument(const QString& path, const QJsonObject& typedFields) {
    if (!isDocumentPath(path.split(QLatin1Char('/'))))
        return false;
    QString error;
    const auto fields = SV::normalizeFields(typedFields, &error);
    if (!fields)
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto it = m_docs.find(path);
    if (it == m_docs.end())
        m_docs.insert(path, Document{*fields, now, now});
    else
        *it = Document{*fields, it->createTime, now};
    return true;
}

bool StandinDocuments::removeDocument(const QString& path) {
    return m_docs.remove(path) > 0;
}

QStringList StandinDocuments::documentIds(const QString& collectionPath) const {
    QStringList ids;
    const QString prefix = collectionPath + QLatin1Char('/');
    for (auto it = m_docs.begin(); it != m_docs.end(); ++it)
        if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(QLatin1Char('/')))
            ids.append(it.key().mid(prefix.size()));
    return ids;
}

QString StandinDocuments::rootName() const {
    return QStringLiteral("projects/%1/databases/(default)/documents").arg(m_projectId);
}

QJsonObject StandinDocuments::documentJson(const QString& path, const Document& doc) const {
    QJsonObject o{{"name", rootName() + QLatin1Char('/') + path},
                  {"createTime", SV::timestampText(doc.createTime)},
                  {"updateTime", SV::timestampText(doc.updateTime)}};
    if (!doc.fields.isEmpty())
        o.insert(QStringLiteral("fields"), doc.fields);
    return o;
}

std::optional<QString> StandinDocuments::pathFromName(const QString& name) const {
    const QString root = rootName() + QLatin1Char('/');
    if (!name.startsWith(root))
        return std::nullopt;
    const QString path = name.mid(root.size());
    if (!isDocumentPath(path.split(QLatin1Char('/'))))
        return std::nullopt;
    return path;
}

StandinHttpReply StandinDocuments::handle(const StandinHttpRequest& request,
                                          const QString& resource) {
    QStringList segments = resource.split(QLatin1Char('/'));
    QString verb;
    if (!segments.isEmpty()) {
        QString& last = segments.last();
        const qsizetype colon = last.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            verb = last.mid(colon + 1);
            last.truncate(colon);
        }
    }
    if (segments.size() < 5 || segments[0] != QLatin1String("projects") ||
        segments[2] != QLatin1String("databases") || segments[4] != QLatin1String("documents"))
        return standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                                  QStringLiteral("Unknown resource path"));
    if (segments[1] != m_projectId || segments[3] != QLatin1String("(default)"))
        return standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                                  QStringLiteral("The database %1 does not exist for project %2")
                                      .arg(segments[3], segments[1]));
    const QStringList rest = segments.mid(5);
    const QString path = rest.join(QLatin1Char('/'));
    const QByteArray& method = request.method;

    if (!verb.isEmpty()) {
        if (method != "POST")
            return standinGoogleError(405, QStringLiteral("INVALID_ARGUMENT"),
                                      QStringLiteral("Method not allowed; use POST"));
        StandinHttpReply error;
        const auto body = parseBody(request.body, &error);
        if (!body)
            return error;
        if (verb == QLatin1String("runQuery")) {
            if (!rest.isEmpty() && !isDocumentPath(rest))
                return invalidArgument(QStringLiteral("Invalid parent path"));
            return runQuery(path, *body);
        }
        if (!rest.isEmpty())
            return standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                                      QStringLiteral("Unknown method on a document"));
        if (verb == QLatin1String("batchGet"))
            return batchGet(*body);
        if (verb == QLatin1String("commit"))
            return commit(*body);
        return standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                                  QStringLiteral("Method %1 is not available here").arg(verb));
    }

    if (isDocumentPath(rest)) {
        if (method == "GET" || method == "HEAD")
            return get(path, request);
        if (method == "PATCH") {
            StandinHttpReply error;
            const auto body = parseBody(request.body, &error);
            return body ? patch(path, request, *body) : error;
        }
        if (method == "DELETE")
            return remove(path, request);
    } else if (isCollectionPath(rest)) {
        if (method == "GET" || method == "HEAD")
            return list(path, request);
        if (method == "POST") {
            StandinHttpReply error;
            const auto body = parseBody(request.body, &error);
            return body ? createDocument(path, request, *body) : error;
        }
    } else {
        return invalidArgument(QStringLiteral("Invalid document or collection path"));
    }
    return standinGoogleError(405, QStringLiteral("INVALID_ARGUMENT"),
                              QStringLiteral("Method not allowed"));
}

StandinHttpReply StandinDocuments::get(const QString& path, const StandinHttpRequest&) {
    const auto it = m_docs.constFind(path);
    if (it == m_docs.constEnd())
        return standinGoogleError(
            404, QStringLiteral("NOT_FOUND"),
            QStringLiteral("Document \"%1/%2\" not found.").arg(rootName(), path));
    return StandinHttpReply::json(200, documentJson(path, *it));
}

StandinHttpReply StandinDocuments::list(const QString& collectionPath, const StandinHttpRequest&) {
    QJsonArray docs;
    for (const QString& id : documentIds(collectionPath)) {
        const QString path = collectionPath + QLatin1Char('/') + id;
        docs.append(documentJson(path, m_docs.value(path)));
    }
    QJsonObject out;
    if (!docs.isEmpty())
        out.insert(QStringLiteral("documents"), docs);
    return StandinHttpReply::json(200, out);
}

StandinHttpReply StandinDocuments::batchGet(const QJsonObject& body) {
    const QJsonValue names = body.value(QLatin1String("documents"));
    if (!names.isArray())
        return invalidArgument(QStringLiteral("\"documents\" must be a list of names"));
    const QString readTime = SV::timestampText(QDateTime::currentDateTimeUtc());
    QJsonArray out;
    for (const QJsonValue& n : names.toArray()) {
        const auto path = pathFromName(n.toString());
        if (!path)
            return invalidArgument(
                QStringLiteral("Invalid document name \"%1\"").arg(n.toString()));
        const auto it = m_docs.constFind(*path);
        if (it == m_docs.constEnd())
            out.append(QJsonObject{{"missing", n.toString()}, {"readTime", readTime}});
        else
            out.append(QJsonObject{{"found", documentJson(*path, *it)}, {"readTime", readTime}});
    }
    return StandinHttpReply::json(200, out);
}

StandinHttpReply StandinDocuments::runQuery(const QString& parentPath, const QJsonObject& body) {
    if (!body.value(QLatin1String("structuredQuery")).isObject())
        return invalidArgument(QStringLiteral("\"structuredQuery\" is required"));
    const QJsonObject q = body.value(QLatin1String("structuredQuery")).toObject();
    static const QStringList known{QStringLiteral("select"), QStringLiteral("from"),
                                   QStringLiteral("where"),  QStringLiteral("orderBy"),
                                   QStringLiteral("limit"),  QStringLiteral("offset")};
    for (auto it = q.begin(); it != q.end(); ++it)
        if (!known.contains(it.key()))
            return invalidArgument(
                QStringLiteral("Query part \"%1\" is not supported here").arg(it.key()));

    const QJsonArray from = q.value(QLatin1String("from")).toArray();
    if (from.size() != 1)
        return invalidArgument(QStringLiteral("A query needs exactly one collection in \"from\""));
    const QJsonObject selector = from.first().toObject();
    const QString collectionId = selector.value(QLatin1String("collectionId")).toString();
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        return invalidArgument(QStringLiteral("Invalid collectionId"));
    if (selector.value(QLatin1String("allDescendants")).toBool())
        return invalidArgument(QStringLiteral("Collection group queries are not supported here"));

    QList<Filter> filters;
    if (q.contains(QLatin1String("where"))) {
        QString error;
        if (!collectFilters(q.value(QLatin1String("where")).toObject(), filters, &error))
            return invalidArgument(error);
    }

    QList<Order> orders;
    bool nameOrderDescending = false;
    bool haveNameOrder = false;
    const QJsonValue orderBy = q.value(QLatin1String("orderBy"));
    if (!orderBy.isUndefined() && !orderBy.isArray())
        return invalidArgument(QStringLiteral("\"orderBy\" must be a list"));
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
            return invalidArgument(QStringLiteral("Invalid order direction \"%1\"").arg(direction));
        order.descending = direction == QLatin1String("DESCENDING");
        if (haveNameOrder)
            return invalidArgument(QStringLiteral("__name__ must be the last order"));
        if (order.fieldPath == QLatin1String("__name__")) {
            haveNameOrder = true;
            nameOrderDescending = order.descending;
            continue;
        }
        const auto segments = SV::parseFieldPath(order.fieldPath);
        if (!segments)
            return invalidArgument(QStringLiteral("Invalid field path '%1'").arg(order.fieldPath));
        order.segments = *segments;
        orders.append(order);
    }
    if (orders.size() > 1)
        return invalidArgument(QStringLiteral("Ordering by more than one field is not supported "
                                              "here"));
    if (!haveNameOrder && !orders.isEmpty())
        nameOrderDescending = orders.last().descending;

    // A filter on one field with an order on another needs a composite index.
    for (const Order& order : orders) {
        for (const Filter& filter : filters) {
            if (filter.fieldPath == order.fieldPath)
                continue;
            const bool declared =
                std::any_of(m_indexes.begin(), m_indexes.end(), [&](const Index& index) {
                    return index.collection == collectionId &&
                           index.filterField == filter.fieldPath &&
                           index.orderField == order.fieldPath;
                });
            if (!declared)
                return standinGoogleError(
                    400, QStringLiteral("FAILED_PRECONDITION"),
                    QStringLiteral("The query requires an index. Declare it in the seed's "
                                   "\"indexes\" as [\"%1\", \"%2\", \"%3\"].")
                        .arg(collectionId, filter.fieldPath, order.fieldPath));
        }
    }

    qint64 limit = -1, offset = 0;
    const QJsonValue limitValue = q.value(QLatin1String("limit"));
    if (!limitValue.isUndefined()) {
        const QJsonValue v = limitValue.isObject()
                                 ? limitValue.toObject().value(QLatin1String("value"))
                                 : limitValue;
        if (!v.isDouble() || v.toDouble() < 0)
            return invalidArgument(QStringLiteral("Invalid limit"));
        limit = qint64(v.toDouble());
    }
    if (q.contains(QLatin1String("offset"))) {
        const QJsonValue v = q.value(QLatin1String("offset"));
        if (!v.isDouble() || v.toDouble() < 0)
            return invalidArgument(QStringLiteral("Invalid offset"));
        offset = qint64(v.toDouble());
    }
    std::optional<QList<QStringList>> projection;
    if (q.contains(QLatin1String("select"))) {
        projection = QList<QStringList>();
        for (const QJsonValue& f :
             q.value(QLatin1String("select")).toObject().value(QLatin1String("fields")).toArray()) {
            const QString fp = f.toObject().value(QLatin1String("fieldPath")).toString();
            if (fp == QLatin1String("__name__"))
                continue;
            const auto segments = SV::parseFieldPath(fp);
            if (!segments)
                return invalidArgument(QStringLiteral("Invalid field path '%1'").arg(fp));
            projection->append(*segments);
        }
    }

    const QString collectionPath =
        parentPath.isEmpty() ? collectionId : parentPath + QLatin1Char('/') + collectionId;
    struct Hit {
        QString id;
        QString path;
        const Document* doc;
    };
    QList<Hit> hits;
    for (const QString& id : documentIds(collectionPath)) {
        const QString path = collectionPath + QLatin1Char('/') + id;
        const auto it = m_docs.constFind(path);
        const Document* doc = &*it;
        if (!std::all_of(filters.begin(), filters.end(),
                         [&](const Filter& f) { return matches(doc->fields, f); }))
            continue;
        // An order leaves out documents without the ordered field.
        if (!std::all_of(orders.begin(), orders.end(), [&](const Order& o) {
                return SV::getField(doc->fields, o.segments).has_value();
            }))
            continue;
        hits.append(Hit{id, path, doc});
    }
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        for (const Order& o : orders) {
            const int c = SV::compare(*SV::getField(a.doc->fields, o.segments),
                                      *SV::getField(b.doc->fields, o.segments));
            if (c != 0)
                return o.descending ? c > 0 : c < 0;
        }
        const int c = a.id.toUtf8().compare(b.id.toUtf8());
        return nameOrderDescending ? c > 0 : c < 0;
    });

    const QString readTime = SV::timestampText(QDateTime::currentDateTimeUtc());
    QJsonArray out;
    qint64 skipped = 0;
    for (const Hit& hit : hits) {
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        if (limit >= 0 && out.size() >= limit)
            break;
        Document doc = *hit.doc;
        if (projection) {
            QJsonObject picked;
            for (const QStringList& p : *projection)
                if (const auto v = SV::getField(doc.fields, p))
                    SV::setField(picked, p, *v);
            doc.fields = picked;
        }
        out.append(QJsonObject{{"document", documentJson(hit.path, doc)}, {"readTime", readTime}});
    }
    if (out.isEmpty())
        out.append(QJsonObject{{"readTime", readTime}});
    return StandinHttpReply::json(200, out);
}

bool StandinDocuments::applyWrite(QMap<QString, Document>& docs, const QJsonObject& write,
                                  const QDateTime& now, QJsonObject* result,
                                  StandinHttpReply* error) const {
    const bool isUpdate = write.contains(QLatin1String("update"));
    const bool isDelete = write.contains(QLatin1String("delete"));
    if (int(isUpdate) + int(isDelete) != 1) {
        *error = invalidArgument(QStringLiteral("A write needs exactly one of update or delete"));
        return false;
    }
    const QString name = isUpdate ? write.value(QLatin1String("update"))
                                        .toObject()
                                        .value(QLatin1String("name"))
                                        .toString()
                                  : write.value(QLatin1String("delete")).toString();
    const auto path = pathFromName(name);
    if (!path) {
        *error = invalidArgument(QStringLiteral("Invalid document name \"%1\"").arg(name));
        return false;
    }
    const auto existing = docs.constFind(*path);
    const bool exists = existing != docs.constEnd();

    const QJsonValue precondition = write.value(QLatin1String("currentDocument"));
    if (precondition.isObject()) {
        const QJsonObject pre = precondition.toObject();
        if (pre.contains(QLatin1String("exists"))) {
            const bool wanted = pre.value(QLatin1String("exists")).toBool();
            if (wanted && !exists) {
                *error = standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                                            QStringLiteral("No document to update: %1").arg(name));
                return false;
            }
            if (!wanted && exists) {
                *error =
                    standinGoogleError(409, QStringLiteral("ALREADY_EXISTS"),
                                       QStringLiteral("Document already exists: %1").arg(name));
                return false;
            }
        } else if (pre.contains(QLatin1String("updateTime"))) {
            const auto wanted =
                SV::normalizeTimestamp(pre.value(QLatin1String("updateTime")).toString());
            if (!exists || !wanted ||
                *wanted != *SV::normalizeTimestamp(SV::timestampText(existing->updateTime))) {
                *error = standinGoogleError(400, QStringLiteral("FAILED_PRECONDITION"),
                                            QStringLiteral("The document was changed since the "
                                                           "given update time: %1")
                                                .arg(name));
                return false;
            }
        }
    } else if (!precondition.isUndefined()) {
        *error = invalidArgument(QStringLiteral("\"currentDocument\" must be an object"));
        return false;
    }

    if (isDelete) {
        docs.remove(*path);
        *result = QJsonObject{{"updateTime", SV::timestampText(now)}};
        return true;
    }

    QString why;
    const QJsonObject update = write.value(QLatin1String("update")).toObject();
    const auto fields = SV::normalizeFields(update.contains(QLatin1String("fields"))
                                                ? update.value(QLatin1String("fields"))
                                                : QJsonValue(QJsonObject()),
                                            &why);
    if (!fields) {
        *error = invalidArgument(why);
        return false;
    }
    Document doc = exists ? *existing : Document{QJsonObject(), now, now};
    const QJsonValue mask = write.value(QLatin1String("updateMask"));
    if (mask.isObject()) {
        // Only the named fields change; a named field missing from `fields` is removed.
        for (const QJsonValue& fp : mask.toObject().value(QLatin1String("fieldPaths")).toArray()) {
            const auto segments = SV::parseFieldPath(fp.toString());
            if (!segments) {
                *error =
                    invalidArgument(QStringLiteral("Invalid field path '%1'").arg(fp.toString()));
                return false;
            }
            if (const auto v = SV::getField(*fields, *segments))
                SV::setField(doc.fields, *segments, *v);
            else
                SV::removeField(doc.fields, *segments);
        }
    } else if (!mask.isUndefined()) {
        *error = invalidArgument(QStringLiteral("\"updateMask\" must be an object"));
        return false;
    } else {
        doc.fields = *fields;
    }

    QJsonArray transformResults;
    const QJsonValue transforms = write.value(QLatin1String("updateTransforms"));
    if (!transforms.isUndefined() && !transforms.isArray()) {
        *error = invalidArgument(QStringLiteral("\"updateTransforms\" must be a list"));
        return false;
    }
    for (const QJsonValue& t : transforms.toArray()) {
        const QJsonObject transform = t.toObject();
        const auto segments =
            SV::parseFieldPath(transform.value(QLatin1String("fieldPath")).toString());
        if (!segments) {
            *error = invalidArgument(QStringLiteral("A transform needs a valid fieldPath"));
            return false;
        }
        if (transform.value(QLatin1String("setToServerValue")).toString() !=
            QLatin1String("REQUEST_TIME")) {
            *error = invalidArgument(
                QStringLiteral("Only setToServerValue REQUEST_TIME transforms are supported here"));
            return false;
        }
        const QJsonObject value{{"timestampValue", SV::timestampText(now)}};
        SV::setField(doc.fields, *segments, value);
        transformResults.append(value);
    }
    doc.updateTime = now;
    docs.insert(*path, doc);
    QJsonObject r{{"updateTime", SV::timestampText(now)}};
    if (!transformResults.isEmpty())
        r.insert(QStringLiteral("transformResults"), transformResults);
    *result = r;
    return true;
}

StandinHttpReply StandinDocuments::commit(const QJsonObject& body) {
    const QJsonValue writes = body.value(QLatin1String("writes"));
    if (!writes.isUndefined() && !writes.isArray())
        return invalidArgument(QStringLiteral("\"writes\" must be a list"));
    if (body.contains(QLatin1String("transaction")))
        return invalidArgument(QStringLiteral("Transactions are not supported here"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // All writes or none: work on a copy.
    QMap<QString, Document> docs = m_docs;
    QJsonArray results;
    for (const QJsonValue& w : writes.toArray()) {
        QJsonObject result;
        StandinHttpReply error;
        if (!w.isObject() || !applyWrite(docs, w.toObject(), now, &result, &error))
            return w.isObject() ? error
                                : invalidArgument(QStringLiteral("A write must be an object"));
        results.append(result);
    }
    m_docs = docs;
    QJsonObject out{{"commitTime", SV::timestampText(now)}};
    if (!results.isEmpty())
        out.insert(QStringLiteral("writeResults"), results);
    return StandinHttpReply::json(200, out);
}

StandinHttpReply StandinDocuments::patch(const QString& path, const StandinHttpRequest& request,
                                         const QJsonObject& body) {
    QJsonObject write;
    QJsonObject update = body;
    update.insert(QStringLiteral("name"), rootName() + QLatin1Char('/') + path);
    write.insert(QStringLiteral("update"), update);
    const QStringList mask = request.queryValues(QStringLiteral("updateMask.fieldPaths"));
    if (!mask.isEmpty())
        write.insert(QStringLiteral("updateMask"),
                     QJsonObject{{"fieldPaths", QJsonArray::fromStringList(mask)}});
    if (request.hasQueryItem(QStringLiteral("currentDocument.exists")))
        write.insert(
            QStringLiteral("currentDocument"),
            QJsonObject{{"exists", request.queryValue(QStringLiteral("currentDocument.exists")) ==
                                       QLatin1String("true")}});
    QJsonObject result;
    StandinHttpReply error;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!applyWrite(m_docs, write, now, &result, &error))
        return error;
    return StandinHttpReply::json(200, documentJson(path, m_docs.value(path)));
}

StandinHttpReply StandinDocuments::createDocument(const QString& collectionPath,
                                                  const StandinHttpRequest& request,
                                                  const QJsonObject& body) {
    QString id = request.queryValue(QStringLiteral("documentId"));
    if (id.isEmpty())
        id = randomDocumentId();
    if (id.contains(QLatin1Char('/')))
        return invalidArgument(QStringLiteral("Invalid documentId"));
    const QString path = collectionPath + QLatin1Char('/') + id;
    QJsonObject update = body;
    update.insert(QStringLiteral("name"), rootName() + QLatin1Char('/') + path);
    const QJsonObject write{{"update", update},
                            {"currentDocument", QJsonObject{{"exists", false}}}};
    QJsonObject result;
    StandinHttpReply error;
    if (!applyWrite(m_docs, write, QDateTime::currentDateTimeUtc(), &result, &error))
        return error;
    return StandinHttpReply::json(200, documentJson(path, m_docs.value(path)));
}

StandinHttpReply StandinDocuments::remove(const QString& path, const StandinHttpRequest& request) {
    if (request.queryValue(QStringLiteral("currentDocument.exists")) == QLatin1String("true") &&
        !m_docs.contains(path))
        return standinGoogleError(
            404, QStringLiteral("NOT_FOUND"),
            QStringLiteral("No document to update: %1/%2").arg(rootName(), path));
    m_docs.remove(path);
    return StandinHttpReply::json(200, QJsonObject());
}
