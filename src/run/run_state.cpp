#include "run/run_state.h"

uint16_t files_found = 0;
uint16_t fatal_errors = 0;
uint16_t failed_targets = 0;
std::string g_error_dir;
size_t g_error_dir_len = 0;
bool g_articles_in_error_dir = false;
ErrorCopies g_error_copies = ErrorCopies::Ask;
