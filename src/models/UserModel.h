#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// One student account as the client holds it. A plain value: copies are independent. `uid` is
// fixed at construction; `id` is the same text and is the record's identity.
class UserModel {
public:
    UserModel(QString uid, QString name, QString email, QString phone, QString role,
              QString category, bool isSubscribed, QStringList subscribedCategories,
              std::optional<QDateTime> createdAt = {}, std::optional<QDateTime> updatedAt = {});

    const QString& uid() const { return m_uid; }
    const QString& id() const { return m_uid; }

    QString name;
    QString email;
    QString phone;
    QString role;
    QString category;
    bool isSubscribed;
    QStringList subscribedCategories;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    // The cache's JSON form: fixed snake-case keys; absent dates are left out.
    QJsonObject toJson() const;
    // Strict: a missing key, a null where none is allowed or a value of another type yields no
    // record and, when asked for, an error text. Other members are ignored.
    static std::optional<UserModel> fromJson(const QJsonValue& value, QString* error = nullptr);

private:
    QString m_uid;
};
