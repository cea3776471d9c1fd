#pragma once
// TPageVaneSetupForm: the editor's main window, a thin view over SetupEditorModel (the five
// pages' controls), SetupWriter (Save and Export), DatabasePage (the Database page, run on a
// worker thread with a connection of its own) and DomainGroupSelection (the group dialog).

#include "CertificateStore.h"
#include "DatabasePage.h"
#include "DomainGroups.h"
#include "EditorPrompt.h"
#include "SetupEditorModel.h"

#include <QMainWindow>
#include <QMap>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QGroupBox;
class QWidget;

namespace pv {

class TfrmSelectGroupDlg;

// Questions and messages as message boxes; "\r" and "\n\r" show as line breaks.
class MessageBoxPrompt : public EditorPrompt {
public:
    explicit MessageBoxPrompt(QWidget* parent) : parent_(parent) {}
    PromptAnswer Ask(const QString& text, const QString& caption, PromptButtons buttons) override;
    void Tell(const QString& text, const QString& caption, PromptIcon icon) override;

private:
    QWidget* parent_;
};

// Where the editor works.
struct EditorFolders {
    QString configurationDirectory; // with its trailing "/"
    QString programDirectory;       // with its trailing "/"
};

class TPageVaneSetupForm : public QMainWindow {
    Q_OBJECT
public:
    TPageVaneSetupForm(EditorFolders folders, QString setupPath, QWidget* parent = nullptr);
    ~TPageVaneSetupForm() override;

    SetupEditorModel& Model() { return model_; }
    // Replaces the message boxes (tests answer from a script).
    void SetPrompt(EditorPrompt* prompt) { prompt_ = prompt; }
    // Replaces NSS as the source of the domain groups (tests).
    void SetGroupSource(GroupSource source) { groupSource_ = std::move(source); }

    // Loads lines into the model and shows them; the reading's messages are shown.
    void LoadLines(const QStringList& lines);
    // Shows the model in every control.
    void ShowModel();
    // Writes every control into the model.
    void ReadControls();

    // The menu commands and buttons, callable from tests.
    bool SaveClick();
    bool ExportTo(const QString& path);
    bool ExportConfigTo(const QString& path);
    void SecurityEnabledClick();
    void ConnectionClick();
    // The connection dialog (driver, host, port, database, user, lock timeout; no password).
    void ConnectionSettingsClick();
    void RunCreationScriptsClick();
    // The Database page's last check (after a connection, the scripts or a custom script).
    const DatabaseCheck& LastCheck() const { return lastCheck_; }
    // True while a database job runs on the worker.
    bool DatabaseBusy() const { return databaseBusy_; }

    QTabWidget* Pages() const { return pages_; }

signals:
    void DatabaseJobDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    QWidget* BuildScanningPage();
    QWidget* BuildBarcodePage();
    QWidget* BuildDirectoriesPage();
    QWidget* BuildDocumentsPage();
    QWidget* BuildDatabasePage();
    void SetHelp(QWidget* widget, const QString& help);
    void ShowRed();
    void ShowRow7();
    void ShowBarcodeSizes();
    void ShowSigning();
    void ShowCheck(const DatabaseCheck& check);
    void ShowStores();
    void StoreChosen();
    void CertificateChosen(int index);
    void LookUpStoredCertificate();
    void Changed();
    bool AbandonChanges();
    void ImportClick();
    void ExportClick();
    void ExportConfigClick();
    void ResetClick();
    void ImportPageVaneClick();
    void ImportDefaultClick();
    void GridMenu(const QPoint& at);
    void SetDomainGroup(int row);
    void CustomScriptClick();
    void PickFolder(int record);
    std::optional<DataLinkDescription> DataLink(QString* error);
    // Runs `job` on a worker thread with a DatabasePage of its own; `done` on this thread.
    void RunDatabaseJob(std::function<QString(DatabasePage&, DatabaseCheck&)> job);
    QStringList LoadGroups();

    EditorFolders folders_;
    QString setupPath_;
    SetupEditorModel model_;
    MessageBoxPrompt boxes_{this};
    EditorPrompt* prompt_ = &boxes_;
    GroupSource groupSource_ = GroupSource::Nss();
    DomainGroupSelection groups_;
    TfrmSelectGroupDlg* groupDialog_ = nullptr;
    DatabaseCheck lastCheck_;
    bool databaseBusy_ = false;
    bool connected_ = false;
    QString customScriptFilter_;

    QTabWidget* pages_ = nullptr;
    QLabel* helpBar_ = nullptr;
    QMap<QObject*, QString> help_;
    bool showing_ = false;

    // Scanning
    QComboBox* mode_ = nullptr;
    QLineEdit* scannerId_ = nullptr;
    QLineEdit* minimumHeight_ = nullptr;
    QLineEdit* viewableSize_ = nullptr;
    QLineEdit* backupSize_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* colourDepth_ = nullptr;
    QCheckBox* showLis_ = nullptr;
    QCheckBox* sign_ = nullptr;
    QGroupBox* signingGroup_ = nullptr;
    QComboBox* certificateStore_ = nullptr;
    QComboBox* certificates_ = nullptr;
    QLineEdit* commonName_ = nullptr;
    QLineEdit* serialNumber_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* passphraseNote_ = nullptr;
    std::vector<TCertificateInfo> storeCertificates_;

    // Barcode
    QLineEdit* digitsMin_ = nullptr;
    QLineEdit* digitsMax_ = nullptr;
    QListWidget* formats_ = nullptr;
    std::array<QRadioButton*, 4> searchOptions_{};
    QListWidget* otherOptions_ = nullptr;
    QLineEdit* entityValidation_ = nullptr;
    QLineEdit* allowedValidation_ = nullptr;
    QListWidget* sizes_ = nullptr;
    QComboBox* scanLines_ = nullptr;
    QComboBox* threshold_ = nullptr;
    QLineEdit* friendlyName_ = nullptr;

    // Directories: per record 1 to 9 its label, check box (row 7), edit and folder button.
    struct RowWidgets {
        QLabel* label = nullptr;
        QCheckBox* check = nullptr;
        QLineEdit* edit = nullptr;
        QPushButton* pick = nullptr;
    };
    std::array<RowWidgets, 10> rows_{};
    QLabel* patternLabel_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QLabel* maskLabel_ = nullptr;
    QLineEdit* mask_ = nullptr;

    // Documents and Security
    QCheckBox* securityEnabled_ = nullptr;
    QLabel* domainLabel_ = nullptr;
    QComboBox* domain_ = nullptr;
    QTableWidget* grid_ = nullptr;

    // Database
    QPushButton* connectButton_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QCheckBox* connectedBox_ = nullptr;
    QWidget* tablesPanel_ = nullptr;
    QListWidget* tables_ = nullptr;
    QLabel* recommendation_ = nullptr;
    QPushButton* runScripts_ = nullptr;
    QPushButton* customScript_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
};

// The program's window run: start-up steps, the window, the event loop. With a screenshot
// folder, each page is saved there as a picture and the program ends.
int RunEditorWindow(int argc, char** argv, const QString& setupFile, const QString& screenshotFolder = {});

} // namespace pv
