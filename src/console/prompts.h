// Keyboard input for the run: the ESC poll between files, one-key answers to
// questions, and a small line editor for a new name or the error directory.
#pragma once

#include <cstdint>
#include <string>

/// The key word of the last keystroke read.
extern uint16_t g_last_key;

/// The normalised value of a key word: its character code, or its scan code plus 241.
uint16_t normalise_key(uint16_t word);

/// Non-zero when a keystroke is waiting; never waits.
uint16_t key_waiting();

/// Waits for a keystroke, stores it in g_last_key and returns its normalised value.
uint16_t read_key();

/// Takes every waiting keystroke; ESC among them ends the run with exit code 1.
void poll_escape();

/// Takes the answer to the question just shown: one of `letters` (upper case),
/// Enter counting as 'Y'. In batch mode, or without a keyboard, 'N' at once.
/// The answer is echoed behind the question.
char read_answer(const char* letters);

/// Before a question is shown that will wait for the user: removes the
/// output files created ahead (the folder then holds only what the run made).
void before_asking();

/// Lets the user type a line of at most `max` (at most 80) printable
/// characters. Returns 1 with the line in `buffer` on Enter, 0 on ESC
/// (buffer untouched).
uint16_t edit_line(std::string& buffer, uint16_t max);
