#pragma once
// The fields of a query string or of an "application/x-www-form-urlencoded" body:
// "name=value" pairs separated by "&", "+" read as a blank and "%XX" decoded, once.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace pv {

using FormFields = QList<QPair<QString, QString>>;

FormFields ParseFormFields(const QByteArray& text);

// The first field named `name` (compared without regard to case); empty when absent.
QString FieldValue(const FormFields& fields, const QString& name, bool* present = nullptr);

} // namespace pv
