/*
 * Reads an ExportRequest from JSON and gives the enumerations their names. visit describes the
 * fields once, in order, each with its requirement and codec; read_request uses that description
 * both for the object reader and for a check of short arrays. The text and log-name tables are
 * indexed by the enumerations' underlying values, so their order has to follow the declaration
 * order of ExportTarget and ExportSource.
 */
#include "service/export/request.h"

#include <array>

#include "core/json/members.h"
#include "core/json/variant_names.h"

namespace nurvo::service::exporter {

namespace {

constexpr std::array<std::string_view, 4> target_texts = {"library", "replace", "clipboard",
                                                          "file"};
constexpr std::array<std::string_view, 4> target_log_names = {"Library", "Replace", "Clipboard",
                                                              "File"};
constexpr std::array<std::string_view, 2> source_texts = {"library", "editor"};
constexpr json::VariantNames target_names{target_texts, target_texts, {}, 0};
constexpr json::VariantNames source_names{source_texts, source_texts, {}, 0};

struct ModeCodec {
    // The mode is read by the exporter's own read_mode, not through a name table of this file.
    static Result<void> read(const json::Value& value, json::Form, ExportMode& out) {
        auto mode = ::nurvo::exporter::read_mode(value);
        if (!mode) {
            return fail(std::move(mode.error()));
        }
        out = *mode;
        return {};
    }
};

template <class Enum, const json::VariantNames& Names>
struct UnitCodec {
    static Result<void> read(const json::Value& value, json::Form form, Enum& out) {
        auto index = json::read_unit_variant(value, form, Names);
        if (!index) {
            return fail(std::move(index.error()));
        }
        // The table index is cast straight to the enumeration: "clipboard", index 2, gives
        // ExportTarget::clipboard.
        out = static_cast<Enum>(*index);
        return {};
    }
};

}  // namespace

void visit(auto& v, json::Of<ExportRequest> auto& request) {
    // The members are listed in the positional order the array form uses.
    v.name(ExportRequest::expecting);
    v("id", request.id, json::required);
    v("start_ms", request.start_ms, json::required);
    v("end_ms", request.end_ms);
    v("mode", request.mode, json::required, ModeCodec{});
    v("target", request.target, json::required, UnitCodec<ExportTarget, target_names>{});
    v("dest", request.dest);
    v("source", request.source, json::keep, UnitCodec<ExportSource, source_names>{});
}

std::string_view to_text(ExportTarget target) noexcept {
    // Indexed by underlying value: ExportTarget::file, 3, gives "file".
    return target_texts[static_cast<std::size_t>(target)];
}

std::string_view to_text(ExportSource source) noexcept {
    return source_texts[static_cast<std::size_t>(source)];
}

std::string_view log_name(ExportMode mode) noexcept {
    // Every mode other than full is logged as "Compact".
    return mode == ExportMode::full ? "Full" : "Compact";
}

std::string_view log_name(ExportTarget target) noexcept {
    return target_log_names[static_cast<std::size_t>(target)];
}

Result<ExportRequest> read_request(const json::Value& value, json::Form form) {
    ExportRequest request;
    // Arrays of fewer than six items are first read through a field list built from the same visit
    // into a scratch request; its error is returned if it fails. The request itself is filled only
    // by read_object below.
    if (value.is_array() && value.items().size() < 6) {
        // The array form holds at least the first six values (only source may be left off).
        json::FieldList fields(true);
        ExportRequest scratch;
        visit(fields, scratch);
        if (auto read = fields.read(value, form); !read) {
            return fail(std::move(read.error()));
        }
    }
    if (auto read = json::read_object(value, form, request); !read) {
        return fail(std::move(read.error()));
    }
    return request;
}

}  // namespace nurvo::service::exporter
