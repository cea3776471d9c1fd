/*
 * Builds the names of the small files written beside an image (the ".scn" sidecar and the ".asa"
 * alias file) and writes them through WriteFileAtomic or WriteFileNoReplace. AliasFileName splits
 * the image name at "~" into a request part and a document part, takes any page suffix from the
 * request part, and puts the alias in front. AliasTarget reads back what WriteAliasLine writes:
 * one line holding the image name without its folder, ended by CRLF. Every name that reaches a
 * write is checked first with UnsafeFileNameReason, and a refusal comes back as a failed result
 * with its reason.
 */
#include "SidecarFiles.h"

#include "SafeName.h"
#include "StringManip.h"

#include <QDir>
#include <QFileInfo>

namespace pv {

namespace {

const QString kSidecarExtension = QStringLiteral(".scn");
const QString kAliasExtension = QStringLiteral(".asa");
const QString kLineEnd = QStringLiteral("\r\n");

// Only '/' counts as a separator; with none, lastIndexOf gives -1, so the whole path is kept.
QString WithoutFolder(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString SidecarName(const QString& imageFile) {
    return WithoutExtension(imageFile) + kSidecarExtension;
}

AtomicWriteResult WriteSidecarFile(const QString& imageFile, const QString& text) {
    return WriteFileAtomic(SidecarName(imageFile), text.toUtf8());
}

AtomicWriteResult WriteNewSidecarFile(const QString& imageFile, const QString& text) {
    return WriteFileNoReplace(SidecarName(imageFile), text.toUtf8());
}

QString AliasFileName(const QString& alias, const QString& imageFile, QString* error) {
    auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return QString();
    };
    const QString imageName = WithoutFolder(imageFile);
    if (const QString why = UnsafeFileNameReason(imageName); !why.isEmpty()) return refuse(why);
    // The alias is also checked against "~", because a "~" in it would shift where the name is
    // later split into its parts.
    if (const QString why = UnsafeFileNameReason(alias, QStringLiteral("~")); !why.isEmpty())
        return refuse(QStringLiteral("alias: %1").arg(why));

    const QString tilde = QStringLiteral("~");
    // Example, with the image "scans/123+2-3~INV.tif" and alias "A9": the image name is
    // "123+2-3~INV.tif", the request part "123+2-3" and the document part "INV".
    QString requestPart = TextBefore(imageName, tilde);
    const QString documentPart = WithoutExtension(TextAfter(imageName, tilde));

    // A request part like "123+2-3" carries a page suffix after its last "-".
    QString pageSuffix;
    // A request part is split only when it holds both '+' and '-': "123+2-3" gives page suffix "3"
    // and request "123+2", while "123-3" is left whole and gets no suffix.
    if (requestPart.contains(QLatin1Char('+')) && requestPart.contains(QLatin1Char('-'))) {
        const qsizetype dash = requestPart.lastIndexOf(QLatin1Char('-'));
        pageSuffix = requestPart.mid(dash + 1);
        requestPart.truncate(dash);
    }
    if (requestPart.isEmpty() || documentPart.isEmpty())
        return refuse(QStringLiteral("image name \"%1\" has no request or document part").arg(imageName));

    // For the example this builds "A9-3~INV.asa"; without a page suffix it would be "A9~INV.asa".
    QString name = alias;
    if (!pageSuffix.isEmpty()) name += QLatin1Char('-') + pageSuffix;
    name += QLatin1Char('~') + documentPart + kAliasExtension;
    // The joined name is checked once more as a whole, since parts that pass on their own may not
    // make a safe name together.
    if (const QString why = UnsafeFileNameReason(name); !why.isEmpty()) return refuse(why);
    // Cleared on success so that a caller reusing the string does not see a reason left from an
    // earlier call.
    if (error) error->clear();
    return name;
}

namespace {

// The one body of both forms: the line naming the image, under `fileName` in the folder.
AtomicWriteResult WriteAliasLine(const QString& fileName, const QString& imageFile,
                                 const QString& decodedDirectory, bool newFile) {
    const QString path = QDir(decodedDirectory).filePath(fileName);
    const QByteArray content = (WithoutFolder(imageFile) + kLineEnd).toUtf8();
    // newFile selects a write that fails when the file already exists; otherwise an existing alias
    // file is replaced.
    return newFile ? WriteFileNoReplace(path, content) : WriteFileAtomic(path, content);
}

} // namespace

AtomicWriteResult WriteAliasFile(const QString& alias, const QString& imageFile,
                                 const QString& decodedDirectory) {
    QString why;
    const QString name = AliasFileName(alias, imageFile, &why);
    if (name.isEmpty()) return {false, why};
    // The alias file built from an alias replaces any older file of the same name.
    return WriteAliasLine(name, imageFile, decodedDirectory, false);
}

AtomicWriteResult WriteAliasFileNamed(const QString& aliasName, const QString& imageFile,
                                      const QString& decodedDirectory) {
    const QString fileName = aliasName + kAliasExtension;
    // The image name is checked here as well, because this path does not go through AliasFileName.
    if (const QString why = UnsafeFileNameReason(fileName); !why.isEmpty()) return {false, why};
    if (const QString why = UnsafeFileNameReason(WithoutFolder(imageFile)); !why.isEmpty())
        return {false, why};
    return WriteAliasLine(fileName, imageFile, decodedDirectory, true);
}

QString AliasTarget(const QByteArray& text) {
    // Only the text up to the first '\n' counts, and trimming drops the '\r' that WriteAliasLine
    // puts before it.
    const QString first = QString::fromLocal8Bit(text).section(QLatin1Char('\n'), 0, 0).trimmed();
    return QFileInfo(first).fileName();
}

} // namespace pv
