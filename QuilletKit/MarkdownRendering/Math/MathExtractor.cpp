// Offsets in replacements are UTF-16 code units (the editor's unit); the scanning itself
// works on grapheme clusters of one line at a time, and only on lines that hold a "$".
#include "MarkdownRendering/Math/MathExtractor.hpp"

#include "MarkdownRendering/Text/Characters.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace quillet {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::size_t utf16Length(std::string_view text) {
    return unicode::utf16Length(text);
}

bool isWhiteSpaceCharacter(std::string_view cluster) {
    return characters::isWhiteSpace(characters::firstScalar(cluster));
}
bool isNumberCharacter(std::string_view cluster) {
    return characters::isNumber(characters::firstScalar(cluster));
}

class Extraction {
public:
    explicit Extraction(MathExtraction& result) : result_(result) {}

    void run(std::string_view body) {
        std::size_t start = 0;
        while (true) {
            std::size_t end = body.find('\n', start);
            std::string_view line =
                body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            processLine(line);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        // A display block without its closing line stays as it was written.
        if (display_) {
            for (std::string_view line : display_->sourceLines)
                emit(line, utf16Length(line));
        }
    }

private:
    struct DisplayBlock {
        std::vector<std::string> formulaLines;
        std::vector<std::string_view> sourceLines;
        std::size_t inputStart = 0;
        std::size_t extractedStart = 0;
        std::size_t inputByteStart = 0;
    };

    void processLine(std::string_view line) {
        const std::size_t n = utf16Length(line);
        const std::string_view trimmed = unicode::trimmedSpacesAndTabs(line);
        const std::size_t lineByteStart = inputBytes_;
        if (display_) {
            display_->sourceLines.push_back(line);
            if (endsWith(trimmed, "$$")) {
                display_->formulaLines.emplace_back(trimmed.substr(0, trimmed.size() - 2));
                closeDisplay(o_ + n, lineByteStart + line.size());
            } else {
                display_->formulaLines.emplace_back(line);
            }
        } else if (fence_) {
            if (startsWith(trimmed, *fence_)) fence_.reset();
            emit(line, n);
        } else if (startsWith(trimmed, "```") || startsWith(trimmed, "~~~")) {
            fence_ = std::string(trimmed.substr(0, 3));
            emit(line, n);
        } else if (startsWith(trimmed, "$$")) {
            std::string_view rest = trimmed.substr(2);
            if (endsWith(rest, "$$")) {
                std::string placeholder =
                    addSpan(std::string(rest.substr(0, rest.size() - 2)), true, std::string(line));
                std::size_t length = utf16Length(placeholder);
                result_.replacements.push_back({{q_, q_ + length}, {o_, o_ + n}});
                emit(placeholder, length);
            } else {
                display_ = DisplayBlock{{std::string(rest)}, {line}, o_, q_, lineByteStart};
            }
        } else {
            scanInline(line, n);
        }
        o_ += n + 1;
        inputBytes_ += line.size() + 1;
    }

    void closeDisplay(std::size_t inputEnd, std::size_t inputByteEnd) {
        DisplayBlock block = std::move(*display_);
        display_.reset();
        std::string formula;
        for (std::size_t i = 0; i < block.formulaLines.size(); ++i) {
            if (i > 0) formula += '\n';
            formula += block.formulaLines[i];
        }
        std::string source(block.sourceLines.front().data(), inputByteEnd - block.inputByteStart);
        std::string placeholder = addSpan(std::move(formula), true, std::move(source));
        placeholder.append(block.sourceLines.size() - 1, '\n');
        std::size_t length = utf16Length(placeholder);
        result_.replacements.push_back(
            {{block.extractedStart, block.extractedStart + length}, {block.inputStart, inputEnd}});
        emit(placeholder, length);
    }

    std::string addSpan(std::string tex, bool display, std::string source) {
        std::string placeholder = MathExtractor::placeholder(result_.spans.size());
        result_.spans.push_back(MathSpan{std::move(tex), display});
        result_.sources.push_back(std::move(source));
        return placeholder;
    }

    // Appends one line's result, with the line feed that joins it to the previous result.
    void emit(std::string_view text, std::size_t units) {
        if (emittedAny_) result_.text += '\n';
        emittedAny_ = true;
        result_.text += text;
        q_ += units + 1;
    }

    void scanInline(std::string_view line, std::size_t n) {
        if (line.find('$') == std::string_view::npos) {
            emit(line, n);
            return;
        }
        std::vector<std::string_view> characters = unicode::graphemes(line);
        const std::size_t m = characters.size();
        auto is = [&](std::size_t k, std::string_view value) { return characters[k] == value; };
        std::vector<std::size_t> units(m + 1, 0);
        for (std::size_t k = 0; k < m; ++k)
            units[k + 1] = units[k] + utf16Length(characters[k]);

        // A "$" at j can close a formula on its own terms, whatever opened it; the search from
        // an opener stops at the first such "$" or at a backquote. Finding those stops once,
        // from the end, keeps a line full of unmatched "$" linear.
        std::vector<std::size_t> nextStop(m + 1, m);
        for (std::size_t j = m; j-- > 1;) {
            bool closes = is(j, "$") && !is(j - 1, "\\") && !isWhiteSpaceCharacter(characters[j - 1]) &&
                          (j + 1 == m || !isNumberCharacter(characters[j + 1]));
            nextStop[j - 1] = (closes || is(j, "`")) ? j : nextStop[j];
        }

        std::string out;
        std::size_t copiedFrom = 0; // byte offset in the line of the first character not yet copied
        std::size_t copiedUnits = 0;
        std::size_t resultUnits = 0;
        auto byteOffset = [&](std::size_t k) {
            return k == m ? line.size() : static_cast<std::size_t>(characters[k].data() - line.data());
        };
        bool inCode = false;
        for (std::size_t k = 0; k < m; ++k) {
            if (is(k, "`")) {
                inCode = !inCode;
                continue;
            }
            if (inCode || !is(k, "$")) continue;
            if (k + 1 == m || (k > 0 && is(k - 1, "\\")) || isWhiteSpaceCharacter(characters[k + 1]) ||
                is(k + 1, "$")) {
                continue;
            }
            std::size_t j = nextStop[k];
            if (j == m || is(j, "`")) continue;

            std::size_t openByte = byteOffset(k);
            out.append(line.substr(copiedFrom, openByte - copiedFrom));
            resultUnits += units[k] - copiedUnits;
            std::size_t closeByte = byteOffset(j + 1);
            std::string placeholder =
                addSpan(std::string(line.substr(openByte + 1, byteOffset(j) - openByte - 1)), false,
                        std::string(line.substr(openByte, closeByte - openByte)));
            std::size_t length = utf16Length(placeholder);
            result_.replacements.push_back(
                {{q_ + resultUnits, q_ + resultUnits + length}, {o_ + units[k], o_ + units[j + 1]}});
            out += placeholder;
            resultUnits += length;
            copiedFrom = closeByte;
            copiedUnits = units[j + 1];
            k = j;
        }
        out.append(line.substr(copiedFrom));
        resultUnits += n - copiedUnits;
        emit(out, resultUnits);
    }

    MathExtraction& result_;
    std::size_t o_ = 0;          // UTF-16 offset of the current line in the input
    std::size_t q_ = 0;          // UTF-16 offset of the current line's result in the output
    std::size_t inputBytes_ = 0; // byte offset of the current line in the input
    bool emittedAny_ = false;
    std::optional<DisplayBlock> display_;
    std::optional<std::string> fence_;
};

} // namespace

void MathLineState::advance(std::string_view line) {
    const std::string_view trimmed = unicode::trimmedSpacesAndTabs(line);
    if (display) {
        if (endsWith(trimmed, "$$")) display = false;
    } else if (fence) {
        if (startsWith(trimmed, *fence)) fence.reset();
    } else if (startsWith(trimmed, "```") || startsWith(trimmed, "~~~")) {
        fence = std::string(trimmed.substr(0, 3));
    } else if (startsWith(trimmed, "$$")) {
        display = !endsWith(trimmed.substr(2), "$$");
    }
}

std::string MathExtractor::placeholder(std::size_t index) {
    std::string text(opening);
    text += std::to_string(index);
    text += closing;
    return text;
}

MathExtraction MathExtractor::extract(std::string_view body) {
    MathExtraction result;
    if (body.find('$') == std::string_view::npos) {
        result.text = std::string(body);
        return result;
    }
    result.text.reserve(body.size());
    Extraction(result).run(body);
    return result;
}

std::vector<MathPlaceholder> MathExtractor::placeholders(std::string_view text) {
    std::vector<MathPlaceholder> found;
    // U+E000 begins with the byte 0xEE: most text is ruled out before any decoding.
    if (text.find('\xEE') == std::string_view::npos) return found;
    std::size_t from = 0;
    while (true) {
        std::size_t open = text.find(opening, from);
        if (open == std::string_view::npos) break;
        std::size_t digitsStart = open + opening.size();
        std::size_t close = text.find(closing, digitsStart);
        if (close == std::string_view::npos) break;
        std::string_view digits = text.substr(digitsStart, close - digitsStart);
        std::int64_t value = 0;
        bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (allDigits) {
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && end == digits.data() + digits.size()) {
                found.push_back({{open, close + closing.size()}, value});
            }
        }
        from = close + closing.size();
    }
    return found;
}

} // namespace quillet
