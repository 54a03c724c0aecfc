#include <optional>
#include <string_view>

#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {
namespace {

// One application's earliest waiting toast: the first entry of its part of the schedule's index.
constexpr const char* NextDueOfAppSql =
    "SELECT MIN(due) FROM toasts INDEXED BY toasts_waiting WHERE app = ? AND place IS NULL";

// Every application's: a walk that skips from one application to the next in the index (each step
// an index seek), then the first entry of each application's part.
constexpr const char* NextDueOfAllSql = R"sql(
WITH RECURSIVE apps(app) AS (
  SELECT MIN(app) FROM toasts INDEXED BY toasts_waiting WHERE place IS NULL
  UNION ALL
  SELECT (SELECT MIN(app) FROM toasts INDEXED BY toasts_waiting WHERE place IS NULL AND app > apps.app)
  FROM apps WHERE apps.app IS NOT NULL
)
SELECT MIN((SELECT MIN(due) FROM toasts INDEXED BY toasts_waiting WHERE app = apps.app AND place IS NULL))
FROM apps WHERE apps.app IS NOT NULL
)sql";

}  // namespace

std::optional<Platform::Instant> SqliteToastStore::NextDue(std::optional<std::string_view> app) {
  const auto lock = session_->Lock();
  Query query(session_->Connection(), app ? NextDueOfAppSql : NextDueOfAllSql);
  if (app) query.Bind(*app);
  if (!query.Next() || query.IsNull(0)) return std::nullopt;
  return Platform::Instant{Platform::Ticks{query.Int(0)}};
}

}  // namespace Lnp::Storage
