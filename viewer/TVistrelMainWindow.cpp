/*
 * The main toolbar window. Its search field and its Show and Hide actions drive ViewerCommands,
 * and three tabs manage the search paths, show the server help with link copying, and hold the
 * client link fields. An open client link listens on the session D-Bus for PropertiesChanged from
 * the object named by service and topic, and passes the named item's new value to commands_.Poke.
 * Paths and link fields are loaded in the constructor and written through settings_ after each
 * add, delete or paste. Position, toolbar mode, tab and tray state go to the per-user settings,
 * but only once RestoreMainState has run.
 */
#include "TVistrelMainWindow.h"

#include "ViewerBus.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pv {

namespace {

// Stored values of exToolbarMode. Only 6 counts as shrunk, so a missing key (defaulting to 5) or
// any other number gives the full toolbar.
constexpr int kToolbarFull = 5;
constexpr int kToolbarShrunk = 6;

// Appends '/' only when it is missing: "/img" becomes "/img/", "/img/" stays as it is, and an
// empty folder becomes "/".
QString WithSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

// Joins the four fields with '|' in the order app, service, topic, item, which is the order
// ParseLinkText reads back.
QString LinkText(const DdeClientFields& f) {
    return QStringList{f.app, f.service, f.topic, f.item}.join(QLatin1Char('|'));
}

// Needs exactly four parts after the whole text is trimmed, and each part is trimmed again.
// "a|b|c" is refused, and so is any field that itself contains '|'.
std::optional<DdeClientFields> ParseLinkText(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('|'));
    if (parts.size() != 4) return std::nullopt;
    return DdeClientFields{parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed(), parts[3].trimmed()};
}

// Shown read-only on the server tab. The bus name and object paths in it are the ones copyLink
// puts on the clipboard.
QString DdeServerHelpText() {
    return QStringLiteral(
        " -- == DDE SERVER HELP == --\n"
        "SERVICE: VISTRELEX \n"
        "  (session bus name com.tolvek.VistrelEX)\n"
        "TOPIC: VISTRELVIEWER\n"
        "  (object /VISTRELVIEWER, interface com.tolvek.VistrelEX.VISTRELVIEWER)\n"
        "ITEMS:\n"
        "  SEARCHFIELD  the search field; read, write (poke) or follow it (PropertiesChanged)\n"
        "  IMAGEIDS     the files found, each followed by \",\"; read or follow it\n"
        "MACROS (method Execute, one a line):\n"
        "  SEARCH reference    show the images of a reference\n"
        "  SHOW n|caption      show the n-th image (from 0) or the one of that caption\n"
        "  RESET  LIST  HIDE\n"
        "  VIEWORDER n         0 date, 1 newest first, 2 A-Z, 3 Z-A, 4 file type\n"
        "AUTOMATION: object /VistrelViewer, interface com.tolvek.VistrelEX.IVistrelViewer:\n"
        "  Search(v) Show(v) Reset() List() Hide(); properties ImageIDs, SearchField\n"
        "EXAMPLE:\n"
        "  gdbus call --session --dest com.tolvek.VistrelEX --object-path /VistrelViewer \\\n"
        "    --method com.tolvek.VistrelEX.IVistrelViewer.Search \"<'1234567'>\"\n");
}

// The tabs are built before LoadSettings because their line edits receive the loaded folder and
// pattern. The window also starts with the stays-on-top flag set.
TVistrelMainWindow::TVistrelMainWindow(RequestImageList& list, ViewerCommands& commands,
                                       ViewerSettingsFile settings, QWidget* parent)
    : QMainWindow(parent), list_(list), commands_(commands), settings_(std::move(settings)) {
    setWindowTitle(QStringLiteral("VistrelEX"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    toolbar_ = addToolBar(QStringLiteral("Vistrel"));
    toolbar_->setMovable(false);
    caption_ = new QLabel(QStringLiteral("  VISTREL Imaging System"));
    toolbar_->addWidget(caption_);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(QStringLiteral("Request"));
    search_->setMinimumWidth(160);
    toolbar_->addWidget(search_);
    QAction* show = toolbar_->addAction(QStringLiteral("Show Images"));
    QAction* hide = toolbar_->addAction(QStringLiteral("Hide Images"));
    QAction* shrink = toolbar_->addAction(QStringLiteral("Shrink/Restore"));
    shrink->setToolTip(QStringLiteral("Shrink and Restore Toolbar View"));
    linkButton_ = new QToolButton;
    linkButton_->setToolTip(QStringLiteral("Shows DDE Client Link status"));
    toolbar_->addWidget(linkButton_);
    // Must come after linkButton_ exists, because SetLinkState sets the button's icon and text.
    SetLinkState(kLinkClosed);

    // Hiding first resets the commands and then hides, so hidden images do not stay listed.
    connect(show, &QAction::triggered, &commands_, [this] { commands_.ShowImages(); });
    connect(hide, &QAction::triggered, &commands_, [this] {
        commands_.Reset();
        commands_.Hide();
    });
    connect(shrink, &QAction::triggered, this, [this] { SetShrunk(!shrunk_); });
    toolbarMenu_ = new QMenu(this);
    connect(toolbarMenu_->addAction(QStringLiteral("&Shrink/Restore")), &QAction::triggered, this,
            [this] { SetShrunk(!shrunk_); });
    toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { toolbarMenu_->popup(toolbar_->mapToGlobal(at)); });
    // The window is dragged by its toolbar or the caption on it (the shrunk toolbar has no frame).
    toolbar_->installEventFilter(this);
    caption_->installEventFilter(this);
    // Every link error and refusal goes through message_, which shows a warning box titled with
    // the window title.
    message_ = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(linkButton_, &QToolButton::clicked, this, &TVistrelMainWindow::ToggleLink);
    // textEdited fires only on user edits, not on setText, so the echo from SearchFieldChanged
    // below never loops back into SetSearchField. Typing also clears the red highlight.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        SetRed(false);
        commands_.SetSearchField(text);
    });
    // Return in a blank or space-only field does nothing.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (!search_->text().trimmed().isEmpty()) commands_.ShowImages();
    });
    // Comparing first leaves an identical text alone instead of rewriting it.
    connect(&commands_, &ViewerCommands::SearchFieldChanged, search_, [this](const QString& text) {
        if (search_->text() != text) search_->setText(text);
    });
    connect(&commands_, &ViewerCommands::SearchFieldRedChanged, this, &TVistrelMainWindow::SetRed);
    // Runs before each show. If no path was ever added but a folder is typed, that folder is added
    // once with an empty pattern argument. pathAdded_ stops it from being added again.
    commands_.SetBeforeShow([this] {
        if (!pathAdded_ && !folder_->text().trimmed().isEmpty()) {
            fields_.folder = folder_->text();
            fields_.pattern = pattern_->text();
            AddPath(list_.Paths(), fields_, fields_.folder, {});
            pathAdded_ = true;
            RefreshPathList();
        }
    });

    tabs_ = new QTabWidget;
    tabs_->addTab(BuildSearchPathsPage(), QStringLiteral("Search Paths"));
    tabs_->addTab(BuildServerPage(), QStringLiteral("DDE Server"));
    tabs_->addTab(BuildClientPage(), QStringLiteral("DDE Client"));
    setCentralWidget(tabs_);
    // Each tab change is stored at once; SaveMainState ignores it until restored_ is set.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { SaveMainState(); });

    // LoadSettings fills the path list and fields_, and the widgets are then set from fields_.
    settings_.LoadSettings(list_.Paths(), fields_);
    folder_->setText(fields_.folder);
    pattern_->setText(fields_.pattern);
    RefreshPathList();
    adjustSize();
    // Taken after adjustSize; SetShrunk(false) resizes back to this size.
    fullSize_ = size();
}

TVistrelMainWindow::~TVistrelMainWindow() = default;

QWidget* TVistrelMainWindow::BuildSearchPathsPage() {
    auto* page = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("Manage Paths"));
    auto* form = new QFormLayout(group);
    folder_ = new QLineEdit;
    auto* browse = new QPushButton(QStringLiteral(".."));
    browse->setMaximumWidth(30);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral(" Search Folder"), folderRow);
    pattern_ = new QLineEdit(kDefaultSubdirectoryPattern);
    form->addRow(QStringLiteral("Subdirectory Pattern"), pattern_);
    auto* add = new QPushButton(QStringLiteral("Add"));
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    form->addRow(buttons);
    paths_ = new QComboBox;
    form->addRow(paths_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch();

    // The chosen folder gets a trailing slash so that folder plus pattern matches the entries in
    // the path list.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Image Path"),
                                                                 folder_->text(), QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty()) folder_->setText(WithSlash(folder));
    });
    connect(add, &QPushButton::clicked, this, &TVistrelMainWindow::AddClicked);
    connect(remove, &QPushButton::clicked, this, &TVistrelMainWindow::DeleteClicked);
    // Picking an entry splits it back into the folder and pattern fields through SearchPaths.
    connect(paths_, &QComboBox::activated, this, [this](int index) {
        const QString path = paths_->itemText(index);
        folder_->setText(SearchPaths::FolderOf(path));
        pattern_->setText(SearchPaths::PatternOf(path));
    });
    return page;
}

QWidget* TVistrelMainWindow::BuildServerPage() {
    auto* page = new QWidget;
    auto* note = new QPlainTextEdit(DdeServerHelpText());
    note->setReadOnly(true);
    note->setFont(QFont(QStringLiteral("monospace")));
    auto* searchLink = new QPushButton(QStringLiteral("SEARCHFIELD to Clipboard"));
    auto* idsLink = new QPushButton(QStringLiteral("IMAGEIDS to Clipboard"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(searchLink);
    buttons->addWidget(idsLink);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(note);
    layout->addLayout(buttons);
    // Puts "VistrelEX|bus name|topic path|item" on the clipboard, the form that
    // PasteLinkFromClipboard parses on the client tab.
    const auto copyLink = [](const QString& item) {
        QApplication::clipboard()->setText(
            LinkText({QStringLiteral("VistrelEX"), kViewerBusName, kTopicObjectPath, item}));
    };
    connect(searchLink, &QPushButton::clicked, this, [copyLink] { copyLink(QStringLiteral("SEARCHFIELD")); });
    connect(idsLink, &QPushButton::clicked, this, [copyLink] { copyLink(QStringLiteral("IMAGEIDS")); });
    return page;
}

QWidget* TVistrelMainWindow::BuildClientPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // The label order matches link_'s use in LinkFields: app, service, topic, item.
    const char* labels[] = {"DDE Server App", "DDE Service", "Link Topic", "Link Item"};
    for (std::size_t i = 0; i < link_.size(); ++i) {
        link_[i] = new QLineEdit;
        form->addRow(QString::fromLatin1(labels[i]), link_[i]);
    }
    auto* paste = new QPushButton(QStringLiteral("Paste DDE From Clipboard"));
    form->addRow(paste);
    connect(paste, &QPushButton::clicked, this, &TVistrelMainWindow::PasteLinkFromClipboard);
    return page;
}

DdeClientFields TVistrelMainWindow::LinkFields() const {
    return {link_[0]->text().trimmed(), link_[1]->text().trimmed(), link_[2]->text().trimmed(),
            link_[3]->text().trimmed()};
}

// Rebuilds the combo from the CRLF-separated path text. It then selects the entry equal to the
// folder with slash plus pattern, matched without regard to case. If nothing matches, findText
// gives -1 and nothing is selected.
void TVistrelMainWindow::RefreshPathList() {
    paths_->clear();
    const QString text = list_.Paths().SearchPathsText();
    if (text.isEmpty()) return;
    paths_->addItems(text.split(QStringLiteral("\r\n")));
    const QString current = WithSlash(folder_->text().trimmed()) + pattern_->text().trimmed();
    paths_->setCurrentIndex(paths_->findText(current, Qt::MatchFixedString));
}

// Writes the path list and the current link fields. The folder and pattern in fields_ are not
// passed here.
void TVistrelMainWindow::Save() {
    settings_.SaveSettings(list_.Paths(), LinkFields());
}

// The pattern field is set from fields_.pattern after AddPath, which is given fields_, so it shows
// the pattern fields_ holds once the path is added.
void TVistrelMainWindow::AddClicked() {
    if (folder_->text().isEmpty()) return;
    fields_.folder = folder_->text();
    fields_.pattern = pattern_->text();
    AddPath(list_.Paths(), fields_, folder_->text(), pattern_->text());
    pattern_->setText(fields_.pattern);
    pathAdded_ = true;
    RefreshPathList();
    Save();
}

void TVistrelMainWindow::DeleteClicked() {
    if (folder_->text().isEmpty()) return;
    list_.Paths().RemoveSearchPath(WithSlash(folder_->text().trimmed()) + pattern_->text().trimmed());
    RefreshPathList();
    Save();
}

void TVistrelMainWindow::PasteLinkFromClipboard() {
    // Clipboard text that is not in the four-part form leaves the fields alone and saves nothing.
    const std::optional<DdeClientFields> fields = ParseLinkText(QApplication::clipboard()->text());
    if (!fields) return;
    link_[0]->setText(fields->app);
    link_[1]->setText(fields->service);
    link_[2]->setText(fields->topic);
    link_[3]->setText(fields->item);
    Save();
}

// The icon is picked by state - kLinkClosed. This needs closed, open and failed to be consecutive
// in that order, matching the close, apply and warning icons.
void TVistrelMainWindow::SetLinkState(LinkState state) {
    linkState_ = state;
    const QStyle::StandardPixmap icons[] = {QStyle::SP_DialogCloseButton, QStyle::SP_DialogApplyButton,
                                            QStyle::SP_MessageBoxWarning};
    linkButton_->setIcon(style()->standardIcon(icons[state - kLinkClosed]));
    linkButton_->setText(state == kLinkOpen     ? QStringLiteral("Link open")
                         : state == kLinkFailed ? QStringLiteral("Link failed")
                                                : QStringLiteral("Link closed"));
}

// A click on an open link unsubscribes and closes it. From the closed or failed state the click
// tries to subscribe, so a failed link is retried on the next click.
void TVistrelMainWindow::ToggleLink() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const DdeClientFields f = LinkFields();
    if (linkState_ == kLinkOpen) {
        bus.disconnect(f.service, f.topic, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(OnLinkedPropertiesChanged(QString, QVariantMap, QStringList)));
        SetLinkState(kLinkClosed);
        return;
    }
    // Service, topic and item are needed; the app name is not used for the bus connection.
    if (f.service.isEmpty() || f.topic.isEmpty() || f.item.isEmpty()) {
        message_(QStringLiteral("Not enough information to establish link"));
        return;
    }
    // Subscribes to the standard properties-changed signal of the object at topic on service. On
    // failure the state turns to failed and the bus's last error text is shown.
    const bool connected = bus.connect(f.service, f.topic, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"), this,
                                       SLOT(OnLinkedPropertiesChanged(QString, QVariantMap, QStringList)));
    if (!connected) {
        SetLinkState(kLinkFailed);
        message_(bus.lastError().message());
        return;
    }
    SetLinkState(kLinkOpen);
}

// Reads only the property named by the Link Item field and pokes its value as a string. The
// interface name, the other properties and the invalidated list are ignored.
void TVistrelMainWindow::OnLinkedPropertiesChanged(const QString&, const QVariantMap& changed,
                                                   const QStringList&) {
    const auto value = changed.find(LinkFields().item);
    if (value != changed.end()) commands_.Poke(value->toString());
}

// An empty style sheet brings back the default background.
void TVistrelMainWindow::SetRed(bool red) {
    search_->setStyleSheet(red ? QStringLiteral("QLineEdit { background: #ff6060; }") : QString());
}

// The frame height is measured before the frame is removed. Shrinking moves the window down by
// that height so the toolbar keeps its place on screen, and restoring moves it back up. show() is
// needed because changing window flags hides a visible widget.
void TVistrelMainWindow::SetShrunk(bool shrunk) {
    if (shrunk == shrunk_) return;
    shrunk_ = shrunk;
    const int captionHeight = frameGeometry().height() - geometry().height();
    tabs_->setVisible(!shrunk);
    setWindowFlag(Qt::FramelessWindowHint, shrunk);
    if (shrunk) {
        // Only as wide as the caption reaches, as high as the toolbar.
        const int captionRight = caption_->mapTo(this, QPoint(caption_->width(), 0)).x();
        // The minimum size is cleared so the window can shrink below its layout's minimum.
        setMinimumSize(0, 0);
        resize(captionRight, toolbar_->sizeHint().height());
        move(x(), y() + captionHeight);
    } else {
        resize(fullSize_);
        move(x(), y() - captionHeight);
    }
    show();
    SaveMainState();
}

void TVistrelMainWindow::RestoreMainState(bool minimisedByCommandLine) {
    const auto settings = ViewerUserSettings();
    // The toolbar mode is applied first because PlaceOnDesktop is given the resulting size.
    // SaveMainState calls made before restored_ is set write nothing, so the defaults do not
    // overwrite what is stored.
    SetShrunk(settings->value(QStringLiteral("exToolbarMode"), kToolbarFull).toInt() == kToolbarShrunk);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The position is restored only when one was stored and a primary screen exists.
    if (screen && settings->contains(QStringLiteral("exLeft"))) {
        const QPoint saved(settings->value(QStringLiteral("exLeft")).toInt(),
                           settings->value(QStringLiteral("exTop")).toInt());
        move(PlaceOnDesktop(saved, size(), screen->virtualGeometry(), screen->geometry()));
    }
    tabs_->setCurrentIndex(settings->value(QStringLiteral("exActiveTab"), 0).toInt());
    restored_ = true;
    if (minimisedByCommandLine || settings->value(QStringLiteral("exMinimised"), false).toBool())
        MinimiseToTray();
}

void TVistrelMainWindow::SaveMainState() {
    // Until RestoreMainState runs, saving is skipped, so constructor-time moves and tab changes
    // cannot replace the stored state.
    if (!restored_) return;
    const auto settings = ViewerUserSettings();
    settings->setValue(QStringLiteral("exTop"), y());
    settings->setValue(QStringLiteral("exLeft"), x());
    settings->setValue(QStringLiteral("exToolbarMode"), shrunk_ ? kToolbarShrunk : kToolbarFull);
    settings->setValue(QStringLiteral("exActiveTab"), tabs_->currentIndex());
    // True only while the tray icon is visible and the window is hidden.
    settings->setValue(QStringLiteral("exMinimised"), tray_ && tray_->isVisible() && !isVisible());
}

// Without a system tray the window is just minimised. The tray icon and its menu are made once and
// reused.
void TVistrelMainWindow::MinimiseToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(
            windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon(), this);
        tray_->setToolTip(QStringLiteral("VISTREL EX "));
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("&Restore"), this, [this] {
            tray_->hide();
            showNormal();
            raise();
        });
        // Exit closes the window, whose closeEvent quits the application.
        menu->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
        tray_->setContextMenu(menu);
    }
    tray_->show();
    hide();
}

// Drags the window by the toolbar or caption: a left press stores the cursor's offset from the
// window, a move follows the cursor, and the release saves the position. Other buttons and events
// pass through.
bool TVistrelMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != toolbar_ && watched != caption_) return QMainWindow::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QMainWindow::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) break;
        dragOffset_ = mouse->globalPosition().toPoint() - pos();
        return true;
    case QEvent::MouseMove:
        if (!dragOffset_ || !(mouse->buttons() & Qt::LeftButton)) break;
        move(mouse->globalPosition().toPoint() - *dragOffset_);
        return true;
    case QEvent::MouseButtonRelease:
        if (!dragOffset_ || mouse->button() != Qt::LeftButton) break;
        dragOffset_.reset();
        SaveMainState();
        return true;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Saves the window state, closes an open link, saves the image window's state, and then quits the
// whole application.
void TVistrelMainWindow::closeEvent(QCloseEvent* event) {
    SaveMainState();
    if (linkState_ == kLinkOpen) ToggleLink();
    commands_.Window().SaveState();
    event->accept();
    QApplication::quit();
}

// Each activation change stores the current position and mode.
void TVistrelMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) SaveMainState();
}

} // namespace pv
