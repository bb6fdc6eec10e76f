#include "procedures/session.h"

#include <cstdlib>
#include <new>
#include <type_traits>

namespace {

static_assert(std::is_trivially_default_constructible<TokenDictionary>::value,
              "a dictionary starts as zero-filled memory");

// Zero-filled memory for the table. It is not written here: only the rows
// a run adds at are ever touched (clearDictionary), so the system provides
// memory for no more of the table than a run fills.
TokenDictionary* newZeroFilledDictionary() {
  void* memory = std::calloc(1, sizeof(TokenDictionary));
  if (memory == nullptr) throw std::bad_alloc();
  return new (memory) TokenDictionary;
}

}  // namespace

void Session::FreeDictionary::operator()(TokenDictionary* dictionary) const {
  freeDictionaryMemory(*dictionary);
  std::free(dictionary);
}

Session::Session(platform::Env& env, const HostServices& services)
    : dictionary_(newZeroFilledDictionary()), tokenDictionary(*dictionary_), services(services) {
  tokenDictionary.env = &env;
  tokenDictionary.services = &this->services;
}

Session::~Session() = default;
