#pragma once
// The image window "Vistrel Image System": the list of the current request's files, the
// selected file shown by its kind (pictures in the image view, HTML in a text browser,
// everything else handed to the desktop's program through one opener), six status panels,
// navigation, the view orders, printing, copying and its remembered geometry. The list and
// its rules live in ImageWindowModel; this class only shows them.

#include "ImageWindowModel.h"

#include <QActionGroup>
#include <QByteArray>
#include <QMainWindow>
#include <QSettings>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPrinter;
class QSplitter;
class QTextBrowser;

namespace pv {

class ImageView;

// Opens a file in the desktop's program for it; tests give one that records.
using FileOpener = std::function<bool(const QString& path)>;
FileOpener DesktopFileOpener();

// The viewer's per-user settings ("Tolvek"/"VISTRELEX", an INI file in the user's
// configuration folder).
std::unique_ptr<QSettings> ViewerUserSettings();

class TDetachedImageForm : public QMainWindow {
    Q_OBJECT
public:
    TDetachedImageForm(RequestImageList& list, FileOpener opener, QWidget* parent = nullptr);
    ~TDetachedImageForm() override;

    ImageWindowModel& Model() { return model_; }
    ImageView* View() const { return view_; }
    QTextBrowser* Browser() const { return browser_; }
    QListWidget* List() const { return list_; }

    // Builds the list of one reference (or a list ending with ",") and shows the first
    // entry. Answers the reason when a reference was refused.
    QString ShowReference(const QString& reference);
    // Shows one file by its path, as "&Open Image File ..." does.
    bool ShowFile(const QString& path);
    void ClearImages();
    void HideAndClear();
    bool DisplaySelected();
    void FillList(bool selectNext);
    void SetViewOrder(int order);
    void ApplyViewOrder(int order);
    void SetOfficeOption(bool on);
    bool OfficeOption() const { return office_; }
    void SetLocalCache(bool on);
    void SetNegativeOnPrint(bool on);

    // Selects entry `index` and displays it (ShowImage of the main window).
    bool ShowImage(int index);
    void NextFile();
    void PreviousFile();
    void Refresh();

    void RestoreState();
    void SaveState();

    // Prints the shown image on `printer` at the printed size; with Negative Image on
    // Print, inverted. The shown image is not changed.
    bool PrintImage(QPrinter& printer);
    void CopyImage();

    // The six status panels' texts and the status notice.
    std::array<QString, 6> PanelTexts() const;
    QString Notice() const;
    bool PreviousEnabled() const;
    bool NextEnabled() const;
    // The checked view order item, or -1 when none is checked.
    int CheckedViewOrder() const;

signals:
    // After every change of the list: the image-ID text.
    void ImageListChanged(const QString& imageIds);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void FillListWidget();
    void OnListRowChanged(int row);
    void ClearPanels();
    void UpdateNavigation();
    void ShowInBrowser(const QString& html);
    void OpenExternally(const QString& path);

    ImageWindowModel model_;
    FileOpener opener_;
    QListWidget* list_ = nullptr;
    QSplitter* splitter_ = nullptr;
    ImageView* view_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    std::array<QLabel*, 6> panels_{};
    QLabel* notice_ = nullptr;
    QAction* prev_ = nullptr;
    QAction* next_ = nullptr;
    QAction* officeAction_ = nullptr;
    QAction* localCacheAction_ = nullptr;
    QAction* negativeAction_ = nullptr;
    QAction* stayOnTopAction_ = nullptr;
    QActionGroup* orderGroup_ = nullptr;
    QByteArray memoryCopy_;
    QString lastReference_;
    bool office_ = false;
    bool localCache_ = false;
    bool negativeOnPrint_ = false;
    bool restoring_ = false;
    bool firstShowPending_ = true;
    bool filling_ = false;
};

} // namespace pv
