// The text of a "quillet" command link: the command as host and the items as a query sorted by
// name, names and values percent-encoded. The reader writes tag and new-note links with it, the
// desktop actions the link that opens a note.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <map>
#include <string>

namespace quillet {

struct AppLink {
    static std::string url(const std::string& command, const std::map<std::string, std::string>& items) {
        std::string text = "quillet://" + command;
        char separator = '?';
        for (const auto& [name, value] : items) {
            text += separator;
            text += QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString();
            text += '=';
            text += QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
            separator = '&';
        }
        return text;
    }
};

} // namespace quillet
