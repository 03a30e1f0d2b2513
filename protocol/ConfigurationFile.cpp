#include "protocol/ConfigurationFile.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/ActionWords.h"

namespace kelvora {

namespace {

using nlohmann::json;

// Walks the text for the JSON parser and remembers how far it has read, so that each value can
// be given the place it ends at.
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

// Builds the document as nlohmann's own parser does, and records for every value the offset at
// which it starts, by its JSON pointer. Refuses repeated keys, which the document would hide.
class LocatingSax final : public json::json_sax_t {
public:
    LocatingSax(json& document, std::string_view text, const char** furthest)
        : dom_(document, false), text_(text), furthest_(furthest)
    {
    }

    bool null() override { return Value(false) && dom_.null(); }
    bool boolean(bool v) override { return Value(false) && dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return Value(false) && dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return Value(false) && dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override { return Value(false) && dom_.number_float(v, s); }
    bool string(string_t& v) override { return Value(true) && dom_.string(v); }
    bool binary(binary_t& v) override { return Value(false) && dom_.binary(v); }

    bool start_object(std::size_t n) override
    {
        Value(false);
        path_.push_back({true, {}, 0, {}});
        return dom_.start_object(n);
    }
    bool key(string_t& k) override
    {
        Container& object = path_.back();
        if (!object.keys.insert(k).second) {
            repeatedKey_ = k;
            repeatedAt_ = TokenStart(true);
            return false;
        }
        object.key = k;
        keyStarts_[PointerTo(path_.size())] = TokenStart(true);
        return dom_.key(k);
    }
    bool end_object() override
    {
        path_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) override
    {
        Value(false);
        path_.push_back({false, {}, 0, {}});
        return dom_.start_array(n);
    }
    bool end_array() override
    {
        path_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override
    {
        syntaxError_ = e.what();
        syntaxAt_ = position;
        (void)token;
        return false;
    }

    const std::map<std::string, std::size_t>& Starts() const { return starts_; }
    const std::map<std::string, std::size_t>& KeyStarts() const { return keyStarts_; }
    std::optional<std::size_t> SyntaxErrorAt() const { return syntaxAt_; }
    const std::string& SyntaxError() const { return syntaxError_; }
    const std::optional<std::string>& RepeatedKey() const { return repeatedKey_; }
    std::size_t RepeatedKeyAt() const { return repeatedAt_; }

private:
    struct Container {
        bool isObject;
        std::string key;
        std::size_t index;
        std::set<std::string> keys;
    };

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

    // The pointer of the value under the first `depth` containers of the path.
    std::string PointerTo(std::size_t depth) const
    {
        std::string pointer;
        for (std::size_t i = 0; i < depth; ++i) {
            pointer += '/';
            pointer += path_[i].isObject ? path_[i].key : std::to_string(path_[i].index);
        }
        return pointer;
    }

    bool Value(bool isString)
    {
        starts_[PointerTo(path_.size())] = TokenStart(isString);
        if (!path_.empty() && !path_.back().isObject) ++path_.back().index;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::string_view text_;
    const char** furthest_;
    std::vector<Container> path_;
    std::map<std::string, std::size_t> starts_;
    std::map<std::string, std::size_t> keyStarts_;
    std::optional<std::size_t> syntaxAt_;
    std::string syntaxError_;
    std::optional<std::string> repeatedKey_;
    std::size_t repeatedAt_ = 0;
};

struct LineColumn {
    std::size_t line = 1, column = 1;
};

LineColumn LineColumnOf(std::string_view text, std::size_t offset)
{
    LineColumn place;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++place.column;
        }
    }
    return place;
}

// What went wrong, at the value that JSON pointer `pointer` names.
struct Complaint {
    std::string pointer;
    std::string what;
    bool atKey = false;  // place it at the field's name rather than at its value
};

const char* TypeName(const json& value)
{
    return value.type_name();
}

std::optional<Complaint> ExpectExactKeys(const json& object, const std::string& pointer,
                                         const std::vector<std::string>& keys)
{
    if (!object.is_object())
        return Complaint{pointer, std::string("expected an object, found ") + TypeName(object)};
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            std::string expected;
            for (const std::string& k : keys) expected += (expected.empty() ? "" : ", ") + Quoted(k);
            return Complaint{pointer + "/" + key, "unknown field " + Quoted(key) + " (expected " + expected + ")", true};
        }
    }
    for (const std::string& key : keys) {
        if (!object.contains(key)) return Complaint{pointer, "missing field " + Quoted(key)};
    }
    return std::nullopt;
}

std::optional<Complaint> ReadPedal(const json& pedal, const std::string& pointer, PedalSetting& setting)
{
    if (auto complaint = ExpectExactKeys(pedal, pointer, {"action"})) return complaint;
    const json& action = pedal.at("action");
    const std::string actionPointer = pointer + "/action";
    if (!action.is_array())
        return Complaint{actionPointer, std::string("expected an array of words, found ") + TypeName(action)};
    std::vector<std::string> words;
    for (std::size_t i = 0; i < action.size(); ++i) {
        if (!action[i].is_string())
            return Complaint{actionPointer + "/" + std::to_string(i),
                             std::string("expected a word (a string), found ") + TypeName(action[i])};
        words.push_back(action[i].get<std::string>());
    }
    const ParsedAction parsed = ParseActionWords(words);
    if (!parsed.setting) return Complaint{actionPointer, parsed.error};
    setting = *parsed.setting;
    return std::nullopt;
}

std::optional<Complaint> ReadDocument(const json& document, Configuration& configuration)
{
    if (auto complaint = ExpectExactKeys(document, "", {"format", "version", "pedals"})) return complaint;
    const json& format = document.at("format");
    if (!format.is_string() || format.get<std::string>() != kConfigurationFormat)
        return Complaint{"/format", "expected the format " + Quoted(kConfigurationFormat)};
    const json& version = document.at("version");
    if (!version.is_number_integer() || version.get<long long>() != kConfigurationVersion)
        return Complaint{"/version", "expected version " + std::to_string(kConfigurationVersion) +
                                         " (this program reads version " +
                                         std::to_string(kConfigurationVersion) + " only)"};
    const json& pedals = document.at("pedals");
    if (auto complaint = ExpectExactKeys(pedals, "/pedals", {"left", "middle", "right"})) return complaint;
    for (Pedal pedal : kPedals) {
        const std::string word(PedalWord(pedal));
        if (auto complaint = ReadPedal(pedals.at(word), "/pedals/" + word, configuration[IndexOf(pedal)]))
            return complaint;
    }
    return std::nullopt;
}

std::string Located(std::string_view fileName, std::string_view text, std::size_t offset, const std::string& what)
{
    const LineColumn place = LineColumnOf(text, offset);
    return std::string(fileName) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
           what;
}

}  // namespace

ParsedConfiguration ParseConfigurationFile(std::string_view text, std::string_view fileName)
{
    json document;
    const char* furthest = text.data();
    LocatingSax sax(document, text, &furthest);
    const bool parsed = json::sax_parse(CountingIterator(text.data(), &furthest),
                                        CountingIterator(text.data() + text.size(), &furthest), &sax);
    if (!parsed) {
        if (sax.RepeatedKey())
            return {std::nullopt, Located(fileName, text, sax.RepeatedKeyAt(),
                                          "the field " + Quoted(*sax.RepeatedKey()) + " is given twice")};
        const std::size_t at = sax.SyntaxErrorAt().value_or(1);
        std::string what = sax.SyntaxError();
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
        // syntax error while parsing value - ..."; keep what follows the last ": ".
        if (const std::size_t cut = what.find(": "); cut != std::string::npos) what = what.substr(cut + 2);
        return {std::nullopt, Located(fileName, text, at == 0 ? 0 : at - 1, "not valid JSON: " + what)};
    }
    Configuration configuration;
    if (auto complaint = ReadDocument(document, configuration)) {
        const auto& starts = complaint->atKey ? sax.KeyStarts() : sax.Starts();
        const auto start = starts.find(complaint->pointer);
        std::string where = complaint->pointer.empty() ? std::string("the document") : complaint->pointer.substr(1);
        std::replace(where.begin(), where.end(), '/', '.');
        return {std::nullopt, Located(fileName, text, start == starts.end() ? 0 : start->second,
                                      where + ": " + complaint->what)};
    }
    return {configuration, {}};
}

bool FileCanHold(const PedalSetting& setting)
{
    if (CheckSetting(setting) != Refusal::None) return false;
    const ParsedAction words = ParseActionWords(ActionWordsOf(setting));
    return words.setting && RecordOf(*words.setting) == RecordOf(setting);
}

std::string FormatConfigurationFile(const Configuration& configuration)
{
    // Written by hand rather than by json::dump so that each pedal keeps to one line.
    std::string text = "{\n  \"format\": " + json(kConfigurationFormat).dump() +
                       ",\n  \"version\": " + std::to_string(kConfigurationVersion) + ",\n  \"pedals\": {\n";
    for (Pedal pedal : kPedals) {
        const std::string word(PedalWord(pedal));
        std::string words;
        for (const std::string& w : ActionWordsOf(configuration[IndexOf(pedal)]))
            words += (words.empty() ? "" : ", ") + json(w).dump(-1, ' ', false, json::error_handler_t::replace);
        text += "    " + json(word).dump() + ": " + std::string(6 - word.size(), ' ') + "{\"action\": [" + words +
                "]}" + (pedal == Pedal::Right ? "\n" : ",\n");
    }
    return text + "  }\n}\n";
}

}  // namespace kelvora
