/*
 * Defines the constructors of the two library records, moving each by-value argument into its
 * member. The id goes to the private m_id, the only member with no public setter.
 */
#include "models/LibraryModels.h"

PdfFileModel::PdfFileModel(QString id, QString title, QString categoryId, QString driveUrl,
                           qint64 order, bool isActive)
    : title(std::move(title))
    , categoryId(std::move(categoryId))
    , driveUrl(std::move(driveUrl))
    , order(order)
    , isActive(isActive)
    , m_id(std::move(id)) {}

QuestionModel::QuestionModel(QString id, QString title, QString categoryId, QString formUrl,
                             qint64 order, bool isActive)
    : title(std::move(title))
    , categoryId(std::move(categoryId))
    , formUrl(std::move(formUrl))
    , order(order)
    , isActive(isActive)
    , m_id(std::move(id)) {}
