#pragma once
// The outcome of one step of the periodic work (the storage cycle, the storage service, the
// station's cycles): an integer code and a text.
//
// - Code > 0 is success (kResultOk, or a count the step reports); code < 0 is a failure, one
//   number per cause (below), so that a caller can decide without reading the text.
// - The text says what failed, in words the log takes as it is ("" on success).
// - A routine may use exceptions inside; at its boundary it gives a Result and raises
//   nothing. A failed step leaves its file where it is, so the next cycle tries again.
//
// Routines whose results other code already relies on keep them; a thin adapter beside
// each gives the same outcome as a Result (FileResults.h, ModuleResult.h, ImagingResult.h).

#include <QString>

#include <utility>

namespace pv {

enum ResultCode : int {
    kResultOk = 1,

    // Files
    kResultFileError = -1,  // a file or folder could not be read, written, moved or copied
    kResultNotFound = -2,   // the source file does not exist
    kResultExists = -3,     // the destination exists and is never replaced
    kResultUnsafeName = -4, // a name that failed validation: no file is touched
    kResultBadInput = -5,   // missing or malformed input (an empty name, an unreadable record)

    // Database
    kResultNotConnected = -10,  // the connection could not be opened
    kResultDatabaseError = -11, // a statement failed
    kResultDatabaseBusy = -12,  // a lock held by another connection: the step may simply be taken again

    // Imaging library
    kResultImagingNotLoaded = -20, // the imaging library is not loaded
    kResultImagingError = -21,     // the library reported an error (its own code in the text)
};

class Result {
public:
    // Success; `code` may carry a positive count.
    static Result Ok(int code = kResultOk) { return Result(code > 0 ? code : kResultOk, {}); }
    // Failure with its cause (a negative code) and text.
    static Result Failure(ResultCode code, QString text) {
        return Result(code < 0 ? code : kResultFileError, std::move(text));
    }

    bool IsOk() const { return code_ > 0; }
    explicit operator bool() const { return IsOk(); }
    int Code() const { return code_; }
    const QString& Text() const { return text_; }

private:
    Result(int code, QString text) : code_(code), text_(std::move(text)) {}

    int code_;
    QString text_;
};

} // namespace pv
