#include "procedures/session.h"

// Value-initialised: every row, total and field starts at zero.
Session::Session() : dictionary_(new TokenDictionary()), tokenDictionary(*dictionary_) {}

Session::~Session() { freeDictionaryMemory(tokenDictionary); }
