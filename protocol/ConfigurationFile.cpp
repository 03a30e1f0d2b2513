#include "protocol/ConfigurationFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Printable.h"
#include "protocol/ActionWords.h"

namespace kelvora {

namespace {

using nlohmann::json;

// An action has at most a handful of words (four modifiers, a mouse button, a key of two words);
// more are refused at the first one too many, before they are kept.
constexpr std::size_t kMaxActionWords = 8;

// Walks the text for the JSON parser and remembers how far it has read, so that each value can
// be given the place it starts at.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++()
    {
        ++at_;
        if (at_ > *furthest_) *furthest_ = at_;
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// Where a value sits in a configuration file, and so what it must be.
enum class Place { Document, Format, Version, Layout, Pedals, Pedal, Action, Word };

struct Field {
    const char* name;
    Place place;
    bool optional = false;
};

// A file without a layout was written for the US layout, as every file before layouts were.
constexpr std::array<Field, 4> kDocumentFields{{{"format", Place::Format},
                                                {"version", Place::Version},
                                                {"layout", Place::Layout, true},
                                                {"pedals", Place::Pedals}}};
constexpr std::array<Field, kPedalCount> kPedalsFields{{{"left", Place::Pedal}, {"middle", Place::Pedal}, {"right", Place::Pedal}}};
constexpr std::array<Field, 1> kPedalFields{{{"action", Place::Action}}};

// The fields an object at `place` holds; empty for places that are no object.
std::vector<Field> FieldsOf(Place place)
{
    switch (place) {
    case Place::Document: return {kDocumentFields.begin(), kDocumentFields.end()};
    case Place::Pedals: return {kPedalsFields.begin(), kPedalsFields.end()};
    case Place::Pedal: return {kPedalFields.begin(), kPedalFields.end()};
    default: return {};
    }
}

// Reads the document as the parser delivers it and checks each value against the place where it
// stands, keeping only the open objects and arrays of the configuration (four at most) and the
// words of one action. It stops at the first value out of place: nothing that is not part of a
// configuration is ever kept or walked into, so any text costs time and memory in proportion to
// its length, however deeply it nests or however wide it is.
class ConfigurationReader final : public json::json_sax_t {
public:
    ConfigurationReader(std::string_view text, const char** furthest) : text_(text), furthest_(furthest) {}

    bool null() override { return Scalar("null"); }
    bool boolean(bool) override { return Scalar("boolean"); }
    bool number_integer(number_integer_t v) override { return Number(v == 1); }
    bool number_unsigned(number_unsigned_t v) override { return Number(v == 1); }
    bool number_float(number_float_t, const string_t&) override { return Number(false); }
    bool binary(binary_t&) override { return Scalar("binary"); }

    bool string(string_t& value) override
    {
        const std::size_t start = TokenStart(true);
        const Place place = NextPlace();
        if (place == Place::Format) {
            if (value == kConfigurationFormat) return Done();
            return Complain(start, "expected the format " + Quoted(kConfigurationFormat));
        }
        if (place == Place::Layout) {
            LoadedLayout loaded = LoadKeyboardLayout(value);
            if (!loaded.layout) return Complain(start, loaded.error);
            layout_ = std::move(loaded.layout);
            return Done();
        }
        if (place == Place::Word) {
            if (words_.size() == kMaxActionWords)
                return Complain(start, "too many words for one action (" + std::to_string(kMaxActionWords) +
                                           " at most)");
            words_.push_back(std::move(value));
            return Done();
        }
        return WrongType(place, start, "string");
    }

    bool start_object(std::size_t) override
    {
        const std::size_t start = TokenStart(false);
        const Place place = NextPlace();
        if (place != Place::Document && place != Place::Pedals && place != Place::Pedal)
            return WrongType(place, start, "object");
        open_.push_back({place, start, pointer_, 0});
        return true;
    }

    bool key(string_t& name) override
    {
        Open& object = open_.back();
        const std::size_t start = TokenStart(true);
        const std::vector<Field> fields = FieldsOf(object.place);
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
        const std::string pointer = object.pointer + "/" + name;
        if (field == fields.end()) {
            std::string expected;
            for (const Field& f : fields) expected += (expected.empty() ? "" : ", ") + Quoted(f.name);
            return Complain(start, pointer, "unknown field " + Quoted(name) + " (expected " + expected + ")");
        }
        const std::size_t bit = static_cast<std::size_t>(field - fields.begin());
        if (object.seen & (1u << bit)) return ComplainBare(start, "the field " + Quoted(name) + " is given twice");
        object.seen |= 1u << bit;
        pending_ = field->place;
        pointer_ = pointer;
        return true;
    }

    bool end_object() override
    {
        const Open object = open_.back();
        open_.pop_back();
        const std::vector<Field> fields = FieldsOf(object.place);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!(object.seen & (1u << i)) && !fields[i].optional)
                return Complain(object.start, object.pointer, "missing field " + Quoted(fields[i].name));
        }
        pointer_ = object.pointer;
        return Done();
    }

    bool start_array(std::size_t) override
    {
        const std::size_t start = TokenStart(false);
        const Place place = NextPlace();
        if (place != Place::Action) return WrongType(place, start, "array");
        open_.push_back({place, start, pointer_, 0});
        words_.clear();
        return true;
    }

    bool end_array() override
    {
        const Open action = open_.back();
        open_.pop_back();
        pointer_ = action.pointer;
        // The words are read once the whole file is, with its layout, wherever that stands.
        actions_[IndexOf(pedal_)] = {std::move(words_), action.start, action.pointer};
        words_.clear();
        return Done();
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        std::string what = e.what();
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
        // syntax error while parsing value - ..."; keep what follows the last ": ".
        if (const std::size_t cut = what.find(": "); cut != std::string::npos) what = what.substr(cut + 2);
        // It quotes what it last read, which may be long and hold any byte.
        constexpr std::size_t kMaxShownError = 160;
        return ComplainBare(position == 0 ? 0 : position - 1,
                            "not valid JSON: " + Printable(Shortened(what, kMaxShownError)) +
                                (what.size() > kMaxShownError ? "..." : ""));
    }

    struct Error {
        std::size_t offset = 0;
        std::string pointer;  // the value's place, "/pedals/left/action"
        std::string what;
        bool bare = false;    // no place to name before `what`
    };
    const std::optional<Error>& Failure() const { return error_; }

    // The pedals' settings, once the document has been read without a failure: read from their
    // words for the file's layout. Nothing when a pedal's words are refused (Failure says why).
    std::optional<Configuration> Settings()
    {
        Configuration configuration;
        for (Pedal pedal : kPedals) {
            const Action& action = actions_[IndexOf(pedal)];
            const ParsedAction parsed = ParseActionWords(action.words, *layout_);
            if (!parsed.setting) {
                Complain(action.start, action.pointer, parsed.error);
                return std::nullopt;
            }
            configuration[IndexOf(pedal)] = *parsed.setting;
        }
        return configuration;
    }
    const std::shared_ptr<const KeyboardLayout>& Layout() const { return layout_; }

private:
    struct Open {
        Place place;
        std::size_t start;
        std::string pointer;
        unsigned seen;  // one bit per field of FieldsOf(place)
    };

    // The place of the value about to be read: a field's, the document's, or a word's.
    Place NextPlace()
    {
        if (open_.empty()) {
            pointer_.clear();
            return Place::Document;
        }
        Open& container = open_.back();
        if (container.place == Place::Action) {
            pointer_ = container.pointer + "/" + std::to_string(words_.size());
            return Place::Word;
        }
        if (container.place == Place::Pedals) pedal_ = *PedalOfWord(pointer_.substr(pointer_.rfind('/') + 1));
        return pending_;
    }

    // A value has been read whole: the next one belongs to the enclosing object or array.
    bool Done()
    {
        if (!open_.empty()) pointer_ = open_.back().pointer;
        return true;
    }

    bool Scalar(const char* type)
    {
        const std::size_t start = TokenStart(false);
        return WrongType(NextPlace(), start, type);
    }

    bool Number(bool isOne)
    {
        const std::size_t start = TokenStart(false);
        const Place place = NextPlace();
        if (place == Place::Version) {
            if (isOne) return Done();
            return Complain(start, "expected version " + std::to_string(kConfigurationVersion) +
                                       " (this program reads version " + std::to_string(kConfigurationVersion) +
                                       " only)");
        }
        return WrongType(place, start, "number");
    }

    bool WrongType(Place place, std::size_t start, const char* found)
    {
        const std::string type(found);
        switch (place) {
        case Place::Document:
        case Place::Pedals:
        case Place::Pedal: return Complain(start, "expected an object, found " + type);
        case Place::Format: return Complain(start, "expected the format " + Quoted(kConfigurationFormat));
        case Place::Version:
            return Complain(start, "expected version " + std::to_string(kConfigurationVersion) +
                                       " (this program reads version " + std::to_string(kConfigurationVersion) +
                                       " only)");
        case Place::Layout:
            return Complain(start, "expected a layout's name (a string, such as \"de\"), found " + type);
        case Place::Action: return Complain(start, "expected an array of words, found " + type);
        case Place::Word: return Complain(start, "expected a word (a string), found " + type);
        }
        return Complain(start, "unexpected " + type);
    }

    bool Complain(std::size_t offset, const std::string& what) { return Complain(offset, pointer_, what); }
    bool Complain(std::size_t offset, const std::string& pointer, const std::string& what)
    {
        error_ = {offset, pointer, what, false};
        return false;
    }
    bool ComplainBare(std::size_t offset, const std::string& what)
    {
        error_ = {offset, "", what, true};
        return false;
    }

    // The offset where the token just read starts. The parser has read the whole token, and
    // after a number or a literal one character more.
    std::size_t TokenStart(bool isString) const
    {
        const std::size_t end = static_cast<std::size_t>(*furthest_ - text_.data());
        if (end == 0) return 0;
        std::size_t at = end - 1;
        if (isString) {  // back from the closing quote to the opening one, past escaped quotes
            while (at > 0) {
                --at;
                if (text_[at] != '"') continue;
                std::size_t slashes = 0;
                while (at > slashes && text_[at - slashes - 1] == '\\') ++slashes;
                if (slashes % 2 == 0) return at;
            }
            return at;
        }
        const auto isTokenCharacter = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '+' ||
                   c == 'E';
        };
        while (at > 0 && !isTokenCharacter(text_[at]) && text_[at] != '{' && text_[at] != '[') --at;
        if (text_[at] == '{' || text_[at] == '[') return at;
        while (at > 0 && isTokenCharacter(text_[at - 1])) --at;
        return at;
    }

    std::string_view text_;
    const char** furthest_;
    std::vector<Open> open_;  // the objects and arrays being read, outermost first
    std::string pointer_;     // the place of the value being read
    Place pending_ = Place::Document;  // the place of the field whose name was read last
    Pedal pedal_ = Pedal::Left;        // the pedal whose fields are being read
    std::vector<std::string> words_;   // of the action being read
    struct Action {
        std::vector<std::string> words;
        std::size_t start = 0;
        std::string pointer;
    };
    std::array<Action, kPedalCount> actions_;
    std::shared_ptr<const KeyboardLayout> layout_ = LoadKeyboardLayout(kUsLayout).layout;
    std::optional<Error> error_;
};

std::string Located(std::string_view fileName, std::string_view text, std::size_t offset, const std::string& what)
{
    return PlaceInFile(fileName, text, offset) + ": " + what;
}

}  // namespace

std::string PlaceInFile(std::string_view fileName, std::string_view text, std::size_t offset)
{
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::string(fileName) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

ParsedConfiguration ParseConfigurationFile(std::string_view text, std::string_view fileName)
{
    // A file an editor saved as UTF-16 has a NUL byte in every other place (and often a mark).
    const bool utf16Mark = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    if (utf16Mark || (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0')))
        return {std::nullopt, nullptr, Located(fileName, text, 0, "the file looks like UTF-16: a configuration file must be UTF-8")};
    // The parser would take a NUL byte for the end of the text and read no further.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()); nul != nullptr) {
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        return {std::nullopt, nullptr, Located(fileName, text, offset, "a NUL byte: a configuration file is text")};
    }
    const char* furthest = text.data();
    ConfigurationReader reader(text, &furthest);
    json::sax_parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                    &reader);
    std::optional<Configuration> configuration;
    if (!reader.Failure()) configuration = reader.Settings();
    if (const auto& error = reader.Failure()) {
        std::string where = error->pointer.empty() ? std::string("the document") : error->pointer.substr(1);
        std::replace(where.begin(), where.end(), '/', '.');
        return {std::nullopt, nullptr,
                Located(fileName, text, error->offset, error->bare ? error->what : where + ": " + error->what)};
    }
    return {configuration, reader.Layout(), {}};
}

bool FileCanHold(const PedalSetting& setting, const KeyboardLayout& layout)
{
    if (CheckSetting(setting, layout) != Refusal::None) return false;
    const ParsedAction words = ParseActionWords(ActionWordsOf(setting, layout), layout);
    return words.setting && RecordOf(*words.setting, layout) == RecordOf(setting, layout);
}

std::string ExportRefusalText(Pedal pedal, const PedalSetting& setting, const KeyboardLayout& layout,
                              std::string_view keyName)
{
    if (const Refusal refusal = CheckSetting(setting, layout); refusal != Refusal::None)
        return RefusalText(refusal, pedal, setting, layout, keyName);
    if (!FileCanHold(setting, layout))
        return "The " + std::string(PedalWord(pedal)) + " pedal's setting (" + std::string(keyName) +
               ") has no words in a configuration file.";
    return {};
}

std::string FormatConfigurationFile(const Configuration& configuration, const KeyboardLayout& layout)
{
    // Written by hand rather than by json::dump so that each pedal keeps to one line.
    std::string text = "{\n  \"format\": " + json(kConfigurationFormat).dump() +
                       ",\n  \"version\": " + std::to_string(kConfigurationVersion) +
                       ",\n  \"layout\": " + json(layout.Name().Text()).dump() + ",\n  \"pedals\": {\n";
    for (Pedal pedal : kPedals) {
        const std::string word(PedalWord(pedal));
        std::string words;
        for (const std::string& w : ActionWordsOf(configuration[IndexOf(pedal)], layout))
            words += (words.empty() ? "" : ", ") + json(w).dump(-1, ' ', false, json::error_handler_t::replace);
        text += "    " + json(word).dump() + ": " + std::string(6 - word.size(), ' ') + "{\"action\": [" + words +
                "]}" + (pedal == Pedal::Right ? "\n" : ",\n");
    }
    return text + "  }\n}\n";
}

}  // namespace kelvora
