#pragma once

// The lnp commands that work through the component's binary boundary, as an app would: the
// component is loaded from `component`, records are made and read through the projection, and
// results are printed as JSON on standard output. Each function takes the arguments after the
// command word and returns the exit status (cli.h): usage errors are reported before the
// component is loaded, and input errors before the first operation is called.

#include <filesystem>
#include <string>
#include <vector>

namespace Lnp {

using Arguments = std::vector<std::string>;

// `schedule [FILE|-]`: the records of the input, all checked first, then scheduled in one call.
int Schedule(const std::filesystem::path& component, const Arguments& args);
// `update [FILE|-]`: records with a progress bar each, pushed into their shown toasts.
int Update(const std::filesystem::path& component, const Arguments& args);
// `ids [--scheduled|--triggered]`: a JSON array of ids.
int Ids(const std::filesystem::path& component, const Arguments& args);
// `list [--scheduled|--triggered]` or `list ID...`: a JSON array of records.
int List(const std::filesystem::path& component, const Arguments& args);
// `get ID`: the record, or null (with status 0) when no toast carries the id.
int Get(const std::filesystem::path& component, const Arguments& args);
// `type ID`: "scheduled", "triggered" or "unknown" as a JSON string.
int Type(const std::filesystem::path& component, const Arguments& args);
// `cancel ID...` and `clear ID...`: the records that were removed, as a JSON array.
int Cancel(const std::filesystem::path& component, const Arguments& args);
int Clear(const std::filesystem::path& component, const Arguments& args);
// `cancel-all` and `clear-all`: no output.
int CancelAll(const std::filesystem::path& component, const Arguments& args);
int ClearAll(const std::filesystem::path& component, const Arguments& args);
// `permission`: true or false.
int Permission(const std::filesystem::path& component, const Arguments& args);

}  // namespace Lnp
