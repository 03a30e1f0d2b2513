/*
 * Turns layout tables into working keyboard layouts, keeps the loaded ones, and writes and reads
 * the tables' text form. A load parses the name, looks in a map shared by the process, and on a
 * miss has the backend fill a LayoutTable, which TableLayout sorts and hands to a
 * TableKeyboardLayout. That class builds a reverse map from character to code once, in its
 * constructor, and is not changed afterwards. Formatting and parsing work on the plain table alone
 * and do not touch the kept layouts.
 */
#include "keys/LayoutTable.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <unordered_map>

#include "keys/LayoutBackend.h"
#include "keys/Utf8.h"

namespace kelvora {

namespace {

// The order is a preference: the constructor below gives a character to the first key here that
// types it, so moving an entry can change the bytes stored for a string. Each usage must stay
// below 0x80 to leave the top bit free for kShiftFlag.
constexpr std::uint8_t kTypingUsages[] = {
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21,
    0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x64,
};

constexpr std::uint8_t kKeypadOperatorUsages[] = {0x54, 0x55, 0x56, 0x57};
// These have the top bit set already: as a string code, 0x87 would mean usage 0x07 with Shift.
constexpr std::uint8_t kBeyondStringUsages[] = {0x87, 0x89};

// The sorted, unique characters of a list.
void SortUnique(std::vector<char32_t>& characters)
{
    // Sorting comes first because std::unique drops only neighbouring duplicates.
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
}

// Compared as a whole line, number included, so a table with another number is refused.
constexpr std::string_view kHeader = "kelvora-layout 1";
// The highest code point; a table's characters are checked against it.
constexpr char32_t kLastCodePoint = 0x10FFFF;

class TableKeyboardLayout final : public KeyboardLayout {
public:
    // The base class is initialised before m_table, so the name is copied out before the table is
    // moved from.
    explicit TableKeyboardLayout(LayoutTable table) : KeyboardLayout(table.name), m_table(std::move(table))
    {
        for (std::uint8_t usage : kTypingUsages) {
            // Alone comes before Shift only within one key. A character typed by usage 0x1E with
            // Shift and by 0x20 alone gets 0x1E | 0x80 = 0x9E, since 0x1E is earlier in the list.
            for (std::uint8_t code : {usage, static_cast<std::uint8_t>(usage | kShiftFlag)}) {
                if (const char32_t character = m_table.characterOf[code]; character != 0)
                    m_codeOf.emplace(character, code);  // the first key that types it keeps it
            }
        }
        // Runs after the main keys, and emplace leaves existing entries alone, so the keypad is
        // only a fallback. No shifted codes are entered for it.
        for (std::uint8_t usage : kKeypadOperatorUsages) {
            if (const char32_t character = m_table.characterOf[usage]; character != 0)
                m_codeOf.emplace(character, usage);  // only where the main block has no key for it
        }
    }

    std::uint8_t CodeOf(char32_t character) const override
    {
        const auto found = m_codeOf.find(character);
        // 0 can stand for "no key" because the smallest usage entered in the map is 0x04.
        return found == m_codeOf.end() ? 0 : found->second;
    }

    std::optional<char32_t> CharacterOf(std::uint8_t code) const override
    {
        // Reads the table directly, so a code CodeOf would not choose still gives its character. A
        // byte cannot index past the 256 entries.
        const char32_t character = m_table.characterOf[code];
        if (character == 0) return std::nullopt;
        return character;
    }

    // The first reason that fits is given, so the order of the tests matters: a character that is
    // both a dead key and on AltGr is reported as a dead key. The binary searches rely on
    // TableLayout having sorted the lists.
    std::string WhyNotTypeable(char32_t character) const override
    {
        if (CodeOf(character) != 0) return {};
        if (!IsPrintableCharacter(character)) return ControlCharacterReason();
        const std::string layout = Name().Text();
        if (std::binary_search(m_table.beyondStrings.begin(), m_table.beyondStrings.end(), character))
            return "which the " + layout +
                   " layout types only with a key whose code a string cannot hold (the JIS and ABNT2 keys beside "
                   "the main block)";
        if (std::binary_search(m_table.deadKeys.begin(), m_table.deadKeys.end(), character))
            return "which is a dead key on the " + layout +
                   " layout (it types nothing until the next key is pressed, and the foot switch cannot store that)";
        if (std::binary_search(m_table.withAltGr.begin(), m_table.withAltGr.end(), character))
            return "which the " + layout + " layout types only with AltGr, and the foot switch holds no key but Shift";
        return "which the " + layout +
               " layout has on no key, alone or with Shift (a compose sequence cannot be stored)";
    }

    std::optional<UsageKey> KeyOfUsage(std::uint8_t usage, KeyNameStyle style) const override
    {
        std::optional<UsageKey> key = UsageToKey(usage, style);
        // A label replaces only the name; the virtual-key code stays the table's. A usage that
        // UsageToKey does not know gives nothing here even when it has a label, while LabelOfUsage
        // still returns that label.
        if (key && !m_table.labels[usage].empty()) key->name = m_table.labels[usage];
        return key;
    }

    std::optional<std::string> LabelOfUsage(std::uint8_t usage) const override
    {
        if (m_table.labels[usage].empty()) return std::nullopt;
        return m_table.labels[usage];
    }

private:
    LayoutTable m_table;
    std::unordered_map<char32_t, std::uint8_t> m_codeOf;
};

std::string Hex(unsigned value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    // Fills from the right, four bits at a time, so 0x7A in four digits becomes "007A".
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

std::optional<unsigned> ParseHex(std::string_view text, unsigned largest)
{
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be used up: "1C" gives 28, while "0x1C" stops at the x and is refused. A
    // number too large for unsigned comes back as a failure, not a wrapped value.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value > largest)
        return std::nullopt;
    return value;
}

// The words of a line: the first, the second, and the rest after one space.
struct Words {
    // Views into the line passed to Split, valid only as long as its text is.
    std::string_view item, first, rest;
};

// "label 1C z" gives "label", "1C" and "z". Only single spaces separate: a doubled space after the
// item leaves `first` empty, which the number and name checks then refuse.
Words Split(std::string_view line)
{
    Words words;
    const std::size_t space = line.find(' ');
    words.item = line.substr(0, space);
    if (space == std::string_view::npos) return words;
    const std::string_view after = line.substr(space + 1);
    const std::size_t second = after.find(' ');
    words.first = after.substr(0, second);
    if (second != std::string_view::npos) words.rest = after.substr(second + 1);
    return words;
}

// A label is a name of a few characters without spaces or control characters.
bool IsLabel(std::string_view text)
{
    // The limit is 64 bytes of UTF-8, not 64 characters.
    if (text.empty() || text.size() > 64) return false;
    const std::u32string characters = DecodeUtf8(text);
    return std::all_of(characters.begin(), characters.end(),
                       [](char32_t c) { return c != U' ' && c != U'\uFFFD' && IsPrintableCharacter(c); });
}

}  // namespace

std::span<const std::uint8_t> TypingUsages() { return kTypingUsages; }
std::span<const std::uint8_t> KeypadOperatorUsages() { return kKeypadOperatorUsages; }
std::span<const std::uint8_t> BeyondStringUsages() { return kBeyondStringUsages; }

// Takes the table by value so it can sort and move its own copy. Layouts are to be built through
// here, since TableKeyboardLayout does not sort the lists it searches.
std::shared_ptr<const KeyboardLayout> TableLayout(LayoutTable table)
{
    SortUnique(table.withAltGr);
    SortUnique(table.beyondStrings);
    SortUnique(table.deadKeys);
    return std::make_shared<TableKeyboardLayout>(std::move(table));
}

// Loaded by name: "us" as it is, every other layout compiled from its table once and kept.
LoadedLayout LoadKeyboardLayout(std::string_view text)
{
    const std::optional<LayoutName> name = ParseLayoutName(text);
    if (!name) {
        return {nullptr, "\"" + std::string(FirstCharacters(text, kMaxQuotedCharacters)) +
                             "\" is not a keyboard layout's name: write LAYOUT or LAYOUT(VARIANT), "
                             "such as de or de(nodeadkeys)"};
    }
    if (name->layout == kUsLayout && name->variant.empty()) {
        // UsLayout's object is static, so the shared_ptr gets a deleter that does nothing; the
        // default one would delete an object that was never allocated with new.
        static const std::shared_ptr<const KeyboardLayout> us(&UsLayout(), [](const KeyboardLayout*) {});
        return {us, {}};
    }
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const KeyboardLayout>> compiled;
    // Held through the compile as well, so two threads asking for the same layout compile it once;
    // a request for any other layout but plain us waits meanwhile.
    const std::lock_guard lock(mutex);
    // Keyed by the parsed name's text, so "de nodeadkeys" and "de(nodeadkeys)" share one entry.
    if (const auto found = compiled.find(name->Text()); found != compiled.end()) return {found->second, {}};
    LoadedLayout loaded = CompileKeyboardLayout(*name);
    // Failures are not kept, so the next call for that name tries again.
    if (loaded.layout) compiled.emplace(name->Text(), loaded.layout);
    return loaded;
}

// Keeps nothing: each call compiles anew and returns a separate layout.
LoadedLayout CompileKeyboardLayout(const LayoutName& name)
{
    std::string error;
    std::optional<LayoutTable> table = CompileLayoutTable(name, &error);
    if (!table) return {nullptr, error};
    return {TableLayout(std::move(*table)), {}};
}

std::string FormatLayoutTable(const LayoutTable& table)
{
    std::string text = std::string(kHeader) + "\nname " + table.name.Text() + "\n";
    // Codes and labels come out in ascending order with the unset ones left out; the three lists
    // below keep the order the table holds them in.
    for (unsigned code = 0; code < table.characterOf.size(); ++code) {
        if (const char32_t c = table.characterOf[code]; c != 0) text += "code " + Hex(code, 2) + " " + Hex(c, 4) + "\n";
    }
    for (unsigned usage = 0; usage < table.labels.size(); ++usage) {
        if (!table.labels[usage].empty()) text += "label " + Hex(usage, 2) + " " + table.labels[usage] + "\n";
    }
    for (char32_t c : table.withAltGr) text += "altgr " + Hex(c, 4) + "\n";
    for (char32_t c : table.beyondStrings) text += "beyond " + Hex(c, 4) + "\n";
    for (char32_t c : table.deadKeys) text += "dead " + Hex(c, 4) + "\n";
    return text;
}

std::optional<LayoutTable> ParseLayoutTable(std::string_view text, std::string* error)
{
    LayoutTable table;
    bool named = false;
    int lineNumber = 0;
    // Captures lineNumber by reference, so the message names the line being read when it is
    // called. `error` is written without a check and must not be null.
    const auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The line is cut off before it is examined, so the `continue` below cannot loop forever.
        // A last line without a newline is read too, and a final newline adds no empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (lineNumber == 1) {
            if (line != kHeader) return fail("not a keyboard layout table (it starts \"" + std::string(kHeader) + "\")");
            continue;
        }
        const Words words = Split(line);
        if (words.item == "name") {
            // Only the name may not repeat. A second "code" or "label" line for the same byte
            // replaces the first.
            if (named) return fail("the layout is named twice");
            const std::optional<LayoutName> name = ParseLayoutName(words.first);
            if (!name || !words.rest.empty()) return fail("\"" + std::string(line.substr(5, 40)) + "\" is not a layout name");
            table.name = *name;
            named = true;
        } else if (words.item == "code") {
            const std::optional<unsigned> code = ParseHex(words.first, 0xFF);
            const std::optional<unsigned> c = ParseHex(words.rest, kLastCodePoint);
            // IsPrintableCharacter also refuses 0, which in characterOf means that the code types
            // nothing.
            if (!code || !c || !IsPrintableCharacter(*c)) return fail("a code is two hex digits and a printable character's code point");
            table.characterOf[*code] = static_cast<char32_t>(*c);
        } else if (words.item == "label") {
            const std::optional<unsigned> usage = ParseHex(words.first, 0xFF);
            if (!usage || !IsLabel(words.rest)) return fail("a label is a usage in two hex digits and a name without spaces");
            table.labels[*usage] = std::string(words.rest);
        } else if (words.item == "altgr") {
            const std::optional<unsigned> c = ParseHex(words.first, kLastCodePoint);
            if (!c || !words.rest.empty()) return fail("an AltGr character is its code point in hex");
            table.withAltGr.push_back(static_cast<char32_t>(*c));
        } else if (words.item == "beyond") {
            const std::optional<unsigned> c = ParseHex(words.first, kLastCodePoint);
            if (!c || !words.rest.empty()) return fail("a character beyond strings is its code point in hex");
            table.beyondStrings.push_back(static_cast<char32_t>(*c));
        } else if (words.item == "dead") {
            const std::optional<unsigned> c = ParseHex(words.first, kLastCodePoint);
            if (!c || !words.rest.empty()) return fail("a dead key's character is its code point in hex");
            table.deadKeys.push_back(static_cast<char32_t>(*c));
        } else if (!line.empty()) {
            return fail("unexpected \"" + std::string(line.substr(0, 40)) + "\"");
        }
    }
    // Empty text never enters the loop, so even the header check has not run.
    if (lineNumber == 0) {
        *error = "line 1: the table is empty";
        return std::nullopt;
    }
    // Checked only at the end because the name may stand on any line after the header.
    if (!named) {
        *error = "the table names no layout (a line \"name LAYOUT\")";
        return std::nullopt;
    }
    return table;
}

}  // namespace kelvora
