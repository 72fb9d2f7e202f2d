/*
 * Reads and writes export jobs as JSON and names export modes. The visit template lists Job's
 * members once, marking which are required and how the mode is read. parse_job and job_json both
 * drive that list through the json library's object reader and writer. Mode texts come from one
 * table indexed by the enum's value, so the table's order must match ExportMode.
 */
#include "export/job.h"

#include <array>

#include "core/json/members.h"
#include "core/json/parse.h"
#include "core/json/variant_names.h"

namespace nurvo::exporter {

namespace {

constexpr std::array<std::string_view, 2> mode_texts = {"full", "compact"};
constexpr json::VariantNames mode_names{mode_texts, mode_texts, {}, 0};

// Mode readers for the record's member list. The one-member object form takes only null (the
// pipe's empty-object alternative is not part of the job's form).
struct ModeCodec {
    static Result<void> read(const json::Value& value, json::Form, ExportMode& out) {
        auto mode = read_mode(value);
        if (!mode) {
            return fail(std::move(mode.error()));
        }
        out = *mode;
        return {};
    }
};

}  // namespace

void visit(auto& v, json::Of<Job> auto& job) {
    v.name(Job::expecting);
    v("input", job.input, json::required);
    v("output", job.output, json::required);
    v("start_ms", job.start_ms, json::required);
    v("end_ms", job.end_ms);
    v("mode", job.mode, json::required, ModeCodec{});
    v("max_bytes", job.max_bytes);
}

std::string_view to_text(ExportMode mode) noexcept {
    // ExportMode::compact has the value 1 and gives "compact".
    return mode_texts[static_cast<std::size_t>(mode)];
}

Result<ExportMode> read_mode(const json::Value& value) {
    // The index is the text's position in the table, cast back to the enum, so "compact" yields 1.
    auto index = json::read_unit_variant(value, json::Form::pages, mode_names);
    if (!index) {
        return fail(std::move(index.error()));
    }
    return static_cast<ExportMode>(*index);
}

Result<Job> parse_job(std::string_view text) {
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    Job job;
    if (auto read = json::read_object(*tree, json::Form::pipe, job); !read) {
        return fail(std::move(read.error()));
    }
    return job;
}

std::string job_json(const Job& job) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    json::write_object(writer, job);
    return out;
}

}  // namespace nurvo::exporter
