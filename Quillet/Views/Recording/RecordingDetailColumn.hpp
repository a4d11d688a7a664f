// The library window's detail column for recordings: the detail view of the hub's selected
// recording, made anew whenever the selection names another recording; "正在录音" while the
// selected recording is still being recorded (it has no open document until it is saved);
// "选择一段录音" otherwise. Its toolbar item is the record button. Keeps no state of its own
// beside which view it shows. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Recording/RecordingDetailView.hpp"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

namespace quillet {

class RecordingDetailColumn final : public QWidget {
    Q_OBJECT

public:
    enum class Content { nothing, recording, detail };

    static constexpr const char* recordingTitle = "正在录音";
    static constexpr const char* recordingDescription = "结束后在这里润色、总结和导出";
    static constexpr const char* nothingTitle = "选择一段录音";
    static constexpr const char* nothingDescription = "润色、总结，再勾选需要的内容导出成 Markdown";

    explicit RecordingDetailColumn(RecordingLibrary& library, QWidget* parent = nullptr);

    Content content() const { return content_; }
    // The detail view while a recording is shown, else null.
    RecordingDetailView* detailView() const { return detail_; }
    // The empty state while no detail is shown, else null.
    EmptyState* placeholder() const { return placeholder_; }

private slots:
    void follow();

private:
    void present(QWidget* view);

    QPointer<RecordingLibrary> library_;
    Content content_ = Content::nothing;
    std::optional<std::string> shownID_;
    QPointer<RecordingDocument> shownDocument_;
    QPointer<RecordingDetailView> detail_;
    QPointer<EmptyState> placeholder_;
    QPointer<QWidget> shown_;
};

} // namespace quillet
