#include "export/event.h"

#include "core/json/float_text.h"
#include "core/json/writer.h"

namespace nurvo::exporter {

namespace {

void write_outcome(json::Writer& out, const Outcome& outcome) {
    out.begin_object();
    out.key("bytes");
    out.unsigned_integer(outcome.bytes);
    out.key("duration_ms");
    out.unsigned_integer(outcome.duration_ms);
    out.key("reencoded");
    out.boolean(outcome.reencoded);
    out.key("detail");
    if (outcome.detail) {
        out.string(*outcome.detail);
    } else {
        out.null();
    }
    out.end_object();
}

struct EventWriter {
    json::Writer& out;

    void operator()(const ExportEvent::Progress& progress) const {
        out.key("progress");
        // Written with the float's own digits (0.011, not 0.010999999940395355); the writer
        // prints null for what is not finite.
        out.floating(json::shortest_float_as_double(progress.fraction));
    }
    void operator()(const ExportEvent::Done& done) const {
        out.key("done");
        write_outcome(out, done.outcome);
    }
    void operator()(const ExportEvent::Error& error) const {
        out.key("error");
        out.string(error.message);
    }
    void operator()(const ExportEvent::Paused& paused) const {
        out.key("paused");
        out.boolean(paused.paused);
    }
};

}  // namespace

std::string write_event_json(const ExportEvent& event) {
    std::string text;
    json::Writer out(text, json::Layout::compact);
    out.begin_object();
    std::visit(EventWriter{out}, event.event);
    out.end_object();
    return text;
}

}  // namespace nurvo::exporter
