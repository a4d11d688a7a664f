/*
 * Shows a job's label with either a bar or a spinner, depending on whether a finite fraction was
 * given. Both indicators exist from the start, and setJob switches between them and moves the one
 * shared label, so a job may gain or lose its fraction at any time. The constructor uses the same
 * path for the first state.
 */
#include "Views/Recording/JobProgressView.hpp"

#include "Views/Color.hpp"
#include "Views/Spinner.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace quillet {
namespace {

constexpr int barSteps = 1000;

} // namespace

bool JobProgressView::isDeterminate(std::optional<double> progress) {
    // NaN must be turned away here because clamp would pass it on, and converting it to an integer
    // has no defined result. Infinity counts as no progress too.
    return progress && std::isfinite(*progress);
}

QString JobProgressView::text(const QString& label, std::optional<double> progress) {
    QString shown = label + QStringLiteral("…");
    if (!isDeterminate(progress)) return shown;
    // The tiny allowance keeps 0.29 at 29 %: 0.29 × 100 is 28.999… in binary.
    const double percent = std::clamp(*progress, 0.0, 1.0) * 100.0;
    return shown + ' ' + QString::number(static_cast<int>(std::floor(percent + 1e-9))) + '%';
}

JobProgressView::JobProgressView(QString label, std::optional<double> progress, std::function<void()> cancel,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName("jobProgress");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);

    spinner_ = new Spinner(24, this);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(barWidth);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignHCenter);
    column->addWidget(text_, 0, Qt::AlignHCenter);

    auto* stop = new QPushButton(QStringLiteral("取消"), this);
    stop->setObjectName("jobCancel");
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        // Calling an empty std::function throws, so a view made without a cancel action ignores
        // the click.
        if (cancel) cancel();
    });
    column->addWidget(stop, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setJob(label, progress);
}

void JobProgressView::setJob(const QString& label, std::optional<double> progress) {
    const bool determinate = isDeterminate(progress);
    spinner_->setVisible(!determinate);
    bar_->setVisible(determinate);
    // The test also guards reading the optional. A fraction of 0.456 sets the bar to 456 of its
    // 1000 steps.
    if (determinate)
        bar_->setValue(static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * barSteps)));
    text_->setText(text(label, progress));
    // A bar's caption stands above it; a spinner's explanation below.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Taken out first so that the index is counted without it. The spinner is then at 1 and the
    // bar at 2, so the label lands at 2 either way: above the bar, or under the spinner.
    column->removeWidget(text_);
    column->insertWidget(column->indexOf(determinate ? static_cast<QWidget*>(bar_) : spinner_) +
                             (determinate ? 0 : 1),
                         text_, 0, Qt::AlignHCenter);
    // With a bar the label reads as its caption; alone under the spinner it is an explanation.
    text_->setFont(font());
    text_->setPalette(palette());
    // Comes after the reset to the view's own font and palette, so a label that turns into a bar's
    // caption does not keep the explanation's style.
    if (!determinate) descriptionStyle(text_);
    // The bar's own text is switched off, so assistive tools get the caption as its name.
    bar_->setAccessibleName(text_->text());
}

} // namespace quillet
