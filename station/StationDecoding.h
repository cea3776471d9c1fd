#pragma once
// The decoding environment of the station, as the window and `PageVaneNG --batch` both set it
// up: the imaging library loaded, both search contexts set from the setup, the document file
// codes from the station's document definition store and the alias profile in use.
#include "DecodeImages.h"
#include "StationEngines.h"

#include <atomic>
#include <functional>
#include <memory>

namespace pv {

class TImageDataModule;
struct setupinformation;

class StationDecoding {
public:
    using Log = std::function<void(const QString&)>;
    // `setup`, `module` and `stop` (when given) outlive this; `module` is used on the calling
    // thread only. Set-up failures are logged and decoding goes on without what failed.
    StationDecoding(const setupinformation& setup, TImageDataModule& module, Log log,
                    const std::atomic<bool>* stop = nullptr);
    StationDecoding(const StationDecoding&) = delete;
    StationDecoding& operator=(const StationDecoding&) = delete;

    DecodeImages& Decoder() { return *decoder_; }

private:
    StationEngines engines_;
    std::unique_ptr<DecodeImages> decoder_;
};

} // namespace pv
