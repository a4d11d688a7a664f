// Why a document cannot be shown in the reader, with the sentence shown in its place.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <string>

namespace quillet {

struct ReaderError {
    enum class Kind { tooLarge, unreadable, binary };

    Kind kind = Kind::binary;
    std::int64_t byteCount = 0; // tooLarge: the file's size
    std::string description;    // unreadable: what the system said

    static ReaderError tooLarge(std::int64_t bytes) { return {Kind::tooLarge, bytes, {}}; }
    static ReaderError unreadable(std::string description) {
        return {Kind::unreadable, 0, std::move(description)};
    }
    static ReaderError binary() { return {Kind::binary, 0, {}}; }

    std::string message() const {
        switch (kind) {
        case Kind::tooLarge: {
            // Decimal units, as file managers count file sizes.
            auto size = QLocale(QLocale::Chinese, QLocale::China)
                            .formattedDataSize(byteCount, 1, QLocale::DataSizeSIFormat);
            return "文件太大（" + size.toStdString() + "），请用其他应用打开。";
        }
        case Kind::unreadable:
            return "无法读取这个文件：" + description;
        case Kind::binary:
            break;
        }
        return "这个文件不是文本，无法显示。";
    }

    bool operator==(const ReaderError&) const = default;
};

} // namespace quillet
