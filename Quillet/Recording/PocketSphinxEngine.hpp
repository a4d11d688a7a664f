// On-device English recognition with pocketsphinx and Debian's en-US model
// (/usr/share/pocketsphinx/model/en-us). Audio is 16-bit, 16 kHz, mono. An utterance ends when
// the recogniser leaves speech; its hypothesis becomes one final result whose time range comes
// from its word segments at 100 frames per second. While in speech the current hypothesis is
// delivered as a volatile result. The model takes about a second and a half to load; each
// analysis loads it on its own thread, never on the GUI thread.
#pragma once

#include "Recording/SpeechEngine.hpp"

namespace quillet {

class PocketSphinxEngine final : public SpeechEngine {
public:
    // `modelFolder` holds "en-us/" (the acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
    explicit PocketSphinxEngine(std::filesystem::path modelFolder = defaultModelFolder());

    static std::filesystem::path defaultModelFolder();

    std::vector<std::string> supportedLocales() const override;
    bool assetsInstalled(const std::string& locale) const override;
    std::unique_ptr<SpeechAnalysis> analyze(const std::string& locale, SpeechReporting reporting,
                                            std::shared_ptr<AnalyzerInputStream> input,
                                            ResultHandler onResult, FinishHandler onFinished) override;

private:
    std::filesystem::path modelFolder_;
};

} // namespace quillet
