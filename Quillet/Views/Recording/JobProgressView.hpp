// The tab area while a job of an open recording runs (the library core's JobProgress is the
// index's count of AI work, hence the longer name): a bar with "正在润色… 45%" when the job
// reports how far it is, else a spinner with "正在转写…", and "取消" under it. Shows what it
// is given; the detail view replaces or updates it as the job's state changes.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace quillet {

class Spinner;

class JobProgressView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barWidth = 280;

    JobProgressView(QString label, std::optional<double> progress, std::function<void()> cancel,
                    QWidget* parent = nullptr);

    // The label with "…" and, for a finite fraction, " n%" with n the whole percent below it:
    // 0.456 → "正在润色… 45%", 0.999 → "… 99%". A fraction that is not a number counts as none.
    static QString text(const QString& label, std::optional<double> progress);
    // Whether the job reports a usable fraction.
    static bool isDeterminate(std::optional<double> progress);

    void setJob(const QString& label, std::optional<double> progress);

    QLabel* textLabel() const { return text_; }
    QProgressBar* bar() const { return bar_; }
    Spinner* spinner() const { return spinner_; }

private:
    QLabel* text_;
    QProgressBar* bar_;
    Spinner* spinner_;
};

} // namespace quillet
