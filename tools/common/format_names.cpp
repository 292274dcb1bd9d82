// The block-format name table and its look-ups.
#include "format_names.h"

#include <strings.h>

#include "texcodec.h"

namespace texcodec::tools {

// Translates between format names and TextureFormat values by scanning one constant table from the
// top, and builds the help list from the same rows in the same order. The look-ups and the list
// share only this table and its count, so a new row reaches all of them without further edits. The
// names are string literals, so a pointer returned by FormatNameOf stays valid while the program
// runs.
const FormatName kFormatNames[] = {
    {"dxt1", FormatDxt1},
    {"dxt3", FormatDxt3},
    {"dxt5", FormatDxt5},
    {"dxt5-red-in-alpha", FormatDxt5RedInAlpha},
    {"dxt5-green-in-alpha", FormatDxt5GreenInAlpha},
    {"dxt5-green-in-alpha-blue-in-green", FormatDxt5GreenInAlphaBlueInGreen},
    {"dxt5-green-in-alpha-red-in-green", FormatDxt5GreenInAlphaRedInGreen},
    {"dxt5-blue-in-alpha", FormatDxt5BlueInAlpha},
    {"dxt5-red-in-alpha-no-blue", FormatDxt5RedInAlphaNoBlue},
    {"single-channel", FormatSingleChannel},
    {"two-channel-green-first", FormatTwoChannelGreenFirst},
    {"two-channel-red-first", FormatTwoChannelRedFirst},
    {"dxt5-two-channel", FormatDxt5TwoChannel},
    {"bc7", FormatBc7},
};
const size_t kFormatNameCount = sizeof kFormatNames / sizeof kFormatNames[0];

bool FindFormat(const char* name, int32_t* format) {
    for (const FormatName& entry : kFormatNames) {
        if (strcasecmp(entry.name, name) == 0) {
            *format = entry.format;
            return true;
        }
    }
    return false;
}

const char* FormatNameOf(int32_t format) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) return entry.name;
    }
    return nullptr;
}

std::string FormatNameLines() {
    constexpr size_t kColumns = 80;
    std::string text;
    std::string line = "Formats:";
    for (size_t i = 0; i < kFormatNameCount; ++i) {
        const std::string word = std::string(kFormatNames[i].name) + (i + 1 < kFormatNameCount ? "," : "");
        // The 1 is the joining space, and word already includes its comma; the newline is not
        // counted. "Formats:" (8) with "dxt1," (5) gives 14. After a break, line's single space
        // and the joining one make the two-space indent.
        if (line.size() + 1 + word.size() > kColumns) {
            text += line + "\n";
            line = " ";
        }
        line += " " + word;
    }
    return text + line + "\n";
}

}  // namespace texcodec::tools
