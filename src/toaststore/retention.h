#pragma once

// How much the store keeps of what waits for someone to take it and may never be taken: the
// activations no app took and the toasts the history let go before a delivery agent showed them.
// Each application keeps at most KeptPerApplication of each, none older than KeptFor; the oldest
// go first, when another is added.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Lnp::Storage {

// The most of each an application keeps: enough for every click of a busy day.
inline constexpr std::size_t KeptPerApplication = 256;
// The longest one is kept: an app not run for a month does not want last month's clicks.
inline constexpr std::chrono::days KeptFor{30};

// KeptFor in the store's 100-ns ticks.
inline constexpr std::int64_t KeptForTicks =
    std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(KeptFor).count();

}  // namespace Lnp::Storage
