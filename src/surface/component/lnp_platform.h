#ifndef LNP_PLATFORM_H
#define LNP_PLATFORM_H

/* The component library's platform layer, for a host that must know what scheduling would do
   before it does it (lnp's all-or-nothing `schedule` and its `preview`). Plain C beside
   DllGetActivationFactory: the host finds the calls through the library's handle (dlsym).

   A rehearsal replaces the toast platform's configuration in the whole process until it ends: the
   store in force becomes a fresh in-memory store and the device clock, and with it delivery, stands
   still at the given instant. What the component is asked meanwhile (Schedule, the listings) acts on
   that store, so nothing of the real store is read or changed; ending it puts back the store and
   the clocks that were in force (a store not made yet is made from the environment on its next use
   as before). The host runs the component from one thread while a rehearsal lasts.

   Every call returns an HRESULT-style code: 0 (S_OK) on success; on failure a negative code with
   its message recorded as the calling thread's error information (GetRestrictedErrorInfo), as
   every method of the component reports failures. Out-parameters are cleared before anything else.
   Nothing is thrown. */

#include <stdint.h>

#ifdef __cplusplus
#define LNP_PLATFORM_NOEXCEPT noexcept
extern "C" {
#else
#define LNP_PLATFORM_NOEXCEPT
#endif

/* Flags of LnpBeginRehearsal. */
enum {
  /* Keeps no toast's content: each is checked against the store's size limit, then let go. */
  LNP_REHEARSAL_DROP_CONTENTS = 1
};

/* One toast of a rehearsal's store. Texts are UTF-8, NUL-terminated and never null. */
typedef struct LnpRehearsedToast {
  uint64_t key;          /* the store's key: greater for every toast added later */
  int64_t deliveryTicks; /* 100-ns ticks since 1970-01-01T00:00:00Z: when it is (or was) due */
  const char* tag;       /* "" when it has none */
  const char* group;     /* "" when it has none */
  const char* content;   /* the content's XML text; "" when the rehearsal drops contents */
} LnpRehearsedToast;

/* Begins a rehearsal at nowTicks (as deliveryTicks); flags is 0 or LNP_REHEARSAL_DROP_CONTENTS.
   Fails E_ILLEGAL_METHOD_CALL while a rehearsal is under way, E_INVALIDARG for other flags. */
int32_t LnpBeginRehearsal(int64_t nowTicks, uint32_t flags) LNP_PLATFORM_NOEXCEPT;

/* The toasts added since the last take (or the beginning) that are still in the store, waiting or
   already shown, in the order added, as *count toasts in *toasts: one CoTaskMemAlloc'd block (the
   texts included) that the caller frees with CoTaskMemFree; null when there are none. Fails
   E_ILLEGAL_METHOD_CALL without a rehearsal. */
int32_t LnpTakeRehearsedToasts(uint32_t* count, LnpRehearsedToast** toasts) LNP_PLATFORM_NOEXCEPT;

/* The rehearsal's waiting toasts in the order added, handed out as LnpTakeRehearsedToasts does;
   fails E_ILLEGAL_METHOD_CALL without a rehearsal. */
int32_t LnpRehearsedSchedule(uint32_t* count, LnpRehearsedToast** toasts) LNP_PLATFORM_NOEXCEPT;

/* Ends the rehearsal, putting back the store and clocks it replaced; S_FALSE when none was under
   way. Never fails. */
int32_t LnpEndRehearsal(void) LNP_PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* LNP_PLATFORM_H */
