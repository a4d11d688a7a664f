// Clipped images made local: each distinct web address is downloaded once, in batches of four
// threads that the calling thread joins before it looks at their results, in the order they
// finished (that order decides which image the byte budget still admits). Only the calling
// thread touches the document, after the last batch. Names follow document order, whatever
// order the downloads finished in.
#include "DocumentImport/Web/WebClipper.hpp"
#include "Platform/ImageSignature.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <unordered_map>
#include <unordered_set>

namespace quillet::WebClipper {

namespace {

struct Download {
    std::string address;
    std::optional<std::string> bytes; // none: the download failed
    std::size_t finished = 0;         // the order in which the download ended
};

std::optional<std::string> download(const std::string& address, const WebFetcher& fetcher,
                                    const std::optional<Url>& referer, std::stop_token stop) {
    const std::optional<Url> url = Url::parse(address);
    if (!url) return std::nullopt;
    try {
        return fetcher.fetch(*url, WebFetcher::imageLimit, WebFetcher::imageAccept, referer, stop).data;
    } catch (...) {
        return std::nullopt;
    }
}

// The web image addresses of the document, each once, in order of first appearance.
std::vector<std::string> imageAddresses(const ImportedDocument& document) {
    std::vector<std::string> addresses;
    std::unordered_set<std::string> seen;
    document.forEachInline([&](const ImportInline& item) {
        const auto* image = std::get_if<ImportInline::Image>(&item.content);
        if (image && image->source.kind == ImportInline::ImageSource::Kind::url &&
            seen.insert(image->source.value).second)
            addresses.push_back(image->source.value);
    });
    return addresses;
}

struct Kept {
    std::string extension;
    std::string bytes;
};

// Downloads the addresses batch by batch while the budget lasts; what was kept, by address.
std::unordered_map<std::string, Kept> downloadAll(const std::vector<std::string>& addresses,
                                                  const WebFetcher& fetcher,
                                                  const std::optional<Url>& referer, std::stop_token stop) {
    std::unordered_map<std::string, Kept> kept;
    std::int64_t stored = 0;
    for (std::size_t next = 0; next < addresses.size() && stored < imageBudget && !stop.stop_requested();) {
        const std::size_t end = std::min(addresses.size(), next + imageBatchSize);
        std::atomic<std::size_t> finishedCount{0};
        std::vector<std::future<Download>> batch;
        for (; next < end; ++next)
            batch.push_back(std::async(std::launch::async, [&, address = addresses[next]] {
                Download result{address, download(address, fetcher, referer, stop), 0};
                result.finished = finishedCount++;
                return result;
            }));
        std::vector<Download> results;
        for (std::future<Download>& pending : batch)
            results.push_back(pending.get());
        std::sort(results.begin(), results.end(),
                  [](const Download& a, const Download& b) { return a.finished < b.finished; });
        for (Download& result : results) {
            if (!result.bytes) continue;
            const std::optional<ImageSignature> image = ImageSignature::of(*result.bytes);
            if (!image) continue;
            const auto size = static_cast<std::int64_t>(result.bytes->size());
            if (stored + size > imageBudget) continue;
            stored += size;
            kept.emplace(result.address, Kept{std::string(image->extension), std::move(*result.bytes)});
        }
    }
    return kept;
}

} // namespace

std::string imagesLeftRemote(std::size_t count) {
    return "有 " + std::to_string(count) + " 张图片没下载下来，保留了网上地址";
}

void localizeImages(ImportedDocument& document, const WebFetcher& fetcher, const std::optional<Url>& referer,
                    std::stop_token stop) {
    std::vector<std::string> addresses = imageAddresses(document);
    if (addresses.size() > imageCountLimit) addresses.resize(imageCountLimit);
    if (addresses.empty()) return;

    std::unordered_map<std::string, Kept> kept = downloadAll(addresses, fetcher, referer, stop);
    if (kept.size() < addresses.size()) {
        const std::string warning = imagesLeftRemote(addresses.size() - kept.size());
        if (std::find(document.warnings.begin(), document.warnings.end(), warning) == document.warnings.end())
            document.warnings.push_back(warning);
    }
    if (kept.empty()) return;

    std::unordered_map<std::string, std::string> assetNames;
    for (const std::string& address : addresses) {
        const auto found = kept.find(address);
        if (found == kept.end()) continue;
        const std::string proposed =
            "图" + std::to_string(assetNames.size() + 1) + "." + found->second.extension;
        assetNames.emplace(address, document.addAsset(proposed, std::move(found->second.bytes)));
    }
    document.mapInlines([&](const ImportInline& item) {
        const auto* image = std::get_if<ImportInline::Image>(&item.content);
        if (!image || image->source.kind != ImportInline::ImageSource::Kind::url) return item;
        const auto name = assetNames.find(image->source.value);
        if (name == assetNames.end()) return item;
        ImportInline local = item;
        std::get<ImportInline::Image>(local.content).source = ImportInline::ImageSource::asset(name->second);
        return local;
    });
}

} // namespace quillet::WebClipper
