#pragma once
// The window of barprobe ("Barcode Decode Test."): the check's settings as lists, check boxes
// and check lists, the report text box and the page as the engine read it. A thin view: the
// check runs in TProbeWorker on a thread of its own and the settings come from the tables of
// ProbeSettings.h.

#include <QGraphicsScene>
#include <QMainWindow>
#include <QThread>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "ProbeSettings.h"
#include "ProbeWorker.h"

class QCheckBox;
class QComboBox;
class QGraphicsPixmapItem;
class QGraphicsView;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace pv {

// Asks for the files to check, starting in `folder`; an empty list when cancelled.
using TFileChooser = std::function<QStringList(QWidget* parent, const QString& folder)>;
// The file dialog: bitmaps, TIFF (either letter case), PNG or any file, several at once.
QStringList ChooseFilesWithDialog(QWidget* parent, const QString& folder);

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Restores the stored settings, lists, folder and geometry.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TCheckSettings Settings() const;
    void SetSettings(const TCheckSettings& settings);
    TSizeMarks Sizes() const;
    void SetSizes(const TSizeMarks& marks);

    void SetFileChooser(TFileChooser chooser) { chooser_ = std::move(chooser); }
    // Checks the files in order, without the dialog; the last one becomes the "same image".
    // Ignored while a check runs.
    void CheckFiles(const QStringList& files);
    bool Running() const noexcept { return running_; }
    TProbeWorker& Worker() noexcept { return *worker_; }
    // The stored state: written on close.
    void SaveState() const;

signals:
    void CheckFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildSettingsPanel();
    QWidget* BuildPagePanel();
    void CheckImageClick();
    void CheckSameImageAgainClick();
    void BarcodesToggleClick();
    void ChooseAndCheck();
    void OnFileStarted(const QString& file);
    void OnPageStarted(int page, int count, const QImage& picture);
    void OnText(const QString& text);
    void OnRunFinished();
    void ShowPage(int page);
    void FitView();
    void StopWorker();

    std::vector<QComboBox*> lists_; // in the order of SettingRanges()
    std::array<QCheckBox*, 7> switches_{};
    QListWidget* symbologies_ = nullptr;
    QListWidget* sizes_ = nullptr;
    QLabel* barcodeLabel_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* againButton_ = nullptr;
    QPushButton* toggleButton_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QGraphicsView* view_ = nullptr;
    QGraphicsScene scene_;
    QGraphicsPixmapItem* pixmap_ = nullptr;
    QSpinBox* pageSelector_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QLabel* status_ = nullptr;

    std::vector<QImage> pages_; // the pages of the last file, as the engine read them
    QString dialogName_ = QStringLiteral("*.tif");
    QString folder_;
    bool barcodesOn_ = true; // the toggle's next press clears the marks
    bool running_ = false;
    TFileChooser chooser_ = ChooseFilesWithDialog;
    QThread thread_;
    std::unique_ptr<TProbeWorker> worker_;
};

} // namespace pv
