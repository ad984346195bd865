#include "pattern_packing.hpp"

namespace {

ConversionEnd end_of_input(std::FILE* input)
{
    return std::ferror(input) ? ConversionEnd::read_failed : ConversionEnd::completed;
}

}  // namespace

ConversionEnd pack_patterns(std::FILE* input, std::FILE* output)
{
    // Decided once, before anything is read: a pipe cannot be positioned, so
    // there the skipped records are read and dropped instead.
    const bool seekable = std::fseek(input, 0, SEEK_CUR) == 0;
    unsigned char record[kPatternRecordSize];

    for (;;) {
        for (int left = kPackedRecordsPerBlock; left > 0; --left) {
            if (std::fread(record, sizeof record, 1, input) != 1)
                return end_of_input(input);
            const unsigned char packed = pack_pattern_record(record);
            if (std::fwrite(&packed, sizeof packed, 1, output) != 1)
                return ConversionEnd::write_failed;
        }
        if (seekable) {
            // A seek past the end only leaves the next read empty.
            std::fseek(input, kSkippedBytesPerBlock, SEEK_CUR);
        } else {
            for (int left = kSkippedRecordsPerBlock; left > 0; --left)
                if (std::fread(record, sizeof record, 1, input) != 1)
                    return end_of_input(input);
        }
    }
}
