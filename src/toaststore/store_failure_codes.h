#pragma once

// Failure codes (the platform's HRESULTs) of the PlatformError that the SQLite toast store, its
// delivery ledger and its activation queue raise.

#include <cstdint>

#include "platform/failure_codes.h"

namespace Lnp::Storage {

// The file is not a toast store: not SQLite, or another program's SQLite database (ERROR_BAD_FORMAT).
inline constexpr std::int32_t StoreFormatCode = Platform::Failure::ERROR_BAD_FORMAT;
// The file is a toast store of a newer, unknown layout (ERROR_REVISION_MISMATCH).
inline constexpr std::int32_t StoreVersionCode = Platform::Failure::ERROR_REVISION_MISMATCH;
// The file is damaged (ERROR_FILE_CORRUPT).
inline constexpr std::int32_t StoreCorruptCode = Platform::Failure::ERROR_FILE_CORRUPT;
// Another process held the store longer than the busy timeout (ERROR_BUSY).
inline constexpr std::int32_t StoreBusyCode = Platform::Failure::ERROR_BUSY;
// The file or its folder may not be read or written (E_ACCESSDENIED).
inline constexpr std::int32_t StoreAccessDeniedCode = Platform::Failure::E_ACCESSDENIED;
// The disk is full (ERROR_DISK_FULL).
inline constexpr std::int32_t StoreDiskFullCode = Platform::Failure::ERROR_DISK_FULL;
// The file or its folder cannot be created or opened (ERROR_OPEN_FAILED).
inline constexpr std::int32_t StoreOpenFailedCode = Platform::Failure::ERROR_OPEN_FAILED;
// An existing store was asked for and the file is missing (ERROR_FILE_NOT_FOUND).
inline constexpr std::int32_t StoreNotFoundCode = Platform::Failure::ERROR_FILE_NOT_FOUND;
// Neither XDG_DATA_HOME nor HOME names a folder for the default file (ERROR_ENVVAR_NOT_FOUND).
inline constexpr std::int32_t StorePathUnsetCode = Platform::Failure::ERROR_ENVVAR_NOT_FOUND;
// Any other failure of SQLite (E_FAIL).
inline constexpr std::int32_t StoreFailureCode = Platform::Failure::E_FAIL;

}  // namespace Lnp::Storage
