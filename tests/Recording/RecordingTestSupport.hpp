// Shared helpers of the recording tests: temporary folders, generated signals, small audio files
// and the packaged test phrase.
#pragma once

#include "Recording/AudioFileWriter.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace quillet::test {

inline const std::filesystem::path goForwardRaw = "/usr/share/pocketsphinx/test/data/goforward.raw";

// `frames` frames of a sine of amplitude `amplitude` (RMS amplitude ÷ √2), interleaved over `channels`.
inline std::vector<float> sine(std::size_t frames, int channels = 1, double rate = 48000,
                               float amplitude = 0.5f) {
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate));
    return samples;
}

// A PCM file of `frames` frames of a quiet sine at `rate`, mono.
inline void writePCM(const std::filesystem::path& path, std::size_t frames, double rate = 48000) {
    AudioFileWriter writer(path, {AudioFileWriter::Settings::Codec::linearPCM16, rate, 1, 0});
    const auto format = writer.processingFormat();
    std::size_t done = 0;
    while (done < frames) {
        const auto count = std::min<std::size_t>(frames - done, 4096);
        writer.write(AudioBuffer::fromFloats(format, sine(count, 1, rate, 0.2f)));
        done += count;
    }
    writer.close();
}

// The packaged test phrase ("go forward ten meters", 16-bit 16 kHz mono) as samples.
inline std::vector<std::int16_t> goForwardSamples() {
    std::ifstream in(goForwardRaw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The test phrase as a 16 kHz PCM file, with `silenceAfter` seconds of silence appended.
inline void writeGoForward(const std::filesystem::path& path, double silenceAfter = 0) {
    auto samples = goForwardSamples();
    samples.resize(samples.size() + static_cast<std::size_t>(silenceAfter * 16000), 0);
    std::vector<float> floats(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        floats[i] = static_cast<float>(samples[i]) / 32768.0f;
    AudioFileWriter writer(path, {AudioFileWriter::Settings::Codec::linearPCM16, 16000, 1, 0});
    writer.write(AudioBuffer::fromFloats(writer.processingFormat(), floats));
    writer.close();
}

// Runs the event loop until `done` holds or `seconds` pass; the result of `done`.
template <class Condition> bool waitUntil(Condition done, double seconds = 10) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done) {
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Runs a coroutine to its end on the event loop; rethrows its error. (QCoro::waitFor never
// returns when the task fails before its first suspension.)
template <class T> T await(QCoro::Task<T> task, double seconds = 120) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto driver = drive(std::move(task), &value, &error, &done);
    if (!waitUntil([&] { return done; }, seconds))
        throw std::runtime_error("the task did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

} // namespace quillet::test
