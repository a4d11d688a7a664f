// The system prompts that both recording models use, and the plain-text form of a summary
// that the merge requests carry. The prompt texts are fixed; the models depend on their exact
// wording.
#pragma once

#include "LibraryCore/Recordings/RecordingSummary.hpp"

#include <string>
#include <string_view>

namespace quillet {

struct RecordingPrompts {
    static constexpr std::string_view polish =
        "你是中文会议记录整理助手。下面是语音转写的原文，可能有错字、口头禅、缺标点。\n"
        "请润色：补全标点，删掉“嗯、啊、那个、就是说”这类口头禅和重复，按意思分段；\n"
        "修正明显的同音错字，但不要增删事实、不要总结、不要改变说话人的意思。只输出润色后的正文。";

    static constexpr std::string_view summarize =
        "你是中文会议记录整理助手。下面是带时间的语音转写，每行开头是 "
        "[分:秒]，带【重点】的是录音时特别标记的内容。\n"
        "请总结：title 为不超过 16 个字的标题；abstract 为 1～3 条摘要；points 为 2～8 "
        "条要点，每条附上最相关的原文时间（如 04:12）；\n"
        "todos 为原文里明确提到的待办，没有就留空。只根据原文，不要编造。用简体中文。";

    static constexpr std::string_view merge =
        "你是中文会议记录整理助手。下面是同一段录音分几部分做的总结，请合成一份：\n"
        "title 为不超过 16 个字的标题；abstract 为 1～3 条摘要；points 为 2～8 "
        "条要点，保留各条的时间；todos 合并去重。只用给出的内容。";

    // "标题：…", "摘要：…", "要点：…（time）", "待办：…" lines; the empty summary renders as "".
    static std::string render(const RecordingSummary& summary);
};

} // namespace quillet
