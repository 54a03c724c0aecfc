// Records one activation in a toast store, as the desktop agent does when the user clicks a toast
// or presses one of its buttons. Usage:
//   lnp_node_record_activation STORE APP TAG ARGUMENTS [ACTION [ID=TEXT...]]
// The activation is dated now. Prints its key; exits 1 with the store's message when it cannot be recorded.

#include <chrono>
#include <iostream>
#include <string>

#include "platform/error.h"
#include "toaststore/activation_queue.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: " << argv[0] << " STORE APP TAG ARGUMENTS [ACTION [ID=TEXT...]]\n";
    return 2;
  }
  try {
    Lnp::Storage::ActivationRecord record;
    record.ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    record.tag = argv[3];
    record.arguments = argv[4];
    if (argc > 5) record.action = argv[5];
    for (int i = 6; i < argc; ++i) {
      const std::string input = argv[i];
      const std::size_t equals = input.find('=');
      if (equals == std::string::npos) {
        std::cerr << "an input must be ID=TEXT: " << input << "\n";
        return 2;
      }
      record.inputs[input.substr(0, equals)] = input.substr(equals + 1);
    }
    Lnp::Storage::ActivationQueue queue(argv[1]);
    std::cout << queue.AddActivation(argv[2], record) << "\n";
    return 0;
  } catch (const Platform::Error& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
