// The applications the store holds anything for, across the toasts, the delivery ledger and the
// activations.

#include <string>

#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// The applications of the toasts are found by one seek of the index by application per
// application, from each to the next, not by reading every toast's row of the index: the cost
// follows the number of applications, not the number of toasts. The other tables are bounded
// by the quotas.
constexpr const char* ApplicationsSql =
    "WITH RECURSIVE toast_apps(app) AS (SELECT MIN(app) FROM toasts UNION ALL "
    "SELECT (SELECT MIN(app) FROM toasts WHERE app > toast_apps.app) FROM toast_apps WHERE toast_apps.app IS NOT NULL) "
    "SELECT app FROM toast_apps WHERE app IS NOT NULL UNION SELECT app FROM missed_toasts "
    "UNION SELECT app FROM desktop_closing UNION SELECT app FROM activations ORDER BY 1";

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
