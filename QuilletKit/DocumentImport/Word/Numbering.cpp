/*
 * Turns Word list definitions into the labels printed before numbered paragraphs. load() resolves
 * the XML into instances that hold their own copy of the levels, so advance() and counter() need
 * no XML afterwards. advance() moves a counter shared by the instances with the same abstract id,
 * drops the deeper ones, then fills the level's text with numbers written by format(). Paragraphs
 * therefore have to reach it in document order, and counter() reports what the latest call left
 * behind.
 */
#include "DocumentImport/Word/Numbering.hpp"

#include "Platform/ReplaceAll.hpp"
#include "Platform/Unicode.hpp"

#include <charconv>
#include <limits>

namespace quillet {

namespace {

// Clamps because signed overflow is undefined in C++. A sum can pass the upper end only when b is
// positive, so the sign of b picks the limit: the minimum plus -1 stays the minimum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Base 26 without a zero digit, so n is lowered by one before each division. 27 becomes 26, which
// gives A and leaves 1; that becomes 0 and gives A again, so the result is AA, and 28 gives AB.
// The last letter is found first, hence the insertion at the front. Numbers below 1 are written as
// 1.
std::string letters(std::int64_t number, char first) {
    std::uint64_t n = number < 1 ? 1 : static_cast<std::uint64_t>(number);
    std::string out;
    while (n > 0) {
        --n;
        out.insert(out.begin(), static_cast<char>(first + n % 26));
        n /= 26;
    }
    return out;
}

std::optional<std::int64_t> integerAttribute(xml::Element element, std::string_view name) {
    const auto value = xml::attr(element, name);
    return value ? parseInteger(*value) : std::nullopt;
}

} // namespace

// from_chars accepts a minus sign but no plus, so a leading plus is removed first. The end check
// refuses trailing characters, as in 12a, and a value outside 64 bits comes back as an error, so
// neither yields a partial number.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Numbering::Levels Numbering::levels(xml::Element element) {
    Levels out;
    for (xml::Element lvl : xml::children(element, "lvl")) {
        const auto number = integerAttribute(lvl, "ilvl");
        if (!number) continue;
        Level level;
        if (auto format = xml::attr(xml::child(lvl, "numFmt"), "val")) level.format = *format;
        if (auto text = xml::attr(xml::child(lvl, "lvlText"), "val")) level.text = *text;
        level.start = integerAttribute(xml::child(lvl, "start"), "val").value_or(1);
        // When two entries share a level number, the later one wins.
        out.insert_or_assign(*number, std::move(level));
    }
    return out;
}

Numbering Numbering::load(xml::Element root) {
    Numbering numbering;
    // Gathered before the instances are read, so that an instance finds its definition wherever it
    // stands in the part.
    std::map<std::string, Levels> abstracts;
    for (xml::Element definition : xml::children(root, "abstractNum"))
        if (auto id = xml::attr(definition, "abstractNumId"))
            abstracts.insert_or_assign(*id, levels(definition));
    for (xml::Element num : xml::children(root, "num")) {
        const auto id = xml::attr(num, "numId");
        const auto abstract = xml::attr(xml::child(num, "abstractNumId"), "val");
        if (!id || !abstract) continue;
        Instance instance;
        instance.abstract = *abstract;
        // A copy, so the overrides below change this instance alone. Without a matching definition
        // the instance is still kept, with just the levels its overrides supply.
        if (auto found = abstracts.find(*abstract); found != abstracts.end()) instance.levels = found->second;
        for (xml::Element override : xml::children(num, "lvlOverride")) {
            const auto level = integerAttribute(override, "ilvl");
            if (!level) continue;
            if (auto start = integerAttribute(xml::child(override, "startOverride"), "val"))
                instance.startOverrides[*level] = *start;
            if (xml::child(override, "lvl"))
                for (auto& [number, replacement] : levels(override))
                    instance.levels.insert_or_assign(number, replacement);
        }
        numbering.instances.insert_or_assign(*id, std::move(instance));
    }
    return numbering;
}

std::optional<std::string> Numbering::advance(const std::string& id, std::int64_t level) {
    const auto found = instances.find(id);
    if (found == instances.end()) return std::nullopt;
    const Instance& instance = found->second;
    const auto lvl = instance.levels.find(level);
    if (lvl == instance.levels.end()) return std::nullopt;
    // Reached after both lookups have succeeded, so a call that returns none neither creates
    // counters nor uses up the restart.
    auto& c = counters[instance.abstract];
    if (!instance.startOverrides.empty() && restarted.insert(id).second) {
        // Stored one below the wanted start because the increment further down adds it back: a
        // start of 5 on the counted level is stored as 4 and printed as 5.
        for (const auto& [overridden, start] : instance.startOverrides)
            c[overridden] = saturatingAdd(start, -1);
        std::erase_if(c, [&](const auto& entry) {
            return entry.first > level && !instance.startOverrides.contains(entry.first);
        });
    }
    const auto current = c.find(level);
    const std::int64_t previous = current != c.end() ? current->second : saturatingAdd(lvl->second.start, -1);
    c[level] = saturatingAdd(previous, 1);
    // Deeper counters are forgotten, so after 1.1 and 1.2 the next top-level paragraph is 2 and
    // the one under it begins at 2.1.
    c.erase(c.upper_bound(level), c.end());

    if (lvl->second.format == "bullet" || lvl->second.format == "none") return std::string();
    std::string label = lvl->second.text;
    for (std::int64_t k = 0; k <= level && k < 9; ++k) {
        const auto definition = instance.levels.find(k);
        const auto number = c.find(k);
        // A parent level not yet counted shows its start value, but that value is not stored: a
        // first paragraph on level 1 with text %1.%2 reads 1.1, and a following one on level 0
        // still gets 1.
        const std::int64_t value = number != c.end()                     ? number->second
                                   : definition != instance.levels.end() ? definition->second.start
                                                                         : 1;
        const std::string formatted =
            format(value, definition != instance.levels.end() ? definition->second.format : "decimal");
        const std::string placeholder = "%" + std::to_string(k + 1);
        replaceAll(label, placeholder, formatted);
    }
    return label;
}

std::optional<std::int64_t> Numbering::counter(const std::string& id, std::int64_t level) const {
    const auto instance = instances.find(id);
    if (instance == instances.end()) return std::nullopt;
    const auto abstract = counters.find(instance->second.abstract);
    if (abstract == counters.end()) return std::nullopt;
    const auto value = abstract->second.find(level);
    if (value == abstract->second.end()) return std::nullopt;
    return value->second;
}

std::string Numbering::format(std::int64_t number, std::string_view format) {
    if (format == "upperLetter") return letters(number, 'A');
    if (format == "lowerLetter") return letters(number, 'a');
    if (format == "upperRoman") return roman(number);
    if (format == "lowerRoman") return unicode::asciiLowercased(roman(number));
    static constexpr std::string_view chineseFormats[] = {
        "chineseCounting",  "chineseCountingThousand", "ideographTraditional", "taiwaneseCountingThousand",
        "japaneseCounting", "chineseLegalSimplified",  "ideographDigital"};
    for (std::string_view name : chineseFormats)
        if (format == name) return chinese(number);
    if (format == "decimalEnclosedCircle" || format == "decimalEnclosedCircleChinese") {
        // The circled numbers 1 to 20 are consecutive code points, so 20 is U+2473; others are
        // written in digits.
        if (number >= 1 && number <= 20)
            return unicode::fromCodePoint(static_cast<char32_t>(0x2460 + number - 1));
        return std::to_string(number);
    }
    if (format == "decimalZero" && number <= 9) return "0" + std::to_string(number);
    return std::to_string(number);
}

// Takes the largest value that still fits, again and again. The pairs must stay in descending
// order with the subtractive ones among them: 1994 gives M, CM, XC, IV. The longest text belongs
// to 10000999, with ten thousand M in front; from 10001000 on the result is digits.
std::string Numbering::roman(std::int64_t number) {
    static constexpr std::pair<std::int64_t, std::string_view> pairs[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::int64_t n = number < 1 ? 1 : number;
    std::string out;
    // Thousands are written out one M each; a counter in the billions would make a text of
    // millions of M, so very large numbers stop at that length and write the rest in digits.
    if (n / 1000 > 10000) return std::to_string(n);
    for (const auto& [value, letters] : pairs)
        while (n >= value) {
            out += letters;
            n -= value;
        }
    return out;
}

// Writes 1 to 99 and falls back to digits elsewhere. The leading one is left out for 10 to 19, so
// 12 is 十二 while 35 is 三十五, and a zero unit is not written, so 20 is 二十.
std::string Numbering::chinese(std::int64_t number) {
    static constexpr std::string_view digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    if (number < 1 || number > 99) return std::to_string(number);
    if (number < 10) return std::string(digits[number]);
    std::string out;
    if (number >= 20) out += digits[number / 10];
    out += "十";
    if (number % 10 != 0) out += digits[number % 10];
    return out;
}

} // namespace quillet
