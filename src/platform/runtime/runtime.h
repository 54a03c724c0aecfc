#pragma once

// The functions of the runtime library (libLnpRuntime.so) that the component and every host link
// against: string handles, task memory, BSTRs, activation of the platform's own classes and the
// per-thread error information. None of them throws; failures are result codes.

#include <cstddef>
#include <cstdint>

#include "platform/runtime/abi.h"

#define LNP_RUNTIME_EXPORT __attribute__((visibility("default")))

extern "C" {

// A new handle holding a copy of length characters of source, embedded NULs included.
// An empty text gives the null handle. E_INVALIDARG for a null string, E_POINTER for a null
// source with a non-zero length, E_OUTOFMEMORY when the copy cannot be made; *string is null then.
LNP_RUNTIME_EXPORT HRESULT WindowsCreateString(const char16_t* source, std::uint32_t length, HSTRING* string) noexcept;
// Drops one reference; the text is freed with the last. The null handle is a no-op.
LNP_RUNTIME_EXPORT HRESULT WindowsDeleteString(HSTRING string) noexcept;
// Shares the immutable text: *newString is the same handle with one more reference.
// E_INVALIDARG for a null newString.
LNP_RUNTIME_EXPORT HRESULT WindowsDuplicateString(HSTRING string, HSTRING* newString) noexcept;
// The NUL-terminated characters, valid while the handle lives; u"" for the null handle, never null.
// length, when given, receives the count without the terminator.
LNP_RUNTIME_EXPORT const char16_t* WindowsGetStringRawBuffer(HSTRING string, std::uint32_t* length) noexcept;
// Characters without the terminator; 0 for the null handle.
LNP_RUNTIME_EXPORT std::uint32_t WindowsGetStringLen(HSTRING string) noexcept;
// 1 for the empty text (the null handle), 0 otherwise.
LNP_RUNTIME_EXPORT BOOL WindowsIsStringEmpty(HSTRING string) noexcept;

// The allocator for buffers handed across the boundary; a size of 0 still gives a unique
// pointer, null only when memory is exhausted.
LNP_RUNTIME_EXPORT void* CoTaskMemAlloc(std::size_t size) noexcept;
// Null is a no-op.
LNP_RUNTIME_EXPORT void CoTaskMemFree(void* block) noexcept;

// The copy of text up to its NUL; null for a null text or when memory is exhausted.
LNP_RUNTIME_EXPORT BSTR SysAllocString(const char16_t* text) noexcept;
// A BSTR of length characters copied from text, or zero-filled when text is null; null when
// memory is exhausted or the byte size does not fit the length prefix.
LNP_RUNTIME_EXPORT BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) noexcept;
// Null is a no-op.
LNP_RUNTIME_EXPORT void SysFreeString(BSTR text) noexcept;
// Characters without the terminator; 0 for null.
LNP_RUNTIME_EXPORT std::uint32_t SysStringLen(BSTR text) noexcept;

// The factory of a platform class; only "Windows.Foundation.PropertyValue" is served (its
// statics, IPropertyValueStatics and IActivationFactory). CLASS_E_CLASSNOTAVAILABLE for any other
// name, E_NOINTERFACE for an interface the factory lacks, E_POINTER for a null factory;
// *factory is null on failure.
LNP_RUNTIME_EXPORT HRESULT RoGetActivationFactory(HSTRING activatableClassId, const GUID& iid, void** factory) noexcept;

// Records code and message as the calling thread's error information, replacing an earlier
// record. cchMax 0 reads message to its NUL; either way at most 512 characters are kept and
// reading stops at a NUL. Returns TRUE when recorded. A success code, or an empty message,
// records nothing and returns FALSE; a null message records the code with the generic text
// "Unspecified error" and returns FALSE.
LNP_RUNTIME_EXPORT BOOL RoOriginateErrorW(HRESULT error, std::uint32_t cchMax, const char16_t* message) noexcept;
// RoOriginateErrorW with the text of a handle; the null handle counts as a null message.
LNP_RUNTIME_EXPORT BOOL RoOriginateError(HRESULT error, HSTRING message) noexcept;
// Hands the calling thread's record to the caller and clears it: S_OK with the record, S_FALSE
// with null when there is none, E_POINTER for a null info.
LNP_RUNTIME_EXPORT HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** info) noexcept;
// Makes info (with a new reference) the calling thread's record; null clears it.
LNP_RUNTIME_EXPORT HRESULT SetRestrictedErrorInfo(IRestrictedErrorInfo* info) noexcept;
// Clears the calling thread's record.
LNP_RUNTIME_EXPORT void RoClearError() noexcept;

}  // extern "C"
