#ifndef LNP_DESKTOP_H
#define LNP_DESKTOP_H

/* The plain C interface of libLnpDesktop.so, the desktop module that `lnp watch` loads: the module
   implements it (module.cpp) and lnp's loader calls it (loader.cpp), both from this one header.

   No C++ object crosses: each side may carry its own C++ runtime. The rules of every call:
   - it never throws and never aborts on bad input;
   - it clears its out-parameters first, so on failure they hold nothing (null, 0, -1);
   - it returns 0 on success or a negative failure code (the component's HRESULTs); when failure is
     not null it then holds the kind of error and its message, which the caller copies out and
     frees with LnpDesktopFree;
   - memory the module hands out (events, messages) is freed by LnpDesktopFree, never by free().
   A notifier is meant for one thread at a time.

   Growing it: new calls are new exported symbols (a caller finds them with dlsym and does without
   them when missing) and LnpDesktopInterfaceVersion tells what a module offers; status bits and
   failure kinds only ever get new values; a struct the caller fills starts with its size, so
   fields are only appended; toast hints are (name, typed value) pairs, and a module ignores hints
   it does not know, as notification servers do. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define LNP_DESKTOP_NOEXCEPT noexcept
extern "C" {
#else
#define LNP_DESKTOP_NOEXCEPT
#endif

/* The version of this interface; a module answers the highest it implements. From 2 on a module
   sends the toast's hints and body images, and offers LnpDesktopActivateApplication,
   LnpDesktopSetLauncherCount and LNP_DESKTOP_EVENT_ACTIVATION_TOKEN. */
#define LNP_DESKTOP_INTERFACE_VERSION 2u

/* A connection to the notification service on the session bus; see desktop_notifier.h. */
typedef struct LnpDesktopNotifier LnpDesktopNotifier;

/* UTF-8 text of size bytes, not NUL-terminated (a NUL inside is refused where texts go out). A
   null data with size 0 is the empty text. */
typedef struct LnpDesktopText {
  const char* data;
  size_t size;
} LnpDesktopText;

/* Which error a failed call met, so that the caller can raise it again as the same kind. */
typedef enum LnpDesktopFailureKind {
  LNP_DESKTOP_FAILURE_NONE = 0,
  LNP_DESKTOP_FAILURE_ARGUMENT = 1,
  LNP_DESKTOP_FAILURE_FORMAT = 2,
  LNP_DESKTOP_FAILURE_XML_LOAD = 3,
  LNP_DESKTOP_FAILURE_OVERFLOW = 4,
  LNP_DESKTOP_FAILURE_OUT_OF_RANGE = 5,
  LNP_DESKTOP_FAILURE_ABSENT_VALUE = 6,
  LNP_DESKTOP_FAILURE_PLATFORM = 7, /* the returned code is the platform error's own */
  LNP_DESKTOP_FAILURE_OUT_OF_MEMORY = 8,
  LNP_DESKTOP_FAILURE_OTHER = 9
} LnpDesktopFailureKind;

/* What a failed call reports beside its code. */
typedef struct LnpDesktopFailure {
  uint32_t kind; /* an LnpDesktopFailureKind; NONE after a successful call */
  char* message; /* NUL-terminated UTF-8, or null when there is none or no memory for it */
} LnpDesktopFailure;

/* A button: key comes back in an action event, label is what the button shows. */
typedef struct LnpDesktopAction {
  LnpDesktopText key;
  LnpDesktopText label;
} LnpDesktopAction;

/* The type of a hint's value. */
typedef enum LnpDesktopHintType {
  LNP_DESKTOP_HINT_TEXT = 1,
  LNP_DESKTOP_HINT_BOOLEAN = 2,
  LNP_DESKTOP_HINT_INTEGER = 3, /* 32 bits, signed */
  LNP_DESKTOP_HINT_BYTE = 4
} LnpDesktopHintType;

/* One more thing the desktop is told about a toast, by its freedesktop hint name ("sound-name",
   "image-path", "urgency", "value", "desktop-entry", ...). */
typedef struct LnpDesktopHint {
  LnpDesktopText name;
  uint32_t type; /* an LnpDesktopHintType */
  union {
    LnpDesktopText text;
    int32_t boolean;
    int32_t integer;
    uint8_t byte;
  } value;
} LnpDesktopHint;

/* One notification as the desktop shows it; see Desktop::DesktopToast. */
typedef struct LnpDesktopToast {
  size_t size; /* sizeof(LnpDesktopToast) as the caller compiled it */
  LnpDesktopText summary;
  LnpDesktopText body;
  LnpDesktopText icon; /* an icon theme name or a "file://" URI; empty for none */
  const LnpDesktopAction* actions;
  size_t actionCount;
  uint32_t replacesId;                    /* 0 shows a new notification */
  const LnpDesktopText* replyPlaceholder; /* null: no reply field */
  const LnpDesktopHint* hints;            /* sent as Desktop::DesktopToast::hints */
  size_t hintCount;
  /* From version 2: "file://" URIs of images below the body, as Desktop::DesktopToast::bodyImages. */
  const LnpDesktopText* bodyImages;
  size_t bodyImageCount;
} LnpDesktopToast;

/* What happened, as Desktop::DesktopEvent::Kind. */
typedef enum LnpDesktopEventKind {
  LNP_DESKTOP_EVENT_ACTION = 0,
  LNP_DESKTOP_EVENT_REPLY = 1,
  LNP_DESKTOP_EVENT_CLOSED = 2,
  LNP_DESKTOP_EVENT_APPEARED = 3,
  LNP_DESKTOP_EVENT_VANISHED = 4,
  LNP_DESKTOP_EVENT_ACTIVATION_TOKEN = 5 /* text: the token for what notification id's next action opens */
} LnpDesktopEventKind;

typedef struct LnpDesktopEvent {
  uint32_t kind; /* an LnpDesktopEventKind */
  uint32_t id;
  uint32_t reason;
  LnpDesktopText text; /* the action key or the reply text, NUL-terminated as well */
} LnpDesktopEvent;

/* The bits of LnpDesktopStatus. */
#define LNP_DESKTOP_READY 0x1u
#define LNP_DESKTOP_CAN_ACTIONS 0x2u
#define LNP_DESKTOP_CAN_BODY_MARKUP 0x4u
#define LNP_DESKTOP_CAN_INLINE_REPLY 0x8u
#define LNP_DESKTOP_CAN_BODY_IMAGES 0x10u

/* The flags of LnpDesktopConnect. */
#define LNP_DESKTOP_EVEN_WITHOUT_SERVICE 0x1u

/* How to wait for the notifier's events in a poll or epoll loop of the caller's. */
typedef struct LnpDesktopWatch {
  int32_t descriptor; /* the bus connection's socket; -1 when not connected */
  int16_t events;     /* the poll events (POLLIN, POLLOUT) to wait for on it */
  int16_t pending;    /* non-zero when events were read already: dispatch before waiting */
} LnpDesktopWatch;

/* The highest LNP_DESKTOP_INTERFACE_VERSION this module implements. */
uint32_t LnpDesktopInterfaceVersion(void) LNP_DESKTOP_NOEXCEPT;

/* Frees what the module handed out (a message, an event list); null is ignored. */
void LnpDesktopFree(void* memory) LNP_DESKTOP_NOEXCEPT;

/* Connects as DesktopNotifier::Connect: success with *notifier null when there is no bus or (unless
   LNP_DESKTOP_EVEN_WITHOUT_SERVICE) no service. Release it with LnpDesktopRelease. */
int32_t LnpDesktopConnect(uint32_t flags, LnpDesktopNotifier** notifier,
                          LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* Closes the connection and frees the notifier; null is ignored. */
void LnpDesktopRelease(LnpDesktopNotifier* notifier) LNP_DESKTOP_NOEXCEPT;

/* The LNP_DESKTOP_READY and LNP_DESKTOP_CAN_* bits as last heard; 0 for a null notifier. */
uint32_t LnpDesktopStatus(const LnpDesktopNotifier* notifier) LNP_DESKTOP_NOEXCEPT;

/* The app_name sent with every notification. */
int32_t LnpDesktopSetApplicationName(LnpDesktopNotifier* notifier, LnpDesktopText name,
                                     LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* Shows the toast and sets *id to the server's id for it; fails as DesktopNotifier::Notify, and
   with LNP_DESKTOP_FAILURE_ARGUMENT for a toast whose size is smaller than the first version's. */
int32_t LnpDesktopNotify(LnpDesktopNotifier* notifier, const LnpDesktopToast* toast, uint32_t* id,
                         LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* Takes notification id off the screen; fails as DesktopNotifier::Close. */
int32_t LnpDesktopClose(LnpDesktopNotifier* notifier, uint32_t id, LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* The events that arrived, waiting up to timeoutMilliseconds for the first, as one block the
   caller frees with LnpDesktopFree (null when there are none); fails as DesktopNotifier::ReadEvents. */
int32_t LnpDesktopReadEvents(LnpDesktopNotifier* notifier, int32_t timeoutMilliseconds, LnpDesktopEvent** events,
                             size_t* count, LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* What to wait for before the next LnpDesktopDispatch; descriptor -1 for a null notifier or a lost
   connection. */
void LnpDesktopGetWatch(const LnpDesktopNotifier* notifier, LnpDesktopWatch* watch) LNP_DESKTOP_NOEXCEPT;

/* Without blocking, handles readyEvents (the revents poll gave for the descriptor; 0 when it was
   not polled) and hands out the events read so far, as LnpDesktopReadEvents does. */
int32_t LnpDesktopDispatch(LnpDesktopNotifier* notifier, int16_t readyEvents, LnpDesktopEvent** events, size_t* count,
                           LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* One input of an activation: its id and the text entered. */
typedef struct LnpDesktopInput {
  LnpDesktopText id;
  LnpDesktopText text;
} LnpDesktopInput;

/* An activation for an application; see Desktop::ApplicationCall. */
typedef struct LnpDesktopActivation {
  size_t size;                /* sizeof(LnpDesktopActivation) as the caller compiled it */
  LnpDesktopText application; /* the bus name, which is the desktop file id */
  LnpDesktopText objectPath;
  LnpDesktopText actionName;
  uint64_t key;
  LnpDesktopText tag;
  LnpDesktopText arguments;
  LnpDesktopText action;
  const LnpDesktopInput* inputs;
  size_t inputCount;
  LnpDesktopText activationToken; /* empty: none */
} LnpDesktopActivation;

/* Hands the activation to the application as DesktopNotifier::ActivateApplication, the bus starting
   it when it is not running; LNP_DESKTOP_FAILURE_ARGUMENT for an activation whose size is smaller
   than this version's. (Version 2.) */
int32_t LnpDesktopActivateApplication(LnpDesktopNotifier* notifier, const LnpDesktopActivation* activation,
                                      LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

/* Announces the application's launcher badge as DesktopNotifier::LauncherCount; 0 hides it.
   (Version 2.) */
int32_t LnpDesktopSetLauncherCount(LnpDesktopNotifier* notifier, LnpDesktopText application, int64_t count,
                                   LnpDesktopFailure* failure) LNP_DESKTOP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
