/*
 * Builds the station's decoder. The constructor loads the imaging library, sets both barcode
 * contexts from the setup, gathers the document file code lookup and the alias profile, and hands
 * them all to a DecodeImages it keeps. Engine, file code and alias failures are only logged, and
 * their part stays empty or refused, so a decoder is still built. The engines are a member, so
 * they live as long as the decoder built over them.
 */
#include "StationDecoding.h"

#include "AliasProfileTable.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "SetupInformation.h"
#include "StateFiles.h"
#include "StationDocumentLabels.h"

#include <exception>

namespace pv {

namespace {

// The alias profile in use, when aliasing is switched on and the profiles can be read.
TAliasProfile CurrentAliasProfile(const setupinformation& setup, TImageDataModule& module,
                                  const StationDecoding::Log& log) {
    // With both alias switches off nothing is read, and the empty profile is returned.
    if (!setup.aliasEntities && !setup.aliasAllowed) return {};
    try {
        // A module that cannot connect or load the profiles gives the empty profile without a log
        // line; only an exception is logged.
        if (!module.EnsureConnected() || !module.LoadAliasProfiles(setup)) return {};
    } catch (const std::exception& e) {
        if (log)
            log(QStringLiteral("The alias profiles cannot be read; decoding without one: ") +
                QString::fromLocal8Bit(e.what()));
        return {};
    }
    return FindAliasProfile(AliasProfileTable::Instance().Lines(), LoadCurrentAliasProfile());
}

} // namespace

StationDecoding::StationDecoding(const setupinformation& setup, TImageDataModule& module, Log log,
                                 const std::atomic<bool>* stop) {
    // say drops lines when no log is given, so the helpers below can call it without checking.
    const auto say = [log](const QString& line) {
        if (log) log(line);
    };
    ImagingLibrary& imaging = ImagingLibrary::Instance();
    imaging.EnsureImagingLibrary();
    // A refusal by the engines is only logged; the decoder is still built over the same contexts.
    if (const QString why = InitStationEngines(engines_, setup); !why.isEmpty()) say(why);
    DecodeEnvironment environment{setup,
                                  imaging,
                                  engines_,
                                  StationDocumentFileCodes(module, say),
                                  CurrentAliasProfile(setup, module, log),
                                  say,
                                  {},
                                  stop};
    // The decoder is built last, after every part of the environment has been gathered.
    decoder_ = std::make_unique<DecodeImages>(std::move(environment));
}

} // namespace pv
