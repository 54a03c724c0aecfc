#pragma once

// The agent's events on standard output, one line each, flushed at once: the text lines or, with
// json, one JSON object per line (see host/lnp/watch.h for both forms); log lines to the journal
// form (journal.h).

#include <functional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/ports.h"

namespace Lnp::Agent {

// How lnp writes what the agent reports, so the agent's lines match lnp's other commands.
struct Formats {
  // The notification id a tag holds, or null.
  std::function<nlohmann::ordered_json(const std::string& tag)> tagId;
  // The instant as local time with its UTC offset.
  std::function<std::string(Platform::Instant)> timeWithOffset;
  // The activation as `lnp activations` prints it.
  std::function<nlohmann::ordered_json(const ActivationRecord&)> activation;
};

// A document as one line, invalid UTF-8 replaced, so every line stays one readable line.
std::string Line(const nlohmann::ordered_json& document);

class OutputSink final : public EventSink {
 public:
  // handActivation, when set, receives each activation with its JSON line (as `lnp activations`
  // prints it) after it was written.
  using HandActivation = std::function<void(const ActivationRecord&, const std::string&)>;
  OutputSink(std::ostream& out, bool json, Formats formats, HandActivation handActivation);

  void Shown(const ShownEvent& event) override;
  void Progress(const std::string& app, const std::string& tag, const std::string& progress,
                Platform::Instant when) override;
  void Activated(const ActivationRecord& record) override;
  void Log(Level level, const std::string& message) override;

 private:
  std::ostream& out_;
  bool json_;
  Formats formats_;
  HandActivation handActivation_;
};

}  // namespace Lnp::Agent
