/*
 * Keeps documents in memory, keyed by a slash path such as "users/alice" or
 * "users/alice/posts/p1", each with create and update times, and answers a REST document API under
 * projects/<id>/databases/(default)/documents. handle splits the resource, strips a trailing
 * ":verb", checks project and database, and dispatches to get, list, patch, remove and
 * createDocument, or to runQuery, batchGet and commit. Every write goes through applyWrite, which
 * checks preconditions and applies fields, update masks and REQUEST_TIME transforms. commit works
 * on a copy, so a failing write leaves m_docs unchanged.
 */
#include "StandinDocuments.h"

#include "StandinQuery.h"
#include "StandinValues.h"

#include <QJsonArray>
#include <QJsonDocument>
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

// A document path has an even, nonzero number of non-empty segments: "users/alice" passes;
// "users", "users//x" and "" fail.
bool isDocumentPath(const QStringList& segments) {
    return !segments.isEmpty() && segments.size() % 2 == 0 &&
           std::none_of(segments.begin(), segments.end(),
                        [](const QString& s) { return s.isEmpty(); });
}

// Odd count with no empty segment: "users" and "users/alice/posts" pass. An empty list (the
// documents root) has count 0 and fails, and "" splits into one empty segment and fails too.
bool isCollectionPath(const QStringList& segments) {
    return segments.size() % 2 == 1 && std::none_of(segments.begin(), segments.end(),
                                                    [](const QString& s) { return s.isEmpty(); });
}

QString randomDocumentId() {
    return SV::randomId(20);
}

// A blank or whitespace-only body counts as an empty object, so a POST or PATCH without a body
// still goes through; otherwise the body must be a JSON object. error is written only when nullopt
// is returned.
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

} // namespace

// Only the stored data is cleared; the project id stays.
void StandinDocuments::clear() {
    m_docs.clear();
    m_indexes.clear();
}

// Seeds top-level collections only, since collection and document keys containing '/' are
// rejected. Every seeded document gets the current time as both create and update time. It returns
// false at the first bad entry, and entries inserted before that one stay.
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

// Applies to every stored document's fields; create and update times are left as they were.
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

// Unlike the REST paths, this takes fields already in typed form and needs no precondition.
// Replacing a document keeps its createTime; false means a bad path or fields that fail
// normalizeFields, with no detail given.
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

// Returns only direct children: for "users" it gives "alice" from "users/alice" but nothing from
// "users/alice/posts/p1". Ids come in m_docs key order, which is sorted because m_docs is a QMap.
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

// The "fields" key is left out for a document with no fields.
QJsonObject StandinDocuments::documentJson(const QString& path, const Document& doc) const {
    QJsonObject o{{"name", rootName() + QLatin1Char('/') + path},
                  {"createTime", SV::timestampText(doc.createTime)},
                  {"updateTime", SV::timestampText(doc.updateTime)}};
    if (!doc.fields.isEmpty())
        o.insert(QStringLiteral("fields"), doc.fields);
    return o;
}

// Turns a full resource name back into a relative path, rejecting names outside this project's
// root or ones that are not document paths.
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
    // The verb is whatever follows the last colon of the last segment: ".../documents:commit"
    // leaves the segment "documents" with verb "commit", and ".../documents/users/alice" gives
    // rest ["users","alice"] with no verb.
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

    // Verbs take POST only. runQuery may run at the root or under a document parent; batchGet and
    // commit exist only at the root.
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

    // HEAD is answered like GET; send leaves out the body.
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
    // Reached when the path kind is valid but the method is not handled for it, for example DELETE
    // on a collection.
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

// An empty or unknown collection answers {} rather than an empty "documents" list.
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

// One invalid name fails the whole request. Results follow the request order, and all share one
// readTime.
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
    StandinHttpReply error;
    const auto query = StandinQuery::parse(body.value(QLatin1String("structuredQuery")).toObject(),
                                           m_indexes, &error);
    if (!query)
        return error;
    // The queried collection sits under the parent: parent "users/alice" with collectionId "posts"
    // gives "users/alice/posts"; at the root it is just the collectionId.
    const QString collectionPath = parentPath.isEmpty()
                                       ? query->collectionId()
                                       : parentPath + QLatin1Char('/') + query->collectionId();
    QList<StandinQuery::Candidate> candidates;
    for (const QString& id : documentIds(collectionPath)) {
        const QString path = collectionPath + QLatin1Char('/') + id;
        // Each id came from documentIds, so constFind finds it; the candidates point into m_docs,
        // and nothing changes m_docs while run uses them.
        candidates.append(StandinQuery::Candidate{id, path, &*m_docs.constFind(path)});
    }
    return StandinHttpReply::json(
        200, query->run(candidates, [this](const QString& path, const Document& doc) {
            return documentJson(path, doc);
        }));
}

// Applies one write to docs and, on success, fills result with its updateTime and any transform
// results. On failure only error is set and docs is left as it was, because every check comes
// before the single remove or insert.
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

    // exists:true needs the document (else 404) and exists:false needs it absent (else 409).
    // updateTime is checked only when exists is not given; both sides pass through
    // normalizeTimestamp before comparing, and a missing document or an unparsable time fails with
    // FAILED_PRECONDITION.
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

    // With no precondition, deleting a document that is not there still succeeds.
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
    // A new document gets now as its create and update time; an existing one starts from its
    // stored fields, which the mask case edits in place.
    Document doc = exists ? *existing : Document{QJsonObject(), now, now};
    const QJsonValue mask = write.value(QLatin1String("updateMask"));
    // Example: mask ["a","b"] with fields {a:1} sets a, removes b, and keeps every other stored
    // field. Without a mask, fields replaces the stored fields entirely.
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
    // Transforms run after the fields are applied, so they overwrite any value sent for the same
    // path; every transform in the write gets the same request time. An absent list yields an
    // empty array, so nothing runs.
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

// A missing "writes" gives an empty commit that answers only a commitTime. Every write shares one
// timestamp, and later writes see earlier ones because all act on the same copy.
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

// Turns a REST PATCH into a single write. Repeated updateMask.fieldPaths query items form the
// mask, and currentDocument.exists is true only for the text "true"; any other value demands that
// the document be absent.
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
    // After a successful update write, the path is present in m_docs, so the reply shows the
    // stored result, transforms included.
    return StandinHttpReply::json(200, documentJson(path, m_docs.value(path)));
}

// With no documentId a random 20-character id is used. The exists:false precondition makes an id
// that is already taken answer 409 ALREADY_EXISTS.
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

// Only currentDocument.exists=true is checked; without it, deleting a missing document still
// answers 200 with {}.
StandinHttpReply StandinDocuments::remove(const QString& path, const StandinHttpRequest& request) {
    if (request.queryValue(QStringLiteral("currentDocument.exists")) == QLatin1String("true") &&
        !m_docs.contains(path))
        return standinGoogleError(
            404, QStringLiteral("NOT_FOUND"),
            QStringLiteral("No document to update: %1/%2").arg(rootName(), path));
    m_docs.remove(path);
    return StandinHttpReply::json(200, QJsonObject());
}
