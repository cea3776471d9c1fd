/*
 * Checks each part of a page's image name and builds the stamped name, or returns a refusal that
 * names the text that failed. BuildImageName checks the request text, suffix, tag, Scanner ID and
 * hand letter in that order and stops at the first failure. It then joins the parts through
 * StoredImageName::Make and makes the name unique with UniqueImageName. DocumentPart gives the
 * same tag, ID and letter join that the name uses.
 */
#include "ImageNaming.h"

#include "FileManip.h"
#include "ImageName.h"
#include "SafeName.h"

namespace pv {

namespace {

const QString kTilde = QStringLiteral("~");
// The tag and hand letter are checked against both "~" and ".", while the request text and suffix
// are checked against "~" only.
const QString kNameSeparators = QStringLiteral("~.");

QString TagWithoutTilde(const QString& tag) {
    // Only one leading "~" is dropped, so "~~A" becomes "~A".
    return tag.startsWith(QLatin1Char('~')) ? tag.mid(1) : tag;
}

ImageNameOutcome Refuse(const QString& why) {
    return ImageNameOutcome{QString(), why};
}

} // namespace

QString DocumentPart(const ImageNameParts& parts) {
    return TagWithoutTilde(parts.tag) + parts.scannerId + parts.handLetter;
}

ImageNameOutcome BuildImageName(const QString& backupDestination, const ImageNameParts& parts) {
    if (parts.requestText.isEmpty()) return Refuse(QStringLiteral("The request text is empty."));
    if (const QString why = UnsafeFileNameReason(parts.requestText, kTilde); !why.isEmpty())
        return Refuse(
            QStringLiteral("Request text \"%1\" cannot name an image: %2.").arg(parts.requestText, why));
    // An empty suffix is allowed and skips its check; a non-empty one is checked like the request
    // text.
    if (!parts.documentSuffix.isEmpty())
        if (const QString why = UnsafeFileNameReason(parts.documentSuffix, kTilde); !why.isEmpty())
            return Refuse(QStringLiteral("Document suffix \"%1\" cannot name an image: %2.")
                              .arg(parts.documentSuffix, why));
    const QString tag = TagWithoutTilde(parts.tag);
    // The tag is tested after its "~" is stripped, so a tag of "~" alone counts as empty.
    if (tag.isEmpty()) return Refuse(QStringLiteral("The document type tag is empty."));
    if (const QString why = UnsafeFileNameReason(tag, kNameSeparators); !why.isEmpty())
        return Refuse(
            QStringLiteral("Document type tag \"%1\" cannot name an image: %2.").arg(parts.tag, why));
    QString reason;
    // This is the same test IsValidScannerId uses. The reason it fills is reused below for the
    // name.
    if (!ScannerId::Make(parts.scannerId, &reason))
        return Refuse(
            QStringLiteral("Scanner ID \"%1\" cannot name an image: %2.").arg(parts.scannerId, reason));
    if (!parts.handLetter.isEmpty())
        if (const QString why = UnsafeFileNameReason(parts.handLetter, kNameSeparators); !why.isEmpty())
            return Refuse(
                QStringLiteral("Naming letter \"%1\" cannot name an image: %2.").arg(parts.handLetter, why));

    const QString documentPart = DocumentPart(parts);
    // The request text and suffix form the request part, and the extension is always "tif".
    const auto name = StoredImageName::Make(parts.requestText + parts.documentSuffix, documentPart,
                                            QStringLiteral("tif"), &reason);
    if (!name) return Refuse(QStringLiteral("No image name: %1.").arg(reason));
    // UniqueImageName keeps that many characters of the document part after the first.
    const QString stamped =
        UniqueImageName(backupDestination, *name, static_cast<int>(documentPart.size()) - 1);
    // An empty result from UniqueImageName is reported as a missing Backup Destination.
    if (stamped.isEmpty())
        return Refuse(
            QStringLiteral("No image name for \"%1\": the Backup Destination \"%2\" does not exist.")
                .arg(name->baseName(), backupDestination));
    return ImageNameOutcome{stamped, QString()};
}

} // namespace pv
