// The keyboard is the controlling terminal, switched to unechoed single
// keystrokes for the run. Keys come as key words: character code in the low
// byte, PC scan code in the high byte. Without a terminal no key ever waits.
#pragma once

#include <cstdint>
#include <vector>

/// Opens the controlling terminal, switches it to single unechoed keystrokes
/// (signals stay on) and arranges for its mode to be restored on every way out.
void keyboard_open();

/// Restores the terminal's previous mode; safe to call more than once.
void keyboard_restore();

/// True while keys can still come: a terminal is open and has not reached its end.
bool keyboard_present();

/// True when a keystroke is waiting; never waits.
bool keyboard_key_waiting();

/// Waits for the next keystroke and returns its key word. Returns 27 (ESC)
/// once the keyboard is gone.
uint16_t keyboard_read_word();

/// For tests: the keyboard delivers these key words, then behaves as a
/// terminal that has reached its end.
void keyboard_use_script(std::vector<uint16_t> words);

/// Decodes the bytes of one escape sequence after ESC ('[' or 'O' and what
/// follows) into a key word without a character code.
uint16_t decode_escape_sequence(const std::vector<unsigned char>& seq);
