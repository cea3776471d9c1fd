#pragma once
// `PageVaneNG --batch --scan [--device NAME]`: one batch from the scanner with the
// settings of the last batch, a `scanned` report line per page.
namespace pv {

class BatchStepRegistry;

void RegisterScanStep(BatchStepRegistry& registry);

} // namespace pv
