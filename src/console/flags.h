// The option flags word that every layer reads: what the command line
// (run/options) set, and nothing else; nothing changes it during a run.
#pragma once

#include <cstdint>

constexpr uint32_t OPT_RELAX_FULL = 0x0001;     // /r1, /r2: relaxed full data lines
constexpr uint32_t OPT_KEEP_PARTIAL = 0x0002;   // /k: keep a failed target's output
constexpr uint32_t OPT_RELAX_LAST = 0x0004;     // /r2: relaxed last data line
constexpr uint32_t OPT_NO_REPORT = 0x0008;      // /n: no report file
constexpr uint32_t OPT_SMART = 0x0010;          // /s: ask about a repeated part
constexpr uint32_t OPT_NO_ERROR_COPY = 0x0020;  // /c: no copies of failed articles
constexpr uint32_t OPT_BATCH = 0x0080;          // /b: every question answered No
constexpr uint32_t OPT_DELETE_INPUTS = 0x0100;  // /d: delete inputs of decoded targets
constexpr uint32_t OPT_MBOX = 0x0400;           // /m: read mailbox files as many articles

/// The bit that the switch of a format (its entry of the format list) sets,
/// by its letter, 'a' to 'z': bits 32 and up, apart from the run's own.
constexpr uint64_t opt_format_switch(char letter) { return uint64_t{1} << (32 + (letter - 'a')); }

/// The option flags, as the command line set them.
extern uint64_t g_options;
