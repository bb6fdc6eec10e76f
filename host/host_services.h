// The machine's services that the tool reaches besides the operating
// system: the settings store (the registry) and the event log. Each
// program's entry point hands the machine's own to its session, with the
// environment; a test hands in substitutes.
#pragma once

#include "winservices/event_log.h"
#include "winservices/registry.h"

struct HostServices {
  winservices::Registry* registry;
  winservices::EventLog* eventLog;

  // The machine's own, which live as long as the process.
  static HostServices Default() {
    return HostServices{winservices::Registry::Default(), winservices::EventLog::Default()};
  }
};
