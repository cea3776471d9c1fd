#pragma once
// The imaging library binding's calls that the storage cycle makes, as Results
// (Result.h): reading a file's information and converting a file to TIFF at a scale. The
// binding keeps its integer codes for the code that already uses them.

#include "ImagingLibrary.h"
#include "Result.h"

#include <QString>

namespace pv {

// A code of the binding as a Result: 0 is success; the binding's -1 is
// kResultImagingNotLoaded, its -2 kResultNotFound; every other code is
// kResultImagingError with the code in the text. `what` names the step for the text.
Result ImagingResult(int32_t code, const QString& what);

// ReadImageInformation ("imageFileInfo"); `info` is filled as the binding fills it.
Result ReadImageInformationResult(ImagingLibrary& binding, const QString& path, TImageFormatInfo& info);

// ScaleTiffFile ("imageFileToTifTypeFileEX", every page at `scale` percent).
Result ScaleTiffFileResult(ImagingLibrary& binding, const QString& source, const QString& destination,
                           int32_t scale);

} // namespace pv
