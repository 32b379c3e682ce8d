/*
 * Unwinds the stack by exception, so destructors of locals run, unlike std::exit.
 */
#include "platform/run_end.h"

void end_run(int code) { throw RunEnd{code}; }
