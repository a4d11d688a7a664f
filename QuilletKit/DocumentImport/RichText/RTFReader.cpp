/*
 * Reads RTF in one pass into an AttributedText. Parser::run cuts the input into braces, control
 * words, symbols and plain bytes; braces push and pop a GroupState, whose destination decides what
 * the text feeds. Bytes wait in pendingBytes_ for decoding and then in pendingText_ for
 * formatting, so a change of font, style or group has to flush them first. Finished paragraphs go
 * to the output, or by way of cell, row and table buffers that finishTable lays out when the table
 * ends. Font, colour and list tables count only for text read after them.
 */
#include "DocumentImport/RichText/RTFReader.hpp"

#include "DocumentImport/Word/DocxReader.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <unicode/ucnv.h>
#include <unordered_map>

namespace quillet {

namespace fs = std::filesystem;

namespace {

// What the text of a group feeds.
enum class Destination {
    text,
    // Nested groups inherit this, so everything down to the closing brace is dropped; only the
    // length of a \bin is still obeyed.
    skip,
    fontTable,
    colorTable,
    listTable,
    listOverrideTable,
    picture,
    fieldInstruction,
    nextGraphic,
};

// What a group opened, acted on when it closes.
enum class Opened { nothing, font, list, listLevel, listOverride, picture, field, nextGraphic };

// The defaults are what \plain goes back to: no font of its own, so the document's default font
// applies, and 24 half-points, which attributes() turns into 12 points.
struct CharacterState {
    int font = -1;
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false, strike = false;
    // Associated bold and italic (\ab, \ai) apply to double-byte text (\dbch), which is how
    // some writers mark East Asian runs bold or italic.
    bool associatedBold = false, associatedItalic = false, doubleByte = false;
    bool hidden = false;                            // \v: text the document does not show
    int vertical = 0;                               // 1 raised, -1 lowered
    int background = 0, highlight = 0, shading = 0; // colour-table indexes, 0 none
};

// Kept from one \par to the next until \pard or the group's closing brace ends it, so consecutive
// list items need not repeat \ls.
struct ParagraphState {
    bool inTable = false;
    int list = 0; // \ls, 0 none
    int level = 0;
};

// One level of the brace stack. openGroup copies the parent's entry and closeGroup drops the copy,
// which is how formatting, destination and link fall back to the outer values at a closing brace.
struct GroupState {
    Destination destination = Destination::text;
    Opened opened = Opened::nothing;
    CharacterState characters;
    ParagraphState paragraph;
    int unicodeSkip = 1;
    int field = -1; // index of the enclosing field
    std::optional<std::string> link;
};

// An entry built up word by word while the font table is read. A codePage of 0 is filled in by
// commitFont from the charset; if that gives 0 as well, the document's code page decodes the text.
struct Font {
    std::string name;
    int charset = 1;
    int codePage = 0;
    bool modern = false, fixedPitch = false;
    bool complete = false; // its name has ended
};

// One cell of a row definition. Its left edge is not stored: it is the right edge of the
// definition before it.
struct CellDefinition {
    long right = 0;
    bool mergeFirst = false, merged = false, verticalFirst = false, verticalMerged = false;
};

// Definitions and cells are matched by index, but their numbers may differ, since a file can hold
// more or fewer cells than it declared.
struct Row {
    std::vector<CellDefinition> definitions;
    std::vector<std::vector<TextParagraph>> cells;
};

// The order matters: finishPicture takes the value minus one as an index into its file names, so
// png to emf must stay 1 to 4.
enum class PictureKind { none, png, jpeg, wmf, emf, other };

// Gives the ICU converter name for a code page. Pages not listed become a windows- name, so 1251
// gives windows-1251. A name ICU does not know makes converter() return null, and decodePending
// then uses 1252.
std::string charsetName(int codePage) {
    switch (codePage) {
    case 936:
        return "GBK";
    case 950:
        return "Big5";
    case 932:
        return "windows-31j";
    case 949:
        return "windows-949";
    case 10000:
        return "macintosh";
    case 437:
        return "ibm-437";
    case 850:
        return "ibm-850";
    case 65001:
        return "UTF-8";
    default:
        return "windows-" + std::to_string(codePage);
    }
}

// Maps a font's \fcharset to the code page of its bytes, so 204 gives 1251 and 128 gives 932.
// Charsets not listed, the default 1 among them, give 0.
int codePageOfCharset(int charset) {
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0; // the document's code page
    }
}

// Destinations read without a leading \*, and what they feed.
const std::unordered_map<std::string_view, Destination>& destinations() {
    // Words mapped to skip need their entries: an unknown word leaves the destination alone, and
    // the text after it would run into the body. The string_view keys point at literals, which
    // last for the whole run.
    static const std::unordered_map<std::string_view, Destination> map = {
        {"fonttbl", Destination::fontTable},
        {"colortbl", Destination::colorTable},
        {"listtable", Destination::listTable},
        {"listoverridetable", Destination::listOverrideTable},
        {"pict", Destination::picture},
        {"fldinst", Destination::fieldInstruction},
        {"NeXTGraphic", Destination::nextGraphic},
        {"stylesheet", Destination::skip},
        {"info", Destination::skip},
        {"header", Destination::skip},
        {"headerl", Destination::skip},
        {"headerr", Destination::skip},
        {"headerf", Destination::skip},
        {"footer", Destination::skip},
        {"footerl", Destination::skip},
        {"footerr", Destination::skip},
        {"footerf", Destination::skip},
        {"footnote", Destination::skip},
        {"annotation", Destination::skip},
        {"pntext", Destination::skip},
        {"pntxta", Destination::skip},
        {"pntxtb", Destination::skip},
        {"pn", Destination::skip},
        {"listtext", Destination::skip},
        {"listname", Destination::skip},
        {"leveltext", Destination::skip},
        {"levelnumbers", Destination::skip},
        {"xe", Destination::skip},
        {"tc", Destination::skip},
        {"txe", Destination::skip},
        {"rxe", Destination::skip},
        {"shprslt", Destination::skip},
        {"nonshppict", Destination::skip},
        {"objdata", Destination::skip},
        {"objclass", Destination::skip},
        {"filetbl", Destination::skip},
        {"revtbl", Destination::skip},
        {"template", Destination::skip},
        {"private", Destination::skip},
        {"falt", Destination::skip},
        {"panose", Destination::skip},
        {"bkmkstart", Destination::skip},
        {"bkmkend", Destination::skip},
        {"nonesttables", Destination::skip},
        {"author", Destination::skip},
        {"title", Destination::skip},
        {"subject", Destination::skip},
        {"operator", Destination::skip},
        {"comment", Destination::skip},
        {"doccomm", Destination::skip},
        {"keywords", Destination::skip},
        {"company", Destination::skip},
    };
    return map;
}

// Ignorable destinations (after \*) that still carry content.
bool isReadIgnorable(std::string_view word) {
    // \shppict is in no destination list, so without this entry it would turn its group to skip
    // and the \pict inside would be lost. \nonshppict, which holds the picture again for older
    // readers, is skipped instead, so the picture is taken once.
    return word == "shppict" || word == "fldinst" || word == "listtable" || word == "listoverridetable" ||
           word == "pict";
}

// The control words that stand for one character.
struct SpecialCharacter {
    std::string_view word;
    char32_t scalar;
};

// \line becomes U+2028, the line separator, so a forced break stays within its paragraph instead
// of ending it.
constexpr std::array<SpecialCharacter, 12> specialCharacters = {{
    {"line", 0x2028},
    {"tab", '\t'},
    {"emdash", 0x2014},
    {"endash", 0x2013},
    {"bullet", 0x2022},
    {"lquote", 0x2018},
    {"rquote", 0x2019},
    {"ldblquote", 0x201C},
    {"rdblquote", 0x201D},
    {"emspace", 0x2003},
    {"enspace", 0x2002},
    {"qmspace", 0x2005},
}};

std::optional<char32_t> specialCharacter(std::string_view word) {
    for (const SpecialCharacter& special : specialCharacters)
        if (special.word == word) return special.scalar;
    return std::nullopt;
}

// Every underline style reads as underlined.
constexpr std::array<std::string_view, 17> underlineWords = {
    "ul",    "uld",      "uldash",    "uldashd",    "uldashdd",  "uldb",       "ulhwave", "ulldash", "ulth",
    "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave"};

// Holds the whole state of one read and is meant for a single run(): tables, counters and list
// numbers are not reset, and run() moves the output away. input_ is a view, so the caller's bytes
// must outlive the parser.
class Parser {
public:
    Parser(std::string_view input, std::optional<fs::path> folder)
        : input_(input), folder_(std::move(folder)) {
        // The root entry stands for text outside every group. closeGroup leaves it in place, so
        // state() has an entry to return even when braces do not balance.
        stack_.emplace_back();
    }

    // The cache owns its ICU converters; null entries mark pages that could not be opened.
    ~Parser() {
        for (auto& [page, converter] : converters_)
            if (converter) ucnv_close(converter);
    }

    AttributedText run();

private:
    std::string_view input_;
    std::size_t position_ = 0;
    std::optional<fs::path> folder_;
    std::vector<GroupState> stack_;
    int flatDepth_ = 0; // groups past the cap, read as part of their parent
    // Set by \* and taken by the next control word, which sends its group to skip if it is not one
    // that is read.
    bool ignorableNext_ = false;
    int unicodeSkipLeft_ = 0;
    // First half of a surrogate pair, 0 when none is waiting.
    char16_t highSurrogate_ = 0;
    // Set when a \NeXTGraphic group closes: the next character stands for that picture and is
    // dropped.
    bool dropPlaceholder_ = false;

    int documentCodePage_ = 1252;
    int defaultFont_ = -1;
    std::map<int, Font> fonts_;
    int fontBeingDefined_ = -1;
    std::vector<std::optional<RGBAColor>> colors_;
    // Components of the colour entry being read, -1 where the file has named none.
    int red_ = -1, green_ = -1, blue_ = -1;
    std::map<int, std::vector<int>> lists_; // \listid → level formats (\levelnfc)
    std::map<int, int> overrides_;          // \ls → \listid
    // Formats of the list being read, one per level. They are stored when the \list group closes,
    // because \listid may come after the levels.
    std::vector<int> listBeingDefined_;
    int listID_ = 0;
    int overrideList_ = 0, overrideNumber_ = 0;
    std::map<std::pair<int, int>, std::int64_t> counters_; // (list, level) → last number
    // Grows by one for each \field. Groups refer to it by index, which stays valid when the vector
    // reallocates.
    std::vector<std::string> fieldInstructions_;
    PictureKind pictureKind_ = PictureKind::none;
    std::string picture_;
    // High half of a picture byte whose second hex digit has not come yet, or -1.
    int pendingNibble_ = -1;
    std::string graphicName_;
    std::unordered_map<int, UConverter*> converters_;

    std::string pendingBytes_; // code-page bytes not yet decoded
    std::string pendingText_;  // decoded text not yet appended to a run

    AttributedText output_;
    // In a table, text climbs from paragraph_ to cell_, rowCells_ and rows_, and reaches output_
    // when the table ends; body paragraphs go to output_ directly.
    TextParagraph paragraph_;
    std::vector<CellDefinition> rowDefinition_;
    CellDefinition pendingCell_;
    std::vector<Row> rows_;
    std::vector<std::vector<TextParagraph>> rowCells_;
    std::vector<TextParagraph> cell_;
    std::int64_t tableCount_ = 0;

    GroupState& state() { return stack_.back(); }

    // MARK: tokens

    void openGroup() {
        // Pending bytes are decoded with the current font and pending text takes the current
        // formatting, so both are settled before the stack changes.
        flushText();
        dropPlaceholder_ = false;
        unicodeSkipLeft_ = 0;
        // Groups past the cap are only counted. flatDepth_ then lets the same number of closing
        // braces pass without popping an entry that belongs to an outer group.
        if (static_cast<int>(stack_.size()) > RTFReader::maximumGroupDepth) {
            ++flatDepth_;
            return;
        }
        GroupState next = state();
        // The copy inherits the destination but not the closing action; otherwise an inner brace
        // inside a font or picture group would finish it early.
        next.opened = Opened::nothing;
        stack_.push_back(std::move(next));
    }

    void closeGroup() {
        flushText();
        unicodeSkipLeft_ = 0;
        ignorableNext_ = false;
        if (flatDepth_ > 0) {
            --flatDepth_;
            return;
        }
        if (stack_.size() <= 1) return; // an unbalanced brace
        const GroupState closing = std::move(stack_.back());
        stack_.pop_back();
        // Cleared before finish(), because finishGraphic sets it anew for the character that
        // follows this group.
        dropPlaceholder_ = false;
        finish(closing);
    }

    // Runs after the group has been popped, so state() is already the parent, and a picture takes
    // its formatting from the text around it. A field needs no action here, since its link goes
    // away with the group state.
    void finish(const GroupState& group) {
        switch (group.opened) {
        case Opened::font:
            commitFont();
            break;
        case Opened::list:
            lists_[listID_] = listBeingDefined_;
            break;
        case Opened::listOverride:
            // 0 stands for no list in ParagraphState, so an override without a positive number is
            // not stored.
            if (overrideNumber_ > 0) overrides_[overrideNumber_] = overrideList_;
            break;
        case Opened::picture:
            finishPicture();
            break;
        case Opened::nextGraphic:
            finishGraphic();
            break;
        default:
            break;
        }
    }

    // MARK: control words

    // What a control word does in one group of words; its number as written, if any.
    using Number = std::optional<long>;
    using WordHandler = void (*)(Parser&, Number);
    using WordHandlers = std::unordered_map<std::string_view, WordHandler>;

    void controlWord(std::string_view word, std::optional<long> parameter);
    bool skippedAsFallback(std::string_view word);
    bool enteredDestination(std::string_view word);
    void fontTableWord(std::string_view word, long value);
    void colorTableWord(std::string_view word, long value);
    void listTableWord(std::string_view word, long value);
    void listOverrideWord(std::string_view word, long value);
    void pictureWord(std::string_view word);
    void textWord(std::string_view word, std::optional<long> parameter);
    static const WordHandlers& documentWords();
    static const WordHandlers& fieldWords();
    static const WordHandlers& characterWords();
    static const WordHandlers& paragraphWords();
    void unicodeCharacter(long code);
    CharacterState& changedCharacters();
    void toggle(bool CharacterState::*field, Number parameter);
    void inBody(void (Parser::*mark)());
    void controlSymbol(char symbol);
    void textByte(char byte);
    void binary(long length);

    // MARK: text

    int codePage() {
        // The font's own code page comes first, then the document's. In a file with \ansicpg1252,
        // a run in a font of charset 204 is decoded with 1251 and the runs in fonts of charset 1
        // with 1252.
        const int font = state().characters.font;
        const auto it = fonts_.find(font >= 0 ? font : defaultFont_);
        if (it != fonts_.end() && it->second.codePage > 0) return it->second.codePage;
        return documentCodePage_;
    }

    // Opens a converter once per page and keeps failures as null, so a page ICU lacks is not tried
    // again for the next stretch of text.
    UConverter* converter(int page) {
        const auto it = converters_.find(page);
        if (it != converters_.end()) return it->second;
        UErrorCode status = U_ZERO_ERROR;
        UConverter* made = ucnv_open(charsetName(page).c_str(), &status);
        if (U_FAILURE(status)) made = nullptr;
        converters_[page] = made;
        return made;
    }

    // Decodes the collected bytes with the code page in force now, so it has to run before the
    // font changes. Bytes are collected first because a double-byte character can arrive as two
    // hex escapes, as \'c4\'e3 does in GBK.
    void decodePending() {
        if (pendingBytes_.empty()) return;
        UConverter* decoder = converter(codePage());
        if (!decoder) decoder = converter(1252);
        if (decoder) {
            // Two units per byte plus two leave room to spare, so 3 bytes get 8 units; the resize
            // below trims to the real length.
            std::u16string units(pendingBytes_.size() * 2 + 2, u'\0');
            UErrorCode status = U_ZERO_ERROR;
            ucnv_reset(decoder);
            const int32_t length =
                ucnv_toUChars(decoder, units.data(), static_cast<int32_t>(units.size()), pendingBytes_.data(),
                              static_cast<int32_t>(pendingBytes_.size()), &status);
            if (U_SUCCESS(status)) {
                units.resize(static_cast<std::size_t>(length));
                emit(unicode::toUTF8(units));
            }
        }
        pendingBytes_.clear();
    }

    // Bytes that were waiting come out first, so the character keeps its place in the text.
    void emitCodePoint(char32_t scalar) {
        decodePending();
        std::string text;
        unicode::appendCodePoint(text, scalar);
        emit(text);
    }

    // Decoded text, to whatever the current destination collects.
    void emit(std::string_view text) {
        if (text.empty()) return;
        switch (state().destination) {
        case Destination::text:
            if (!state().characters.hidden) pendingText_ += text;
            break;
        case Destination::fontTable: {
            // An entry ends at its semicolon, whether or not it has a group of its own.
            Font& font = fonts_[fontBeingDefined_];
            // Text after the semicolon is ignored until the next \f starts an entry.
            if (!font.complete) {
                font.name += text;
                if (font.name.find(';') != std::string::npos) commitFont();
            }
            break;
        }
        case Destination::fieldInstruction:
            if (state().field >= 0) fieldInstructions_[static_cast<std::size_t>(state().field)] += text;
            break;
        case Destination::nextGraphic:
            graphicName_ += text;
            break;
        default:
            break;
        }
    }

    // Ends a run: what has been read so far joins the paragraph with the attributes in force now.
    // Code that changes formatting, group or paragraph calls it first, or the earlier text would
    // take the new values.
    void flushText() {
        decodePending();
        if (pendingText_.empty()) return;
        appendText(paragraph_, pendingText_, attributes());
        pendingText_.clear();
    }

    // An index past the end of the table means no colour, just as 0 does, so a file may name
    // colours it never defined.
    std::optional<RGBAColor> color(int index) const {
        if (index <= 0 || static_cast<std::size_t>(index) >= colors_.size()) return std::nullopt;
        return colors_[static_cast<std::size_t>(index)];
    }

    // Turns the current group's state into run attributes. Associated bold and italic count only
    // while \dbch is on. The first background that gives a colour wins: \highlight, then \chcbpat,
    // then \cb.
    TextAttributes attributes() {
        const CharacterState& c = state().characters;
        TextAttributes out;
        TextFont font;
        font.pointSize = c.halfPoints / 2.0;
        font.bold = c.bold || (c.doubleByte && c.associatedBold);
        font.italic = c.italic || (c.doubleByte && c.associatedItalic);
        const auto it = fonts_.find(c.font >= 0 ? c.font : defaultFont_);
        if (it != fonts_.end())
            font.monospace =
                it->second.modern || it->second.fixedPitch || isMonospacedFontName(it->second.name);
        out.font = font;
        out.underline = c.underline ? 1 : 0;
        out.strikethrough = c.strike ? 1 : 0;
        out.superscript = c.vertical;
        out.background = color(c.highlight);
        if (!out.background) out.background = color(c.shading);
        if (!out.background) out.background = color(c.background);
        out.link = state().link;
        return out;
    }

    // MARK: tables

    void commitFont() {
        // Called at the semicolon and again when the entry's group closes; complete makes the
        // second call do nothing. A code page given by \cpg is kept, and otherwise the charset
        // supplies it.
        Font& font = fonts_[fontBeingDefined_];
        if (font.complete) return;
        font.complete = true;
        const std::size_t semicolon = font.name.find(';');
        if (semicolon != std::string::npos) font.name.resize(semicolon);
        font.name = std::string(unicode::trimmed(font.name));
        if (font.codePage == 0) font.codePage = codePageOfCharset(font.charset);
    }

    void colorEntryEnd() {
        // A bare semicolon gives an entry without a colour, which must be stored all the same to
        // keep the indexes right. In {\colortbl;\red255;} entry 0 has no colour and entry 1 is
        // full red, its two unnamed components taken as 0.
        if (red_ < 0 && green_ < 0 && blue_ < 0) {
            colors_.emplace_back(std::nullopt);
        } else {
            colors_.push_back(RGBAColor{std::max(red_, 0) / 255.0, std::max(green_, 0) / 255.0,
                                        std::max(blue_, 0) / 255.0, 1});
        }
        red_ = green_ = blue_ = -1;
    }

    // MARK: pictures

    void pictureText(std::string_view text) {
        // Anything but a hex digit is passed over. The half-read byte is a member, not a local,
        // because a line break in the file can split a pair: 8 at the end of one line and 9 on the
        // next still give 0x89.
        for (const char c : text) {
            int nibble;
            if (c >= '0' && c <= '9')
                nibble = c - '0';
            else if (c >= 'a' && c <= 'f')
                nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                nibble = c - 'A' + 10;
            else
                continue;
            if (pendingNibble_ < 0) {
                pendingNibble_ = nibble;
            } else {
                picture_ += static_cast<char>((pendingNibble_ << 4) | nibble);
                pendingNibble_ = -1;
            }
        }
    }

    void finishPicture() {
        const PictureKind kind = pictureKind_;
        std::string bytes = std::move(picture_);
        // The buffers are reset before any return, so a rejected picture leaves nothing to the
        // next one. A moved-from string has no certain content, hence the clear.
        picture_.clear();
        pictureKind_ = PictureKind::none;
        pendingNibble_ = -1;
        if (bytes.empty() || kind == PictureKind::none || kind == PictureKind::other) return;
        // state() is the group around the picture by now; one that does not feed the body, such as
        // a field instruction, drops it.
        if (state().destination != Destination::text) return;
        // Metafiles go on as well: the converter tries them and says what it could not use.
        static constexpr std::array<const char*, 4> names = {"image.png", "image.jpg", "image.wmf",
                                                             "image.emf"};
        TextAttachment attachment;
        attachment.fileContents = std::move(bytes);
        attachment.preferredFileName = names[static_cast<std::size_t>(kind) - 1];
        appendAttachment(std::move(attachment));
    }

    void finishGraphic() {
        std::string name(unicode::trimmed(graphicName_));
        graphicName_.clear();
        // Set before the checks below, so that the placeholder character goes away even when the
        // file cannot be read.
        dropPlaceholder_ = true;
        if (!folder_ || name.empty() || state().destination != Destination::text) return;
        // The name comes from the document. Absolute paths and .. steps are refused because they
        // would lead out of the attachment folder.
        const fs::path relative(name);
        if (relative.is_absolute()) return;
        for (const auto& part : relative)
            if (part == "..") return;
        std::error_code error;
        const fs::path file = *folder_ / relative;
        // Files over 200 MiB are left out. When file_size fails it returns the largest value of
        // its type, which this test turns away too.
        if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > 209715200 || error) return;
        std::ifstream stream(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        if (!stream.good() && !stream.eof()) return;
        TextAttachment attachment;
        attachment.fileContents = std::move(bytes);
        attachment.preferredFileName = relative.filename().string();
        attachment.fileName = attachment.preferredFileName;
        appendAttachment(std::move(attachment));
    }

    void appendAttachment(TextAttachment attachment) {
        // Text read before the picture has to be in the paragraph first, or the picture would come
        // ahead of it.
        flushText();
        TextAttributes attributes = this->attributes();
        attributes.attachment = std::make_shared<const TextAttachment>(std::move(attachment));
        // An attachment is a run of one U+FFFC, the object replacement character, with the data
        // held by its attributes.
        paragraph_.runs.push_back(TextRun{"\uFFFC", std::move(attributes)});
    }

    // MARK: paragraphs

    ParagraphStyle listStyle(TextParagraph& paragraph) {
        // Works out the list nesting of a finished paragraph and puts the marker text in front of
        // it. It advances the list's counter, so it has to run exactly once per paragraph.
        ParagraphStyle style;
        const ParagraphState& p = state().paragraph;
        if (p.list <= 0) return style;
        const int level = std::clamp(p.level, 0, 8);
        const auto override = overrides_.find(p.list);
        const std::vector<int>* formats = nullptr;
        // \ls leads to a list by way of the override table: \ls1 with overrides_[1] = 7 takes the
        // formats of lists_[7]. Where a step fails or the list has too few levels, format 23 is
        // used.
        if (override != overrides_.end()) {
            const auto list = lists_.find(override->second);
            if (list != lists_.end()) formats = &list->second;
        }
        // One entry for each level from the outermost down, so an item at \ilvl2 carries three.
        for (int k = 0; k <= level; ++k) {
            const int nfc = formats && static_cast<std::size_t>(k) < formats->size()
                                ? (*formats)[static_cast<std::size_t>(k)]
                                : 23;
            style.textLists.push_back(TextList{TextList::numberingFormat(nfc)});
        }
        // Numbers count per list and level; an item resets the levels inside it.
        std::int64_t& counter = counters_[{p.list, level}];
        // Items at levels 0, 1, 1, 0, 1 get the numbers 1, 1, 2, 2, 1, as the second level 0 item
        // erases the counter of level 1. Erasing other entries of a std::map leaves the reference
        // to this counter valid.
        ++counter;
        for (auto it = counters_.upper_bound({p.list, level});
             it != counters_.end() && it->first.first == p.list;)
            it = counters_.erase(it);
        const std::string marker = listMarker(style.textLists.back(), counter);
        // The marker takes the look of the first run; an empty item has none, so the current
        // formatting is used.
        paragraph.runs.insert(
            paragraph.runs.begin(),
            TextRun{marker, paragraph.runs.empty() ? attributes() : paragraph.runs.front().attributes});
        return style;
    }

    void endParagraph() {
        flushText();
        TextParagraph paragraph = std::move(paragraph_);
        paragraph_ = TextParagraph{};
        const ParagraphStyle style = listStyle(paragraph);
        paragraph.style.textLists = style.textLists;
        if (state().paragraph.inTable) {
            cell_.push_back(std::move(paragraph));
            return;
        }
        // A paragraph outside the table is what ends it: the buffered rows have to reach the
        // output ahead of this paragraph.
        finishTable();
        output_.paragraphs.push_back(std::move(paragraph));
    }

    void endCell() {
        // Ends the paragraph even when it is empty, so an empty table cell holds one blank
        // paragraph and keeps its place in the row.
        endParagraph();
        if (!state().paragraph.inTable) {
            // A cell mark outside \intbl still closes a cell: the paragraph went out as body text.
            return;
        }
        rowCells_.push_back(std::move(cell_));
        cell_.clear();
    }

    void endRow() {
        flushText();
        // Text left after the last \cell is closed as one more cell while \intbl holds.
        if (!paragraph_.runs.empty()) endCell();
        if (!cell_.empty()) {
            rowCells_.push_back(std::move(cell_));
            cell_.clear();
        }
        if (rowCells_.empty()) return;
        // The definitions are copied, not moved, because a later row may come without a \trowd and
        // use the same ones.
        rows_.push_back(Row{rowDefinition_, std::move(rowCells_)});
        rowCells_.clear();
    }

    struct PlacedCell {
        // Positions count from 0 on the grid of the whole table. A merge grows the spans of the
        // cell that started it, and the cells joined to it get no entry of their own.
        std::int64_t row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        std::vector<TextParagraph> paragraphs;
    };

    // Lays the buffered rows on one grid: columns are the distinct right edges of all rows'
    // cells, so a wide cell spans the columns its edges enclose. Merged cells join the cell
    // they continue; text found in them is kept in that cell.
    void finishTable() {
        // Input can end inside a row, and body text can follow a cell without a \row, so a
        // half-read row is completed here first.
        if (!cell_.empty()) {
            rowCells_.push_back(std::move(cell_));
            cell_.clear();
        }
        if (!rowCells_.empty()) {
            rows_.push_back(Row{rowDefinition_, std::move(rowCells_)});
            rowCells_.clear();
        }
        // This runs before each body paragraph, so with no rows buffered it must leave the output
        // alone.
        if (rows_.empty()) return;
        // A number of its own for each table tells its cells from those of a table right after it.
        const std::int64_t table = ++tableCount_;
        // With right edges 1000, 2000, 3000 in one row and 2000, 3000 in the next, the grid has
        // three columns. The second row's first cell gets column 0 and span 2, its second cell
        // column 2 and span 1.
        std::set<long> edges;
        for (const Row& row : rows_)
            for (const CellDefinition& d : row.definitions)
                edges.insert(d.right);
        const std::vector<long> grid(edges.begin(), edges.end());

        std::vector<PlacedCell> placed;
        // Indexes rather than pointers, since placed may move its cells as it grows. An entry
        // lasts until another kind of cell is placed in that column.
        std::map<std::int64_t, std::size_t> verticalOrigin; // column → placed index
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            Row& row = rows_[r];
            constexpr std::size_t none = static_cast<std::size_t>(-1);
            std::size_t horizontalOrigin = none;
            std::int64_t nextColumn = 0;
            for (std::size_t i = 0; i < row.cells.size(); ++i) {
                // A cell without a definition takes the next free column and a span of 1.
                std::int64_t column = nextColumn, span = 1;
                CellDefinition definition;
                if (i < row.definitions.size()) {
                    definition = row.definitions[i];
                    // The first cell reaches to the far left, so a row begins at column 0 whatever
                    // its first edge is.
                    const long left = i == 0 ? LONG_MIN : row.definitions[i - 1].right;
                    const auto first = std::upper_bound(grid.begin(), grid.end(), left);
                    const auto last = std::upper_bound(grid.begin(), grid.end(), definition.right);
                    // Taking at least nextColumn here, and a span of at least 1 below, keeps the
                    // cells of a row from overlapping when its edges repeat or run backwards.
                    column = std::max<std::int64_t>(first - grid.begin(), nextColumn);
                    span = std::max<std::int64_t>(last - first, 1);
                }
                nextColumn = column + span;
                auto& paragraphs = row.cells[i];
                if (definition.merged && horizontalOrigin != none) {
                    PlacedCell& origin = placed[horizontalOrigin];
                    // The span runs from the origin's column to the end of this cell: an origin in
                    // column 0 and a merged cell in column 1 make 2.
                    origin.columnSpan = nextColumn - origin.column;
                    keepText(origin, paragraphs);
                    continue;
                }
                if (definition.verticalMerged) {
                    const auto origin = verticalOrigin.find(column);
                    if (origin != verticalOrigin.end()) {
                        PlacedCell& cell = placed[origin->second];
                        // An origin in row 1 that is continued in row 3 spans 3 - 1 + 1 = 3 rows.
                        cell.rowSpan = static_cast<std::int64_t>(r) - cell.row + 1;
                        keepText(cell, paragraphs);
                        horizontalOrigin = none;
                        continue;
                    }
                }
                placed.push_back(
                    PlacedCell{static_cast<std::int64_t>(r), column, 1, span, std::move(paragraphs)});
                horizontalOrigin = placed.size() - 1;
                // Any other cell placed here ends a vertical merge in its column. A continuation
                // further down then finds no origin and is placed as a cell of its own.
                if (definition.verticalFirst)
                    verticalOrigin[column] = placed.size() - 1;
                else
                    verticalOrigin.erase(column);
            }
        }
        rows_.clear();
        for (PlacedCell& cell : placed) {
            const TableBlock block{table, cell.row, cell.column, cell.rowSpan, cell.columnSpan};
            // A cell shows in the output only through its paragraphs, which carry its block, so
            // one without any gets a blank one.
            if (cell.paragraphs.empty()) cell.paragraphs.emplace_back();
            for (TextParagraph& paragraph : cell.paragraphs) {
                paragraph.style.textBlocks = {block};
                output_.paragraphs.push_back(std::move(paragraph));
            }
        }
    }

    static void keepText(PlacedCell& origin, std::vector<TextParagraph>& paragraphs) {
        // A merged cell without text still holds a blank paragraph, and keeping that would add an
        // empty line to the origin.
        for (TextParagraph& paragraph : paragraphs)
            if (!paragraph.runs.empty()) origin.paragraphs.push_back(std::move(paragraph));
    }
};

// Walks the input once. Each branch moves position_ past its token before it calls the handler, so
// a handler can read on from there, as binary() does.
AttributedText Parser::run() {
    const std::size_t n = input_.size();
    while (position_ < n) {
        const char c = input_[position_];
        if (c == '{') {
            ++position_;
            openGroup();
        } else if (c == '}') {
            ++position_;
            closeGroup();
        } else if (c == '\\') {
            ++position_;
            if (position_ >= n) break;
            const char next = input_[position_];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const std::size_t start = position_;
                // Letters past the 32nd are left in the input and read as plain text.
                while (position_ < n && position_ - start < 32 &&
                       ((input_[position_] >= 'a' && input_[position_] <= 'z') ||
                        (input_[position_] >= 'A' && input_[position_] <= 'Z')))
                    ++position_;
                const std::string_view word = input_.substr(start, position_ - start);
                std::optional<long> parameter;
                bool negative = false;
                // A minus counts only when a digit follows; otherwise it stays in the input as
                // text.
                if (position_ < n && input_[position_] == '-' && position_ + 1 < n &&
                    input_[position_ + 1] >= '0' && input_[position_ + 1] <= '9') {
                    negative = true;
                    ++position_;
                }
                if (position_ < n && input_[position_] >= '0' && input_[position_] <= '9') {
                    long value = 0;
                    std::size_t digits = 0;
                    while (position_ < n && input_[position_] >= '0' && input_[position_] <= '9') {
                        // Digits after the tenth are consumed but not counted, which bounds the
                        // value: 12345678901 reads as 1234567890.
                        if (digits++ < 10) value = value * 10 + (input_[position_] - '0');
                        ++position_;
                    }
                    parameter = negative ? -value : value;
                }
                // One space after a control word is its delimiter and not text; a second one would
                // be text.
                if (position_ < n && input_[position_] == ' ') ++position_;
                controlWord(word, parameter);
            } else if (next == '\'') {
                position_ += 1;
                // An escape with bad digits is dropped whole, and one cut short by the end of the
                // input ends the read.
                if (position_ + 2 <= n) {
                    const auto hex = [](char h) {
                        if (h >= '0' && h <= '9') return h - '0';
                        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                        return -1;
                    };
                    const int high = hex(input_[position_]), low = hex(input_[position_ + 1]);
                    position_ += 2;
                    if (high >= 0 && low >= 0) textByte(static_cast<char>(high * 16 + low));
                } else {
                    position_ = n;
                }
            } else {
                ++position_;
                controlSymbol(next);
            }
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks only wrap the file and are no part of the text.
            ++position_;
        } else {
            // A stretch of plain bytes.
            const std::size_t start = position_;
            while (position_ < n && input_[position_] != '{' && input_[position_] != '}' &&
                   input_[position_] != '\\' && input_[position_] != '\r' && input_[position_] != '\n')
                ++position_;
            const std::string_view stretch = input_.substr(start, position_ - start);
            const Destination destination = state().destination;
            // A shortcut for long hex data. While fallback characters are still to be dropped they
            // need counting, so the stretch then goes byte by byte below.
            if (destination == Destination::picture && unicodeSkipLeft_ == 0) {
                pictureText(stretch);
                continue;
            }
            if (destination == Destination::skip) continue;
            for (const char byte : stretch)
                textByte(byte);
        }
    }
    flushText();
    // The last paragraph may come without a \par. In a table it joins the open cell, which
    // finishTable closes; elsewhere it ends like any other.
    if (!paragraph_.runs.empty() || !cell_.empty() || !rowCells_.empty()) {
        if (state().paragraph.inTable || !cell_.empty() || !rowCells_.empty()) {
            if (!paragraph_.runs.empty()) {
                TextParagraph paragraph = std::move(paragraph_);
                paragraph_ = TextParagraph{};
                cell_.push_back(std::move(paragraph));
            }
        } else {
            endParagraph();
        }
    }
    finishTable();
    // output_ is a member, so without the move it would be copied.
    return std::move(output_);
}

// Takes one byte from plain text, a hex escape or an escaped symbol. The fallback check comes
// first, so a dropped byte touches neither the placeholder flag nor a waiting high surrogate.
void Parser::textByte(char byte) {
    if (unicodeSkipLeft_ > 0) {
        --unicodeSkipLeft_;
        return;
    }
    const Destination destination = state().destination;
    if (destination == Destination::skip) return;
    if (dropPlaceholder_) {
        // The one character that stands for a picture the group before it named.
        dropPlaceholder_ = false;
        return;
    }
    if (destination == Destination::picture) {
        pictureText(std::string_view(&byte, 1));
        return;
    }
    if (destination == Destination::colorTable) {
        if (byte == ';') colorEntryEnd();
        return;
    }
    if (byte == '\t') {
        emitCodePoint('\t');
        return;
    }
    if (byte == '\0') return;
    // Real text after a high surrogate means that its low half is not coming.
    if (highSurrogate_) highSurrogate_ = 0;
    const auto u = static_cast<unsigned char>(byte);
    // ASCII may go around the decoder only when no bytes wait. The second byte of a double-byte
    // character can lie below 0x80, as in Shift JIS, where 0x83 0x5C is one character, and it must
    // stay with its lead byte.
    if (u < 0x80 && pendingBytes_.empty()) {
        switch (destination) {
        case Destination::text:
            if (!state().characters.hidden) pendingText_ += byte;
            break;
        default:
            emit(std::string_view(&byte, 1));
            break;
        }
        return;
    }
    pendingBytes_ += byte;
}

// Steps over the raw data of a \bin, which may contain braces and backslashes, and keeps it only
// inside a picture. The length is cut to what is left of the input; a zero or negative one takes
// nothing.
void Parser::binary(long length) {
    decodePending();
    const std::size_t available = input_.size() - position_;
    const std::size_t count =
        length <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), available);
    if (state().destination == Destination::picture) picture_.append(input_.substr(position_, count));
    position_ += count;
}

void Parser::controlSymbol(char symbol) {
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        textByte(symbol);
        return;
    case '*':
        ignorableNext_ = true;
        return;
    case '~':
        if (unicodeSkipLeft_ > 0) {
            --unicodeSkipLeft_;
            return;
        }
        emitCodePoint(0x00A0);
        return;
    case '_':
        emitCodePoint(0x2011);
        return;
    case '\n':
    case '\r':
        // A backslash right before a line break is another way to write \par.
        if (state().destination == Destination::text) endParagraph();
        return;
    default:
        return; // \- optional hyphen, \: index entries, \| formulas
    }
}

void Parser::controlWord(std::string_view word, std::optional<long> parameter) {
    const bool ignorable = ignorableNext_;
    ignorableNext_ = false;
    // \bin comes before every skip: its data has to be stepped over even in a skipped group, or it
    // would be read as RTF.
    if (word == "bin") {
        binary(parameter.value_or(0));
        return;
    }
    if (skippedAsFallback(word) || enteredDestination(word)) return;
    GroupState& s = state();
    // An unknown word after \* gives up the whole group. Words in the destination list do not get
    // this far, as enteredDestination has taken them.
    if (ignorable && !isReadIgnorable(word)) {
        flushText();
        s.destination = Destination::skip;
        return;
    }
    const long value = parameter.value_or(1);
    switch (s.destination) {
    case Destination::skip:
        return;
    case Destination::fontTable:
        fontTableWord(word, value);
        return;
    case Destination::colorTable:
        colorTableWord(word, value);
        return;
    case Destination::listTable:
        listTableWord(word, value);
        return;
    case Destination::listOverrideTable:
        listOverrideWord(word, value);
        return;
    case Destination::picture:
        pictureWord(word);
        return;
    case Destination::text:
    case Destination::fieldInstruction:
    case Destination::nextGraphic:
        textWord(word, parameter);
        return;
    }
}

// A word inside a \u's fallback is skipped like its characters. After a group that named a
// picture, a \u stands for the picture's placeholder: it and its fallback are dropped.
bool Parser::skippedAsFallback(std::string_view word) {
    if (unicodeSkipLeft_ > 0) {
        --unicodeSkipLeft_;
        return true;
    }
    if (dropPlaceholder_ && word != "uc") {
        dropPlaceholder_ = false;
        if (word == "u") {
            unicodeSkipLeft_ = state().unicodeSkip;
            return true;
        }
    }
    return false;
}

// A word that opens a destination points the group's text there. Inside a skipped group it
// changes nothing; footnotes and comments left out of the body are counted.
bool Parser::enteredDestination(std::string_view word) {
    const auto it = destinations().find(word);
    if (it == destinations().end()) return false;
    // Text read before the word belongs to the old destination, and emit goes by the current one,
    // so it is sent on first.
    flushText();
    GroupState& s = state();
    // Returning true keeps the word from being handled any further, so a \pict in a skipped group
    // does not open a picture.
    if (s.destination == Destination::skip) return true;
    if (s.destination == Destination::text) {
        if (word == "footnote") ++output_.omitted.footnotes;
        if (word == "annotation") ++output_.omitted.comments;
    }
    s.destination = it->second;
    if (it->second == Destination::picture) {
        s.opened = Opened::picture;
        picture_.clear();
        // Until a word such as \pngblip names the kind, the picture counts as other, which
        // finishPicture drops.
        pictureKind_ = PictureKind::other;
        pendingNibble_ = -1;
    } else if (it->second == Destination::nextGraphic) {
        s.opened = Opened::nextGraphic;
        graphicName_.clear();
    }
    return true;
}

void Parser::fontTableWord(std::string_view word, long value) {
    if (word == "f") {
        fontBeingDefined_ = static_cast<int>(value);
        // \f starts a fresh entry and replaces an earlier one of the same number.
        fonts_[fontBeingDefined_] = Font{};
        // The closing brace then commits an entry whose name had no semicolon. A group that
        // already has an action keeps it.
        if (state().opened == Opened::nothing) state().opened = Opened::font;
    } else if (word == "fmodern") {
        fonts_[fontBeingDefined_].modern = true;
    } else if (word == "fprq") {
        fonts_[fontBeingDefined_].fixedPitch = value == 1;
    } else if (word == "fcharset") {
        fonts_[fontBeingDefined_].charset = static_cast<int>(value);
    } else if (word == "cpg") {
        fonts_[fontBeingDefined_].codePage = static_cast<int>(value);
    }
}

void Parser::colorTableWord(std::string_view word, long value) {
    // Components outside 0 to 255 are brought into it, so the division in colorEntryEnd gives 0 to
    // 1.
    const int component = static_cast<int>(std::clamp<long>(value, 0, 255));
    if (word == "red") red_ = component;
    if (word == "green") green_ = component;
    if (word == "blue") blue_ = component;
}

void Parser::listTableWord(std::string_view word, long value) {
    // {\list{\listlevel\levelnfc0}{\listlevel\levelnfc4}\listid7} ends as lists_[7] = {0, 4}. A
    // format that comes before any level has no entry to go to and is ignored.
    if (word == "list") {
        state().opened = Opened::list;
        listBeingDefined_.clear();
        listID_ = 0;
    } else if (word == "listlevel") {
        state().opened = Opened::listLevel;
        listBeingDefined_.push_back(0);
    } else if ((word == "levelnfc" || word == "levelnfcn") && !listBeingDefined_.empty()) {
        listBeingDefined_.back() = static_cast<int>(value);
    } else if (word == "listid") {
        listID_ = static_cast<int>(value);
    }
}

void Parser::listOverrideWord(std::string_view word, long value) {
    // {\listoverride\listid7\ls1} ends as overrides_[1] = 7. Both numbers are reset first, so that
    // an incomplete entry does not take over those of the one before.
    if (word == "listoverride") {
        state().opened = Opened::listOverride;
        overrideList_ = overrideNumber_ = 0;
    } else if (word == "listid") {
        overrideList_ = static_cast<int>(value);
    } else if (word == "ls") {
        overrideNumber_ = static_cast<int>(value);
    }
}

void Parser::pictureWord(std::string_view word) {
    if (word == "pngblip") pictureKind_ = PictureKind::png;
    if (word == "jpegblip") pictureKind_ = PictureKind::jpeg;
    if (word == "wmetafile") pictureKind_ = PictureKind::wmf;
    if (word == "emfblip") pictureKind_ = PictureKind::emf;
    if (word == "macpict" || word == "pmmetafile" || word == "dibitmap" || word == "wbitmap")
        pictureKind_ = PictureKind::other;
}

// A word of the body: a special character, or a word of one of the groups below. The groups
// share no word; a word none of them knows is ignored.
void Parser::textWord(std::string_view word, std::optional<long> parameter) {
    // These go through emit, so inside a field instruction or a graphic's name they join that text
    // and not the body.
    if (const auto scalar = specialCharacter(word)) {
        emitCodePoint(*scalar);
        return;
    }
    for (const WordHandlers* group :
         {&documentWords(), &fieldWords(), &characterWords(), &paragraphWords()}) {
        if (const auto it = group->find(word); it != group->end()) {
            it->second(*this, parameter);
            return;
        }
    }
}

const Parser::WordHandlers& Parser::documentWords() {
    static const WordHandlers handlers = {
        {"ansicpg", [](Parser& p, Number n) { p.documentCodePage_ = static_cast<int>(n.value_or(1)); }},
        {"ansi", [](Parser& p, Number) { p.documentCodePage_ = 1252; }},
        {"mac", [](Parser& p, Number) { p.documentCodePage_ = 10000; }},
        {"pc", [](Parser& p, Number) { p.documentCodePage_ = 437; }},
        {"pca", [](Parser& p, Number) { p.documentCodePage_ = 850; }},
        {"deff", [](Parser& p, Number n) { p.defaultFont_ = static_cast<int>(n.value_or(1)); }},
        {"uc",
         [](Parser& p, Number n) {
             p.state().unicodeSkip = static_cast<int>(std::clamp<long>(n.value_or(1), 0, 16));
         }},
        {"u", [](Parser& p, Number n) { p.unicodeCharacter(n.value_or(0)); }},
    };
    return handlers;
}

// \u's number is a UTF-16 unit, negative above 32767. A high surrogate waits for its low
// half through the skipped fallback.
void Parser::unicodeCharacter(long code) {
    if (code < 0) code += 65536;
    const auto unit = static_cast<char16_t>(code & 0xFFFF);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        decodePending();
        highSurrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (highSurrogate_)
            emitCodePoint(0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) +
                          (unit - 0xDC00));
        highSurrogate_ = 0;
    } else if (unit != 0) {
        emitCodePoint(unit);
    }
    unicodeSkipLeft_ = state().unicodeSkip;
}

// A field's instruction is collected first; a hyperlink instruction links the result's text.
const Parser::WordHandlers& Parser::fieldWords() {
    static const WordHandlers handlers = {
        {"field",
         [](Parser& p, Number) {
             p.flushText();
             p.state().opened = Opened::field;
             p.fieldInstructions_.emplace_back();
             // A nested field gets an index of its own, and when its group closes the outer
             // field's index is in force again.
             p.state().field = static_cast<int>(p.fieldInstructions_.size()) - 1;
         }},
        {"fldrslt",
         [](Parser& p, Number) {
             p.flushText();
             // The instruction has to be complete by now, so \fldinst must come before \fldrslt.
             // The link lives in this group's state and ends with it; an instruction that is no
             // hyperlink leaves an outer link in place.
             GroupState& s = p.state();
             if (s.field >= 0)
                 if (auto link =
                         DocxReader::hyperlink(p.fieldInstructions_[static_cast<std::size_t>(s.field)]))
                     s.link = link;
         }},
    };
    return handlers;
}

// Text read so far keeps the formatting it was read with: every change flushes it first.
CharacterState& Parser::changedCharacters() {
    flushText();
    return state().characters;
}

// A toggle without a number, or with a nonzero one, turns on; \b0 turns off.
void Parser::toggle(bool CharacterState::*field, Number parameter) {
    changedCharacters().*field = parameter.value_or(1) != 0;
}

const Parser::WordHandlers& Parser::characterWords() {
    // Built once by a lambda, so that the underline words, which share one handler, can be added
    // from their array.
    static const WordHandlers handlers = [] {
        WordHandlers map = {
            {"plain", [](Parser& p, Number) { p.changedCharacters() = CharacterState{}; }},
            {"f",
             [](Parser& p, Number n) {
                 CharacterState& c = p.changedCharacters();
                 p.decodePending();
                 c.font = static_cast<int>(n.value_or(1));
             }},
            {"fs",
             [](Parser& p, Number n) {
                 // \fs counts half-points, so \fs48 is 24 points. The clamp keeps the size above
                 // zero.
                 p.changedCharacters().halfPoints =
                     static_cast<int>(std::clamp<long>(n.value_or(24), 1, 3276));
             }},
            {"b", [](Parser& p, Number n) { p.toggle(&CharacterState::bold, n); }},
            {"i", [](Parser& p, Number n) { p.toggle(&CharacterState::italic, n); }},
            {"v", [](Parser& p, Number n) { p.toggle(&CharacterState::hidden, n); }},
            {"ab", [](Parser& p, Number n) { p.toggle(&CharacterState::associatedBold, n); }},
            {"ai", [](Parser& p, Number n) { p.toggle(&CharacterState::associatedItalic, n); }},
            {"dbch", [](Parser& p, Number) { p.changedCharacters().doubleByte = true; }},
            {"loch", [](Parser& p, Number) { p.changedCharacters().doubleByte = false; }},
            {"hich", [](Parser& p, Number) { p.changedCharacters().doubleByte = false; }},
            {"ulnone", [](Parser& p, Number) { p.changedCharacters().underline = false; }},
            {"strike", [](Parser& p, Number n) { p.toggle(&CharacterState::strike, n); }},
            {"striked", [](Parser& p, Number n) { p.toggle(&CharacterState::strike, n); }},
            {"super", [](Parser& p, Number) { p.changedCharacters().vertical = 1; }},
            {"sub", [](Parser& p, Number) { p.changedCharacters().vertical = -1; }},
            {"nosupersub", [](Parser& p, Number) { p.changedCharacters().vertical = 0; }},
            {"up", [](Parser& p, Number n) { p.changedCharacters().vertical = n.value_or(6) > 0 ? 1 : 0; }},
            {"dn", [](Parser& p, Number n) { p.changedCharacters().vertical = n.value_or(6) > 0 ? -1 : 0; }},
            {"cb",
             [](Parser& p, Number n) { p.changedCharacters().background = static_cast<int>(n.value_or(0)); }},
            {"highlight",
             [](Parser& p, Number n) { p.changedCharacters().highlight = static_cast<int>(n.value_or(0)); }},
            {"chcbpat",
             [](Parser& p, Number n) { p.changedCharacters().shading = static_cast<int>(n.value_or(0)); }},
        };
        for (const std::string_view word : underlineWords)
            map.emplace(word, [](Parser& p, Number n) { p.toggle(&CharacterState::underline, n); });
        return map;
    }();
    return handlers;
}

// Paragraph and cell marks end what the body collects; they do nothing inside other text,
// such as a field's instruction. A row's cell definitions come before its cells.
const Parser::WordHandlers& Parser::paragraphWords() {
    // \nestcell only ends a paragraph, so the cells of a nested table become paragraphs of the
    // outer cell.
    static const WordHandlers handlers = {
        {"par", [](Parser& p, Number) { p.inBody(&Parser::endParagraph); }},
        {"cell", [](Parser& p, Number) { p.inBody(&Parser::endCell); }},
        {"nestcell", [](Parser& p, Number) { p.inBody(&Parser::endParagraph); }},
        {"row", [](Parser& p, Number) { p.inBody(&Parser::endRow); }},
        {"pard",
         [](Parser& p, Number) {
             p.flushText();
             p.state().paragraph = ParagraphState{};
         }},
        {"intbl", [](Parser& p, Number) { p.state().paragraph.inTable = true; }},
        {"ls", [](Parser& p, Number n) { p.state().paragraph.list = static_cast<int>(n.value_or(1)); }},
        {"ilvl", [](Parser& p, Number n) { p.state().paragraph.level = static_cast<int>(n.value_or(1)); }},
        {"trowd",
         [](Parser& p, Number) {
             p.rowDefinition_.clear();
             p.pendingCell_ = CellDefinition{};
         }},
        {"clmgf", [](Parser& p, Number) { p.pendingCell_.mergeFirst = true; }},
        {"clmrg", [](Parser& p, Number) { p.pendingCell_.merged = true; }},
        {"clvmgf", [](Parser& p, Number) { p.pendingCell_.verticalFirst = true; }},
        {"clvmrg", [](Parser& p, Number) { p.pendingCell_.verticalMerged = true; }},
        {"cellx",
         [](Parser& p, Number n) {
             // The merge words stand before their \cellx, which completes the definition and
             // clears them for the next cell.
             p.pendingCell_.right = n.value_or(0);
             p.rowDefinition_.push_back(p.pendingCell_);
             p.pendingCell_ = CellDefinition{};
         }},
    };
    return handlers;
}

void Parser::inBody(void (Parser::*mark)()) {
    if (state().destination == Destination::text) (this->*mark)();
}

} // namespace

std::optional<AttributedText> RTFReader::read(std::string_view bytes,
                                              const std::optional<fs::path>& attachmentFolder) {
    // Only the opening signature is checked, and nullopt means that it is missing. Damage further
    // on still gives a result, since the parser passes over what it cannot read.
    if (!bytes.starts_with("{\\rtf")) return std::nullopt;
    return Parser(bytes, attachmentFolder).run();
}

} // namespace quillet
