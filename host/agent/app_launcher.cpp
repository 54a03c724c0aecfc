/*
 * Turns a click on a toast into a running application, and passes badge counts on to the
 * application's launcher. Open looks up the application's desktop entry through the finder. When
 * the entry says DBusActivatable it tries the bus first; it falls back to turning Exec into an
 * argument list, which it hands to the ProcessStarter with the activation token. Every failure on
 * that path is logged, never thrown. SessionApplicationBus copies an activation into a
 * ::Desktop::ApplicationCall and sends it over the session's connection. DetachedStarter forks
 * twice and reads the errno of a failed start back through a close-on-exec pipe.
 */
#include "agent/app_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "agent/desktop_session.h"
#include "platform/error.h"
#include "platform/failure_codes.h"
#include "platform/unique_handle.h"

// The agent's own environment, copied into the started program's environment with the token
// variables replaced.
extern char** environ;

namespace Lnp::Agent {

std::string AppLauncher::ActionName(const ActivationRecord& record) {
  // Falls back to the default key when the action id is not a valid action name. For example,
  // "open-mail" is passed on, while "open mail" (it has a space) becomes DefaultActionKey.
  return ValidActionName(record.action) ? record.action : std::string(::Desktop::Notifier::DefaultActionKey);
}

void AppLauncher::Open(const ActivationRecord& record, const std::string& token) {
  const std::optional<DesktopEntry> entry = entries_(record.app);
  if (!entry) return;
  if (entry->dbusActivatable) {
    try {
      bus_.Activate({record.app, ActionName(record), record, token});
      return;
    } catch (const Platform::Error& error) {
      log_.Log(Level::Warning, record.app + " not activated over the session bus: " + error.what() +
                                   (entry->exec.empty() ? "" : "; starting its Exec instead"));
      // An entry that has no Exec ends here after the one warning above, so the "has no Exec"
      // warning below is not logged as well.
      if (entry->exec.empty()) return;
    }
  }
  if (entry->exec.empty()) {
    log_.Log(Level::Warning, record.app + " not started: its desktop entry " + entry->path.string() + " has no Exec");
    return;
  }
  // Nothing comes back for an unterminated quote or for an empty program word.
  const auto argv = ExecArguments(*entry);
  if (!argv) {
    log_.Log(Level::Warning,
             record.app + " not started: the Exec of " + entry->path.string() + " cannot be read: " + entry->exec);
    return;
  }
  std::vector<std::pair<std::string, std::string>> variables;
  // Both names carry the same token. An empty token sets neither, and DetachedStarter still strips
  // any inherited value of them.
  if (!token.empty()) variables = {{"XDG_ACTIVATION_TOKEN", token}, {"DESKTOP_STARTUP_ID", token}};
  try {
    starter_.Start(*argv, variables);
  } catch (const Platform::Error& error) {
    log_.Log(Level::Warning, record.app + " not started: " + error.what());
  }
}

void AppLauncher::Badge(const std::string& app, std::int64_t count) {
  try {
    bus_.LauncherCount(app, count);
  } catch (const Platform::Error& error) {
    log_.Log(Level::Notice, "the badge of " + app + " was not shown: " + error.what());
  }
}

namespace {

::Desktop::Notifier& Connected(DesktopSession& session) {
  if (!session.Connection()) throw Platform::PlatformError(Platform::Failure::E_FAIL, "no session bus");
  return *session.Connection();
}

}  // namespace

void SessionApplicationBus::Activate(const ApplicationActivation& activation) {
  ::Desktop::ApplicationCall call;
  call.application = activation.app;
  // The application id mapped to an object path: "org.example.Mail-App" becomes
  // "/org/example/Mail_App".
  call.objectPath = ApplicationObjectPath(activation.app);
  call.actionName = activation.actionName;
  call.key = activation.record.key;
  call.tag = activation.record.tag;
  call.arguments = activation.record.arguments;
  call.action = activation.record.action;
  call.inputs.assign(activation.record.inputs.begin(), activation.record.inputs.end());
  call.activationToken = activation.activationToken;
  Connected(session_).ActivateApplication(call);
}

void SessionApplicationBus::LauncherCount(const std::string& app, std::int64_t count) {
  Connected(session_).LauncherCount(app, count);
}

void DetachedStarter::Start(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& variables) {
  if (argv.empty()) throw Platform::ArgumentError("no program to start");
  // Everything the children use is made before the fork.
  std::vector<std::string> environment;
  // Drops inherited entries for the two token variables in every case. It also drops any entry
  // whose name exactly matches a given variable: with FOO given, "FOO=1" goes but "FOOBAR=1"
  // stays.
  const auto replaced = [&](const char* entry) {
    const std::string_view text = entry;
    for (const char* own : {"XDG_ACTIVATION_TOKEN=", "DESKTOP_STARTUP_ID="}) {
      if (text.starts_with(own)) return true;
    }
    for (const auto& [name, value] : variables) {
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') return true;
    }
    return false;
  };
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!replaced(*entry)) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers point into environment and words, which stay alive in this frame until execvpe
  // runs in the child.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  int report[2];
  // The pipe is close-on-exec, so a successful exec closes the program's write end without writing
  // anything. A failed start writes its errno instead.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    throw Platform::PlatformError(Platform::Failure::E_FAIL,
                                  "cannot start " + argv[0] + ": " + std::generic_category().message(errno));
  }
  Platform::UniqueDescriptor reading(report[0]);
  Platform::UniqueDescriptor writing(report[1]);
  // When /dev/null cannot be opened (-1), the program keeps the agent's stdin.
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::cout << std::flush;
  const pid_t middle = ::fork();
  if (middle == 0) {
    // A session (and process group) of its own, so the agent's signals and terminal leave it be.
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      // A signal mask and ignored signals survive exec. The program starts with no signal blocked
      // and SIGPIPE back at its default.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
      // The agent's output holds only its own lines.
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
      ::execvpe(args[0], args.data(), envp.data());
    }
    // Why the program did not start (or the fork failed), for the agent to say.
    const int why = errno;
    // The intermediate child exits as soon as the program is forked, so the agent's waitpid
    // returns at once and the program is reparented. It reaches the write only if the fork failed,
    // or in the program when execvpe returned.
    if (program > 0) ::_exit(0);
    [[maybe_unused]] const auto written = ::write(report[1], &why, sizeof why);
    ::_exit(127);
  }
  // The parent closes its own write end. Otherwise read would never see end of file once the
  // children close or exec theirs, and it would block.
  if (nothing >= 0) ::close(nothing);
  writing.Reset();
  if (middle < 0) {
    throw Platform::PlatformError(Platform::Failure::E_FAIL,
                                  "cannot start " + argv[0] + ": " + std::generic_category().message(errno));
  }
  int status = 0;
  // Reaps the intermediate child, retrying when a signal interrupts the wait.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // Nothing comes once the program runs: the exec closed the pipe.
  int why = 0;
  ssize_t got = 0;
  do {
    got = ::read(reading.Get(), &why, sizeof why);
  } while (got < 0 && errno == EINTR);
  // A whole int means the start failed with that errno. End of file (0 bytes) means the exec
  // succeeded.
  if (got == static_cast<ssize_t>(sizeof why)) {
    throw Platform::PlatformError(Platform::Failure::E_FAIL,
                                  "cannot start " + argv[0] + ": " + std::generic_category().message(why));
  }
}

}  // namespace Lnp::Agent
