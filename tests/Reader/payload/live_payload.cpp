// Prints what the live document would hand the page, so that the page script's browser tests
// run on the real renderer's output rather than on hand-written HTML. Reads one JSON object
// from standard input: "text" (the document) and optionally "next" (the text after an edit)
// with "refresh" (old block indices to send again). Writes {"payload": the load payload,
// "patch": the patch from text to next}, with the block and patch objects the page receives,
// and with "diff" ({"old", "new", "title"}) also "diff": the comparison page's HTML.
#include "MarkdownRendering/DiffHTML.hpp"
#include "MarkdownRendering/LivePatch.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

using namespace quillet;

namespace {

nlohmann::json blocks(const std::vector<LiveBlock>& list) {
    auto result = nlohmann::json::array();
    for (const auto& block : list)
        result.push_back({{"h", block.html},
                          {"s", block.range.lowerBound},
                          {"e", block.range.upperBound},
                          {"l", block.line},
                          {"k", LiveLayout::pageName(block.kind)}});
    return result;
}

} // namespace

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto request = nlohmann::json::parse(input, nullptr, false);
    if (!request.is_object() || !request.contains("text") || !request["text"].is_string()) {
        std::cerr << "expected {\"text\": ...}\n";
        return 2;
    }
    RenderOptions options(std::nullopt, true);
    auto text = request["text"].get<std::string>();
    auto rendering = MarkdownRenderer::renderLive(text, options);
    nlohmann::json answer;
    answer["payload"] = {{"text", text}, {"blocks", blocks(rendering.blocks)}, {"editable", true}};
    if (request.contains("next") && request["next"].is_string()) {
        std::set<std::int64_t> refreshing;
        if (request.contains("refresh") && request["refresh"].is_array())
            for (const auto& index : request["refresh"])
                if (index.is_number_integer()) refreshing.insert(index.get<std::int64_t>());
        auto next = MarkdownRenderer::renderLive(request["next"].get<std::string>(), options);
        auto patch = LivePatch::diff(rendering.blocks, next.blocks, refreshing);
        answer["patch"] = {{"start", patch.start},
                           {"deleteCount", patch.deleteCount},
                           {"blocks", blocks(patch.blocks)},
                           {"offsetDelta", patch.offsetDelta},
                           {"lineDelta", patch.lineDelta}};
    }
    if (request.contains("diff") && request["diff"].is_object()) {
        const auto& diff = request["diff"];
        answer["diff"] =
            DiffHTML::render(diff.value("old", ""), diff.value("new", ""), diff.value("title", ""));
    }
    std::cout << answer.dump() << '\n';
    return 0;
}
