// The mutex wrapper, the scoped lock and the exception it throws.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SERVICES/Library/xMutexLock.h"
#include "platform/platform.h"
#include "winservices/mutex.h"

namespace {

// Formats the handle's pointer value as upper-case hex, zero-padded to sixteen digits, which is
// the form the lock's exception messages use; a handle at 0x1A4 gives "00000000000001A4".
std::string hexHandle(winservices::MutexHandle handle) {
  char text[32];
  snprintf(text, sizeof text, "%016llX",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

// The relative path each lock exception reports as its file; it is compared on its own and inside
// description().
const char* const kLockFile = "..\\SERVICES\\Library\\xMutexLock";

// Holds a mutex on a thread of its own until release() is called.
class HoldingThread {
 public:
  // The constructor returns only after the worker owns the mutex, so from then on any zero-timeout
  // wait on another thread must time out.
  explicit HoldingThread(winservices::MutexHandle handle) {
    std::future<void> acquired = acquired_.get_future();
    thread_ = std::thread([this, handle] {
      winservices::waitForSingleObject(handle, winservices::kInfinite);
      acquired_.set_value();
      // The worker keeps the mutex until the destructor fulfils this promise, and releases it on
      // the same thread because only the owning thread can release a mutex.
      releaseRequested_.get_future().wait();
      winservices::releaseMutex(handle);
    });
    acquired.wait();
  }
  ~HoldingThread() {
    // The promise must be set before join; joining first would wait forever on a worker that is
    // still blocked here.
    releaseRequested_.set_value();
    thread_.join();
  }

 private:
  // Fulfilled once by the worker when it owns the mutex; the constructor waits on its future.
  std::promise<void> acquired_;
  std::promise<void> releaseRequested_;
  std::thread thread_;
};

// What a wait with no time to spare gives on another thread.
uint32_t waitFromOtherThread(winservices::MutexHandle handle) {
  // The worker always overwrites this, and join makes the write visible before it is returned.
  uint32_t result = winservices::kWaitFailed;
  std::thread([&] {
    result = winservices::waitForSingleObject(handle, 0);
    // A successful or abandoned wait both make the worker the owner, so only then is there
    // something to release; releasing on the same thread leaves the mutex as the caller had it.
    if (result == winservices::kWaitObject0 || result == winservices::kWaitAbandoned) {
      winservices::releaseMutex(handle);
    }
  }).join();
  return result;
}

// What a lock with no time to spare throws while another thread holds the
// mutex; a lock that throws nothing fails the test.
Exception timedOutLock(winservices::MutexHandle handle) {
  // The holder keeps the mutex for the whole function, so the zero-timeout lock below cannot
  // succeed.
  HoldingThread holder(handle);
  try {
    xMutexLock lock(handle, 0);
  } catch (const Exception& e) {
    // The exception is returned by copy, which the Exception copy check at the end of this file
    // also covers.
    return e;
  }
  // ADD_FAILURE is non-fatal, so the function still needs a return value after it.
  ADD_FAILURE() << "no exception";
  return Exception("", "", 0);
}

TEST(Mutex, UnnamedMutexesAreDistinct) {
  Mutex first(nullptr);
  Mutex second(nullptr);
  ASSERT_NE(nullptr, first.handle());
  ASSERT_NE(nullptr, second.handle());
  EXPECT_NE(first.handle(), second.handle());
  // Holding one does not hold the other.
  HoldingThread holder(first.handle());
  EXPECT_EQ(winservices::kWaitTimeout, waitFromOtherThread(first.handle()));
  EXPECT_EQ(winservices::kWaitObject0, waitFromOtherThread(second.handle()));
}

TEST(Mutex, NamedMutexIsOpenedBySecondObject) {
  // Appending the string's own address gives the name a numeric suffix, so it is unlikely to match
  // a mutex some other process already made.
  std::string name = "cvspam-mutex-test-" + std::to_string(reinterpret_cast<uintptr_t>(&name));
  Mutex first(name.c_str());
  Mutex second(name.c_str());
  ASSERT_NE(nullptr, first.handle());
  ASSERT_NE(nullptr, second.handle());
  HoldingThread holder(first.handle());
  // Waiting on the second object's handle times out while the first is held, so both handles name
  // the same mutex.
  EXPECT_EQ(winservices::kWaitTimeout, waitFromOtherThread(second.handle()));
}

TEST(Mutex, ProcessWideMutexExistsBeforeMain) {
  // The mutex is an object with static storage, so its handle already exists when any test runs.
  EXPECT_NE(nullptr, FileManagement::fileMutexesMutex.handle());
}

TEST(MutexLock, NullHandleNeitherWaitsNorReleases) {
  // With a null handle the wait returns 0 at once, whether the timeout is 0 or -1 (no limit).
  EXPECT_EQ(0, waitForMutex(nullptr, 0));
  EXPECT_EQ(0, waitForMutex(nullptr, -1));
  // A lock on a null handle counts as held (state 1), and release() returns 1 without throwing and
  // leaves the state unchanged.
  EXPECT_NO_THROW({
    xMutexLock lock(nullptr, -1);
    EXPECT_EQ(1, lock.state());
    EXPECT_EQ(1, lock.release());
    EXPECT_EQ(1, lock.state());
  });
}

TEST(MutexLock, HoldsForItsScopeAndReleases) {
  Mutex mutex(nullptr);
  ASSERT_NE(nullptr, mutex.handle());
  {
    xMutexLock lock(mutex.handle(), -1);
    EXPECT_EQ(1, lock.state());
    EXPECT_EQ(winservices::kWaitTimeout, waitFromOtherThread(mutex.handle()));
    // Re-entrant for its owner.
    xMutexLock inner(mutex.handle(), 0);
    // The owner's second wait succeeds at once. The two destructors then release twice for two
    // acquisitions, so the mutex is free again after the block.
    EXPECT_EQ(1, inner.state());
  }
  EXPECT_EQ(winservices::kWaitObject0, waitFromOtherThread(mutex.handle()));
}

TEST(MutexLock, TimeoutThrowsLine78) {
  Mutex mutex(nullptr);
  ASSERT_NE(nullptr, mutex.handle());
  // The message embeds the handle text, and description() appends "(file:line)" to it.
  const Exception e = timedOutLock(mutex.handle());
  std::string expected = "Failed to lock mutex " + hexHandle(mutex.handle()) + ": request timed out";
  EXPECT_EQ(expected, e.message());
  EXPECT_EQ(kLockFile, e.file());
  EXPECT_EQ(78, e.line());
  EXPECT_EQ(expected + " (" + kLockFile + ":78)", e.description());
}

TEST(MutexLock, AbandonedThrowsLine85AndGivesTheMutexBack) {
  Mutex mutex(nullptr);
  ASSERT_NE(nullptr, mutex.handle());
  // The worker takes the mutex and exits without releasing it, so the next wait reports it as
  // abandoned.
  std::thread([&] { winservices::waitForSingleObject(mutex.handle(), winservices::kInfinite); }).join();
  try {
    xMutexLock lock(mutex.handle(), -1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("Mutex " + hexHandle(mutex.handle()) + " was abandoned by another thread",
              e.message());
    EXPECT_EQ(kLockFile, e.file());
    EXPECT_EQ(85, e.line());
  }
  // The failed lock does not leave this thread owning the mutex.
  EXPECT_EQ(winservices::kWaitObject0, waitFromOtherThread(mutex.handle()));
}

TEST(MutexLock, ReleaseByAnotherThreadThrowsLine134) {
  Mutex mutex(nullptr);
  ASSERT_NE(nullptr, mutex.handle());
  // The lock is on the heap so that its destructor can be run on another thread through delete.
  auto* lock = new xMutexLock(mutex.handle(), -1);
  std::string message;
  int32_t line = 0;
  std::thread([&] {
    try {
      delete lock;  // its destructor releases on a thread that does not own it
    } catch (const Exception& e) {
      message = e.message();
      line = e.line();
    }
  }).join();
  // The platform error code is appended in decimal, as std::to_string writes it.
  EXPECT_EQ("Failed to unlock mutex " + hexHandle(mutex.handle()) + " with error " +
                std::to_string(platform::kErrorNotOwner),
            message);
  EXPECT_EQ(134, line);
  // The release in the destructor failed, so this thread still owns the mutex and must be able to
  // release it here.
  EXPECT_TRUE(winservices::releaseMutex(mutex.handle()));
}

TEST(MutexLock, HandleIsSixteenUpperCaseHexDigits) {
  Mutex mutex(nullptr);
  ASSERT_NE(nullptr, mutex.handle());
  const Exception e = timedOutLock(mutex.handle());
  const std::string prefix = "Failed to lock mutex ";
  ASSERT_GE(e.message().size(), prefix.size());
  // A message shorter than the prefix plus sixteen characters gives fewer than sixteen here, which
  // the size check below catches.
  std::string text = e.message().substr(prefix.size(), 16);
  ASSERT_EQ(16u, text.size());
  for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
}

TEST(Exception, Description) {
  struct Case {
    const char* message;
    const char* file;
    int32_t line;
    const char* description;
  };
  // The table fixes how description() is built: a line of zero or below is left out, as in "msg
  // (file)"; an empty message drops the text before the parenthesis; an empty file keeps only the
  // message and a space ("msg "), and with both empty the result is empty.
  const std::vector<Case> cases = {
      {"msg", "file", 0, "msg (file)"},
      {"msg", "file", 12, "msg (file:12)"},
      {"msg", "file", -3, "msg (file)"},
      {"", "file", 7, "(file:7)"},
      {"msg", "", 12, "msg "},
      {"", "", 12, ""},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    Exception e(c.message, c.file, c.line);
    EXPECT_EQ(c.description, e.description()) << c.message << "|" << c.file << "|" << c.line;
  }
  Exception original("what", "where", 5);
  // The copy must keep all three fields: message, file and line.
  Exception copy(original);
  EXPECT_EQ("what", copy.message());
  EXPECT_EQ("where", copy.file());
  EXPECT_EQ(5, copy.line());
}

}  // namespace
