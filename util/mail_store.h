// Mail stores: an mbox file or a Maildir folder, turned into a folder of
// message files, one file a message, that training and verification read.
// mbox files are split with GMime; a build without it has no mail stores.
#pragma once

#include <string>
#include <vector>

namespace util {

// Why a build has no mail stores, as its help and refusals say.
extern const char kMailStoresUnavailable[];

// True when this build reads mail stores.
bool mailStoresAvailable();

enum class MailStoreKind { Mbox, Maildir };

// True when path is a folder with a "cur" or "new" folder in it.
bool isMaildir(const std::string& path);

struct ImportOptions {
  bool recursive = false;  // a Maildir's sub-folders (".Name") too
  bool force = false;      // write into a folder that holds files already
};

struct ImportSummary {
  long messages = 0;        // files written
  std::string firstName;    // the first file written, "" for none
  std::string lastName;     // the last one
};

// Writes every message of the mail store at source into destination, one
// file each, named "000001.eml", "000002.eml"... in the store's order, so
// that a folder listing gives them in that order: an mbox's messages in
// file order, with one level of ">From " quoting taken off the lines that
// carry it and every other byte as it was; a Maildir's messages of "cur"
// and "new" (never "tmp") in the order of their names, which begin with
// the time of delivery, and with options.recursive then each sub-folder's
// the same way, sub-folders in name order.
//
// destination is created when missing. A folder that holds anything
// already is refused unless options.force; then the numbers go on after the
// highest one there, and no file is ever written over. False, with the
// reason in *error, when the store cannot be read or a file cannot be
// written; files written by then stay.
bool importMailStore(MailStoreKind kind, const std::string& source,
                     const std::string& destination, const ImportOptions& options,
                     ImportSummary* summary, std::string* error);

// The messages of an mbox held in memory, as importMailStore writes them.
// False, with the reason in *error, when the bytes are not an mbox.
bool splitMbox(const std::string& mbox, std::vector<std::string>* messages, std::string* error);

}  // namespace util
