#pragma once

#include <QString>

// One PDF file of the library. `id` is fixed; the rest may change on a copy.
class PdfFileModel {
public:
    PdfFileModel(QString id, QString title, QString categoryId, QString driveUrl, qint64 order,
                 bool isActive);

    const QString& id() const { return m_id; }

    QString title;
    QString categoryId;
    QString driveUrl;
    qint64 order;
    bool isActive;

    QString fileUrl() const { return driveUrl; }
    QString category() const { return categoryId; }

private:
    QString m_id;
};

// One online exam of the library (a form opened in the browser).
class QuestionModel {
public:
    QuestionModel(QString id, QString title, QString categoryId, QString formUrl, qint64 order,
                  bool isActive);

    const QString& id() const { return m_id; }

    QString title;
    QString categoryId;
    QString formUrl;
    qint64 order;
    bool isActive;

    QString examUrl() const { return formUrl; }
    QString category() const { return categoryId; }

private:
    QString m_id;
};
