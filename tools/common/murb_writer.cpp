/*
 * Turns a MurbFile into bytes in one forward pass with two destinations. EmitMurb works out the
 * header and all record offsets first, then passes on the chunks in the order those offsets
 * assume; BuildMurb gathers the pieces in a vector and WriteMurbFile sends them to a stdio stream.
 * Values set by hand change the fields written, not the layout around them.
 */
#include "murb_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "byte_order.h"

namespace texcodec::tools {

namespace {

// Hands the file's bytes, in order, to sink(const uint8_t*, size_t), cut at
// truncateTo. The level data goes to the sink as it is, never copied into one
// buffer, so that writing a large texture costs no second copy of its blocks.
template <typename Sink>
bool EmitMurb(const MurbFile& file, Sink&& sink) {
    // Only the first record is counted; later records still write every level they hold.
    const uint32_t mipmapCount =
        file.mipmapCount.value_or(file.formats.empty() ? 0 : static_cast<uint32_t>(file.formats[0].levels.size()));
    const uint32_t formatCount = file.formatCount.value_or(static_cast<uint32_t>(file.formats.size()));

    std::vector<uint8_t> head(kMurbHeaderBytes + kMurbFormatRecordBytes * file.formats.size(), 0);
    std::memcpy(head.data(), kMurbMagic, sizeof kMurbMagic);
    WriteU32LE(&head[kMurbVersionOffset], file.version);
    WriteU32LE(&head[kMurbWidthOffset], file.width);
    WriteU32LE(&head[kMurbHeightOffset], file.height);
    WriteU32LE(&head[kMurbMipmapCountOffset], mipmapCount);
    WriteU32LE(&head[kMurbFormatCountOffset], formatCount);
    // Tracks where the next chunk will land, by real data sizes and not by sizeField. With two
    // records the head is 40 bytes; if the first holds levels of 32 and 8 bytes, the second starts
    // at 40 + 36 + 12 = 88.
    uint64_t offset = head.size();
    for (size_t i = 0; i < file.formats.size(); ++i) {
        const MurbFormat& format = file.formats[i];
        const uint64_t record = MurbFormatRecordOffset(static_cast<uint32_t>(i));
        WriteU32LE(&head[record + kMurbFormatTypeOffset], format.formatType);
        WriteU32LE(&head[record + kMurbDataOffsetOffset], format.dataOffset.value_or(static_cast<uint32_t>(offset)));
        for (const MurbLevel& level : format.levels) offset += kMurbChunkSizeFieldBytes + level.data.size();
    }

    // Bytes still allowed out. With truncateTo 50 and a 40-byte head, a size field and 6 data
    // bytes follow; later pieces are dropped and still count as success.
    uint64_t room = file.truncateTo.value_or(UINT64_MAX);
    auto put = [&](const uint8_t* bytes, size_t count) {
        const size_t kept = static_cast<size_t>(count < room ? count : room);
        room -= kept;
        return kept == 0 || sink(bytes, kept);
    };
    if (!put(head.data(), head.size())) return false;
    for (const MurbFormat& format : file.formats) {
        for (const MurbLevel& level : format.levels) {
            uint8_t sizeField[kMurbChunkSizeFieldBytes];
            WriteU32LE(sizeField, level.sizeField.value_or(static_cast<uint32_t>(level.data.size())));
            if (!put(sizeField, sizeof sizeField) || !put(level.data.data(), level.data.size())) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> BuildMurb(const MurbFile& file) {
    std::vector<uint8_t> out;
    EmitMurb(file, [&out](const uint8_t* bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return true;
    });
    return out;
}

bool WriteMurbFile(const std::string& path, const MurbFile& file, std::string* error) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = EmitMurb(file, [out](const uint8_t* bytes, size_t count) {
        return std::fwrite(bytes, 1, count, out) == count;
    });
    // Closed even after a failed write. Buffered bytes may reach the disk only here, so the result
    // counts as well.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace texcodec::tools
