#pragma once

// Sole ownership of a handle of a C library: the handle is released exactly once, by its own
// release function, when the owner goes away or is given another handle. Movable, not copyable.
//   using UniqueFd = UniqueHandle<int, CloseDescriptor, -1>;
//   UniqueFd fd(::open(...));  if (!fd) ...;  ::write(fd.Get(), ...);

#include <unistd.h>

#include <utility>

namespace Platform {

template <typename Handle, auto Close, Handle Invalid = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  // Takes ownership of handle (Invalid for none).
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { Reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  // The owned handle, still owned; Invalid when there is none.
  Handle Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Invalid; }

  // Releases the owned handle and owns handle in its place.
  void Reset(Handle handle = Invalid) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != Invalid) {
      Close(old);
    }
  }
  // Gives up ownership without releasing; the caller releases the returned handle.
  [[nodiscard]] Handle Release() noexcept { return std::exchange(handle_, Invalid); }
  // Releases the owned handle and gives the address to write a new one to, for C functions that
  // hand out a handle through an argument; the handle written there is owned.
  Handle* Put() noexcept {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_ = Invalid;
};

// Closes a file descriptor; an error of close() leaves nothing to undo and is ignored.
inline void CloseDescriptor(int descriptor) noexcept { static_cast<void>(::close(descriptor)); }

// A file descriptor, closed when its owner goes away.
using UniqueDescriptor = UniqueHandle<int, CloseDescriptor, -1>;

}  // namespace Platform
