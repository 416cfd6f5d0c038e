/*
 * Reads user, course, PDF, question and settings documents through the shared FirestoreClient and
 * turns their field maps into model records, and writes user records back. Each field lists
 * several key spellings; the first key present whose value has the field's type wins, otherwise a
 * fallback is used. Every public method first runs configureIfNeeded(), which configures the
 * client at most once per process. List reads ask again without ordering when the ordered query
 * fails, and settings are looked for in two named documents and then in the first document of
 * their collection.
 */
#include "services/FirebaseService.h"

#include "models/AppConstants.h"
#include "platform/ClientConfig.h"
#include "platform/FirestoreClient.h"
#include "platform/FirestoreValue.h"

#include <cmath>
#include <initializer_list>
#include <mutex>

namespace {

using Keys = std::initializer_list<const char*>;

// ---- the reading rule: the first key present with a value of the field's type wins ----

std::optional<QString> asText(const QVariant& v) {
    // Only a real string counts: a number under a text key is passed over, so the next key is
    // tried.
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<bool> asBool(const QVariant& v) {
    // Examples: true, 1 and 1.0 give true; 0 gives false; 2, 0.5 and the text "true" give none.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qint64 n = v.toLongLong();
        if (n == 0 || n == 1)
            return n == 1;
        return std::nullopt;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (d == 0.0 || d == 1.0)
            return d == 1.0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> asInteger(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The range check keeps the cast within qint64, whose bounds are ±2^63; 3.0 gives 3, and
        // 2.5 or an infinity gives none.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// One item that is not text rejects the whole list, so the next key is tried; an empty list is a
// value and ends the search.
std::optional<QStringList> asTextList(const QVariant& v) {
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const QVariant& item : v.toList()) {
        const auto text = asText(item);
        if (!text)
            return std::nullopt;
        out.append(*text);
    }
    return out;
}

// Every item must be a map, or the whole value is rejected.
std::optional<QList<QVariantMap>> asMapList(const QVariant& v) {
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> out;
    for (const QVariant& item : v.toList()) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            return std::nullopt;
        out.append(item.toMap());
    }
    return out;
}

// Returns whatever convert returns. Example: with keys {"isFree", "is_free"} and fields {"isFree":
// "yes", "is_free": true}, "yes" is no bool, so true is returned.
template <typename Convert>
auto firstOf(const QVariantMap& fields, Keys keys, Convert convert)
    -> decltype(convert(QVariant())) {
    for (const char* key : keys) {
        const auto it = fields.constFind(QLatin1String(key));
        if (it == fields.constEnd())
            continue;
        if (auto value = convert(*it))
            return value;
    }
    return std::nullopt;
}

// The fallbacks are an empty text, a caller-given value, 0 and an empty list.
QString text(const QVariantMap& f, Keys keys, const QString& fallback = QString()) {
    return firstOf(f, keys, asText).value_or(fallback);
}
bool boolean(const QVariantMap& f, Keys keys, bool fallback) {
    return firstOf(f, keys, asBool).value_or(fallback);
}
qint64 integer(const QVariantMap& f, Keys keys) {
    return firstOf(f, keys, asInteger).value_or(0);
}
QStringList textList(const QVariantMap& f, Keys keys) {
    return firstOf(f, keys, asTextList).value_or(QStringList());
}

// ---- documents to records ----

UserModel userFrom(const QString& uid, const QVariantMap& f) {
    // The role falls back to "student" when no key holds text.
    return UserModel(uid, text(f, {"name"}), text(f, {"email"}), text(f, {"phone"}),
                     text(f, {"role"}, QStringLiteral("student")), text(f, {"category"}),
                     boolean(f, {"isSubscribed", "is_subscribed"}, false),
                     textList(f, {"subscribedCategories", "subscribed_categories"}));
}

// A document without an activity flag counts as active.
bool isActive(const QVariantMap& f) {
    return boolean(f, {"isActive", "is_active"}, true);
}

std::optional<CourseModel> courseFrom(const FirestoreDocument& doc) {
    const QVariantMap& f = doc.fields;
    // Inactive documents give no record, and list reads leave them out.
    if (!isActive(f))
        return std::nullopt;
    QList<QualityItem> qualities;
    for (const QVariantMap& q :
         firstOf(f, {"qualities"}, asMapList).value_or(QList<QVariantMap>())) {
        // A quality item whose three texts are all empty is skipped.
        QualityItem item(text(q, {"qualityName", "quality_name", "name"}),
                         text(q, {"hlsUrl", "hls_url"}),
                         text(q, {"mp4Url", "mp4_url", "downloadUrl"}));
        if (item.qualityName().isEmpty() && item.hlsUrl().isEmpty() && item.mp4Url().isEmpty())
            continue;
        qualities.append(item);
    }
    return CourseModel(doc.id, text(f, {"title"}), text(f, {"description"}),
                       text(f, {"categoryId", "category"}), text(f, {"hlsUrl", "hls_url"}),
                       text(f, {"mp4Url", "mp4_url"}), text(f, {"thumbnailUrl", "thumbnail_url"}),
                       boolean(f, {"isFree", "is_free"}, false), integer(f, {"order"}), true,
                       qualities);
}

std::optional<PdfFileModel> pdfFrom(const FirestoreDocument& doc) {
    const QVariantMap& f = doc.fields;
    if (!isActive(f))
        return std::nullopt;
    return PdfFileModel(doc.id, text(f, {"title"}), text(f, {"categoryId", "category"}),
                        text(f, {"driveUrl", "drive_url", "fileUrl"}), integer(f, {"order"}), true);
}

std::optional<QuestionModel> questionFrom(const FirestoreDocument& doc) {
    const QVariantMap& f = doc.fields;
    if (!isActive(f))
        return std::nullopt;
    return QuestionModel(doc.id, text(f, {"title", "text"}), text(f, {"categoryId", "category"}),
                         text(f, {"formUrl", "form_url", "examUrl"}), integer(f, {"order"}), true);
}

// Maps a settings document; a non-empty number found under one of its keys becomes the
// support number (a number taken from the default is the current one and changes nothing).
AppSettingsModel settingsFrom(const QVariantMap& f) {
    // The first key present with text wins even when its text is empty; that text is then passed
    // on as it is, and the stored support number is changed only by a non-empty one.
    const auto number =
        firstOf(f, {"whatsappNumber", "whatsapp_number", "whatsapp", "phone"}, asText);
    if (number && !number->isEmpty())
        AppConstants::setSupportWhatsAppNumber(*number);
    // The intro text and second banner text have built-in defaults when no key holds text.
    return AppSettingsModel(
        text(f, {"introVideoUrl", "intro_video_url", "video_url"}),
        textList(f, {"bannerImages", "banner_images", "banners"}),
        text(f, {"introText", "intro_text"}, QStringLiteral("منصة كورفيل التعليمية")),
        text(f, {"secondBannerText", "second_banner_text"},
             QStringLiteral("شروحات ومراجعات حصرياً")),
        number ? *number : AppConstants::supportWhatsAppNumber(),
        text(f, {"privacyPolicyUrl", "privacy_policy_url"}),
        text(f, {"refundPolicyUrl", "refund_policy_url"}));
}

// An existing settings document without a field map gives no record (and ends the search).
std::optional<AppSettingsModel> settingsOf(const FirestoreDocument& doc) {
    // Without fields the search ends with no record, and no later document is tried.
    if (!doc.hasFields)
        return std::nullopt;
    return settingsFrom(doc.fields);
}

// ---- list reads: ordered by "order", once more without ordering when that fails ----

template <typename T>
void readList(const QString& collection, const std::optional<QString>& category, QObject* context,
              std::function<std::optional<T>(const FirestoreDocument&)> map,
              std::function<void(Result<QList<T>>)> done) {
    // No category, an empty one or the all-categories value reads the whole collection without a
    // filter.
    FirestoreQuery unordered;
    unordered.collection = collection;
    if (category && !category->isEmpty() && *category != AppConstants::allCategory()) {
        unordered.filterField = QStringLiteral("categoryId");
        unordered.filterValue = *category;
    }
    // The ordered query is the same query plus ordering by "order".
    FirestoreQuery ordered = unordered;
    ordered.orderBy = QStringLiteral("order");

    // Maps each document in the order returned, dropping the ones map rejects, and always reports
    // success.
    auto finish = [map, done](const QList<FirestoreDocument>& documents) {
        QList<T> records;
        for (const FirestoreDocument& doc : documents) {
            if (auto record = map(doc))
                records.append(std::move(*record));
        }
        done(Result<QList<T>>::success(records));
    };
    // Both queries answer through the same context.
    FirestoreClient::shared().runQuery(
        ordered, context,
        [unordered, context, finish, done](Result<QList<FirestoreDocument>> first) {
            if (first.ok()) {
                finish(first.value());
                return;
            }
            // The first error is dropped: only the second read's error reaches the caller.
            FirestoreClient::shared().runQuery(
                unordered, context, [finish, done](Result<QList<FirestoreDocument>> second) {
                    if (second.ok())
                        finish(second.value());
                    else
                        done(Result<QList<T>>::failure(second.error()));
                });
        });
}

const QString kUsers = QStringLiteral("users");
const QString kSettings = QStringLiteral("settings");

} // namespace

FirebaseService::FirebaseService() = default;

void FirebaseService::configureIfNeeded() {
    // call_once runs the setup once even when several threads call at the same time; a client
    // configured elsewhere is left as it is.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!FirestoreClient::isConfigured())
            FirestoreClient::configure(ClientConfig::current());
    });
}

void FirebaseService::forgetCachedUser(const QString& uid) {
    configureIfNeeded();
    FirestoreClient::forgetCachedDocument(kUsers, uid);
}

void FirebaseService::fetchUser(const QString& uid, QObject* context,
                                std::function<void(Result<std::optional<UserModel>>)> done) const {
    using R = Result<std::optional<UserModel>>;
    configureIfNeeded();
    // A missing document and one without fields both succeed with no user, which differs from a
    // failed read.
    FirestoreClient::shared().getDocument(
        kUsers, uid, context, [uid, done](Result<std::optional<FirestoreDocument>> r) {
            if (!r.ok())
                done(R::failure(r.error()));
            else if (!r.value() || !r.value()->hasFields)
                done(R::success(std::nullopt)); // missing, or existing without a field map
            else
                done(R::success(userFrom(uid, r.value()->fields)));
        });
}

void FirebaseService::saveUser(const UserModel& user, QObject* context,
                               std::function<void(VoidResult)> done) const {
    configureIfNeeded();
    // The whole user is written as a merge, with updatedAt set by the server; subscribedCategories
    // becomes a variant list so it is stored as an array.
    const QVariantMap fields{
        {QStringLiteral("uid"), user.uid()},
        {QStringLiteral("name"), user.name},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), user.phone},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("category"), user.category},
        {QStringLiteral("isSubscribed"), user.isSubscribed},
        {QStringLiteral("subscribedCategories"), QVariant(user.subscribedCategories).toList()},
        {QStringLiteral("updatedAt"), FirestoreValue::serverTimestamp()},
    };
    FirestoreClient::shared().mergeWrite(kUsers, user.uid(), fields, context, std::move(done));
}

void FirebaseService::updateUserFields(const QString& uid, const QVariantMap& fields,
                                       QObject* context,
                                       std::function<void(VoidResult)> done) const {
    // The caller's map is copied and left unchanged; an updatedAt it contains is replaced by the
    // server timestamp.
    QVariantMap copy = fields;
    copy.insert(QStringLiteral("updatedAt"), FirestoreValue::serverTimestamp());
    configureIfNeeded();
    FirestoreClient::shared().updateFields(kUsers, uid, copy, context, std::move(done));
}

void FirebaseService::fetchCourses(const std::optional<QString>& category, QObject* context,
                                   std::function<void(Result<QList<CourseModel>>)> done) const {
    configureIfNeeded();
    // Each list read differs only in its collection name and its mapping.
    readList<CourseModel>(QStringLiteral("courses"), category, context, courseFrom,
                          std::move(done));
}

void FirebaseService::fetchPdfFiles(const std::optional<QString>& category, QObject* context,
                                    std::function<void(Result<QList<PdfFileModel>>)> done) const {
    configureIfNeeded();
    readList<PdfFileModel>(QStringLiteral("pdf_files"), category, context, pdfFrom,
                           std::move(done));
}

void FirebaseService::fetchQuestions(const std::optional<QString>& category, QObject* context,
                                     std::function<void(Result<QList<QuestionModel>>)> done) const {
    configureIfNeeded();
    readList<QuestionModel>(QStringLiteral("questions"), category, context, questionFrom,
                            std::move(done));
}

void FirebaseService::fetchAppSettings(
    QObject* context, std::function<void(std::optional<AppSettingsModel>)> done) const {
    configureIfNeeded();
    using Read = Result<std::optional<FirestoreDocument>>;
    // Each step runs only after the one before it; any failure counts as a missing document.
    auto fromCollection = [context, done]() {
        FirestoreQuery all;
        all.collection = kSettings;
        FirestoreClient::shared().runQuery(all, context,
                                           [done](Result<QList<FirestoreDocument>> r) {
                                               if (!r.ok() || r.value().isEmpty())
                                                   done(std::nullopt);
                                               else
                                                   done(settingsOf(r.value().first()));
                                           });
    };
    auto fromGeneral = [context, done, fromCollection]() {
        FirestoreClient::shared().getDocument(kSettings, QStringLiteral("general"), context,
                                              [done, fromCollection](Read r) {
                                                  if (r.ok() && r.value())
                                                      done(settingsOf(*r.value()));
                                                  else
                                                      fromCollection();
                                              });
    };
    FirestoreClient::shared().getDocument(kSettings, QStringLiteral("app_config"), context,
                                          [done, fromGeneral](Read r) {
                                              if (r.ok() && r.value())
                                                  done(settingsOf(*r.value()));
                                              else
                                                  fromGeneral();
                                          });
}

// The same search order over the client's stored answers, with no network request; a stored
// failure or an absent document moves on to the next step.
std::optional<AppSettingsModel> FirebaseService::storedAppSettings() const {
    configureIfNeeded();
    FirestoreClient& client = FirestoreClient::shared();
    for (const QString& id : {QStringLiteral("app_config"), QStringLiteral("general")}) {
        const auto stored = client.storedDocument(kSettings, id);
        if (stored && stored->ok() && stored->value())
            return settingsOf(*stored->value());
    }
    FirestoreQuery all;
    all.collection = kSettings;
    const auto stored = client.storedQuery(all);
    if (!stored || !stored->ok() || stored->value().isEmpty())
        return std::nullopt;
    return settingsOf(stored->value().first());
}
