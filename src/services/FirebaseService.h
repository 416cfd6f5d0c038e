#pragma once

#include "models/AppSettingsModel.h"
#include "models/CourseModel.h"
#include "platform/Error.h"
#include "models/LibraryModels.h"
#include "models/UserModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// The program's only gateway to the document database: turns documents into the value records
// and writes the student record back. It holds no state; every owner makes its own instance.
//
// Every operation answers on the context's thread, exactly once, and never after the context
// is destroyed (then it does not answer at all). The client's errors pass through unchanged.
class FirebaseService {
public:
    FirebaseService();

    // Configures the database client from the client configuration, at most once per process
    // and only when nothing configured it before; safe from any thread.
    static void configureIfNeeded();

    // Removes the client's stored copy of users/<uid> from the disk (sign-out).
    static void forgetCachedUser(const QString& uid);

    // Absent when users/<uid> does not exist, or exists without a field map.
    void fetchUser(const QString& uid, QObject* context,
                   std::function<void(Result<std::optional<UserModel>>)> done) const;
    // Merge-writes exactly nine keys (the record's fields without the dates, and "updatedAt"
    // as the server timestamp); other fields of the document stay.
    void saveUser(const UserModel& user, QObject* context,
                  std::function<void(VoidResult)> done) const;
    // Updates the named fields and "updatedAt" of an existing users/<uid>; fails with the
    // service's NOT_FOUND when it does not exist.
    void updateUserFields(const QString& uid, const QVariantMap& fields, QObject* context,
                          std::function<void(VoidResult)> done) const;

    // A category that is absent, empty or "الكل" reads the whole collection; another one reads
    // the documents whose "categoryId" equals it. Inactive documents are left out.
    void fetchCourses(const std::optional<QString>& category, QObject* context,
                      std::function<void(Result<QList<CourseModel>>)> done) const;
    void fetchPdfFiles(const std::optional<QString>& category, QObject* context,
                       std::function<void(Result<QList<PdfFileModel>>)> done) const;
    void fetchQuestions(const std::optional<QString>& category, QObject* context,
                        std::function<void(Result<QList<QuestionModel>>)> done) const;

    // settings/app_config, else settings/general, else the first document of "settings";
    // never fails (absent when nothing was found). A non-empty stored support number replaces
    // AppConstants::supportWhatsAppNumber().
    void fetchAppSettings(QObject* context,
                          std::function<void(std::optional<AppSettingsModel>)> done) const;
    // The same search over the answers last kept on disk, read now without asking the
    // service: the settings the last read found, or absent when none are kept.
    std::optional<AppSettingsModel> storedAppSettings() const;
};
