#pragma once
// The parts that name a stored image, each checked once when it is made: the request
// number (`ReqID`), the stored image name `ReqID` + "~" + `DocDefn` + "." + extension, and
// the Scanner ID that names a station inside every document code. They come from outside
// text (barcodes, typed numbers, database rows, query fields, the setup), so a value that
// would name a file elsewhere, or that the name format cannot read back, is refused with
// the reason and never becomes a name.

#include <QString>

#include <optional>

namespace pv {

// A request number: a safe file name part without "~", since the first "~" of an image
// name ends its request part. It may carry the document suffix ("-XY+2") of a decoded
// page, which belongs to the request part of the name.
class ReqId {
public:
    // The request number, or nullopt with the reason in `reason` (when given).
    static std::optional<ReqId> Make(const QString& text, QString* reason = nullptr);

    const QString& text() const { return text_; }
    friend bool operator==(const ReqId&, const ReqId&) = default;

private:
    explicit ReqId(QString text) : text_(std::move(text)) {}
    QString text_;
};

// The name of a stored image: `ReqID`, "~", `DocDefn`, "." and the extension. The document
// code holds neither "~" nor "." (a reader takes it as the text between the first "~" and
// the next "."), and may be empty; the extension is not empty and holds neither either.
class StoredImageName {
public:
    static std::optional<StoredImageName> Make(const ReqId& reqId, const QString& docDefn,
                                               const QString& extension, QString* reason = nullptr);
    static std::optional<StoredImageName> Make(const QString& reqId, const QString& docDefn,
                                               const QString& extension, QString* reason = nullptr);

    // Reads a file name as the storage does: the request number before the first "~", the
    // document code up to the next ".", the extension after it.
    static std::optional<StoredImageName> FromFileName(const QString& fileName, QString* reason = nullptr);

    const ReqId& reqId() const { return reqId_; }
    const QString& docDefn() const { return docDefn_; }
    const QString& extension() const { return extension_; }

    // `ReqID` + "~" + `DocDefn`, the name without its extension.
    QString baseName() const;
    // `ReqID` + "~" + `DocDefn` + "." + extension.
    QString fileName() const;

    friend bool operator==(const StoredImageName&, const StoredImageName&) = default;

private:
    StoredImageName(ReqId reqId, QString docDefn, QString extension)
        : reqId_(std::move(reqId)), docDefn_(std::move(docDefn)), extension_(std::move(extension)) {}
    ReqId reqId_;
    QString docDefn_;
    QString extension_;
};

// A Scanner ID: 2 to 4 characters of the 8-bit set naming one station, without blanks at
// either end. It is part of every document code, so it is a safe file name part without
// the separators around it: "~" and "." of the image name, "|" of the setup record that
// holds it and ":" of the task listings that carry it.
class ScannerId {
public:
    static std::optional<ScannerId> Make(const QString& text, QString* reason = nullptr);

    const QString& text() const { return text_; }
    friend bool operator==(const ScannerId&, const ScannerId&) = default;

private:
    explicit ScannerId(QString text) : text_(std::move(text)) {}
    QString text_;
};

} // namespace pv
