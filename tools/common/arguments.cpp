#include "arguments.h"

#include <cstring>

namespace texcodec::tools {
namespace {

// The name an option was written with, for messages: "--levels" or "-j".
std::string WrittenName(const char* arg, int code, bool isShort) {
    if (isShort) return std::string("-") + static_cast<char>(code);
    std::string text = arg != nullptr ? arg : "";
    const size_t equals = text.find('=');
    return equals == std::string::npos ? text : text.substr(0, equals);
}

}  // namespace

bool ParseDecimal(const char* text, uint64_t min, uint64_t max, uint64_t* value) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t parsed = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*c - '0');
        if (parsed > (UINT64_MAX - digit) / 10) return false;
        parsed = parsed * 10 + digit;
    }
    if (parsed < min || parsed > max) return false;
    *value = parsed;
    return true;
}

bool ParseDecimalOption(const char* option, const char* text, uint64_t min, uint64_t max, uint64_t* value,
                        std::string* error) {
    if (ParseDecimal(text, min, max, value)) return true;
    *error = std::string(option) + " needs a whole number from " + std::to_string(min) + " to " +
             std::to_string(max) + " in decimal digits, not '" + (text != nullptr ? text : "") + "'";
    return false;
}

bool ParseCommandLine(int argc, char** argv, const char* shortOptions, const option* longOptions,
                      const OptionHandler& handle, std::vector<std::string>* operands, std::string* error) {
    // A leading ':' makes getopt_long report a missing value apart from an
    // unknown option, and opterr = 0 keeps it from printing its own text.
    const std::string optionString = std::string(":") + shortOptions;
    opterr = 0;
    optind = 0;  // a fresh scan, also when called again
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int code = getopt_long(argc, argv, optionString.c_str(), longOptions, nullptr);
        if (code == -1) break;
        // For a long option argv[optind - 1] is the word it came in; a short
        // one may share its word with others, so optopt names it instead.
        const char* word = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : nullptr;
        const bool isLong = word != nullptr && std::strncmp(word, "--", 2) == 0 && previous <= optind - 1;
        if (code == ':') {
            *error = WrittenName(word, optopt, !isLong) + " needs a value";
            return false;
        }
        if (code == '?') {
            if (isLong && std::strchr(word, '=') != nullptr && optopt != 0) {
                *error = WrittenName(word, optopt, false) + " takes no value";
            } else if (isLong) {
                *error = "unknown option " + WrittenName(word, 0, false);
            } else {
                *error = "unknown option -" + std::string(1, static_cast<char>(optopt));
            }
            return false;
        }
        if (!handle(code, optarg, error)) return false;
    }
    for (int i = optind; i < argc; ++i) operands->push_back(argv[i]);
    return true;
}

}  // namespace texcodec::tools
