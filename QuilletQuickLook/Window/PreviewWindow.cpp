/*
 * Builds the window in dependency order: the profile with its request interceptor and scheme
 * handler, then a page on that profile, then the load. The handler takes over the reply and serves
 * both schemes, so the page and its images come from the same object.
 */
#include "PreviewWindow.hpp"

#include "PreviewSchemeHandler.hpp"
#include "RemoteRequestBlocker.hpp"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace quillet {

PreviewWindow::PreviewWindow(PreviewReply reply, const QString& title) {
    auto* profile = new QWebEngineProfile(this); // no storage name: off the record
    profile->setUrlRequestInterceptor(new RemoteRequestBlocker(profile));
    auto* handler = new PreviewSchemeHandler(std::move(reply), profile);
    profile->installUrlSchemeHandler(PreviewSchemeHandler::pageScheme, handler);
    profile->installUrlSchemeHandler(PreviewSchemeHandler::attachmentScheme, handler);

    auto* page = new QWebEnginePage(profile, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    setPage(page);

    setWindowTitle(title + QStringLiteral(" — Quillet 预览"));
    resize(PreviewReply::preferredWidth, PreviewReply::preferredHeight);
    page->load(PreviewSchemeHandler::pageURL());
}

PreviewWindow::~PreviewWindow() {
    // Destroying the page also removes it from the window's children, so the base class does not
    // delete it again.
    delete page();
}

} // namespace quillet
