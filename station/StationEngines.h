#pragma once
// The station's two barcode reader contexts: the main one and the one that searches a page
// turned sideways. Both belong to the decoding that runs them, one page at a time.
#include "EngineContext.h"

#include <QString>

namespace pv {

struct setupinformation;

struct StationEngines {
    TKCodabar main;
    TKCodabar rotated;
};

// Sets both contexts from the setup: the element ranges (records 10 to 12), the Digits Range
// (13), the Minimum Doc height as the limit (14), the options word (15), the entity and the
// allowed patterns (23, 31), the Number of Scan Lines as row step (26) and the False Positive
// ThreshHold (27). An empty text when the engine took the settings, else why not (every
// search then answers "0:Init not called").
QString InitStationEngines(StationEngines& engines, const setupinformation& setup);

} // namespace pv
