/*
 * Tests the winservices mutex calls: per-thread recursive ownership with a release count, timeouts
 * and failed releases for non-owners, handoff to a blocked waiter, abandonment when an owning
 * thread or process ends, and named mutexes shared by name across handles and processes. Other
 * threads run through onOtherThread and are joined before results are checked, and the
 * cross-process test orders its steps with fork and two pipes. Failed calls report through
 * platform::getLastError, which tests clear with setLastError(0) first where the code matters.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/platform.h"
#include "winservices/mutex.h"

namespace {

using winservices::kWaitAbandoned;
using winservices::kWaitObject0;
using winservices::kWaitTimeout;

// Runs body on a new thread and waits for it to end.
template <typename Body>
void onOtherThread(Body body) {
  // Because join completes before returning, values the body writes through captured references
  // can be read right after the call.
  std::thread thread(body);
  thread.join();
}

TEST(PlatformMutex, OwnerMayAcquireAgainAndMustReleaseAsOften) {
  winservices::MutexHandle mutex = winservices::createMutex(false, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(winservices::waitForSingleObject(mutex, winservices::kInfinite), kWaitObject0);
  // A zero timeout only polls; the owner succeeds again, so two releases are now needed.
  EXPECT_EQ(winservices::waitForSingleObject(mutex, 0), kWaitObject0);
  EXPECT_TRUE(winservices::releaseMutex(mutex));
  uint32_t seen = 0;
  // After one of the two releases the count is still 1, so another thread's poll times out.
  onOtherThread([&] { seen = winservices::waitForSingleObject(mutex, 0); });
  EXPECT_EQ(seen, kWaitTimeout);  // still held once
  EXPECT_TRUE(winservices::releaseMutex(mutex));
  // The other thread takes and releases it, leaving the mutex unowned for the failing release
  // below.
  onOtherThread([&] {
    seen = winservices::waitForSingleObject(mutex, 0);
    winservices::releaseMutex(mutex);
  });
  EXPECT_EQ(seen, kWaitObject0);
  // Clearing the error first shows that kErrorNotOwner comes from this release.
  platform::setLastError(0);
  EXPECT_FALSE(winservices::releaseMutex(mutex));  // no longer held
  EXPECT_EQ(platform::getLastError(), platform::kErrorNotOwner);
  EXPECT_TRUE(winservices::closeHandle(mutex));
}

TEST(PlatformMutex, OtherThreadsTimeOutAndCannotRelease) {
  // Created owned by this thread, so the other thread cannot take it at any timeout while this
  // thread holds it.
  winservices::MutexHandle mutex = winservices::createMutex(true, nullptr);
  ASSERT_NE(mutex, nullptr);
  uint32_t immediate = 0, bounded = 0, lastError = 0;
  bool released = true;
  onOtherThread([&] {
    immediate = winservices::waitForSingleObject(mutex, 0);
    bounded = winservices::waitForSingleObject(mutex, 30);
    released = winservices::releaseMutex(mutex);
    lastError = platform::getLastError();
  });
  EXPECT_EQ(immediate, kWaitTimeout);
  EXPECT_EQ(bounded, kWaitTimeout);
  EXPECT_FALSE(released);
  EXPECT_EQ(lastError, platform::kErrorNotOwner);
  // The failed release by the other thread left ownership unchanged, so the creator can still
  // release.
  EXPECT_TRUE(winservices::releaseMutex(mutex));
  winservices::closeHandle(mutex);
}

TEST(PlatformMutex, AWaiterGetsTheMutexWhenItIsReleased) {
  winservices::MutexHandle mutex = winservices::createMutex(true, nullptr);
  uint32_t seen = 0;
  std::thread waiter([&] {
    seen = winservices::waitForSingleObject(mutex, winservices::kInfinite);
    winservices::releaseMutex(mutex);
  });
  // The 20 ms pause lets the waiter block first; if it has not yet blocked, its infinite wait
  // still succeeds after the release, so the result is the same.
  usleep(20000);
  EXPECT_TRUE(winservices::releaseMutex(mutex));
  waiter.join();
  EXPECT_EQ(seen, kWaitObject0);
  winservices::closeHandle(mutex);
}

TEST(PlatformMutex, AnOwnerThreadThatEndsAbandonsTheMutexOnce) {
  winservices::MutexHandle mutex = winservices::createMutex(false, nullptr);
  onOtherThread([&] {
    winservices::waitForSingleObject(mutex, winservices::kInfinite);
    winservices::waitForSingleObject(mutex, winservices::kInfinite);  // held twice, never released
  });
  // The thread ended holding a count of 2; the next wait reports kWaitAbandoned and gives this
  // thread a count of 1, so one release succeeds and a second fails.
  EXPECT_EQ(winservices::waitForSingleObject(mutex, 0), kWaitAbandoned);
  EXPECT_TRUE(winservices::releaseMutex(mutex));  // held once by this thread
  EXPECT_FALSE(winservices::releaseMutex(mutex));
  // Abandonment is reported once: the next poll returns kWaitObject0.
  EXPECT_EQ(winservices::waitForSingleObject(mutex, 0), kWaitObject0);
  EXPECT_TRUE(winservices::releaseMutex(mutex));
  winservices::closeHandle(mutex);
}

TEST(PlatformMutex, UnnamedMutexesAreDistinct) {
  winservices::MutexHandle first = winservices::createMutex(true, nullptr);
  winservices::MutexHandle second = winservices::createMutex(false, nullptr);
  uint32_t seen = 0;
  onOtherThread([&] {
    // second is free even though this thread holds first.
    seen = winservices::waitForSingleObject(second, 0);
    winservices::releaseMutex(second);
  });
  EXPECT_EQ(seen, kWaitObject0);
  winservices::releaseMutex(first);
  winservices::closeHandle(first);
  winservices::closeHandle(second);
}

std::string uniqueName(const char* what) {
  // The process id keeps concurrent test runs from sharing a name.
  return std::string("cvspam-test/") + what + "-" + std::to_string(getpid());
}

TEST(PlatformMutex, NamedMutexesAreSharedByNameAndVanishWithTheirLastHandle) {
  const std::string name = uniqueName("shared");
  platform::setLastError(0);
  // Opening a name nobody created fails with kErrorFileNotFound, and a null name never opens.
  EXPECT_EQ(winservices::openMutex(0, false, name.c_str()), nullptr);
  EXPECT_EQ(platform::getLastError(), platform::kErrorFileNotFound);
  EXPECT_EQ(winservices::openMutex(0, false, nullptr), nullptr);

  winservices::MutexHandle created = winservices::createMutex(true, name.c_str());
  ASSERT_NE(created, nullptr);
  winservices::MutexHandle opened = winservices::openMutex(0, false, name.c_str());
  ASSERT_NE(opened, nullptr);
  uint32_t seen = 0;
  // The other thread times out on opened while created is held: both handles name one mutex.
  onOtherThread([&] { seen = winservices::waitForSingleObject(opened, 0); });
  EXPECT_EQ(seen, kWaitTimeout);
  // Releasing through opened succeeds because ownership belongs to the thread, not to the handle
  // it used.
  EXPECT_TRUE(winservices::releaseMutex(opened));  // the same mutex
  EXPECT_TRUE(winservices::closeHandle(created));
  EXPECT_TRUE(winservices::closeHandle(opened));
  // Once both handles are closed, the name no longer opens.
  EXPECT_EQ(winservices::openMutex(0, false, name.c_str()), nullptr);
}

// Two processes open the same name after the fork, each on its own: the
// child takes the mutex and reports through a pipe; the parent cannot take
// it until the child lets go of it, by releasing it or by dying.
TEST(PlatformMutex, NamedMutexExcludesAnotherProcessAndIsAbandonedByItsDeath) {
  const std::string name = uniqueName("process");
  // The child either releases and closes before exiting or exits still holding the mutex.
  for (bool releaseBeforeExit : {true, false}) {
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      winservices::MutexHandle theirs = winservices::createMutex(false, name.c_str());
      // 'y' is sent only if the child got a handle and took the mutex.
      char go = theirs != nullptr &&
                        winservices::waitForSingleObject(theirs, winservices::kInfinite) == kWaitObject0
                    ? 'y'
                    : 'n';
      // Exit codes 2 and 3 mark a failed pipe write or read; the parent expects 0.
      if (write(toParent[1], &go, 1) != 1) _exit(2);
      if (read(toChild[0], &go, 1) != 1) _exit(3);
      if (releaseBeforeExit) {
        winservices::releaseMutex(theirs);
        winservices::closeHandle(theirs);
      }
      _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    // The parent opens the name only after the child reports holding it, so its poll must time
    // out.
    winservices::MutexHandle mine = winservices::createMutex(false, name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(winservices::waitForSingleObject(mine, 0), kWaitTimeout);
    // The byte lets the child go on; the 5000 ms wait bounds how long the parent waits for it to
    // release or die.
    EXPECT_EQ(write(toChild[1], "x", 1), 1);
    EXPECT_EQ(winservices::waitForSingleObject(mine, 5000),
              releaseBeforeExit ? kWaitObject0 : kWaitAbandoned);
    EXPECT_TRUE(winservices::releaseMutex(mine));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
    winservices::closeHandle(mine);
    // Nobody has the name open any more, whether the child closed it or died.
    EXPECT_EQ(winservices::openMutex(0, false, name.c_str()), nullptr);
  }
}

}  // namespace
