#pragma once
// Writing the setup: "&Save" over the setup file of the configuration directory and "&Export"
// to a chosen file. Every check runs first and nothing the station would refuse is written;
// the folders named by the directory rows are offered for creation; after the write the
// database copy is stored. A folder's access list or the database copy that fails never stops
// a save: each failure is one more line under " Saved!".

#include "EditorPrompt.h"
#include "SetupEditorModel.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pv {

inline constexpr char kSavingQuestion[] =
    "You are about to make changes to your PageVane Setup.\rThis can cause "
    "PageVane to stop functioning.\rAre you sure that you wish to proceed?";
inline constexpr char kSavingCaption[] = "Saving Changes";
inline constexpr char kDirectoryCaption[] = "PageVane Directory information";
inline constexpr char kSaveErrorCaption[] = "Save Error";
QString DirectoryQuestion(const QString& path);

// The file "&Save" writes: the setup file of `configurationDirectory` found without regard to
// case, else "pagevane.inf" there.
QString SaveTarget(const QString& configurationDirectory);

struct WriteOutcome {
    bool written = false;
    QString path;
    QStringList notes; // failures after the write (access lists, database copy)
};

class SetupWriter {
public:
    // Stores the database copy of the saved text; empty on success, else why not.
    using StoreCopy = std::function<QString(const QString& text)>;
    // Gives the local users full control of a folder; empty on success, else why not.
    using GrantAccess = std::function<QString(const QString& folder)>;

    SetupWriter(SetupEditorModel& model, EditorPrompt& prompt, StoreCopy storeCopy, GrantAccess grantAccess);

    // "&Save": asks first, then writes over SaveTarget(configurationDirectory).
    WriteOutcome Save(const QString& configurationDirectory);
    // "&Export" (and the second half of "&Save"): checks and writes `path`.
    WriteOutcome WriteTo(const QString& path);

private:
    bool OfferFolders(QStringList& notes);
    bool CheckCertificate();

    SetupEditorModel& model_;
    EditorPrompt& prompt_;
    StoreCopy storeCopy_;
    GrantAccess grantAccess_;
};

} // namespace pv
