// The session on its own, on a pseudo-terminal: nothing changed before it is taken, the line settings switched
// once and given back (by GiveBack and by its end), the terminal's size, and on something that is no terminal no
// harm done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/terminal/TerminalSession.h"
#include "tests/support/PseudoTerminalPair.h"

namespace brim::linuxpc {
namespace {

// Judges a TerminalSession from outside: SetUp stores the slave's settings in before_, a test runs
// a session on that slave, and AsBefore reads the settings again to compare. Tests of the
// destructor put the session in an inner block, so that the check after it sees what the
// destructor left. The last test needs no fixture, as it runs on a pipe.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(master_, 0);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // Line mode must be on at the start, or a session that switched nothing off would still pass
    // the ICANON check.
    ASSERT_NE(before_.c_lflag & ICANON, 0u);
  }
  termios Now() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  bool AsBefore() const {
    // Only local and input flags count here; a change to output flags, control flags or control
    // characters would go unnoticed.
    const termios now = Now();
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag;
  }

  // 30 rows and 100 columns, which the size test expects. It stays above master_ and slave_, which
  // bind to its members, since members are initialised in declaration order.
  testing::PseudoTerminalPair pty_{30, 100};
  int& master_ = pty_.master;
  int& slave_ = pty_.slave;
  termios before_{};
};

TEST_F(Session, NothingChangesUntilItIsTaken) {
  {
    TerminalSession session(slave_, slave_, false);
    EXPECT_FALSE(session.Taken());
    EXPECT_FALSE(session.Sent());
    EXPECT_EQ(session.EventFd(), -1);
    session.TakeEvents();
    session.GiveBack();
    EXPECT_TRUE(AsBefore());
  }
  EXPECT_TRUE(AsBefore());
}

TEST_F(Session, TakenOnceKeyAtATimeAndGivenBack) {
  TerminalSession session(slave_, slave_, false);
  EXPECT_TRUE(session.Take());
  EXPECT_FALSE(session.Take()) << "the first time only";
  EXPECT_TRUE(session.Taken());
  EXPECT_EQ(Now().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(Now().c_lflag & ISIG, 0u) << "Ctrl-C still ends the program";
  session.GiveBack();
  EXPECT_TRUE(AsBefore());
}

TEST_F(Session, ItsEndGivesTheSettingsBackToo) {
  {
    TerminalSession session(slave_, slave_, false);
    session.Take();
    EXPECT_FALSE(AsBefore());
  }
  EXPECT_TRUE(AsBefore());
}

TEST_F(Session, TheSizeIsTheTerminalsOr25By80) {
  TerminalSession session(slave_, slave_, false);
  EXPECT_EQ(session.Size().rows, 30);
  EXPECT_EQ(session.Size().columns, 100);
  winsize zero{0, 0, 0, 0};
  // Both ends share one window size, so setting it on the master changes what the slave reports.
  // The same session must then answer 25 by 80, so Size cannot keep its first answer.
  ioctl(master_, TIOCSWINSZ, &zero);
  EXPECT_EQ(session.Size().rows, 25) << "a terminal that says nothing usable";
  EXPECT_EQ(session.Size().columns, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalSession onPipe(pipeFds[0], pipeFds[1], false);
  EXPECT_EQ(onPipe.Size().rows, 25);
  EXPECT_EQ(onPipe.Size().columns, 80);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(SessionOnAPipe, TakingWhatIsNoTerminalDoesNoHarm) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TerminalSession session(pipeFds[0], pipeFds[1], true);
    // True tells that this was the first call, not that settings were switched: a pipe has none.
    EXPECT_TRUE(session.Take());
    EXPECT_EQ(session.EventFd(), -1) << "no settings saved: no handlers";
    session.Sending(25);
    EXPECT_TRUE(session.Sent());
    session.HangUp();  // without handlers: nothing
    session.GiveBack();
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace brim::linuxpc
