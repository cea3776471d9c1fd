#pragma once
// The one builder of the names that decoded and hand-named pages carry in the Decoded
// Directory: request part (the request text and the document suffix), "~", the document part
// (tag letter, Scanner ID, the hand-naming letter when there is one) and a stamp that makes
// the name unique in the Backup Destination. Every part that came from a barcode, the
// operator or the database is checked before a name is made; a refusal says which text
// failed and why, so that the page goes to the problems with that text instead of becoming
// a file elsewhere.

#include <QString>

namespace pv {

// The tag letter of decoded pages when the setup defines no document types, and of pages
// whose height cannot be measured (no vertical resolution). "Z" and "X" mark pages named
// by hand in that case and "z" follows the Scanner ID of a hand-named page, so this letter
// is none of them.
inline constexpr char kNoTypeTagLetter[] = "U";

struct ImageNameParts {
    QString requestText;    // the request number, from a barcode or typed
    QString documentSuffix; // empty, or "-" + file code + "+" + page of a document barcode
    QString tag;            // the document type's tag, with or without its leading "~"
    QString scannerId;
    QString handLetter; // empty for decoded pages; "z" or "X" after the Scanner ID of a hand-named page
};

struct ImageNameOutcome {
    QString name;    // without folder and extension; empty when refused
    QString refusal; // why no name was made, naming the text that failed
    bool ok() const { return refusal.isEmpty() && !name.isEmpty(); }
};

// The document part of a name: the tag without its "~", the Scanner ID and the hand letter.
QString DocumentPart(const ImageNameParts& parts);

// Checks every part and makes the stamped name (UniqueImageName on `backupDestination`).
// The whole document part is kept in front of the stamp.
ImageNameOutcome BuildImageName(const QString& backupDestination, const ImageNameParts& parts);

} // namespace pv
