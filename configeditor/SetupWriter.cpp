/*
 * Checks the editor's model and writes it as a setup file. Save asks for confirmation and then
 * hands the configuration directory's target to WriteTo. WriteTo runs the field, certificate and
 * station checks, builds the lines and offers to create folders before it touches the file.
 * Afterwards it stores the database copy and reloads the model from the written file. The prompt
 * shows every refusal and the final message, and the two callbacks are optional.
 */
#include "SetupWriter.h"

#include "SafeName.h"

#include <QDir>
#include <QFileInfo>

namespace pv {

QString DirectoryQuestion(const QString& path) {
    return QStringLiteral("Directory ") + path + QStringLiteral(" does not exist.\r\n\r\n") +
           QStringLiteral("Do you want to create it?");
}

QString SaveTarget(const QString& configurationDirectory) {
    const QString name = FindFileNoCase(configurationDirectory, QString::fromLatin1(kSetupFileName));
    return QDir(configurationDirectory).filePath(name.isEmpty() ? QString::fromLatin1(kSetupFileName) : name);
}

SetupWriter::SetupWriter(SetupEditorModel& model, EditorPrompt& prompt, StoreCopy storeCopy,
                         GrantAccess grantAccess)
    : model_(model), prompt_(prompt), storeCopy_(std::move(storeCopy)), grantAccess_(std::move(grantAccess)) {
}

// Any answer other than Yes returns an empty outcome: nothing is written and the path is blank.
WriteOutcome SetupWriter::Save(const QString& configurationDirectory) {
    if (prompt_.Ask(QString::fromLatin1(kSavingQuestion), QString::fromLatin1(kSavingCaption),
                    PromptButtons::YesNo) != PromptAnswer::Yes)
        return {};
    return WriteTo(SaveTarget(configurationDirectory));
}

WriteOutcome SetupWriter::WriteTo(const QString& path) {
    WriteOutcome outcome;
    outcome.path = path;
    // Each refusal shows an error box and returns the outcome with its path set but written still
    // false.
    const auto refuse = [&](const EditorMessage& message) {
        prompt_.Tell(message.text, message.caption, PromptIcon::Error);
        return outcome;
    };
    if (const EditorCheck fields = model_.CheckFields(); !fields.ok) return refuse(fields.message);
    // CheckCertificate shows its own warning, so this line only returns.
    if (!CheckCertificate()) return outcome;
    QString error;
    const auto lines = model_.BuildLines(&error);
    if (!lines) return refuse({error, QString::fromLatin1(kSaveErrorCaption)});
    if (const EditorCheck station = model_.CheckStationAccepts(*lines); !station.ok)
        return refuse(station.message);
    // Cancel on a folder question stops the save before the write; any folder notes gathered so
    // far stay in the outcome.
    if (!OfferFolders(outcome.notes)) return outcome;

    if (const SetupFileResult written = WriteSetupLines(path, *lines); !written.ok)
        return refuse({written.error, QString::fromLatin1(kSaveErrorCaption)});
    outcome.written = true;

    // This runs only after a successful write, and a failure here becomes a note instead of
    // undoing the save.
    if (storeCopy_) {
        const QString copyError = storeCopy_(QString::fromLatin1(SetupLinesToBytes(*lines)));
        if (!copyError.isEmpty())
            outcome.notes << QStringLiteral("The database copy of the setup was not stored: ") + copyError;
    }
    // The working list is what the file now holds.
    if (const auto reread = ReadSetupLines(path)) model_.Apply(*reread);
    // For example, "/etc/pv/pagevane.inf Saved!" is followed by one line per note.
    prompt_.Tell((QStringList{path + QStringLiteral(" Saved!")} + outcome.notes).join(QLatin1Char('\n')), {},
                 PromptIcon::Information);
    return outcome;
}

bool SetupWriter::OfferFolders(QStringList& notes) {
    for (const DirectoryRow& row : model_.Form().directories) {
        // Record 5, hidden or unshown rows, the disabled-drive marker and empty paths are never
        // offered or granted.
        if (row.record == 5 || row.hidden || !row.shown || row.text == QLatin1String(kDriveDisabled) ||
            row.text.isEmpty())
            continue;
        if (!QFileInfo(row.text).isDir()) {
            const PromptAnswer answer =
                prompt_.Ask(DirectoryQuestion(row.text), QString::fromLatin1(kDirectoryCaption),
                            PromptButtons::YesNoCancel);
            if (answer == PromptAnswer::Cancel) return false;
            // No skips only this row; its folder is neither created nor granted access.
            if (answer != PromptAnswer::Yes) continue;
            // A folder that cannot be created becomes a note and gets no access grant.
            if (!QDir().mkpath(row.text)) {
                notes << QStringLiteral("The folder %1 could not be created.").arg(row.text);
                continue;
            }
        }
        // Only records 1 to 3 get the grant, and folders that already existed get it too.
        if (row.record <= 3 && grantAccess_)
            if (const QString error = grantAccess_(row.text); !error.isEmpty())
                notes << QStringLiteral("The users group could not be given access to %1: %2")
                             .arg(row.text, error);
    }
    return true;
}

bool SetupWriter::CheckCertificate() {
    SetupFormValues& form = model_.EditForm();
    if (!form.signWithCertificate || !model_.SigningAvailable()) return true;
    // The default store is written into the model's form, so it is saved with the lines even when
    // a later check refuses.
    if (form.certificateStore.isEmpty()) form.certificateStore = QStringLiteral("My");
    // All three fields are needed; for example, a missing email alone blocks the save.
    if (!form.certificateCommonName.isEmpty() && !form.certificateSerialNumber.isEmpty() &&
        !form.certificateEmail.isEmpty())
        return true;
    prompt_.Tell(QString::fromLatin1(kCertificateNotSetMessage),
                 QString::fromLatin1(kCertificateNotSetCaption), PromptIcon::Warning);
    return false;
}

} // namespace pv
