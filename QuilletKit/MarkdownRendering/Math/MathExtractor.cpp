// Offsets in replacements are UTF-16 code units (the editor's unit); the scanning itself
// works on grapheme clusters of one line at a time, and only on lines that hold a "$".
#include "MarkdownRendering/Math/MathExtractor.hpp"

#include "MarkdownText/Characters.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace quillet {

namespace {

std::size_t utf16Length(std::string_view text) {
    return unicode::utf16Length(text);
}

bool isWhiteSpaceCharacter(std::string_view cluster) {
    return characters::isWhiteSpace(characters::firstScalar(cluster));
}
bool isNumberCharacter(std::string_view cluster) {
    return characters::isNumber(characters::firstScalar(cluster));
}

// The extracted text is written only from the first formula on: until then it is the body
// itself, line for line, and a body without formulas is never copied.
class Extraction {
public:
    Extraction(MathExtraction& result, std::string_view body)
        : result_(result), body_(body), nextDollar_(body.find('$')), nextBackquotes_(body.find("```")),
          nextTildes_(body.find("~~~")) {}

    // Outside a display block, only a line that holds a "$" or a fence's marker ("```", "~~~")
    // can differ from the input or change the fence state: the lines before the next such one
    // are taken in one step.
    void run() {
        const std::string_view body = body_;
        std::size_t at = 0; // the start of the next line
        while (at <= body.size()) {
            if (!display_) {
                const std::size_t next = std::min(nextDollar(at), nextFenceMarker(at));
                const std::size_t lineStart =
                    next == std::string_view::npos ? std::string_view::npos : body.rfind('\n', next) + 1;
                if (lineStart == std::string_view::npos || lineStart > at) {
                    const std::size_t end = std::min(lineStart, body.size() + 1) - 1;
                    emitUncounted(body.substr(at, end - at));
                    inputBytes_ = end + 1;
                    at = end + 1;
                    continue;
                }
            }
            const std::size_t end = std::min(body.find('\n', at), body.size());
            processLine(body.substr(at, end - at));
            at = end + 1;
        }
        // A display block without its closing line stays as it was written.
        if (display_) {
            for (std::string_view line : display_->sourceLines)
                emit(line, utf16Length(line), Verbatim::yes);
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

    // A line without a "$" outside a display block is its own result, inside a fence or not; it
    // only moves the fence state. Its UTF-16 length is not counted here: it is added to both
    // offsets with every such line before it, once a line needs them (`catchUp`).
    void processLine(std::string_view line) {
        const std::size_t lineByteStart = inputBytes_;
        inputBytes_ += line.size() + 1;
        if (!display_ && !holdsDollar(lineByteStart, line.size())) {
            if (mayBeFence(line)) {
                const std::string_view trimmed = unicode::trimmedSpacesAndTabs(line);
                if (fence_) {
                    if (trimmed.starts_with(*fence_)) fence_.reset();
                } else if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
                    fence_ = std::string(trimmed.substr(0, 3));
                }
            }
            emitUncounted(line);
            return;
        }
        catchUp(lineByteStart);
        const std::size_t n = utf16Length(line);
        const std::string_view trimmed = unicode::trimmedSpacesAndTabs(line);
        if (display_) {
            display_->sourceLines.push_back(line);
            if (trimmed.ends_with("$$")) {
                display_->formulaLines.emplace_back(trimmed.substr(0, trimmed.size() - 2));
                closeDisplay(o_ + n, lineByteStart + line.size());
            } else {
                display_->formulaLines.emplace_back(line);
            }
        } else if (fence_) {
            if (trimmed.starts_with(*fence_)) fence_.reset();
            emit(line, n, Verbatim::yes);
        } else if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
            fence_ = std::string(trimmed.substr(0, 3));
            emit(line, n, Verbatim::yes);
        } else if (trimmed.starts_with("$$")) {
            std::string_view rest = trimmed.substr(2);
            if (rest.ends_with("$$")) {
                std::string placeholder =
                    addSpan(std::string(rest.substr(0, rest.size() - 2)), Layout::display, std::string(line));
                std::size_t length = utf16Length(placeholder);
                result_.replacements.push_back({{q_, q_ + length}, {o_, o_ + n}});
                emit(placeholder, length, Verbatim::no);
            } else {
                display_ = DisplayBlock{{std::string(rest)}, {line}, o_, q_, lineByteStart};
            }
        } else {
            scanInline(line, n);
        }
        o_ += n + 1;
        countedTo_ = inputBytes_;
    }

    // The byte offsets of the next "$" and of the next fence marker at or after `from`, each
    // searched again only once `from` has passed it.
    std::size_t nextDollar(std::size_t from) {
        if (nextDollar_ < from) nextDollar_ = body_.find('$', from);
        return nextDollar_;
    }
    std::size_t nextFenceMarker(std::size_t from) {
        if (nextBackquotes_ < from) nextBackquotes_ = body_.find("```", from);
        if (nextTildes_ < from) nextTildes_ = body_.find("~~~", from);
        return std::min(nextBackquotes_, nextTildes_);
    }

    // Whether the line starting at byte `start` of the body holds a "$".
    bool holdsDollar(std::size_t start, std::size_t length) { return nextDollar(start) < start + length; }

    // Whether the line's first character after spaces and tabs may begin a fence: a backquote,
    // a tilde, or a character that is not ASCII (a wider space, which the trim also takes).
    static bool mayBeFence(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        return i < line.size() &&
               (line[i] == '`' || line[i] == '~' || static_cast<unsigned char>(line[i]) >= 0x80);
    }

    // Adds the UTF-16 units of the uncounted lines before byte `lineStart` to both offsets: each
    // such line moved them alike, by its length and its line feed.
    void catchUp(std::size_t lineStart) {
        if (countedTo_ >= lineStart) return;
        const std::size_t units = utf16Length(body_.substr(countedTo_, lineStart - countedTo_));
        o_ += units;
        q_ += units;
        countedTo_ = lineStart;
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
        std::string placeholder = addSpan(std::move(formula), Layout::display, std::move(source));
        placeholder.append(block.sourceLines.size() - 1, '\n');
        std::size_t length = utf16Length(placeholder);
        result_.replacements.push_back(
            {{block.extractedStart, block.extractedStart + length}, {block.inputStart, inputEnd}});
        emit(placeholder, length, Verbatim::no);
    }

    // Whether a formula stands in the text or as a display block of its own.
    enum class Layout : bool { inText, display };

    std::string addSpan(std::string tex, Layout layout, std::string source) {
        std::string placeholder = MathExtractor::placeholder(result_.spans.size());
        result_.spans.push_back(MathSpan{std::move(tex), layout == Layout::display});
        result_.sources.push_back(std::move(source));
        return placeholder;
    }

    // Whether a line's result is the line itself, where it stands in the body.
    enum class Verbatim { no, yes };

    // `emit` for lines that are their own result (one, or several with their line feeds),
    // without counting their units.
    void emitUncounted(std::string_view line) {
        if (!copying_) {
            identicalEnd_ = static_cast<std::size_t>(line.data() - body_.data()) + line.size();
            emittedAny_ = true;
            return;
        }
        if (emittedAny_) result_.text += '\n';
        emittedAny_ = true;
        result_.text += line;
    }

    // Appends one line's result, with the line feed that joins it to the previous result.
    void emit(std::string_view text, std::size_t units, Verbatim verbatim) {
        if (!copying_) {
            if (verbatim == Verbatim::yes) {
                identicalEnd_ = static_cast<std::size_t>(text.data() - body_.data()) + text.size();
                emittedAny_ = true;
                q_ += units + 1;
                return;
            }
            // The first formula: what came before it is the body as it was.
            copying_ = true;
            result_.text.reserve(body_.size());
            result_.text.assign(body_.substr(0, identicalEnd_));
        }
        if (emittedAny_) result_.text += '\n';
        emittedAny_ = true;
        result_.text += text;
        q_ += units + 1;
    }

    // One pass over the line's clusters, each looked at with its neighbours. A "$" can close a
    // formula on its own terms, whatever opened it, and the search from an opener stops at the
    // first such "$" or at a backquote; every "$" between an opener and that stop would stop at
    // the same place, so only the first opener waiting for a stop matters, and a line full of
    // unmatched "$" stays linear without any list of its characters.
    void scanInline(std::string_view line, std::size_t n) {
        if (line.find('$') == std::string_view::npos) {
            emit(line, n, Verbatim::yes);
            return;
        }
        std::string out;
        std::size_t copiedFrom = 0; // byte offset in the line of the first character not yet copied
        std::size_t copiedUnits = 0;
        std::size_t resultUnits = 0;
        bool inCode = false;
        // The opener waiting for its stop: its byte and UTF-16 offsets in the line.
        std::optional<std::pair<std::size_t, std::size_t>> waiting;
        std::size_t units = 0; // UTF-16 offset of the cluster being looked at

        auto byteOffset = [&](std::string_view cluster) {
            return static_cast<std::size_t>(cluster.data() - line.data());
        };
        // `previous` and `next` are empty at the ends of the line.
        auto step = [&](std::string_view previous, std::string_view cluster, std::string_view next) {
            const std::size_t here = units;
            units += utf16Length(cluster);
            if (waiting) {
                const bool closes = cluster == "$" && previous != "\\" && !isWhiteSpaceCharacter(previous) &&
                                    (next.empty() || !isNumberCharacter(next));
                if (closes) {
                    const auto [openByte, openUnits] = *waiting;
                    waiting.reset();
                    out.append(line.substr(copiedFrom, openByte - copiedFrom));
                    resultUnits += openUnits - copiedUnits;
                    const std::size_t closeByte = byteOffset(cluster) + cluster.size();
                    std::string placeholder =
                        addSpan(std::string(line.substr(openByte + 1, byteOffset(cluster) - openByte - 1)),
                                Layout::inText, std::string(line.substr(openByte, closeByte - openByte)));
                    const std::size_t length = utf16Length(placeholder);
                    result_.replacements.push_back(
                        {{q_ + resultUnits, q_ + resultUnits + length}, {o_ + openUnits, o_ + units}});
                    out += placeholder;
                    resultUnits += length;
                    copiedFrom = closeByte;
                    copiedUnits = units;
                    return;
                }
                if (cluster != "`") return;
                waiting.reset(); // the backquote stops the search and is read as usual
            }
            if (cluster == "`") {
                inCode = !inCode;
                return;
            }
            if (!inCode && cluster == "$" && !next.empty() && previous != "\\" &&
                !isWhiteSpaceCharacter(next) && next != "$")
                waiting = std::pair{byteOffset(cluster), here};
        };

        std::string_view previous, current;
        unicode::forEachGrapheme(line, [&](std::string_view next) {
            if (!current.empty()) step(previous, current, next);
            previous = current;
            current = next;
        });
        if (!current.empty()) step(previous, current, {});

        if (copiedFrom == 0) {
            emit(line, n, Verbatim::yes); // no formula in the line
            return;
        }
        out.append(line.substr(copiedFrom));
        resultUnits += n - copiedUnits;
        emit(out, resultUnits, Verbatim::no);
    }

    MathExtraction& result_;
    std::string_view body_;
    bool copying_ = false;         // the result differs from the body: it is written out
    std::size_t identicalEnd_ = 0; // until then, the body's bytes it is made of
    std::size_t o_ = 0;            // UTF-16 offset of the current line in the input
    std::size_t q_ = 0;            // UTF-16 offset of the current line's result in the output
    std::size_t inputBytes_ = 0;   // byte offset of the current line in the input
    std::size_t countedTo_ = 0;    // bytes of the input whose units the offsets hold
    std::size_t nextDollar_;       // byte offsets of the next "$" and fence markers in the input
    std::size_t nextBackquotes_;
    std::size_t nextTildes_;
    bool emittedAny_ = false;
    std::optional<DisplayBlock> display_;
    std::optional<std::string> fence_;
};

} // namespace

void MathLineState::advance(std::string_view line) {
    const std::string_view trimmed = unicode::trimmedSpacesAndTabs(line);
    if (display) {
        if (trimmed.ends_with("$$")) display = false;
    } else if (fence) {
        if (trimmed.starts_with(*fence)) fence.reset();
    } else if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
        fence = std::string(trimmed.substr(0, 3));
    } else if (trimmed.starts_with("$$")) {
        display = !trimmed.substr(2).ends_with("$$");
    }
}

std::string MathExtractor::placeholder(std::size_t index) {
    std::string text(opening);
    text += std::to_string(index);
    text += closing;
    return text;
}

MathExtraction MathExtractor::extract(std::string_view body) {
    MathExtraction result = extractChanges(body);
    if (result.replacements.empty()) result.text = std::string(body);
    return result;
}

MathExtraction MathExtractor::extractChanges(std::string_view body) {
    MathExtraction result;
    if (body.find('$') == std::string_view::npos) return result;
    Extraction(result, body).run();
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
