// The options text round trip (GetXml + Options::Parse, a trigger and a calendar every nested in
// it) beside bare pugixml doing the same nested work on the same record: three elements written,
// each nested in an attribute of the next, then three texts parsed and every attribute read. And
// the cost of one member read of a shared record beside the same read of an unguarded field.
// Each benchmark times its subject and its anchor in turns and reports both and their ratio.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "options/options.h"
#include "options/toast/every.h"
#include "options/toast/trigger.h"

namespace {

namespace LN = LocalNotificationProxy::LocalNotification;
using Clock = std::chrono::steady_clock;

// Builds the nested record the subject serializes: an Every held by a Trigger held by Options. Its
// values match Plain() field for field, so both sides carry the same data; the text holds '&' and
// '<', so both writers must escape it.
std::shared_ptr<LN::Options> Record() {
  auto every = std::make_shared<LN::Toast::Every>();
  every->Hour(9);
  every->Minute(30);
  every->Weekday(1);
  auto trigger = std::make_shared<LN::Toast::Trigger>();
  trigger->FirstAt(1767225600000);
  trigger->Count(12);
  trigger->Occurrence(3);
  trigger->Every(every);
  auto options = std::make_shared<LN::Options>();
  options->Id(42);
  options->Badge(2);
  options->Title("Stand up");
  options->Text("Stretch your legs & walk to the window <3");
  options->Data(R"({"room":"4.12","cups":2})");
  options->Trigger(trigger);
  return options;
}

// ---- The anchor: bare pugixml --------------------------------------------------------------

struct StringWriter final : pugi::xml_writer {
  std::string text;
  // pugixml may call write several times for one print, so each chunk is appended rather than
  // assigned.
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string Save(const pugi::xml_node& node) {
  StringWriter writer;
  // format_raw with an empty indent prints the node on one line without whitespace between
  // elements, which keeps each nested text short.
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(writer.text);
}

// 24 bytes hold any int64: 19 digits plus a sign. to_chars writes no terminator, so the length is
// passed to set_value along with the buffer.
void SetNumber(pugi::xml_node node, const char* name, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  node.append_attribute(name).set_value(std::string_view(buffer, static_cast<std::size_t>(end - buffer)).data(),
                                        static_cast<std::size_t>(end - buffer));
}

std::int64_t Number(const pugi::xml_node& node, const char* name) {
  // pugixml returns an empty string, not null, for a missing attribute, so from_chars then parses
  // nothing and the result stays 0; unparsable text also yields 0.
  const char* text = node.attribute(name).value();
  std::int64_t value = 0;
  std::from_chars(text, text + std::char_traits<char>::length(text), value);
  return value;
}

// The plain counterpart of Options, Trigger and Every. The optional members are the ones PugiRead
// leaves empty when their attribute is absent; the numbers default to 0.
struct PlainRecord {
  std::int32_t id = 0, badge = 0;
  std::optional<std::string> title, text, data;
  std::int64_t at = 0, firstAt = 0, before = 0, after = 0;
  std::int32_t in = 0, count = 0, occurrence = 0;
  std::optional<std::int32_t> minute, hour, weekday;
};

// at, before, after and in keep their 0 defaults, and PugiWrite still writes them, as attributes
// of value "0".
PlainRecord Plain() {
  PlainRecord r;
  r.id = 42;
  r.badge = 2;
  r.title = "Stand up";
  r.text = "Stretch your legs & walk to the window <3";
  r.data = R"({"room":"4.12","cups":2})";
  r.firstAt = 1767225600000;
  r.count = 12;
  r.occurrence = 3;
  r.minute = 30;
  r.hour = 9;
  r.weekday = 1;
  return r;
}

// Writes inside out: every is printed first and its text becomes the hshEvery attribute of
// trigger, whose printed text becomes the trigger attribute of options. Each level escapes the
// text again, so the inner quotes are escaped twice. minute, hour, weekday, title, text and data
// must be set, since they are dereferenced.
std::string PugiWrite(const PlainRecord& r) {
  pugi::xml_document everyDocument;
  pugi::xml_node every = everyDocument.append_child("every");
  SetNumber(every, "minute", *r.minute);
  SetNumber(every, "hour", *r.hour);
  SetNumber(every, "weekday", *r.weekday);
  const std::string everyText = Save(every);

  pugi::xml_document triggerDocument;
  pugi::xml_node trigger = triggerDocument.append_child("trigger");
  SetNumber(trigger, "at", r.at);
  SetNumber(trigger, "firstAt", r.firstAt);
  SetNumber(trigger, "before", r.before);
  SetNumber(trigger, "after", r.after);
  SetNumber(trigger, "in", r.in);
  SetNumber(trigger, "count", r.count);
  SetNumber(trigger, "occurrence", r.occurrence);
  trigger.append_attribute("hshEvery").set_value(everyText.c_str());
  const std::string triggerText = Save(trigger);

  pugi::xml_document optionsDocument;
  pugi::xml_node options = optionsDocument.append_child("options");
  SetNumber(options, "id", r.id);
  SetNumber(options, "badge", r.badge);
  options.append_attribute("trigger").set_value(triggerText.c_str());
  options.append_attribute("title").set_value(r.title->c_str());
  options.append_attribute("text").set_value(r.text->c_str());
  options.append_attribute("data").set_value(r.data->c_str());
  return Save(options);
}

// Reads outside in, each nested attribute's text parsed as a document of its own. load_buffer
// takes the size because a string_view need not end in a terminator; attribute values from pugixml
// do end in one, so load_string suffices below. If a parse fails, document_element is empty and
// every read gives 0 or leaves the optional empty.
PlainRecord PugiRead(std::string_view text) {
  PlainRecord r;
  pugi::xml_document optionsDocument;
  optionsDocument.load_buffer(text.data(), text.size());
  const pugi::xml_node options = optionsDocument.document_element();
  r.id = static_cast<std::int32_t>(Number(options, "id"));
  r.badge = static_cast<std::int32_t>(Number(options, "badge"));
  // Only a present attribute sets the optional, so an absent title stays nullopt rather than
  // becoming an empty string.
  if (auto a = options.attribute("title")) r.title = a.value();
  if (auto a = options.attribute("text")) r.text = a.value();
  if (auto a = options.attribute("data")) r.data = a.value();

  pugi::xml_document triggerDocument;
  triggerDocument.load_string(options.attribute("trigger").value());
  const pugi::xml_node trigger = triggerDocument.document_element();
  r.at = Number(trigger, "at");
  r.firstAt = Number(trigger, "firstAt");
  r.before = Number(trigger, "before");
  r.after = Number(trigger, "after");
  r.in = static_cast<std::int32_t>(Number(trigger, "in"));
  r.count = static_cast<std::int32_t>(Number(trigger, "count"));
  r.occurrence = static_cast<std::int32_t>(Number(trigger, "occurrence"));

  pugi::xml_document everyDocument;
  everyDocument.load_string(trigger.attribute("hshEvery").value());
  const pugi::xml_node every = everyDocument.document_element();
  // Checked one by one for the same reason: a missing member of every stays nullopt instead of
  // reading as 0.
  if (every.attribute("minute")) r.minute = static_cast<std::int32_t>(Number(every, "minute"));
  if (every.attribute("hour")) r.hour = static_cast<std::int32_t>(Number(every, "hour"));
  if (every.attribute("weekday")) r.weekday = static_cast<std::int32_t>(Number(every, "weekday"));
  return r;
}

// ---- Subject beside anchor -------------------------------------------------------------------

// Runs subject and anchor `batch` times each per iteration, in turns, and reports the time of one
// run of each and their ratio.
template <class Subject, class Anchor>
void Compare(benchmark::State& state, int batch, Subject subject, Anchor anchor) {
  // The two times are summed apart while the library's own timer covers both; running them in
  // turns within one iteration gives both the same machine state.
  Clock::duration subjectTime{};
  Clock::duration anchorTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) subject();
    const auto middle = Clock::now();
    for (int i = 0; i < batch; ++i) anchor();
    anchorTime += Clock::now() - middle;
    subjectTime += middle - start;
  }
  // For example, 500 iterations with a batch of 1000 give 500,000 runs; a subject at 1300 ns
  // beside an anchor at 1000 ns reports a ratio of 1.3.
  const double runs = static_cast<double>(state.iterations()) * batch;
  const double subjectNs = std::chrono::duration<double, std::nano>(subjectTime).count() / runs;
  const double anchorNs = std::chrono::duration<double, std::nano>(anchorTime).count() / runs;
  state.counters["ns"] = subjectNs;
  state.counters["anchor_ns"] = anchorNs;
  state.counters["ratio"] = subjectNs / anchorNs;
}

// Goal: ratio <= 1.3.
void OptionsTextRoundTrip_VsPugixml(benchmark::State& state) {
  // The record and its plain twin are built once, outside the timing, so only the write and the
  // parse are measured.
  const auto record = Record();
  const PlainRecord plain = Plain();
  Compare(
      state, 1,
      [&] {
        const std::string xml = record->GetXml();
        // The parsed result is handed to DoNotOptimize so the compiler cannot drop the parse.
        benchmark::DoNotOptimize(LN::Options::Parse(xml));
      },
      [&] {
        const std::string xml = PugiWrite(plain);
        benchmark::DoNotOptimize(PugiRead(xml));
      });
}
BENCHMARK(OptionsTextRoundTrip_VsPugixml);

// The parts of the round trip, each beside the same part done with pugixml.
void OptionsGetXml_VsPugixml(benchmark::State& state) {
  const auto record = Record();
  const PlainRecord plain = Plain();
  Compare(
      state, 1, [&] { benchmark::DoNotOptimize(record->GetXml()); },
      [&] { benchmark::DoNotOptimize(PugiWrite(plain)); });
}
BENCHMARK(OptionsGetXml_VsPugixml);

void OptionsParse_VsPugixml(benchmark::State& state) {
  // Both parsers read the same text, the one GetXml produces, so their input sizes are equal.
  const std::string xml = Record()->GetXml();
  Compare(
      state, 1, [&] { benchmark::DoNotOptimize(LN::Options::Parse(xml)); },
      [&] { benchmark::DoNotOptimize(PugiRead(xml)); });
}
BENCHMARK(OptionsParse_VsPugixml);

// One member read of a shared record (its lock taken and let go, the text copied) beside the same
// copy of an unguarded field. Goal: well under 100 ns.
void SharedRecordTitleRead_VsUnguarded(benchmark::State& state) {
  const auto record = Record();
  // Copied once here; the anchor then copies this local optional, so the difference between the
  // two is the cost of calling Title on the shared record.
  const std::optional<std::string> unguarded = record->Title();
  Compare(
      state, 1000,
      [&] {
        std::optional<std::string> title = record->Title();
        benchmark::DoNotOptimize(title);
      },
      [&] {
        std::optional<std::string> title = unguarded;
        benchmark::DoNotOptimize(title);
      });
}
BENCHMARK(SharedRecordTitleRead_VsUnguarded);

void SharedRecordIdRead_VsUnguarded(benchmark::State& state) {
  const auto record = Record();
  std::int32_t unguarded = record->Id();
  // Letting the address escape makes ClobberMemory force a reload of unguarded from memory on each
  // run, instead of leaving it in a register.
  benchmark::DoNotOptimize(&unguarded);
  Compare(
      state, 1000, [&] { benchmark::DoNotOptimize(record->Id()); },
      [&] {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(unguarded);
      });
}
BENCHMARK(SharedRecordIdRead_VsUnguarded);

}  // namespace
