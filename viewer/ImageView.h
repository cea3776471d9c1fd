#pragma once
// The picture view of the image window: reads a file (every page of a multi-page TIFF)
// through Qt's image plugins, fits it to the view's width, zooms, turns it by quarter turns
// for display only, and scrolls 10 pixels per wheel step.

#include <QImage>
#include <QScrollArea>
#include <QString>

class QLabel;
class QImageReader;

namespace pv {

class ImageView : public QScrollArea {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // Loads page `page` (from 0) of the file; false with the reason when it cannot be read.
    bool Load(const QString& path, int page = 0, QString* error = nullptr);
    // The same from a copy of the file in memory.
    bool LoadData(const QByteArray& data, QString* error = nullptr);
    // Releases the image.
    void Clear();

    bool HasImage() const { return !image_.isNull(); }
    const QImage& Image() const { return image_; } // as read, not turned
    QImage DisplayedImage() const;                 // turned as shown
    int PageCount() const { return pageCount_; }
    int Page() const { return page_; }
    bool ShowPage(int page);

    // Zoom in percent of the image's own size; fit-to-width sets it from the view width.
    double Zoom() const { return zoom_; }
    void SetZoom(double percent);
    void FitToWidth();
    // Quarter turns clockwise (display only).
    void TurnClockwise();
    int QuarterTurns() const { return turns_; }

    static constexpr int kWheelStep = 10;

signals:
    void EscapePressed();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Render();
    bool Read(QImageReader& reader, const QString& name, int page, QString* error);

    QLabel* label_;
    QString path_;
    QImage image_;
    int page_ = 0;
    int pageCount_ = 0;
    int turns_ = 0;
    double zoom_ = 100;
    bool fitWidth_ = true;
};

} // namespace pv
