/*
 * Decides each request by its scheme alone; exact comparison suffices even for an address written
 * DATA:, because QUrl lowercases the scheme when parsing.
 */
#include "RemoteRequestBlocker.hpp"

#include "PreviewSchemeHandler.hpp"

namespace quillet {

void RemoteRequestBlocker::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QString scheme = info.requestUrl().scheme();
    const bool local = scheme == QLatin1String(PreviewSchemeHandler::pageScheme) ||
                       scheme == QLatin1String(PreviewSchemeHandler::attachmentScheme) ||
                       scheme == QLatin1String("data");
    info.block(!local);
}

} // namespace quillet
