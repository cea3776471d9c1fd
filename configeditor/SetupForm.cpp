/*
 * The setup editor's main window. It builds five tab pages of Qt controls, copies the values held
 * in SetupEditorModel into them (ShowModel) and reads the user's edits back into the model
 * (ReadControls). Saving and exporting hand the model to SetupWriter. While the controls are being
 * filled, the `showing_` flag is raised so that their change signals neither mark the setup
 * changed nor re-run field rules. Database work (connection check, creation scripts, custom
 * script) runs on a worker thread that has its own connection and reports back through queued
 * calls on the window's thread. RunEditorWindow starts the application, picks the setup file and
 * can save a picture of each page instead of running the event loop.
 */
#include "SetupForm.h"

#include "CertificateChoice.h"
#include "ConfigDirectory.h"
#include "DataLink.h"
#include "DatabaseCommand.h"
#include "FolderAccess.h"
#include "PageVaneConfiguration.h"
#include "SelectGroupDialog.h"
#include "SetupStartup.h"
#include "SetupTemplate.h"
#include "SetupWriter.h"
#include "SqlClient.h"
#include "StationFolders.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace pv {

namespace {

// "\r\n", "\n\r" and a lone "\r" are line breaks in the system's message texts.
QString WithLineBreaks(QString text) {
    // The order matters: "\r\n" is replaced first so that a Windows break becomes one break, not
    // two. If the lone "\r" were replaced first, "a\r\nb" would become "a\n\nb" instead of "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    // Only lone carriage returns are left by now, for example "a\rb" becomes "a\nb".
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// There are six headers for the six grid columns; kGroupColumn indexes "Group", the last one,
// which SetDomainGroup writes into.
const char* const kGridHeaders[] = {"Reference", "Tag", "Size", "TZone", "Description", "Group"};
constexpr int kGroupColumn = 5;

const QString kSetupFilter = QStringLiteral("PageVane Setup Files (*.inf)");

// An empty style sheet brings back the normal look, so a call with `red` false clears any earlier
// mark on that widget.
void SetRed(QWidget* widget, bool red) {
    widget->setStyleSheet(red ? QStringLiteral("background-color: #ff8080;") : QString());
}

// The blocker keeps clear, addItems and setCurrentIndex from firing currentIndexChanged into the
// window's handlers. A `current` of -1 leaves the box with no entry chosen.
void FillChoice(QComboBox* box, const ChoiceList& list) {
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(list.items);
    box->setCurrentIndex(list.current);
}

// Each item gets the user-checkable flag and starts unchecked; the items belong to the new list,
// and the list belongs to `parent`.
QListWidget* CheckList(const QStringList& items, QWidget* parent) {
    auto* list = new QListWidget(parent);
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

// `row` must be below the list's count, because item() gives no item outside that range.
bool IsChecked(QListWidget* list, int row) {
    return list->item(row)->checkState() == Qt::Checked;
}

void SetChecked(QListWidget* list, int row, bool on) {
    list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// Yes/No defaults to No, YesNoCancel adds Cancel and defaults to Yes, and OkCancel replaces the
// buttons and defaults to Cancel.
PromptAnswer MessageBoxPrompt::Ask(const QString& text, const QString& caption, PromptButtons buttons) {
    QMessageBox::StandardButtons set = QMessageBox::Yes | QMessageBox::No;
    QMessageBox::StandardButton byDefault = QMessageBox::No;
    if (buttons == PromptButtons::YesNoCancel) {
        set |= QMessageBox::Cancel;
        byDefault = QMessageBox::Yes;
    } else if (buttons == PromptButtons::OkCancel) {
        set = QMessageBox::Ok | QMessageBox::Cancel;
        byDefault = QMessageBox::Cancel;
    }
    // Any button not listed, including a box closed with Escape, is reported as Cancel, so callers
    // that test for Yes or Ok treat it as a refusal.
    switch (QMessageBox::question(parent_, caption, WithLineBreaks(text), set, byDefault)) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    case QMessageBox::No:
        return PromptAnswer::No;
    default:
        return PromptAnswer::Cancel;
    }
}

void MessageBoxPrompt::Tell(const QString& text, const QString& caption, PromptIcon icon) {
    QMessageBox box(parent_);
    box.setWindowTitle(caption);
    box.setText(WithLineBreaks(text));
    // Error, Warning and Question have their own icons; every other PromptIcon value shows the
    // Information icon.
    box.setIcon(icon == PromptIcon::Error      ? QMessageBox::Critical
                : icon == PromptIcon::Warning  ? QMessageBox::Warning
                : icon == PromptIcon::Question ? QMessageBox::Question
                                               : QMessageBox::Information);
    // exec() is modal and returns only once the user has closed the box.
    box.exec();
}

// The menus are built before the pages, and the help label is added to the status bar with stretch
// 1 so that it takes the bar's free width. The dialog is given `groups_`, the same group list that
// SecurityEnabledClick and SetDomainGroup fill before it is shown.
TPageVaneSetupForm::TPageVaneSetupForm(EditorFolders folders, QString setupPath, QWidget* parent)
    : QMainWindow(parent), folders_(std::move(folders)), setupPath_(std::move(setupPath)) {
    setObjectName(QStringLiteral("PageVaneSetupForm"));
    setWindowTitle(QStringLiteral("PageVane Setup - ") + setupPath_);
    BuildMenus();
    pages_ = new QTabWidget(this);
    // The order of the tabs fixes the page indexes 0 to 4; RunEditorWindow's screenshot names and
    // its database step at index 4 rely on it.
    pages_->addTab(BuildScanningPage(), QStringLiteral("Scanning"));
    pages_->addTab(BuildBarcodePage(), QStringLiteral("Barcode"));
    pages_->addTab(BuildDirectoriesPage(), QStringLiteral("Directories"));
    pages_->addTab(BuildDocumentsPage(), QStringLiteral("Documents and Security"));
    pages_->addTab(BuildDatabasePage(), QStringLiteral("Database"));
    setCentralWidget(pages_);
    helpBar_ = new QLabel(this);
    helpBar_->setWordWrap(true);
    helpBar_->setObjectName(QStringLiteral("HelpBar"));
    statusBar()->addWidget(helpBar_, 1);
    // The group dialog is built once here and reused for every "Set Domain Group" choice.
    groupDialog_ = new TfrmSelectGroupDlg(groups_, this);
    resize(820, 600);
}

TPageVaneSetupForm::~TPageVaneSetupForm() = default;

void TPageVaneSetupForm::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // "New" and "Import Default settings" run the same slot, so both load the default setup lines.
    file->addAction(QStringLiteral("&New"), this, &TPageVaneSetupForm::ImportDefaultClick);
    // SaveClick returns whether the file was written; the menu action drops that result.
    file->addAction(QStringLiteral("&Save"), this, [this] { SaveClick(); });
    file->addAction(QStringLiteral("&Import"), this, &TPageVaneSetupForm::ImportClick);
    file->addAction(QStringLiteral("&Export"), this, &TPageVaneSetupForm::ExportClick);
    file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
    settings->addAction(QStringLiteral("&Reset to last saved settings"), this,
                        &TPageVaneSetupForm::ResetClick);
    settings->addAction(QStringLiteral("Import &PageVane settings"), this,
                        &TPageVaneSetupForm::ImportPageVaneClick);
    settings->addAction(QStringLiteral("Import &Default settings"), this,
                        &TPageVaneSetupForm::ImportDefaultClick);
}

// ShowModel calls this again on each load with the record's help text. Qt installs a given filter
// on an object only once, so repeat calls do not stack filters.
void TPageVaneSetupForm::SetHelp(QWidget* widget, const QString& help) {
    help_.insert(widget, help);
    widget->installEventFilter(this);
}

bool TPageVaneSetupForm::eventFilter(QObject* watched, QEvent* event) {
    // Only focus-in events of registered widgets change the help bar. The event is always passed
    // on, so the widget still receives its focus.
    if (event->type() == QEvent::FocusIn && help_.contains(watched)) helpBar_->setText(help_.value(watched));
    return QMainWindow::eventFilter(watched, event);
}

QWidget* TPageVaneSetupForm::BuildScanningPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    mode_ = new QComboBox(page);
    mode_->setObjectName(QStringLiteral("Mode"));
    SetHelp(mode_,
            QStringLiteral("SINGLE OPERATION: Scanning, Database and backup done on this machine. REMOTE "
                           "SCANNER: Scanning ONLY feeding images to an PageVane Scan Server. SCAN SERVER: "
                           "Single operation PLUS accepts images from Remote Scanners.  CD SERVER: Does CD "
                           "Backups and Database updates ONLY."));
    // While ShowModel fills the box, `showing_` stops this handler. Otherwise the model applies
    // the mode first. ShowRow7 then runs because row 7's visibility and the signing controls
    // depend on the mode. Changed finally reads every control and marks the setup changed.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (showing_) return;
        model_.SetMode(index);
        ShowRow7();
        Changed();
    });
    form->addRow(QStringLiteral("Operating Mode"), mode_);

    scannerId_ = new QLineEdit(page);
    scannerId_->setObjectName(QStringLiteral("ScannerId"));
    // The line edit accepts at most four characters, whatever the model later checks.
    scannerId_->setMaxLength(4);
    connect(scannerId_, &QLineEdit::textEdited, this, &TPageVaneSetupForm::Changed);
    form->addRow(QStringLiteral("Scanner ID"), scannerId_);

    // "800" is the starting text, the same default that SetupFormValues gives minimumPageHeight.
    minimumHeight_ = new QLineEdit(QStringLiteral("800"), page);
    minimumHeight_->setObjectName(QStringLiteral("MinimumPageHeight"));
    SetHelp(minimumHeight_,
            QStringLiteral("The Minimum image height(mm) of file size for images  coming off the "
                           "scanner.  This helps prevent Faulty Feeds being  accepted automatically"));
    connect(minimumHeight_, &QLineEdit::textEdited, this, &TPageVaneSetupForm::Changed);
    auto* height = new QHBoxLayout;
    height->addWidget(minimumHeight_);
    height->addWidget(new QLabel(QStringLiteral("(mm)"), page));
    form->addRow(QStringLiteral("Minimum Page Height"), height);

    // The validator takes 0 to 3 digits, so "" and "999" are accepted while "1000" or "5%" cannot
    // be typed. Both size edits share this one validator, which belongs to the page.
    const auto* threeDigits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), page);
    viewableSize_ = new QLineEdit(page);
    viewableSize_->setObjectName(QStringLiteral("ViewableSize"));
    viewableSize_->setValidator(threeDigits);
    SetHelp(viewableSize_,
            QStringLiteral("Set the size of the Images viewable by Vistrel in % of the scanned "
                           "image size.  50% is recommended."));
    backupSize_ = new QLineEdit(page);
    backupSize_->setObjectName(QStringLiteral("BackupSize"));
    backupSize_->setValidator(threeDigits);
    SetHelp(backupSize_, QStringLiteral(" Set the size of the Images to be Backed Up to CD (or other backup "
                                        "device).  This should be at least 50%."));
    // Leaving the field first copies every control into the model, so that LeaveViewableSize sees
    // the typed text. The model's value, which that call may have rewritten, is then put back into
    // the edit.
    connect(viewableSize_, &QLineEdit::editingFinished, this, [this] {
        ReadControls();
        model_.LeaveViewableSize();
        viewableSize_->setText(model_.Form().viewableSize);
    });
    connect(backupSize_, &QLineEdit::editingFinished, this, [this] {
        ReadControls();
        model_.LeaveBackupSize();
        backupSize_->setText(model_.Form().backupSize);
    });
    // The two size edits share the same suffix label; the row caption is chosen by which edit is
    // being added.
    for (QLineEdit* edit : {viewableSize_, backupSize_}) {
        auto* row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(new QLabel(QStringLiteral("% of Scanned Image"), page));
        form->addRow(edit == viewableSize_ ? QStringLiteral("Viewable Image Size")
                                           : QStringLiteral("Backup Image Size"),
                     row);
    }
    resolution_ = new QComboBox(page);
    resolution_->setObjectName(QStringLiteral("StorageResolution"));
    resolution_->setToolTip(QStringLiteral("Pixels Per inch to Store Images"));
    form->addRow(QStringLiteral("Storage Resolution"), resolution_);
    colourDepth_ = new QComboBox(page);
    colourDepth_->setObjectName(QStringLiteral("ColourDepth"));
    form->addRow(QStringLiteral("Maximum Colour Depth"), colourDepth_);
    // No change signal is connected here. The box's state reaches the model at the next
    // ReadControls, which runs on any other edit, on save or on export.
    showLis_ = new QCheckBox(QStringLiteral("Show LIS Counter"), page);
    form->addRow(showLis_);

    sign_ = new QCheckBox(QStringLiteral("Sign with (PKI) Certificate"), page);
    sign_->setObjectName(QStringLiteral("Sign"));
    form->addRow(sign_);
    signingGroup_ = new QGroupBox(QStringLiteral("Image Signing"), page);
    auto* signing = new QFormLayout(signingGroup_);
    certificateStore_ = new QComboBox(signingGroup_);
    // The store box is editable, so a store can be typed as well as picked. ShowStores puts the
    // stored value in its edit text.
    certificateStore_->setEditable(true);
    certificates_ = new QComboBox(signingGroup_);
    // Index 0 is a placeholder. CertificateChosen ignores it and maps index i to the (i-1)th
    // certificate of the chosen store.
    certificates_->addItem(QStringLiteral("Available Certificates"));
    commonName_ = new QLineEdit(signingGroup_);
    serialNumber_ = new QLineEdit(signingGroup_);
    email_ = new QLineEdit(signingGroup_);
    // The address is checked only when editing ends. A doubtful one gives a warning but the text
    // stays as typed.
    connect(email_, &QLineEdit::editingFinished, this, [this] {
        if (!IsPlausibleSigningEmail(email_->text()))
            prompt_->Tell(QString::fromLatin1(kEmailWarning), QString::fromLatin1(kEmailWarningCaption),
                          PromptIcon::Warning);
    });
    certificateStore_->setObjectName(QStringLiteral("CertificateStore"));
    certificates_->setObjectName(QStringLiteral("Certificates"));
    commonName_->setObjectName(QStringLiteral("CertificateCommonName"));
    serialNumber_->setObjectName(QStringLiteral("CertificateSerialNumber"));
    email_->setObjectName(QStringLiteral("CertificateEmail"));
    // `activated` is sent only for user choices, so ShowStores and StoreChosen can refill these
    // boxes without starting a lookup.
    connect(certificateStore_, &QComboBox::activated, this, &TPageVaneSetupForm::StoreChosen);
    connect(certificates_, &QComboBox::activated, this, &TPageVaneSetupForm::CertificateChosen);
    for (QLineEdit* edit : {commonName_, serialNumber_, email_})
        connect(edit, &QLineEdit::textEdited, this, &TPageVaneSetupForm::Changed);
    passphraseNote_ = new QLabel(signingGroup_);
    passphraseNote_->setObjectName(QStringLiteral("PassphraseNote"));
    passphraseNote_->setWordWrap(true);
    signing->addRow(QStringLiteral("Certificate Store"), certificateStore_);
    signing->addRow(QStringLiteral("Certificate"), certificates_);
    signing->addRow(QStringLiteral("Certificate Common Name"), commonName_);
    signing->addRow(QStringLiteral("Serial Number"), serialNumber_);
    signing->addRow(QStringLiteral("Signing Email Address"), email_);
    signing->addRow(passphraseNote_);
    form->addRow(signingGroup_);
    return page;
}

QWidget* TPageVaneSetupForm::BuildBarcodePage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto* digits = new QHBoxLayout;
    digitsMin_ = new QLineEdit(page);
    digitsMin_->setObjectName(QStringLiteral("DigitsMinimum"));
    digitsMax_ = new QLineEdit(page);
    digitsMax_->setObjectName(QStringLiteral("DigitsMaximum"));
    for (QLineEdit* edit : {digitsMin_, digitsMax_}) {
        SetHelp(edit, QStringLiteral(
                          "The number of digits in your barcodes.  In most cases you should set the range "
                          "to the same value (eg 7, 7)"));
        // Each digit edit first reads the controls, then lets the model update the digit marks
        // (red goes once both are positive and max >= min). The marks are repainted before Changed
        // reads the controls again and marks the setup changed.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            ReadControls();
            model_.DigitsEdited();
            ShowRed();
            Changed();
        });
    }
    digits->addWidget(new QLabel(QStringLiteral("# of Digits in barcode"), page));
    digits->addWidget(digitsMin_);
    digits->addWidget(digitsMax_);
    grid->addLayout(digits, 0, 0, 1, 2);

    QStringList formatItems;
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        formatItems << BarcodeFormatItem(i);
    formats_ = CheckList(formatItems, page);
    formats_->setObjectName(QStringLiteral("BarcodeFormats"));
    // A blank entry carries no option: all its flags are removed and its check state is cleared,
    // so no box is drawn and it cannot be chosen. ShowModel and ReadControls skip these rows.
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        if (formatItems[i].isEmpty()) {
            QListWidgetItem* blank = formats_->item(i);
            blank->setFlags(Qt::NoItemFlags);
            blank->setData(Qt::CheckStateRole, QVariant());
        }
    auto* formatsBox = new QGroupBox(QStringLiteral("Barcode Formats"), page);
    (new QVBoxLayout(formatsBox))->addWidget(formats_);
    grid->addWidget(formatsBox, 1, 0, 2, 1);

    auto* searchBox = new QGroupBox(QStringLiteral("Search Options"), page);
    auto* searchLayout = new QVBoxLayout(searchBox);
    auto* searchGroup = new QButtonGroup(this);
    const QStringList searchItems = SearchOptionItems();
    // The four radio buttons get ids 0 to 3, the same numbers `searchOption` uses. The button
    // group makes them exclusive, and an option of -1 leaves all four unchecked.
    for (int i = 0; i < 4; ++i) {
        searchOptions_[size_t(i)] = new QRadioButton(searchItems[i], searchBox);
        searchGroup->addButton(searchOptions_[size_t(i)], i);
        searchLayout->addWidget(searchOptions_[size_t(i)]);
    }
    // idClicked is sent only for clicks, so setChecked calls from ShowModel do not mark the setup
    // changed.
    connect(searchGroup, &QButtonGroup::idClicked, this, [this] { Changed(); });
    grid->addWidget(searchBox, 1, 1);

    QStringList otherItems;
    for (int i = 0; i < kOtherOptionCount; ++i)
        otherItems << OtherOptionItem(i);
    otherOptions_ = CheckList(otherItems, page);
    otherOptions_->setObjectName(QStringLiteral("OtherOptions"));
    SetHelp(otherOptions_, QStringLiteral("Choose your image decoding options."));
    auto* otherBox = new QGroupBox(QStringLiteral("Other Options"), page);
    (new QVBoxLayout(otherBox))->addWidget(otherOptions_);
    grid->addWidget(otherBox, 2, 1);
    // A tick in either list can change which barcode sizes apply (2-bar sizes against Code 128).
    // The controls are read first so that BarcodeSizeEnabled sees the new ticks.
    for (QListWidget* list : {formats_, otherOptions_})
        connect(list, &QListWidget::itemChanged, this, [this] {
            if (showing_) return;
            ReadControls();
            ShowBarcodeSizes();
        });

    QStringList sizeItems;
    for (int i = 0; i < kBarcodeSizeCount; ++i)
        sizeItems << BarcodeSizeName(i);
    sizes_ = CheckList(sizeItems, page);
    sizes_->setObjectName(QStringLiteral("BarcodeSizes"));
    auto* sizesBox = new QGroupBox(QStringLiteral("Search For barcode sizes"), page);
    (new QVBoxLayout(sizesBox))->addWidget(sizes_);
    grid->addWidget(sizesBox, 1, 2, 2, 1);

    auto* fields = new QFormLayout;
    entityValidation_ = new QLineEdit(page);
    allowedValidation_ = new QLineEdit(page);
    fields->addRow(QStringLiteral("Entity Barcode Validation"), entityValidation_);
    fields->addRow(QStringLiteral("Allowed Barcode Validation"), allowedValidation_);
    auto* every = new QHBoxLayout;
    scanLines_ = new QComboBox(page);
    scanLines_->setObjectName(QStringLiteral("ScanLines"));
    // A programmatic fill of the box is blocked by FillChoice and `showing_`; only a user change
    // marks the setup changed.
    connect(scanLines_, &QComboBox::currentIndexChanged, this, [this] {
        if (!showing_) Changed();
    });
    every->addWidget(new QLabel(QStringLiteral("Scan every"), page));
    every->addWidget(scanLines_);
    every->addWidget(new QLabel(QStringLiteral("line"), page));
    every->addStretch();
    fields->addRow(every);
    threshold_ = new QComboBox(page);
    threshold_->setObjectName(QStringLiteral("FalsePositiveThreshold"));
    connect(threshold_, &QComboBox::currentIndexChanged, this, [this] {
        if (!showing_) Changed();
    });
    fields->addRow(QStringLiteral("False Positive Threshold"), threshold_);
    friendlyName_ = new QLineEdit(page);
    fields->addRow(QStringLiteral("Friendly Entity Name"), friendlyName_);
    auto* exportConfig = new QPushButton(QStringLiteral("&Export Config"), page);
    connect(exportConfig, &QPushButton::clicked, this, &TPageVaneSetupForm::ExportConfigClick);
    fields->addRow(exportConfig);
    grid->addLayout(fields, 3, 0, 1, 3);
    return page;
}

QWidget* TPageVaneSetupForm::BuildDirectoriesPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    int line = 0;
    // Records 1 to 9 each take one grid line. Record 5 adds the image pattern line below it and
    // record 9 adds the fax mask line. Lines therefore run: records 1-5 on 0-4, pattern on 5,
    // records 6-9 on 6-9, mask on 10, and the stretch row on 11.
    for (int record = 1; record <= 9; ++record) {
        // `rows_` is indexed by the record number itself, 1 to 9.
        RowWidgets& row = rows_[size_t(record)];
        row.edit = new QLineEdit(page);
        row.edit->setObjectName(QStringLiteral("Directory%1").arg(record));
        connect(row.edit, &QLineEdit::textEdited, this, &TPageVaneSetupForm::Changed);
        row.pick = new QPushButton(QStringLiteral("..."), page);
        row.pick->setToolTip(QStringLiteral("Choose a folder"));
        connect(row.pick, &QPushButton::clicked, this, [this, record] { PickFolder(record); });
        // Record 7 gets a check box in the label column; ShowModel puts the row's label on that
        // box as its text.
        if (record == 7) {
            row.check = new QCheckBox(page);
            row.check->setObjectName(QStringLiteral("Row7Check"));
            // The controls are read before SetRow7Checked so that the model sees the folder
            // currently typed, which it keeps while the box is unchecked. ShowRow7 then shows the
            // folder text and enabled state the model gives back.
            connect(row.check, &QCheckBox::toggled, this, [this](bool on) {
                if (showing_) return;
                ReadControls();
                model_.SetRow7Checked(on);
                ShowRow7();
                Changed();
            });
            grid->addWidget(row.check, line, 0);
        } else {
            row.label = new QLabel(page);
            grid->addWidget(row.label, line, 0);
        }
        // The mask label and edit sit one line below record 9, since `line` has not yet moved on;
        // the extra increment further down reserves that line.
        if (record == 9) {
            // The fax file mask of record 8 takes the place of the obsolete record 9.
            maskLabel_ = new QLabel(QStringLiteral("Fax/Scan To File Extn"), page);
            mask_ = new QLineEdit(page);
            mask_->setObjectName(QStringLiteral("FaxMask"));
            connect(mask_, &QLineEdit::textEdited, this, &TPageVaneSetupForm::Changed);
            grid->addWidget(maskLabel_, line + 1, 0);
            grid->addWidget(mask_, line + 1, 1);
        }
        grid->addWidget(row.edit, line, 1);
        grid->addWidget(row.pick, line, 2);
        ++line;
        // The pattern line follows record 5's line, which `line` has just moved past.
        if (record == 5) {
            patternLabel_ = new QLabel(QStringLiteral("Image Pattern"), page);
            pattern_ = new QLineEdit(page);
            pattern_->setObjectName(QStringLiteral("ImagePattern"));
            connect(pattern_, &QLineEdit::textEdited, this, &TPageVaneSetupForm::Changed);
            grid->addWidget(patternLabel_, line, 0);
            grid->addWidget(pattern_, line, 1);
            ++line;
        }
        if (record == 9) ++line;
    }
    // The extra empty row takes all spare height, so the directory rows stay packed at the top.
    grid->setRowStretch(line, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* TPageVaneSetupForm::BuildDocumentsPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* security = new QGroupBox(QStringLiteral("Security Settings"), page);
    auto* securityLayout = new QHBoxLayout(security);
    securityEnabled_ = new QCheckBox(QStringLiteral("Enabled"), security);
    securityEnabled_->setObjectName(QStringLiteral("SecurityEnabled"));
    // `clicked` is sent only when the user toggles the box, so the setChecked in ShowModel never
    // starts the slow group lookup.
    connect(securityEnabled_, &QCheckBox::clicked, this, &TPageVaneSetupForm::SecurityEnabledClick);
    domainLabel_ = new QLabel(QStringLiteral("Domain"), security);
    domain_ = new QComboBox(security);
    domain_->setObjectName(QStringLiteral("Domain"));
    securityLayout->addWidget(securityEnabled_);
    securityLayout->addWidget(domainLabel_);
    securityLayout->addWidget(domain_, 1);
    layout->addWidget(security);

    auto* documents = new QGroupBox(QStringLiteral("Documents"), page);
    auto* documentsLayout = new QVBoxLayout(documents);
    // The grid starts with no rows and six columns; ShowModel sets the row count from the model's
    // documents.
    grid_ = new QTableWidget(0, 6, documents);
    grid_->setObjectName(QStringLiteral("DocumentsGrid"));
    QStringList headers;
    for (const char* header : kGridHeaders)
        headers << QString::fromLatin1(header);
    grid_->setHorizontalHeaderLabels(headers);
    // Widths are set for the first five columns only; the last one (Group) stretches to fill the
    // grid.
    const int widths[] = {76, 35, 37, 35, 318};
    for (int c = 0; c < 5; ++c)
        grid_->setColumnWidth(c, widths[c]);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, &TPageVaneSetupForm::GridMenu);
    // Any cell edit by the user goes through Changed, which rebuilds the model's whole document
    // list from the grid.
    connect(grid_, &QTableWidget::itemChanged, this, [this] {
        if (!showing_) Changed();
    });
    SetHelp(grid_, QStringLiteral(
                       "REFERENCE: Brief description. TAG: Added to file name. Height:(mm) of image in BMP "
                       "format. TZONE: Target  zone fraction.  ie 3 = Top 1/3rd, 14 = Top 1/14th. "
                       "DESCRIPTION: Longer description of the document."));
    documentsLayout->addWidget(grid_);
    layout->addWidget(documents, 1);
    return page;
}

QWidget* TPageVaneSetupForm::BuildDatabasePage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    connectButton_ = new QPushButton(QStringLiteral("Database Connection"), page);
    connectButton_->setObjectName(QStringLiteral("DatabaseConnection"));
    connect(connectButton_, &QPushButton::clicked, this, &TPageVaneSetupForm::ConnectionClick);
    // The box only shows state and cannot be clicked; ShowCheck sets its tick and text after each
    // database check.
    connectedBox_ = new QCheckBox(QStringLiteral("Not Connected"), page);
    connectedBox_->setEnabled(false);
    top->addWidget(connectButton_);
    settingsButton_ = new QPushButton(QStringLiteral("Connection Settings..."), page);
    settingsButton_->setObjectName(QStringLiteral("ConnectionSettings"));
    connect(settingsButton_, &QPushButton::clicked, this, &TPageVaneSetupForm::ConnectionSettingsClick);
    top->addWidget(settingsButton_);
    top->addWidget(connectedBox_);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(
        new QLabel(QStringLiteral("The connection is described by pagevane.udl in %1. A PostgreSQL "
                                  "password is never kept there: use PGPASSFILE (or ~/.pgpass).")
                       .arg(folders_.configurationDirectory),
                   page));

    tablesPanel_ = new QWidget(page);
    auto* panel = new QGridLayout(tablesPanel_);
    panel->addWidget(new QLabel(QString::fromLatin1(kDatabaseTablesHeading), tablesPanel_), 0, 0);
    tables_ = CheckList(DatabaseTableNames(), tablesPanel_);
    tables_->setObjectName(QStringLiteral("Tables"));
    // Setting the flags to enabled only removes the user-checkable flag, so the ticks shown are
    // exactly the tables ShowCheck found present.
    for (int i = 0; i < tables_->count(); ++i)
        tables_->item(i)->setFlags(Qt::ItemIsEnabled);
    panel->addWidget(tables_, 1, 0, 4, 1);
    runScripts_ = new QPushButton(QStringLiteral("Run Creation Scripts"), tablesPanel_);
    runScripts_->setObjectName(QStringLiteral("RunCreationScripts"));
    connect(runScripts_, &QPushButton::clicked, this, &TPageVaneSetupForm::RunCreationScriptsClick);
    customScript_ = new QPushButton(QStringLiteral("Custom Script"), tablesPanel_);
    connect(customScript_, &QPushButton::clicked, this, &TPageVaneSetupForm::CustomScriptClick);
    recommendation_ = new QLabel(tablesPanel_);
    recommendation_->setObjectName(QStringLiteral("Recommendation"));
    panel->addWidget(runScripts_, 1, 1);
    panel->addWidget(customScript_, 2, 1);
    panel->addWidget(recommendation_, 3, 1);
    progress_ = new QProgressBar(tablesPanel_);
    progress_->setVisible(false);
    panel->addWidget(progress_, 5, 0, 1, 2);
    report_ = new QPlainTextEdit(tablesPanel_);
    report_->setReadOnly(true);
    report_->setObjectName(QStringLiteral("DatabaseReport"));
    panel->addWidget(report_, 6, 0, 1, 2);
    // The table tools stay disabled until a check reports a connection; ShowCheck turns them on.
    tablesPanel_->setEnabled(false);
    layout->addWidget(tablesPanel_, 1);
    return page;
}

void TPageVaneSetupForm::LoadLines(const QStringList& lines) {
    // The model takes the lines and marks the setup unchanged before the controls are filled. The
    // reading's messages are shown afterwards, so the values read are already on screen behind
    // each box.
    const auto messages = model_.Apply(lines);
    ShowModel();
    for (const EditorMessage& message : messages)
        prompt_->Tell(message.text, message.caption, PromptIcon::Error);
}

void TPageVaneSetupForm::ShowModel() {
    // The flag is raised for the whole fill, so the change signals the fill causes do not mark the
    // setup changed or re-run field rules. It is lowered only at the end.
    showing_ = true;
    const SetupFormValues& f = model_.Form();
    FillChoice(mode_, f.mode);
    scannerId_->setText(f.scannerId);
    minimumHeight_->setText(f.minimumPageHeight);
    viewableSize_->setText(f.viewableSize);
    backupSize_->setText(f.backupSize);
    FillChoice(resolution_, f.storageResolution);
    FillChoice(colourDepth_, f.colourDepth);
    showLis_->setChecked(f.showLisCounter);
    sign_->setChecked(f.signWithCertificate);
    ShowStores();
    commonName_->setText(f.certificateCommonName);
    serialNumber_->setText(f.certificateSerialNumber);
    email_->setText(f.certificateEmail);

    digitsMin_->setText(f.digitsMinimum);
    digitsMax_->setText(f.digitsMaximum);
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        if (!BarcodeFormatItem(i).isEmpty()) SetChecked(formats_, i, f.barcodeFormats[size_t(i)]);
    for (int i = 0; i < 4; ++i)
        searchOptions_[size_t(i)]->setChecked(f.searchOption == i);
    for (int i = 0; i < kOtherOptionCount; ++i)
        SetChecked(otherOptions_, i, f.otherOptions[size_t(i)]);
    entityValidation_->setText(f.entityValidation);
    allowedValidation_->setText(f.allowedValidation);
    for (int i = 0; i < kBarcodeSizeCount; ++i)
        SetChecked(sizes_, i, f.barcodeSizes[size_t(i)]);
    FillChoice(scanLines_, f.scanLines);
    FillChoice(threshold_, f.falsePositiveThreshold);
    friendlyName_->setText(f.friendlyEntityName);

    for (const DirectoryRow& row : f.directories) {
        RowWidgets& w = rows_[size_t(row.record)];
        w.edit->setText(row.text);
        if (w.label) w.label->setText(row.label);
        if (w.check) {
            w.check->setText(row.label);
            w.check->setChecked(row.checked);
        }
        // Row 7 has a check box and no label, and every other row has a label and no check box, so
        // the null one is skipped. A row marked hidden (an obsolete record) has all its widgets
        // hidden. A row without help text keeps whatever help it already had.
        for (QWidget* widget : {static_cast<QWidget*>(w.label), static_cast<QWidget*>(w.check),
                                static_cast<QWidget*>(w.edit), static_cast<QWidget*>(w.pick)})
            if (widget) {
                if (!row.help.isEmpty()) SetHelp(widget, row.help);
                widget->setVisible(!row.hidden);
            }
        // Records 5 and 8 hold their folder and name part separately; the name part goes into the
        // image pattern and fax mask edits.
        if (row.record == 5) pattern_->setText(row.namePart);
        if (row.record == 8) mask_->setText(row.namePart);
    }
    // The help for a control comes from field 4 of its record's line in the working list; if
    // several lines carry the record, the last one wins. An empty field uses `fallback`, so the
    // records given {} get empty help.
    const auto recordHelp = [this](QWidget* widget, int record, const QString& fallback) {
        QString text;
        for (const QString& line : model_.WorkingList())
            if (SetupLineNumber(line) == record) text = SetupLineField(line, 4);
        SetHelp(widget, text.isEmpty() ? fallback : text);
    };
    recordHelp(
        scannerId_, 18,
        QStringLiteral("If you have multiple scanners, this information is used to locate files when a CD "
                       "needs to be rebuilt."));
    recordHelp(showLis_, 22, {});
    recordHelp(colourDepth_, 24, {});
    recordHelp(entityValidation_, 23, {});
    recordHelp(allowedValidation_, 31, {});

    securityEnabled_->setChecked(f.securityEnabled);
    domain_->clear();
    // The domain box holds only the domain read from the file, if any. SecurityEnabledClick
    // replaces it with the domain of the loaded groups.
    if (!f.securityDomain.isEmpty()) domain_->addItem(f.securityDomain);
    domainLabel_->setEnabled(f.securityEnabled);
    domain_->setEnabled(f.securityEnabled);

    // The grid is rebuilt from the model: one row per document and six fresh items per row, with
    // Description in column 4 and Group in column 5.
    grid_->setRowCount(int(f.documents.size()));
    for (int r = 0; r < int(f.documents.size()); ++r) {
        const DocumentTypeRow& d = f.documents[size_t(r)];
        const QString cells[] = {d.reference, d.tag, d.size, d.targetZone, d.description, d.groups};
        for (int c = 0; c < 6; ++c)
            grid_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // These run last because they depend on the values just shown. ShowRow7 needs the mode and row
    // 7, and ShowBarcodeSizes needs the format ticks. The certificate lookup sets the red marks
    // that ShowRed then paints.
    ShowRow7();
    ShowBarcodeSizes();
    LookUpStoredCertificate();
    ShowRed();
    showing_ = false;
}

void TPageVaneSetupForm::ShowStores() {
    // The stored store name is copied before the box is cleared, and signals are blocked so the
    // refill does not count as a user choice.
    const QString stored = model_.Form().certificateStore;
    const QSignalBlocker block(certificateStore_);
    certificateStore_->clear();
    certificateStore_->addItems(CertificateStoreChoices(folders_.configurationDirectory, stored));
    // The edit text is set to the stored value even when the choices do not include it, so the
    // store is shown as read.
    certificateStore_->setEditText(stored);
}

// The store's certificates: a key this program can open, more than a day left, once by subject.
void TPageVaneSetupForm::StoreChosen() {
    // The list is kept in `storeCertificates_` in the same order as the box entries after the
    // placeholder, which CertificateChosen relies on.
    storeCertificates_ = CertMgr1CertList(certificateStore_->currentText());
    certificates_->clear();
    certificates_->addItem(QStringLiteral("Available Certificates"));
    for (const TCertificateInfo& info : storeCertificates_)
        certificates_->addItem(info.subject);
}

void TPageVaneSetupForm::CertificateChosen(int index) {
    // Index 0 (the placeholder) and indexes past the list are ignored. With two certificates,
    // index 2 maps to entry 1, while index 3 would be rejected.
    if (index < 1 || size_t(index) > storeCertificates_.size()) return;
    const TCertificateInfo& info = storeCertificates_[size_t(index - 1)];
    commonName_->setText(info.commonName);
    serialNumber_->setText(info.serialNumber);
    email_->setText(info.email);
    passphraseNote_->setText(PassphraseNote(info.passphrase));
    // A certificate just taken from its store is present, so the missing mark is cleared before
    // the red fields are repainted.
    model_.SetCertificateMissing(false);
    Changed();
    ShowRed();
}

// A setup with signing on: the certificate it names is looked up in its store; the three
// fields turn red when it is not there (or its key cannot be opened, or it expires soon).
void TPageVaneSetupForm::LookUpStoredCertificate() {
    const SetupFormValues& f = model_.Form();
    passphraseNote_->clear();
    // With signing off, no lookup is made and any missing-certificate mark is removed.
    if (!f.signWithCertificate) {
        model_.SetCertificateMissing(false);
        return;
    }
    // A relative store name is resolved under "certs" in the configuration directory by plain
    // string joining. A directory of "/cfg/" and a store of "site.p12" give "/cfg/certs/site.p12".
    const QString store =
        QDir::isAbsolutePath(f.certificateStore)
            ? f.certificateStore
            : QDir(folders_.configurationDirectory + QStringLiteral("certs")).filePath(f.certificateStore);
    const auto found = FindStoredCertificate(CertMgr1CertList(store), f.certificateCommonName,
                                             f.certificateSerialNumber, f.certificateEmail);
    // The three certificate fields turn red when no certificate in the store matches the common
    // name, serial number and email together.
    model_.SetCertificateMissing(!found);
    if (found) passphraseNote_->setText(PassphraseNote(found->passphrase));
}

// Every control is copied into the model's form. Drop-down lists give only their index, since
// their entries stay as loaded. Row 7's check state and the security domain are not read here:
// SetRow7Checked sets the former, and ShowModel and SecurityEnabledClick set the latter.
void TPageVaneSetupForm::ReadControls() {
    SetupFormValues& f = model_.EditForm();
    f.mode.current = mode_->currentIndex();
    f.scannerId = scannerId_->text();
    f.minimumPageHeight = minimumHeight_->text();
    f.viewableSize = viewableSize_->text();
    f.backupSize = backupSize_->text();
    f.storageResolution.current = resolution_->currentIndex();
    f.colourDepth.current = colourDepth_->currentIndex();
    f.showLisCounter = showLis_->isChecked();
    f.signWithCertificate = sign_->isChecked();
    f.certificateStore = certificateStore_->currentText();
    f.certificateCommonName = commonName_->text();
    f.certificateSerialNumber = serialNumber_->text();
    f.certificateEmail = email_->text();
    f.digitsMinimum = digitsMin_->text();
    f.digitsMaximum = digitsMax_->text();
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        f.barcodeFormats[size_t(i)] = !BarcodeFormatItem(i).isEmpty() && IsChecked(formats_, i);
    // If no radio button is checked, the option stays -1.
    f.searchOption = -1;
    for (int i = 0; i < 4; ++i)
        if (searchOptions_[size_t(i)]->isChecked()) f.searchOption = i;
    for (int i = 0; i < kOtherOptionCount; ++i)
        f.otherOptions[size_t(i)] = IsChecked(otherOptions_, i);
    f.entityValidation = entityValidation_->text();
    f.allowedValidation = allowedValidation_->text();
    for (int i = 0; i < kBarcodeSizeCount; ++i)
        f.barcodeSizes[size_t(i)] = IsChecked(sizes_, i);
    f.scanLines.current = scanLines_->currentIndex();
    f.falsePositiveThreshold.current = threshold_->currentIndex();
    f.friendlyEntityName = friendlyName_->text();
    for (DirectoryRow& row : f.directories) {
        row.text = rows_[size_t(row.record)].edit->text();
        if (row.record == 5) row.namePart = pattern_->text();
        if (row.record == 8) row.namePart = mask_->text();
    }
    f.securityEnabled = securityEnabled_->isChecked();
    f.documents.clear();
    // The document list is rebuilt from scratch. A cell that has no item (a freshly added row)
    // reads as an empty string.
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const auto cell = [&](int c) { return grid_->item(r, c) ? grid_->item(r, c)->text() : QString(); };
        // Column 5 (Group) is passed before column 4 (Description) in the row's brace list.
        f.documents.push_back({cell(0), cell(1), cell(2), cell(3), cell(5), cell(4)});
    }
}

void TPageVaneSetupForm::Changed() {
    // Edits caused by ShowModel do not count as changes.
    if (showing_) return;
    ReadControls();
    model_.MarkChanged();
    // Item 3 of "Other Options" is copied back from the model after MarkChanged. The blocker keeps
    // that copy from firing itemChanged and re-entering the barcode-size handler.
    const QSignalBlocker block(otherOptions_);
    SetChecked(otherOptions_, 3, model_.Form().otherOptions[3]);
}

void TPageVaneSetupForm::ShowRed() {
    const QSet<QString>& red = model_.RedFields();
    // Every mapped widget is set on each call, so a field no longer in the model's red set goes
    // back to its normal colour.
    SetRed(minimumHeight_, red.contains(QString::fromLatin1(EditorField::MinimumPageHeight)));
    SetRed(digitsMin_, red.contains(QString::fromLatin1(EditorField::DigitsMinimum)));
    SetRed(digitsMax_, red.contains(QString::fromLatin1(EditorField::DigitsMaximum)));
    SetRed(scannerId_, red.contains(QString::fromLatin1(EditorField::ScannerId)));
    SetRed(viewableSize_, red.contains(QString::fromLatin1(EditorField::ViewableSize)));
    SetRed(backupSize_, red.contains(QString::fromLatin1(EditorField::BackupSize)));
    SetRed(commonName_, red.contains(QString::fromLatin1(EditorField::CertificateCommonName)));
    SetRed(serialNumber_, red.contains(QString::fromLatin1(EditorField::CertificateSerialNumber)));
    SetRed(email_, red.contains(QString::fromLatin1(EditorField::CertificateEmail)));
    for (int record = 1; record <= 9; ++record)
        SetRed(rows_[size_t(record)].edit, red.contains(EditorField::DirectoryRow(record)));
}

void TPageVaneSetupForm::ShowRow7() {
    const DirectoryRow* row = model_.Row(7);
    RowWidgets& w = rows_[7];
    // Row 7 is shown only when the model has the row, the row is not obsolete, and the current
    // mode allows it. Without the row, its widgets are hidden.
    const bool shown = row && !row->hidden && model_.Row7Shown();
    for (QWidget* widget :
         {static_cast<QWidget*>(w.check), static_cast<QWidget*>(w.edit), static_cast<QWidget*>(w.pick)})
        widget->setVisible(shown);
    if (row) {
        // The check state is set with signals blocked, so this refresh does not re-enter the
        // toggled handler and SetRow7Checked.
        const QSignalBlocker block(w.check);
        w.check->setChecked(row->checked);
        w.edit->setText(row->text);
        // While the box is unchecked, the folder and its picker are disabled; the model shows its
        // kept folder in the edit.
        w.edit->setEnabled(row->checked);
        w.pick->setEnabled(row->checked);
    }
    // Signing follows row 7's check box, so it is refreshed every time row 7 is.
    ShowSigning();
}

void TPageVaneSetupForm::ShowSigning() {
    const bool available = model_.SigningAvailable();
    sign_->setEnabled(available);
    signingGroup_->setEnabled(available);
}

void TPageVaneSetupForm::ShowBarcodeSizes() {
    // The earlier flag value is restored rather than cleared, so a call from inside ShowModel
    // leaves `showing_` raised for the rest of the fill.
    const bool wasShowing = showing_;
    showing_ = true;
    for (int i = 0; i < kBarcodeSizeCount; ++i) {
        QListWidgetItem* item = sizes_->item(i);
        const bool enabled = model_.BarcodeSizeEnabled(i);
        // Only the enabled flag changes; a tick on a disabled size stays, and ExportConfigTo
        // ignores it.
        item->setFlags(enabled ? (item->flags() | Qt::ItemIsEnabled) : (item->flags() & ~Qt::ItemIsEnabled));
    }
    showing_ = wasShowing;
}

bool TPageVaneSetupForm::AbandonChanges() {
    // An unchanged setup is abandoned without asking; otherwise only an OK answer lets the caller
    // go on.
    if (model_.Unchanged()) return true;
    return prompt_->Ask(
               QStringLiteral(
                   "You are about to abandon your changes.\nClick OK to abandon or Cancel to return"),
               QStringLiteral("Abandon changes?"), PromptButtons::OkCancel) == PromptAnswer::Ok;
}

void TPageVaneSetupForm::closeEvent(QCloseEvent* event) {
    // The window cannot close while a database job runs, or when the user declines to abandon
    // changes.
    if (databaseBusy_ || !AbandonChanges()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool TPageVaneSetupForm::SaveClick() {
    // The controls are read first, so edits without a change signal (such as the LIS counter box)
    // are saved too.
    ReadControls();
    // The writer gets the model, the prompt, a callback that stores a copy of the written text in
    // the database, and one that gives the group full control of a folder.
    SetupWriter writer(
        model_, *prompt_,
        [this](const QString& text) {
            const QString config = folders_.configurationDirectory;
            // The configuration directory is captured by value in a callable that returns it; the
            // program directory is passed with it.
            return StoreSetupCopyInDatabase({[config] { return config; }, folders_.programDirectory}, text);
        },
        [](const QString& folder) { return GrantGroupFullControl(folder); });
    const WriteOutcome outcome = writer.Save(folders_.configurationDirectory);
    // The controls and red marks are refreshed from the model whether or not the write succeeded.
    // The window's path moves to the written file only on success.
    ShowModel();
    if (outcome.written) setupPath_ = outcome.path;
    return outcome.written;
}

bool TPageVaneSetupForm::ExportTo(const QString& path) {
    ReadControls();
    SetupWriter writer(
        model_, *prompt_,
        [this](const QString& text) {
            const QString config = folders_.configurationDirectory;
            return StoreSetupCopyInDatabase({[config] { return config; }, folders_.programDirectory}, text);
        },
        [](const QString& folder) { return GrantGroupFullControl(folder); });
    // Unlike SaveClick, an export leaves `setupPath_` unchanged.
    const WriteOutcome outcome = writer.WriteTo(path);
    ShowModel();
    return outcome.written;
}

void TPageVaneSetupForm::ExportClick() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export"),
                                                      folders_.configurationDirectory, kSetupFilter);
    if (path.isEmpty()) return;
    // ".inf" is added unless the name already ends with it in any case: "site" becomes "site.inf",
    // while "SITE.INF" is kept.
    ExportTo(path.endsWith(QLatin1String(".inf"), Qt::CaseInsensitive) ? path
                                                                       : path + QStringLiteral(".inf"));
}

bool TPageVaneSetupForm::ExportConfigTo(const QString& path) {
    ReadControls();
    const SetupFormValues& f = model_.Form();
    // Only the minimum page height must be an integer. Without one, nothing is written and the
    // invalid-field message is shown.
    const auto height = ParseSetupInteger(f.minimumPageHeight.trimmed());
    if (!height) {
        prompt_->Tell(QString::fromLatin1(kInvalidFieldMessage), QString::fromLatin1(kInvalidFieldCaption),
                      PromptIcon::Error);
        return false;
    }
    TPageVaneConfiguration configuration;
    configuration.Scanning.MinimumPageHeight = std::int32_t(*height);
    TPageVaneBarcodeProfile& profile =
        configuration.BarcodeProfiles.Items(configuration.BarcodeProfiles.Add());
    // Digit bounds that are not integers fall back to 7 and 9. A minimum of "abc" exports as 7,
    // and a maximum of "" as 9.
    profile.DigitsRange.From = std::int32_t(ParseSetupInteger(f.digitsMinimum.trimmed()).value_or(7));
    profile.DigitsRange.To = std::int32_t(ParseSetupInteger(f.digitsMaximum.trimmed()).value_or(9));
    profile.ExtraBarcodeValidation = f.entityValidation;
    profile.OtherBarcodeValidation = f.allowedValidation;
    // The symbology flags are taken from the model's options word, the same one written to the
    // setup file, rather than from the format ticks directly.
    const OptionsWord o = model_.Options();
    TPageVaneBarcodeOptions& b = profile.Options;
    b.Codabar = o.codabar();
    b.CodabarCheckDigit = o.codabarCheckDigit();
    b.CodabarStartA = o.codabarStartA();
    b.CodabarStartB = o.codabarStartB();
    b.CodabarStartC = o.codabarStartC();
    b.CodabarStartD = o.codabarStartD();
    b.Code39 = o.code39();
    b.Code39CheckDigit = o.code39CheckDigit();
    b.Code2of5 = o.code25();
    b.Code2of5CheckDigit = o.code25CheckDigit();
    b.Code2of5DropLeadingZero = o.code25DropLeadingZero();
    b.Code128 = o.code128();
    // A search option of -1 (no button checked) exports as 0.
    profile.SearchOption = std::uint8_t(std::max(0, f.searchOption));
    TPageVaneBarcodeOtherOptions& other = profile.OtherOptions;
    other.PunctuationNotValid = f.otherOptions[0];
    other.DeskewLeavesRemnant = f.otherOptions[1];
    other.AutomaticallyInvert = f.otherOptions[2];
    other.StopAfterFirstBarcode = f.otherOptions[3];
    other.BackgroundIsWhite = f.otherOptions[4];
    other.DuplicateEntities = f.otherOptions[5];
    other.AliasEntities = f.otherOptions[6];
    other.AliasAllowed = f.otherOptions[7];
    other.DocumentDetection = f.otherOptions[8];
    for (int i = 0; i < kBarcodeSizeCount; ++i)
        profile.BarcodeStyles[size_t(i)] = f.barcodeSizes[size_t(i)] && model_.BarcodeSizeEnabled(i);
    const TPageVaneConfigurationResult saved = configuration.SaveToFile(path);
    if (!saved.ok) prompt_->Tell(saved.error, QString::fromLatin1(kSaveErrorCaption), PromptIcon::Error);
    return saved.ok;
}

void TPageVaneSetupForm::ExportConfigClick() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export Config"), folders_.configurationDirectory,
                                     QStringLiteral("PageVane Document Profile (*.stp)"));
    if (path.isEmpty()) return;
    // ".stp" is added unless the name already ends with it in any case, as with ".inf" exports.
    ExportConfigTo(path.endsWith(QLatin1String(".stp"), Qt::CaseInsensitive) ? path
                                                                             : path + QStringLiteral(".stp"));
}

void TPageVaneSetupForm::ImportClick() {
    // The abandon question comes before the file dialog, so cancelling it leaves the current edits
    // untouched.
    if (!AbandonChanges()) return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import"),
                                                      folders_.configurationDirectory, kSetupFilter);
    if (path.isEmpty()) return;
    const auto lines = ReadSetupLines(path);
    // An unreadable file loads as an empty list, which the model's reading reports as an empty
    // file.
    LoadLines(lines.value_or(QStringList{}));
}

void TPageVaneSetupForm::ResetClick() {
    if (!AbandonChanges()) return;
    // The model's own working list is applied again, dropping every control edit made since that
    // list was last set.
    LoadLines(model_.WorkingList());
}

void TPageVaneSetupForm::ImportPageVaneClick() {
    if (!AbandonChanges()) return;
    const QString path = SaveTarget(folders_.configurationDirectory);
    // The setup file the station uses (the save target in the configuration directory) is read. If
    // it is missing or empty, the error is shown and the current controls stay as they are.
    const auto lines = ReadSetupLines(path);
    if (!lines || lines->isEmpty()) {
        prompt_->Tell(QStringLiteral("The current PageVane Settings cannot be found."),
                      QStringLiteral("Error Importing PageVane Settings"), PromptIcon::Error);
        return;
    }
    LoadLines(*lines);
}

void TPageVaneSetupForm::ImportDefaultClick() {
    if (!AbandonChanges()) return;
    // The default lines are built for the configuration directory, so the default folders point
    // there.
    LoadLines(DefaultSetupLines(folders_.configurationDirectory));
}

void TPageVaneSetupForm::PickFolder(int record) {
    QLineEdit* edit = rows_[size_t(record)].edit;
    // The dialog starts at the row's current folder. Cancelling gives an empty string, which
    // changes nothing.
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a folder"), edit->text());
    if (folder.isEmpty()) return;
    // A trailing "/" is added when missing, so "/data/images" is stored as "/data/images/".
    edit->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    Changed();
}

QStringList TPageVaneSetupForm::LoadGroups() {
    // NSS enumeration can take long on a domain: it runs on a worker while the window waits.
    QStringList entries;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The source is copied so that the worker does not read the window's member.
    const GroupSource source = groupSource_;
    // `entries` is captured by reference, and the function does not return before the thread has
    // ended, so the reference outlives the worker.
    QThread* worker = QThread::create([&entries, source] { entries = LoadDomainGroups(source); });
    QEventLoop wait;
    // The worker object lives on the window's thread, so `finished` is delivered through the event
    // loop. `quit` therefore cannot arrive before `exec` has started.
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    // The local loop keeps the window painting while ignoring clicks and keys until the lookup
    // ends.
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    // wait() makes sure the thread has fully stopped before the QThread is deleted.
    worker->wait();
    delete worker;
    QApplication::restoreOverrideCursor();
    return entries;
}

void TPageVaneSetupForm::SecurityEnabledClick() {
    // Groups are loaded once, on the first toggle; later toggles reuse the filled list.
    if (!groups_.Filled()) groups_.Fill(LoadGroups());
    const QString domain = DomainOfGroups(groups_.Entries());
    const bool on = securityEnabled_->isChecked();
    // The domain box is replaced only when the groups name a domain; otherwise it keeps the domain
    // read from the file.
    if (!domain.isEmpty()) {
        domain_->clear();
        domain_->addItem(domain);
    }
    // The domain controls are enabled only with security on and at least one group found.
    domainLabel_->setEnabled(on && !groups_.Entries().isEmpty());
    domain_->setEnabled(on && !groups_.Entries().isEmpty());
    Changed();
}

void TPageVaneSetupForm::GridMenu(const QPoint& at) {
    const QModelIndex index = grid_->indexAt(at);
    // A click outside any row gives -1, which disables Delete and Set Domain Group.
    const int row = index.isValid() ? index.row() : -1;
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("&Add"));
    const QString reference = row >= 0 && grid_->item(row, 0) ? grid_->item(row, 0)->text() : QString();
    QAction* remove = menu.addAction(QStringLiteral("&Delete ") + reference);
    remove->setEnabled(row >= 0);
    QAction* group = menu.addAction(QStringLiteral("Set D&omain Group"));
    // A domain group can be set only while security is enabled.
    group->setEnabled(row >= 0 && securityEnabled_->isChecked());
    QAction* chosen = menu.exec(grid_->viewport()->mapToGlobal(at));
    if (chosen == add) {
        // The new row is appended at the end with no items; ReadControls reads its cells as empty
        // strings.
        grid_->insertRow(grid_->rowCount());
        Changed();
    } else if (chosen == remove) {
        // The "\n\r" in this text becomes one line break through WithLineBreaks.
        if (prompt_->Ask(
                QStringLiteral("You are about to remove a Document definition.\n\rAre you sure you want to "
                               "delete ") +
                    reference + QStringLiteral("?\n"),
                QStringLiteral("Deleting Document Definition"), PromptButtons::YesNo) == PromptAnswer::Yes) {
            grid_->removeRow(row);
            Changed();
        }
    } else if (chosen == group) {
        SetDomainGroup(row);
    }
}

void TPageVaneSetupForm::SetDomainGroup(int row) {
    // The group list is filled on first use, as in SecurityEnabledClick, so the dialog has entries
    // to show.
    if (!groups_.Filled()) groups_.Fill(LoadGroups());
    groupDialog_->ShowSelection();
    if (groupDialog_->exec() != QDialog::Accepted) return;
    QString result = groups_.Result();
    // The dialog's result has one group per line; the lines are joined with ";", so "A\r\nB" is
    // stored as "A;B".
    result.replace(QStringLiteral("\r\n"), QStringLiteral(";"));
    // Setting a new item does not go through the grid's itemChanged handler here, so Changed is
    // called explicitly.
    grid_->setItem(row, kGroupColumn, new QTableWidgetItem(result));
    Changed();
}

std::optional<DataLinkDescription> TPageVaneSetupForm::DataLink(QString* error) {
    const DataLinkLocation location =
        LocateDataLinkFile(folders_.configurationDirectory, folders_.programDirectory);
    if (!location.exists) {
        // No data link anywhere: one for a SQLite file in the configuration directory, never
        // over an existing file. The file itself is made only by the creation scripts.
        DataLinkDescription link;
        link.kind = DatabaseKind::SQLite;
        link.database = QStringLiteral("pagevane.db");
        QFile file(location.path);
        // NewOnly makes the open fail if the file exists, so an existing data link is never
        // overwritten. A failed open or write returns the path and Qt's error text.
        if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly) || file.write(DataLinkText(link)) < 0) {
            *error = QStringLiteral("%1: %2").arg(location.path, file.errorString());
            return std::nullopt;
        }
        file.close();
        // The administrator completes it in the connection dialog (shown without blocking).
        QTimer::singleShot(0, this, &TPageVaneSetupForm::ConnectionSettingsClick);
    }
    // The link is always read back from the file, including one written a moment ago, so the
    // caller gets what the file holds.
    const DataLinkReadResult read = ReadDataLink(location.path);
    if (!read.ok) {
        *error = read.error;
        return std::nullopt;
    }
    return read.link;
}

void TPageVaneSetupForm::ShowCheck(const DatabaseCheck& check) {
    // The last check is kept, and `connected_` decides whether the next ConnectionClick closes or
    // connects.
    lastCheck_ = check;
    connected_ = check.connected;
    connectedBox_->setChecked(check.connected);
    connectedBox_->setText(QString::fromLatin1(check.connected ? kConnectedText : kNotConnectedText));
    // The table tools are usable only while connected.
    tablesPanel_->setEnabled(check.connected);
    for (int i = 0; i < tables_->count(); ++i) {
        bool present = false;
        // Table names are matched regardless of case. If a name appears more than once, the last
        // entry decides; a name not listed at all shows as absent.
        for (const TableState& table : check.tables)
            if (table.name.compare(tables_->item(i)->text(), Qt::CaseInsensitive) == 0)
                present = table.present;
        SetChecked(tables_, i, present);
    }
    // Scripts can be run when creation is offered or when some table is missing.
    runScripts_->setEnabled(check.OfferCreation() || !check.Complete());
    customScript_->setEnabled(check.OfferCustomScript());
    recommendation_->setText(check.OfferCreation() ? QString::fromLatin1(kRecommendationText) : QString());
    recommendation_->setVisible(check.OfferCreation());
    // Reports are appended, so the text box keeps a running log of every check.
    report_->appendPlainText(check.Report());
}

void TPageVaneSetupForm::RunDatabaseJob(std::function<QString(DatabasePage&, DatabaseCheck&)> job) {
    QString error;
    const auto link = DataLink(&error);
    // Without a link or a Qt driver, no worker starts. The failure is shown through a check that
    // carries only its error text, and the busy flag is never raised.
    if (!link) {
        DatabaseCheck none;
        none.error = error;
        ShowCheck(none);
        return;
    }
    if (!SqlClientInstalled(SqlDialect::For(link->kind).QtDriver())) {
        DatabaseCheck none;
        none.error = QStringLiteral("The Qt Sql driver %1 is not installed")
                         .arg(SqlDialect::For(link->kind).QtDriver());
        ShowCheck(none);
        return;
    }
    // The busy flag stops the window from closing. The buttons stay disabled until ShowCheck and
    // the completion callback enable them again.
    databaseBusy_ = true;
    connectButton_->setEnabled(false);
    runScripts_->setEnabled(false);
    customScript_->setEnabled(false);
    QPointer<TPageVaneSetupForm> self(this);
    // The worker gets its own copy of the link and builds its own DatabasePage, whose connection
    // is closed before the result is posted back.
    QThread* worker = QThread::create([self, job, link = *link] {
        // The worker's own connection: a Qt Sql connection never crosses threads.
        DatabasePage page(link);
        DatabaseCheck check;
        const QString failure = job(page, check);
        page.Close();
        // The result is queued to the application object, so it runs on the window's thread. The
        // QPointer turns it into a no-op if the window has been destroyed in the meantime.
        QMetaObject::invokeMethod(
            qApp,
            [self, check, failure] {
                if (!self) return;
                self->databaseBusy_ = false;
                self->connectButton_->setEnabled(true);
                self->progress_->setVisible(false);
                self->ShowCheck(check);
                // Only a non-empty failure text from the job produces an error box.
                if (!failure.isEmpty())
                    self->prompt_->Tell(failure, QString::fromLatin1(kCreateScriptFailureCaption),
                                        PromptIcon::Error);
                // The signal tells waiters (the screenshot loop) that the job, and its display,
                // are over.
                emit self->DatabaseJobDone();
            },
            Qt::QueuedConnection);
    });
    // The thread deletes itself once it has finished, so nothing else has to keep it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TPageVaneSetupForm::ConnectionSettingsClick() {
    const DataLinkLocation location =
        LocateDataLinkFile(folders_.configurationDirectory, folders_.programDirectory);
    DataLinkDescription link;
    // With no readable data link, the dialog starts with SQLite and "pagevane.db"; a link read
    // from the file replaces these defaults completely.
    link.database = QStringLiteral("pagevane.db");
    if (location.exists)
        if (const DataLinkReadResult read = ReadDataLink(location.path); read.ok) link = read.link;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("ConnectionDialog"));
    dialog->setWindowTitle(QStringLiteral("Database Connection"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(dialog);
    auto* driver = new QComboBox(dialog);
    driver->addItems({QStringLiteral("SQLite"), QStringLiteral("PostgreSQL")});
    driver->setCurrentIndex(link.kind == DatabaseKind::PostgreSQL ? 1 : 0);
    auto* host = new QLineEdit(link.host, dialog);
    auto* port = new QSpinBox(dialog);
    port->setRange(0, 65535);
    // A port of 0 is shown as "default".
    port->setSpecialValueText(QStringLiteral("default"));
    port->setValue(link.port);
    auto* database = new QLineEdit(link.database, dialog);
    auto* user = new QLineEdit(link.user, dialog);
    auto* timeout = new QSpinBox(dialog);
    timeout->setRange(0, 3600000);
    timeout->setSuffix(QStringLiteral(" ms"));
    timeout->setValue(link.lockTimeoutMs);
    form->addRow(QStringLiteral("Driver"), driver);
    form->addRow(QStringLiteral("Host"), host);
    form->addRow(QStringLiteral("Port"), port);
    form->addRow(QStringLiteral("Database (SQLite: the file)"), database);
    form->addRow(QStringLiteral("User"), user);
    form->addRow(QStringLiteral("Lock timeout"), timeout);
    auto* note =
        new QLabel(QStringLiteral("No password is kept in %1: PostgreSQL reads it from the file named by "
                                  "PGPASSFILE (default ~/.pgpass, readable by its owner only) or logs in as "
                                  "the operating system user.")
                       .arg(location.path),
                   dialog);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    const QString path = location.path;
    // The values are captured by copy together with the widget pointers, which stay valid while
    // the dialog is open. If saving fails, the error is shown and the dialog stays open for
    // correction.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
        DataLinkDescription edited;
        edited.kind = driver->currentIndex() == 1 ? DatabaseKind::PostgreSQL : DatabaseKind::SQLite;
        edited.host = host->text();
        edited.port = port->value();
        edited.database = database->text();
        edited.user = user->text();
        edited.lockTimeoutMs = timeout->value();
        if (const QString error = SaveDataLink(path, edited); !error.isEmpty()) {
            prompt_->Tell(error, QStringLiteral("Database Connection"), PromptIcon::Error);
            return;
        }
        dialog->accept();
    });
    // open() returns at once and shows the dialog window-modal; WA_DeleteOnClose frees it when it
    // closes.
    dialog->open();
}

void TPageVaneSetupForm::ConnectionClick() {
    // When already connected, this button makes no database call: it shows a check carrying only
    // the error "closed" and signals the end of the job at once.
    if (connected_) {
        DatabaseCheck closed;
        closed.error = QStringLiteral("closed");
        ShowCheck(closed);
        emit DatabaseJobDone();
        return;
    }
    // Otherwise the worker runs only the connection check and reports no failure text.
    RunDatabaseJob([](DatabasePage& page, DatabaseCheck& check) {
        check = page.Check();
        return QString();
    });
}

void TPageVaneSetupForm::RunCreationScriptsClick() {
    progress_->setVisible(true);
    // A 0 to 0 range shows a busy bar until the first progress report sets the real range.
    progress_->setRange(0, 0);
    // QPointers are used because progress and report updates are queued and may arrive after the
    // widgets are gone.
    QPointer<QProgressBar> bar(progress_);
    QPointer<QPlainTextEdit> report(report_);
    // The worker calls this when a database is missing. The blocking queued call runs the question
    // on the window's thread and holds the worker until it is answered, which is also why `yes`
    // can be captured by reference. On the window's own thread this call would wait on itself.
    const auto confirm = [this](const QString& name) {
        // Asked on the window's thread while the worker waits for the answer.
        bool yes = false;
        QMetaObject::invokeMethod(
            this,
            [this, name, &yes] {
                yes = prompt_->Ask(
                          QStringLiteral("The database %1 does not exist.\r\nDo you want to create it?")
                              .arg(name),
                          QStringLiteral("Database Connection"), PromptButtons::YesNo) == PromptAnswer::Yes;
            },
            Qt::BlockingQueuedConnection);
        return yes;
    };
    RunDatabaseJob([bar, report, confirm](DatabasePage& page, DatabaseCheck& check) {
        const ScriptRunOutcome run = page.RunCreationScripts(
            [bar](const CreationProgress& p) {
                QMetaObject::invokeMethod(qApp, [bar, p] {
                    if (!bar) return;
                    // The range follows each report. With file "a.sql", file 2 of 3, at statement
                    // 5 of 40, the bar reads "a.sql (2 of 3): 5 of 40"; %v and %m are filled in by
                    // QProgressBar itself.
                    bar->setRange(0, p.statementCount);
                    bar->setValue(p.statement);
                    bar->setFormat(QStringLiteral("%1 (%2 of %3): %v of %m")
                                       .arg(p.file)
                                       .arg(p.fileNumber)
                                       .arg(p.fileCount));
                });
            },
            confirm);
        // The script report is appended on the window's thread. A new check follows, so the table
        // ticks show what the scripts created.
        const QString text = run.Report();
        QMetaObject::invokeMethod(qApp, [report, text] {
            if (report) report->appendPlainText(text);
        });
        check = page.Check();
        // A failed run returns its error, which the completion path shows as a script-failure box.
        return run.ok ? QString() : run.error;
    });
}

void TPageVaneSetupForm::CustomScriptClick() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Custom Script"), folders_.configurationDirectory,
                                     QStringLiteral("SQL Script (*.sql)"));
    if (path.isEmpty()) return;
    QPointer<TPageVaneSetupForm> self(this);
    // The result box is posted separately, and the job returns no failure text, so RunDatabaseJob
    // shows no second error box.
    RunDatabaseJob([self, path](DatabasePage& page, DatabaseCheck& check) {
        const ScriptResult result = page.RunCustomScript(path);
        check = page.Check();
        QMetaObject::invokeMethod(qApp, [self, result] {
            if (!self) return;
            if (result.ok)
                self->prompt_->Tell(QString::fromLatin1(kScriptExecutedMessage),
                                    QString::fromLatin1(kScriptExecutedCaption), PromptIcon::Information);
            else
                self->prompt_->Tell(result.error, QString::fromLatin1(kScriptFailureCaption),
                                    PromptIcon::Error);
        });
        return QString();
    });
}

int RunEditorWindow(int argc, char** argv, const QString& file, const QString& screenshotFolder) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PagevaneCFG"));

    EditorFolders folders{ConfigurationDirectory(), ProgramDirectory()};
    MessageBoxPrompt startupBoxes(nullptr);
    // Without a usable configuration directory, the program stops with exit code 2 after showing
    // the error.
    if (const QString error = EnsureConfigurationDirectory(folders.configurationDirectory);
        !error.isEmpty()) {
        startupBoxes.Tell(error, QStringLiteral("PagevaneCFG"), PromptIcon::Error);
        return 2;
    }
    // The SQL client check: the data link's driver, when there is a data link.
    const DataLinkLocation location =
        LocateDataLinkFile(folders.configurationDirectory, folders.programDirectory);
    // The driver check is made only when a readable data link exists; its warning is skipped in
    // screenshot mode so that no box stops the run.
    if (location.exists)
        if (const DataLinkReadResult read = ReadDataLink(location.path); read.ok) {
            const QString driver = SqlDialect::For(read.link.kind).QtDriver();
            if (!SqlClientInstalled(driver) && screenshotFolder.isEmpty())
                startupBoxes.Tell(SqlClientWarning(driver), QStringLiteral("PagevaneCFG"),
                                  PromptIcon::Warning);
        }
    const QString config = folders.configurationDirectory;
    // The setup file is chosen from the argument and the two folders. The callback can fetch a
    // stored copy of the setup from the database into `path`.
    const StartupFile chosen =
        ChooseSetupFile(file, folders.configurationDirectory, folders.programDirectory,
                        [&](const QString& path, QString* error) {
                            return FetchSetupCopyFromDatabase(
                                {[config] { return config; }, folders.programDirectory}, path, error);
                        });
    const StartupLines start = LoadStartupLines(chosen.path, folders.configurationDirectory);

    TPageVaneSetupForm form(folders, chosen.path);
    // The lines are loaded before the window is shown, so reading messages appear over a filled
    // window.
    form.LoadLines(start.lines);
    form.show();
    if (!screenshotFolder.isEmpty()) {
        QDir().mkpath(screenshotFolder);
        // The names follow the tab order set in the constructor; the files are named like
        // "PageVaneCfg-1-scanning.png".
        const char* names[] = {"scanning", "barcode", "directories", "documents", "database"};
        for (int i = 0; i < form.Pages()->count(); ++i) {
            form.Pages()->setCurrentIndex(i);
            if (i == 4) {
                QEventLoop wait;
                QObject::connect(&form, &TPageVaneSetupForm::DatabaseJobDone, &wait, &QEventLoop::quit);
                form.ConnectionClick();
                // The wait is entered only while a worker runs. The paths that finish at once
                // either emit the signal before the wait starts or never emit it, and waiting on
                // them would never end.
                if (form.DatabaseBusy()) wait.exec();
            }
            // Pending events are processed so the newly current page is laid out and painted
            // before it is grabbed.
            QApplication::processEvents();
            form.grab().save(QDir(screenshotFolder)
                                 .filePath(QStringLiteral("PageVaneCfg-%1-%2.png")
                                               .arg(i + 1)
                                               .arg(QString::fromLatin1(names[i]))));
        }
        // Screenshot mode ends here without entering the application's event loop.
        return 0;
    }
    return app.exec();
}

} // namespace pv
