/*
 * Splits form text on "&", then splits each pair at its first "=", decoding both sides. FieldValue
 * searches the list in order, ignoring case, and returns the first match.
 */
#include "FormFields.h"

namespace pv {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QString Decoded(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.append(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    // Decoded bytes are read as UTF-8, so "%C3%A9" yields one character.
    return QString::fromUtf8(out);
}

} // namespace

FormFields ParseFormFields(const QByteArray& text) {
    FormFields fields;
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        // A bare name such as "debug" becomes a field with an empty value, so FieldValue reports
        // it as present.
        if (eq < 0)
            fields.append({Decoded(pair), QString()});
        else
            fields.append({Decoded(pair.left(eq)), Decoded(pair.mid(eq + 1))});
    }
    return fields;
}

QString FieldValue(const FormFields& fields, const QString& name, bool* present) {
    for (const auto& field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            if (present) *present = true;
            return field.second;
        }
    }
    if (present) *present = false;
    return {};
}

} // namespace pv
