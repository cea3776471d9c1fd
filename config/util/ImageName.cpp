/*
 * Turns outside text into checked name parts and back. ReqId::Make, StoredImageName::Make and
 * ScannerId::Make each run UnsafeFileNameReason with the separators that the part must not hold,
 * and build the value only when it passes. StoredImageName::FromFileName splits a file name at its
 * first "~" and the next ".", then hands the three pieces to Make, so a name read back passes the
 * same checks as one built here. Every refusal goes through Refuse, which fills the optional
 * reason text and answers nullopt.
 */
#include "ImageName.h"

#include "SafeName.h"

namespace pv {

namespace {

const QString kTilde = QStringLiteral("~");
// A document code and an extension may hold neither separator of the stored name, so reading a
// built name back finds the same split.
const QString kNameSeparators = QStringLiteral("~.");
const QString kScannerIdSeparators = QStringLiteral("~.|:");

// Sets `reason` (when given) and answers nullopt, so that a refusal is one statement.
template <class T> std::optional<T> Refuse(QString* reason, const QString& why) {
    if (reason) *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<ReqId> ReqId::Make(const QString& text, QString* reason) {
    if (text.isEmpty()) return Refuse<ReqId>(reason, QStringLiteral("the request number is empty"));
    // Only "~" is reserved here, so a request number may hold "." because FromFileName looks for
    // the dot only after the first "~".
    if (const QString why = UnsafeFileNameReason(text, kTilde); !why.isEmpty())
        return Refuse<ReqId>(reason, QStringLiteral("request number: ") + why);
    return ReqId(text);
}

std::optional<StoredImageName> StoredImageName::Make(const ReqId& reqId, const QString& docDefn,
                                                     const QString& extension, QString* reason) {
    // An empty document code is allowed: a page whose document type is not known yet.
    if (!docDefn.isEmpty())
        if (const QString why = UnsafeFileNameReason(docDefn, kNameSeparators); !why.isEmpty())
            return Refuse<StoredImageName>(reason, QStringLiteral("document code: ") + why);
    if (extension.isEmpty()) return Refuse<StoredImageName>(reason, QStringLiteral("the extension is empty"));
    if (const QString why = UnsafeFileNameReason(extension, kNameSeparators); !why.isEmpty())
        return Refuse<StoredImageName>(reason, QStringLiteral("extension: ") + why);
    // Each part is safe and the separators between them keep two dots apart, so the whole
    // name is a safe file name too.
    return StoredImageName(reqId, docDefn, extension);
}

std::optional<StoredImageName> StoredImageName::Make(const QString& reqId, const QString& docDefn,
                                                     const QString& extension, QString* reason) {
    const std::optional<ReqId> request = ReqId::Make(reqId, reason);
    // The reason text, when asked for, was already filled in by ReqId::Make.
    if (!request) return std::nullopt;
    return Make(*request, docDefn, extension, reason);
}

std::optional<StoredImageName> StoredImageName::FromFileName(const QString& fileName, QString* reason) {
    const qsizetype tilde = fileName.indexOf(QLatin1Char('~'));
    if (tilde < 0)
        return Refuse<StoredImageName>(
            reason, QStringLiteral("file name \"%1\" has no \"~\" after its request number").arg(fileName));
    // Searching from just after the tilde lets the request part hold dots: "R.1~INV.tif" gives
    // request "R.1", code "INV" and extension "tif".
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'), tilde + 1);
    if (dot < 0)
        return Refuse<StoredImageName>(reason,
                                       QStringLiteral("file name \"%1\" has no extension").arg(fileName));
    // For "R123~.pdf" the code is empty, which Make accepts; for "R1~A.b.c" the extension "b.c"
    // holds a "." and is refused.
    return Make(fileName.left(tilde), fileName.mid(tilde + 1, dot - tilde - 1), fileName.mid(dot + 1),
                reason);
}

QString StoredImageName::baseName() const {
    return reqId_.text() + QLatin1Char('~') + docDefn_;
}

QString StoredImageName::fileName() const {
    return baseName() + QLatin1Char('.') + extension_;
}

std::optional<ScannerId> ScannerId::Make(const QString& text, QString* reason) {
    // The length counts UTF-16 units; the 8-bit check below makes it a count of characters for
    // every value that passes.
    if (text.size() < 2 || text.size() > 4)
        return Refuse<ScannerId>(
            reason,
            QStringLiteral("\"%1\" has %2 characters, a Scanner ID has 2 to 4").arg(text).arg(text.size()));
    if (text.trimmed() != text)
        return Refuse<ScannerId>(reason, QStringLiteral("\"%1\" begins or ends with a blank").arg(text));
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return Refuse<ScannerId>(
                reason, QStringLiteral("\"%1\" holds a character outside the 8-bit set").arg(text));
    // Besides the image name separators, "|" and ":" are refused here as well.
    if (const QString why = UnsafeFileNameReason(text, kScannerIdSeparators); !why.isEmpty())
        return Refuse<ScannerId>(
            reason, QStringLiteral("\"%1\" cannot be part of an image name (%2)").arg(text, why));
    return ScannerId(text);
}

} // namespace pv
