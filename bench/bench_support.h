// What the benchmarks share: running a program as a fresh process in a
// folder, timed, with its peak memory (ru_maxrss) its own; making a corpus
// in a child process, of pseudo-random bytes; checking an output by its size
// and CRC-32; counting the instructions of a command under callgrind.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "yenc/crc32.h"

extern char** environ;

struct Timing {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the program
    long peak_kb = 0;
    int status = 0;
};

/// Runs `argv` in `cwd` with standard input on /dev/null and standard output
/// on `output` (a program may stop early when it sees /dev/null there), in a
/// session of its own; `env` entries ("NAME=value") are added to the
/// environment. Ends the benchmark when the program cannot be started.
inline Timing run_timed(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                        const std::vector<std::string>& env = {}, const char* output = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Timing t;
    if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data()) != 0) {
        std::perror(args[0]);
        std::exit(1);
    }
    struct rusage usage {};
    wait4(pid, &t.status, 0, &usage);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.peak_kb = usage.ru_maxrss;
    t.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return t;
}

/// The best of `rounds` runs of `argv`, each in the emptied folder `out`, with `env` added.
inline Timing best_of(int rounds, const std::vector<std::string>& argv, const std::filesystem::path& out,
                      const std::vector<std::string>& env = {}) {
    Timing fastest;
    for (int i = 0; i < rounds; ++i) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        Timing t = run_timed(argv, out, env);
        if (i == 0 || t.seconds < fastest.seconds) fastest = t;
    }
    return fastest;
}

/// The instructions callgrind collected running the shell `command` (which
/// names valgrind itself); negative when it cannot be run or fails.
inline double callgrind_instructions(const std::string& command) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char line[512];
    double collected = -1;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        const char* at = std::strstr(line, "Collected :");
        if (at != nullptr) collected = std::strtod(at + std::strlen("Collected :"), nullptr);
    }
    return ::pclose(p) == 0 ? collected : -1;
}

/// Pseudo-random bytes (xorshift), a block at a time: the same stream for the same seed.
struct RandomBytes {
    uint64_t x;
    explicit RandomBytes(uint64_t seed = 0) : x(0x9E3779B97F4A7C15 ^ seed) {}
    std::string next(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(s.data() + i, &x, std::min<size_t>(8, n - i));
        }
        return s;
    }
};

/// The first `n` bytes of the stream of `seed`.
inline std::string random_bytes(size_t n, uint64_t seed = 0) { return RandomBytes(seed).next(n); }

/// Runs `make` (which returns false when it fails) in a child process and
/// waits for it, so that a program timed later does not inherit the peak
/// memory of making a corpus. False when the child failed.
template <typename Make>
bool in_child(Make make) {
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(make() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && status == 0;
}

/// A CRC-32 as eight lower-case hex digits.
inline std::string crc_hex(uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

/// The CRC-32 of the file at `path`, read a block at a time; `size` receives its bytes.
inline uint32_t file_crc32(const std::filesystem::path& path, size_t& size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(size_t{1} << 20);
    size = 0;
    uint32_t crc = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto n = static_cast<size_t>(in.gcount());
        crc = yenc_crc32(crc, block.data(), n);
        size += n;
    }
    return crc;
}
