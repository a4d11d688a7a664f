/*
 * Turns a stream of audio blocks into timed English text with one pocketsphinx decoder per
 * analysis. Each analysis owns a thread that loads the model, pulls blocks from the shared input
 * stream until it ends, and calls the result handler on that same thread. Callers end it in one of
 * two ways: finalizing delivers what is still being spoken and rethrows a failure, cancelling
 * drops it. Both finish the input first, because the thread leaves its loop only after the stream
 * wakes it.
 */
#include "Recording/PocketSphinxEngine.hpp"

#include <mutex>
#include <pocketsphinx.h>
#include <stdexcept>
#include <thread>

namespace quillet {

namespace {

constexpr double framesPerSecond = 100;
const char* const locale = "en-US";

// Sentence marks, silence and noise entries such as "[NOISE]" are no words. A null word counts as
// none.
bool isWord(const char* word) {
    const std::string_view text(word ? word : "");
    return !text.empty() && text != "<s>" && text != "</s>" && text != "<sil>" && text.front() != '[' &&
           text.front() != '+';
}

class Decoder {
public:
    explicit Decoder(const std::filesystem::path& folder) {
        const auto hmm = (folder / "en-us").string();
        const auto lm = (folder / "en-us.lm.bin").string();
        const auto dict = (folder / "cmudict-en-us.dict").string();
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                              dict.c_str(), "-logfn", "/dev/null", nullptr);
        if (config_) decoder_ = ps_init(config_);
        if (!decoder_) {
            // The destructor does not run for a constructor that throws, so the configuration is
            // released here.
            if (config_) cmd_ln_free_r(config_);
            throw std::runtime_error("无法载入本机语音模型。");
        }
    }
    ~Decoder() {
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }
    ps_decoder_t* get() const { return decoder_; }

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

// Whether a hypothesis may still change (within an utterance) or is the utterance's last.
enum class Hypothesis : bool { partial, complete };

// The current hypothesis with the time its words cover; frames count from the stream's start.
SpeechResult hypothesis(ps_decoder_t* decoder, Hypothesis stage) {
    SpeechResult result;
    result.isFinal = stage == Hypothesis::complete;
    const char* text = ps_get_hyp(decoder, nullptr);
    result.text = text ? text : "";
    // Two ranges are gathered in one pass: first and last cover the real words, anyFirst and
    // anyLast every segment. The second serves only when there is no real word.
    int first = -1, last = -1, anyFirst = -1, anyLast = -1;
    for (ps_seg_t* segment = ps_seg_iter(decoder); segment; segment = ps_seg_next(segment)) {
        int start = 0, end = 0;
        ps_seg_frames(segment, &start, &end);
        if (anyFirst < 0) anyFirst = start;
        anyLast = end;
        if (!isWord(ps_seg_word(segment))) continue;
        if (first < 0) first = start;
        last = end;
    }
    if (first < 0) {
        first = anyFirst;
        last = anyLast;
    }
    if (first >= 0) {
        result.start = first / framesPerSecond;
        // Segment ends are inclusive, hence the + 1: words on frames 20 to 119 give 0.20 s to 1.20
        // s. Without any segment the times keep their defaults.
        result.end = (last + 1) / framesPerSecond;
    }
    return result;
}

class PocketSphinxAnalysis final : public SpeechAnalysis {
public:
    PocketSphinxAnalysis(std::filesystem::path folder, SpeechReporting reporting,
                         std::shared_ptr<AnalyzerInputStream> input, SpeechEngine::ResultHandler onResult,
                         SpeechEngine::FinishHandler onFinished)
        : input_(std::move(input)) {
        // The thread uses this, so it starts in the constructor's body, when all members are
        // initialised. Everything else it needs is moved into it.
        thread_ = std::thread([this, folder = std::move(folder), reporting, onResult = std::move(onResult),
                               onFinished = std::move(onFinished)] {
            try {
                run(folder, reporting, onResult);
            } catch (...) {
                error_ = std::current_exception();
            }
            // Called after a cancellation too, then usually with a null error, so the owner hears
            // of every end.
            if (onFinished) onFinished(error_);
        });
    }
    ~PocketSphinxAnalysis() override { cancelAndFinishNow(); }

    void finalizeAndFinishThroughEndOfInput() override {
        input_->finish();
        join();
        // error_ has no lock of its own; it is read only after the join, when the thread can no
        // longer write it.
        if (error_) std::rethrow_exception(error_);
    }
    void cancelAndFinishNow() override {
        // The flag is set before the stream is finished. The other way round, the thread could
        // wake, take this for a normal end and deliver a last result.
        cancelled_ = true;
        input_->finish();
        join();
    }

private:
    // Keeps one utterance open at all times. inUtterance tells whether speech has been heard in
    // it, so silence before the first word neither ends the utterance nor yields a result.
    void run(const std::filesystem::path& folder, SpeechReporting reporting,
             const SpeechEngine::ResultHandler& onResult) {
        Decoder decoder(folder);
        auto* ps = decoder.get();
        ps_start_stream(ps);
        ps_start_utt(ps);
        bool inUtterance = false;
        std::string lastVolatile;
        while (auto buffer = input_->next()) {
            if (cancelled_) return;
            // The decoder reads the plane as raw 16-bit mono samples, so a block of another format
            // is skipped. Skipped blocks do not advance the result times.
            if (buffer->format().sample != AudioFormat::Sample::int16 || buffer->format().channelCount != 1)
                continue;
            // The first FALSE lets the search run along with the data, which the partial
            // hypotheses need; the second says that the block is not a whole utterance.
            ps_process_raw(ps, reinterpret_cast<const int16*>(buffer->plane(0)), buffer->frameLength(), FALSE,
                           FALSE);
            const bool inSpeech = ps_get_in_speech(ps);
            if (inSpeech && !inUtterance) inUtterance = true;
            if (inSpeech && reporting == SpeechReporting::volatileResults) {
                auto result = hypothesis(ps, Hypothesis::partial);
                // A hypothesis is reported only when its text changed, since many blocks leave it
                // as it was.
                if (!result.text.empty() && result.text != lastVolatile) {
                    lastVolatile = result.text;
                    onResult(result);
                }
            }
            if (!inSpeech && inUtterance) {
                // Leaving speech ends the utterance: its hypothesis is final.
                ps_end_utt(ps);
                deliverFinal(ps, onResult);
                lastVolatile.clear();
                // The next block needs an open utterance, so a new one starts at once.
                ps_start_utt(ps);
                inUtterance = false;
            }
        }
        if (cancelled_) return;
        ps_end_utt(ps);
        // The stream ended in the middle of speech, so the last words have had no final result
        // yet. Without speech there is nothing to deliver.
        if (inUtterance) deliverFinal(ps, onResult);
    }

    void deliverFinal(ps_decoder_t* ps, const SpeechEngine::ResultHandler& onResult) {
        auto result = hypothesis(ps, Hypothesis::complete);
        // The flag is checked again because a cancellation may come while the utterance is being
        // closed.
        if (!result.text.empty() && !cancelled_) onResult(result);
    }

    void join() {
        std::lock_guard lock(joinMutex_);
        // Finalizing, cancelling and the destructor may all come here. The mutex makes a second
        // caller wait, and joinable() then keeps it from joining twice, which would throw.
        if (thread_.joinable()) thread_.join();
    }

    std::shared_ptr<AnalyzerInputStream> input_;
    std::atomic<bool> cancelled_{false};
    std::exception_ptr error_;
    std::mutex joinMutex_;
    std::thread thread_;
};

} // namespace

PocketSphinxEngine::PocketSphinxEngine(std::filesystem::path modelFolder)
    : modelFolder_(std::move(modelFolder)) {}

std::filesystem::path PocketSphinxEngine::defaultModelFolder() {
    return "/usr/share/pocketsphinx/model/en-us";
}

std::vector<std::string> PocketSphinxEngine::supportedLocales() const {
    return {locale};
}

bool PocketSphinxEngine::assetsInstalled(const std::string& requested) const {
    // The match is exact: "en" or "en_US" is refused.
    if (requested != locale) return false;
    std::error_code error;
    // The file mdef stands for the whole acoustic model folder. With the error code, a path that
    // cannot be examined counts as not installed and does not throw.
    return std::filesystem::is_regular_file(modelFolder_ / "en-us" / "mdef", error) &&
           std::filesystem::is_regular_file(modelFolder_ / "en-us.lm.bin", error) &&
           std::filesystem::is_regular_file(modelFolder_ / "cmudict-en-us.dict", error);
}

std::unique_ptr<SpeechAnalysis> PocketSphinxEngine::analyze(const std::string&, SpeechReporting reporting,
                                                            std::shared_ptr<AnalyzerInputStream> input,
                                                            ResultHandler onResult,
                                                            FinishHandler onFinished) {
    // The locale is ignored, as there is just one model. A model that fails to load does not throw
    // here; the error reaches onFinished and the finalizing call.
    return std::make_unique<PocketSphinxAnalysis>(modelFolder_, reporting, std::move(input),
                                                  std::move(onResult), std::move(onFinished));
}

} // namespace quillet
