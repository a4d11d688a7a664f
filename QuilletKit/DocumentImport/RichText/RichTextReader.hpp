// Reads one rich-text file into AttributedText, chosen by its extension: RTF, an RTFD folder
// (TXT.rtf and the files its pictures name), OpenDocument text, Word 2003 XML, and Word 97
// documents, which LibreOffice converts to OpenDocument first. The stand-in for a system
// rich-text reader: a file in, attributed text out, or a failure. Runs on the caller's
// thread; the only thing it writes is the throwaway folder of a Word 97 conversion, which is
// removed before it returns.
#pragma once

#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/RichText/AttributedText.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>

namespace quillet {

class RichTextReader {
public:
    RichTextReader() = delete;

    // A file this reader cannot make sense of; the converter reports it as unreadable.
    class ReadError : public std::exception {
    public:
        explicit ReadError(std::string reason) : reason_(std::move(reason)) {}
        const char* what() const noexcept override { return reason_.c_str(); }

    private:
        std::string reason_;
    };

    // How long a Word 97 conversion may take before LibreOffice is stopped. It takes seconds on
    // an idle machine, but a first start that builds its profile on a machine whose cores are
    // all busy has been seen to need more than a minute: the limit is there for a program that
    // hangs, not for a slow one.
    static constexpr std::chrono::seconds conversionTimeLimit{180};

    // Throws ReadError, or the system's error when the file cannot be read at all.
    static AttributedText read(const std::filesystem::path& file);

    // What a format's reader returns from `parse`: its ReadError goes on, and so does an
    // ImportError (a part over the bounds is too large, not broken); any other failure of the
    // parser is a ReadError.
    template <typename Parse> static AttributedText parsing(Parse&& parse) {
        try {
            return parse();
        } catch (const ReadError&) {
            throw;
        } catch (const ImportError&) {
            throw;
        } catch (const std::exception& error) {
            throw ReadError(error.what());
        }
    }
};

} // namespace quillet
