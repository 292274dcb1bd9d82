// Command-line parsing shared by the tools: options through getopt_long
// (GNU style: "--name value", "--name=value", short options, options before
// or after the operands) and numbers in plain decimal.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace texcodec::tools {

// A whole number written in decimal digits only: no sign, no spaces, no
// "0x" and no octal ("010" is ten). True when text is such a number within
// [min, max].
bool ParseDecimal(const char* text, uint64_t min, uint64_t max, uint64_t* value);

// ParseDecimal for the value of an option; on failure *error reads
// "--levels needs a whole number from 1 to 32 in decimal digits, not '0x10'".
bool ParseDecimalOption(const char* option, const char* text, uint64_t min, uint64_t max, uint64_t* value,
                        std::string* error);

// Called once per option found, with getopt_long's code (the short letter or
// the long option's val) and its value (null when it takes none). Returns
// false with *error set to stop the parse.
using OptionHandler = std::function<bool(int code, const char* value, std::string* error)>;

// Runs getopt_long over argv with the given short and long options, calling
// handle for each one and collecting the operands in order. An unknown
// option, a missing value or a value given to an option that takes none
// stops with a one-line reason in *error ("unknown option --fast",
// "--levels needs a value", "--dds takes no value"). getopt_long prints
// nothing itself. May be called more than once in a process.
bool ParseCommandLine(int argc, char** argv, const char* shortOptions, const option* longOptions,
                      const OptionHandler& handle, std::vector<std::string>* operands, std::string* error);

}  // namespace texcodec::tools
