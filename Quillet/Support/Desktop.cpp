/*
 * Supplies a `Desktop` that needs no window: revealing a file goes to `FileManager`, whose answer
 * is dropped, and choosing a file reports a cancelled panel.
 */
#include "Support/Desktop.hpp"

#include "Support/FileManager.hpp"

namespace quillet {
namespace {

class HeadlessDesktop final : public Desktop {
public:
    void revealFile(const std::string& path) override { (void)FileManager::showItem(path); }
    void activate() override {}
    void sendAction(const std::string&) override {}
    std::optional<QUrl> chooseMarkdownFile() override { return std::nullopt; }
};

} // namespace

std::shared_ptr<Desktop> Desktop::headless() {
    return std::make_shared<HeadlessDesktop>();
}

} // namespace quillet
