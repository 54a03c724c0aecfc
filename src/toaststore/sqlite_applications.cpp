// The applications the store holds anything for, across the toasts, the delivery ledger and the
// activations.

#include <string>

#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

constexpr const char* ApplicationsSql =
    "SELECT app FROM toasts UNION SELECT app FROM missed_toasts UNION SELECT app FROM desktop_closing "
    "UNION SELECT app FROM activations ORDER BY 1";

}  // namespace

std::vector<std::string> SqliteToastStore::Applications() {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    Query query(connection, ApplicationsSql);
    std::vector<std::string> apps;
    while (query.Next()) {
      apps.push_back(query.Text(0));
    }
    return apps;
  });
}

}  // namespace Lnp::Storage
