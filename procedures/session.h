// What one command works on from its start to its end. Each program's
// entry point owns one and hands it to the procedures: the settings read at
// start-up, the dictionary, whether it is open for scoring, and the lock
// that a command which writes the dictionary holds.
#pragma once

#include <memory>
#include <string>

#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "host/host_services.h"
#include "platform/platform.h"

// The advisory lock that a command which writes a dictionary holds for its
// whole run, from the load (or, for a create, the start of training) to its
// last save, so that two runs on the same dictionary at once take turns and
// neither loses what the other trained.
struct DictionaryLock {
  platform::FileLock dictionaryLock = nullptr;
  bool dictionaryLockHeld = false;
  // Set while a caller holds the lock around several procedures
  // (holdDictionaryLock): they then neither take nor let go of it.
  bool lockHeldByCaller = false;
  std::string callerLockPath;
};

class Session {
 public:
  // A zero-filled dictionary, as a new process has it, and the default
  // settings until the entry point reads them. Every operating-system call
  // of the session's commands goes through env, and every call of the
  // registry and the event log through services (Env::Default() and
  // HostServices::Default() in the programs), which outlive the session.
  Session(platform::Env& env, const HostServices& services);
  // Frees whatever the dictionary still holds.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  struct FreeDictionary {
    void operator()(TokenDictionary* dictionary) const;
  };
  // The table is too large for a stack: it lives on the heap for as long as
  // the session does.
  std::unique_ptr<TokenDictionary, FreeDictionary> dictionary_;

 public:
  TokenDictionary& tokenDictionary;
  FilterSettings filterSettings;
  // 1 while the dictionary is open for scoring (openDictionary to
  // closeDictionary).
  int dictionaryLoaded = 0;
  DictionaryLock lock;
  // The registry and the event log; the dictionary reaches them here.
  HostServices services;

  // The environment of the session, kept in its dictionary, which takes
  // its memory and files from it too.
  platform::Env& env() const { return *tokenDictionary.env; }
  // Puts another environment in the session's place from now on: one that
  // layers files of its own over the one it had (util/'s mail stores and
  // files in memory), or a test's substitute.
  void setEnv(platform::Env& env) { tokenDictionary.env = &env; }
};

// Puts env (when not null) in the session's place for as long as it lives,
// and the environment before it back when it ends, however the scope is
// left. env must outlive it.
class ScopedSessionEnv {
 public:
  ScopedSessionEnv(Session& session, platform::Env* env) : session_(session), outer_(session.env()) {
    if (env != nullptr) session.setEnv(*env);
  }
  ~ScopedSessionEnv() { session_.setEnv(outer_); }
  ScopedSessionEnv(const ScopedSessionEnv&) = delete;
  ScopedSessionEnv& operator=(const ScopedSessionEnv&) = delete;

 private:
  Session& session_;
  platform::Env& outer_;
};
