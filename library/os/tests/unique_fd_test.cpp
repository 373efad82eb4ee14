/*
 * Tests os::UniqueFd and os::MakePipe. Descriptors come from opening /dev/null, and fcntl checks
 * whether a number is still open after its owner is destroyed, moved, reset or released. Further
 * checks show that closing keeps the caller's errno and that the pipe ends are connected, carrying
 * FD_CLOEXEC only when the flags ask for it.
 */
#include "os/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace {

using os::UniqueFd;

bool IsOpen(int fd) {
  // F_GETFD fails on a number that is not open, which the tests take as closed.
  return fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor of our own, closed by the test or the owner.
int NewFd() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(UniqueFd, ClosesWhatItHoldsWhenDropped) {
  const int fd = NewFd();
  {
    const UniqueFd owner(fd);
    EXPECT_TRUE(owner.Valid());
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.Get(), fd);
  }
  EXPECT_FALSE(IsOpen(fd));
  // EBADF from the fcntl inside IsOpen shows the number is closed and not failing for another
  // reason.
  EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, EmptyHoldsNothing) {
  const UniqueFd none;
  EXPECT_FALSE(none.Valid());
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Get(), -1);
}

TEST(UniqueFd, MovingHandsOwnershipOnAndTheSourceClosesNothing) {
  const int fd = NewFd();
  const int spare = NewFd();
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), fd);
    {
      UniqueFd third;
      third = std::move(second);
      EXPECT_FALSE(second.Valid());
      EXPECT_EQ(third.Get(), fd);
    }
    EXPECT_FALSE(IsOpen(fd));  // closed by the last owner
    // Another open may get the same number now; the emptied owners must not close it.
    ASSERT_EQ(dup3(spare, fd, O_CLOEXEC), fd);
  }
  EXPECT_TRUE(IsOpen(fd));
  close(fd);
  close(spare);
}

TEST(UniqueFd, MoveAssignmentClosesTheDescriptorItReplaces) {
  const int kept = NewFd();
  const int replaced = NewFd();
  UniqueFd owner(replaced);
  UniqueFd source(kept);
  owner = std::move(source);
  EXPECT_FALSE(IsOpen(replaced));
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_EQ(owner.Get(), kept);

  UniqueFd& same = owner;
  // Moving an owner into itself must keep its descriptor open and held.
  owner = std::move(same);
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_EQ(owner.Get(), kept);
}

TEST(UniqueFd, ResetClosesTheOldDescriptorAndKeepsTheNewOne) {
  const int old = NewFd();
  const int fresh = NewFd();
  UniqueFd owner(old);
  owner.Reset(fresh);
  EXPECT_FALSE(IsOpen(old));
  EXPECT_TRUE(IsOpen(fresh));
  EXPECT_EQ(owner.Get(), fresh);

  owner.Reset(fresh);  // the number it already holds: nothing to close
  EXPECT_TRUE(IsOpen(fresh));

  owner.Reset();
  EXPECT_FALSE(owner.Valid());
  EXPECT_FALSE(IsOpen(fresh));
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpOpen) {
  const int fd = NewFd();
  int released = -1;
  {
    UniqueFd owner(fd);
    released = owner.Release();
    EXPECT_FALSE(owner.Valid());
  }
  EXPECT_EQ(released, fd);
  EXPECT_TRUE(IsOpen(fd));
  close(fd);
}

TEST(UniqueFd, ClosingKeepsTheCallersErrno) {
  const int fd = NewFd();
  UniqueFd owner(fd);
  close(fd);  // behind the owner's back, so that its own close fails with EBADF
  errno = ENOENT;
  owner.Reset();
  EXPECT_EQ(errno, ENOENT);
}

TEST(MakePipe, GivesConnectedEndsCloseOnExecUnlessAskedOtherwise) {
  const struct {
    int flags;
    bool closeOnExec;
  } cases[] = {{O_CLOEXEC, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    auto pipe = os::MakePipe(c.flags);
    ASSERT_TRUE(pipe);
    for (const int end : {pipe->read.Get(), pipe->write.Get()})
      EXPECT_EQ((fcntl(end, F_GETFD) & FD_CLOEXEC) != 0, c.closeOnExec);
    // One byte written and read back shows the two ends form one pipe.
    ASSERT_EQ(write(pipe->write.Get(), "x", 1), 1);
    char byte = 0;
    ASSERT_EQ(read(pipe->read.Get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    pipe->write.Reset();
    EXPECT_EQ(read(pipe->read.Get(), &byte, 1), 0);  // the only write end is gone
  }
}

}  // namespace
