/*
 * Writes the agent's events to one stream, as text lines or as one JSON object per line. The tag
 * ids, times and activation documents come from the Formats callbacks lnp supplies. Every write
 * ends with a flush so a reader sees each event at once; log messages skip the stream and take the
 * journal form.
 */
#include "agent/event_sinks.h"

namespace Lnp::Agent {

using OrderedJson = nlohmann::ordered_json;

namespace {

// Titles and texts in the text form are written as JSON strings, so quotes and line breaks stay
// escaped within one line.
std::string Quoted(const std::string& text) { return Line(OrderedJson(text)); }

}  // namespace

std::string Line(const OrderedJson& document) {
  // Indent -1 gives no newlines; replace swaps invalid UTF-8 for U+FFFD instead of throwing.
  return document.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

OutputSink::OutputSink(std::ostream& out, bool json, Formats formats, HandActivation handActivation)
    : out_(out), json_(json), formats_(std::move(formats)), handActivation_(std::move(handActivation)) {}

void OutputSink::Shown(const ShownEvent& event) {
  const ToastView& view = *event.view;
  if (json_) {
    OrderedJson line = {{"event", "shown"}, {"app", event.app},    {"id", formats_.tagId(event.tag)},
                        {"tag", event.tag}, {"title", view.title}, {"text", view.text}};
    // The key is always present, null when the toast has no progress.
    line["progress"] = view.progress ? OrderedJson(*view.progress) : OrderedJson(nullptr);
    line["deliveryTime"] = formats_.timeWithOffset(event.due);
    line["late"] = event.late;
    // Both missed keys appear only for a toast that stands for overdue occurrences.
    if (event.missed) {
      line["missed"] = event.missed->count;
      line["missedSince"] = formats_.timeWithOffset(event.missed->since);
    }
    out_ << Line(line) << "\n";
  } else {
    out_ << LocalTime(event.due) << "  id=" << event.tag << "  " << Quoted(view.title) << "  " << Quoted(view.text);
    if (view.progress) out_ << "  " << Quoted(*view.progress);
    if (event.late) out_ << "  (late)";
    if (event.missed) out_ << "  (" << MissedNote(*event.missed) << ")";
    out_ << "\n";
  }
  out_ << std::flush;
}

void OutputSink::Progress(const std::string& app, const std::string& tag, const std::string& progress,
                          Platform::Instant when) {
  if (json_) {
    out_ << Line({{"event", "progress"},
                  {"app", app},
                  {"id", formats_.tagId(tag)},
                  {"tag", tag},
                  {"progress", progress},
                  {"time", formats_.timeWithOffset(when)}})
         << "\n";
  } else {
    out_ << LocalTime(when) << "  id=" << tag << "  progress  " << Quoted(progress) << "\n";
  }
  out_ << std::flush;
}

void OutputSink::Activated(const ActivationRecord& record) {
  OrderedJson activation = formats_.activation(record);
  if (json_) {
    OrderedJson event = {{"event", "activated"}};
    // ordered_json keeps insertion order, so "event" comes first and the activation's fields
    // follow in their own order.
    for (auto& [name, value] : activation.items()) event[name] = value;
    out_ << Line(event) << "\n" << std::flush;
  } else {
    out_ << Line(activation) << "\n" << std::flush;
  }
  // Always handed the plain activation line, in either mode, after the stream was written.
  if (handActivation_) handActivation_(record, Line(activation) + "\n");
}

void OutputSink::Log(Level level, const std::string& message) { Agent::Log(level, message); }

}  // namespace Lnp::Agent
