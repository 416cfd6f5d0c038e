#pragma once

#include "platform/Error.h"
#include "platform/FirestoreSettings.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The JSON of the database's writes.
namespace FirestoreWriteJson {

// The :commit body of one write of the named fields (always with a field mask, so the other
// fields stay); server timestamps become transforms. `mustExist`: a missing document fails.
Result<QByteArray> commitBody(const FirestoreSettings& settings, const QString& collection,
                              const QString& documentId, const QVariantMap& fields, bool mustExist);

} // namespace FirestoreWriteJson
