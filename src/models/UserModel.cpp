/*
 * Converts a UserModel to and from the JSON object the cache keeps. toJson writes every field
 * under fixed snake-case keys and adds the two dates only when present. fromJson reads the same
 * keys back through the JsonRead readers and builds a record only when every one of them succeeds.
 */
#include "models/UserModel.h"

#include "models/DateCodec.h"
#include "models/JsonRead.h"

#include <QJsonArray>

UserModel::UserModel(QString uid, QString name, QString email, QString phone, QString role,
                     QString category, bool isSubscribed, QStringList subscribedCategories,
                     std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt)
    : name(std::move(name))
    , email(std::move(email))
    , phone(std::move(phone))
    , role(std::move(role))
    , category(std::move(category))
    , isSubscribed(isSubscribed)
    , subscribedCategories(std::move(subscribedCategories))
    , createdAt(std::move(createdAt))
    , updatedAt(std::move(updatedAt))
    , m_uid(std::move(uid)) {}

// uid is written from m_uid, the same value id() returns.
QJsonObject UserModel::toJson() const {
    QJsonObject o{
        {QStringLiteral("uid"), m_uid},
        {QStringLiteral("name"), name},
        {QStringLiteral("email"), email},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("role"), role},
        {QStringLiteral("category"), category},
        {QStringLiteral("is_subscribed"), isSubscribed},
        {QStringLiteral("subscribed_categories"), QJsonArray::fromStringList(subscribedCategories)},
    };
    // Absent dates are left out instead of being written as null; optionalDate treats a missing
    // key and null alike, so either form reads back as no date.
    if (createdAt)
        o.insert(QStringLiteral("created_at"), DateCodec::toIso8601(*createdAt));
    if (updatedAt)
        o.insert(QStringLiteral("updated_at"), DateCodec::toIso8601(*updatedAt));
    return o;
}

std::optional<UserModel> UserModel::fromJson(const QJsonValue& value, QString* error) {
    QJsonObject o;
    QString uid, name, email, phone, role, category;
    bool subscribed = false;
    QStringList categories;
    std::optional<QDateTime> created, updated;
    using namespace JsonRead;
    // The chain stops at the first failing reader, so error holds that one key's message. The
    // order here decides which problem is reported when several keys are wrong; for example, a
    // missing uid hides a bad email.
    if (!object(value, o, error) || !string(o, "uid", uid, error) ||
        !string(o, "name", name, error) || !string(o, "email", email, error) ||
        !string(o, "phone", phone, error) || !string(o, "role", role, error) ||
        !string(o, "category", category, error) ||
        !boolean(o, "is_subscribed", subscribed, error) ||
        !stringList(o, "subscribed_categories", categories, error) ||
        !optionalDate(o, "created_at", created, error) ||
        !optionalDate(o, "updated_at", updated, error))
        return std::nullopt;
    // Reached only after every reader succeeded, so a half-filled record is never returned.
    return UserModel(uid, name, email, phone, role, category, subscribed, categories, created,
                     updated);
}
