/*
 * Writes and reads a desktop entry that starts a command line at login. Writing splits the command
 * line into arguments, quotes them for the Exec key, doubles each '%', and applies the key file's
 * escapes. It then replaces the file through a temporary one. Reading undoes each layer in
 * reverse: it finds the first [Desktop Entry] group, unescapes Exec, rejects hidden or
 * non-Application entries, splits Exec into arguments and rebuilds the command line. Text the
 * writer would not produce, such as a field code or an unknown escape, reads as no entry.
 */
#include "media/linux/autostart_entry.h"

#include <fmt/format.h>

#include "core/os/file.h"

namespace nurvo::xdg {
namespace {

// Any of these characters forces an argument into quotes; an empty argument is quoted as well, so
// it survives as an argument.
constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";

bool needs_quotes(std::string_view argument) {
    return argument.empty() ||
           argument.find_first_of(reserved_characters) != std::string_view::npos;
}

// Inside quotes only these four characters take a backslash: a"b becomes "a\"b".
std::string exec_quoted(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// The key file's own escapes of a string value.
std::string escaped_value(std::string_view value) {
    // Only backslash, newline, tab and carriage return change; the quoted "a\"b" becomes "a\\"b"
    // in the file.
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses escaped_value and also accepts \s for a space; a lone trailing backslash or any other
// escape rejects the value.
std::optional<std::string> unescaped_value(std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '\\') {
            out += value[at];
            continue;
        }
        if (++at == value.size()) {
            return std::nullopt;
        }
        switch (value[at]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 's':
                out += ' ';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Splits an unescaped Exec value into arguments, undoing the quotes and the doubled '%'.
std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
    // `current` is optional so that a quoted "" still yields an empty argument while runs of
    // spaces yield none: `"" x` gives ["", "x"].
    std::vector<std::string> arguments;
    std::optional<std::string> current;
    bool in_quotes = false;
    for (std::size_t at = 0; at < exec.size(); ++at) {
        const char c = exec[at];
        if (c == '%') {
            // Checked before the quote state, so a doubled '%' becomes one '%' inside quotes too;
            // a single one such as %U rejects the entry.
            if (at + 1 == exec.size() || exec[at + 1] != '%') {
                return std::nullopt;  // a field code: not an entry of ours
            }
            current = current.value_or("") + '%';
            ++at;
        } else if (in_quotes) {
            if (c == '"') {
                in_quotes = false;
            } else if (c == '\\') {
                // Only the four escapes exec_quoted writes are accepted inside quotes.
                if (at + 1 == exec.size() ||
                    std::string_view("\"`$\\").find(exec[at + 1]) == std::string_view::npos) {
                    return std::nullopt;
                }
                *current += exec[++at];
            } else {
                *current += c;
            }
        } else if (c == ' ') {
            // Spaces outside quotes separate arguments; several in a row add no empty argument.
            if (current) {
                arguments.push_back(std::move(*current));
                current.reset();
            }
        } else if (c == '"') {
            in_quotes = true;
            current = current.value_or("");
        } else {
            current = current.value_or("") + c;
        }
    }
    // An unclosed quote rejects the entry.
    if (in_quotes) {
        return std::nullopt;
    }
    if (current) {
        arguments.push_back(std::move(*current));
    }
    // An Exec value with no arguments at all rejects the entry.
    if (arguments.empty()) {
        return std::nullopt;
    }
    return arguments;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A trailing '\r' is dropped too, so lines ending in CRLF read like plain ones.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Only the program may be quoted; every later argument is cut at each single space, with no quote
// handling: `"/opt/my app/nurvo" --tray` gives ["/opt/my app/nurvo", "--tray"], and "a  b" gives
// ["a", "", "b"].
std::vector<std::string> command_arguments(std::string_view command_line) {
    std::vector<std::string> arguments;
    std::string_view rest = command_line;
    if (rest.starts_with('"')) {
        // Without a closing quote the whole rest of the text is the program: `"abc` gives ["abc"].
        const std::size_t close = rest.find('"', 1);
        const std::size_t end = close == std::string_view::npos ? rest.size() : close;
        arguments.emplace_back(rest.substr(1, end - 1));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!rest.starts_with(' ')) {
            if (!rest.empty()) {
                arguments.back() += rest;  // text glued to the quotes stays with the program
            }
            return arguments;
        }
        rest.remove_prefix(1);
    } else {
        const std::size_t space = std::min(rest.find(' '), rest.size());
        arguments.emplace_back(rest.substr(0, space));
        if (space == rest.size()) {
            return arguments;
        }
        rest.remove_prefix(space + 1);
    }
    while (true) {
        const std::size_t space = rest.find(' ');
        arguments.emplace_back(rest.substr(0, space));
        if (space == std::string_view::npos) {
            return arguments;
        }
        rest.remove_prefix(space + 1);
    }
}

// The program is always quoted again; later arguments are joined with single spaces and no
// quoting, the form command_arguments splits.
std::string command_line_of(const std::vector<std::string>& arguments) {
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        out += i == 0 ? fmt::format("\"{}\"", arguments[i]) : " " + arguments[i];
    }
    return out;
}

std::string exec_value(const std::vector<std::string>& arguments) {
    std::string exec;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            exec += ' ';
        }
        // The program is always quoted: its path is the part most likely to hold anything.
        exec += i == 0 || needs_quotes(arguments[i]) ? exec_quoted(arguments[i]) : arguments[i];
    }
    // Doubling every '%' after quoting leaves no field code in the Exec value; for example, 50%
    // becomes 50%%, and split_exec reads it back as 50%.
    std::string doubled;
    for (const char c : exec) {
        doubled += c;
        if (c == '%') {
            doubled += '%';
        }
    }
    // Key-file escapes come last, so reading undoes them first.
    return escaped_value(doubled);
}

std::string desktop_entry_text(std::string_view name, const std::vector<std::string>& arguments) {
    return fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\n",
                       name, exec_value(arguments));
}

std::optional<std::vector<std::string>> entry_arguments(std::string_view entry_text) {
    bool in_entry = false;
    bool seen_entry = false;
    std::optional<std::string> exec;
    std::optional<std::string> type;
    bool hidden = false;
    while (!entry_text.empty()) {
        const std::size_t end = std::min(entry_text.find('\n'), entry_text.size());
        const std::string_view line = trimmed(entry_text.substr(0, end));
        entry_text.remove_prefix(std::min(end + 1, entry_text.size()));
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line.starts_with('[')) {
            // Only the first [Desktop Entry] group counts; any later header, even a repeated
            // [Desktop Entry], ends it.
            in_entry = !seen_entry && line == "[Desktop Entry]";
            seen_entry = seen_entry || in_entry;
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines outside the group or without '=' are ignored.
        if (!in_entry || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key == "Exec") {
            // A later Exec key replaces an earlier one; a bad escape rejects the whole entry.
            exec = unescaped_value(value);
            if (!exec) {
                return std::nullopt;
            }
        } else if (key == "Type") {
            type = std::string(value);
        } else if (key == "Hidden") {
            // Only the exact value "true" hides the entry.
            hidden = value == "true";
        }
    }
    // Type must be exactly "Application"; an entry with no Type is rejected.
    if (!exec || type != "Application" || hidden) {
        return std::nullopt;
    }
    return split_exec(*exec);
}

std::optional<std::filesystem::path> autostart_file(const Environment& environment, bool dev) {
    std::filesystem::path config;
    // config_home is used only when it starts with '/', otherwise home plus ".config"; with
    // neither absolute there is no file.
    if (environment.config_home && environment.config_home->starts_with('/')) {
        config = os::path_from_utf8(*environment.config_home);
    } else if (environment.home && environment.home->starts_with('/')) {
        config = os::path_from_utf8(*environment.home) / ".config";
    } else {
        return std::nullopt;
    }
    // The dev flag selects a separate file name, so the two entries never share a file.
    return config / "autostart" / (dev ? "nurvo-dev.desktop" : "nurvo.desktop");
}

Result<void> write_autostart(const std::filesystem::path& file, std::string_view name,
                             const std::optional<std::string>& command_line) {
    const auto failed = [&](std::string_view reason) {
        return fail(fmt::format("autostart entry {}: {}", os::path_to_utf8(file), reason));
    };
    // No command line means removing the entry; a file that is already missing counts as success.
    if (!command_line) {
        Result<void> removed = os::remove_file(file);
        if (!removed && !removed.error().is_not_found()) {
            return failed(removed.error().message);
        }
        return {};
    }
    // An empty command is refused rather than written as an entry with an empty program.
    if (command_line->empty()) {
        return failed("no command");
    }
    const std::filesystem::path folder = file.parent_path();
    // The temporary file sits in the same folder with a leading dot, so the rename stays within
    // one directory.
    const std::filesystem::path temporary = folder / ("." + file.filename().string() + ".new");
    const std::string text = desktop_entry_text(name, command_arguments(*command_line));
    // Steps run in order and the first failure stops the chain: folder, durable write, rename over
    // the old file, then a flush of the folder so the rename itself persists.
    Result<void> written = os::make_directories(folder)
                               .and_then([&] { return os::write_file_durably(temporary, text); })
                               .and_then([&] { return os::rename_replacing(temporary, file); })
                               .and_then([&] { return os::flush_directory(folder); });
    if (!written) {
        (void)os::remove_file(temporary);
        return failed(written.error().message);
    }
    return {};
}

std::optional<std::string> read_autostart(const std::filesystem::path& file) {
    // A missing or unreadable file reads as no entry, the same as one this code did not write.
    const Result<std::string> text = os::read_file(file);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> arguments = entry_arguments(*text);
    if (!arguments) {
        return std::nullopt;
    }
    // An Exec of "/usr/bin/nurvo" --tray comes back as the command line "/usr/bin/nurvo" --tray,
    // with the program quoted.
    return command_line_of(*arguments);
}

}  // namespace nurvo::xdg
