#include "Recording/SystemAudioInput.hpp"

#include <QAudioDevice>
#include <QAudioSource>
#include <QByteArray>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace quillet {

namespace {

// The format asked of the device: 32-bit float at its own rate and channel count.
QAudioFormat requestedFormat(const QAudioDevice& device) {
    auto format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

} // namespace

struct SystemAudioInput::State {
    QThread thread;
    // Lives on `thread`; owns the source and the device watcher there.
    QObject* worker = nullptr;
    QMediaDevices* devices = nullptr;
    QAudioSource* source = nullptr;
    QIODevice* stream = nullptr;
    QByteArray deviceID;
    QByteArray pending;
    AudioFormat format;

    // Held while the tap or the change handler runs, so that removing them waits for a call in
    // progress; recursive because the change handler reinstalls the tap from inside.
    std::recursive_mutex callbacks;
    TapBlock tap;
    std::uint32_t tapFrames = 4096;
    std::function<void()> changeHandler;

    // Runs `work` on the input's thread and waits for it.
    void onThread(const std::function<void()>& work) {
        if (QThread::currentThread() == &thread) {
            work();
            return;
        }
        QMetaObject::invokeMethod(worker, work, Qt::BlockingQueuedConnection);
    }

    void notifyChange() {
        std::lock_guard guard(callbacks);
        if (changeHandler) changeHandler();
    }

    void deliver() {
        const auto bytesPerFrame = static_cast<qsizetype>(sizeof(float)) * format.channelCount;
        std::lock_guard guard(callbacks);
        const auto blockBytes = bytesPerFrame * static_cast<qsizetype>(tapFrames);
        if (!tap || blockBytes <= 0) {
            pending.clear();
            return;
        }
        qsizetype offset = 0;
        while (pending.size() - offset >= blockBytes) {
            AudioBuffer buffer(format, tapFrames);
            std::memcpy(buffer.plane(0), pending.constData() + offset, static_cast<std::size_t>(blockBytes));
            buffer.setFrameLength(tapFrames);
            offset += blockBytes;
            tap(buffer);
            if (!tap) break;
        }
        pending.remove(0, offset);
    }

    void release() {
        if (source) {
            QObject::disconnect(source, nullptr, worker, nullptr);
            source->stop();
            delete source;
        }
        source = nullptr;
        stream = nullptr;
        pending.clear();
    }

    // On the input's thread: resumes a suspended source on the current default device, or opens
    // a new one. Returns the failure's description, empty on success.
    std::string open() {
        const auto device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return "没有找到可用的麦克风。";
        if (source && deviceID == device.id() && source->state() == QAudio::SuspendedState &&
            source->error() == QAudio::NoError) {
            source->resume();
            return {};
        }
        release();
        const auto qtFormat = requestedFormat(device);
        format = AudioFormat{static_cast<double>(qtFormat.sampleRate()), qtFormat.channelCount(),
                             AudioFormat::Sample::float32, true};
        deviceID = device.id();
        source = new QAudioSource(device, qtFormat);
        stream = source->start();
        if (!stream || source->error() != QAudio::NoError) {
            release();
            return "无法打开麦克风。";
        }
        QObject::connect(stream, &QIODevice::readyRead, worker, [this] {
            if (!stream) return;
            pending.append(stream->readAll());
            deliver();
        });
        QObject::connect(source, &QAudioSource::stateChanged, worker, [this](QAudio::State state) {
            // A device that fails under the source (unplugged, server gone) counts as a change.
            if (state == QAudio::StoppedState && source && source->error() != QAudio::NoError) notifyChange();
        });
        return {};
    }
};

SystemAudioInput::SystemAudioInput() : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.worker = new QObject;
    s.worker->moveToThread(&s.thread);
    QObject::connect(&s.thread, &QThread::finished, s.worker, &QObject::deleteLater);
    s.thread.setObjectName("audio input");
    s.thread.start(QThread::TimeCriticalPriority);
    s.onThread([&s] {
        s.devices = new QMediaDevices(s.worker);
        QObject::connect(s.devices, &QMediaDevices::audioInputsChanged, s.worker, [&s] {
            const auto device = QMediaDevices::defaultAudioInput();
            // Only a change of the device in use matters: a new default, or ours vanished.
            if (!s.source || device.isNull() || device.id() != s.deviceID) s.notifyChange();
        });
    });
}

SystemAudioInput::~SystemAudioInput() {
    auto& s = *state_;
    {
        std::lock_guard guard(s.callbacks);
        s.tap = nullptr;
        s.changeHandler = nullptr;
    }
    s.onThread([&s] { s.release(); });
    s.thread.quit();
    s.thread.wait();
}

AudioFormat SystemAudioInput::inputFormat() {
    const auto device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return {};
    const auto format = requestedFormat(device);
    return AudioFormat{static_cast<double>(format.sampleRate()), format.channelCount(),
                       AudioFormat::Sample::float32, true};
}

void SystemAudioInput::installTap(std::uint32_t bufferFrames, TapBlock block) {
    std::lock_guard guard(state_->callbacks);
    state_->tapFrames = bufferFrames;
    state_->tap = std::move(block);
}

void SystemAudioInput::removeTap() {
    std::lock_guard guard(state_->callbacks);
    state_->tap = nullptr;
}

void SystemAudioInput::start() {
    std::string failure;
    state_->onThread([&] { failure = state_->open(); });
    if (!failure.empty()) throw std::runtime_error(failure);
}

void SystemAudioInput::pause() {
    state_->onThread([this] {
        if (state_->source) state_->source->suspend();
    });
}

void SystemAudioInput::stop() {
    state_->onThread([this] { state_->release(); });
}

void SystemAudioInput::setConfigurationChangeHandler(std::function<void()> handler) {
    std::lock_guard guard(state_->callbacks);
    state_->changeHandler = std::move(handler);
}

} // namespace quillet
