#pragma once
// The viewer's main window: an always-on-top toolbar with the search field and the Show,
// Hide, Shrink and link buttons, and three settings pages ("Search Paths", "DDE Server",
// "DDE Client"). The commands themselves are ViewerCommands'; the search paths live in the
// RequestImageList and the settings file.

#include "RequestImageList.h"
#include "ViewerCommands.h"
#include "ViewerSettingsFile.h"

#include <QDBusConnection>
#include <QMainWindow>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace pv {

// The four fields of a link as one text: "app|service|topic|item" (the topic is an object
// path, the item a property of it).
QString LinkText(const DdeClientFields& fields);
std::optional<DdeClientFields> ParseLinkText(const QString& text);

// The help note of the "DDE Server" page.
QString DdeServerHelpText();

class TVistrelMainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum LinkState { kLinkClosed = 2, kLinkOpen = 3, kLinkFailed = 4 };

    TVistrelMainWindow(RequestImageList& list, ViewerCommands& commands, ViewerSettingsFile settings,
                       QWidget* parent = nullptr);
    ~TVistrelMainWindow() override;

    QLineEdit* SearchEdit() const { return search_; }
    bool Shrunk() const { return shrunk_; }
    void SetShrunk(bool shrunk);
    // Restores position, toolbar mode, page and (unless the command line asked) minimised.
    void RestoreMainState(bool minimisedByCommandLine);
    void SaveMainState();
    void MinimiseToTray();
    // The menu of the toolbar (right click): "&Shrink/Restore".
    QMenu* ToolbarMenu() const { return toolbarMenu_; }
    // Where messages for the user go; a message box unless replaced (tests).
    void SetMessageSink(std::function<void(const QString&)> sink) { message_ = std::move(sink); }

    // The page's buttons.
    void AddClicked();
    void DeleteClicked();
    void PasteLinkFromClipboard();
    void ToggleLink();
    LinkState Link() const { return linkState_; }
    DdeClientFields LinkFields() const;

    QLineEdit* FolderEdit() const { return folder_; }
    QLineEdit* PatternEdit() const { return pattern_; }
    QComboBox* PathList() const { return paths_; }

private slots:
    void OnLinkedPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                   const QStringList& invalidated);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* BuildSearchPathsPage();
    QWidget* BuildServerPage();
    QWidget* BuildClientPage();
    void RefreshPathList();
    void Save();
    void SetLinkState(LinkState state);
    void SetRed(bool red);

    RequestImageList& list_;
    ViewerCommands& commands_;
    ViewerSettingsFile settings_;
    SearchPathFields fields_;
    bool pathAdded_ = false;
    bool shrunk_ = false;
    bool restored_ = false;
    QToolBar* toolbar_ = nullptr;
    QLabel* caption_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QComboBox* paths_ = nullptr;
    std::array<QLineEdit*, 4> link_{};
    QToolButton* linkButton_ = nullptr;
    LinkState linkState_ = kLinkClosed;
    QSystemTrayIcon* tray_ = nullptr;
    QSize fullSize_;
    QMenu* toolbarMenu_ = nullptr;
    std::function<void(const QString&)> message_;
    // While the toolbar or its caption is dragged: the grab point relative to the window.
    std::optional<QPoint> dragOffset_;
};

} // namespace pv
