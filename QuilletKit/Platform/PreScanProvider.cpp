/*
 * Supplies the default provider, which answers at once with an empty list, whatever the folders or
 * timeout.
 */
#include "Platform/PreScanProvider.hpp"

namespace quillet {
namespace {

class NoPreScan final : public PreScanProvider {
public:
    std::vector<std::string> markdownPaths(const std::vector<std::string>&,
                                           std::chrono::milliseconds) override {
        return {};
    }
    bool hasSource() const override { return false; }
};

} // namespace

std::shared_ptr<PreScanProvider> PreScanProvider::none() {
    // Holds no state, so one instance serves all callers.
    static const std::shared_ptr<PreScanProvider> provider = std::make_shared<NoPreScan>();
    return provider;
}

} // namespace quillet
