// A Word document (docx, docm, dotx, dotm) in a ZipArchive to an ImportedDocument. One reader
// per document, read once: the package relationships name the main part; styles, numbering,
// relationships and notes are loaded before the body is walked paragraph by paragraph and
// table by table; notes are read after the body, numbered in order of first reference.
// What cannot be carried over (comments, metafile pictures, charts and embedded objects,
// embedded documents) becomes one warning each. Only a missing main part or body fails
// (ImportError::unreadable); ZIP and XML errors of package parts pass through unchanged.
// Walks into content controls, nested tables, text boxes and inline containers count one
// depth; past 256 the content is taken as its plain text, so no file exhausts the stack.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/ListEntry.hpp"
#include "DocumentImport/NestingDepth.hpp"
#include "DocumentImport/Word/Numbering.hpp"
#include "DocumentImport/Word/RunProperties.hpp"
#include "DocumentImport/XMLElement.hpp"
#include "DocumentImport/ZipArchive.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillet {

class DocxReader {
public:
    struct Relationship {
        std::string target; // as written, not resolved
        bool isExternal = false;
    };

    struct Style {
        std::string name; // lower-cased display name
        std::optional<std::string> basedOn;
        std::optional<std::int64_t> headingLevel; // outline level, 0 the top
        bool isTitle = false, isQuote = false, isCode = false, isTOC = false;
        std::optional<std::string> numberingID;
        std::optional<std::int64_t> numberingLevel;
        RunProperties run;
    };

    struct Field {
        std::string instruction;
        bool showingResult = false; // past the separate mark
    };

    // What one paragraph contributes before a sequence is folded into blocks.
    struct Item {
        struct Block {
            ImportBlock block;
        };
        struct Code {
            std::string line;
        };
        struct Quote {
            ImportBlock block;
        };
        std::variant<Block, ListEntry, Code, Quote> value;
    };

    static constexpr int maximumDepth = 256;

    explicit DocxReader(ZipArchive zip);
    ImportedDocument read();

    // Package paths.
    static std::string directory(std::string_view path);
    static std::string resolve(std::string_view target, std::string_view base);
    // The address of a HYPERLINK field instruction; none for bookmark jumps and other fields.
    static std::optional<std::string> hyperlink(std::string_view instruction);
    // The (instance, level) a paragraph is numbered with: its own w:numPr decides, else the
    // nearest style naming a numbering instance; "0" switches numbering off.
    static std::optional<std::pair<std::string, std::int64_t>>
    numberingReference(xml::Element properties, const std::vector<const Style*>& chain);
    static std::vector<ImportBlock> assemble(std::vector<Item> items);

    // The style and the ones it is based on, nearest first, at most 12.
    std::vector<const Style*> styleChain(const std::optional<std::string>& id) const;
    std::optional<std::int64_t> headingLevel(const std::vector<const Style*>& chain,
                                             xml::Element properties) const;

private:
    struct Content {
        ImportInlines inlines;
        std::vector<ImportBlock> extra; // blocks that cannot stand inside a paragraph
        // Joins text inlines of equal style where the two meet.
        void append(Content&& other);
    };
    struct Graphics {
        std::vector<ImportInline::Content> images;
        std::vector<ImportBlock> textBoxes;
    };
    bool tooDeep() const { return depth_ > maximumDepth; }

    ZipArchive zip_;
    ImportedDocument document_;
    std::string mainPart_ = "word/document.xml";
    std::map<std::string, Style> styles_;
    std::optional<std::string> defaultParagraphStyle_;
    RunProperties defaultRun_;
    Numbering numbering_;
    std::map<std::string, Relationship> relationships_;
    std::vector<pugi::xml_document> parts_; // keeps the note elements alive
    std::map<std::string, xml::Element> notes_;
    std::map<std::string, std::int64_t> noteNumbers_;
    std::vector<std::string> noteOrder_; // note keys by number, from 1
    std::map<std::string, std::string> imageNames_;
    std::vector<Field> fields_;
    int titleShift_ = 0;
    std::int64_t droppedImages_ = 0;
    std::int64_t droppedEmbeds_ = 0;
    int depth_ = 0;

    // Package, styles, relationships and notes.
    void findMainPart();
    std::optional<pugi::xml_document> part(const std::string& path);
    void loadStyles();
    void loadNumbering();
    std::map<std::string, Relationship> loadRelationships(const std::string& path);
    void loadNotes();
    void findTitleShift(xml::Element body);
    void readNotes();
    bool hasComments();
    void warn(std::string warning);

    // Body, paragraphs, runs.
    std::vector<ImportBlock> blocks(const std::vector<xml::Element>& elements);
    std::vector<Item> paragraph(xml::Element p);
    Content inlines(const std::vector<xml::Element>& elements, const RunProperties& base,
                    const std::optional<std::string>& link);
    Content runContent(xml::Element r, const RunProperties& base, const std::optional<std::string>& link);
    bool gated() const;
    std::optional<std::string> fieldLink() const;
    void text(std::string_view text, ImportInlines& inlines, InlineStyle::Flags flags,
              const std::optional<std::string>& link) const;
    std::vector<ImportBlock> plainBlocks(xml::Element element) const;

    // Tables, drawings and images.
    ImportBlock table(xml::Element tbl);
    std::vector<xml::Element> tableCells(xml::Element row) const;
    Graphics graphics(xml::Element element);
    std::optional<ImportInline::Content> image(const std::string& relationship, const std::string& alt);
};

} // namespace quillet
