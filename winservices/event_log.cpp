// The event log in force.
#include "winservices/event_log.h"

namespace winservices {

namespace {

// While null, eventLog() answers with EventLog::Default(); each ScopedEventLog sets it for its
// lifetime.
EventLog* substituteEventLog = nullptr;

}  // namespace

EventLog& eventLog() {
  return substituteEventLog != nullptr ? *substituteEventLog : *EventLog::Default();
}

// Keeping the substitute in force and restoring it in the destructor lets scopes nest when they
// end in reverse order.
ScopedEventLog::ScopedEventLog(EventLog* substitute) : previous_(substituteEventLog) {
  substituteEventLog = substitute;
}

ScopedEventLog::~ScopedEventLog() { substituteEventLog = previous_; }

}  // namespace winservices
