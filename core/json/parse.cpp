/*
 * Turns JSON text into a Value tree that carries positions, using nlohmann's lexer for tokens but
 * its own loop for structure. `Scanner` wraps the lexer, rejects a leading byte-order mark and an
 * embedded NUL, and reports 1-based lines with columns. `Parser::run` keeps an explicit stack of
 * open containers instead of recursing. Each finished scalar or closed container is appended to
 * the top frame, after `read_key` has stored that member's key in the frame. For the pages form,
 * `parse` then keeps only the last of each repeated key, at every depth.
 */
#include "core/json/parse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/errors.h"

namespace nurvo::json {
namespace {

using Adapter = nlohmann::detail::iterator_input_adapter<const char*>;
using Lexer = nlohmann::detail::lexer<nlohmann::json, Adapter>;
using Token = Lexer::token_type;

// Positions are 32-bit, so larger counts saturate at the maximum rather than wrapping.
std::uint32_t clamp_to_u32(std::size_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// nlohmann's lexer, with the two things it does not do for us: it treats a NUL byte as the end
// of input, and it skips a byte-order mark. Both are plain errors here.
class Scanner {
  public:
    explicit Scanner(std::string_view text)
        : text_(text),
          lexer_(nlohmann::detail::input_adapter(text.data(), text.data() + text.size())) {}

    // The next token. A NUL byte before the real end comes back as parse_error with the lexer's
    // "invalid literal" message, like any other unexpected character.
    Token next() {
        if (!started_) {
            started_ = true;
            // The lexer would skip a UTF-8 byte-order mark itself, so it is caught before the
            // first scan and reported as a stray character.
            if (text_.starts_with("\xEF\xBB\xBF")) {
                stray_ = true;
                return Token::parse_error;
            }
        }
        const Token token = lexer_.scan();
        stray_ = false;
        at_end_ = false;
        if (token == Token::end_of_input) {
            // The lexer stops at a NUL byte as if the input had ended. Only reading at the true
            // end pushes its count past the text size, so a count within the text means an early
            // NUL.
            if (lexer_.get_position().chars_read_total <= text_.size()) {
                stray_ = true;
                return Token::parse_error;
            }
            at_end_ = true;
        }
        return token;
    }

    // True when the last parse_error was an unexpected character rather than a malformed
    // string or number.
    bool unexpected_character() const {
        // nlohmann reports an unexpected character as "invalid literal"; malformed strings and
        // numbers carry other messages, which the parser passes through.
        return stray_ || std::string_view(lexer_.get_error_message()) == "invalid literal";
    }
    const char* lexer_message() const { return lexer_.get_error_message(); }

    Position position() const {
        const auto position = lexer_.get_position();
        std::size_t column = position.chars_read_current_line;
        if (at_end_ && column > 0) {
            --column;  // the lexer counts its attempt to read past the end
        }
        return Position{clamp_to_u32(position.lines_read + 1), clamp_to_u32(column)};
    }

    // Returned by reference so the parser can move the decoded text out.
    std::string& string() { return lexer_.get_string(); }
    std::uint64_t unsigned_number() const { return lexer_.get_number_unsigned(); }
    std::int64_t integer_number() const { return lexer_.get_number_integer(); }
    double float_number() const { return lexer_.get_number_float(); }

  private:
    std::string_view text_;
    Lexer lexer_;
    bool started_ = false;
    bool stray_ = false;
    bool at_end_ = false;
};

// One open container on the parser's stack. For an object, `key` and `key_end` hold the pending
// member's key until its value is finished.
struct Frame {
    Value container;
    std::string key;  // objects: the key of the value being read
    Position key_end;
};

class Parser {
  public:
    explicit Parser(std::string_view text) : scanner_(text) {}

    Result<Value> run() {
        Token token = scanner_.next();
        while (true) {
            // Read one value, or open a container and go on with its first element.
            std::optional<Value> done;
            switch (token) {
                case Token::literal_null:
                    done = Value();
                    break;
                case Token::literal_true:
                case Token::literal_false:
                    done = Value::boolean(token == Token::literal_true);
                    break;
                case Token::value_unsigned:
                    done = Value::unsigned_integer(scanner_.unsigned_number());
                    break;
                case Token::value_integer:
                    // The lexer gives value_integer only for numbers with a minus sign, so these
                    // become negative integers; "-0" arrives here as zero.
                    done = Value::negative_integer(scanner_.integer_number());
                    break;
                case Token::value_float:
                    // A number too large for a double, such as 1e400, is rejected here rather than
                    // stored as infinity.
                    if (!std::isfinite(scanner_.float_number())) {
                        return fail(here("number out of range"));
                    }
                    done = Value::floating(scanner_.float_number());
                    break;
                case Token::value_string:
                    done = Value::string(std::move(scanner_.string()));
                    break;
                case Token::begin_array:
                case Token::begin_object: {
                    // Checked before pushing, so with max_depth frames open one more bracket
                    // fails.
                    if (stack_.size() >= max_depth) {
                        return fail(here("recursion limit exceeded"));
                    }
                    const bool is_object = token == Token::begin_object;
                    stack_.push_back(
                        Frame{is_object ? Value::object({}) : Value::array({}), {}, {}});
                    token = scanner_.next();
                    // An empty container closes at once and is then handed on like any finished
                    // value.
                    if (token == (is_object ? Token::end_object : Token::end_array)) {
                        done = close();
                        break;
                    }
                    if (is_object) {
                        auto next = read_key(token);
                        if (!next) {
                            return fail(next.error());
                        }
                        token = *next;
                    }
                    // Restarts the switch with the first element's token; for an object this is
                    // the token after the colon.
                    continue;
                }
                case Token::end_of_input:
                    return fail(here(eof_message()));
                case Token::parse_error:
                    return fail(here(scanner_.unexpected_character() ? "expected value"
                                                                     : scanner_.lexer_message()));
                default:
                    return fail(here("expected value"));
            }
            // Each value records the position just after its last token.
            done->set_end(scanner_.position());

            // Hand the finished value to its container; close containers that end here.
            while (true) {
                if (stack_.empty()) {
                    // Only the outermost value meets an empty stack, and `finish` then requires
                    // end of input after it.
                    return finish(std::move(*done));
                }
                Frame& frame = stack_.back();
                const bool is_object = frame.container.is_object();
                if (is_object) {
                    frame.container.members_mut().push_back(
                        Member{std::move(frame.key), frame.key_end, std::move(*done)});
                } else {
                    frame.container.items_mut().push_back(std::move(*done));
                }
                token = scanner_.next();
                if (token == Token::value_separator) {
                    token = scanner_.next();
                    // A comma followed directly by a closing bracket, as in [1,], is rejected.
                    if (token == (is_object ? Token::end_object : Token::end_array)) {
                        return fail(here("trailing comma"));
                    }
                    if (is_object) {
                        auto next = read_key(token);
                        if (!next) {
                            return fail(next.error());
                        }
                        token = *next;
                    }
                    // Leaves the inner loop so the outer switch reads the next element from
                    // `token`.
                    break;
                }
                if (token == (is_object ? Token::end_object : Token::end_array)) {
                    // A closed container is itself a finished value for the frame below, so the
                    // loop goes round again; in [[1]] both arrays close here in turn.
                    done = close();
                    continue;
                }
                if (token == Token::end_of_input) {
                    return fail(here(is_object ? "EOF while parsing an object"
                                               : "EOF while parsing a list"));
                }
                // A malformed string or number keeps the lexer's own message instead of the
                // generic one.
                if (token == Token::parse_error && !scanner_.unexpected_character()) {
                    return fail(here(scanner_.lexer_message()));
                }
                return fail(here(is_object ? "expected `,` or `}`" : "expected `,` or `]`"));
            }
        }
    }

  private:
    // Reads `"key" :` with `token` the key's token; returns the token after the colon.
    Result<Token> read_key(Token token) {
        // A key that is not a string, as in {1:2}, fails here, as does the end of input.
        if (token != Token::value_string) {
            if (token == Token::end_of_input) {
                return fail(here("EOF while parsing an object"));
            }
            if (token == Token::parse_error && !scanner_.unexpected_character()) {
                return fail(here(scanner_.lexer_message()));
            }
            return fail(here("key must be a string"));
        }
        Frame& frame = stack_.back();
        frame.key = std::move(scanner_.string());
        // The position just after the key's closing quote, stored with the member.
        frame.key_end = scanner_.position();
        const Token colon = scanner_.next();
        if (colon != Token::name_separator) {
            return fail(here(colon == Token::end_of_input ? "EOF while parsing an object"
                                                          : "expected `:`"));
        }
        return scanner_.next();
    }

    Value close() {
        Value container = std::move(stack_.back().container);
        stack_.pop_back();
        container.set_end(scanner_.position());
        return container;
    }

    Result<Value> finish(Value root) {
        const Token token = scanner_.next();
        if (token != Token::end_of_input) {
            // Any token after the root, as in "1 2", fails.
            return fail(here("trailing characters"));
        }
        return root;
    }

    const char* eof_message() const {
        // Reached from the first token, which can also be the first element of an open container,
        // hence the message for the innermost one.
        if (stack_.empty()) {
            return "EOF while parsing a value";
        }
        return stack_.back().container.is_object() ? "EOF while parsing an object"
                                                   : "EOF while parsing a list";
    }

    Error here(std::string_view text) const { return error_at(text, scanner_.position()); }

    Scanner scanner_;
    std::vector<Frame> stack_;
};

}  // namespace

Result<Value> parse(std::string_view text, Form form) {
    auto tree = Parser(text).run();
    // Only the pages form drops repeated keys; other forms keep every member in text order.
    if (tree && form == Form::pages) {
        make_keys_unique(*tree);
    }
    return tree;
}

void make_keys_unique(Value& value) {
    // The tree is at most max_depth deep, so recursion is bounded.
    if (value.is_array()) {
        for (Value& item : value.items_mut()) {
            make_keys_unique(item);
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    std::vector<Member>& members = value.members_mut();
    // The stable sort keeps members with the same key in text order, and the object ends up
    // ordered by key rather than by position in the text. For {"b":1,"a":2,"b":3} the result is
    // a:2, b:3.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Of each run of equal keys keep the last, which came last in the text.
    std::vector<Member> unique;
    unique.reserve(members.size());
    for (std::size_t index = 0; index < members.size(); ++index) {
        // A member is skipped when the next has the same key, so only the last of each run is
        // moved.
        if (index + 1 < members.size() && members[index + 1].key == members[index].key) {
            continue;
        }
        unique.push_back(std::move(members[index]));
    }
    members = std::move(unique);
    for (Member& member : members) {
        make_keys_unique(member.value);
    }
}

}  // namespace nurvo::json
