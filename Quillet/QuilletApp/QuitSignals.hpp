// Turns SIGTERM (and SIGINT, SIGHUP) into a Qt signal on the main thread through a self-pipe:
// the handler only writes one byte, which is async-signal-safe; the main loop reads it and asks
// the application to quit the ordinary way. One instance per process.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillet {

class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillet
