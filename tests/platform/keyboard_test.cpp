// The keyboard: guards against escape sequences decoded to the wrong key or
// not consumed whole (their tail would arrive as typed letters), a lone ESC
// taken for the start of a sequence, DEL and LF not delivered as Backspace and
// Enter, keys that wait although the terminal has gone, and signal handling
// that overrides a signal the caller chose to ignore. The terminal tests need
// a process whose keyboard has not been scripted, as each test has under CTest.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/keyboard.h"

namespace {

constexpr uint16_t scan(unsigned code) { return static_cast<uint16_t>(code << 8); }

struct SequenceCase {
    const char* bytes;  // what follows the ESC
    uint16_t word;
};

const SequenceCase kSequences[] = {
    {"[A", scan(0x48)},
    {"[B", scan(0x50)},
    {"[D", scan(0x4B)},
    {"[C", scan(0x4D)},
    {"[H", scan(0x47)},
    {"[F", scan(0x4F)},
    {"OA", scan(0x48)},
    {"OB", scan(0x50)},
    {"OD", scan(0x4B)},
    {"OC", scan(0x4D)},
    {"OH", scan(0x47)},
    {"OF", scan(0x4F)},
    {"[1~", scan(0x47)},
    {"[7~", scan(0x47)},
    {"[4~", scan(0x4F)},
    {"[8~", scan(0x4F)},
    {"[5~", scan(0x49)},
    {"[6~", scan(0x51)},
    {"[2~", scan(0x52)},
    {"[3~", scan(0x53)},
    {"OP", scan(0x3B)},
    {"OQ", scan(0x3C)},
    {"OR", scan(0x3D)},
    {"OS", scan(0x3E)},
    {"[11~", scan(0x3B)},
    {"[12~", scan(0x3C)},
    {"[13~", scan(0x3D)},
    {"[14~", scan(0x3E)},
    {"[15~", scan(0x3F)},
    {"[17~", scan(0x40)},
    {"[18~", scan(0x41)},
    {"[19~", scan(0x42)},
    {"[20~", scan(0x43)},
    {"[21~", scan(0x44)},
    {"[23~", scan(0x85)},
    {"[24~", scan(0x86)},
    {"[[A", scan(0x3B)},
    {"[[B", scan(0x3C)},
    {"[[E", scan(0x3F)},
    // Modified keys count as the plain key.
    {"[1;5A", scan(0x48)},
    {"[1;2D", scan(0x4B)},
    {"[3;5~", scan(0x53)},
    {"[1;2P", scan(0x3B)},
    {"[5;3~", scan(0x49)},
    {"O1;2P", scan(0x3B)},
    // Unknown sequences: a key without character code or scan code.
    {"[Z", 0},
    {"[99~", 0},
    {"[16~", 0},
    {"[22~", 0},
    {"[25~", 0},
    {"Ox", 0},
    {"[2a~", 0},
    {"[?1;2c", 0},
    {"[", 0},
    {"O", 0},
};

TEST(DecodeEscapeSequence, Table) {
    for (const SequenceCase& c : kSequences) {
        std::string bytes = c.bytes;
        EXPECT_EQ(decode_escape_sequence(std::vector<unsigned char>(bytes.begin(), bytes.end())), c.word)
            << "ESC " << bytes;
    }
}

TEST(KeyboardScript, DeliversWordsThenActsAsEndedTerminal) {
    keyboard_use_script({'a', scan(0x48), 13});
    EXPECT_TRUE(keyboard_present());
    EXPECT_TRUE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read_word(), 'a');
    EXPECT_EQ(keyboard_read_word(), scan(0x48));
    EXPECT_EQ(keyboard_read_word(), 13);
    EXPECT_FALSE(keyboard_present());
    EXPECT_FALSE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read_word(), 27);
}

TEST(Keyboard, NoTerminalMeansNoKeys) {
    // This test process keeps no terminal of its own: the child leaves its session.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        keyboard_open();
        bool ok = !keyboard_present() && !keyboard_key_waiting() && keyboard_read_word() == 27;
        keyboard_restore();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A child process with a fresh pseudo-terminal as its controlling terminal
// opens the keyboard and reports what it reads; the test types into the pty.
class TerminalKeyboard : public ::testing::Test {
protected:
    int master_ = -1;
    int results_ = -1;
    pid_t child_ = -1;

    // Starts the child, which reads `count` key words (or runs `body` when
    // given); with `await_raw`, returns once the child has switched the terminal.
    void start(int count, void (*body)() = nullptr, bool await_raw = true) {
        int slave = -1;
        ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::close(master_);
            ::close(pipe_fds[0]);
            ::setsid();
            if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
            ::close(slave);
            keyboard_open();
            if (body != nullptr) {
                body();
            } else {
                for (int i = 0; i < count; ++i) {
                    uint16_t word = keyboard_read_word();
                    if (::write(pipe_fds[1], &word, sizeof word) != sizeof word) ::_exit(3);
                }
            }
            keyboard_restore();
            ::_exit(0);
        }
        ::close(slave);
        ::close(pipe_fds[1]);
        results_ = pipe_fds[0];
        if (!await_raw) return;
        // Keys typed before the child has switched the terminal would be
        // taken as a line; wait until ECHO is off.
        for (int i = 0; i < 500; ++i) {
            struct termios mode {};
            if (::tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the keyboard never switched the terminal";
    }

    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The key words the child has read, up to its end.
    std::vector<uint16_t> finish() {
        std::vector<uint16_t> words;
        uint16_t word;
        pollfd p{results_, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(results_, &word, sizeof word) == sizeof word) words.push_back(word);
        int status = 0;
        ::waitpid(child_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        ::close(results_);
        ::close(master_);
        return words;
    }
};

TEST_F(TerminalKeyboard, BytesBecomeKeyWords) {
    struct Typed {
        const char* what;
        std::vector<std::string> chunks;  // written with a pause between them
        std::vector<uint16_t> words;
    } cases[] = {
        {"letters in one write", {"aZ9"}, {'a', 'Z', '9'}},
        {"DEL is Backspace", {"\x7f"}, {8}},
        {"Ctrl-H is Backspace", {"\b"}, {8}},
        {"CR is Enter", {"\r"}, {13}},
        {"LF is Enter", {"\n"}, {13}},
        {"high byte", {"\xe9"}, {0xe9}},
        {"lone ESC", {"\x1b", "n"}, {27, 'n'}},
        {"Alt combination", {"\x1by"}, {0}},
        {"two ESC at once", {"\x1b\x1b"}, {0}},
        {"arrow then letter at once", {"\x1b[Dy"}, {scan(0x4B), 'y'}},
        {"application cursor key", {"\x1bOA"}, {scan(0x48)}},
        {"function key", {"\x1b[24~"}, {scan(0x86)}},
        {"modified cursor key", {"\x1b[1;5C"}, {scan(0x4D)}},
        {"console F1", {"\x1b[[A"}, {scan(0x3B)}},
        {"unknown sequence taken whole", {"\x1b[99~y"}, {0, 'y'}},
        {"private sequence taken whole", {"\x1b[?1;2cy"}, {0, 'y'}},
        {"modified SS3 key taken whole", {"\x1bO1;2Py"}, {scan(0x3B), 'y'}},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.what);
        start(static_cast<int>(c.words.size()));
        for (const std::string& chunk : c.chunks) {
            type(chunk);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(finish(), c.words);
    }
}

TEST_F(TerminalKeyboard, KeyWaitingNeverWaitsAndSeesTypedKey) {
    start(0, [] {
        auto before = std::chrono::steady_clock::now();
        bool waiting = keyboard_key_waiting();
        bool quick = std::chrono::steady_clock::now() - before < std::chrono::milliseconds(500);
        if (waiting || !quick) ::_exit(4);
        for (int i = 0; i < 1000 && !keyboard_key_waiting(); ++i) ::usleep(5000);
        if (!keyboard_key_waiting() || keyboard_read_word() != 'k' || keyboard_key_waiting()) ::_exit(5);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    type("k");
    finish();
}

TEST_F(TerminalKeyboard, HangUpEndsTheKeyboard) {
    // The child, as session leader, gets SIGHUP when the terminal goes; with
    // the signal ignored it must find the end by itself when it reads.
    ASSERT_NE(::signal(SIGHUP, SIG_IGN), SIG_ERR);
    start(0, [] {
        uint16_t word = keyboard_read_word();
        if (word != 27 || keyboard_present() || keyboard_key_waiting()) ::_exit(4);
    });
    ::close(master_);
    int status = 0;
    ::waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(results_);
}

TEST_F(TerminalKeyboard, IgnoredSignalStaysIgnored) {
    ASSERT_NE(::signal(SIGHUP, SIG_IGN), SIG_ERR);  // inherited by the child, as under nohup
    start(
        0,
        [] {
            ::raise(SIGHUP);
            ::raise(SIGTERM);  // not ignored: restores the terminal and ends the child
            ::_exit(6);
        },
        false);
    int status = 0;
    ::waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ::close(results_);
    ::close(master_);
}

}  // namespace
