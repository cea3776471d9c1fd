#pragma once
// The station's use of libsane: the library's lifetime, devices, their options and the
// scan of one batch into the batch file. Every call here belongs to one thread, the SANE
// thread (SaneThread.h); nothing here is shared.
#include "BatchTiffWriter.h"
#include "ScanOptionTable.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pv {

struct SaneDeviceInfo {
    QString name;
    QString vendor;
    QString model;
    QString type;
    QString Label() const;
};

// One option as its descriptor and current value give it.
struct SaneOptionInfo {
    enum class Type { Bool, Int, Fixed, String, Button, Group };
    int index = 0;
    QString name;
    QString title;
    QString description;
    Type type = Type::Int;
    int unit = 0; // SANE_Unit
    int size = 0; // bytes of the value
    bool active = true;
    bool settable = true;
    bool advanced = false;
    OptionConstraint constraint;
    QVariant value; // bool, double or QString; invalid for arrays, buttons and groups
    bool IsArray() const { return (type == Type::Int || type == Type::Fixed) && size > 4; }
};

// SANE_Status as text ("Document feeder jammed").
QString SaneStatusText(int status);

// sane_init ... sane_exit.
class SaneSession {
public:
    SaneSession();
    ~SaneSession();
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;
    bool Ok() const { return ok_; }
    QString Error() const { return error_; }
    // sane_get_devices; false with `error` set when SANE fails.
    bool Devices(std::vector<SaneDeviceInfo>* devices, QString* error);

private:
    bool ok_ = false;
    QString error_;
};

// sane_open ... sane_close.
class SaneDevice {
public:
    static std::unique_ptr<SaneDevice> Open(const QString& name, QString* error);
    ~SaneDevice();
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    QString Name() const { return name_; }
    std::vector<SaneOptionInfo> Options() const;
    std::optional<SaneOptionInfo> Option(const QString& name) const;
    // Sets option `name` (bool, number or text); `info` receives SANE's info bits
    // (inexact, reload options, reload parameters).
    bool Set(const QString& name, const QVariant& value, QString* error = nullptr, int* info = nullptr);
    bool Press(const QString& name, QString* error = nullptr);

    int Start();
    int Parameters(ScanFrame* frame);
    int Read(std::uint8_t* buffer, int max, int* length);
    void Cancel();

private:
    SaneDevice() = default;
    void* handle_ = nullptr;
    QString name_;
};

// What one batch is scanned with.
struct ScanRequest {
    QString device;
    QString workFile; // the file the pages go into
    int resolution = 300;
    int outputBits = 1; // 1, 4, 8 or 24
    bool useFeeder = true;
    bool duplex = false;
    double widthMm = kPageWidthMm;
    double heightMm = kPageHeightMm;
    BatchCompression compression = BatchCompression::Standard;
    // Encoding on a thread of its own overlaps with reading from the scanner; the serial
    // form is there for comparison.
    BatchTiffWriter::Threading threading = BatchTiffWriter::Threading::EncoderThread;
    // The scan dialog's other options, by name, set after the above.
    std::vector<std::pair<QString, QVariant>> options;
};

struct ScanResult {
    enum class Outcome {
        Complete,    // every page the scanner had
        Cancelled,   // the operator stopped it; the finished pages are kept
        Failed,      // the scanner failed; the finished pages are kept
        NoDocuments, // the feeder was empty: nothing scanned
        NoDevice,    // the scanner could not be opened or set
    };
    Outcome outcome = Outcome::NoDevice;
    int pages = 0;
    double resolution = 0; // as the device reported it
    int outputBits = 1;
    bool feeder = false;
    int status = 0; // SANE_Status of a failure
    QString error;  // a failure's text
    QString device;
    bool Decodable() const { return pages > 0; }
};

// What the scan tells while it runs; every callback is optional and is called on the
// scanning thread.
struct ScanObserver {
    std::function<void(const QString&)> log;
    std::function<void(int page)> pageStarted;           // from 1
    std::function<void(int page, int percent)> progress; // -1 when the length is unknown
    std::function<void(int pages)> pageScanned;
    // The scan has ended with `pages` finished pages, which are now made durable in the
    // batch file (the last of the encoder's work, the flush to disk).
    std::function<void(int pages)> saving;
    std::function<bool()> cancelled;
    // Called before each page after the first (tests change the device's options there).
    std::function<void(SaneDevice&, int pagesDone)> betweenPages;
};

// Applies the request's settings to `device`; the resolution it reports back, or nothing
// with `error` set. `clampLogged` keeps the one clamping message per device.
std::optional<double> ApplyScanSettings(SaneDevice& device, const ScanRequest& request,
                                        const ScanObserver& observer, bool* feeder, QString* error,
                                        bool logClamp = true);

// Scans one batch on an open device into request.workFile. With no page scanned the work
// file is removed; otherwise it holds every finished page.
ScanResult RunScanBatch(SaneDevice& device, const ScanRequest& request, const ScanObserver& observer,
                        bool logClamp = true);

} // namespace pv

Q_DECLARE_METATYPE(pv::SaneDeviceInfo)
Q_DECLARE_METATYPE(pv::SaneOptionInfo)
Q_DECLARE_METATYPE(pv::ScanRequest)
Q_DECLARE_METATYPE(pv::ScanResult)
