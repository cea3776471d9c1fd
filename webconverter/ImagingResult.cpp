/*
 * Turns the binding's integer codes into Results and wraps the two storage-cycle calls, so each
 * failure text names the step and the files involved.
 */
#include "ImagingResult.h"

namespace pv {

// Only 0 succeeds. For example, code -5 with `what` "reading x" becomes kResultImagingError
// "reading x: imaging library error code -5"; kBufferTooSmall also falls into this generic branch.
Result ImagingResult(int32_t code, const QString& what) {
    if (code == 0) return Result::Ok();
    if (code == ImagingLibrary::kNotLoaded)
        return Result::Failure(kResultImagingNotLoaded,
                               what +
                                   QStringLiteral(": the imaging library is not loaded or the call failed"));
    if (code == ImagingLibrary::kFileNotFound)
        return Result::Failure(kResultNotFound, what + QStringLiteral(": file not found"));
    return Result::Failure(kResultImagingError,
                           what + QStringLiteral(": imaging library error code ") + QString::number(code));
}

Result ReadImageInformationResult(ImagingLibrary& binding, const QString& path, TImageFormatInfo& info) {
    binding.ReadImageInformation(path, info);
    // Uses the code the binding left in `info`, which stays -1 when the library could not be
    // loaded.
    return ImagingResult(info.ResultCode, QStringLiteral("reading the image information of ") + path);
}

Result ScaleTiffFileResult(ImagingLibrary& binding, const QString& source, const QString& destination,
                           int32_t scale) {
    return ImagingResult(
        binding.ScaleTiffFile(source, destination, scale),
        QStringLiteral("converting %1 to %2 at %3 percent").arg(source, destination).arg(scale));
}

} // namespace pv
