// The live transcript of the recording card. In this order: the silence warning while the
// recorder hears nothing; the placeholder (or, for a recording made as audio only, its note)
// while nothing was recognised yet; otherwise the last 40 final segments joined as the
// transcript reads, followed by the sentence still being recognised in a lighter colour. The
// text stays scrolled to the bottom so the newest words are in view.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;
class QTextBrowser;

namespace quillet {

class Recorder;

class LiveTranscript final : public QWidget {
    Q_OBJECT

public:
    enum class Content { silenceWarning, placeholder, transcript };

    static constexpr std::size_t shownSegments = 40;
    static constexpr const char* silenceWarning = "10 秒没有听到声音，检查一下麦克风？";
    static constexpr const char* placeholder = "说话后这里会出现文字";

    explicit LiveTranscript(Recorder& recorder, QWidget* parent = nullptr);

    Content content() const { return content_; }
    // The text on show: the warning, the placeholder or note, or the transcript with the
    // sentence being recognised.
    QString shownText() const;
    QTextBrowser* transcriptView() const { return transcript_; }

    // The final text shown: the last 40 segments joined.
    static std::string finalText(const std::vector<Recording::Segment>& segments);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Recorder& recorder_;
    Content content_ = Content::placeholder;
    QStackedLayout* stack_;
    QWidget* warning_;
    QLabel* warningText_;
    QLabel* placeholder_;
    QTextBrowser* transcript_;
};

} // namespace quillet
